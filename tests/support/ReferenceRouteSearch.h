// A plain reference search over a road graph built from a map's roads, against which the
// routers' paths are held: Dijkstra's algorithm over arcs travelled in one direction, so that
// turn costs and turn bans count exactly as the turn-expanded routers count them (a turn at
// every junction, no turn back along the arc arrived on), or over nodes without turns.
#pragma once

#include "routing/CompiledProfile.h"
#include "routing/Junction.h"
#include "routing/RoadGraph.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <tuple>
#include <vector>

namespace Galdrimon::Test
{

class CReferenceRouteSearch
{
public:
    struct TPath
    {
        // KImpassable when the end is not reached.
        uint32_t cost = KImpassable;
        // Arcs in travel order, with the node each is left from.
        std::vector<std::pair<uint32_t, uint32_t>> arcs;
        double length = 0;
        double time = 0;
        // Turns made against a turn restriction (none on a path found with turns).
        int32_t banned_turns = 0;
    };

    // The graph and profile must outlive the search; the graph may carry attachments.
    CReferenceRouteSearch(CRoadGraph& graph, TCompiledProfile& profile)
        : m_graph(graph), m_profile(profile), m_builtNodes(graph.Nodes().size())
    {
    }

    /*
    Attaches a route point as the routers do (59 or 60 when no road is near); the arc the
    point lies on counts as the way it is reached or left by when the point is attached at a
    junction of that arc near it.
    */
    void Attach(const TWaypointLocation& point, bool isStart)
    {
        bool connector = false;
        uint32_t arc = KNoRoadGraphIndex;
        const uint32_t node = m_graph.Attach(point, m_profile, false, isStart, connector, &arc);
        (isStart ? m_start : m_end) = node;
        (isStart ? m_startArc : m_endArc) = arc;
    }
    void Reset()
    {
        m_graph.RemoveTemporaryObjects();
        m_start = m_end = m_startArc = m_endArc = KNoRoadGraphIndex;
    }

    // The cheapest path from the attached start to the attached end, turns counted or not.
    TPath Find(bool withTurns)
    {
        MarkZones();
        const auto& arcs = m_graph.Arcs();
        const size_t n = arcs.size();
        // State 2a + d: arc a left from its start node (d 0) or its end node (d 1).
        std::vector<uint32_t> best(2 * n, KImpassable);
        std::vector<uint32_t> before(2 * n, KNoRoadGraphIndex);
        std::vector<uint32_t> nodeBest(m_graph.Nodes().size(), KImpassable);
        std::vector<uint32_t> nodeBefore(m_graph.Nodes().size(), KNoRoadGraphIndex);
        using TItem = std::tuple<uint32_t, uint32_t>;
        std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
        const auto from = [&](uint32_t state) { return state & 1 ? arcs[state / 2].end_node : arcs[state / 2].start_node; };
        const auto to = [&](uint32_t state) { return state & 1 ? arcs[state / 2].start_node : arcs[state / 2].end_node; };
        const auto enter = [&](uint32_t base, uint32_t state, uint32_t previous)
        {
            const uint32_t a = state / 2;
            uint32_t c = base;
            m_graph.AddArcCost(c, m_profile, a, from(state), m_zone[to(state)] != 0);
            if (c < best[state])
            {
                best[state] = c;
                before[state] = previous;
                open.push({c, state});
            }
        };
        // Leaving the start: by any arc, turning from the arc the point lies on.
        if (m_start == m_end)
            return TPath{0, {}, 0, 0, 0};
        const TRoadNodeArcs& startArcs = m_graph.Nodes()[m_start].arcs;
        for (size_t i = 0; i < startArcs.Size(); i++)
        {
            const uint32_t a = startArcs[i];
            for (uint32_t d = 0; d < 2; d++)
            {
                const uint32_t state = 2 * a + d;
                if (from(state) != m_start || (d == 1 && arcs[a].start_node == arcs[a].end_node))
                    continue;
                uint32_t turn = 0;
                if (withTurns && m_startArc != KNoRoadGraphIndex && a != m_startArc)
                    turn = Turn(m_start, m_startArc, a).first;
                if (turn != KImpassable)
                    enter(turn, state, KNoRoadGraphIndex);
            }
        }
        uint32_t endState = KNoRoadGraphIndex;
        uint32_t endCost = KImpassable;
        while (!open.empty())
        {
            const auto [cost, state] = open.top();
            open.pop();
            if (cost != best[state] || cost >= endCost)
                continue;
            const uint32_t p = to(state);
            const uint32_t a = state / 2;
            if (p == m_end)
            {
                uint32_t turn = 0;
                if (withTurns && m_endArc != KNoRoadGraphIndex && a != m_endArc)
                    turn = Turn(p, a, m_endArc).first;
                const uint32_t total = turn == KImpassable ? KImpassable : SaturatedSum(cost, turn);
                if (total < endCost)
                {
                    endCost = total;
                    endState = state;
                }
                continue;
            }
            if (!withTurns)
            {
                if (cost >= nodeBest[p])
                    continue;
                nodeBest[p] = cost;
                nodeBefore[p] = state;
            }
            const TRoadNodeArcs& out = m_graph.Nodes()[p].arcs;
            for (size_t i = 0; i < out.Size(); i++)
            {
                const uint32_t b = out[i];
                if (b == a)
                    continue;
                for (uint32_t d = 0; d < 2; d++)
                {
                    const uint32_t next = 2 * b + d;
                    if (from(next) != p || (d == 1 && arcs[b].start_node == arcs[b].end_node))
                        continue;
                    uint32_t turn = 0;
                    if (withTurns)
                        turn = Turn(p, a, b).first;
                    if (turn != KImpassable)
                        enter(SaturatedSum(cost, turn), next, state);
                }
            }
        }
        TPath path;
        path.cost = endCost;
        if (endState == KNoRoadGraphIndex)
            return path;
        for (uint32_t s = endState; s != KNoRoadGraphIndex; s = before[s])
            path.arcs.insert(path.arcs.begin(), {s / 2, from(s)});
        Measure(path);
        return path;
    }

