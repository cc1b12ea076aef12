// CRoadGraphLandmarks: lower bounds on the cost of travel between two nodes of a road graph
// (or of another directed graph given by its arcs, as the turn-expanded router's stored
// nodes), from the costs to and from a few landmark nodes. For any landmark L, the cost from v to t is
// at least cost(L, t) - cost(L, v) and at least cost(v, L) - cost(t, L) (the triangle
// inequality). The costs are those of a path search under one compiled profile with every arc
// at its cheapest (a closed road at its plain cost, as inside a restricted zone) and no turn
// costs, which can only make them smaller than any search's; so the bounds stay below the cost
// of every path the search may find, and a difference along an arc never exceeds the arc's
// cost.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CRoadGraph;
class TCompiledProfile;

class CRoadGraphLandmarks
{
public:
    // The landmarks made by Build at most.
    static constexpr size_t KLandmarks = 8;

    /*
    Picks up to KLandmarks nodes among the graph's first nodeCount, in a large part of it whose
    nodes all reach one another (each the node of the part farthest by cost there and back
    from those picked before, starting from the node farthest from one of it) and works out
    the cost from each to every node and back over the graph's first arcCount arcs, under the
    profile (which must have no traffic information: its arc costs must not change). Nodes
    beyond nodeCount and arcs beyond arcCount (a search's attachments) are left out; arcs must
    join nodes below nodeCount. Memory: 64 bytes per node (8 per landmark slot).
    */
    void Build(const CRoadGraph& graph, size_t nodeCount, size_t arcCount, const TCompiledProfile& profile);
    // A directed arc of another graph, with its cost (below 2^32 - 1).
    struct TArc
    {
        uint32_t from = 0;
        uint32_t to = 0;
        uint32_t cost = 0;
    };
    // The same over a directed graph of nodeCount nodes given by its arcs (joining nodes below
    // nodeCount), whose costs must not exceed those of any path search the bounds serve.
    void Build(size_t nodeCount, const std::vector<TArc>& arcs);
    void Clear();
    bool Empty() const { return m_landmarks == 0; }
    size_t NodeCount() const { return m_nodeCount; }
    size_t LandmarkCount() const { return m_landmarks; }

    // The landmarks' costs to and from a set of nodes that every path to some end passes
    // through (the end node itself, say), for Bound.
    struct TTarget
    {
        // The least cost from each landmark to one of the nodes and on to the end, and the
        // greatest from one of them to each landmark less its cost on; a landmark that tells
        // nothing has a term that is never positive.
        std::array<int32_t, KLandmarks> from{};
        std::array<int32_t, KLandmarks> to{};
    };
    // The target of the nodes (all below NodeCount(), at least one), with at least the cost
    // in `onward` (when given, one per node) from each node to the end.
    TTarget Target(const std::vector<uint32_t>& nodes, const std::vector<uint32_t>& onward = {}) const;
    // A lower bound on the cost from node (below NodeCount()) to the target's end: 0 when the
    // landmarks tell nothing. Landmarks that cannot reach a node, or be reached from it, are
    // not used for it.
    uint32_t Bound(uint32_t node, const TTarget& target) const
    {
        const int32_t* c = m_costs.data() + size_t(node) * 2 * KLandmarks;
        int32_t best = 0;
        for (size_t i = 0; i < KLandmarks; i++)
        {
            // cost(L, end) <= cost(L, node) + cost(node, end)
            best = std::max(best, target.from[i] - c[i]);
            // cost(node, L) <= cost(node, end) + cost(end, L)
            best = std::max(best, c[KLandmarks + i] - target.to[i]);
        }
        return uint32_t(best);
    }
    // Asks for the costs Bound reads for the node (below NodeCount()) ahead of reading them.
    void Prefetch(uint32_t node) const { __builtin_prefetch(m_costs.data() + size_t(node) * 2 * KLandmarks); }
    // A lower bound on the cost from one node to another, as Bound gives it.
    uint32_t Bound(uint32_t from, uint32_t to) const { return Bound(from, Target({to})); }

private:
    // Costs from 2^30 on count as no way: in m_costs a cost from a landmark is then
    // KNoWayFrom (which no target's cost less it can exceed), to a landmark KNoWayTo (from
    // which no target's cost taken is positive). Landmarks beyond those picked are made so
    // too, for every node.
    static constexpr int32_t KNoWayFrom = 1 << 30;
    static constexpr int32_t KNoWayTo = -(1 << 30);
    static constexpr int32_t KGreatestCost = (1 << 30) - 1;
    // The most of a cost onward that a target counts.
    static constexpr uint32_t KGreatestOnward = 1u << 28;

    size_t m_nodeCount = 0;
    size_t m_landmarks = 0;
    // Per node, the costs from each landmark, then to each: one cache line.
    std::vector<int32_t> m_costs;
};

/*
When a router makes its landmarks: for one compiled profile (by its serial number), by the
path search that brings that profile's searches to KSearches, on graphs of at most KMaxNodes
nodes (the router checks the size and the profile's traffic information).
*/
struct TLandmarkSchedule
{
    static constexpr uint32_t KSearches = 8;
    static constexpr size_t KMaxNodes = size_t(512) << 10;
    // The profile the searches are counted for, and their count.
    uint32_t serial = 0;
    uint32_t searches = 0;

    // Counts afresh for another profile: true when the profile is another, so that the
    // landmarks made for the last one must go.
    bool Follow(uint32_t profileSerial)
    {
        if (profileSerial == serial)
            return false;
        serial = profileSerial;
        searches = 0;
        return true;
    }
    // Counts a search that could make them: true for the one that reaches the count.
    bool Due() { return ++searches == KSearches; }
};

} // namespace Galdrimon
