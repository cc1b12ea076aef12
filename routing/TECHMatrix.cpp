// Time and distance matrices of the TECH router from the hub labels stored with the table:
// every point is attached to its nearest road once, where a route's point stands (a point at
// a junction by the junction's pieces), and every cell is at most four merges of sorted
// labels (or one for each pair of pieces), without any graph search but for a point behind
// the start on its one-way road, reached round a loop that no label holds, and two points
// standing at one junction on different roads: those cells are searched as FindPath does.
#include "base/Result.h"
#include "routing/Route.h"
#include "routing/RouteFlags.h"
#include "routing/SingleRouteCells.h"
#include "routing/TECHRouter.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

namespace Galdrimon::Router
{

namespace
{

constexpr uint32_t KNoValue = 0xFFFFFFFF;
constexpr double KNoTime = 2147483647.0;

uint32_t Rounded(double value)
{
    if (!(value > 0))
        return 0;
    const double r = std::round(value);
    return r >= double(KNoValue) ? KNoValue - 1 : uint32_t(r);
}

// A cell value held below the no-route marker.
uint32_t CellValue(int64_t value)
{
    return uint32_t(std::clamp<int64_t>(value, 0, int64_t(KNoValue) - 1));
}

// One way out of a start point (or into an end point): the label to merge, and the cost,
// time and distance to add (to take off) for the part of its node the label path does not
// count.
struct TMatrixSide
{
    const THubLabel* label;
    double cost;
    int64_t time;
    int64_t distance;
};

std::vector<TMatrixSide> MatrixSides(const TTECHMatrixPoint& point, bool start)
{
    std::vector<TMatrixSide> sides;
    // At a junction the ways of its pieces: a piece left is travelled whole, one reached ends
    // there; the turn from (onto) the road of a point along it is counted in the cost alone,
    // as a route that starts (ends) at the junction takes no time for it.
    if (point.at_junction)
    {
        for (const auto& piece : start ? point.leaving : point.reaching)
            sides.push_back(start
                                ? TMatrixSide{&piece.label, double(piece.cost) + piece.turn, piece.time, piece.distance}
                                : TMatrixSide{&piece.label, -double(piece.turn), 0, 0});
        return sides;
    }
    if (point.forward_node != 0)
        sides.push_back({start ? &point.forward_labels.first : &point.forward_labels.second,
                         double(point.forward_cost) * (1 - point.fraction), point.time_to_end, point.distance_to_end});
    if (point.backward_node != 0)
        sides.push_back({start ? &point.backward_labels.first : &point.backward_labels.second,
                         double(point.backward_cost) * point.fraction, point.time_from_start,
                         point.distance_from_start});
    return sides;
}

// Whether a point lies on a small island of open roads that does not hold the other's road.
bool OffIsland(const TTECHMatrixPoint& point, const TTECHMatrixPoint& other)
{
    return !point.island.empty() && !std::binary_search(point.island.begin(), point.island.end(),
                                                        std::make_pair(other.forward_node, other.backward_node));
}

// Whether an end is one that open roads lead to from a few junctions only, none of them on the
// start's road.
bool OffApproach(const TTECHMatrixPoint& end, const TTECHMatrixPoint& start)
{
    return !end.approach.empty() && !std::binary_search(end.approach.begin(), end.approach.end(),
                                                        std::make_pair(start.forward_node, start.backward_node));
}

} // namespace

std::pair<THubLabel, THubLabel> CTECHRouterForProfile::ReadHubLabels(int64_t id)
{
    uint32_t cost = 0;
    return ReadHubLabels(id, cost);
}

std::pair<THubLabel, THubLabel> CTECHRouterForProfile::ReadHubLabels(int64_t id, uint32_t& cost)
{
    cost = KNoValue;
    if (id <= 0)
        return {};
    const TTECHStoredNode node = m_table.Node(m_profileIndex, uint64_t(id));
    cost = node.cost;
    if (!m_table.HubLabels() || node.cost == KNoValue)
        return {};
    return m_table.Label(m_profileIndex, node);
}

double CTECHRouterForProfile::RoadTime(uint32_t word, double length)
{
    // The length at the speed of the road's type, not above its speed limit, as the route
    // assembly counts it.
    const uint32_t flags = m_table.Version() >= 3 ? word : RouteFlagsFromRoadWord(word);
    const double metres = std::round(length);
    if (!(metres > 0))
        return 0.0;
    double speed = m_compiledProfile.Entry(flags).speed;
    const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
    if (speed <= 0)
        return KNoTime;
    if (limit != 0 && limit < speed)
        speed = limit;
    return metres / (speed / 3.6);
}

TTECHMatrixPoint CTECHRouterForProfile::MakeMatrixPoint(const TRoutePoint& point)
{
    // The nearest-road search records a split for the route assembly of FindPath's path;
    // a matrix point must not leave one behind.
    const size_t splits = m_junctionSplits.size();
    std::optional<TNearestRoad> found;
    try
    {
        found = FindNearestRoad(point, true);
    }
    catch (...)
    {
        m_junctionSplits.resize(splits);
        throw;
    }
    m_junctionSplits.resize(splits);
    const TNearestRoad& road = *found;
    // The point stands where a route's point stands.
    const TStanding stands = Standing(point, road);
    TTECHMatrixPoint made;
    made.forward_node = road.forward;
    made.backward_node = road.backward;
    made.road = road.forward != 0 ? road.forward : road.backward;
    if (made.road == 0)
        throw TResult(KErrorCorrupt);

    // Lengths along the road, in its point order.
    const size_t segment = stands.index >= 0 ? size_t(stands.index) : road.segment;
    const TPoint at = stands.index >= 0 ? road.geometry[size_t(stands.index)] : road.nearest;
    std::vector<TPoint> part(road.geometry.begin(), road.geometry.begin() + std::ptrdiff_t(segment) + 1);
    part.push_back(at);
    const double whole = Length(road.geometry);
    const double before = std::min(Length(part), whole);
    made.position = before;
    made.fraction = whole > 0 ? before / whole : 0;

    const double time = RoadTime(road.word, whole);
    const double g = time * made.fraction;
    made.time_from_start = Rounded(g);
    made.time_to_end = Rounded(time - g);
    made.distance_from_start = Rounded(before);
    made.distance_to_end = Rounded(whole - before);

    // The access line, timed at the speed of an unclassified road. A route from (to) a point
    // standing at a junction draws none where the junction lies within 10 m of it.
    const bool lineless =
        stands.index >= 0 && std::hypot(double(point.point.x) - at.x, double(point.point.y) - at.y) * m_scale <= 10.0;
    if (at != point.point && !lineless)
    {
        made.access_distance = Rounded(Length({point.point, at}));
        if (made.access_distance > 0)
        {
            const double speed = m_compiledProfile.cost_table[9].speed;
            made.access_time = speed <= 0 ? uint32_t(KNoTime) : Rounded(made.access_distance / (speed / 3.6));
        }
    }

    made.forward_labels = ReadHubLabels(road.forward, made.forward_cost);
    made.backward_labels = ReadHubLabels(road.backward, made.backward_cost);

    // At a road's end the point stands at the junction, as FindPath joins it (a matrix point
    // has no heading): a one-way road ending there may lead nowhere but back along the
    // other carriageway of a divided road, a turn the table does not hold, while the route
    // leaves by that carriageway; and a point a few metres before the end of a one-way road
    // is reached at the junction, not by driving the whole road.
    if (stands.index >= 0 && !stands.atEnd)
        made.stood = at;
    made.road_closed = RoadClosed(road);
    // The roads of the small island of open roads the point joins (the joining asked before).
    if (!made.road_closed && OnSmallIsland(road))
    {
        FloodsSmallIsland(road);
        made.island = m_islandReached;
        std::sort(made.island.begin(), made.island.end());
    }
    // A one-way road may be a trap that open roads lead to only from a few junctions (a
    // motorway carriageway cut by the map's edge, a street that only a closed passage leads
    // into): the roads a route to the point may come from.
    if (!made.road_closed && (road.forward == 0 || road.backward == 0))
    {
        std::vector<TPoint> seeds;
        if (stands.index >= 0 && (stands.atEnd || at == road.geometry.front() || at == road.geometry.back()))
            seeds.push_back(at);
        else
            seeds.push_back(road.forward != 0 ? road.geometry.front() : road.geometry.back());
        if (FloodsSmallApproach(seeds, made.approach))
        {
            const auto own = std::make_pair(road.forward, road.backward);
            made.approach.insert(std::lower_bound(made.approach.begin(), made.approach.end(), own), own);
        }
        else
            made.approach.clear();
    }
    if (stands.atEnd || (stands.index >= 0 && (at == road.geometry.front() || at == road.geometry.back())))
    {
        made.at_junction = true;
        made.junction = at;
        made.along_road = !stands.atEnd;
        if (made.along_road)
            made.road_geometry = road.geometry;
        ReadJunctionPieces(made);
    }
    return made;
}

void CTECHRouterForProfile::ReadJunctionPieces(TTECHMatrixPoint& point)
{
    if (!point.at_junction || point.pieces_read)
        return;
    point.pieces_read = true;
    std::vector<TTECHMatrixPoint::TJunctionPiece> leaving, reaching;
    TNearestRoad road;
    road.geometry = point.road_geometry;
    road.forward = point.forward_node;
    road.backward = point.backward_node;
    try
    {
        for (const bool start : {true, false})
            for (const TJunctionWay& way :
                 JunctionWays(point.junction, point.road_closed, start, point.along_road ? &road : nullptr))
            {
                // A closed piece joins a point that joined an open road only towards another
                // point's closed roads, which the labels do not hold.
                if (way.closed)
                {
                    point.closed_ways = true;
                    continue;
                }
                TTECHMatrixPoint::TJunctionPiece piece;
                piece.node = way.id;
                piece.turn = way.turn;
                uint32_t cost = 0;
                auto labels = ReadHubLabels(way.id, cost);
                if (cost == KNoValue)
                    continue;
                piece.label = std::move(start ? labels.first : labels.second);
                piece.cost = cost;
                const double length = Length(way.road.geometry);
                piece.time = Rounded(RoadTime(way.road.word, length));
                piece.distance = Rounded(length);
                (start ? leaving : reaching).push_back(std::move(piece));
            }
    }
    catch (const TResult&)
    {
        // Joined along its road's nodes instead.
        point.at_junction = false;
        return;
    }
    point.leaving = std::move(leaving);
    point.reaching = std::move(reaching);
}

std::optional<std::pair<uint32_t, uint32_t>> CTECHRouterForProfile::SearchedCell(const TPoint& start,
                                                                                 const TPoint& end,
                                                                                 const TLocationMatchParam& match)
{
    TRoutePoint from, to;
    from.point = start;
    from.match = match;
    to.point = end;
    to.match = match;
    try
    {
        FindPath(from, to, 0, nullptr, nullptr);
        CRoute route;
        AppendPathToRoute(route);
        return std::make_pair(Rounded(route.Time()), Rounded(route.Distance()));
    }
    catch (const TResult&)
    {
        return std::nullopt;
    }
}

void CTECHRouterForProfile::TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                                               const std::vector<TPoint>& ends, const TLocationMatchParam& match)
{
    const size_t s = starts.size(), e = ends.size();
    matrix.assign(2 * s * e, KNoValue);

    // One record per distinct position; none for a point that cannot be attached. The
    // joining notes whether another road lies as near (m_nextRoads).
    std::map<std::pair<int32_t, int32_t>, std::pair<std::optional<TTECHMatrixPoint>, TMatrixPointJoin>> points;
    const auto record = [&](const TPoint& position, TMatrixPointJoin& join) -> TTECHMatrixPoint* {
        auto [found, added] = points.try_emplace({position.x, position.y});
        if (added)
        {
            TRoutePoint point;
            point.point = position;
            point.match = match;
            m_nextRoads = TNextRoads();
            try
            {
                found->second.first = MakeMatrixPoint(point);
            }
            catch (const TResult&)
            {
            }
            found->second.second = !found->second.first    ? TMatrixPointJoin::None
                                   : m_nextRoads.asNear[0] ? TMatrixPointJoin::RoadAsNear
                                                           : TMatrixPointJoin::Joined;
            m_nextRoads = TNextRoads();
        }
        join = found->second.second;
        return found->second.first ? &*found->second.first : nullptr;
    };
    std::vector<TTECHMatrixPoint*> from(s), to(e);
    std::vector<TMatrixPointJoin> startJoins(s), endJoins(e);
    for (size_t k = 0; k < s; k++)
        from[k] = record(starts[k], startJoins[k]);
    for (size_t l = 0; l < e; l++)
        to[l] = record(ends[l], endJoins[l]);

    // The ways each start leaves by and each end is reached by along its road's nodes.
    std::vector<std::vector<TMatrixSide>> exits(s), entries(e);
    for (size_t k = 0; k < s; k++)
        if (from[k])
            exits[k] = MatrixSides(*from[k], true);
    for (size_t l = 0; l < e; l++)
        if (to[l])
            entries[l] = MatrixSides(*to[l], false);

    // The search FindPath left, kept once a cell is searched.
    std::optional<std::optional<std::tuple<TRoutePoint, TRoutePoint, uint32_t>>> last;
    // The searched cells by their pair of points.
    std::map<std::pair<const TTECHMatrixPoint*, const TTECHMatrixPoint*>,
             std::optional<std::pair<uint32_t, uint32_t>>>
        loops;
    for (size_t k = 0; k < s; k++)
    {
        TTECHMatrixPoint* g = from[k];
        if (!g)
            continue;
        for (size_t l = 0; l < e; l++)
        {
            TTECHMatrixPoint* h = to[l];
            if (!h)
                continue;
            uint32_t* cell = &matrix[2 * (k * e + l)];
            if (g == h)
            {
                cell[0] = cell[1] = 0;
                continue;
            }
            // The cell as FindPath and the route assembly give it, searched once for the pair.
            const auto search = [&]
            {
                auto [searched, added] = loops.try_emplace({g, h});
                if (added)
                {
                    if (!last)
                        last.emplace(m_lastSearch);
                    searched->second = SearchedCell(starts[k], ends[l], match);
                }
                if (searched->second)
                {
                    cell[0] = searched->second->first;
                    cell[1] = searched->second->second;
                }
            };
            // A route from (to) a point by an open road of a small island reaches the island's
            // roads alone, where the labels, made with the roads closed to the vehicle open, may
            // leave it by a closed one: a point off the island is not reached, unless its own
            // road is closed (a route opens the restricted area of its ends, which may lead to
            // the island): that cell is searched. So too an end that open roads lead to only
            // from a few junctions, for a start off the roads met there.
            if (OffIsland(*g, *h) || OffIsland(*h, *g) || OffApproach(*h, *g))
            {
                if (g->road_closed || h->road_closed)
                    search();
                continue;
            }
            const int64_t accessTime = int64_t(g->access_time) + h->access_time;
            const int64_t accessDistance = int64_t(g->access_distance) + h->access_distance;
            // Two points standing at one junction each a few metres along another of its
            // roads: the route keeps the farther on its road, a rule of the pair that FindPath
            // applies. Two others standing at one junction are there already.
            const bool pair = g->stood && h->stood && *g->stood == *h->stood &&
                              (g->forward_node != h->forward_node || g->backward_node != h->backward_node);
            if (!pair && g->at_junction && h->at_junction && g->junction == h->junction)
            {
                cell[0] = CellValue(accessTime);
                cell[1] = CellValue(accessDistance);
                continue;
            }
            if (pair || g->road == h->road)
            {
                // Along the road in the direction of a node it has; equal positions are
                // reached at once.
                if (!pair && g->forward_node != 0 && g->position <= h->position)
                {
                    cell[0] = CellValue(accessTime + h->time_from_start - g->time_from_start);
                    cell[1] = CellValue(accessDistance + h->distance_from_start - g->distance_from_start);
                }
                else if (!pair && g->backward_node != 0 && g->position >= h->position)
                {
                    cell[0] = CellValue(accessTime + h->time_to_end - g->time_to_end);
                    cell[1] = CellValue(accessDistance + h->distance_to_end - g->distance_to_end);
                }
                else
                {
                    // The end lies behind the start on a road driven one way only: the way
                    // leaves the road and comes back onto it, a way from its node back to
                    // itself that no label holds. A pair is searched too.
                    search();
                }
                continue;
            }
            // Leaving the start's road by one of its nodes and arriving on one of the end
            // road's nodes. A label path costs the whole node it ends on and nothing of the
            // node it starts from: the part of the start road beyond the point is added, the
            // part of the end road beyond the point taken off, by cost too, so that the
            // cheapest of the four ways is chosen as a route would be. A point at a junction
            // is left (reached) by the junction's pieces.
            bool any = false;
            double best = 0;
            for (const TMatrixSide& up : exits[k])
                for (const TMatrixSide& down : entries[l])
                {
                    const THubLabelEntry merged = MergeHubLabels(*up.label, *down.label);
                    if (merged.time == KNoValue)
                        continue;
                    const double cost = double(merged.cost) + up.cost - down.cost;
                    if (any && cost >= best)
                        continue;
                    any = true;
                    best = cost;
                    cell[0] = CellValue(accessTime + int64_t(merged.time) + up.time - down.time);
                    cell[1] = CellValue(accessDistance + int64_t(merged.length) + up.distance - down.distance);
                }
        }
    }
    // A cell left unreached where a point has another road as near is the single route's, and
    // so is one between a point with closed ways at its junction and a point on a closed road,
    // whose route may join those ways.
    std::vector<std::pair<size_t, size_t>> routedCells;
    for (size_t k = 0; k < s; k++)
        for (size_t l = 0; l < e; l++)
            if (from[k] && to[l] &&
                ((from[k]->closed_ways && to[l]->road_closed) || (to[l]->closed_ways && from[k]->road_closed)))
                routedCells.emplace_back(k, l);
    const auto before = m_lastSearch;
    if (FillCellsFromSingleRoutes(*this, matrix, starts, ends, match, startJoins, endJoins, routedCells) && !last)
        last.emplace(before);
    // The cells searched left a search behind: the caller's last one is made again (it
    // found its path before), or none is left.
    if (last)
    {
        if (!*last)
            ResetSearch(TRoutePoint(), TRoutePoint(), 0);
        else
        {
            const auto [start, end, flags] = **last;
            try
            {
                FindPath(start, end, flags, nullptr, nullptr);
            }
            catch (const TResult&)
            {
                ResetSearch(start, end, flags);
            }
        }
    }
}

void CTECHRouter::TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                                     const std::vector<TPoint>& ends, const TLocationMatchParam& match)
{
    m_current->TimeDistanceMatrix(matrix, starts, ends, match);
}

} // namespace Galdrimon::Router
