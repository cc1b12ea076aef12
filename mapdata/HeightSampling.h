// Bilinear interpolation of height samples stored as big-endian signed 16-bit numbers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// The height at the fractional position (x, y) of a grid of width by height samples.
// Sample (column c, row r) is the big-endian signed 16-bit number at sample index
// offset + r * rowStride + c * step of `samples` (indices count samples, not bytes).
//
// The result mixes the sample at (floor x, floor y), its right neighbour, the one in the
// next row and the one right of that, weighted by the fractions of x and y; a neighbour
// equal to noData is left out of the mix (the other weights are scaled up to make one).
// In the last column the fraction of x is taken as 0, in the last row that of y. A
// position outside the grid, or one whose every contributing sample is noData, gives
// noData.
double SampleHeightBilinear(const uint8_t* samples, int32_t width, int32_t height, size_t rowStride, size_t step,
                            double x, double y, size_t offset, int32_t noData);

} // namespace Galdrimon
