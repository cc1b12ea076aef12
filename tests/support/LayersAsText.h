// Every object of every layer of a database as text, one line per layer: identifier, type,
// integer attribute, label and points. Tests and fuzz targets compare databases by it.
#pragma once

#include "mapdata/MapObject.h"
#include "mapdata/ObjectQuery.h"

#include <memory>
#include <string>

namespace Galdrimon::Test
{

template <class TDataBase> std::string LayersAsText(TDataBase& database)
{
    std::string text;
    for (size_t layer = 0; layer < database.LayerCount(); layer++)
    {
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        TLayerQuery query;
        query.layer = database.LayerName(layer).get();
        text += database.LayerName(layer)->ToUtf8() + ":";
        if (context->Start(query))
            while (std::unique_ptr<CMapObject> object = context->NextObject())
            {
                text += " " + std::to_string(object->Id()) + "/" + std::to_string(object->Type()) + "/" +
                        std::to_string(object->IntegerAttribute()) + "/" + object->Label().ToUtf8();
                for (size_t c = 0; c < object->ContourCount(); c++)
                {
                    const TContour contour = object->ContourAt(c);
                    for (size_t i = 0; i < contour.PointCount(); i++)
                        text += " " + std::to_string(contour.XY(i).x) + "," + std::to_string(contour.XY(i).y);
                }
            }
        text += "\n";
    }
    return text;
}

} // namespace Galdrimon::Test
