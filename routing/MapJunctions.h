// The junctions of a map's roads along the lines of a route table that holds only some of
// them: a route point stands at the nearest junction of the map (NearLineJunction), whichever
// roads the table holds.
#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class CMapDataBase;

// Which points of the map's roads are junctions, the answers kept: the roads of a compiled
// map do not change under a router. Not thread-safe: one router's thread uses it.
class CMapJunctions
{
public:
    /*
    The indices, ascending, of a line's inner points within 5 metres of a route point
    (InnerPointsNear) that are junctions of the map's roads: points that two of its routable
    road objects pass through, or one twice, whatever a route profile makes of the roads (the
    road graph of every road has a node there). The databases are searched once, over the
    bounds of the points not known yet; database failures are thrown.
    */
    std::vector<size_t> InnerJunctionsNear(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                                           const std::vector<TPoint>& line, double metresPerUnit);

private:
    // The answers by position (x in the upper 32 bits); dropped together when there are more
    // than KKept.
    static constexpr size_t KKept = size_t(1) << 16;
    std::unordered_map<uint64_t, bool> m_known;
};

} // namespace Galdrimon
