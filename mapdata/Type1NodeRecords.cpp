/*
 * Reads the headers of a node's records once into parallel arrays of boxes and positions, then
 * answers rectangle searches from memory. The first search scans the boxes; the second builds a
 * packed tree for nodes of more than KGroup records, and from then on searches descend it, finding
 * children by index arithmetic alone. The cache holds such directories in a list ordered by use,
 * with a hash index of iterators into that list, so list, index and byte total must change
 * together.
 */
#include "mapdata/Type1NodeRecords.h"

#include "base/Result.h"
#include "mapdata/Type1MapFile.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The bounds of a set of boxes as plain minima and maxima. TRect::Combine skips empty
// rectangles, but an inverted box can still pass Intersects; with plain minima and maxima
// every box that intersects a rectangle has bounds that intersect it too.
void Extend(TRect& bounds, const TRect& box)
{
    bounds.minX = std::min(bounds.minX, box.minX);
    bounds.minY = std::min(bounds.minY, box.minY);
    bounds.maxX = std::max(bounds.maxX, box.maxX);
    bounds.maxY = std::max(bounds.maxY, box.maxY);
}

// Inverted on purpose: the first Extend replaces all four sides, so a group starts with exactly
// the bounds of its first box.
constexpr TRect KNoBounds(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);

} // namespace

TType1NodeRecords::TType1NodeRecords(TType1Reader& reader, uint32_t count, int64_t recordsEnd)
{
    for (uint32_t i = 0; i < count; i++)
    {
        if (reader.Position() >= recordsEnd)
            throw TResult(KErrorCorrupt);
        const TType1RecordHeader header = ReadType1RecordHeader(reader);
        m_boxes.push_back(header.box.Thickened(true));
        m_positions.push_back(header.position);
        // The length counts from the record's own start, so this lands on the next header wherever
        // the header read stopped.
        reader.Seek(header.position + int64_t(header.length));
    }
    m_boxes.shrink_to_fit();
    m_positions.shrink_to_fit();
}

void TType1NodeRecords::BuildTree()
{
    const size_t n = m_boxes.size();
    if (n <= KGroup)
        return;
    // Sort-tile-recursive packing: the records sorted by the x of their centres, cut into
    // vertical slices of whole leaves, each slice sorted by the y of the centres.
    m_order.resize(n);
    for (size_t i = 0; i < n; i++)
        m_order[i] = uint32_t(i);
    // Twice the centre, which sorts the same as the centre. The 64-bit sum matters: two
    // coordinates of 2000000000 add up to more than an int32 holds.
    auto centreX = [&](uint32_t i) { return int64_t(m_boxes[i].minX) + m_boxes[i].maxX; };
    auto centreY = [&](uint32_t i) { return int64_t(m_boxes[i].minY) + m_boxes[i].maxY; };
    std::sort(m_order.begin(), m_order.end(), [&](uint32_t a, uint32_t b) { return centreX(a) < centreX(b); });
    const size_t leaves = (n + KGroup - 1) / KGroup;
    const size_t slices = size_t(std::ceil(std::sqrt(double(leaves))));
    // A multiple of KGroup, so that no leaf straddles two slices. For 100 records: 7 leaves, 3
    // slices, (7 + 2) / 3 = 3 leaves a slice, so slices of 48, 48 and 4 records.
    const size_t sliceSize = ((leaves + slices - 1) / slices) * KGroup;
    for (size_t start = 0; start < n; start += sliceSize)
    {
        const auto begin = m_order.begin() + std::ptrdiff_t(start);
        const auto end = m_order.begin() + std::ptrdiff_t(std::min(n, start + sliceSize));
        std::sort(begin, end, [&](uint32_t a, uint32_t b) { return centreY(a) < centreY(b); });
    }
    std::vector<TRect> level(leaves, KNoBounds);
    for (size_t k = 0; k < n; k++)
        Extend(level[k / KGroup], m_boxes[m_order[k]]);
    m_levels.push_back(std::move(level));
    // Levels are added until the top has at most KGroup groups: 1000 records give 63 leaves, then
    // 4 groups, and it stops there.
    while (m_levels.back().size() > KGroup)
    {
        const std::vector<TRect>& below = m_levels.back();
        std::vector<TRect> above((below.size() + KGroup - 1) / KGroup, KNoBounds);
        for (size_t k = 0; k < below.size(); k++)
            Extend(above[k / KGroup], below[k]);
        // This may move the vectors inside m_levels, so the reference below must not be used after
        // it.
        m_levels.push_back(std::move(above));
    }
}

