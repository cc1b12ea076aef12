// Writing turn-expanded contraction hierarchies (routing/TECHBuilder.h) as the route table of
// a compiled map.
//
// The section starts with varint 2 then varint profile count, or, with hub labels, varint 3,
// u32 header length 8, u16 profile count and u16 1. One profile block follows per profile,
// each directly after the previous one. With S the position of a block's first byte, every
// offset and record identifier in the block is relative to S:
//
//   layer data offset   pos       offset of the road-object layer
//   next block          pos       offset of the next block; 0 in the last
//   profile             string    the profile as WriteAsXml writes it
//   arcs                per turn arc: ref from node, ref to node, varint turn cost (the
//                       arc's cost less its to node's), byte 0
//   shortcuts           the same with byte 1, then ref first and ref second arc
//   nodes               pos road object, varint cost, byte flags (1 restricted, 2 the
//                       road's reverse direction, 4 outside the hierarchy, 8 the last out
//                       arc is a loop), varint count and refs of the out arcs, the same for
//                       the in arcs, pos label (with labels); a loop (an arc or shortcut
//                       back to its own node) is an out arc only
//   labels              with labels, per node: varint count then (hub, cost, time, length)
//                       varints, forward then backward
//   road-object layer   a layer tree of the road objects, each with "_p" holding
//                       "<forward node>,<backward node>" (0 for a missing one)
//
// References have fixed widths and varints hold only costs and counts, so each block is
// written twice over the same bytes: the first pass fixes every position, the second
// writes every reference in its final form.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>
#include <utility>

namespace Galdrimon
{

class COutputFile;
struct TTileMapFile;
class CTECHBuilder;
struct CTECHBuilderList;
struct TTECHArc;
struct TTECHNode;

// The arc record (shortcut fields excluded): pos references, or coded positions.
void WriteTECHArc(COutputFile& file, const TTECHArc& arc, bool coded);
// The node record; the label position is written when it is not 0.
void WriteTECHNode(COutputFile& file, const TTECHNode& node, int64_t blockStart, bool coded, uint64_t labelPosition);

/*
Writes one pass (0 first) of one profile block at the file's position; tile code 0 is the
untiled table, whose layer covers the extent of the builder's first database (rect
otherwise). nextBlockField receives the position of the block's next-block field. Returns
whether the block had road objects and whether any object moved since the pass before.
Throws 9 when the stream has failed.
*/
std::pair<bool, bool> WriteTECHTable(CTECHBuilder& builder, COutputFile& file, int pass, uint16_t tileCode,
                                     const TRect& rect, int64_t& nextBlockField);

// Writes the whole untiled section. An object that moves in the second pass is an error
// that ends the program; throws 9 when the stream has failed.
void WriteTECHTables(CTECHBuilderList& list, COutputFile& file);

/*
Writes one pass (0 first) of a tile map's tiled table into the file named after the tile map's
file with ".route" appended: varint 2 with 5-byte positions, else 1; varint profile count; u32
12, u32 map set id, u16 tile code, the tile size as a byte twice; then one block per
profile, chained as in the untiled table, holding the arcs and shortcuts leaving the tile's
nodes, those nodes and the road objects of the tile, with coded references. The nodes
carry the tile codes of their squares. Returns whether any block had road objects, and
whether an object moved since the pass before; an object moving in the third pass is an
error that ends the program. Throws 9 when the file cannot be written, and the codes of
opening the tile map.
*/
std::pair<bool, bool> WriteTECHTile(CTECHBuilderList& list, const TTileMapFile& tileMap, int pass,
                                    uint32_t mapSetId, int32_t tileSize, unsigned positionWidth);

} // namespace Galdrimon
