// The generated "graticule" layer (lines of longitude and latitude at intervals in
// degrees, made in degrees before projection) and "grid" layer (lines of constant x and y
// at intervals in kilometres, made in map units after projection). Each line is made once,
// by the coarsest interval that has it, which is its integer attribute (seconds of arc for
// the graticule, metres for the grid).
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace Galdrimon
{

// The label of a graticule line at a longitude or latitude in degrees: degrees, minutes
// and seconds with the hemisphere letter, e.g. "12° 30' N", "0° 15' W", "0° 0' 0.5\" N".
std::string GraticuleLabel(double degrees, bool latitude);

// The attribute text of a grid line at a position in metres: the label (the metres as a
// decimal number), then "_grid_m" (the metres within the kilometre, three digits) and
// "_grid_k0", "_grid_k1", ... (the characters of the whole kilometres from the right).
std::string GridAttributes(int64_t metres);

// Whether the line at a position (degrees or kilometres) is made by a coarser interval
// than the one at index i: some larger interval divides round(position × factor) when both
// are taken times the factor (3600 for degrees, 1000 for kilometres) and rounded.
bool MadeByCoarserInterval(double position, std::span<const double> intervals, size_t i, double factor);

} // namespace Galdrimon
