// Tiled contraction-hierarchy data: each tile map of a run gets, as section 16, the part of
// the run's hierarchies whose nodes lie in its degree square. The section starts with a
// header of 12 bytes (u32 12, u32 map set id, u16 tile code, the tile size twice as bytes),
// then one table per profile chained as in an untiled table (compiler/ContractionHierarchyTable.h)
// but holding only the tile's nodes and the arcs starting at them, with coded references.
#pragma once

#include "compiler/CompileParameters.h"
#include "compiler/ContractionHierarchyTable.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <string>
#include <vector>

namespace Galdrimon
{

class CContractionHierarchyBuilder;

// What the first pass over the tiles leaves for the second: per builder and tile code.
using TTiledTableStates = std::map<std::pair<size_t, uint16_t>, TContractionHierarchyTableState>;

/*
Writes one pass of a tile map's section 16 into the file named after the tile map's file
with ".route" appended, with the given position width. The builders' nodes carry their tiles
(SetNodeTiles). The tile's code is that of its rectangle's south-west corner (2^-21 degree
units, whole degrees truncated toward zero) with size 1; the arc layers cover the tile
map's extent grown by one map unit. Returns true when at least one arc was written. Throws 9
when the file cannot be written, and the codes of opening the tile map.
*/
bool WriteTiledRouteData(std::vector<std::unique_ptr<CContractionHierarchyBuilder>>& builders,
                         const TTileMapFile& tileMap, bool firstPass, uint32_t mapSetId, int32_t tileSize,
                         unsigned positionWidth, TTiledTableStates& states);

// The code of a tile map: that of the south-west corner of its rectangle (2^-21 degree units).
uint16_t TileMapCode(const TRect& rectangle);

// The extent of the written tile map of that file name, grown by one unit on every side
// (where that stays within 32 bits): the rectangle its route objects are searched in.
TRect TileMapSearchExtent(const std::string& fileName);

// The 12-byte header of a tile's route table: u32 12, the map set id, the tile code and the
// tile size twice.
void WriteTileTableHeader(COutputFile& file, uint32_t mapSetId, uint16_t code, int32_t tileSize);

} // namespace Galdrimon
