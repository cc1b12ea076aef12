// TInsertionRankHeap: an open set that keeps no positions. A 4-ary heap of ranks, each an
// entry's 32-bit key in the upper bits and its insertion number in the lower ones, with the
// item of each insertion in a list beside it. A lowered key is a new entry; the search passes
// over an item's older entries when they come out. Every rank is distinct, so items come out
// in one order whatever the heap's shape, equal keys first in, first out; four children a
// parent make the heap half as deep as a binary one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class TInsertionRankHeap
{
public:
    bool Empty() const { return m_ranks.empty(); }
    void Clear()
    {
        m_ranks.clear();
        m_inserted.clear();
    }

    void Push(uint32_t item, uint32_t key)
    {
        // A search inserts far fewer than 2^32 items: the list of insertions would not fit in
        // memory first.
        const uint64_t rank = (uint64_t(key) << 32) | uint64_t(m_inserted.size());
        m_inserted.push_back(item);
        size_t i = m_ranks.size();
        m_ranks.push_back(rank);
        while (i > 0)
        {
            const size_t parent = (i - 1) / 4;
            if (rank >= m_ranks[parent])
                break;
            m_ranks[i] = m_ranks[parent];
            i = parent;
        }
        m_ranks[i] = rank;
    }

    // Takes the entry of the least rank: its item and key. False when the heap is empty.
    bool Pop(uint32_t& item, uint32_t& key)
    {
        if (m_ranks.empty())
            return false;
        const uint64_t least = m_ranks.front();
        item = m_inserted[uint32_t(least)];
        key = uint32_t(least >> 32);
        const uint64_t last = m_ranks.back();
        m_ranks.pop_back();
        const size_t n = m_ranks.size();
        if (n == 0)
            return true;
        // The hole at the root goes down to a leaf along the least children, and the last
        // entry rises from there: it comes from the bottom and seldom rises far, so that each
        // level costs the choice of a child and no comparison with it.
        uint64_t* ranks = m_ranks.data();
        size_t i = 0;
        for (;;)
        {
            const size_t first = 4 * i + 1;
            size_t child = first;
            if (first + 4 <= n)
            {
                const size_t a = ranks[first + 1] < ranks[first] ? first + 1 : first;
                const size_t b = ranks[first + 3] < ranks[first + 2] ? first + 3 : first + 2;
                child = ranks[b] < ranks[a] ? b : a;
            }
            else if (first < n)
            {
                for (size_t c = first + 1; c < n; c++)
                    if (ranks[c] < ranks[child])
                        child = c;
            }
            else
                break;
            ranks[i] = ranks[child];
            i = child;
        }
        while (i > 0)
        {
            const size_t parent = (i - 1) / 4;
            if (last >= ranks[parent])
                break;
            ranks[i] = ranks[parent];
            i = parent;
        }
        ranks[i] = last;
        return true;
    }

private:
    std::vector<uint64_t> m_ranks;
    // The item of each insertion.
    std::vector<uint32_t> m_inserted;
};

} // namespace Galdrimon