    // The turn cost at node from arcIn onto arcOut (KImpassable for a banned turn) and
    // whether a turn restriction bans it whatever the vehicle.
    std::pair<uint32_t, bool> Turn(uint32_t node, uint32_t arcIn, uint32_t arcOut)
    {
        // A node an attachment added joins the two parts of one road: no turn there.
        if (node >= m_builtNodes)
            return {0, false};
        const TRoadNode& p = m_graph.Nodes()[node];
        std::vector<TJunctionWay> ways;
        size_t in = SIZE_MAX, out = SIZE_MAX;
        for (size_t i = 0; i < p.arcs.Size(); i++)
        {
            const uint32_t a = p.arcs[i];
            const TRoadArc& arc = m_graph.Arcs()[a];
            TJunctionWay way;
            way.direction = arc.start_node == node ? arc.start_heading : TurnedHeading(arc.end_heading);
            way.flags = m_graph.DirectedArcFlags(a, node);
            way.restriction_list = arc.restriction_list;
            if (a == arcIn && in == SIZE_MAX)
                in = i;
            else if (a == arcOut && out == SIZE_MAX)
                out = i;
            ways.push_back(way);
        }
        if (in == SIZE_MAX || out == SIZE_MAX)
            return {0, false};
        TJunction junction;
        junction.Build(ways, in, out, m_profile, &m_graph.RestrictionLists(), (p.flags & TRoadNode::KTrafficLight) != 0);
        return {junction.turn_cost, junction.restricted};
    }

    uint32_t StartNode() const { return m_start; }
    uint32_t EndNode() const { return m_end; }

private:
    static uint32_t SaturatedSum(uint32_t a, uint32_t b)
    {
        const uint64_t s = uint64_t(a) + b;
        return s >= KImpassable ? KImpassable : uint32_t(s);
    }

    bool Usable(uint32_t arc, uint32_t from) const
    {
        uint32_t c = 0;
        m_graph.AddArcCost(c, m_profile, arc, from, false);
        return c != KImpassable;
    }

    // The nodes among the roads closed to the vehicle around a start or end whose every road
    // is closed: a route may begin or end there.
    void MarkZones()
    {
        m_zone.assign(m_graph.Nodes().size(), 0);
        for (uint32_t node : {m_start, m_end})
        {
            const TRoadNodeArcs& at = m_graph.Nodes()[node].arcs;
            bool open = false;
            for (size_t i = 0; i < at.Size() && !open; i++)
                open = Usable(at[i], node);
            if (open)
                continue;
            std::vector<uint32_t> stack{node};
            m_zone[node] = 1;
            while (!stack.empty())
            {
                const uint32_t n = stack.back();
                stack.pop_back();
                const TRoadNodeArcs& arcs = m_graph.Nodes()[n].arcs;
                for (size_t i = 0; i < arcs.Size(); i++)
                {
                    const TRoadArc& arc = m_graph.Arcs()[arcs[i]];
                    const uint32_t other = arc.start_node == n ? arc.end_node : arc.start_node;
                    if ((Usable(arcs[i], n) && Usable(arcs[i], other)) || m_zone[other])
                        continue;
                    m_zone[other] = 1;
                    stack.push_back(other);
                }
            }
        }
    }

    void Measure(TPath& path)
    {
        uint32_t previous = m_startArc;
        for (const auto& [a, from] : path.arcs)
        {
            const TRoadArc& arc = m_graph.Arcs()[a];
            path.length += arc.length;
            uint32_t flags = m_graph.DirectedArcFlags(a, from);
            double speed = m_profile.Entry(flags).speed;
            const uint32_t limit = (flags & 0xFF000) >> 12;
            if (limit != 0 && limit < speed)
                speed = limit;
            if (arc.length > 0 && speed > 0)
                path.time += arc.length / (speed / 3.6);
            if (previous != KNoRoadGraphIndex && previous != a && Turn(from, previous, a).second)
                path.banned_turns++;
            previous = a;
        }
    }

    CRoadGraph& m_graph;
    TCompiledProfile& m_profile;
    uint32_t m_start = KNoRoadGraphIndex;
    uint32_t m_end = KNoRoadGraphIndex;
    uint32_t m_startArc = KNoRoadGraphIndex;
    uint32_t m_endArc = KNoRoadGraphIndex;
    size_t m_builtNodes;
    std::vector<uint8_t> m_zone;
};

} // namespace Galdrimon::Test
