// TKeyedHeap: the open set of a search, a 4-ary heap of items (numbers) ordered by a 32-bit
// key and, among equal keys, by the order of insertion, so that equal keys come out first in,
// first out. Each item's place in the heap is kept where the search keeps its other fields
// (an int32_t reached through the position function: -1 when the item is not in the heap), so
// that a key can be lowered in place. An entry's rank packs its key (upper 32 bits) and its
// insertion number (lower 32 bits), so that entries compare as one number; should a search
// make more than 2^32 insertions, the waiting entries are numbered afresh in their order.
// Every rank is distinct, so items come out in one order whatever the heap's shape; four
// children a parent (a cache line of entries) make the heap half as deep as a binary one,
// which saves more on taking the minimum than comparing the children costs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

template <class TPosition> class TKeyedHeap
{
public:
    // renumberAfter: the last insertion number before the entries are numbered afresh (the
    // largest 32-bit number but in tests).
    explicit TKeyedHeap(TPosition position, uint64_t renumberAfter = UINT32_MAX)
        : m_position(position), m_renumberAfter(renumberAfter)
    {
    }

    bool Empty() const { return m_entries.empty(); }
    size_t Size() const { return m_entries.size(); }
    void Clear()
    {
        m_entries.clear();
        m_insertions = 0;
    }
    void Insert(uint32_t item, uint32_t key)
    {
        m_entries.push_back({Rank(key), item});
        SiftUp(m_entries.size() - 1);
    }
    // A new key for an item in the heap (inserted when it is not): it comes after every equal
    // key already waiting, as if taken out and inserted again.
    void Update(uint32_t item, uint32_t key)
    {
        const int32_t i = m_position(item);
        if (i < 0 || size_t(i) >= m_entries.size() || m_entries[size_t(i)].item != item)
        {
            Insert(item, key);
            return;
        }
        m_entries[size_t(i)].rank = Rank(key);
        SiftUp(size_t(i));
        SiftDown(size_t(m_position(item)));
    }
    uint32_t MinimumKey() const { return uint32_t(m_entries.front().rank >> 32); }
    uint32_t MinimumItem() const { return m_entries.front().item; }
    uint32_t TakeMinimum()
    {
        const uint32_t item = m_entries.front().item;
        m_position(item) = -1;
        const TEntry last = m_entries.back();
        m_entries.pop_back();
        if (!m_entries.empty())
        {
            m_entries.front() = last;
            SiftDown(0);
        }
        return item;
    }

private:
    static constexpr size_t KArity = 4;
    struct TEntry
    {
        uint64_t rank;
        uint32_t item;
    };

    static bool Less(const TEntry& a, const TEntry& b) { return a.rank < b.rank; }
    // The rank of a key inserted now.
    uint64_t Rank(uint32_t key)
    {
        if (m_insertions > m_renumberAfter)
            Renumber();
        return uint64_t(key) << 32 | m_insertions++;
    }
    // The waiting entries numbered 0, 1, ... in their order, which keeps the heap a heap.
    void Renumber()
    {
        std::vector<size_t> order(m_entries.size());
        for (size_t i = 0; i < order.size(); i++)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return Less(m_entries[a], m_entries[b]); });
        for (size_t n = 0; n < order.size(); n++)
        {
            uint64_t& rank = m_entries[order[n]].rank;
            rank = (rank & ~uint64_t(UINT32_MAX)) | n;
        }
        m_insertions = order.size();
    }
    void Place(size_t i, const TEntry& entry)
    {
        m_entries[i] = entry;
        m_position(entry.item) = int32_t(i);
    }
    void SiftUp(size_t i)
    {
        const TEntry entry = m_entries[i];
        while (i > 0)
        {
            const size_t parent = (i - 1) / KArity;
            if (!Less(entry, m_entries[parent]))
                break;
            Place(i, m_entries[parent]);
            i = parent;
        }
        Place(i, entry);
    }
    void SiftDown(size_t i)
    {
        const TEntry entry = m_entries[i];
        const size_t n = m_entries.size();
        for (;;)
        {
            const size_t first = KArity * i + 1;
            if (first >= n)
                break;
            size_t child = first;
            const size_t end = std::min(first + KArity, n);
            for (size_t c = first + 1; c < end; c++)
                if (Less(m_entries[c], m_entries[child]))
                    child = c;
            if (!Less(m_entries[child], entry))
                break;
            Place(i, m_entries[child]);
            i = child;
        }
        Place(i, entry);
    }

    TPosition m_position;
    uint64_t m_renumberAfter;
    std::vector<TEntry> m_entries;
    uint64_t m_insertions = 0;
};

} // namespace Galdrimon
