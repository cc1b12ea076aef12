// COsmPackedMembers: the way members of the relations read, packed in a few bytes each from
// the relation's commit until the resolution. A large input's relations hold over a million
// members; kept as 8-byte members, in a vector per relation and copied for every further
// output of a relation, they were the read's largest holder after the raw objects and the
// node store (the 385 MB input: 1.45 million members in 11.6 MB, 1.4 MB of them copies).
//
// A run of members is a sequence of entries, one a member, each:
//   varint (LEB128, 7 bits a byte, low bits first)   zigzag(d) << 1 | c
//   byte                                             the member's low 8 bits, when c is 1
// where d is the member's identifier (or wide place) less the previous member's (0 before
// the first), and c says whether its low 8 bits (role and wide flag) differ from the
// previous member's (0 before the first). Example: ways 1000 and 998, both outer (role 2):
// 0xA1 0x1F 0x02 (zigzag(1000) << 1 | 1 = 4001), then 0x06 (zigzag(-2) << 1 = 6).
#pragma once

#include "base/MemoryArena.h"
#include "import/OsmTagPreparer.h"

#include <cstdint>
#include <span>
#include <vector>

namespace Galdrimon
{

class COsmPackedMembers
{
public:
    // A packed run: valid as long as the store it was packed in.
    struct TRun
    {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        uint32_t count = 0;
    };

    COsmPackedMembers();

    // Packs the members into the store. A run is packed once and shared by its copies. Throws
    // std::bad_alloc when the store cannot grow, and std::length_error for a run beyond 32
    // bits of bytes.
    TRun Pack(std::span<const TOsmMember> members);
    // The members of a run, in order, in place of members' contents.
    static void Unpack(const TRun& run, std::vector<TOsmMember>& members);
    // Frees every run.
    void Clear() noexcept { m_arena.Clear(); }

private:
    CMemoryArena m_arena;
    std::vector<uint8_t> m_scratch;
};

} // namespace Galdrimon
