#include "import/OsmPackedMembers.h"

#include <cstring>
#include <stdexcept>

namespace Galdrimon
{

namespace
{

// The store's heap blocks: memory freed by the read before is used again, and a small
// input's few relations take one block.
constexpr size_t KBlockBytes = size_t(64) << 10;

} // namespace

COsmPackedMembers::COsmPackedMembers() : m_arena(KBlockBytes) {}

COsmPackedMembers::TRun COsmPackedMembers::Pack(std::span<const TOsmMember> members)
{
    m_scratch.clear();
    int64_t previous = 0;
    uint64_t previousLow = 0;
    for (const TOsmMember member : members)
    {
        // The identifier (or wide place) is the member's top 56 bits, signed: any difference
        // of two fits in 57 bits, its zigzag form and the flag in 58.
        const int64_t id = int64_t(member.bits) >> 8;
        const uint64_t low = member.bits & 0xFF;
        const int64_t delta = id - previous;
        const uint64_t zigzag = (uint64_t(delta) << 1) ^ uint64_t(delta >> 63);
        uint64_t value = zigzag << 1 | (low != previousLow ? 1 : 0);
        for (; value >= 0x80; value >>= 7)
            m_scratch.push_back(uint8_t(value | 0x80));
        m_scratch.push_back(uint8_t(value));
        if (low != previousLow)
            m_scratch.push_back(uint8_t(low));
        previous = id;
        previousLow = low;
    }
    if (m_scratch.size() > UINT32_MAX || members.size() > UINT32_MAX)
        throw std::length_error("relation members beyond 32 bits");
    TRun run;
    run.count = uint32_t(members.size());
    run.size = uint32_t(m_scratch.size());
    if (!m_scratch.empty())
    {
        auto* bytes = static_cast<uint8_t*>(m_arena.Allocate(m_scratch.size()));
        std::memcpy(bytes, m_scratch.data(), m_scratch.size());
        run.bytes = bytes;
    }
    return run;
}

void COsmPackedMembers::Unpack(const TRun& run, std::vector<TOsmMember>& members)
{
    members.clear();
    members.reserve(run.count);
    const uint8_t* p = run.bytes;
    const uint8_t* const end = run.bytes + run.size;
    int64_t previous = 0;
    uint64_t low = 0;
    while (p < end)
    {
        uint64_t value = 0;
        for (unsigned shift = 0; p < end; shift += 7)
        {
            const uint8_t byte = *p++;
            value |= uint64_t(byte & 0x7F) << shift;
            if (!(byte & 0x80))
                break;
        }
        if ((value & 1) && p < end)
            low = *p++;
        const uint64_t zigzag = value >> 1;
        const int64_t delta = int64_t(zigzag >> 1) ^ -int64_t(zigzag & 1);
        previous = int64_t(uint64_t(previous) + uint64_t(delta));
        members.push_back({uint64_t(previous) << 8 | low});
    }
}

} // namespace Galdrimon
