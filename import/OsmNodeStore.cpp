#include "import/OsmNodeStore.h"

#include "base/Logger.h"
#include "base/ParallelSort.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "platform/File.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Galdrimon
{

namespace
{
constexpr double KUnitsPerDegree = 2097152.0; // 2^21
// The most entries sorted on the thread pool (through a copy of them).
constexpr size_t KParallelSortEntries = (size_t(64) << 20) / 16;
// From this many entries (16 MiB) the pool sorts each half in turn, through room for half of
// them, and the halves are then merged in place.
constexpr size_t KHalvedSortEntries = (size_t(16) << 20) / 16;
// Entries packed on the reader's thread before the rest is packed on the pool, and the least
// a task of the pool packs.
constexpr size_t KSerialPackEntries = size_t(1) << 16;
constexpr size_t KPackTaskEntries = size_t(1) << 16;
std::atomic<size_t> SpillThreshold{size_t(8) << 20};
std::atomic<size_t> WindowSize{size_t(4) << 20};
} // namespace

void COsmNodeStore::SetWindowBytes(size_t bytes)
{
    WindowSize.store(bytes);
}

size_t COsmNodeStore::WindowEntries()
{
    return std::max<size_t>(1, WindowSize.load() / sizeof(TPackedEntry));
}

void COsmNodeStore::SetSpillBytes(size_t bytes)
{
    SpillThreshold.store(bytes);
}

size_t COsmNodeStore::SpillBytes()
{
    return SpillThreshold.load();
}

int32_t COsmNodeStore::DegreesToFixed(double degrees)
{
    return RoundToInt32(degrees * KUnitsPerDegree);
}

COsmNodeStore::COsmNodeStore(bool world)
    : COsmNodeStore(world, world ? KWorldDirectLimit : KDirectLimit, KLargeModeEntries)
{
}

COsmNodeStore::COsmNodeStore(bool world, int64_t directLimit, size_t largeModeEntries)
    : m_directLimit(directLimit < 0 ? 0 : directLimit), m_largeModeEntries(largeModeEntries)
{
    if (world)
    {
        AllocateDirect();
        m_large = true;
    }
}

void COsmNodeStore::AllocateDirect()
{
    const size_t elements = size_t(m_directLimit);
    m_direct.Resize(elements);
    try
    {
        m_present.Resize((elements + 63) / 64);
    }
    catch (...)
    {
        m_direct.Reset();
        throw;
    }
}

// The state of a write ahead, shared with its task on the pool.
struct COsmNodeStore::TSpillAhead
{
    int file = -1;
    const void* data = nullptr;
    size_t count = 0;
    // Set before the task is waited for when its write is no longer wanted: a task not yet
    // begun (with a pool of one thread, any) then writes nothing.
    std::atomic<bool> dropped{false};
    // Whether the task wrote every entry (read once it has been waited for).
    bool written = false;
    std::shared_ptr<CThreadPool::TJob> job;
};

COsmNodeStore::~COsmNodeStore()
{
    DropSpillAhead();
    DropFile();
}

void COsmNodeStore::SpillAhead(size_t minimumBytes)
{
    if (m_spillAhead || IsSpilled() || !m_packed || m_large || m_indexedEntries != m_packedEntries.Size() ||
        m_packedEntries.Size() * sizeof(TPackedEntry) < minimumBytes)
        return;
    const int file = Platform::OpenUnnamedTemporaryFile();
    if (file < 0)
        return;
    m_spillAhead = std::make_unique<TSpillAhead>();
    TSpillAhead* ahead = m_spillAhead.get();
    ahead->file = file;
    ahead->data = m_packedEntries.Data();
    ahead->count = m_packedEntries.Size();
    ahead->job = CThreadPool::Shared().StartInBackground([ahead] {
        if (!ahead->dropped.load(std::memory_order_acquire))
            ahead->written = Platform::WriteFileAt(ahead->file, ahead->data, ahead->count * sizeof(TPackedEntry), 0);
    });
}

int COsmNodeStore::TakeSpillAhead(const void* data, size_t count)
{
    if (!m_spillAhead)
        return -1;
    const std::unique_ptr<TSpillAhead> ahead = std::move(m_spillAhead);
    if (data != ahead->data || count != ahead->count)
        ahead->dropped.store(true, std::memory_order_release);
    CThreadPool::Shared().WaitQuietly(ahead->job);
    if (ahead->written && data == ahead->data && count == ahead->count)
        return ahead->file;
    Platform::CloseFile(ahead->file);
    return -1;
}

void COsmNodeStore::DropSpillAhead()
{
    TakeSpillAhead(nullptr, 0);
}

void COsmNodeStore::DropFile()
{
    if (m_file < 0)
        return;
    Platform::CloseFile(m_file);
    m_file = -1;
    m_spilledCount = 0;
    m_runCount = 0;
    DropWindow();
}

bool COsmNodeStore::Spill(size_t minimumBytes)
{
    // (A packed store is sorted and indexed, so that a search reads one run of the index.)
    if (IsSpilled() || !m_packed || m_large || m_indexedEntries != m_packedEntries.Size() ||
        m_packedEntries.Size() * sizeof(TPackedEntry) < minimumBytes)
        return false;
    int file = TakeSpillAhead(m_packedEntries.Data(), m_packedEntries.Size());
    if (file < 0)
    {
        file = Platform::OpenUnnamedTemporaryFile();
        if (file < 0)
            return false;
        const size_t bytes = m_packedEntries.Size() * sizeof(TPackedEntry);
        if (!Platform::WriteFileAt(file, m_packedEntries.Data(), bytes, 0))
        {
            Platform::CloseFile(file);
            return false;
        }
    }
    m_file = file;
    m_spilledCount = m_packedEntries.Size();
    m_packedEntries.Reset();
    Logger.Info("%lld OSM nodes moved to a temporary file", (long long)m_spilledCount);
    return true;
}

void COsmNodeStore::Load()
{
    if (!IsSpilled())
        return;
    const size_t bytes = m_spilledCount * sizeof(TPackedEntry);
    m_packedEntries.Resize(m_spilledCount);
    if (Platform::ReadFileAt(m_file, m_packedEntries.Data(), bytes, 0) != int64_t(bytes))
    {
        // Still in its file, as before.
        m_packedEntries.Reset();
        throw TResult(KErrorIo);
    }
    m_packedEntries.ReleaseBeyondSize();
    DropFile();
}

int64_t COsmNodeStore::PackedIdentifier(size_t position, const TPackedEntry& entry) const
{
    // The last group that begins at or before the position.
    const auto next = std::upper_bound(m_groups.begin(), m_groups.end(), position,
                                       [](size_t p, const TGroup& g) { return p < g.begin; });
    const int64_t high = next == m_groups.begin() ? 0 : (next - 1)->high;
    return int64_t(uint64_t(high) << 32 | entry.low);
}

void COsmNodeStore::LoadWindow(size_t first, size_t count)
{
    DropWindow();
    if (!IsSpilled() || first >= m_spilledCount)
        return;
    count = std::min(count, m_spilledCount - first);
    m_window.resize(count);
    const int64_t bytes = int64_t(count * sizeof(TPackedEntry));
    if (Platform::ReadFileAt(m_file, m_window.data(), size_t(bytes), int64_t(first * sizeof(TPackedEntry))) != bytes)
    {
        DropWindow();
        throw TResult(KErrorIo);
    }
    m_windowBegin = first;
    m_windowLowest = PackedIdentifier(first, m_window.front());
    m_windowHighest = PackedIdentifier(first + count - 1, m_window.back());
}

std::optional<TPoint> COsmNodeStore::FindInWindow(int64_t identifier) const
{
    if (m_window.empty() || identifier < m_windowLowest || identifier > m_windowHighest)
        return std::nullopt;
    // As FindPackedEntry, here within the window.
    const auto range = PackedEntryRange(identifier, m_spilledCount);
    if (!range)
        return std::nullopt;
    const size_t first = std::max(range->first, m_windowBegin);
    const size_t last = std::min(range->second, m_windowBegin + m_window.size());
    if (last <= first)
        return std::nullopt;
    const uint32_t low = uint32_t(uint64_t(identifier));
    const TPackedEntry* begin = m_window.data() + (first - m_windowBegin);
    const TPackedEntry* end = m_window.data() + (last - m_windowBegin);
    const TPackedEntry* it =
        std::lower_bound(begin, end, low, [](const TPackedEntry& e, uint32_t l) { return e.low < l; });
    if (it == end || it->low != low)
        return std::nullopt;
    return TPoint(it->x, it->y);
}

void COsmNodeStore::DropWindow()
{
    std::vector<TPackedEntry>().swap(m_window);
    m_windowBegin = 0;
    m_windowLowest = 0;
    m_windowHighest = -1;
}

void COsmNodeStore::AddFixed(int64_t identifier, int32_t x, int32_t y)
{
    if (IsSpilled())
        Load();
    if (m_packed)
        Unpack();
    if (!m_large && m_entries.Size() >= m_largeModeEntries)
        MoveToLargeMode();

    if (m_large && InDirectRange(identifier))
        StoreDirect(identifier, x, y);
    else
    {
        m_entries.PushBack(TEntry{identifier, x, y});
        if (m_sorted)
        {
            if (identifier < m_lastIdentifier)
                m_sorted = false;
            else
                m_lastIdentifier = identifier;
        }
    }

    if (++m_count % KNoticeInterval == 0)
        Logger.Notice("added %d million nodes", int(m_count / 1000000));
}

void COsmNodeStore::AddFixedRun(const TFixedNode* nodes, size_t count)
{
    // Packed entries, the direct array or a move to it within the run: one at a time.
    if (m_packed || m_large || count > m_largeModeEntries - std::min(m_largeModeEntries, m_entries.Size()))
    {
        for (size_t i = 0; i < count; i++)
            AddFixed(nodes[i].identifier, nodes[i].x, nodes[i].y);
        return;
    }
    m_entries.Append(nodes, count);
    for (size_t i = 0; m_sorted && i < count; i++)
    {
        if (nodes[i].identifier < m_lastIdentifier)
            m_sorted = false;
        else
            m_lastIdentifier = nodes[i].identifier;
    }
    for (uint64_t next = (m_count / KNoticeInterval + 1) * KNoticeInterval; next <= m_count + count;
         next += KNoticeInterval)
        Logger.Notice("added %d million nodes", int(next / 1000000));
    m_count += count;
}

void COsmNodeStore::MoveToLargeMode()
{
    Logger.Notice("moving to large node array because there are more than 2^30 nodes");
    AllocateDirect();
    size_t kept = 0;
    for (const TEntry& entry : m_entries)
    {
        if (InDirectRange(entry.identifier))
            StoreDirect(entry.identifier, entry.x, entry.y);
        else
            m_entries[kept++] = entry;
    }
    m_entries.Resize(kept);
    m_entries.ShrinkToFit();
    m_lastIdentifier = kept ? m_entries[kept - 1].identifier : INT64_MIN;
    m_large = true;
    Logger.Notice("move to large node array completed: there are %lld nodes with IDs >= %ld", (long long)kept,
                  (long)m_directLimit);
}

void COsmNodeStore::Sort()
{
    // Packed entries are sorted and indexed: nothing was added since.
    if (m_packed)
        return;
    if (!m_sorted)
    {
        Logger.Notice("sorting %lld OSM nodes", (long long)m_entries.Size());
        // Nodes given twice are ordered by their points too, so that the order, and the point
        // a search finds, are the same however the entries are sorted.
        const auto before = [](const TEntry& a, const TEntry& b) {
            if (a.identifier != b.identifier)
                return a.identifier < b.identifier;
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        };
        // On the pool, with room to merge into as large as the entries: the reader's thread
        // sorts while the workers' queues of ways wait for the store. Beyond 64 MiB of entries
        // that room would add too much to the peak, and they are sorted in place. The room is
        // mapped on its own and unmapped after the sort: taken from the reader's heap, it left
        // a hole there (5.5 MB for 350,000 nodes) that the later stages filled only in part,
        // and the heap held it, resident, to the end of the run.
        //
        // From 16 MiB of entries the room is half as large (ParallelSortInHalves): the 385 MB
        // input's 1.44 million nodes (23 MB) had taken the read 22 MiB higher for their sort,
        // its highest point before the relations; the merge takes about as long as one round
        // of the pool's merges.
        const size_t count = m_entries.Size();
        if (count >= KHalvedSortEntries && count <= KParallelSortEntries)
        {
            COsmLargeArray<TEntry> scratch;
            scratch.Resize(count - count / 2);
            ParallelSortInHalves(m_entries.begin(), count, scratch.begin(), before);
        }
        else if (count <= KParallelSortEntries)
        {
            COsmLargeArray<TEntry> scratch;
            scratch.Resize(count);
            ParallelSort(m_entries.begin(), count, scratch.begin(), before);
        }
        else
            std::sort(m_entries.begin(), m_entries.end(), before);
        m_sorted = true;
        m_lastIdentifier = m_entries.Size() ? m_entries[m_entries.Size() - 1].identifier : INT64_MIN;
        m_indexedEntries = 0;
    }
    if (m_indexedEntries != m_entries.Size())
    {
        // Entries added in ascending order since the last index only extend it.
        const size_t size = m_entries.Size();
        m_index.resize(m_indexedEntries / KIndexStep);
        for (size_t i = m_index.size() * KIndexStep; i < size; i += KIndexStep)
            m_index.push_back(m_entries[i].identifier);
        m_indexedEntries = size;
    }
    if (!m_wasPacked)
        Pack();
}

void COsmNodeStore::Pack()
{
    // The ways of a document are most of its work with the node store, and its highest
    // memory comes after them: the entries are held through the ways and relations to the
    // resolution at the end, and a quarter of their room is the identifiers' high bits,
    // which sorted identifiers share in long runs. Packed, 350,000 nodes hold 4 MiB instead
    // of 6 (in large pages).
    const size_t count = m_entries.Size();
    if (count == 0)
        return;
    std::vector<TGroup> groups;
    for (size_t i = 0; i < count; i++)
    {
        const int64_t high = m_entries[i].identifier >> 32;
        if (groups.empty() || groups.back().high != high)
        {
            // Identifiers scattered over many high values are left unpacked: the groups
            // would take more than packing gives.
            if (groups.size() >= count / KIndexStep + 1)
            {
                m_wasPacked = true;
                return;
            }
            groups.push_back({high, i});
        }
    }
    m_wasPacked = true;
    // In place, from the first entry on: an entry's packed place never begins after its own.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(m_entries.Data());
    m_packedEntries.TakeMemory(m_entries);
    const auto pack = [bytes](size_t first, size_t last) {
        for (size_t i = first; i < last; i++)
        {
            TEntry entry;
            std::memcpy(&entry, bytes + i * sizeof(TEntry), sizeof(TEntry));
            const TPackedEntry packed{uint32_t(uint64_t(entry.identifier)), entry.x, entry.y};
            std::memcpy(bytes + i * sizeof(TPackedEntry), &packed, sizeof(TPackedEntry));
        }
    };
    // Entry i's packed place, bytes [12i, 12i + 12), lies over the entries before 3i/4 + 1 only:
    // once every entry before a is packed, those from a to 4a/3 can be packed in any order, on
    // several threads at once (none of them writes where another of them is still to be read).
    // The 385 MB input's 1.44 million entries had taken the reader's thread about 12 ms, with
    // the workers waiting for the store.
    size_t done = std::min(count, KSerialPackEntries);
    pack(0, done);
    while (done < count)
    {
        const size_t end = std::min(count, done + done / 3);
        const size_t n = end - done;
        const size_t tasks = std::min<size_t>(CThreadPool::Shared().Size(), (n + KPackTaskEntries - 1) / KPackTaskEntries);
        if (tasks <= 1)
            pack(done, end);
        else
            CThreadPool::Shared().Run(tasks, [&](size_t t) { pack(done + n * t / tasks, done + n * (t + 1) / tasks); });
        done = end;
    }
    m_packedEntries.Resize(count);
    m_groups = std::move(groups);
    m_packed = true;
    m_packedEntries.ReleaseBeyondSize();
}

void COsmNodeStore::Unpack()
{
    // The entries change: a write ahead of them is of no use.
    DropSpillAhead();
    const size_t count = m_packedEntries.Size();
    // The room of the 16-byte entries is taken while the packed ones still own the memory:
    // when the system refuses it, the store stays packed and whole.
    m_packedEntries.Reserve((count * sizeof(TEntry) + sizeof(TPackedEntry) - 1) / sizeof(TPackedEntry));
    m_entries.TakeMemory(m_packedEntries);
    m_entries.Resize(count);
    // From the last entry back: an entry's unpacked place never begins before its packed one.
    unsigned char* bytes = reinterpret_cast<unsigned char*>(m_entries.Data());
    size_t group = m_groups.size();
    for (size_t i = count; i-- > 0;)
    {
        while (m_groups[group - 1].begin > i)
            group--;
        TPackedEntry packed;
        std::memcpy(&packed, bytes + i * sizeof(TPackedEntry), sizeof(TPackedEntry));
        const TEntry entry{int64_t(uint64_t(m_groups[group - 1].high) << 32 | packed.low), packed.x, packed.y};
        std::memcpy(bytes + i * sizeof(TEntry), &entry, sizeof(TEntry));
    }
    m_groups.clear();
    m_groups.shrink_to_fit();
    m_packed = false;
}

std::optional<std::pair<size_t, size_t>> COsmNodeStore::PackedEntryRange(int64_t identifier, size_t count) const
{
    // The group of the identifier's high bits, then (through the index) the run of 64 that
    // it is in; within a group the low bits are in ascending order.
    const int64_t high = identifier >> 32;
    const auto group = std::lower_bound(m_groups.begin(), m_groups.end(), high,
                                        [](const TGroup& g, int64_t h) { return g.high < h; });
    if (group == m_groups.end() || group->high != high)
        return std::nullopt;
    size_t first = group->begin;
    size_t last = group + 1 == m_groups.end() ? count : (group + 1)->begin;
    if (!m_index.empty())
    {
        const auto next = std::upper_bound(m_index.begin(), m_index.end(), identifier);
        if (next == m_index.begin())
            return std::nullopt;
        const size_t run = (size_t(next - m_index.begin()) - 1) * KIndexStep;
        first = std::max(first, run);
        last = std::min(last, run + KIndexStep);
    }
    return std::pair{first, last};
}

std::optional<TPoint> COsmNodeStore::FindPackedEntry(int64_t identifier) const
{
    const auto range = PackedEntryRange(identifier, PackedCount());
    if (!range)
        return std::nullopt;
    const size_t first = range->first;
    size_t last = range->second;
    const uint32_t low = uint32_t(uint64_t(identifier));
    const TPackedEntry* begin = m_packedEntries.begin() + first;
    const TPackedEntry* end = m_packedEntries.begin() + last;
    // Spilled: the run (at most one step of the index, within one step's multiple) read from
    // the file with its neighbours, unless they were read last.
    if (IsSpilled())
    {
        if (last <= first)
            return std::nullopt;
        last = std::min(last, first + KIndexStep);
        if (first < m_runFirst || last > m_runFirst + m_runCount)
        {
            constexpr size_t KCached = KCachedRuns * KIndexStep;
            size_t start = first / KCached * KCached;
            // (A range across two such blocks is read from its first entry.)
            if (last > start + KCached)
                start = first;
            const size_t count = std::min(KCached, m_spilledCount - start);
            m_runCount = 0;
            const int64_t bytes = int64_t(count * sizeof(TPackedEntry));
            if (Platform::ReadFileAt(m_file, m_run, size_t(bytes), int64_t(start * sizeof(TPackedEntry))) != bytes)
                throw TResult(KErrorIo);
            m_runFirst = start;
            m_runCount = count;
        }
        begin = m_run + (first - m_runFirst);
        end = m_run + (last - m_runFirst);
    }
    const TPackedEntry* it =
        std::lower_bound(begin, end, low, [](const TPackedEntry& e, uint32_t l) { return e.low < l; });
    if (it == end || it->low != low)
        return std::nullopt;
    return TPoint(it->x, it->y);
}

std::optional<TPoint> COsmNodeStore::FindEntry(int64_t identifier) const
{
    const TEntry* first = m_entries.begin();
    const TEntry* last = m_entries.end();
    if (m_indexedEntries == m_entries.Size() && !m_index.empty())
    {
        // The run of entries from the last indexed identifier at or below the one sought.
        const auto next = std::upper_bound(m_index.begin(), m_index.end(), identifier);
        if (next == m_index.begin())
            return std::nullopt;
        const size_t run = size_t(next - m_index.begin()) - 1;
        first += run * KIndexStep;
        if (size_t(last - first) > KIndexStep)
            last = first + KIndexStep;
    }
    const TEntry* it = std::lower_bound(first, last, identifier,
                                        [](const TEntry& e, int64_t id) { return e.identifier < id; });
    if (it == last || it->identifier != identifier)
        return std::nullopt;
    return TPoint(it->x, it->y);
}

} // namespace Galdrimon
