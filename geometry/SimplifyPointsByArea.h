// Thinning of point arrays by an area tolerance. Used by MWritableContour::Simplify and by
// the importers' arena objects; it lives in geometry because geometry calls it and the
// importers sit above geometry.
//
// The rule: a running sum of triangle areas (reference point, point, following point) is
// kept; a point is kept, and becomes the reference with the sum restarting at 0, once the
// sum reaches the tolerance (an area, in squared coordinate units).
// - Fewer than 3 points: returned unchanged.
// - Open arrays keep the first point (the first reference) and the last point always, so
//   at least 2 points remain.
// - Closed arrays start with the last point as reference; every point is eligible; the
//   point after the last is the original first point. The result may be 0.
// The kept points are written to the front of the array in order; the new count is
// returned. No allocation; not thread-safe on a shared array.
#pragma once

#include <cstddef>

#include "geometry/Point.h"

namespace Galdrimon
{

size_t SimplifyPointsByArea(TPoint* points, size_t count, bool closed, double tolerance);
// The same rule on outline points; kept points keep their types.
size_t SimplifyOutlinePointsByArea(TOutlinePoint* points, size_t count, bool closed, double tolerance);

} // namespace Galdrimon
