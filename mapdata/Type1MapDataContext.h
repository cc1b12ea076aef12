// CType1MapDataContext: one search of a layer of a compiled map file. It walks the layer's
// object tree chosen for the query's resolution, visiting nodes in increasing file position,
// reads the object records of every node that overlaps the query area and hands out the
// objects that pass the query's tests, clipped as the query asks.
//
// Object records are rejected before anything is made: first by their box against the
// clip rectangle, then by their integer attribute against the query's bound (which ends
// the node: records are stored in increasing order of it), then by the query's tests on
// the raw record when the tests need no attribute text.
//
// An empty query rectangle means the whole layer: the search then starts from the tree's
// root rectangle, the map extent grown by one unit at its maximum edges, so that an object
// whose box starts on the extent's maximum x or y is found too. One thread at a time; a
// context must not outlive its database.
//
// The first search that reaches a node reads the headers of all its records into the
// database's node-record cache (Type1NodeRecords.h); searches then take the records whose box
// meets the clip rectangle from there, in file order, and read only those. A node whose
// records cannot be read that way is read record by record as before.
//
// A tree is read only within its size, and a node's records only up to its first child's
// record: a corrupt count or child position is corrupt data (10), never a read of another
// layer's objects or a walk over the same bytes again and again.
#pragma once

#include "geometry/ClipRegion.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapFile.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CType1MapDataBase;

class CType1MapDataContext : public CMapDataContext
{
public:
    explicit CType1MapDataContext(CType1MapDataBase& database);
    ~CType1MapDataContext() override;

    bool StartQuery() override;
    std::unique_ptr<CMapObject> NextObject() override;
    // Records are tested against the query's meetRect on their geometry, before their text.
    bool TestsMeetRect() const override { return true; }

private:
    struct TPending
    {
        TType1TreeNode node;
        uint64_t order;
        bool operator>(const TPending& other) const
        {
            return node.position != other.node.position ? node.position > other.node.position : order > other.order;
        }
    };

    CType1MapDataBase& m_database;
    // The nodes still to visit, a heap with the lowest position (then the earliest pushed)
    // on top; a vector of its own so that a new start keeps its storage.
    std::vector<TPending> m_pending;
    void PushPending(const TType1TreeNode& node);
    uint64_t m_order = 0;
    uint32_t m_objectsLeft = 0;
    int32_t m_layerIndex = -1;
    int64_t m_sectionStart = 0;
    // The file position where the current node's object records must end.
    int64_t m_recordsEnd = 0;
    // The region records must meet: the query's own (kept by the base for the context's
    // life), or for a whole-layer query the root's rectangle, made only then.
    const TClipRegion* m_clipRegion = nullptr;
    std::unique_ptr<TClipRegion> m_wholeRegion;
    // The rectangle that nodes and record boxes must meet: the clip region's, cut to the
    // query's search rectangle when it has one.
    TRect m_searchRect;
    int32_t m_clipMode = 0;
    std::vector<TType1TreeNode> m_children;
    // With the node's record directory: the positions of the current node's records whose
    // box meets the clip rectangle, and the next one to read (m_objectsLeft counts what is
    // left of them). Without it (m_byDirectory false) the records are read in turn.
    bool m_byDirectory = false;
    std::vector<int64_t> m_candidates;
    size_t m_nextCandidate = 0;
};

} // namespace Galdrimon
