// The compact turn-expanded router's landmarks: made over the table nodes, where a turn from a
// node costs the node travelled whole (the search adds the turn's own cost, never below 0), and
// the nodes that every path to a search's end point ends on.
//
// A label's cost runs to its node's end junction. With the landmarks' cost d(i, g) from the
// start junction of node i to that of g, a path from the end of i over whole nodes to a last
// node g costs at least d(i, g) - c(i) + what g's part and the end connector cost, c(i) being
// what i costs in the landmarks' graph: d(i, g) is at most c(i) plus the cost from the start
// of the node after i.
#include "routing/CompiledProfile.h"
#include "routing/TurnExpandedCompactRouter.h"

#include <algorithm>

namespace Galdrimon
{

void CTurnExpandedCompactRouter::PrepareLandmarks()
{
    const uint32_t serial = m_compiledProfile.serial_number;
    if (m_landmarkSchedule.Follow(serial))
    {
        m_landmarks.Clear();
        m_landmarkNodeCosts.clear();
    }
    const size_t n = m_graph.NodeCount();
    if (!m_landmarks.Empty() || serial == 0 || !m_useEstimate || m_compiledProfile.dynamic_routing_info ||
        n > TLandmarkSchedule::KMaxNodes)
        return;
    // Made once, by the search that reaches the count.
    if (!m_landmarkSchedule.Due())
        return;
    std::vector<uint32_t> costs(n);
    std::vector<CRoadGraphLandmarks::TArc> arcs;
    arcs.reserve(m_graph.Turns().size());
    const auto& nodes = m_graph.Nodes();
    for (uint32_t i = 0; i < n; i++)
    {
        // A restricted road at its plain cost, as inside a restricted zone.
        costs[i] = m_compiledProfile.ExtendedArcCost(-1, m_graph.NodeRoadType(i), m_graph.Pairs()[i / 2].length, true,
                                                     true);
        if (costs[i] == KImpassable)
            continue;
        for (uint32_t t = nodes[i].first_turn; t < nodes[i + 1].first_turn; t++)
            if (const uint32_t to = m_graph.Turns()[t].to; to < n && to != i)
                arcs.push_back({i, to, costs[i]});
    }
    m_landmarks.Build(n, arcs);
    m_landmarkNodeCosts = std::move(costs);
}

void CTurnExpandedCompactRouter::FindEndGates()
{
    m_useLandmarks = false;
    const uint32_t n = uint32_t(m_graph.NodeCount());
    if (m_landmarks.Empty() || !m_useEstimate || m_compiledProfile.dynamic_routing_info ||
        m_landmarkSchedule.serial != m_compiledProfile.serial_number || m_landmarks.NodeCount() != n ||
        m_landmarkNodeCosts.size() != n || m_end.node == KNone)
        return;
    // The last nodes of a path: the end pair's nodes travelled to the end point (entered from
    // their start junctions when the start lies on the same pair), or the ways reaching an end
    // at a junction, travelled whole.
    std::vector<uint32_t> gates, onward;
    const auto add = [&](uint32_t gate, uint32_t part)
    {
        if (part == KImpassable)
            return;
        gates.push_back(gate);
        onward.push_back(uint32_t(std::min<uint64_t>(uint64_t(part) + m_endConnectorCost, KImpassable)));
    };
    if (EndCutsPair())
        for (uint32_t k = 0; k < 2; k++)
        {
            uint32_t part = NodeCost(m_end.node + k);
            if (m_samePair)
                part = std::min(part, NodeCost(n + 3 + k));
            add(m_end.node + k, part);
        }
    else
        for (const uint32_t way : m_end.ways)
            if (way < n)
                add(way, std::min(NodeCost(way), m_landmarkNodeCosts[way]));
    if (gates.empty())
        return;
    m_endTarget = m_landmarks.Target(gates, onward);
    m_useLandmarks = true;
}

} // namespace Galdrimon
