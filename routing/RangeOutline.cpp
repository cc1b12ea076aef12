/*
 * Turns lines into closed outlines by way of a coarse grid: the cell size follows from the bounds,
 * the lines are drawn into the cells, and the traced cell corners are scaled back to map units.
 * Drawing and scaling back share one cell size and one origin, the corner of the bounds, so a
 * change to either must reach both. Cutting a path at a fraction of its length stands apart and
 * uses no grid.
 */
#include "routing/RangeOutline.h"

#include "geometry/Contour.h"
#include "geometry/Path.h"
#include "routing/GridOutline.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace Galdrimon
{

namespace
{

// With one byte a cell, this bounds the grid of MakeRangeOutline to 1 MiB.
constexpr int64_t KMaxCells = 1024;

int64_t Cells(int64_t extent, int64_t cell)
{
    // One more than the whole cells in the extent, so that a point on the far edge has a cell:
    // extent 64 with cell 32 gives 3, and offset 64 falls in cell 2.
    return (extent + cell) / cell;
}

} // namespace

int32_t RangeOutlineCellSize(const TRect& bounds, double resolution)
{
    // Written as a negation so that a NaN takes the default too.
    if (!(resolution > 0))
        resolution = 1;
    const double wanted = std::floor(32 / resolution);
    // The limits are applied before the conversion, since a tiny resolution makes a quotient too
    // large for an integer.
    int64_t cell = wanted < 1 ? 1 : wanted > 1073741824.0 ? 1073741824 : int64_t(wanted);
    // An extent of 100000 with cell 32 needs 3126 cells, with 64 still 1563, and with 128 only
    // 782, where the doubling stops.
    while (Cells(bounds.Width(), cell) > KMaxCells || Cells(bounds.Height(), cell) > KMaxCells)
        cell *= 2;
    return int32_t(std::min<int64_t>(cell, INT32_MAX));
}

COutline MakeRangeOutline(const MPath& lines, double resolution)
{
    const TRect bounds = lines.Bounds();
    if (bounds.Width() < 1 || bounds.Height() < 1)
        return COutline();
    const int64_t cell = RangeOutlineCellSize(bounds, resolution);
    const int64_t columns = Cells(bounds.Width(), cell), rows = Cells(bounds.Height(), cell);
    std::vector<uint8_t> grid(size_t(columns * rows), 0);
    // The edge neighbours join cells that a diagonal step leaves touching only at a corner. Those
    // beyond the grid are dropped.
    const auto fill = [&](int64_t x, int64_t y)
    {
        static constexpr int64_t KAround[5][2] = {{0, 0}, {-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (const auto& d : KAround)
        {
            const int64_t cx = x + d[0], cy = y + d[1];
            if (cx >= 0 && cy >= 0 && cx < columns && cy < rows)
                grid[size_t(cy * columns + cx)] = 1;
        }
    };
    const auto cellOf = [&](const TPoint& p, int64_t& x, int64_t& y)
    {
        x = (int64_t(p.x) - bounds.minX) / cell;
        y = (int64_t(p.y) - bounds.minY) / cell;
    };
    for (size_t c = 0; c < lines.ContourCount(); c++)
    {
        const TContour contour = lines.ContourAt(c);
        if (contour.PointCount() < 2)
            continue;
        for (size_t k = 1; k < contour.PointCount(); k++)
        {
            int64_t x0, y0, x1, y1;
            cellOf(contour.XY(k - 1), x0, y0);
            cellOf(contour.XY(k), x1, y1);
            // Bresenham's line from cell to cell.
            const int64_t dx = std::llabs(x1 - x0), dy = -std::llabs(y1 - y0);
            const int64_t sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            int64_t error = dx + dy;
            for (;;)
            {
                fill(x0, y0);
                if (x0 == x1 && y0 == y1)
                    break;
                // Both tests use the error from before either step, so one pass may move in x and
                // y together. From (0,0) to (2,1) the cells are (0,0), (1,1) and (2,1).
                const int64_t e2 = 2 * error;
                if (e2 >= dy)
                {
                    error += dy;
                    x0 += sx;
                }
                if (e2 <= dx)
                {
                    error += dx;
                    y0 += sy;
                }
            }
        }
    }
    COutline traced = TraceGridOutline(grid, int32_t(columns), int32_t(rows), 1.0, double(columns * rows) / 100);
    COutline outline;
    for (size_t c = 0; c < traced.ContourCount(); c++)
    {
        const TContour contour = traced.ContourAt(c);
        CContour& result = outline.AppendContour();
        for (size_t k = contour.PointCount(); k-- > 0;)
        {
            const TPoint p = contour.XY(k);
            // cell is 64 bits wide, so the product is formed in 64 bits and limited only
            // afterwards.
            result.AppendPoint(
                TOutlinePoint(int32_t(std::clamp<int64_t>(p.x * cell + bounds.minX, INT32_MIN, INT32_MAX)),
                              int32_t(std::clamp<int64_t>(p.y * cell + bounds.minY, INT32_MIN, INT32_MAX))));
        }
        result.SetClosed(true);
    }
    return outline;
}

void AppendPathPrefix(MWritableContour& contour, const MContour& path, double whole, double part)
{
    const size_t count = path.PointCount();
    if (count == 0)
        return;
    const double length = path.Length();
    // For a path 200 long, part 30 of whole 120 gives distance 50.
    const double distance = whole > 0 ? length * part / whole : length;
    int32_t segment = -1;
    const TPointFP point = path.PointAtDistance(distance, 0, &segment);
    // If no segment is reported, only the first point is copied before the end point.
    const size_t last = segment < 0 ? 0 : std::min(size_t(segment), count - 1);
    for (size_t k = 0; k <= last; k++)
        contour.AppendPoint(path.PointAt(k));
    contour.AppendPoint(TOutlinePoint(int32_t(std::lround(point.x)), int32_t(std::lround(point.y))));
}

} // namespace Galdrimon
