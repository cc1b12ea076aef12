/*
 * Runs one query over several databases in turn and keeps a parallel list telling which database
 * each found object came from.
 */
#include "routing/RouteTiles.h"

#include "mapdata/MapObject.h"

namespace Galdrimon::Router
{

void FindInEachDataBase(const std::vector<CMapDataBase*>& databases, const TMapQuery& query,
                        std::vector<std::unique_ptr<CMapObject>>& objects, std::vector<size_t>& sources)
{
    for (size_t i = 0; i < databases.size(); i++)
    {
        FindInDataBases({databases[i]}, query, objects);
        // The new slots alone get i: counts of 2, then 5, give 0, 0, 1, 1, 1.
        sources.resize(objects.size(), i);
    }
}

} // namespace Galdrimon::Router
