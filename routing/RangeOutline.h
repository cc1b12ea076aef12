// Range outlines: the road pieces a search reached within a limit, turned into the area
// they cover; and the cutting of a path at a fraction of its length, with which the pieces
// of partly reached roads are made.
#pragma once

#include "geometry/Outline.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

class MContour;
class MPath;
class MWritableContour;

// The side of the grid cells MakeRangeOutline uses for lines with these bounds: 32 /
// resolution map units (whole, at least 1), doubled until the grid is at most 1024 cells
// in each direction. A resolution that is not positive counts as 1.
int32_t RangeOutlineCellSize(const TRect& bounds, double resolution);

/*
The area covered by lines: every segment is drawn into a grid of cells (RangeOutlineCellSize)
with Bresenham's algorithm, each cell it passes taking its four edge neighbours with it, and
the filled cells are traced (TraceGridOutline: smallest outer area 1 cell, smallest hole one
hundredth of the cells), the contours reversed and put back into map coordinates. Lines
whose bounds are less than 1 unit wide or high give an empty outline. The router's scale
(metres per map unit) as resolution gives cells of 32 metres.
*/
COutline MakeRangeOutline(const MPath& lines, double resolution);

/*
Appends to contour the beginning of path up to the fraction part / whole of its length:
the path's points up to the segment where that length falls, then the point there, rounded
to whole units (halves away from zero). A whole that is not positive takes the whole path.
*/
void AppendPathPrefix(MWritableContour& contour, const MContour& path, double whole, double part);

} // namespace Galdrimon
