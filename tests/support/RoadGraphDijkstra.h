// A plain Dijkstra over a road graph's arc costs, without turns: the reference the routers'
// searches are compared with.
#pragma once

#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"

#include <cstdint>
#include <functional>
#include <queue>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

// The cheapest cost from one node to another, KImpassable when there is no path.
inline uint32_t DijkstraCost(const CRoadGraph& graph, const TCompiledProfile& profile, uint32_t from, uint32_t to)
{
    std::vector<uint32_t> best(graph.Nodes().size(), KImpassable);
    using TItem = std::pair<uint32_t, uint32_t>;
    std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
    best[from] = 0;
    open.push({0, from});
    while (!open.empty())
    {
        const auto [cost, node] = open.top();
        open.pop();
        if (cost != best[node])
            continue;
        if (node == to)
            return cost;
        const TRoadNodeArcs& arcs = graph.Nodes()[node].arcs;
        for (size_t i = 0; i < arcs.Size(); i++)
        {
            const TRoadArc& arc = graph.Arcs()[arcs[i]];
            const uint32_t other = arc.start_node == node ? arc.end_node : arc.start_node;
            uint32_t c = cost;
            graph.AddArcCost(c, profile, arcs[i], node, false);
            if (c < best[other])
            {
                best[other] = c;
                open.push({c, other});
            }
        }
    }
    return KImpassable;
}

} // namespace Galdrimon::Test
