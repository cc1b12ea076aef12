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
//
// The runs lie one after the other in one array, which a large input's resolution moves to
// an unnamed temporary file when the node store comes back into memory (Spill): from then on
// each run is read from the file where it is unpacked.
#pragma once

#include "import/OsmLargeArray.h"
#include "import/OsmTagPreparer.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Galdrimon
{

class COsmPackedMembers
{
public:
    // A packed run: its place in the store, its bytes and its count of members.
    struct TRun
    {
        uint64_t offset = 0;
        uint32_t size = 0;
        uint32_t count = 0;
    };

    COsmPackedMembers();
    ~COsmPackedMembers();
    COsmPackedMembers(const COsmPackedMembers&) = delete;
    COsmPackedMembers& operator=(const COsmPackedMembers&) = delete;

    // Packs the members into the store (brought back first when spilled). A run is packed
    // once and shared by its copies. Throws result 2 when the store cannot grow, result 9
    // when it cannot be brought back, and std::length_error for a run beyond 32 bits of
    // bytes.
    TRun Pack(std::span<const TOsmMember> members);
    // The members of a run, in order, in place of members' contents; a spilled run is read
    // from the file (throws result 9 when it cannot be). Any thread, while nothing is packed.
    void Unpack(const TRun& run, std::vector<TOsmMember>& members) const;

    // Moves the runs to an unnamed temporary file (in TMPDIR, gone however the run ends) and
    // gives their memory back, when they take minimumBytes or more and the file can be made
    // and written; else keeps them. Whether they went.
    bool Spill(size_t minimumBytes = SpillBytes());
    // From now on the runs are also written to their file on a worker of the pool as they are
    // packed, a stretch of KBehindBytes at a time, so that Spill is left with what came after
    // the last stretch (the reader's thread had written every byte there, 4.3 MB on the 385 MB
    // input, into fresh pages of the page cache, with the other threads waiting). Nothing is
    // written so with a pool of one thread. A write that fails is given up, and Spill writes
    // the file whole as before.
    void WriteAsPacked();
    static constexpr size_t KBehindBytes = size_t(1) << 20;
    // Runs of at least this many bytes spill where the reader lets them (1 MiB at first:
    // smaller ones gain little). For tests and measurements.
    static void SetSpillBytes(size_t bytes);
    static size_t SpillBytes();
    // Brings the runs back from the file; throws result 9 when they cannot be read (they
    // stay in the file) and result 2 when there is no memory for them.
    void Load();
    bool IsSpilled() const { return m_file >= 0; }
    // The bytes of the runs, in memory or in the file.
    size_t Bytes() const { return IsSpilled() ? m_spilledBytes : m_bytes.Size(); }

private:
    void DropFile();
    // The file written while the runs are packed, the bytes handed to its writes so far, and
    // the write under way (which reads the runs' memory: growing them waits for it).
    struct TBehind;
    std::unique_ptr<TBehind> m_behind;
    void WriteBehind();
    void WaitBehind();
    void DropBehind();

    COsmLargeArray<uint8_t> m_bytes;
    std::vector<uint8_t> m_scratch;
    int m_file = -1;
    size_t m_spilledBytes = 0;
};

} // namespace Galdrimon
