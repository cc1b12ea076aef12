// Tile codes of tiled route data: the squares of a degree grid (1, 2, 4, 8 or 16 degrees a
// side) numbered so that one 16-bit code names a square of any of these sizes.
#pragma once

#include <cstdint>
#include <set>

namespace Galdrimon
{

/*
The code of the square of `size` degrees holding a point: size x (row x 360 + column) + 181,
with column floor((longitude + 180) / size) and row floor((latitude + 90) / size). The
eastern edge (longitude 180) and the north pole belong to the last column and row, so that
every point of the world has a code of its own side of the grid.
*/
uint16_t TileCode(double longitude, double latitude, int32_t size);

/*
The code of the square holding a point among the squares in `written` (those that get a tile
map): the point's own square, or, for a point on the west or south edge of a square that is not
written, the written square that edge closes (data ending on a whole degree: a position's way
through the map's projection and back may carry it a few ten-millionths of a degree past the
line). Returns the point's own square's code when neither is written.
*/
uint16_t WrittenTileCode(double longitude, double latitude, int32_t size, const std::set<uint16_t>& written);

} // namespace Galdrimon
