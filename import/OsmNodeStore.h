// COsmNodeStore: the coordinates of every node of an OpenStreetMap document, kept from the
// moment its node element is read until the ways and relations have been resolved.
//
// Two parts:
//   entries       16-byte entries {identifier, x, y} in order of arrival, sorted once (and
//                 only when the nodes did not arrive in ascending order) and then
//                 binary-searched; once sorted they are packed into 12 bytes each, the low
//                 32 bits of the identifier and the point, beside a short list of where each
//                 value of the identifiers' high 32 bits starts (a node added after that
//                 unpacks them again, once: they are not packed a second time);
//   direct array  in large mode, 8 bytes per identifier from 0 to the direct limit,
//                 indexed by identifier, with one presence bit per identifier beside it.
// Large mode starts when the entries reach the large-mode size (2^30 entries), or at once
// for a whole-world store; it moves every entry with 0 <= identifier < limit into the
// direct array. Identifiers outside that range (negative ones included) always stay in the
// entries. A node at exactly (0, 0) is stored and found like any other.
//
// Memory: all three arrays are taken from the operating system zeroed and are committed
// page by page as they are written (platform/ZeroedMemory.h): the entries cost 16 bytes a
// node (12 once packed, the pages beyond them given back, down to the small page) and grow
// without copying, in small pages below 1 MiB and in large pages from then on
// (import/OsmLargeArray.h: a city's 25,000 nodes take 400 KB, which a large page would
// round up to 2 MiB for as long as the nodes are held); of the direct array (32 or 64 GiB
// of address space) only the pages that identifiers reach cost memory.
//
// Coordinates are stored as 32-bit integers of 2^-21 degree (x longitude, y latitude),
// rounded half away from zero; values beyond the 32-bit range saturate and NaN gives 0.
//
// Spilled: the packed entries of a large store (KSpillBytes or more) may be written to an
// unnamed temporary file and their memory given back (Spill), while the ways are done with
// and the relations are read; a search then reads the one run of entries the index points it
// to from the file. Load brings them back; adding a node brings them back first. A store
// that cannot write its file stays as it is.
//
// Running out of memory throws result 2. One thread at a time (Find of a store that is not
// spilled also on several threads at once).
#pragma once

