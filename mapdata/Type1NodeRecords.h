// The record directory of an object-tree node of a compiled map file, and the cache that
// keeps the directories of the nodes searches have reached.
//
// A node stores its object records one after another, each starting with its length and
// box (Type1MapFile.h). The compiler cuts a layer only when it holds many objects or many
// bytes, so a node may hold thousands of records; a search that reads every record header
// to find the few whose box meets its area spends nearly all its time on headers it then
// skips. The directory holds the boxes and positions of a node's records in memory, with a
// packed bounding-box tree over them, so a later search of the node tests boxes in memory
// and seeks only to the records whose box meets its area. The file is not changed: the
// directory is made from the records as they are, when a search first reaches the node.
#pragma once

#include "geometry/Rect.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class TType1Reader;

class TType1NodeRecords
{
public:
    // Reads the headers of the count records that start at the reader's position and must
    // start before recordsEnd, as a search would: each record starts where the one before
    // ends. Throws the codes of ReadType1RecordHeader (10 for a bad length, 3 at the end of
    // the file) and 10 for a record that starts at or after recordsEnd. The count is not
    // trusted for a reservation.
    TType1NodeRecords(TType1Reader& reader, uint32_t count, int64_t recordsEnd);

    size_t Count() const { return m_positions.size(); }
    // The file position of the record at index i (in record order).
    int64_t Position(size_t i) const { return m_positions[i]; }
    // The box of record i, widened as ReadObject widens it (a box without width or height
    // is made one unit wide or high).
    const TRect& Box(size_t i) const { return m_boxes[i]; }
    // Appends to found, in increasing record order, the position of every record whose
    // widened box intersects the rectangle (TRect::Intersects): exactly the records whose
    // box test in ReadObject passes. The first search scans the boxes; the box tree is built
    // at the second, so that a node read once (a whole map drawn or copied once) costs no
    // more than reading its headers.
    void Find(const TRect& rect, std::vector<int64_t>& found);
    // Bytes of memory the directory holds, for the cache's limit.
    uint64_t Bytes() const;

private:
    // Entries per group of the packed tree: records per leaf, and groups per upper group.
    static constexpr size_t KGroup = 16;

    std::vector<TRect> m_boxes;
    std::vector<int64_t> m_positions;
    // Record indices in the tree's order: leaf k holds m_order[k * KGroup ...].
    std::vector<uint32_t> m_order;
    // The bounds of each level's groups, leaves first; group k of level l + 1 covers groups
    // k * KGroup ... of level l. Empty for a node of at most KGroup records, which is
    // scanned whole.
    std::vector<std::vector<TRect>> m_levels;
    uint32_t m_searches = 0;
    // The groups still to look into during Find, as (level, index); kept between searches
    // so that a search allocates nothing once it has grown.
    struct TGroup
    {
        size_t level;
        size_t index;
    };
    std::vector<TGroup> m_stack;

    void BuildTree();
};

// Directories of the nodes searches have reached, by the file position of a node's first
// record, most recently used first, within a byte limit.
class TType1NodeRecordCache
{
public:
    static constexpr uint64_t KDefaultLimit = 16777216;

    // The directory of the node whose count records start at first and must start before
    // recordsEnd: the cached one, or one read through the reader (whose position this moves).
    // Null when the records cannot be read (corrupt or cut short); that is remembered, and
    // the caller reads the records one by one, meeting the error where the records have it.
    // The directory stays valid until the next call or Clear.
    TType1NodeRecords* Get(TType1Reader& reader, int64_t first, uint32_t count, int64_t recordsEnd);
    void Clear();
    uint64_t Total() const { return m_total; }
    size_t Count() const { return m_entries.size(); }

private:
    struct TEntry
    {
        int64_t first = 0;
        uint32_t count = 0;
        int64_t recordsEnd = 0;
        // Null for records that could not be read.
        std::unique_ptr<TType1NodeRecords> records;
        uint64_t bytes = 0;
    };
    using TList = std::list<TEntry>;
    TList m_entries;
    std::unordered_map<int64_t, TList::iterator> m_index;
    uint64_t m_total = 0;
    uint64_t m_limit = KDefaultLimit;
};

} // namespace Galdrimon
