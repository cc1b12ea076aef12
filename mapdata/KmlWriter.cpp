#include "mapdata/KmlWriter.h"

#include "base/DataOutputStream.h"
#include "base/MemoryArena.h"
#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Projection.h"
#include "mapdata/ArenaInstallation.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseSave.h"
#include "mapdata/MapObject.h"

#include <fmt/format.h>

#include <iterator>
#include <string_view>

namespace Galdrimon
{

namespace
{

constexpr char KKmlNamespace[] = "http://www.opengis.net/kml/2.2";

void Put(TDataOutputStream& stream, std::string_view text)
{
    stream.Write(text.data(), text.size());
}

void WriteObject(TDataOutputStream& stream, const CMapObject& object, const CMapDataBase& database)
{
    const auto projection = [&]() -> const CProjection& {
        if (!database.Projection())
            throw TResult(KErrorNoProjection);
        return *database.Projection();
    };
    switch (object.Type())
    {
        case KMapObjectPoint:
            if (object.ContourCount() == 0 || object.ContourAt(0).PointCount() == 0)
                return;
            WriteKmlPlacemarkStart(stream, object, "Point", 0);
            WriteKmlCoordinates(stream, object.ContourAt(0), projection());
            Put(stream, "</Point>\n</Placemark>\n");
            return;
        case KMapObjectLine:
            for (size_t k = 0; k < object.ContourCount(); ++k)
            {
                const TContour contour = object.ContourAt(k);
                if (contour.PointCount() == 0)
                    continue;
                WriteKmlPlacemarkStart(stream, object, "LineString", k);
                Put(stream, "<tessellate>1</tessellate>");
                WriteKmlCoordinates(stream, contour, projection());
                Put(stream, "</LineString>\n</Placemark>\n");
            }
            return;
        case KMapObjectPolygon:
            WriteKmlPolygon(stream, object, projection());
            return;
        default:
            // Arrays (raster data) have no KML form here.
            return;
    }
}

} // namespace

bool IsXmlText(const MString& text)
{
    const char16_t* units = text.Text();
    const size_t length = text.Length();
    for (size_t i = 0; i < length; ++i)
    {
        const char16_t c = units[i];
        if (c < 0x20)
        {
            if (c != u'\t' && c != u'\n' && c != u'\r')
                return false;
        }
        else if (c >= 0xD800 && c <= 0xDBFF)
        {
            if (i + 1 >= length || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)
                return false;
            ++i;
        }
        else if ((c >= 0xDC00 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF)
            return false;
    }
    return true;
}

void WriteKmlPlacemarkStart(TDataOutputStream& stream, const CMapObject& object, const char* geometryElement,
                            uint64_t contourNumber)
{
    Put(stream, "<Placemark>\n<styleUrl>#");
    stream.WriteXmlText(object.Layer());
    Put(stream, "</styleUrl>\n");
    const TText label = object.Label();
    if (!label.IsEmpty() && IsXmlText(label))
    {
        Put(stream, "<name>");
        stream.WriteXmlText(label);
        Put(stream, "</name>\n");
    }
    const TText attributes = object.StringAttributes();
    const TText description = attributes.Attribute("desc");
    if (!description.IsEmpty() && IsXmlText(description))
    {
        Put(stream, "<description>");
        stream.WriteXmlText(description);
        Put(stream, "</description>\n");
    }
    bool extendedData = false;
    if (object.IntegerAttribute() != 0)
    {
        extendedData = true;
        const std::string value = contourNumber == 0
                                      ? fmt::format("{}", object.IntegerAttribute())
                                      : fmt::format("{}-{}", object.IntegerAttribute(), contourNumber);
        Put(stream, "<ExtendedData>\n<Data name='Type'><value>");
        Put(stream, value);
        Put(stream, "</value></Data>\n");
    }
    size_t position = 0;
    TText key, value;
    while (object.NextStringAttribute(position, key, value))
    {
        if (key.IsEmpty() || key.View() == u"desc" || !IsXmlText(key) || !IsXmlText(value))
            continue;
        if (!extendedData)
        {
            Put(stream, "<ExtendedData>\n");
            extendedData = true;
        }
        Put(stream, "<Data name='");
        stream.WriteXmlText(key);
        Put(stream, "'><value>");
        stream.WriteXmlText(value);
        Put(stream, "</value></Data>\n");
    }
    if (extendedData)
        Put(stream, "</ExtendedData>\n");
    Put(stream, fmt::format("<{} id='{}'>\n", geometryElement, object.Id()));
}

void WriteKmlCoordinates(TDataOutputStream& stream, const MContour& contour, const CProjection& projection)
{
    fmt::memory_buffer buffer;
    const size_t count = contour.PointCount();
    const size_t tuples = count + (contour.IsClosed() && count > 0 ? 1 : 0);
    fmt::format_to(std::back_inserter(buffer), "<coordinates>");
    for (size_t i = 0; i < tuples; ++i)
    {
        const TOutlinePoint point = contour.PointAt(i % count);
        const TPointFP degrees = projection.MapPointToDegrees(TPointFP(point.x, point.y));
        fmt::format_to(std::back_inserter(buffer), "{},{},0 ", degrees.x, degrees.y);
    }
    fmt::format_to(std::back_inserter(buffer), "</coordinates>\n");
    stream.Write(buffer.data(), buffer.size());
}

void WriteKmlPolygon(TDataOutputStream& stream, const CMapObject& object, const CProjection& projection)
{
    WriteKmlPlacemarkStart(stream, object, "Polygon", 0);
    for (size_t k = 0; k < object.ContourCount(); ++k)
    {
        const TContour contour = object.ContourAt(k);
        if (contour.PointCount() == 0)
            continue;
        if (contour.Area() > 0)
        {
            Put(stream, "<outerBoundaryIs>\n<LinearRing>\n");
            WriteKmlCoordinates(stream, contour, projection);
            Put(stream, "</LinearRing>\n</outerBoundaryIs>\n");
        }
        else
        {
            // Reversed, so that reading it back restores the stored orientation.
            CContour reversed(contour);
            std::reverse(reversed.Points().begin(), reversed.Points().end());
            Put(stream, "<innerBoundaryIs>\n<LinearRing>\n");
            WriteKmlCoordinates(stream, reversed, projection);
            Put(stream, "</LinearRing>\n</innerBoundaryIs>\n");
        }
    }
    Put(stream, "</Polygon>\n</Placemark>\n");
}

void WriteKml(CMapDataBase& database, MOutputStream& output, const TLayerFilter& acceptLayer)
{
    TDataOutputStream stream(output);
    Put(stream, "<?xml version='1.0' encoding='UTF-8'?>\n<kml xmlns='");
    Put(stream, KKmlNamespace);
    Put(stream, "'>\n<Document>\n");
    if (!database.DataSetName().IsEmpty() && IsXmlText(database.DataSetName()))
    {
        Put(stream, "<name>");
        stream.WriteXmlText(database.DataSetName());
        Put(stream, "</name>");
    }
    database.ForEachLayer([&](const TLayerName& layer) {
        if (acceptLayer && !acceptLayer(*layer))
            return true;
        Put(stream, "<Style id='");
        stream.WriteXmlText(*layer);
        Put(stream, "'>\n<LineStyle><color>80C0C0C0</color><width>2</width></LineStyle>\n"
                    "<PolyStyle><color>80808080</color></PolyStyle>\n</Style>\n");
        return true;
    });
    {
        CMemoryArena arena;
        TArenaInstallation installation(database, arena);
        ForEachObjectOfLayers(database, acceptLayer,
                              [&](std::unique_ptr<CMapObject> object) { WriteObject(stream, *object, database); });
    }
    Put(stream, "</Document>\n</kml>\n");
}

} // namespace Galdrimon
