// Time and distance matrices of the TECH router from the hub labels stored with the table:
// every point is attached to its nearest road once, and every cell is at most four merges
// of sorted labels, without any graph search but for a point behind the start on its one-way
// road, reached round a loop that no label holds: that cell is searched as FindPath does.
#include "base/Result.h"
#include "geometry/NearestOnPolyline.h"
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
    TTECHMatrixPoint made;
    made.forward_node = road.forward;
    made.backward_node = road.backward;
    made.road = road.forward != 0 ? road.forward : road.backward;
    if (made.road == 0)
        throw TResult(KErrorCorrupt);

    // Lengths along the road, in its point order.
    const auto [segment, at] = NearestOnPolyline(road.geometry, point.point);
    std::vector<TPoint> part(road.geometry.begin(), road.geometry.begin() + std::ptrdiff_t(segment) + 1);
    part.push_back(at);
    const double whole = Length(road.geometry);
    const double before = std::min(Length(part), whole);
    made.position = before;
    made.fraction = whole > 0 ? before / whole : 0;

    // The road's time as the route assembly counts it: its length at the speed of its type,
    // not above its speed limit.
    const uint32_t flags = m_table.Version() >= 3 ? road.word : RouteFlagsFromRoadWord(road.word);
    const double metres = std::round(whole);
    double time = 0;
    if (metres > 0)
    {
        double speed = m_compiledProfile.Entry(flags).speed;
        const uint32_t limit = (flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
        if (speed <= 0)
            time = KNoTime;
        else
        {
            if (limit != 0 && limit < speed)
                speed = limit;
            time = metres / (speed / 3.6);
        }
    }
    const double g = time * made.fraction;
    made.time_from_start = Rounded(g);
    made.time_to_end = Rounded(time - g);
    made.distance_from_start = Rounded(before);
    made.distance_to_end = Rounded(whole - before);

    // The access line, timed at the speed of an unclassified road.
    if (at != point.point)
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
    return made;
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
    const auto record = [&](const TPoint& position, TMatrixPointJoin& join) -> const TTECHMatrixPoint* {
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
    std::vector<const TTECHMatrixPoint*> from(s), to(e);
    std::vector<TMatrixPointJoin> startJoins(s), endJoins(e);
    for (size_t k = 0; k < s; k++)
        from[k] = record(starts[k], startJoins[k]);
    for (size_t l = 0; l < e; l++)
        to[l] = record(ends[l], endJoins[l]);

    // The search FindPath left, kept once a cell is searched.
    std::optional<std::optional<std::tuple<TRoutePoint, TRoutePoint, uint32_t>>> last;
    // The searched cells by their pair of points.
    std::map<std::pair<const TTECHMatrixPoint*, const TTECHMatrixPoint*>,
             std::optional<std::pair<uint32_t, uint32_t>>>
        loops;
    for (size_t k = 0; k < s; k++)
    {
        const TTECHMatrixPoint* g = from[k];
        if (!g)
            continue;
        for (size_t l = 0; l < e; l++)
        {
            const TTECHMatrixPoint* h = to[l];
            if (!h)
                continue;
            uint32_t* cell = &matrix[2 * (k * e + l)];
            if (g == h)
            {
                cell[0] = cell[1] = 0;
                continue;
            }
            const int64_t accessTime = int64_t(g->access_time) + h->access_time;
            const int64_t accessDistance = int64_t(g->access_distance) + h->access_distance;
            if (g->road == h->road)
            {
                // Along the road in the direction of a node it has; equal positions are
                // reached at once.
                if (g->forward_node != 0 && g->position <= h->position)
                {
                    cell[0] = CellValue(accessTime + h->time_from_start - g->time_from_start);
                    cell[1] = CellValue(accessDistance + h->distance_from_start - g->distance_from_start);
                }
                else if (g->backward_node != 0 && g->position >= h->position)
                {
                    cell[0] = CellValue(accessTime + h->time_to_end - g->time_to_end);
                    cell[1] = CellValue(accessDistance + h->distance_to_end - g->distance_to_end);
                }
                else
                {
                    // The end lies behind the start on a road driven one way only: the way
                    // leaves the road and comes back onto it, a way from its node back to
                    // itself that no label holds.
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
                }
                continue;
            }
            // Leaving the start's road by one of its nodes and arriving on one of the end
            // road's nodes. A label path costs the whole node it ends on and nothing of the
            // node it starts from: the part of the start road beyond the point is added,
            // the part of the end road beyond the point taken off, by cost too, so that the
            // cheapest of the four ways is chosen as a route would be.
            double best = 0;
            bool any = false;
            for (int a = 0; a < 2; a++)
            {
                const bool startForward = a == 0;
                if ((startForward ? g->forward_node : g->backward_node) == 0)
                    continue;
                const THubLabel& up = startForward ? g->forward_labels.first : g->backward_labels.first;
                const double startCost = startForward ? double(g->forward_cost) * (1 - g->fraction)
                                                      : double(g->backward_cost) * g->fraction;
                for (int b = 0; b < 2; b++)
                {
                    const bool endForward = b == 0;
                    if ((endForward ? h->forward_node : h->backward_node) == 0)
                        continue;
                    const THubLabel& down = endForward ? h->forward_labels.second : h->backward_labels.second;
                    const THubLabelEntry merged = MergeHubLabels(up, down);
                    if (merged.time == KNoValue)
                        continue;
                    const double endCost = endForward ? double(h->forward_cost) * (1 - h->fraction)
                                                      : double(h->backward_cost) * h->fraction;
                    const double cost = double(merged.cost) + startCost - endCost;
                    if (any && cost >= best)
                        continue;
                    any = true;
                    best = cost;
                    const int64_t time = int64_t(merged.time) +
                                         (startForward ? g->time_to_end : g->time_from_start) -
                                         (endForward ? h->time_to_end : h->time_from_start);
                    const int64_t length = int64_t(merged.length) +
                                           (startForward ? g->distance_to_end : g->distance_from_start) -
                                           (endForward ? h->distance_to_end : h->distance_from_start);
                    cell[0] = CellValue(accessTime + time);
                    cell[1] = CellValue(accessDistance + length);
                }
            }
        }
    }
    // A cell left unreached where a point has another road as near is the single route's.
    const auto before = m_lastSearch;
    if (FillCellsFromSingleRoutes(*this, matrix, starts, ends, match, startJoins, endJoins) && !last)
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
