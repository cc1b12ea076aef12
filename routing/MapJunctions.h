// The junctions of a map's roads along the lines of a route table that holds only some of
// them: a route point stands at the nearest junction of the map (NearLineJunction), whichever
// roads the table holds, and never at a dead end, where no road joins its own.
#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>
#include <optional>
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

    /*
    As InnerJunctionsNear, with the line's first and last points too where they lie within 5
    metres of the route point and are junctions: a road's end is one unless it is a dead end,
    a point that one road object alone passes through, once. An end that no road object of
    the databases passes through (the databases hold only a route table) counts as a junction,
    and so does an end that is the road's nearest point to the route point (a point at or
    beyond a dead end stands at it): onRoad where given, else the line's nearest point. A
    line of only the two ends of a stretch of road is no measure of that (the chord of a road
    bent round lies nearer its end than the road does), so such a caller gives the point's
    nearest point on the road itself.
    */
    std::vector<size_t> JunctionsNear(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                                      const std::vector<TPoint>& line, double metresPerUnit,
                                      const std::optional<TPoint>& onRoad = std::nullopt);

    /*
    The junction a route point without a heading stands at on a line of road, its nearest
    point to the point on segment `segment`: NearLineJunction over the junctions JunctionsNear
    finds (with onRoad as there). The index of its point in the line, or -1 where the point
    stays on the line.
    */
    int StandsAt(const std::vector<CMapDataBase*>& databases, const TPoint& point, const std::vector<TPoint>& line,
                 size_t segment, double metresPerUnit, const std::optional<TPoint>& onRoad = std::nullopt);

    /*
    Of a start and an end that both stand at one junction, each on another of its roads,
    whether the start (else the end) stays on its road: the one farther from the junction.
    The other still stands there, on its road, so that the route runs between the junction
    and the farther point along that point's road and turns from the one road onto the other
    at the junction (or, where that turn is banned, goes another way round).
    */
    static bool StartStaysOnRoad(const TPoint& start, const TPoint& end, const TPoint& junction);

private:
    // The indices of the line's points that are junctions among those listed, ends and inner
    // points alike by the rules above.
    std::vector<size_t> Junctions(const std::vector<CMapDataBase*>& databases, const std::vector<TPoint>& line,
                                  const std::vector<size_t>& points);

    // The number of passes of road objects through each point asked about, 2 for two or more,
    // by position (x in the upper 32 bits); dropped together when there are more than KKept.
    static constexpr size_t KKept = size_t(1) << 16;
    std::unordered_map<uint64_t, uint8_t> m_passes;
};

} // namespace Galdrimon
