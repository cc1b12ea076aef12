// TPositionSet: the 64-bit record positions met so far, as an open-addressing hash set in
// one array (linear probing, grown to twice its size at half full), so each insertion costs
// a few probes and no allocation of its own, however many positions there are. All ones
// marks an empty slot; that position itself is kept in a flag.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class TPositionSet
{
public:
    // Adds the position; false when it was there already.
    bool Insert(uint64_t position)
    {
        if (position == KEmpty)
        {
            const bool added = !m_hasEmptyValue;
            m_hasEmptyValue = true;
            return added;
        }
        if ((m_count + 1) * 2 > m_slots.size())
            Grow();
        size_t i = Slot(position);
        while (m_slots[i] != KEmpty)
        {
            if (m_slots[i] == position)
                return false;
            i = (i + 1) & (m_slots.size() - 1);
        }
        m_slots[i] = position;
        m_count++;
        return true;
    }
    size_t Size() const { return m_count + (m_hasEmptyValue ? 1 : 0); }

private:
    static constexpr uint64_t KEmpty = UINT64_MAX;

    size_t Slot(uint64_t position) const
    {
        // Fibonacci hashing: the high bits of the product, as many as the table has.
        return size_t((position * 0x9E3779B97F4A7C15ull) >> (64 - m_bits));
    }
    void Grow()
    {
        std::vector<uint64_t> old(m_slots.empty() ? 32 : m_slots.size() * 2, KEmpty);
        old.swap(m_slots);
        m_bits = std::countr_zero(m_slots.size());
        m_count = 0;
        for (const uint64_t position : old)
            if (position != KEmpty)
                Insert(position);
    }

    std::vector<uint64_t> m_slots;
    int m_bits = 0;
    size_t m_count = 0;
    bool m_hasEmptyValue = false;
};

} // namespace Galdrimon
