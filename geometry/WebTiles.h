// Tile arithmetic of the two tile schemes used for tile extents and tile lists.
//
// Web tiles: the Web Mercator square cut into 2^zoom by 2^zoom tiles. Plate carree
// tiles: the longitude/latitude rectangle cut into 2^(zoom+1) columns and 2^zoom rows.
// Column x counts from longitude -180 eastwards, row y from the north edge southwards.
//
// Every function returns a result code: 0, or KErrorInvalidArgument (15) for an argument
// outside its range (zoom above 21, unit shift above 6, degrees outside [-180, 180] x
// [-90, 90], tiles outside 0..n); on failure nothing is written to the outputs.
// Results are not clamped unless stated: a latitude beyond the Web Mercator range gives a
// row outside 0..n-1. Integer results saturate at the 32-bit limits (latitude +-90 maps
// to an infinitely distant row). Map units are metres times 2^unitShift of the default
// Web Mercator projection. All functions are pure and thread-safe.
#pragma once

#include <cstdint>

namespace Galdrimon
{

// Length of the equator, and half of it, in metres as the default Web Mercator sees them.
inline constexpr double KWebMercatorWorldSize = 40075016.68557844;
inline constexpr double KWebMercatorHalfWorldSize = 20037508.34278922;
inline constexpr uint32_t KMaxTileZoom = 21;

uint32_t DegreesToTile(double longitude, double latitude, uint32_t zoom, int32_t& x, int32_t& y);
// The north-west corner of tile (x, y); x = n and y = n name the east and south edges.
uint32_t TileToDegrees(uint32_t zoom, int32_t x, int32_t y, double& longitude, double& latitude);
// Column clamped to [0, n], row to [-1, n - 1].
uint32_t MapPointToTile(int32_t mapX, int32_t mapY, uint32_t unitShift, uint32_t zoom, int32_t& x, int32_t& y);
uint32_t TileToMapPoint(uint32_t zoom, int32_t x, int32_t y, uint32_t unitShift, int32_t& mapX, int32_t& mapY);
// A negative zoom counts as 0.
double TileSizeInMapUnits(int32_t zoom, uint32_t unitShift);

uint32_t DegreesToPlateCarreeTile(double longitude, double latitude, uint32_t zoom, int32_t& x, int32_t& y);
uint32_t PlateCarreeTileToDegrees(uint32_t zoom, int32_t x, int32_t y, double& longitude, double& latitude);
uint32_t MapPointToPlateCarreeTile(int32_t mapX, int32_t mapY, uint32_t unitShift, uint32_t zoom, int32_t& x,
                                   int32_t& y);
uint32_t PlateCarreeTileToMapPoint(uint32_t zoom, int32_t x, int32_t y, uint32_t unitShift, int32_t& mapX,
                                   int32_t& mapY);
double PlateCarreeTileSizeInMapUnits(int32_t zoom, uint32_t unitShift);

} // namespace Galdrimon
