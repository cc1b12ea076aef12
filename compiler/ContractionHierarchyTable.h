// Writing contraction hierarchies (routing/ContractionHierarchyBuilder.h) as the route table of
// a compiled map: section 11, whose arcs refer to the map's road objects, or section 14,
// whose arcs carry their own geometry as map objects.
//
// The section holds one table per profile, each starting where the one before ends. With T
// the position of a table's first byte, and every offset relative to T:
//
//   restriction offset  u32       offset of the restriction lists
//   layer offset        pos       offset of the arc layer
//   version             varint    2
//   profile             string    the profile as WriteAsXml writes it
//   island arcs         varint count, then the offset (pos) of each standard arc lying on a
//                       small island, ascending (absent from older tables, whose readers
//                       skip to the next-table field)
//   next table          pos       offset of the next table; 0 in the last
//   restriction lists   varint count; per list varint entry count and varint entries
//   nodes               per node in contraction order: svarint x, svarint y, varint count
//                       of its upward arcs, the pos of each arc's record
//   standard arcs       header (pos start node, pos end node, varint distance, varint
//                       restriction list, varint route flags); then in section 11 varint
//                       object identifier, varint first point, varint point count, in
//                       section 14 the pos of the arc's map object; then a byte of junction
//                       flags
//   shortcuts           header (route flags: one-way bits only); a zero object reference
//                       (varint 0 in section 11, pos 0 in section 14); the pos of the first
//                       and the second arc; varint cost
//   arc layer           a layer tree of one line object per standard arc (layer "_route",
//                       "_route1" ...) whose integer attribute is the arc record's offset,
//                       or 0 with the offset in decimal in "_p" when it needs more than 32 bits
//
// Every reference has a fixed width, so the writer writes each table twice: the first pass
// finds the positions, the second writes the same bytes with every reference filled in.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CContractionHierarchyBuilder;
class COutputFile;
struct TDividedArcLayer;

// What one table's first pass leaves for its second.
struct TContractionHierarchyTableState
{
    uint32_t restrictionOffset = 0;
    uint64_t layerOffset = 0;
    int64_t end = 0;
    // A tile's table: the restriction lists its arcs use, renumbered from 1 in the first pass.
    std::vector<std::vector<uint32_t>> tileRestrictionLists;
    // The arc layer's tree divided ahead (DivideArcLayerAhead), or null; the first pass waits
    // for it.
    std::shared_ptr<TDividedArcLayer> dividedLayer;
};

/*
Starts dividing, on a worker, the arc layer over `extent` of the untiled table whose arcs refer
to their roads (section 11) that `builder` is to get, and returns what the table's writing takes
the tree from (WriteContractionHierarchyTables); null for any other table. Meant for the time
the graph is contracted, which leaves the arc objects alone: the division reads their geometry
and the sizes of their records, which depend on their attributes, given here as the first pass
gives them where every record's offset takes at most 32 bits (where one takes more, the second
pass divides the layer afresh). The tree is the one the second pass would divide. The builder
must outlive what is returned; what goes waits for its division.
*/
std::shared_ptr<TDividedArcLayer> DivideArcLayerAhead(CContractionHierarchyBuilder& builder, const TRect& extent);

/*
Writes one table at the file's position; the arc layer's tree covers `extent`, and arcs
lying wholly outside it are left out of the layer. nextTableField receives the position of
the table's next-table field. Returns true when at least one arc was written, or the layer of
a tile holds a copy of another tile's arc that crosses it (a tile with no arc of its own still
needs its table for those roads to be found there). In the second
pass an arc whose map object has no position (left out of the layer) logs an error naming
it, which ends the program (46).

With a tile code other than 0 (nodes given their tiles by SetNodeTiles) the table is that
tile's part of the hierarchy: the nodes of the tile and the arcs and shortcuts starting at
them; node and arc references are coded positions (tile code << 32, or << 40 with 5-byte
positions, | offset from the start of the tile's table that holds the record); the first
pass gives the tile's arcs the indices of their lists among the tile's own lists (the
state's, kept for the second pass); the version is 3 with 5-byte positions.
*/
bool WriteContractionHierarchyTable(CContractionHierarchyBuilder& builder, COutputFile& file, bool firstPass,
                                    const TRect& extent, TContractionHierarchyTableState& state,
                                    int64_t& nextTableField, uint16_t tileCode = 0);

// Writes the section body, one table per builder, the tables chained by their next-table
// fields; the layers cover the extent of each builder's first database. Throws 9 when the
// file's stream has failed. `divided`, when not empty, holds at i builder i's arc layer
// divided ahead over that extent (DivideArcLayerAhead), or null.
void WriteContractionHierarchyTables(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                     COutputFile& file,
                                     const std::vector<std::shared_ptr<TDividedArcLayer>>& divided = {});
void WriteContractionHierarchyTables(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                                     COutputFile& file, const TRect& extent,
                                     const std::vector<std::shared_ptr<TDividedArcLayer>>& divided = {});

} // namespace Galdrimon
