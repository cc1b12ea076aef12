// Writing the layer trees of a compiled map file.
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

#include "compiler/LayerTreeNode.h"

#include <cstdint>

namespace Galdrimon
{

class CMapObjectTable;
class COutputFile;

// The objects that the indexes of tree nodes refer to, as the tree writer uses them.
class MLayerObjectRecords
{
public:
    // Writes the record of entry `index` at the file's current position and sets the
    // object's identifier to that position; changed, when given, is set when the position
    // differs from the identifier before. Returns false, writing nothing, when the entry
    // holds no object.
    virtual bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) = 0;

protected:
    ~MLayerObjectRecords() = default;
};

// The records of the objects of the layer builder's table.
class CObjectTableRecords final : public MLayerObjectRecords
{
public:
    explicit CObjectTableRecords(CMapObjectTable& table) : m_table(table) {}
    bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) override;

private:
    CMapObjectTable& m_table;
};

// Writes a node and its subtree at the file's current position; sectionStart is the
// position node positions are relative to. objectCount receives the number of objects in
// the subtree; changed, when given, is set when any object's record position differs from
// its identifier before writing. Each written node's file position becomes the offset at
// which its parent wrote its position.
void WriteLayerTree(COutputFile& file, CLayerTreeNode& node, int64_t sectionStart, int64_t& objectCount,
                    MLayerObjectRecords& records, bool* changed = nullptr);

} // namespace Galdrimon
