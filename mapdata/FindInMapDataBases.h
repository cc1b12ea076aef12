// Finding objects over a list of map databases: the map-level find with its passes round a
// location, the text search and the layer searches over several databases.
//
// Layer lists name layers or patterns separated by spaces or commas; a pattern may be put in
// single or double quotation marks (so it may hold a space); an empty list or "*" is every
// layer. A pattern ending in '/' matches the name without the slash and every name below it.
//
// Deadlines are in nanoseconds of PerformanceCounterNanoseconds; a deadline has passed when
// it is below the clock. Callbacks take ownership of each object offered and return false to
// stop. Everything runs on the calling thread; no state is kept between calls.
#pragma once

#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataBaseArray.h"
#include "mapdata/ObjectQuery.h"

#include <functional>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

namespace Galdrimon
{

/*
Appends to `results` the objects of the databases that the query selects: those of the layers
it names that meet the clip outline (the whole extent when it has no point), meet its
condition and, when its text is not empty, have a value of one of its attribute keys (every
value when it names none; "$" is the label) that matches the text under its match method.

- Collecting stops at max(maximum count, 1024) objects and when the time limit (at least
  0.01 s, whole microseconds) has passed; what was collected by then is the result.
- A clip outline of over 500 points is thinned (at most four passes of Simplify, from
  squares of 30 map units up) for the intersection test; a ring that thinning would remove
  keeps its points, so a clip of small rings still finds what lies in them.
- Without a location the objects are ranked by name match and category (SortFoundObjects);
  with one the search widens round it (SearchAroundLocation) and the distance joins the
  rank (SortFoundObjects). With the merge flag the pieces of a road are then joined
  (MergeRoadObjects), and the result is cut to the maximum count.

The point unit of the first database stands for all. Throws the databases' result codes and
10 for a condition that does not compile; `results` then holds only what it held before.
*/
void FindInMapDataBases(std::vector<std::unique_ptr<CMapObject>>& results, const std::vector<CMapDataBase*>& databases,
                        const TObjectQuery& query, const MPath& clip, const MPath& location);

/*
One search pass of the query inside the clip rectangle (an empty one is the whole extent):
a text search (FindTextInMapDataBases, objects failing the condition dropped) when the query
has a text; otherwise the layer search of its layer list (FindInMapDataBaseList), or of every
layer of every database. With exact set, the layer search hands out only objects that meet a
clip rectangle of positive size themselves, not only by their boxes (MPath::MeetsRect); the
text search does not test that. Throws 10 for a condition that does not compile.
*/
void SearchMapDataBases(const std::vector<CMapDataBase*>& databases, const TFoundObjectCallback& callback,
                        const TObjectQuery& query, const TRect& clip, int64_t deadline, bool exact = false);

/*
The passes of a search round the location's centroid. When the clip rectangle is not empty
and the centroid lies outside it: one pass over the clip. Otherwise, until the deadline has
passed or `results` holds the maximum count, each of these passes replaces the result of the
one before: with a text, the whole clip with the prefix flag cleared; then squares of half
side 2, 8 and 32 km round the centroid (within the clip); then the whole clip.
*/
void SearchAroundLocation(const std::vector<CMapDataBase*>& databases, const TFoundObjectCallback& callback,
                          std::vector<std::unique_ptr<CMapObject>>& results, const TObjectQuery& query,
                          const TRect& clip, const MPath& location, int64_t deadline);

/*
The databases' text search (CMapDataBase::FindAllLayers, or FindLayer for each layer the
list matches), each database and layer with a copy of the callback, until the deadline.
keys: as for CMapDataBase::FindLayer. An empty clip rectangle is the whole extent.
*/
void FindTextInMapDataBases(const std::vector<CMapDataBase*>& databases, const MString& text,
                            const TFoundObjectCallback& callback, TStringMatchMethod method, const MString& layers,
                            const std::vector<CString>& keys, const TRect& clip, int64_t deadline);

// Calls the function for each layer of each database that the layer list matches: patterns
// in list order, then databases in list order, then layers in table order, each layer at
// most once however many patterns match it. Returns false when the function stopped it.
bool ForEachMatchingLayer(const std::vector<CMapDataBase*>& databases, const MString& layers,
                          const std::function<bool(CMapDataBase& database, const MString& layer)>& function);

// CMapDataBase::FindInAllLayers for each database in order, each with a copy of the callback;
// a false from the callback ends only the layer it was returned in. exact: as for
// CMapDataBase::FindInLayer.
void FindInAllLayersOfDataBases(const std::vector<CMapDataBase*>& databases, const TRect& clip,
                                const TFoundObjectCallback& callback, const MString* condition = nullptr,
                                bool exact = false);

// Offers the objects in the clip rectangle of the layers the list matches (every layer for
// an empty list or "*") that meet the condition (null or empty for none) to the callback
// until it returns false; then no further layer or database is searched. Throws 10 for a
// condition that does not compile. exact: as for CMapDataBase::FindInLayer.
void FindInMapDataBaseList(const std::vector<CMapDataBase*>& databases, const MString& layers, const TRect& clip,
                           const TFoundObjectCallback& callback, const MString* condition = nullptr,
                           bool exact = false);

// FindInMapDataBases over the databases of the array whose handles are not in the hidden
// set (null: every database).
void FindInMapDataBaseArray(std::vector<std::unique_ptr<CMapObject>>& results, const CMapDataBaseArray& array,
                            const TObjectQuery& query, const MPath& clip, const MPath& location,
                            const std::set<uint32_t>* hiddenHandles = nullptr);


} // namespace Galdrimon
