// The contraction-hierarchy router's restricted areas: the roads closed to the vehicle (left out
// of the hierarchy) by which a route point on one leaves or reaches the network.
#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/CompiledProfile.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/RoadGraph.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>

namespace Galdrimon::Router
{

namespace
{

// The reach around the route points within which the map's roads are read first, and the most
// it grows to when the area comes near the edge of what was read (metres).
constexpr double KFirstAreaReach = 400;
constexpr double KLargestAreaReach = 3200;
// Route points nearer each other than this share one road graph, so that the way between
// them within one area is found.
constexpr double KSharedAreaMetres = 2000;
// The most nodes a walk over an area settles.
constexpr size_t KAreaNodes = 200000;

// What the walk over an area knows of a node of the road graph.
struct TAreaLabel
{
    uint32_t cost = KImpassable;
    // The arc by which the node was reached, and the node at its other end.
    uint32_t arc = KNoRoadGraphIndex;
    uint32_t from = KNoRoadGraphIndex;
    bool settled = false;
};

} // namespace

std::shared_ptr<const CContractionHierarchyRouterForProfile::TNode>
CContractionHierarchyRouterForProfile::HierarchyNodeAt(const TPoint& at)
{
    FindArcsIn(TRect(at.x - 1, at.y - 1, at.x + 1, at.y + 1));
    for (const CArcLayerIndex::TFound& found : m_found)
    {
        const uint64_t reference = found.object->reference;
        if (reference < KVirtualArcs)
            continue;
        const TArc* arc = ArcAt(reference);
        if (!arc || arc->shortcut)
            continue;
        // Copied: reading the nodes may drop the arc from its cache.
        const uint64_t ends[2] = {arc->start_node, arc->end_node};
        for (const uint64_t end : ends)
            if (std::shared_ptr<const TNode> node = ReadNode(end, true); node && node->x == at.x && node->y == at.y)
                return node;
    }
    return nullptr;
}

void CContractionHierarchyRouterForProfile::SeedRestrictedArea(bool forward)
{
    const int d = forward ? 0 : 1;
    m_attachedArcs[d] = 0;
    for (const TAreaExit& exit : m_areas[d].exits)
        AddRecord(forward, exit.node, exit.cost);
    m_splits.insert(m_splits.end(), m_areas[d].splits.begin(), m_areas[d].splits.end());
}

void CContractionHierarchyRouterForProfile::OpenRestrictedAreas(const TRoutePoint points[2], const bool needed[2])
{
    for (int d = 0; d < 2; d++)
        if (needed[d])
            m_areas[d] = TRestrictedArea();
    const bool together =
        needed[0] && needed[1] &&
        std::hypot(double(points[0].point.x) - points[1].point.x, double(points[0].point.y) - points[1].point.y) *
                m_scale <
            KSharedAreaMetres;
    for (int group = 0; group < 2; group++)
    {
        bool sides[2] = {false, false};
        if (together)
            sides[0] = sides[1] = group == 0;
        else
            sides[group] = needed[group];
        if (!sides[0] && !sides[1])
            continue;
        if (!OpenRestrictedAreaGroup(points, sides, together))
            return;
    }
}

namespace
{

bool SamePoint(const TRoutePoint& a, const TRoutePoint& b)
{
    return a.point == b.point && a.heading == b.heading &&
           a.match.heading_match_distance == b.match.heading_match_distance &&
           a.match.heading_tolerance == b.match.heading_tolerance &&
           a.match.max_road_distance == b.match.max_road_distance;
}

} // namespace

bool CContractionHierarchyRouterForProfile::OpenRestrictedAreaGroup(const TRoutePoint points[2], const bool sides[2],
                                                                    bool together)
{
    for (size_t i = 0; i < m_areaCache.size(); i++)
    {
        const TAreaCacheEntry& entry = m_areaCache[i];
        bool same = true;
        for (int d = 0; d < 2 && same; d++)
            same = entry.sides[d] == sides[d] && (!sides[d] || SamePoint(entry.points[d], points[d]));
        if (!same)
            continue;
        std::rotate(m_areaCache.begin(), m_areaCache.begin() + ptrdiff_t(i), m_areaCache.begin() + ptrdiff_t(i) + 1);
        const TAreaCacheEntry& found = m_areaCache.front();
        if (found.failure)
            throw found.failure;
        if (found.noGraph)
            return false;
        for (int d = 0; d < 2; d++)
            if (sides[d])
                m_areas[d] = found.areas[d];
        return true;
    }
    TAreaCacheEntry entry;
    for (int d = 0; d < 2; d++)
    {
        entry.sides[d] = sides[d];
        if (sides[d])
            entry.points[d] = points[d];
    }
    const auto remember = [&]() {
        if (m_areaCache.size() >= KAreaCacheEntries)
            m_areaCache.pop_back();
        m_areaCache.insert(m_areaCache.begin(), std::move(entry));
    };
    try
    {
        entry.noGraph = !WalkRestrictedAreaGroup(points, sides, together);
    }
    catch (const TResult& result)
    {
        entry.failure = result;
        remember();
        throw;
    }
    for (int d = 0; d < 2; d++)
        if (sides[d] && !entry.noGraph)
            entry.areas[d] = m_areas[d];
    const bool made = !entry.noGraph;
    remember();
    return made;
}

bool CContractionHierarchyRouterForProfile::WalkRestrictedAreaGroup(const TRoutePoint points[2], const bool sides[2],
                                                                    bool together)
{
    std::vector<CMapDataBase*> databases;
    for (const TRouteTableEntry& entry : m_entries)
        databases.push_back(entry.database);
    for (double reach = KFirstAreaReach;; reach *= 2)
    {
        const int32_t r = int32_t(std::ceil(reach / m_scale));
        TRect rect;
        bool first = true;
        for (int d = 0; d < 2; d++)
            if (sides[d])
            {
                const TRect around(points[d].point.x - r, points[d].point.y - r, points[d].point.x + r,
                                   points[d].point.y + r);
                if (first)
                    rect = around;
                else
                    rect.Combine(around);
                first = false;
            }
        // The graph of the roads read, closed ones included, costed by the hierarchy's own
        // profile (route flags, not the extended types a built graph uses).
        CRoadGraph graph(databases, false, nullptr, true, &rect, &m_compiledProfile);
        if (graph.Nodes().empty())
            return false;
        graph.UseRouteFlags();
        TCompiledProfile profile = m_compiledProfile;
        uint32_t joined[2] = {KNoRoadGraphIndex, KNoRoadGraphIndex};
        for (int d = 0; d < 2; d++)
            if (sides[d])
            {
                TWaypointLocation location;
                location.point = points[d].point;
                location.heading = points[d].heading;
                location.match = points[d].match;
                bool headingConnector = false;
                joined[d] = graph.Attach(location, profile, false, d == 0, headingConnector);
            }
        std::vector<TSplitRecord> splits;
        for (const CRoadGraph::TSplitPoint& split : graph.SplitPoints())
            splits.push_back({split.before, split.split, split.after});
        // Whether a node lies so near the edge of the roads read that roads beyond may count.
        const double edge = 100 / m_scale;
        const auto nearEdge = [&](const TRoadNode& node) {
            return node.x - rect.minX < edge || rect.maxX - node.x < edge || node.y - rect.minY < edge ||
                   rect.maxY - node.y < edge;
        };
        bool reachedEdge = false;
        // The same of any point of an arc: a road of the graph may pass a junction with a road
        // that lies wholly beyond what was read, and that junction is then no node of it.
        const auto arcNearEdge = [&](uint32_t arc) {
            const TRoadArc& a = graph.Arcs()[arc];
            std::unique_ptr<CMapObject> holder;
            const TContour contour = graph.ArcContour(a, holder);
            for (size_t k = 0; k < a.point_count && a.first_point + k < contour.PointCount(); k++)
            {
                const TPoint p = contour.XY(a.first_point + k);
                if (p.x - rect.minX < edge || rect.maxX - p.x < edge || p.y - rect.minY < edge ||
                    rect.maxY - p.y < edge)
                    return true;
            }
            return false;
        };
        // Whether a road lets the vehicle travel it either way without the closed roads opened.
        const auto openEitherWay = [&](uint32_t arc) {
            const TRoadArc& a = graph.Arcs()[arc];
            uint32_t there = 0, back = 0;
            graph.AddArcCost(there, profile, arc, a.start_node, false);
            graph.AddArcCost(back, profile, arc, a.end_node, false);
            return there != KImpassable || back != KImpassable;
        };
        // Whether an open road begins at a junction (1), and one not on a small island (2),
        // where the walk ends: the search may begin at any junction of the first kind (a small
        // map's roads are all an island). Open for travel from the junction (leaving), to it
        // (arriving), or either way.
        enum class TOpen { Leaving, Arriving, EitherWay };
        const auto openRoads = [&](uint32_t n, TOpen way) {
            int found = 0;
            const TRoadNodeArcs& arcs = graph.Nodes()[n].arcs;
            for (size_t k = 0; k < arcs.Size() && found < 2; k++)
            {
                if (graph.IsConnector(arcs[k]))
                    continue;
                const TRoadArc& a = graph.Arcs()[arcs[k]];
                const uint32_t other = a.start_node == n ? a.end_node : a.start_node;
                uint32_t leaving = 0, arriving = 0;
                if (way != TOpen::Arriving)
                    graph.AddArcCost(leaving, profile, arcs[k], n, false);
                if (way != TOpen::Leaving)
                    graph.AddArcCost(arriving, profile, arcs[k], other, false);
                const bool open = way == TOpen::Leaving    ? leaving != KImpassable
                                  : way == TOpen::Arriving ? arriving != KImpassable
                                                           : leaving != KImpassable || arriving != KImpassable;
                if (open)
                    found = graph.OnSmallIsland(arcs[k], profile) ? 1 : 2;
            }
            return found;
        };
        // A point that joined a closed road (not an open one on a small island, or where the
        // hierarchy's own roads and the map's disagree) has an area: the other routers leave
        // a point on an open road over its open roads alone.
        bool closedJoins[2] = {false, false};
        for (int d = 0; d < 2; d++)
        {
            if (!sides[d])
                continue;
            bool closedJoin = graph.JoinedOverClosedRoad(joined[d]);
            const TRoadNodeArcs& joinedArcs = graph.Nodes()[joined[d]].arcs;
            for (size_t k = 0; k < joinedArcs.Size(); k++)
            {
                const TRoadArc& a = graph.Arcs()[joinedArcs[k]];
                if (graph.IsConnector(joinedArcs[k]))
                    closedJoin = closedJoin ||
                                 graph.JoinedOverClosedRoad(a.start_node == joined[d] ? a.end_node : a.start_node);
            }
            closedJoins[d] = closedJoin;
        }
        // The closed roads the areas may use: those that hang together with the closed road a
        // point joined, up to the junctions where an open road begins that is not on a small
        // island. Past an island's junction they go on over closed roads only, never over the
        // island's open roads to closed roads beyond them (a private driveway that leaves the
        // island elsewhere), as the other routers' restricted zones do.
        std::vector<bool> zone(graph.Arcs().size(), false);
        {
            std::vector<bool> seen(graph.Nodes().size(), false);
            std::vector<uint32_t> stack;
            for (int d = 0; d < 2; d++)
                if (sides[d] && closedJoins[d] && !seen[joined[d]])
                {
                    seen[joined[d]] = true;
                    stack.push_back(joined[d]);
                }
            while (!stack.empty())
            {
                const uint32_t n = stack.back();
                stack.pop_back();
                const bool point = (closedJoins[0] && n == joined[0]) || (closedJoins[1] && n == joined[1]);
                if (!point && openRoads(n, TOpen::EitherWay) == 2)
                    continue;
                const TRoadNodeArcs& arcs = graph.Nodes()[n].arcs;
                for (size_t k = 0; k < arcs.Size(); k++)
                {
                    if (!graph.IsConnector(arcs[k]) && openEitherWay(arcs[k]))
                        continue;
                    zone[arcs[k]] = true;
                    const TRoadArc& a = graph.Arcs()[arcs[k]];
                    const uint32_t other = a.start_node == n ? a.end_node : a.start_node;
                    if (!seen[other])
                    {
                        seen[other] = true;
                        stack.push_back(other);
                    }
                }
            }
        }
        for (int d = 0; d < 2; d++)
        {
            if (!sides[d])
                continue;
            const bool forward = d == 0;
            TRestrictedArea& area = m_areas[d];
            area = TRestrictedArea();
            // One graph's splits, given once.
            area.splits = std::move(splits);
            splits.clear();
            // The cost of travelling an arc from a node to the next in the walk's direction
            // (from the next, for the end's walk, which goes against travel); the line from
            // a point to its road is free, as the hierarchy's own lines are.
            const auto cost = [&](uint32_t arc, uint32_t from, uint32_t to, bool allowRestricted) {
                uint32_t c = 0;
                if (!graph.IsConnector(arc))
                    graph.AddArcCost(c, profile, arc, forward ? from : to, allowRestricted);
                return c;
            };
            if (!closedJoins[d])
                continue;
            std::vector<TAreaLabel> labels(graph.Nodes().size());
            using TEntry = std::pair<uint32_t, uint32_t>;
            std::priority_queue<TEntry, std::vector<TEntry>, std::greater<>> queue;
            labels[joined[d]].cost = 0;
            queue.push({0, joined[d]});
            std::vector<uint32_t> exits;
            const uint32_t target = forward && together ? joined[1] : KNoRoadGraphIndex;
            size_t settled = 0;
            while (!queue.empty() && settled < KAreaNodes)
            {
                const auto [c, n] = queue.top();
                queue.pop();
                if (labels[n].settled || c != labels[n].cost)
                    continue;
                labels[n].settled = true;
                settled++;
                const TRoadNode& node = graph.Nodes()[n];
                reachedEdge = reachedEdge || nearEdge(node);
                if (n == target)
                    area.direct_cost = c;
                if (const int open = openRoads(n, forward ? TOpen::Leaving : TOpen::Arriving); open > 0)
                {
                    exits.push_back(n);
                    if (open == 2)
                        continue;
                }
                const TRoadNodeArcs& arcs = node.arcs;
                for (size_t k = 0; k < arcs.Size(); k++)
                {
                    const TRoadArc& a = graph.Arcs()[arcs[k]];
                    const uint32_t other = a.start_node == n ? a.end_node : a.start_node;
                    // Open roads, and the closed roads of the areas.
                    const uint32_t step = cost(arcs[k], n, other, zone[arcs[k]]);
                    if (step == KImpassable)
                        continue;
                    reachedEdge = reachedEdge || arcNearEdge(arcs[k]);
                    const uint64_t through = uint64_t(c) + step;
                    if (through < labels[other].cost && !labels[other].settled)
                    {
                        labels[other] = {uint32_t(through), arcs[k], n, false};
                        queue.push({uint32_t(through), other});
                    }
                }
            }
            // The pieces from the point to a node (the start's area), or from the node to
            // the point (the end's), in travel order.
            const auto pieces = [&](uint32_t to) {
                std::vector<TPathElement> chain;
                for (uint32_t n = to; labels[n].arc != KNoRoadGraphIndex; n = labels[n].from)
                {
                    const uint32_t a = labels[n].arc;
                    const uint32_t from = forward ? labels[n].from : n;
                    const uint32_t next = forward ? n : labels[n].from;
                    TPathElement piece;
                    auto arc = std::make_shared<TArc>();
                    // No record of the table: neither a stored nor a virtual arc.
                    arc->position = UINT64_MAX;
                    arc->route_flags = graph.DirectedArcFlags(a, from);
                    arc->distance = graph.Arcs()[a].length;
                    arc->cost = cost(a, forward ? from : next, forward ? next : from, true);
                    std::unique_ptr<CMapObject> holder;
                    const TRoadArc& roadArc = graph.Arcs()[a];
                    const TContour contour = graph.ArcContour(roadArc, holder);
                    for (size_t k = 0; k < roadArc.point_count && roadArc.first_point + k < contour.PointCount(); k++)
                        piece.geometry.push_back(contour.XY(roadArc.first_point + k));
                    const TRoadNode& fromNode = graph.Nodes()[from];
                    if (!piece.geometry.empty() && piece.geometry.front() != TPoint(fromNode.x, fromNode.y))
                        std::reverse(piece.geometry.begin(), piece.geometry.end());
                    arc->geometry = piece.geometry;
                    uint32_t open = 0;
                    graph.AddArcCost(open, profile, a, from, false);
                    piece.restricted = open == KImpassable && !graph.IsConnector(a);
                    piece.arc = std::move(arc);
                    chain.push_back(std::move(piece));
                }
                if (forward)
                    std::reverse(chain.begin(), chain.end());
                return chain;
            };
            for (const uint32_t n : exits)
            {
                const TRoadNode& node = graph.Nodes()[n];
                TAreaExit exit;
                exit.node = HierarchyNodeAt(TPoint(node.x, node.y));
                if (!exit.node)
                    continue;
                exit.cost = labels[n].cost;
                exit.pieces = pieces(n);
                area.exits.push_back(std::move(exit));
            }
            if (area.direct_cost != KImpassable)
                area.direct = pieces(target);
            area.active = true;
        }
        if (!reachedEdge || reach >= KLargestAreaReach)
            break;
    }
    return true;
}

} // namespace Galdrimon::Router
