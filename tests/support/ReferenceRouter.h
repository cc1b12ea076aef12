/*
A plain Dijkstra search over a CReferenceRoadNetwork: the reference the routers' routes are
judged against, and the judge of a route's own path under the same cost model.

- A route point joins the nearest piece of road its profile may use within 100 map metres
  (Mercator metres, 100 cos(latitude) on the ground, as the routers measure a point's reach),
  never a ferry, which is boarded only at its quays; only where none is that near (or that
  road reaches fewer than 64 junctions over open roads), the nearest road it may use
  restricted (a private road, a track for a car), and the route may then travel the
  restricted roads that lead from that road to an open one. A point within 5 map metres of a
  junction stands at the junction, still on its road: a route that leaves (reaches) it by
  another road turns from (onto) that road there, under the turn model and the turn bans.
  Where the two junctions of its piece of road are as near within a few centimetres, it may
  stand at either.
- The search goes from edge to edge in the direction of travel, so that turn costs and turn
  bans count at every junction: by the junction rule (KJunction), by the compact search's
  form of it (KCompact) or, for the contraction hierarchies, not at all (KNone, bans still
  holding). It never turns back along the edge it arrived on.
*/
#pragma once

#include "ReferenceRoadNetwork.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace Galdrimon::Test
{

enum class TTurnModel
{
    KNone,
    KJunction,
    KCompact
};

class CReferenceRouter
{
public:
    // Where a point joins the network: an edge, the metres along it from its first vertex.
    struct TJoin
    {
        uint32_t edge = 0;
        double along = 0;
        // Metres from the point to the road.
        double distance = 0;
        // The edge is not open to the profile either way.
        bool restricted = false;
        // A join standing at a junction (along 0 or the edge's metres): the point's own place
        // along the edge, and its metres to the junction; -1 for any other join.
        double on_road = -1;
        double to_junction = 0;
        // The point lies 5 map metres from the junction within a few centimetres: it has a join
        // standing at the junction and one on its road, either of which a router may take.
        bool at_limit = false;
    };

    // The cheapest route between two joins: cost (KNoPrice when none), metres, seconds.
    struct TRoute
    {
        double cost = KNoPrice;
        double metres = 0;
        double seconds = 0;
        bool Found() const { return cost != KNoPrice; }
        // The edges travelled, in order, as (edge, forward).
        std::vector<std::pair<uint32_t, bool>> edges;
    };

    // Roads farther from a point than this on the map (Mercator metres) are out of its reach.
    static constexpr double KReach = 100;
    // Distances to junctions within this much of each other are the same (metres).
    static constexpr double KTie = 0.05;
    // Open roads off islands this much farther from a point than the nearest are as near
    // (Mercator metres, a little over three of the map's units): the routers measure between points rounded to
    // whole units, which may move each of two distances by over a unit (the point and the
    // road's two points), so that two roads crossing at different levels 7 cm apart on the
    // ground may come out the other way round.
    static constexpr double KNearTie = 0.1;
    // A point this near a junction on the map stands at the junction (Mercator metres).
    static constexpr double KAtJunction = 5;
    static constexpr double KNoPrice = CReferenceRoadNetwork::KNoPrice;
    // Metres on the ground (the sphere of Metres) of a map metre at a latitude: a map metre is
    // a metre of the spherical Mercator projection of the equator's radius.
    static double MapMetre(double lat) { return std::cos(lat * M_PI / 180) * 6371008.8 / 6378137; }

    explicit CReferenceRouter(const CReferenceRoadNetwork& network) : m_net(network)
    {
        // A grid of the edges' segments, cells of about 100 metres.
        const auto& vertices = m_net.Vertices();
        double lat = 0;
        for (const auto& v : vertices)
            lat += v.lat;
        m_cosLat = std::cos((vertices.empty() ? 0 : lat / double(vertices.size())) * M_PI / 180);
        for (uint32_t e = 0; e < m_net.Edges().size(); e++)
        {
            const auto& points = m_net.Edges()[e].points;
            for (uint32_t i = 0; i + 1 < points.size(); i++)
            {
                const auto [x1, y1] = Local(vertices[points[i]].lon, vertices[points[i]].lat);
                const auto [x2, y2] = Local(vertices[points[i + 1]].lon, vertices[points[i + 1]].lat);
                for (int64_t cx = Cell(std::min(x1, x2)); cx <= Cell(std::max(x1, x2)); cx++)
                    for (int64_t cy = Cell(std::min(y1, y2)); cy <= Cell(std::max(y1, y2)); cy++)
                        m_grid[Key(cx, cy)].push_back({e, i});
            }
        }
    }

    const CReferenceRoadNetwork& Network() const { return m_net; }

    /*
    The joins of a point (degrees): the nearest road it may use without restriction within
    reach, with every other such road as near within a few centimetres (roads crossing on a
    bridge, say, between which a router may take either), leaving out those that reach fewer
    than 64 vertices over open roads; where none is left, the nearest it may use restricted,
    with those as near, unless that is a closed road nearer than the island's and an open road
    off the islands lies within reach, which is then joined (both, where the closed road is
    nearer by about the few centimetres the routers take as near). Empty when no road it may
    use lies within reach. With wide, open roads off the islands after an island's road are kept as far
    as those as near the nearest open road off them (KNearTie, not KTie): a router's whole
    units may put such a road within the few centimetres it takes as near, or not. With
    pastIsland, whether the joins are open roads off the islands, or closed roads, kept after an
    island's road at least as near: a router's whole units may put them beyond its few
    centimetres instead, and hold the point to the island.
    */
    std::vector<TJoin> Joins(double lon, double lat, bool wide = false, bool* pastIsland = nullptr) const
    {
        if (pastIsland)
            *pastIsland = false;
        std::vector<TJoin> joins;
        const double reach = KReach * MapMetre(lat);
        // A point never joins a ferry: it is boarded at its quays.
        const auto joinable = [&](uint32_t e)
        {
            const uint32_t type = m_net.Edges()[e].flags & 0x1F;
            return type != uint32_t(KRouteVehicularFerry) && type != uint32_t(KRoutePassengerFerry);
        };
        Nearest(lon, lat, reach, [&](uint32_t e) { return joinable(e) && m_net.OpenEitherWay(e); }, joins,
                KNearTie * MapMetre(lat));
        // Open roads that reach only a few others over open roads (an island among closed
        // ones) count as none, as in the routers; of roads as near, those off an island stay:
        // as near within a few centimetres, as the routers take the next road as near, where
        // the nearest lies on an island, and of closed roads (the wider margin of the map's
        // units is for which of two open roads off islands is the nearer).
        double nearest = std::numeric_limits<double>::max();
        for (const TJoin& join : joins)
            nearest = std::min(nearest, join.distance);
        const size_t found = joins.size();
        double nearestIsland = std::numeric_limits<double>::max();
        for (const TJoin& join : joins)
            if (OnSmallIsland(join.edge))
                nearestIsland = std::min(nearestIsland, join.distance);
        joins.erase(std::remove_if(joins.begin(), joins.end(),
                                   [&](const TJoin& join) { return OnSmallIsland(join.edge); }),
                    joins.end());
        const double afterIsland = wide ? KNearTie * MapMetre(lat) : KTie;
        if (joins.size() < found)
            joins.erase(std::remove_if(joins.begin(), joins.end(),
                                       [&](const TJoin& join) { return join.distance > nearest + afterIsland; }),
                        joins.end());
        if (pastIsland)
            *pastIsland = !joins.empty() && std::all_of(joins.begin(), joins.end(), [&](const TJoin& join)
                                                         { return nearestIsland <= join.distance; });
        if (joins.empty())
        {
            Nearest(lon, lat, reach, [&](uint32_t e) { return joinable(e) && Usable(e); }, joins, KTie);
            // A point nearer a closed road than the island's lies by that road, not on the
            // island: the island's roads count as none, and an open road off them within reach
            // comes before the closed road, as for a point with no island near.
            double closest = std::numeric_limits<double>::max();
            for (const TJoin& join : joins)
                closest = std::min(closest, join.distance);
            std::vector<TJoin> open;
            // Where the closed road is nearer than the island's by the few centimetres the
            // routers take as near, give or take what their whole units move a difference of
            // two distances by, a router may join either: both stand, each held to its own.
            const bool eitherSide =
                found > 0 && std::abs(nearest - closest - KTie) <= KNearTie * MapMetre(lat) / 2;
            if (found > 0 && (closest + KTie < nearest || eitherSide))
                Nearest(lon, lat, reach,
                        [&](uint32_t e) { return joinable(e) && m_net.OpenEitherWay(e) && !OnSmallIsland(e); }, open,
                        KNearTie * MapMetre(lat));
            if (!open.empty() && !eitherSide)
                joins = open;
            else
            {
                for (TJoin& join : joins)
                    join.restricted = true;
                joins.insert(joins.end(), open.begin(), open.end());
                // Closed roads a few centimetres past the island's road at the point: the
                // routers' whole units may put them beyond the few centimetres they take as
                // near, and hold the point to the island.
                if (pastIsland)
                    *pastIsland = found > 0 && std::all_of(joins.begin(), joins.end(), [&](const TJoin& join)
                                                           { return nearestIsland <= join.distance; });
            }
        }
        // A point within 5 metres of a junction on the map (its Mercator metres: 5 cos(latitude)
        // on the ground) stands at the junction, as the routers take it: the route leaves or
        // reaches it by any road there, turning from (onto) the point's road. On a piece of road
        // shorter than twice that, the nearer junction; at either where the two are as near
        // within a few centimetres (the routers measure in whole map units, which may find the
        // other nearer), a join at each. Likewise a point as far as 5 metres within a few
        // centimetres both stands at the junction and stays on its road: the routers' whole
        // units may put it on either side of the limit.
        std::vector<TJoin> atBoth;
        for (TJoin& join : joins)
        {
            const auto& edge = m_net.Edges()[join.edge];
            const auto& from = m_net.Vertices()[edge.from];
            const auto& to = m_net.Vertices()[edge.to];
            const double atJunction = KAtJunction * MapMetre(lat);
            const double toFrom = from.edges.size() >= 2 ? CReferenceRoadNetwork::Metres(lon, lat, from.lon, from.lat)
                                                         : KNoPrice;
            const double toTo = to.edges.size() >= 2 ? CReferenceRoadNetwork::Metres(lon, lat, to.lon, to.lat)
                                                     : KNoPrice;
            if (std::min(toFrom, toTo) <= atJunction + KTie)
            {
                if (std::min(toFrom, toTo) > atJunction - KTie)
                {
                    join.at_limit = true;
                    atBoth.push_back(join);
                }
                join.on_road = join.along;
                join.to_junction = std::min(toFrom, toTo);
                join.along = toFrom <= toTo ? 0 : edge.metres;
                if (std::abs(toFrom - toTo) <= KTie)
                {
                    atBoth.push_back(join);
                    atBoth.back().along = edge.metres - join.along;
                }
            }
        }
        joins.insert(joins.end(), atBoth.begin(), atBoth.end());
        std::stable_sort(joins.begin(), joins.end(), [](const TJoin& a, const TJoin& b) { return a.edge < b.edge; });
        return joins;
    }

    /*
    The joins of a route's start and end (degrees). Where the two stand at one junction on
    different roads, the one farther from it (the end where they are as far) stays on its
    road, as the routers keep it: the route runs along that road between the junction and the
    point, and turns from the one road onto the other there. Where that road is one-way away
    from the junction (towards it, for the end), the route goes round.
    */
    std::pair<std::vector<TJoin>, std::vector<TJoin>> PairJoins(double lon1, double lat1, double lon2,
                                                                double lat2) const
    {
        std::pair<std::vector<TJoin>, std::vector<TJoin>> joins{Joins(lon1, lat1), Joins(lon2, lat2)};
        auto& [starts, ends] = joins;
        const auto& edges = m_net.Edges();
        const auto vertexOf = [&](const TJoin& join) -> std::optional<uint32_t>
        {
            if (join.on_road < 0)
                return std::nullopt;
            return join.along == 0 ? edges[join.edge].from : edges[join.edge].to;
        };
        std::vector<bool> startStays(starts.size()), endStays(ends.size());
        for (size_t i = 0; i < starts.size(); i++)
            for (size_t j = 0; j < ends.size(); j++)
            {
                const auto a = vertexOf(starts[i]), b = vertexOf(ends[j]);
                if (!a || a != b || starts[i].edge == ends[j].edge)
                    continue;
                if (starts[i].to_junction > ends[j].to_junction)
                    startStays[i] = true;
                else
                    endStays[j] = true;
            }
        const auto stay = [](std::vector<TJoin>& list, const std::vector<bool>& stays)
        {
            for (size_t i = 0; i < list.size(); i++)
                if (stays[i])
                {
                    list[i].along = list[i].on_road;
                    list[i].on_road = -1;
                }
        };
        stay(starts, startStays);
        stay(ends, endStays);
        return joins;
    }

    // The position (degrees) of a join.
    std::pair<double, double> Position(const TJoin& join) const
    {
        const auto& edge = m_net.Edges()[join.edge];
        const auto& vertices = m_net.Vertices();
        double walked = 0;
        for (size_t i = 0; i + 1 < edge.points.size(); i++)
        {
            const auto &a = vertices[edge.points[i]], &b = vertices[edge.points[i + 1]];
            const double piece = CReferenceRoadNetwork::Metres(a.lon, a.lat, b.lon, b.lat);
            if (walked + piece >= join.along || i + 2 == edge.points.size())
            {
                const double f = piece > 0 ? std::clamp((join.along - walked) / piece, 0.0, 1.0) : 0;
                return {a.lon + f * (b.lon - a.lon), a.lat + f * (b.lat - a.lat)};
            }
            walked += piece;
        }
        return {vertices[edge.from].lon, vertices[edge.from].lat};
    }

    // The cheapest route from any of a point's joins to any of another's under a turn model.
    TRoute Find(const std::vector<TJoin>& starts, const std::vector<TJoin>& ends, TTurnModel model) const
    {
        const auto& edges = m_net.Edges();
        std::vector<uint8_t> zone(edges.size(), 0);
        for (const auto* joins : {&starts, &ends})
            for (const TJoin& join : *joins)
                MarkZone(join, zone);
        const auto pieceCost = [&](uint32_t e, bool forward, double metres)
        { return metres > 0 ? m_net.Price(e, forward, zone[e] != 0) * metres : 0.0; };
        TRoute best;
        uint32_t bestBefore = UINT32_MAX, bestEdge = 0;
        bool bestForward = true;
        const auto offer = [&](double cost, double metres, double seconds, uint32_t before, uint32_t edge,
                               bool forward)
        {
            if (cost < best.cost)
            {
                best = TRoute{cost, metres, seconds, {}};
                bestBefore = before;
                bestEdge = edge;
                bestForward = forward;
            }
        };
        // Along the start's edge straight to the end.
        for (const TJoin& a : starts)
            for (const TJoin& b : ends)
                if (a.edge == b.edge)
        {
            const bool forward = b.along >= a.along;
            const double metres = std::abs(b.along - a.along);
            const double c = pieceCost(a.edge, forward, metres);
            if (c != KNoPrice)
                offer(c, metres, m_net.Seconds(a.edge, metres), UINT32_MAX, a.edge, forward);
        }
        // State 2e + d: edge e travelled forwards (d 0) or backwards (d 1), standing at its
        // far vertex.
        struct TLabel
        {
            double cost = KNoPrice;
            double metres = 0, seconds = 0;
            uint32_t before = UINT32_MAX;
        };
        std::vector<TLabel> label(2 * edges.size());
        using TItem = std::pair<double, uint32_t>;
        std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
        const auto push = [&](uint32_t state, double cost, double metres, double seconds, uint32_t before)
        {
            if (cost < label[state].cost)
            {
                label[state] = TLabel{cost, metres, seconds, before};
                open.push({cost, state});
            }
        };
        for (const TJoin& a : starts)
        for (int d = 0; d < 2; d++)
        {
            const double metres = d == 0 ? edges[a.edge].metres - a.along : a.along;
            const double c = pieceCost(a.edge, d == 0, metres);
            if (c != KNoPrice)
                push(2 * a.edge + d, c, metres, m_net.Seconds(a.edge, metres), UINT32_MAX);
        }
        while (!open.empty())
        {
            const auto [cost, state] = open.top();
            open.pop();
            if (cost != label[state].cost || cost >= best.cost)
                continue;
            const uint32_t e = state / 2;
            const bool forward = (state & 1) == 0;
            const uint32_t at = forward ? edges[e].to : edges[e].from;
            const TLabel here = label[state];
            for (uint32_t f : m_net.Vertices()[at].edges)
                for (int d = 0; d < 2; d++)
                {
                    const bool outForward = d == 0;
                    if ((outForward ? edges[f].from : edges[f].to) != at || (f == e && outForward != forward))
                        continue;
                    // A point standing at a junction still lies on its road: a route that
                    // leaves (reaches) it by another road turns from (onto) its road there.
                    const uint64_t turn = TurnCost(at, e, forward, f, outForward, model);
                    if (turn == KImpassable)
                        continue;
                    for (const TJoin& b : ends)
                    if (f == b.edge)
                    {
                        const double metres = outForward ? b.along : edges[f].metres - b.along;
                        const double c = pieceCost(f, outForward, metres);
                        if (c != KNoPrice)
                            offer(cost + double(turn) + c, here.metres + metres, here.seconds + m_net.Seconds(f, metres),
                                  state, f, outForward);
                    }
                    const double c = pieceCost(f, outForward, edges[f].metres);
                    if (c != KNoPrice)
                        push(2 * f + d, cost + double(turn) + c, here.metres + edges[f].metres,
                             here.seconds + m_net.Seconds(f, edges[f].metres), state);
                }
        }
        if (best.Found())
        {
            for (uint32_t s = bestBefore; s != UINT32_MAX; s = label[s].before)
                best.edges.insert(best.edges.begin(), {s / 2, (s & 1) == 0});
            best.edges.push_back({bestEdge, bestForward});
        }
        return best;
    }

    // The cost of a turn under a model; KImpassable for a banned one.
    uint64_t TurnCost(uint32_t node, uint32_t in, bool inForward, uint32_t out, bool outForward,
                      TTurnModel model) const
    {
        const auto turn = m_net.Turn(node, in, inForward, out, outForward);
        if (turn.banned)
            return KImpassable;
        switch (model)
        {
        case TTurnModel::KJunction: return turn.cost;
        case TTurnModel::KCompact: return turn.compact_cost;
        case TTurnModel::KNone: break;
        }
        return turn.cost == KImpassable ? KImpassable : 0;
    }

    /*
    A route's path (positions in degrees, in travel order) laid on the network: runs of one
    edge travelled one way, with their metres. Pieces of the path that lie along no edge
    (within 2 metres) count as unmatched metres, or before the first run and after the last
    as the lines from the route's points to their roads.
    */
    struct TRun
    {
        uint32_t edge = 0;
        bool forward = true;
        double metres = 0;
    };
    struct TLaidPath
    {
        std::vector<TRun> runs;
        // Metres along no edge between the runs; before the first and after the last (a
        // point's line to its road).
        double unmatched_metres = 0;
        double connector_metres[2] = {0, 0};
        // The middle of each piece along no edge (degrees), for reports.
        std::vector<std::pair<double, double>> unmatched;
        // The joins of the route's points, whose roads the route turns from (onto) where a
        // point stands at a junction.
        std::vector<TJoin> starts, ends;
    };
    TLaidPath Lay(const std::vector<std::pair<double, double>>& path) const { return Lay(path, {}, {}); }

    /*
    A route's path laid on the network, where the route's points join the roads at `starts`
    and `ends` (their joins): the first (last) piece of the path, when it runs from a point off
    its road straight to where the point joins it, is the point's line to its road even where
    it lies along another road (a point on a footpath beside the track it joins).
    */
    TLaidPath Lay(const std::vector<std::pair<double, double>>& path, const std::vector<TJoin>& starts,
                  const std::vector<TJoin>& ends) const
    {
        const auto lineTo = [&](const std::vector<TJoin>& joins, size_t point, size_t onRoad)
        {
            if (path.size() < 2 || joins.empty())
                return false;
            for (const TJoin& join : joins)
            {
                const auto [lon, lat] = Position(join);
                const double off = CReferenceRoadNetwork::Metres(path[point].first, path[point].second, lon, lat);
                // A point on its road but standing at a junction near it has the stretch to the
                // junction for its line.
                if ((join.distance >= 1 || off >= 0.5) &&
                    CReferenceRoadNetwork::Metres(path[onRoad].first, path[onRoad].second, lon, lat) < 1.5 &&
                    off > 0.5 * join.distance)
                    return true;
            }
            return false;
        };
        TLaidPath laid;
        laid.starts = starts;
        laid.ends = ends;
        const bool lineAtStart = lineTo(starts, 0, 1);
        const bool lineAtEnd = lineTo(ends, path.size() - 1, path.size() - 2) && !(lineAtStart && path.size() == 2);
        double unmatchedSinceRun = 0;
        for (size_t i = 0; i + 1 < path.size(); i++)
        {
            const auto [lon1, lat1] = path[i];
            const auto [lon2, lat2] = path[i + 1];
            const double metres = CReferenceRoadNetwork::Metres(lon1, lat1, lon2, lat2);
            if (metres < 0.01)
                continue;
            // A first or last piece of a few centimetres (a map unit or two: where a point's
            // position was rounded onto its road) belongs to the point's line, even where it
            // runs back along the road.
            const bool rounding = metres < 0.05 && (i == 0 || i + 2 == path.size());
            if ((i == 0 && lineAtStart) || (i + 2 == path.size() && lineAtEnd) || rounding)
            {
                laid.connector_metres[i == 0 && (lineAtStart || rounding) ? 0 : 1] += metres;
                continue;
            }
            // The segment that both ends of the piece lie on; ties go to the previous run's edge.
            // Plain copies, not structured bindings: the lambda below captures them.
            const auto p = Local(lon1, lat1);
            const auto q = Local(lon2, lat2);
            const double px = p.first, py = p.second, qx = q.first, qy = q.second;
            const double mx = (px + qx) / 2, my = (py + qy) / 2;
            double bestScore = 2;
            uint32_t bestEdge = UINT32_MAX;
            bool bestForward = true;
            ForEachSegmentNear(mx, my, 2,
                               [&](uint32_t e, uint32_t, double ax, double ay, double bx, double by)
                               {
                                   double score = std::max(SegmentDistance(px, py, ax, ay, bx, by),
                                                           SegmentDistance(qx, qy, ax, ay, bx, by));
                                   if (!laid.runs.empty() && laid.runs.back().edge == e)
                                       score -= 0.01;
                                   if (score < bestScore)
                                   {
                                       bestScore = score;
                                       bestEdge = e;
                                       bestForward = (qx - px) * (bx - ax) + (qy - py) * (by - ay) >= 0;
                                   }
                               });
            if (bestEdge == UINT32_MAX)
            {
                (laid.runs.empty() ? laid.connector_metres[0] : laid.unmatched_metres) += metres;
                unmatchedSinceRun += metres;
                laid.unmatched.push_back({(lon1 + lon2) / 2, (lat1 + lat2) / 2});
                continue;
            }
            unmatchedSinceRun = 0;
            if (!laid.runs.empty() && laid.runs.back().edge == bestEdge && laid.runs.back().forward == bestForward)
                laid.runs.back().metres += metres;
            else
                laid.runs.push_back({bestEdge, bestForward, metres});
        }
        if (!laid.runs.empty())
        {
            laid.unmatched_metres -= unmatchedSinceRun;
            laid.connector_metres[1] += unmatchedSinceRun;
        }
        // A first or last piece of under 1.5 m that turns back along the road of the next
        // (previous) one is the point's line to a split point rounded to whole map units just
        // beyond it, not a U-turn on the road.
        constexpr double KRoundingStub = 1.5;
        const auto turnsBack = [&](const TRun& stub, const TRun& road)
        { return stub.metres < KRoundingStub && stub.edge == road.edge && stub.forward != road.forward; };
        if (laid.runs.size() >= 2 && turnsBack(laid.runs.back(), laid.runs[laid.runs.size() - 2]))
        {
            laid.connector_metres[1] += laid.runs.back().metres;
            laid.runs.pop_back();
        }
        if (laid.runs.size() >= 2 && turnsBack(laid.runs.front(), laid.runs[1]))
        {
            laid.connector_metres[0] += laid.runs.front().metres;
            laid.runs.erase(laid.runs.begin());
        }
        return laid;
    }

    /*
    A laid path judged under the network's profile and a turn model: its cost (with
    restricted pieces at their restricted cost; a banned turn or a piece the profile may not
    use at all makes it KNoPrice), the seconds of driving it, and its pieces on roads
    closed to the profile (restricted, or against a one-way rule) between its first and last
    open piece off a small island (an island's open roads are reached over closed ones, which
    a point's closed roads may pass through).
    */
    struct TJudged
    {
        double cost = 0;
        double seconds = 0;
        double metres = 0;
        int32_t closed_between = 0;
        int32_t banned_turns = 0;
        int32_t unusable = 0;
    };
    TJudged Judge(const TLaidPath& laid, TTurnModel model) const
    {
        TJudged judged;
        const auto& edges = m_net.Edges();
        int first = -1, last = -1;
        const auto openOffIsland = [&](size_t i)
        { return m_net.Open(laid.runs[i].edge, laid.runs[i].forward) && !OnSmallIsland(laid.runs[i].edge); };
        for (size_t i = 0; i < laid.runs.size() && first < 0; i++)
            if (openOffIsland(i))
                first = int(i);
        for (size_t i = laid.runs.size(); i-- > 0 && last < 0;)
            if (openOffIsland(i))
                last = int(i);
        for (size_t i = 0; i < laid.runs.size(); i++)
        {
            const TRun& run = laid.runs[i];
            // Unmatched metres are costed as the pieces around them.
            const double metres =
                run.metres + laid.unmatched_metres / double(laid.runs.size());
            const double price = m_net.Price(run.edge, run.forward, true);
            if (price == KNoPrice)
                judged.unusable++;
            else
                judged.cost += price * metres;
            judged.seconds += m_net.Seconds(run.edge, metres);
            judged.metres += metres;
            if (int(i) > first && int(i) < last && !m_net.Open(run.edge, run.forward))
                judged.closed_between++;
            if (i == 0)
                continue;
            const TRun& before = laid.runs[i - 1];
            const auto& p = edges[before.edge];
            const uint32_t at = before.forward ? p.to : p.from;
            if ((run.forward ? edges[run.edge].from : edges[run.edge].to) != at)
                continue;
            const uint64_t turn = TurnCost(at, before.edge, before.forward, run.edge, run.forward, model);
            if (turn == KImpassable)
                judged.banned_turns++;
            else
                judged.cost += double(turn);
        }
        // A point standing at a junction lies on its road: the route turns from it onto the
        // first run, and from the last run onto the end's road, as the search charges.
        if (!laid.runs.empty())
        {
            for (const bool atEnd : {false, true})
            {
                const TRun& run = atEnd ? laid.runs.back() : laid.runs.front();
                const uint64_t turn = JunctionTurn(atEnd ? laid.ends : laid.starts, run, atEnd, model);
                if (turn == KImpassable)
                    judged.banned_turns++;
                else
                    judged.cost += double(turn);
            }
        }
        else if (const uint64_t turn = LinesTurn(laid.starts, laid.ends, model); turn == KImpassable)
            judged.banned_turns++;
        else
            judged.cost += double(turn);
        // A point's line to its road is timed at that road's speed but left out of the cost,
        // as the reference leaves it out. A route of the two points' lines alone (both join
        // their road at one place) times each at the speed of the road its point joins.
        const auto lineRoad = [&](bool atEnd) -> std::optional<uint32_t>
        {
            if (!laid.runs.empty())
                return atEnd ? laid.runs.back().edge : laid.runs.front().edge;
            const auto& joins = atEnd ? laid.ends : laid.starts;
            if (joins.empty())
                return std::nullopt;
            return joins.front().edge;
        };
        for (const bool atEnd : {false, true})
            if (const auto road = lineRoad(atEnd))
            {
                judged.seconds += m_net.Seconds(*road, laid.connector_metres[atEnd ? 1 : 0]);
                judged.metres += laid.connector_metres[atEnd ? 1 : 0];
            }
        if (judged.unusable || judged.banned_turns)
            judged.cost = KNoPrice;
        return judged;
    }

private:
    bool Usable(uint32_t e) const { return m_net.Usable(e); }

    /*
    The cheapest turn of a route of the two points' lines alone: where the start and the end
    stand at one junction on different roads, from the start's road onto the end's there;
    else none. KImpassable where every such turn is banned.
    */
    uint64_t LinesTurn(const std::vector<TJoin>& starts, const std::vector<TJoin>& ends, TTurnModel model) const
    {
        const auto& edges = m_net.Edges();
        // The vertex a join stands at, and whether it is its edge's end (to) there.
        const auto standsAt = [&](const TJoin& join) -> std::optional<std::pair<uint32_t, bool>>
        {
            if (join.along == 0)
                return std::make_pair(edges[join.edge].from, false);
            if (join.along == edges[join.edge].metres)
                return std::make_pair(edges[join.edge].to, true);
            return std::nullopt;
        };
        uint64_t best = starts.empty() || ends.empty() ? 0 : KImpassable;
        for (const TJoin& start : starts)
            for (const TJoin& end : ends)
            {
                const auto a = standsAt(start), b = standsAt(end);
                uint64_t turn = 0;
                if (a && b && a->first == b->first && start.edge != end.edge)
                    turn = TurnCost(a->first, start.edge, a->second, end.edge, !b->second, model);
                best = std::min(best, turn);
            }
        return best;
    }

    /*
    The cheapest turn between the road of a point standing at a junction and a route's first
    run (`atEnd` false) or last run: 0 where a join lies on the run's own edge or away from
    the run's junction, KImpassable where every turn there is banned.
    */
    uint64_t JunctionTurn(const std::vector<TJoin>& joins, const TRun& run, bool atEnd, TTurnModel model) const
    {
        const auto& edges = m_net.Edges();
        // The run's vertex at the point's end of the route.
        const uint32_t vertex = (run.forward != atEnd) ? edges[run.edge].from : edges[run.edge].to;
        uint64_t best = joins.empty() ? 0 : KImpassable;
        for (const TJoin& join : joins)
        {
            const auto& edge = edges[join.edge];
            const bool atFrom = join.along == 0 && edge.from == vertex;
            const bool atTo = join.along == edge.metres && edge.to == vertex;
            uint64_t turn = 0;
            if (join.edge != run.edge && (atFrom || atTo))
                turn = atEnd ? TurnCost(vertex, run.edge, run.forward, join.edge, atFrom, model)
                             : TurnCost(vertex, join.edge, atTo, run.edge, run.forward, model);
            best = std::min(best, turn);
        }
        return best;
    }

    // Whether fewer than 64 vertices are reached from an edge over edges open to the profile
    // (either way).
    bool OnSmallIsland(uint32_t edge) const
    {
        constexpr size_t KIsland = 64;
        const auto& edges = m_net.Edges();
        std::vector<uint32_t> reached{edges[edge].from};
        if (edges[edge].to != edges[edge].from)
            reached.push_back(edges[edge].to);
        for (size_t i = 0; i < reached.size() && reached.size() < KIsland; i++)
            for (uint32_t f : m_net.Vertices()[reached[i]].edges)
            {
                if (!m_net.OpenEitherWay(f))
                    continue;
                for (uint32_t v : {edges[f].from, edges[f].to})
                    if (std::find(reached.begin(), reached.end(), v) == reached.end())
                        reached.push_back(v);
            }
        return reached.size() < KIsland;
    }

    // The restricted edges a route may travel from a join on a restricted edge: those reached
    // from it over restricted edges, up to the vertices where an open edge begins that is not
    // on a small island (which counts as no open road for joining either). A point that joins
    // an island's open road has none.
    void MarkZone(const TJoin& join, std::vector<uint8_t>& zone) const
    {
        if (!join.restricted || m_net.OpenEitherWay(join.edge))
            return;
        const auto& edges = m_net.Edges();
        std::vector<uint32_t> stack{join.edge};
        zone[join.edge] = 1;
        while (!stack.empty())
        {
            const uint32_t e = stack.back();
            stack.pop_back();
            for (uint32_t v : {edges[e].from, edges[e].to})
            {
                const auto& at = m_net.Vertices()[v].edges;
                if (std::any_of(at.begin(), at.end(),
                                [&](uint32_t f) { return m_net.OpenEitherWay(f) && !OnSmallIsland(f); }))
                    continue;
                for (uint32_t f : at)
                    if (!zone[f] && Usable(f) && !m_net.OpenEitherWay(f))
                    {
                        zone[f] = 1;
                        stack.push_back(f);
                    }
            }
        }
    }

    // The joins of the roads `accept` takes whose nearest point lies within reach and within
    // `tie` (metres) of the nearest.
    void Nearest(double lon, double lat, double reach, const std::function<bool(uint32_t)>& accept,
                 std::vector<TJoin>& joins, double tie) const
    {
        // Plain copies, not structured bindings: the lambda below captures them.
        const auto p = Local(lon, lat);
        const double px = p.first, py = p.second;
        const auto& vertices = m_net.Vertices();
        // The distance is measured on the map, as the routers measure it, and given in metres
        // on the ground: the local metres stretch with the latitude's distance from the mean
        // and lie on a sphere other than the map's, a few centimetres at the reach's limit.
        constexpr double r = 6378137, degree = M_PI / 180;
        const double mx = r * lon * degree, my = r * std::log(std::tan(M_PI / 4 + lat * degree / 2));
        const double toGround = MapMetre(lat);
        // The nearest point of each edge within reach.
        std::unordered_map<uint32_t, TJoin> nearest;
        ForEachSegmentNear(
            px, py, reach * 1.01,
            [&](uint32_t e, uint32_t k, double ax, double ay, double bx, double by)
            {
                const auto& points = m_net.Edges()[e].points;
                const auto &a = vertices[points[k]], &b = vertices[points[k + 1]];
                const double d = SegmentDistance(mx, my, a.x, a.y, b.x, b.y) * toGround;
                if (d > reach || (nearest.count(e) && nearest[e].distance <= d) || !accept(e))
                    return;
                const double dx = bx - ax, dy = by - ay, n = dx * dx + dy * dy;
                const double t = n == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / n, 0.0, 1.0);
                double along = 0;
                for (uint32_t i = 0; i < k; i++)
                    along += CReferenceRoadNetwork::Metres(vertices[points[i]].lon, vertices[points[i]].lat,
                                                           vertices[points[i + 1]].lon, vertices[points[i + 1]].lat);
                along += t * CReferenceRoadNetwork::Metres(vertices[points[k]].lon, vertices[points[k]].lat,
                                                           vertices[points[k + 1]].lon, vertices[points[k + 1]].lat);
                nearest[e] = TJoin{e, along, d, false};
            });
        double best = reach;
        for (const auto& [e, join] : nearest)
            best = std::min(best, join.distance);
        for (const auto& [e, join] : nearest)
            if (join.distance <= best + tie)
                joins.push_back(join);
        std::sort(joins.begin(), joins.end(), [](const TJoin& a, const TJoin& b) { return a.edge < b.edge; });
    }

    // Local metres east and north of the equator's origin at the network's mean latitude.
    std::pair<double, double> Local(double lon, double lat) const
    {
        constexpr double m = 6371008.8 * M_PI / 180;
        return {lon * m * m_cosLat, lat * m};
    }
    static int64_t Cell(double metres) { return int64_t(std::floor(metres / 100)); }

    // Calls visit(edge, segment, ax, ay, bx, by) for each edge segment in the grid cells within
    // reach of the local point (x, y), with the segment's ends in local metres.
    template <typename FVisit>
    void ForEachSegmentNear(double x, double y, double reach, FVisit&& visit) const
    {
        const auto& vertices = m_net.Vertices();
        for (int64_t cx = Cell(x - reach); cx <= Cell(x + reach); cx++)
            for (int64_t cy = Cell(y - reach); cy <= Cell(y + reach); cy++)
            {
                const auto found = m_grid.find(Key(cx, cy));
                if (found == m_grid.end())
                    continue;
                for (const auto& [e, k] : found->second)
                {
                    const auto& points = m_net.Edges()[e].points;
                    const auto [ax, ay] = Local(vertices[points[k]].lon, vertices[points[k]].lat);
                    const auto [bx, by] = Local(vertices[points[k + 1]].lon, vertices[points[k + 1]].lat);
                    visit(e, k, ax, ay, bx, by);
                }
            }
    }
    static int64_t Key(int64_t cx, int64_t cy) { return cx * 100000007 + cy; }

    static double SegmentDistance(double px, double py, double ax, double ay, double bx, double by)
    {
        const double dx = bx - ax, dy = by - ay, n = dx * dx + dy * dy;
        const double t = n == 0 ? 0 : std::clamp(((px - ax) * dx + (py - ay) * dy) / n, 0.0, 1.0);
        return std::hypot(ax + t * dx - px, ay + t * dy - py);
    }

    const CReferenceRoadNetwork& m_net;
    double m_cosLat = 1;
    std::unordered_map<int64_t, std::vector<std::pair<uint32_t, uint32_t>>> m_grid;
};

} // namespace Galdrimon::Test
