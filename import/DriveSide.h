// Which side of the road traffic keeps to, looked up in a fixed tree of rectangles (in
// degrees) covering the regions of the world where the side is known. Constant data: the
// lookups may run on any thread.
#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

// The driving side at a point in 2^-21 degree: 1 drive on left, 2 drive on right, 0 when
// unknown. The deepest region that contains the point answers (first of siblings in
// order); a region's bounds are half-open (minimum inside, maximum outside).
int32_t FindDrivingSideOfPoint(const TPoint& point);

// The driving side of a rectangle in 2^-21 degree: the first region of a level that
// overlaps the rectangle must contain it whole, else the answer is 0; then its children
// are asked the same way.
int32_t FindDrivingSideOfRect(const TRect& rect);

} // namespace Galdrimon
