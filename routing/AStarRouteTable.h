// Building the A* route table of a compiled map, and two helpers of the route-table
// builders: the route-layer names of the compiler's option, and path lengths on a sphere.
#pragma once

#include "base/String.h"
#include "routing/RouteFlags.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;
class CRoadGraph;
class MOutputStream;
class MPath;

// The layer names of a route-layer text: split at commas and spaces (runs of them give no
// empty names), a name possibly quoted with ' or ".
std::vector<CString> SplitRouteLayerNames(const MString& text);

/*
The A* route table of a compiled map in two steps: the road graph built (the map is read
then, and no more), and the table written. The database outlives the object.
*/
class CAStarRouteTable
{
public:
    // Builds the road graph of the whole map (the layers named, or the default road layers
    // when none are; with gradient classes when the map has a "terrain-height-metres"
    // layer). Throws 6 when the map has no routable roads, and the graph's codes. Logs
    // nothing: LogGraph tells of the graph.
    CAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers);
    ~CAStarRouteTable();
    CAStarRouteTable(const CAStarRouteTable&) = delete;
    CAStarRouteTable& operator=(const CAStarRouteTable&) = delete;

    // Logs "road graph: <n> nodes, <n> arcs, <n> extended road types[, with gradients]".
    void LogGraph() const;
    // Writes sections 10 and 12 to `destination`, the large slices of the table straight from
    // the memory they were encoded in, and logs "route table (a-star): <n> bytes"; returns
    // the offset of section 12 from the table's start and sets `size` to the table's bytes.
    // Throws the stream's codes.
    uint64_t Write(MOutputStream& destination, uint64_t& size) const;
    const CRoadGraph& Graph() const { return *m_graph; }

private:
    Router::TStandardFilter m_filter;
    std::unique_ptr<CRoadGraph> m_graph;
};

/*
Builds the road graph of the whole map (the layers named, or the default road layers when
none are; with gradient classes when the map has a "terrain-height-metres" layer) and writes
it as sections 10 and 12 to a new file of that name. Returns the offset of section 12 from
the file's start. Throws 6 when the map has no routable roads (the file is then not
written), 9 when the file cannot be written or closed, and the graph's codes.
*/
uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              const std::string& fileName);
// As above, but the table's bytes are put into `table` (replacing what it held) instead of a
// file; returns the offset of section 12 from the table's start. Throws 6 when the map has
// no routable roads, and the graph's codes.
uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              std::vector<uint8_t>& table);
// As above, but the table's bytes go to `destination` once the graph is built (nothing is
// written when it cannot be built), the large slices of the table straight from the memory
// they were encoded in; returns the offset of section 12 from the table's start and sets
// `size` to the table's bytes. Throws 6 when the map has no routable roads, the stream's
// codes and the graph's codes.
uint64_t WriteAStarRouteTable(CMapDataBase& database, const std::vector<CString>& routeLayers,
                              MOutputStream& destination, uint64_t& size);

} // namespace Galdrimon
