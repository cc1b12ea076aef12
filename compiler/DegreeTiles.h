// Squares of whole degrees: the tiles of tiled route data (one map per square) and of
// height-tile folders (one file per one-degree square). A square is named after its
// south-west corner; the grid of squares of one size is anchored at 180 degrees west and
// 90 degrees south.
//
// Also the split of a rectangle of 2^-21 degree units at the antimeridian, for extents
// reaching past 180 degrees east.
#pragma once

#include "base/String.h"
#include "geometry/Rect.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Galdrimon
{

// 180 degrees and 360 degrees in 2^-21 degree units.
constexpr int32_t KDegreeUnits = 1 << 21;
constexpr int32_t KDegrees180 = 180 * KDegreeUnits;
constexpr int64_t KDegrees360 = int64_t(360) * KDegreeUnits;

// The south-west corner of a degree square.
struct TDegreeSquare
{
    int32_t x = 0;  // longitude in whole degrees
    int32_t y = 0;  // latitude in whole degrees
    bool operator==(const TDegreeSquare&) const = default;
};

// The corner of the square of `size` degrees that holds the point (longitude, latitude in
// degrees). A size below 1 counts as 1; coordinates that are not numbers give the grid's
// origin, and the result saturates far outside the world instead of overflowing.
TDegreeSquare SnapToDegreeGrid(double longitude, double latitude, int32_t size);

// The name of the square at corner (x, y): "N51W001" for size 1 (or less), "N48E008_2x2"
// for size 2 and more.
CString MakeDegreeTileName(int32_t x, int32_t y, int32_t size);

// The name of the tile map of tiled route data for the square at corner (x, y): the output's
// name without its extension (the text from the last '.' after the last '/'), "_", the
// square's name and ".qvf1".
std::string TileMapName(const std::string& outputName, int32_t x, int32_t y, int32_t size);

// Whether fileName (without folder) is a name TileMapName gives for an output of the file
// name outputFileName (without folder), for some square of some size.
bool IsTileMapName(std::string_view fileName, std::string_view outputFileName);

// Splits a rectangle of 2^-21 degree units whose maximum x may exceed 180 degrees east.
// Returns false with `first` the rectangle and `second` empty when it lies west of 180
// degrees; otherwise true with `first` the part up to 180 degrees and `second` the part
// beyond, moved west by 360 degrees (or, when the whole rectangle lies beyond 180 degrees,
// `first` the moved rectangle and `second` empty).
bool SplitAtAntimeridian(const TRect& rect, TRect& first, TRect& second);

} // namespace Galdrimon