void TType1NodeRecords::Find(const TRect& rect, std::vector<int64_t>& found)
{
    if (++m_searches == 2)
        BuildTree();
    // found may already hold results of earlier calls; only the part appended from here on is
    // sorted at the end.
    const size_t first = found.size();
    if (m_levels.empty())
    {
        for (size_t i = 0; i < m_boxes.size(); i++)
            if (m_boxes[i].Intersects(rect))
                found.push_back(m_positions[i]);
        return;
    }
    // The top level's groups first.
    std::vector<TGroup>& stack = m_stack;
    stack.clear();
    const size_t top = m_levels.size() - 1;
    for (size_t k = 0; k < m_levels[top].size(); k++)
        stack.push_back({top, k});
    while (!stack.empty())
    {
        const TGroup group = stack.back();
        stack.pop_back();
        if (!m_levels[group.level][group.index].Intersects(rect))
            continue;
        // Group 3 covers entries 48 to 63 of the level beneath, or of m_order for a leaf. The last
        // group may be partly filled, hence the min with the size.
        const size_t begin = group.index * KGroup;
        if (group.level == 0)
        {
            const size_t end = std::min(m_order.size(), begin + KGroup);
            for (size_t k = begin; k < end; k++)
                if (m_boxes[m_order[k]].Intersects(rect))
                    found.push_back(m_positions[m_order[k]]);
            continue;
        }
        const size_t end = std::min(m_levels[group.level - 1].size(), begin + KGroup);
        for (size_t k = begin; k < end; k++)
            stack.push_back({group.level - 1, k});
    }
    // Records follow one another in the file: their positions rise with their order.
    std::sort(found.begin() + std::ptrdiff_t(first), found.end());
}

uint64_t TType1NodeRecords::Bytes() const
{
    // The box tree counts from the start, built or not: it is built at the second search.
    const size_t n = m_boxes.size();
    uint64_t bytes = sizeof(*this) + m_boxes.capacity() * sizeof(TRect) + m_positions.capacity() * sizeof(int64_t);
    if (n > KGroup)
    {
        bytes += n * sizeof(uint32_t);
        // Follows the level sizes BuildTree makes, so the two must stay in step. The cache stores
        // this figure once, when the entry is added, and does not ask again after the tree is
        // built.
        for (size_t groups = (n + KGroup - 1) / KGroup;; groups = (groups + KGroup - 1) / KGroup)
        {
            bytes += sizeof(std::vector<TRect>) + groups * sizeof(TRect);
            if (groups <= KGroup)
                break;
        }
    }
    return bytes;
}

TType1NodeRecords* TType1NodeRecordCache::Get(TType1Reader& reader, int64_t first, uint32_t count,
                                                    int64_t recordsEnd)
{
    const auto it = m_index.find(first);
    if (it != m_index.end())
    {
        TEntry& entry = *it->second;
        // A hit needs the same count and end as well as the same start; otherwise the entry is
        // dropped and the records are read anew.
        if (entry.count == count && entry.recordsEnd == recordsEnd)
        {
            // Splicing moves the list node without invalidating its iterator, so m_index needs no
            // update.
            m_entries.splice(m_entries.begin(), m_entries, it->second);
            return entry.records.get();
        }
        m_total -= entry.bytes;
        m_entries.erase(it->second);
        m_index.erase(it);
    }

    TEntry entry;
    entry.first = first;
    entry.count = count;
    entry.recordsEnd = recordsEnd;
    try
    {
        reader.Seek(first);
        entry.records = std::make_unique<TType1NodeRecords>(reader, count, recordsEnd);
    }
    catch (const TResult&)
    {
        entry.records.reset();
    }
    // The list and index entries themselves, roughly.
    entry.bytes = (entry.records ? entry.records->Bytes() : 0) + sizeof(TEntry) + 64;
    // Drops the least recently used entries until the new one fits. An entry larger than the whole
    // limit empties the list and is still kept, since the caller needs its directory.
    while (!m_entries.empty() && m_total + entry.bytes > m_limit)
    {
        m_total -= m_entries.back().bytes;
        m_index.erase(m_entries.back().first);
        m_entries.pop_back();
    }
    m_total += entry.bytes;
    m_entries.push_front(std::move(entry));
    m_index[first] = m_entries.begin();
    return m_entries.front().records.get();
}

void TType1NodeRecordCache::Clear()
{
    m_entries.clear();
    m_index.clear();
    m_total = 0;
}

} // namespace Galdrimon
