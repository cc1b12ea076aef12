// Finding objects over a list of map databases: the map-level find and the layer search over
// several databases.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseArray.h"
#include "mapdata/ObjectQuery.h"

#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

// Appends to `results` the objects of the databases that the query selects: those of the
// layers it names (every layer when it names none) that meet the clip outline (the whole
// extent when it is empty), meet its condition and, when its text is not empty, have a value
// of one of its attribute keys (every value when it names none) that matches the text under
// its match method. Stops at the maximum count and when the time limit (at least 0.01 s)
// has passed. The objects appended are then ranked for the query's text and, when the
// location outline is not empty, their distance from it (SortFoundObjects, with the point
// unit of the first database), and with the merge flag the pieces of a road among them are
// joined (MergeRoadObjects). Throws the databases' result codes.
void FindInMapDataBases(std::vector<std::unique_ptr<CMapObject>>& results, const std::vector<CMapDataBase*>& databases,
                        const TObjectQuery& query, const MPath& clip, const MPath& location);

// FindInMapDataBases over the databases of the array whose handles are not in the hidden
// set (null: every database).
void FindInMapDataBaseArray(std::vector<std::unique_ptr<CMapObject>>& results, const CMapDataBaseArray& array,
                            const TObjectQuery& query, const MPath& clip, const MPath& location,
                            const std::set<uint32_t>* hiddenHandles = nullptr);

// Runs the layer search of CMapDataBase::FindInLayer over each database in turn, for every
// layer of each when the layer is "*", until the callback returns false.
void FindInMapDataBaseList(const std::vector<CMapDataBase*>& databases, const MString& layer, const TRect& clip,
                           const TFoundObjectCallback& callback);

} // namespace Galdrimon
