#include "routing/GridOutline.h"

#include "base/Result.h"
#include "geometry/Contour.h"

#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

// Edge marks of a filled cell.
constexpr uint8_t KLeftEdgeTraced = 2;
constexpr uint8_t KRightEdgeTraced = 4;

enum TStep : int
{
    KDown = 0,
    KRight = 1,
    KUp = 2,
    KLeft = 3
};

constexpr int KDx[4] = {0, 1, 0, -1};
constexpr int KDy[4] = {1, 0, -1, 0};

class TGrid
{
public:
    TGrid(std::vector<uint8_t>& cells, int32_t width, int32_t height) : m_cells(cells), m_width(width), m_height(height)
    {
    }
    bool Filled(int64_t x, int64_t y) const
    {
        return x >= 0 && y >= 0 && x < m_width && y < m_height && m_cells[size_t(y * m_width + x)] != 0;
    }
    uint8_t& Cell(int64_t x, int64_t y) { return m_cells[size_t(y * m_width + x)]; }
    void Mark(int64_t x, int64_t y, uint8_t mark)
    {
        if (Filled(x, y))
            Cell(x, y) |= mark;
    }

private:
    std::vector<uint8_t>& m_cells;
    int32_t m_width;
    int32_t m_height;
};

// Traces one boundary from a start corner and direction; the corners where it turns.
std::vector<TPoint> Trace(TGrid& grid, int32_t x0, int32_t y0, int direction, size_t maxSteps)
{
    std::vector<TPoint> points{TPoint(x0, y0)};
    int32_t x = x0, y = y0;
    int previous = -1;
    for (size_t step = 0; step < maxSteps; step++)
    {
        if (direction == KDown)
            grid.Mark(x, y, KLeftEdgeTraced);
        else if (direction == KUp)
            grid.Mark(x - 1, y - 1, KRightEdgeTraced);
        x += KDx[direction];
        y += KDy[direction];
        if (x == x0 && y == y0)
            return points;
        const TPoint corner(x, y);
        if (direction == previous)
            points.back() = corner;
        else if (points.back() != corner)
            points.push_back(corner);
        previous = direction;
        const bool upperLeft = grid.Filled(x - 1, y - 1), upperRight = grid.Filled(x, y - 1);
        const bool lowerLeft = grid.Filled(x - 1, y), lowerRight = grid.Filled(x, y);
        switch (direction)
        {
        case KDown:
            direction = lowerLeft ? KLeft : lowerRight ? KDown : KRight;
            break;
        case KLeft:
            direction = upperLeft ? KUp : lowerLeft ? KLeft : KDown;
            break;
        case KUp:
            direction = upperRight ? KRight : upperLeft ? KUp : KLeft;
            break;
        default:
            direction = lowerRight ? KDown : upperRight ? KRight : KUp;
            break;
        }
    }
    // A boundary longer than the grid has edges cannot happen; give up on it.
    return {};
}

double SignedArea(const std::vector<TPoint>& points)
{
    const TContour contour(points.data(), points.size(), true);
    return contour.Area();
}

// Angle of a vector relative to a base angle, within (-pi, pi].
double Relative(double dx, double dy, double base)
{
    double a = std::atan2(dy, dx) - base;
    while (a > std::numbers::pi)
        a -= 2 * std::numbers::pi;
    while (a <= -std::numbers::pi)
        a += 2 * std::numbers::pi;
    return a;
}

} // namespace

std::vector<TPoint> StraightenGridContour(const std::vector<TPoint>& points)
{
    const size_t n = points.size();
    if (n < 4)
        return points;
    std::vector<TPoint> kept;
    size_t i = 0;
    while (n - i >= 3)
    {
        const TPoint p = points[i];
        kept.push_back(p);
        // The wedge of directions from p that pass within one unit of every point of the run,
        // as angles relative to the direction of the first point.
        const double base = std::atan2(double(points[i + 1].y) - p.y, double(points[i + 1].x) - p.x);
        double lo = -std::numbers::pi, hi = std::numbers::pi;
        size_t last = i + 1;
        for (size_t k = i + 1; k < n; k++)
        {
            const double dx = double(points[k].x) - p.x, dy = double(points[k].y) - p.y;
            const double a = Relative(dx, dy, base);
            if (k > i + 1 && (a < lo || a > hi))
                break;
            last = k;
            if (std::fabs(dx) <= 1 && std::fabs(dy) <= 1)
                continue;
            double cornerLo = std::numbers::pi, cornerHi = -std::numbers::pi;
            for (int cx = -1; cx <= 1; cx += 2)
                for (int cy = -1; cy <= 1; cy += 2)
                {
                    const double c = Relative(dx + cx, dy + cy, base);
                    cornerLo = std::min(cornerLo, c);
                    cornerHi = std::max(cornerHi, c);
                }
            lo = std::max(lo, cornerLo);
            hi = std::min(hi, cornerHi);
        }
        if (last + 1 >= n)
        {
            // The run reached the end of the contour, which closes back to its first point.
            kept.push_back(points[last]);
            return kept;
        }
        kept.push_back(points[last]);
        i = last + 1;
    }
    // Fewer than three points left: kept as traced.
    for (; i < n; i++)
        kept.push_back(points[i]);
    return kept;
}

COutline TraceGridOutline(std::vector<uint8_t>& cells, int32_t width, int32_t height, double minOuterArea,
                          double minHoleArea)
{
    if (width < 0 || height < 0 || cells.size() < size_t(width) * size_t(height))
        throw TResult(KErrorInvalidArgument);
    TGrid grid(cells, width, height);
    COutline outline;
    // Every edge is walked at most once per boundary.
    const size_t maxSteps = 2 * (size_t(width) + 1) * (size_t(height) + 1) + 4;
    for (int32_t y = 0; y < height; y++)
        for (int32_t x = 0; x < width; x++)
        {
            const bool filled = grid.Filled(x, y);
            const bool previous = grid.Filled(x - 1, y);
            std::vector<TPoint> points;
            if (filled && !previous && !(grid.Cell(x, y) & KLeftEdgeTraced))
                points = Trace(grid, x, y, KDown, maxSteps);
            else if (!filled && previous && !(grid.Cell(x - 1, y) & KRightEdgeTraced))
                points = Trace(grid, x, y + 1, KUp, maxSteps);
            else
                continue;
            if (points.size() < 3)
                continue;
            const double area = SignedArea(points);
            if (!(-area >= minOuterArea || area >= minHoleArea))
                continue;
            if (points.size() >= 4)
            {
                // Small contours lie within the tolerance of a cell everywhere and would
                // collapse: they keep their traced corners.
                std::vector<TPoint> straight = StraightenGridContour(points);
                const double straightArea = straight.size() >= 3 ? SignedArea(straight) : 0;
                if (straightArea * area > 0 && std::fabs(straightArea) >= 0.75 * std::fabs(area))
                    points = std::move(straight);
            }
            CContour& contour = outline.AppendContour();
            for (const TPoint& point : points)
                contour.AppendPoint(TOutlinePoint(point));
            contour.SetClosed(true);
        }
    return outline;
}

} // namespace Galdrimon
