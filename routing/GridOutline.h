// The outline of the filled cells of a grid: contours along the cell edges, their staircase
// steps straightened. Range outlines are made this way from the road pieces a search
// reached, drawn into a grid.
#pragma once

#include "geometry/Outline.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

/*
Traces the boundaries of the cells of a grid (width x height bytes, row after row; a byte
that is not 0 is a filled cell) and returns them as closed contours of corner points, corner
(x, y) being the top-left corner of cell (x, y). Outer boundaries run so that their signed
area (MPath::Area) is negative, holes the other way. A contour is kept when its outer area
is at least minOuterArea or its hole area at least minHoleArea. Contours of four or more
points are straightened: staircase runs become single edges that stay within one cell of the
traced corners; a contour that would lose a quarter of its area so (a few cells) keeps its
traced corners. The grid's bits 1 and 2 (values 2 and 4) are used to mark traced edges and
stay set. Throws 15 when the grid is smaller than width x height.
*/
COutline TraceGridOutline(std::vector<uint8_t>& grid, int32_t width, int32_t height, double minOuterArea,
                          double minHoleArea);

// The straightening of TraceGridOutline applied to a list of corner points of a closed
// contour.
std::vector<TPoint> StraightenGridContour(const std::vector<TPoint>& points);

} // namespace Galdrimon
