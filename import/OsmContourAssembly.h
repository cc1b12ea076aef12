// The contour work behind OpenStreetMap objects made of several ways: chaining open contours
// that share end points, checking rings and orienting them.
//
// A ring is a contour of at least 4 points whose first point equals its last. The ring sum S
// of a contour is the sum over its points j of y_j * x_(j+1) - x_j * y_(j+1), wrapping from
// the last point to the first, in double precision: twice the negative of the usual signed
// area. Outer rings are oriented to S >= 0 and inner rings to S <= 0 (S < 0 when not
// degenerate).
#pragma once

#include "geometry/Contour.h"

#include <cstddef>
#include <vector>

namespace Galdrimon
{

using TOsmContourList = std::vector<COnCurveContour>;

// True when the points form a ring: at least 4 of them, the first equal to the last.
bool IsOsmRing(const TPoint* points, size_t count);
// The ring sum S of the points.
double OsmRingSum(const TPoint* points, size_t count);

/*
Appends the points of one way to a list of open contours and chains it to the others. A
contour of more than one point, or any contour when first is set, is appended (its points
in reverse order when reversed is set); a single point that is not the first is ignored.
An appended contour of more than one point is joined (OsmJoinContour) to another contour
that it continues and, when that happened, the result once more, so that a way closing the
gap between two chains leaves one contour. Returns true when the points were appended.
*/
bool OsmAddContour(TOsmContourList& list, const TPoint* points, size_t count, bool first, bool reversed);

/*
Joins the contour at index to the first other contour of the list (in list order) that is
open, has at least 2 points and shares an end point with it, in this order of tests, F and
L being the contour's first and last points and D and E the other's:
  F = E: the contour is appended to the other without its first point;
  L = D: it is put in front of the other without its last point;
  L = E: it is appended reversed without its last point;
  F = D: it is put in front reversed (its points from the last down to the second).
The contour at index is removed. Returns the joined contour's index after the removal, or -1
when nothing matched (the list is then unchanged).
*/
int OsmJoinContour(TOsmContourList& list, size_t index);

/*
Checks and orients the rings of a polygon: a contour that is not a ring is emptied; a ring
is marked closed and reversed when its sum S is negative (outer) or when S is 0 or more
(inner). Returns the number of rings.
*/
size_t OrientOsmRings(TOsmContourList& list, bool outer);

} // namespace Galdrimon
