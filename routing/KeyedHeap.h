// TKeyedHeap: the open set of a search, a binary heap of items (numbers) ordered by a 32-bit
// key and, among equal keys, by the order of insertion, so that equal keys come out first in,
// first out. Each item's place in the heap is kept where the search keeps its other fields
// (an int32_t reached through the position function: -1 when the item is not in the heap), so
// that a key can be lowered in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

template <class TPosition> class TKeyedHeap
{
public:
    explicit TKeyedHeap(TPosition position) : m_position(position) {}

    bool Empty() const { return m_entries.empty(); }
    size_t Size() const { return m_entries.size(); }
    void Clear()
    {
        m_entries.clear();
        m_insertions = 0;
    }
    void Insert(uint32_t item, uint32_t key)
    {
        m_entries.push_back({key, m_insertions++, item});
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
        m_entries[size_t(i)].key = key;
        m_entries[size_t(i)].order = m_insertions++;
        SiftUp(size_t(i));
        SiftDown(size_t(m_position(item)));
    }
    uint32_t MinimumKey() const { return m_entries.front().key; }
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
    struct TEntry
    {
        uint32_t key;
        uint64_t order;
        uint32_t item;
    };

    static bool Less(const TEntry& a, const TEntry& b)
    {
        return a.key < b.key || (a.key == b.key && a.order < b.order);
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
            const size_t parent = (i - 1) / 2;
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
            size_t child = 2 * i + 1;
            if (child >= n)
                break;
            if (child + 1 < n && Less(m_entries[child + 1], m_entries[child]))
                child++;
            if (!Less(m_entries[child], entry))
                break;
            Place(i, m_entries[child]);
            i = child;
        }
        Place(i, entry);
    }

    TPosition m_position;
    std::vector<TEntry> m_entries;
    uint64_t m_insertions = 0;
};

} // namespace Galdrimon
