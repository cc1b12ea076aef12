// Marks of the nodes one walk has reached, for walks run one after another over the same
// nodes: each walk raises the stamp, so that the marks of the walks before need no clearing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

class CVisitStamps
{
public:
    // Begins a walk over nodes numbered below `nodes`: no node is marked.
    void Begin(size_t nodes)
    {
        if (m_stamps.size() < nodes)
            m_stamps.resize(nodes, 0);
        if (++m_stamp == 0)
        {
            std::fill(m_stamps.begin(), m_stamps.end(), 0);
            m_stamp = 1;
        }
    }
    size_t Size() const { return m_stamps.size(); }
    void Mark(uint32_t node) { m_stamps[node] = m_stamp; }
    bool Marked(uint32_t node) const { return m_stamps[node] == m_stamp; }

private:
    std::vector<uint32_t> m_stamps;
    uint32_t m_stamp = 0;
};

} // namespace Galdrimon
