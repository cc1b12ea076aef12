// The turn-expanded router's landmarks: made over the stored nodes, where a turn from a node
// costs what travelling the node costs (the search adds the turn's own cost, never below 0),
// and the stored nodes that every path to a search's destination leaves the stored graph by.
#include "routing/CompiledProfile.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>

namespace Galdrimon
{

void CTurnExpandedRouter::PrepareLandmarks()
{
    const uint32_t serial = m_compiledProfile.serial_number;
    if (m_landmarkSchedule.Follow(serial))
    {
        m_landmarks.Clear();
    }
    const size_t stored = StoredNodeCount();
    if (!m_landmarks.Empty() || serial == 0 || !m_useEstimate || m_compiledProfile.dynamic_routing_info || stored > TLandmarkSchedule::KMaxNodes ||
        m_temporaryNodeCount != 0 || m_temporaryTurnCount != 0)
        return;
    // Made once, by the search that reaches the count, on the stored graph as it is between
    // searches.
    if (!m_landmarkSchedule.Due())
        return;
    std::vector<CRoadGraphLandmarks::TArc> arcs;
    arcs.reserve(m_turns.size());
    std::vector<CRoadNode>& nodes = *m_nodes;
    for (uint32_t n = 0; n < stored; n++)
    {
        const uint32_t cost = nodes[n].Cost(m_compiledProfile);
        if (cost == KImpassable)
            continue;
        const TRoadNodeArcs& turns = nodes[n].turns;
        for (size_t i = 0; i < turns.Size(); i++)
            if (const uint32_t to = m_turns[turns[i]].to; to < stored && to != n)
                arcs.push_back({n, to, cost});
    }
    m_landmarks.Build(stored, arcs);
}

void CTurnExpandedRouter::FindEndGates()
{
    m_useLandmarks = false;
    const size_t stored = StoredNodeCount();
    if (m_landmarks.Empty() || !m_useEstimate || m_compiledProfile.dynamic_routing_info ||
        m_landmarkSchedule.serial != m_compiledProfile.serial_number || m_landmarks.NodeCount() != stored ||
        m_destinationNode == KNoNode || m_destinationNode < stored)
        return;
    // The temporary nodes from which the destination is reached over temporary nodes alone,
    // and the stored nodes that turn onto them (the gates): every path to the destination
    // from a stored node leaves the stored nodes by a gate, and pays at least the gate's own
    // cost on from there. Only temporary turns lead to temporary nodes.
    std::vector<uint32_t> reaching{m_destinationNode};
    std::vector<uint32_t> gates;
    std::vector<uint32_t> onward;
    std::vector<CRoadNode>& nodes = *m_nodes;
    for (size_t i = 0; i < reaching.size(); i++)
        for (size_t t = StoredTurnCount(); t < m_turns.size(); t++)
        {
            if (m_turns[t].to != reaching[i])
                continue;
            const uint32_t from = m_turns[t].from;
            if (from >= stored)
            {
                if (std::find(reaching.begin(), reaching.end(), from) == reaching.end())
                    reaching.push_back(from);
            }
            else if (std::find(gates.begin(), gates.end(), from) == gates.end())
            {
                gates.push_back(from);
                onward.push_back(nodes[from].Cost(m_compiledProfile));
            }
            // Not worth bounding over many gates.
            if (gates.size() > 16 || reaching.size() > 16)
                return;
        }
    // A gate that cannot be travelled leads nowhere.
    for (size_t k = gates.size(); k-- > 0;)
        if (onward[k] == KImpassable)
        {
            gates.erase(gates.begin() + ptrdiff_t(k));
            onward.erase(onward.begin() + ptrdiff_t(k));
        }
    if (gates.empty())
        return;
    m_endTarget = m_landmarks.Target(gates, onward);
    m_useLandmarks = true;
}

} // namespace Galdrimon
