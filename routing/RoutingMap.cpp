/*
 * Runs one map query as a separate search context for each wanted layer of each database and moves
 * the objects found into the caller's list, with one count shared by all the contexts.
 */
#include "routing/RoutingMap.h"

#include "geometry/ClipRegion.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapObject.h"

#include <algorithm>

namespace Galdrimon::Router
{

void FindInDataBases(const std::vector<CMapDataBase*>& databases, const TMapQuery& query,
                     std::vector<std::unique_ptr<CMapObject>>& objects)
{
    size_t found = 0;
    // A negative max_count is never full, and 0 is full at once, so no database is searched. Only
    // objects added by this call count, not those already in the list.
    const auto full = [&] { return query.max_count >= 0 && found >= size_t(query.max_count); };
    for (CMapDataBase* database : databases)
    {
        if (full())
            return;
        database->ForEachLayer(
            [&](const TLayerName& layer)
            {
                if (!query.layers.empty() &&
                    std::find(query.layers.begin(), query.layers.end(), *layer) == query.layers.end())
                    return true;
                TLayerQuery layerQuery;
                layerQuery.layer = layer.get();
                layerQuery.clipRegion = TClipRegion(query.clip);
                std::unique_ptr<CMapDataContext> context = database->NewContext();
                if (!context->Start(layerQuery))
                    return true;
                // The limit is tested before the next object is asked for, so none is fetched only
                // to be dropped.
                while (!full())
                {
                    std::unique_ptr<CMapObject> object = context->NextObject();
                    if (!object)
                        break;
                    objects.push_back(std::move(object));
                    found++;
                }
                return !full();
            });
    }
}

} // namespace Galdrimon::Router
