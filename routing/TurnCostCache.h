// CTurnCostCache: the turn costs at the junctions of a road graph, kept across searches.
//
// A junction's entry records the node's arcs as they were when it was made and the cost of
// every turn between them, filled as the searches ask for them; it answers only while the
// node still has exactly those arcs, so that a node whose arcs a search's route points have
// changed is worked out afresh. Only nodes all of whose arcs were built with the graph get
// entries (the data of built arcs and nodes never changes). Every entry goes when the
// compiled profile's serial number changes, and all of them when the entries' memory would
// pass the budget. Not thread-safe: one router's thread uses it.
#pragma once

#include "routing/RoadGraph.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CTurnCostCache
{
public:
    // 16 MiB: every junction of a large city.
    static constexpr size_t KDefaultBudgetBytes = size_t(16) << 20;
    // A turn whose cost is not known yet.
    static constexpr uint32_t KUnknown = 0xFFFFFFFE;

    explicit CTurnCostCache(size_t budgetBytes = KDefaultBudgetBytes) : m_budgetWords(budgetBytes / 4) {}

    /*
    The slot of the turn at node from arcIn onto arcOut (by their first places in the node's
    arc list), holding its cost or KUnknown; null when the turn cannot be cached: the node
    or one of its arcs is not one of the first builtNodes or builtArcs of the graph, either
    arc is not at the node, or the node's arcs differ from those of its entry. serial is the
    compiled profile's serial number (0: nothing is cached).
    */
    uint32_t* Slot(const CRoadGraph& graph, size_t builtNodes, size_t builtArcs, uint32_t serial, uint32_t node,
                   uint32_t arcIn, uint32_t arcOut);
    /*
    The slots of every turn at node arriving by arcIn, as Slot gives them: the i-th slot is
    the turn onto the node's i-th arc. Null when Slot would be null for every turn from arcIn.
    Valid until the next call of Slot or Row, so that a search expanding a node finds the
    node's entry once rather than once for each way out.
    */
    uint32_t* Row(const CRoadGraph& graph, size_t builtNodes, size_t builtArcs, uint32_t serial, uint32_t node,
                  uint32_t arcIn);

    // Where a row that Row gave lies, and the row at such a place: valid while Generation()
    // stays the same.
    uint32_t PlaceOf(const uint32_t* row) const { return uint32_t(row - m_words.data()); }
    uint32_t* RowAt(uint32_t place) { return m_words.data() + place; }
    // Changes whenever entries are dropped.
    uint64_t Generation() const { return m_generation; }

    // Forgets every entry.
    void Clear();
    // The memory the entries use, bytes.
    size_t Bytes() const { return (m_entryOf.capacity() + m_words.capacity()) * sizeof(uint32_t); }

private:
    static constexpr uint32_t KNoEntry = 0xFFFFFFFF;

    size_t m_budgetWords;
    uint32_t m_serial = 0;
    // Per node (allocated once a node is cached), the start of its entry in m_words: the arc
    // count n, the n arcs, then the n x n costs (arriving by the i-th arc, leaving by the
    // j-th at i x n + j).
    std::vector<uint32_t> m_entryOf;
    std::vector<uint32_t> m_words;
    uint64_t m_generation = 0;
};

} // namespace Galdrimon
