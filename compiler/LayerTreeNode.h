// CLayerTreeNode: one node of a layer's spatial tree, and the writer of the trees of a
// compiled map file.
//
// Node record (positions relative to the start S of the section holding the tree, in the
// file's position width):
//
//   child field     u16      number of children minus 1 (1 for a split node), 0 for a leaf
//   per child       u32      split key
//                   position the child's record, 0 when the child is empty (no record)
//   object count    u32      records held by this node
//   records                  one object record per index, in index order
//   children                 each child's record in order, directly after the objects
//
// A node with neither objects nor children writes nothing. The identifier of a written
// object becomes the file position of its record.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CLayerBuilder;
class COutputFile;

// The objects that the indexes of tree nodes refer to, as the tree writer uses them.
class MLayerObjectRecords
{
public:
    // Writes the record of entry `index` at the file's current position and sets the
    // object's identifier to that position; changed, when given, is set when the position
    // differs from the identifier before. Returns false, writing nothing, when the entry
    // holds no object.
    virtual bool WriteObjectRecord(COutputFile& file, uint32_t index, bool* changed) = 0;

protected:
    ~MLayerObjectRecords() = default;
};

class CLayerTreeNode
{
public:
    explicit CLayerTreeNode(MLayerObjectRecords* objectTable = nullptr, CLayerBuilder* builder = nullptr)
        : objectTable(objectTable), builder(builder)
    {
    }

    // Writes this node and its subtree at the file's current position; sectionStart is the
    // position node positions are relative to. objectCount receives the number of objects in
    // the subtree; changed, when given, is set when any object's record position differs
    // from its identifier before writing. The store-centres setting is the file's.
    void Write(COutputFile& file, int64_t sectionStart, int64_t& objectCount, bool storeCentres,
               bool* changed = nullptr);

    // Appends the indexes of every descendant to this node's list (each node before its
    // children) and removes the children.
    void Collapse();

    bool IsEmpty() const { return objectIndexes.empty() && children.empty(); }

    // The file offset at which this node's position was written in its parent (or in a
    // layer directory for a root); set while writing.
    int64_t positionSlot = 0;
    MLayerObjectRecords* objectTable;
    CLayerBuilder* builder;
    // The region of the node in map units.
    TRect rectangle;
    // The key its parent writes for it: the cut position for a first child, the parent's
    // maximum on the cut axis for a second.
    int32_t key = 0;
    // None or two.
    std::vector<std::unique_ptr<CLayerTreeNode>> children;
    // The objects held by this node itself, in non-decreasing signed integer-attribute
    // order; readers stop scanning a node at the first object above what they look for.
    std::vector<uint32_t> objectIndexes;
};

} // namespace Galdrimon