#include "geometry/Point.h"
#include "import/OsmLargeArray.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Galdrimon
{

class COsmNodeStore
{
public:
    // Identifiers below this go to the direct array in large mode: 2^32, or 2^33 for a
    // whole-world store.
    static constexpr int64_t KDirectLimit = int64_t(1) << 32;
    static constexpr int64_t KWorldDirectLimit = int64_t(1) << 33;
    // The number of entries at which the store moves to large mode.
    static constexpr size_t KLargeModeEntries = size_t(1) << 30;

    // An empty store; with world set the direct array is reserved at once (2^33
    // identifiers) and large mode is on.
    explicit COsmNodeStore(bool world);
    // The same with another direct limit and large-mode size (for tests and tuning).
    COsmNodeStore(bool world, int64_t directLimit, size_t largeModeEntries);
    COsmNodeStore(const COsmNodeStore&) = delete;
    COsmNodeStore& operator=(const COsmNodeStore&) = delete;

    // Stores a node; longitude and latitude in degrees. Logs a notice at every ten
    // millionth node.
    void Add(int64_t identifier, double longitude, double latitude)
    {
        AddFixed(identifier, DegreesToFixed(longitude), DegreesToFixed(latitude));
    }
    // The same with the point already in units of 2^-21 degree (DegreesToFixed), as a
    // reader that converts positions on another thread hands it on.
    void AddFixed(int64_t identifier, int32_t x, int32_t y);
    // A node with its point in those units.
    struct TFixedNode
    {
        int64_t identifier;
        int32_t x;
        int32_t y;
    };
    // Stores count nodes, in order, as AddFixed one after the other would (the same entries,
    // order check and notices); a run that goes to the entries is copied there at once.
    void AddFixedRun(const TFixedNode* nodes, size_t count);
    // Sorts the entries by identifier when they are not already in ascending order, and
    // brings the search index of the entries up to date.
    void Sort();
    // The node's point, or none. The entries must be sorted (call Sort first).
    std::optional<TPoint> Find(int64_t identifier) const
    {
        if (m_large && InDirectRange(identifier))
        {
            const uint64_t i = uint64_t(identifier);
            if (!(m_present[i >> 6] & (uint64_t(1) << (i & 63))))
                return std::nullopt;
            const uint64_t packed = m_direct[i];
            return TPoint(int32_t(uint32_t(packed)), int32_t(uint32_t(packed >> 32)));
        }
        return m_packed ? FindPackedEntry(identifier) : FindEntry(identifier);
    }

    // Hands the memory of the entries over to another array (which may reuse its pages
    // without the cost of first touching new ones); the store then finds no node of the
    // entries.
    template <class U>
    void GiveEntryMemory(COsmLargeArray<U>& to)
    {
        DropSpillAhead();
        DropFile();
        if (m_packed)
            to.TakeMemory(m_packedEntries);
        else
            to.TakeMemory(m_entries);
        m_packed = false;
        m_groups.clear();
        m_index.clear();
        m_indexedEntries = 0;
        m_lastIdentifier = INT64_MIN;
        m_sorted = true;
    }

    // Writes the packed entries to an unnamed temporary file (platform/File.h; in TMPDIR) and
    // gives their memory back, when the store is packed and not in large mode and they take
    // at least minimumBytes. Returns whether it did; on a failure to write, the store is left
    // as it was. The file that SpillAhead began is taken when it holds the entries as they are.
    bool Spill(size_t minimumBytes = SpillBytes());
    // Begins writing the packed entries to their file on a worker of the pool, under the
    // conditions of Spill, while the store is still searched: the ways only read it, and the
    // reader's thread otherwise wrote the whole file at the relations' start with every other
    // thread waiting (17 MB for the 385 MB input, into fresh pages of the page cache, 5 to 500
    // ms on this machine). With a pool of one thread the write is done when Spill waits for
    // it, as before. A node added meanwhile drops the write (its entries are no longer the
    // file's). Does nothing when a write was begun before.
    void SpillAhead(size_t minimumBytes = SpillBytes());
    // Brings spilled entries back into memory (nothing to do when not spilled). Throws result
    // 2 without memory, 10 when the file cannot be read.
    void Load();
    bool IsSpilled() const { return m_file >= 0; }

    // A spilled store searched a window at a time: the entries from `first` (in identifier
    // order) to at most `count` of them read back from the file, in place of the window
    // before; the rest stays in the file. FindInWindow finds the nodes of the window alone
    // (several threads at once); a node is in exactly one window. Throws result 2 without
    // memory, 10 when the file cannot be read.
    size_t SpilledCount() const { return IsSpilled() ? m_spilledCount : 0; }
    void LoadWindow(size_t first, size_t count);
    std::optional<TPoint> FindInWindow(int64_t identifier) const;
    // The lowest and highest identifiers of the window's nodes (lowest above highest when
    // there is no window): FindInWindow finds none outside them.
    int64_t WindowLowest() const { return m_window.empty() ? 1 : m_windowLowest; }
    int64_t WindowHighest() const { return m_window.empty() ? 0 : m_windowHighest; }
    // Frees the window's memory.
    void DropWindow();
    // The entries of a window: as many as fill 4 MiB (the 385 MB input's store takes 16.5
    // MiB), at least one. For tests and measurements.
    static void SetWindowBytes(size_t bytes);
    static size_t WindowEntries();
    // Packed entries of at least this many bytes spill where the reader lets them (8 MiB at
    // first, about 700,000 nodes: smaller inputs gain little). For tests and measurements.
    static void SetSpillBytes(size_t bytes);
    static size_t SpillBytes();

    ~COsmNodeStore();

    // Every node added.
    uint64_t Count() const { return m_count; }
    // The store logs a notice each time its count reaches a multiple of this.
    static constexpr uint64_t KNoticeInterval = 10000000;
    // Whether adding count nodes logs a notice (or moves the entries to the large array,
    // which logs too).
    bool AddingLogs(size_t count) const
    {
        return m_count % KNoticeInterval + count >= KNoticeInterval ||
               (!m_large && count > m_largeModeEntries - std::min(m_largeModeEntries, m_entries.Size()));
    }
    // Nodes held in the entries.
    size_t EntryCount() const { return m_packed ? PackedCount() : m_entries.Size(); }
    // Whether the entries are packed (12 bytes each).
    bool IsPacked() const { return m_packed; }
    bool IsSorted() const { return m_sorted; }
    bool IsLarge() const { return m_large; }
    int64_t DirectLimit() const { return m_directLimit; }
    // Bytes of memory that the entries can occupy at most (their capacity); the direct
    // array is address space whose resident part the system reports.
    size_t EntryBytes() const { return m_packed ? m_packedEntries.Bytes() : m_entries.Bytes(); }

    // Converts degrees to units of 2^-21 degree, rounded half away from zero.
    static int32_t DegreesToFixed(double degrees);

private:
    using TEntry = TFixedNode;
    static_assert(sizeof(TEntry) == 16);
    // A sorted entry packed: the identifier's low 32 bits (its high ones are those of the
    // group that the entry is in) and the point.
    struct TPackedEntry
    {
        uint32_t low;
        int32_t x;
        int32_t y;
    };
    static_assert(sizeof(TPackedEntry) == 12);
    // A run of packed entries whose identifiers share their high 32 bits.
    struct TGroup
    {
        int64_t high;
        size_t begin;
    };

    std::optional<TPoint> FindEntry(int64_t identifier) const;
    std::optional<TPoint> FindPackedEntry(int64_t identifier) const;
    // The packed entries [first, last) among which the identifier can be: its group of high bits,
    // narrowed by the index to the run of KIndexStep it falls in; none where no group or run
    // can hold it. `count` is the number of packed entries.
    std::optional<std::pair<size_t, size_t>> PackedEntryRange(int64_t identifier, size_t count) const;
    size_t PackedCount() const { return IsSpilled() ? m_spilledCount : m_packedEntries.Size(); }
    // Closes the file of spilled entries (forgetting them).
    void DropFile();
    // The write that SpillAhead began: waited for, and its file closed unless taken.
    struct TSpillAhead;
    std::unique_ptr<TSpillAhead> m_spillAhead;
    // Waits for the write ahead, if any, and gives its file when it holds `count` entries
    // from `data`; else closes it and gives -1.
    int TakeSpillAhead(const void* data, size_t count);
    void DropSpillAhead();
    // The entries sorted and indexed: packs them (unless they have been packed before).
    void Pack();
    // Back to 16-byte entries, for a node added after the packing.
    void Unpack();
    void AllocateDirect();
    void MoveToLargeMode();
    void StoreDirect(int64_t identifier, int32_t x, int32_t y)
    {
        const uint64_t i = uint64_t(identifier);
        // The low 32 bits hold x, the high 32 bits y.
        m_direct[i] = uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 32;
        m_present[i >> 6] |= uint64_t(1) << (i & 63);
    }
    bool InDirectRange(int64_t identifier) const { return identifier >= 0 && identifier < m_directLimit; }

    COsmLargeArray<TEntry> m_entries;
    // The entries packed, in the entries' own memory (taken over from m_entries while
    // m_packed is set), and the groups of their identifiers' high bits in ascending order.
    COsmLargeArray<TPackedEntry> m_packedEntries;
    std::vector<TGroup> m_groups;
    bool m_packed = false;
    bool m_wasPacked = false;
    // Packed points indexed by identifier, and one presence bit per identifier.
    // Sparse: never large pages, so that scattered identifiers commit 4 KiB each, not 2 MiB.
    COsmLargeArray<uint64_t> m_direct{SIZE_MAX};
    COsmLargeArray<uint64_t> m_present{SIZE_MAX};
    // The largest identifier seen while the entries are in ascending order.
    int64_t m_lastIdentifier = INT64_MIN;
    uint64_t m_count = 0;
    bool m_sorted = true;
    bool m_large = false;
    int64_t m_directLimit;
    size_t m_largeModeEntries;
    // Search index of sorted entries: the identifier of every KIndexStep-th entry, so that
    // a search touches a small array first and then one short run of entries. Valid while
    // it covers every entry (built by Sort).
    static constexpr size_t KIndexStep = 64;
    std::vector<int64_t> m_index;
    size_t m_indexedEntries = 0;
    // The file of the spilled packed entries (-1: none) and their count.
    int m_file = -1;
    size_t m_spilledCount = 0;
    // The window of spilled entries read back: entries [m_windowBegin, m_windowBegin +
    // m_window.size()), their identifiers from m_windowLowest to m_windowHighest.
    std::vector<TPackedEntry> m_window;
    size_t m_windowBegin = 0;
    int64_t m_windowLowest = 0;
    int64_t m_windowHighest = -1;
    // The identifier of the packed entry at `position`, which is entry.
    int64_t PackedIdentifier(size_t position, const TPackedEntry& entry) const;
    // The spilled entries that Find read from the file last: entries [m_runFirst, m_runFirst +
    // m_runCount) (none: m_runCount 0), a run of the index. The nodes of a way, which a
    // relation's rules measure, often lie in one run: a read for each search had made 33,700
    // reads in the 385 MB input's relations, against 17,800 now (eight runs at a time made
    // 12,800 reads of eight times the bytes, which took longer).
    static constexpr size_t KCachedRuns = 1;
    mutable TPackedEntry m_run[KCachedRuns * KIndexStep];
    mutable size_t m_runFirst = 0;
    mutable size_t m_runCount = 0;
};

} // namespace Galdrimon
