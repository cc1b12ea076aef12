#include "routing/RoadGraphLandmarks.h"

#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"

#include <algorithm>
#include <functional>
#include <queue>
#include <utility>

namespace Galdrimon
{

namespace
{

constexpr uint32_t KNoWay = KImpassable;

// The cheapest cost from source to every node (towards: to source from every node) over the
// arcs leaving each node n, arcs[first[n]] to arcs[first[n + 1]] (towards: those reaching it,
// with the node they come from), each with its cost.
void Costs(std::vector<uint32_t>& cost, const std::vector<uint32_t>& first,
           const std::vector<std::pair<uint32_t, uint32_t>>& arcs, uint32_t source)
{
    const size_t nodeCount = first.size() - 1;
    cost.assign(nodeCount, KNoWay);
    using TEntry = std::pair<uint32_t, uint32_t>;
    std::priority_queue<TEntry, std::vector<TEntry>, std::greater<TEntry>> open;
    cost[source] = 0;
    open.push({0, source});
    while (!open.empty())
    {
        const auto [c, n] = open.top();
        open.pop();
        if (c != cost[n])
            continue;
        for (uint32_t i = first[n]; i < first[n + 1]; i++)
        {
            const auto [other, arcCost] = arcs[i];
            const uint64_t sum = uint64_t(c) + arcCost;
            const uint32_t next = sum >= KNoWay ? KNoWay : uint32_t(sum);
            if (next < cost[other])
            {
                cost[other] = next;
                open.push({next, other});
            }
        }
    }
}

} // namespace

void CRoadGraphLandmarks::Clear()
{
    m_nodeCount = 0;
    m_landmarks = 0;
    m_costs = std::vector<int32_t>();
}

void CRoadGraphLandmarks::Build(const CRoadGraph& graph, size_t nodeCount, size_t arcCount,
                                const TCompiledProfile& profile)
{
    Clear();
    nodeCount = std::min(nodeCount, graph.Nodes().size());
    arcCount = std::min(arcCount, graph.Arcs().size());
    if (nodeCount < 2)
        return;
    // Every arc at its cheapest: a closed road at its plain cost.
    std::vector<TArc> list;
    const auto& arcs = graph.Arcs();
    for (size_t a = 0; a < arcCount; a++)
    {
        const TRoadArc& arc = arcs[a];
        if (arc.start_node == arc.end_node || arc.start_node >= nodeCount || arc.end_node >= nodeCount)
            continue;
        for (const bool fromStart : {true, false})
        {
            uint32_t c = 0;
            graph.AddArcCost(c, profile, uint32_t(a), fromStart ? arc.start_node : arc.end_node, true);
            if (c < KNoWay)
                list.push_back({fromStart ? arc.start_node : arc.end_node, fromStart ? arc.end_node : arc.start_node, c});
        }
    }
    Build(nodeCount, list);
}

void CRoadGraphLandmarks::Build(size_t nodeCount, const std::vector<TArc>& list)
{
    Clear();
    if (nodeCount < 2)
        return;
    // The arcs leaving each node, and those reaching it.
    std::vector<uint32_t> firstOut(nodeCount + 1, 0), firstIn(nodeCount + 1, 0);
    for (const TArc& arc : list)
    {
        firstOut[arc.from + 1]++;
        firstIn[arc.to + 1]++;
    }
    for (size_t n = 0; n < nodeCount; n++)
    {
        firstOut[n + 1] += firstOut[n];
        firstIn[n + 1] += firstIn[n];
    }
    std::vector<std::pair<uint32_t, uint32_t>> out(list.size()), in(list.size());
    {
        std::vector<uint32_t> placeOut(firstOut.begin(), firstOut.end() - 1), placeIn(firstIn.begin(), firstIn.end() - 1);
        for (const TArc& arc : list)
        {
            out[placeOut[arc.from]++] = {arc.to, arc.cost};
            in[placeIn[arc.to]++] = {arc.from, arc.cost};
        }
    }
    const auto costs = [&](std::vector<uint32_t>& cost, uint32_t source, bool towards)
    {
        if (towards)
            Costs(cost, firstIn, in, source);
        else
            Costs(cost, firstOut, out, source);
    };
    std::vector<uint32_t> from, to;
    // The landmarks lie in the largest part of the graph whose nodes all reach one another
    // that a seed finds: the first node, or another when the first's part is small.
    std::vector<uint8_t> inPart(nodeCount, 0);
    size_t bestPart = 0;
    for (size_t attempt = 0; attempt < KLandmarks && bestPart * 2 < nodeCount; attempt++)
    {
        const uint32_t seed = uint32_t(nodeCount * attempt / KLandmarks);
        costs(from, seed, false);
        costs(to, seed, true);
        size_t part = 0;
        for (size_t n = 0; n < nodeCount; n++)
            part += from[n] != KNoWay && to[n] != KNoWay;
        if (part <= bestPart)
            continue;
        bestPart = part;
        for (size_t n = 0; n < nodeCount; n++)
            inPart[n] = from[n] != KNoWay && to[n] != KNoWay;
    }
    if (bestPart < 2)
        return;
    // Each node's least cost to and from the landmarks picked so far: the next landmark is
    // the node of the part where it is largest. The first is the node farthest from the
    // seed's part as the first node of the part sees it.
    std::vector<uint64_t> nearest(nodeCount, UINT64_MAX);
    uint32_t next = uint32_t(std::find(inPart.begin(), inPart.end(), 1) - inPart.begin());
    costs(from, next, false);
    costs(to, next, true);
    for (uint32_t n = 0; n < nodeCount; n++)
        if (inPart[n] && uint64_t(from[n]) + to[n] > uint64_t(from[next]) + to[next])
            next = n;
    std::vector<uint32_t> picked;
    std::vector<std::vector<uint32_t>> fromEach, toEach;
    while (picked.size() < KLandmarks)
    {
        if (std::find(picked.begin(), picked.end(), next) != picked.end())
            break;
        picked.push_back(next);
        costs(from, next, false);
        costs(to, next, true);
        uint64_t farthest = 0;
        for (uint32_t n = 0; n < nodeCount; n++)
        {
            if (!inPart[n])
                continue;
            nearest[n] = std::min<uint64_t>(nearest[n], uint64_t(from[n]) + to[n]);
            if (nearest[n] > farthest)
            {
                farthest = nearest[n];
                next = n;
            }
        }
        fromEach.push_back(std::move(from));
        toEach.push_back(std::move(to));
        if (farthest == 0)
            break;
    }
    m_landmarks = picked.size();
    m_nodeCount = nodeCount;
    m_costs.resize(nodeCount * 2 * KLandmarks);
    for (size_t n = 0; n < nodeCount; n++)
        for (size_t i = 0; i < KLandmarks; i++)
        {
            const uint32_t f = i < m_landmarks ? fromEach[i][n] : KNoWay;
            const uint32_t t = i < m_landmarks ? toEach[i][n] : KNoWay;
            m_costs[n * 2 * KLandmarks + i] = f <= uint32_t(KGreatestCost) ? int32_t(f) : KNoWayFrom;
            m_costs[n * 2 * KLandmarks + KLandmarks + i] = t <= uint32_t(KGreatestCost) ? int32_t(t) : KNoWayTo;
        }
}

CRoadGraphLandmarks::TTarget CRoadGraphLandmarks::Target(const std::vector<uint32_t>& nodes,
                                                          const std::vector<uint32_t>& onward) const
{
    // cost(node, end) is at least the least cost(node, g) + onward(g) over the nodes g, and
    // so at least the least cost(L, g) + onward(g) less cost(L, node), and cost(node, L) less
    // the greatest cost(g, L) - onward(g).
    TTarget target;
    for (size_t i = 0; i < KLandmarks; i++)
    {
        int32_t from = KNoWayFrom;
        int32_t to = -int32_t(KGreatestOnward);
        bool noWayTo = false;
        for (size_t k = 0; k < nodes.size(); k++)
        {
            const int32_t* c = m_costs.data() + size_t(nodes[k]) * 2 * KLandmarks;
            const int32_t more = int32_t(k < onward.size() ? std::min(onward[k], KGreatestOnward) : 0);
            if (c[i] != KNoWayFrom)
                from = std::min(from, c[i] + more);
            noWayTo = noWayTo || c[KLandmarks + i] == KNoWayTo;
            to = std::max(to, c[KLandmarks + i] - more);
        }
        // No node reached from the landmark: its term stays at or below 0; one that cannot
        // reach the landmark: that term does too.
        target.from[i] = from == KNoWayFrom ? 0 : from;
        target.to[i] = noWayTo ? KGreatestCost : to;
    }
    return target;
}

} // namespace Galdrimon
