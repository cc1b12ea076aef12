#include "import/OsmNodeStore.h"

#include "base/Logger.h"
#include "base/ParallelSort.h"
#include "base/Result.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{
constexpr double KUnitsPerDegree = 2097152.0; // 2^21
constexpr uint64_t KNoticeInterval = 10000000;
// The most entries sorted on the thread pool (through a copy of them).
constexpr size_t KParallelSortEntries = (size_t(64) << 20) / 16;
} // namespace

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

void COsmNodeStore::Add(int64_t identifier, double longitude, double latitude)
{
    if (!m_large && m_entries.Size() >= m_largeModeEntries)
        MoveToLargeMode();

    const int32_t x = DegreesToFixed(longitude);
    const int32_t y = DegreesToFixed(latitude);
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
        const size_t count = m_entries.Size();
        if (count <= KParallelSortEntries)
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
