// The open set of a witness search that may settle only a few nodes (the priority
// estimates settle ten): at most as many keys as the search has settlings left, the cheapest.
//
// Keys are 64-bit (a distance above a node number), one per node: a node reached again more
// cheaply has its old key taken out before the new one goes in. Then a key that the queue
// drops, being full, has as many nodes cheaper than it queued as the search may still
// settle, each of which is settled before it (or reached again, more cheaply still): the
// search would end before taking it. So the search settles the same nodes in the same order
// as with every key kept, while the queue stays a few keys long and most keys (dearer than
// all it holds) are turned away by one comparison, where a heap of every key reached would
// sift each one in.
#pragma once

#include <cstdint>

namespace Galdrimon::ContractionHierarchy
{

class CShortSearchQueue
{
public:
    // The most keys held, and so the most settlings a search using it may have.
    static constexpr uint32_t kRoom = 16;

    void Clear() { m_size = 0; }
    bool Empty() const { return m_size == 0; }

    // Queues key, given room (1 to kRoom): the settlings the search has left. While the
    // queue holds room keys, the dearest of them and key is dropped.
    void Push(uint64_t key, uint32_t room)
    {
        // m_keys is in descending order: the dearest first, the cheapest last.
        if (m_size >= room)
        {
            if (key >= m_keys[0])
                return;
            uint32_t j = 0;
            while (j + 1 < m_size && m_keys[j + 1] > key)
            {
                m_keys[j] = m_keys[j + 1];
                j++;
            }
            m_keys[j] = key;
            return;
        }
        uint32_t i = m_size++;
        while (i > 0 && m_keys[i - 1] < key)
        {
            m_keys[i] = m_keys[i - 1];
            i--;
        }
        m_keys[i] = key;
    }

    // Takes key out where it is queued.
    void Remove(uint64_t key)
    {
        for (uint32_t i = 0; i < m_size; i++)
            if (m_keys[i] == key)
            {
                for (uint32_t j = i + 1; j < m_size; j++)
                    m_keys[j - 1] = m_keys[j];
                m_size--;
                return;
            }
    }

    // The cheapest key, taken out. Not on an empty queue.
    uint64_t Pop() { return m_keys[--m_size]; }

private:
    uint64_t m_keys[kRoom];
    uint32_t m_size = 0;
};

} // namespace Galdrimon::ContractionHierarchy
