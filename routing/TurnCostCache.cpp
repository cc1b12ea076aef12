/*
 * Finds or creates a junction's block of turn costs in one flat word array and hands out pointers
 * into it, through which callers fill in the costs. Slot narrows the result of Row to a single
 * turn. Adding an entry may move or empty the array, so pointers last only until the next call,
 * while places last until m_generation changes.
 */
#include "routing/TurnCostCache.h"

namespace Galdrimon
{

void CTurnCostCache::Clear()
{
    m_entryOf.clear();
    m_words.clear();
    m_generation++;
}

uint32_t* CTurnCostCache::Slot(const CRoadGraph& graph, size_t builtNodes, size_t builtArcs, uint32_t serial,
                               uint32_t node, uint32_t arcIn, uint32_t arcOut)
{
    uint32_t* row = Row(graph, builtNodes, builtArcs, serial, node, arcIn);
    if (!row)
        return nullptr;
    const TRoadNodeArcs& arcs = graph.Nodes()[node].arcs;
    for (size_t i = 0; i < arcs.Size(); i++)
        if (arcs[i] == arcOut)
            return row + i;
    return nullptr;
}

uint32_t* CTurnCostCache::Row(const CRoadGraph& graph, size_t builtNodes, size_t builtArcs, uint32_t serial,
                              uint32_t node, uint32_t arcIn)
{
    if (serial == 0 || node >= builtNodes || builtNodes > graph.Nodes().size() || builtNodes >= m_budgetWords)
        return nullptr;
    if (serial != m_serial)
    {
        Clear();
        m_serial = serial;
    }
    const TRoadNodeArcs& arcs = graph.Nodes()[node].arcs;
    const size_t n = arcs.Size();
    if (m_entryOf.size() != builtNodes)
    {
        Clear();
        m_entryOf.assign(builtNodes, KNoEntry);
    }
    uint32_t start = m_entryOf[node];
    // A node already cached must still have the arcs of its entry.
    const uint32_t* recorded = start != KNoEntry ? &m_words[start] : nullptr;
    if (recorded && recorded[0] != n)
        return nullptr;
    // Here n means that arcIn was not found. The loop continues after a match because the
    // remaining arcs must be checked too.
    size_t in = n;
    for (size_t i = 0; i < n; i++)
    {
        if (arcs[i] >= builtArcs || (recorded && recorded[1 + i] != arcs[i]))
            return nullptr;
        if (arcs[i] == arcIn && in == n)
            in = i;
    }
    if (in == n)
        return nullptr;
    if (start == KNoEntry)
    {
        const size_t words = 1 + n + n * n;
        if (m_entryOf.size() + m_words.size() + words > m_budgetWords)
        {
            // The index stays allocated and only the entries go. The second test refuses a node
            // too large even for an otherwise empty cache.
            m_words.clear();
            m_generation++;
            std::fill(m_entryOf.begin(), m_entryOf.end(), KNoEntry);
            if (m_entryOf.size() + words > m_budgetWords)
                return nullptr;
        }
        start = uint32_t(m_words.size());
        m_entryOf[node] = start;
        m_words.push_back(uint32_t(n));
        for (size_t i = 0; i < n; i++)
            m_words.push_back(arcs[i]);
        m_words.resize(m_words.size() + n * n, KUnknown);
    }
    // Skips the count, the arcs and the earlier rows: with n = 3 and in = 1 the row begins at
    // start + 1 + 3 + 3.
    return &m_words[start + 1 + n + in * n];
}

} // namespace Galdrimon
