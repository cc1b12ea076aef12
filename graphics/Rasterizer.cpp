/*
 * Turns a path into horizontal spans of anti-aliased coverage. DrawPath limits the area to the
 * sink's clip and cuts its rows into bands; DrawBand walks the path for a band and breaks it into
 * lines, which add signed height (cover) and area to pixel cells. The cells live in the pool given
 * to Init, as a grid or as a list that is sorted. A sweep sums the cover from left to right and
 * EmitSpan turns it into spans for the sink. Init must come before DrawPath, and coordinates are
 * in 1/64 pixel.
 */
#include "graphics/Rasterizer.h"

#include "geometry/OutlineWalk.h"
#include "geometry/Path.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace Galdrimon
{

namespace
{

constexpr int64_t KOnePixel = 64;
// The point visits (points times bands) up to which a path is drawn in grid bands however
// many bands that takes.
constexpr int64_t KGridWalkBudget = int64_t(1) << 24;

// q = floor(n / d), r = n - q d (0 <= r < d); d > 0.
inline void FloorDivMod(int64_t n, int64_t d, int64_t& q, int64_t& r)
{
    q = n / d;
    r = n % d;
    // Division in C++ truncates toward zero, so a negative remainder is corrected: -7 / 4 gives -1
    // and -3, which become -2 and 1.
    if (r < 0)
    {
        q--;
        r += d;
    }
}

// The same for numerators built from a step count times a step, which can exceed 64 bits. The
// quotient is a coordinate or height again and is cut back to 64 bits.
inline void FloorDivMod128(__int128 n, int64_t d, int64_t& q, int64_t& r)
{
    __int128 qq = n / d;
    __int128 rr = n % d;
    if (rr < 0)
    {
        qq--;
        rr += d;
    }
    q = int64_t(qq);
    r = int64_t(rr);
}

// floor((a + b) / 2) without overflow.
inline int64_t Mid(int64_t a, int64_t b)
{
    // The last term restores the half that both shifts drop when both numbers are odd: 3 and 5
    // give 1 + 2 + 1 = 4.
    return (a >> 1) + (b >> 1) + (a & b & 1);
}

} // namespace

// Lets WalkOutlinePoints feed a contour with curves into the rasterizer. It keeps no position of
// its own; the current point lives in the rasterizer.
struct TRasterizerWalkSink
{
    TRasterizer& r;
    void MoveTo(const TPoint& p) { r.MoveTo(p.x, p.y); }
    void LineTo(const TPoint& p) { r.LineTo(p.x, p.y); }
    void QuadraticTo(const TPoint& c, const TPoint& p) { r.QuadraticTo(c.x, c.y, p.x, p.y); }
    void CubicTo(const TPoint& c1, const TPoint& c2, const TPoint& p) { r.CubicTo(c1.x, c1.y, c2.x, c2.y, p.x, p.y); }
};

// Cells and grid entries are two views of the same pool, so a band uses either one or the other.
// The pool is only borrowed and must stay valid as long as paths are drawn. A negative size counts
// as an empty pool.
void TRasterizer::Init(void* pool, int32_t size)
{
    if (size < 0)
        size = 0;
    m_cells = static_cast<TCell*>(pool);
    m_grid = static_cast<TGridEntry*>(pool);
    m_poolBytes = size;
    m_cellCapacity = size / int32_t(sizeof(TCell));
    m_gridCapacity = size / int32_t(sizeof(TGridEntry));
    Reset();
}

void TRasterizer::Reset()
{
    // Plans list bands for about eight cells a row; DrawBand splits a band that turns out to need
    // more.
    m_bandHeight = m_cellCapacity / 8;
    m_cellCount = 0;
    m_area = m_cover = 0;
    // With the cell invalid, the first RecordCell has nothing to store.
    m_invalid = true;
    m_listMode = false;
    m_listFull = false;
    m_spanCount = 0;
    m_bandDepth = 0;
    m_path = nullptr;
    m_sink = nullptr;
}

TRect TRasterizer::PixelBounds(const MPath& path)
{
    const TRect b = path.Bounds();
    // A path without points has reversed bounds and yields an empty rectangle.
    if (b.minX > b.maxX || b.minY > b.maxY)
        return TRect();
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    // Widens by a pixel before the floor: 100 lies in column 1, and gives 36 >> 6 = 0 as the first
    // column and 164 >> 6 = 2 as the end, which is exclusive.
    return TRect(clamp((int64_t(b.minX) - KOnePixel) >> 6), clamp((int64_t(b.minY) - KOnePixel) >> 6),
                 clamp((int64_t(b.maxX) + KOnePixel) >> 6), clamp((int64_t(b.maxY) + KOnePixel) >> 6));
}

void TRasterizer::DrawPath(const MPath& path, MRaster& sink)
{
    Reset();
    const TRect b = path.Bounds();
    if (b.minX > b.maxX || b.minY > b.maxY)
        return;
    m_firstColumn = (int64_t(b.minX) - KOnePixel) >> 6;
    m_firstRow = (int64_t(b.minY) - KOnePixel) >> 6;
    m_endColumn = (int64_t(b.maxX) + KOnePixel) >> 6;
    m_endRow = (int64_t(b.maxY) + KOnePixel) >> 6;

    const TRect* clip = sink.Clip();
    // Without a clip there is no known area to draw into, so nothing is drawn.
    if (!clip)
        return;
    if (m_endColumn <= clip->minX || m_firstColumn >= clip->maxX || m_endRow <= clip->minY || m_firstRow >= clip->maxY)
        return;
    m_firstColumn = std::max<int64_t>(m_firstColumn, clip->minX);
    m_firstRow = std::max<int64_t>(m_firstRow, clip->minY);
    m_endColumn = std::min<int64_t>(m_endColumn, clip->maxX);
    m_endRow = std::min<int64_t>(m_endRow, clip->maxY);
    if (m_firstColumn >= m_endColumn || m_firstRow >= m_endRow)
        return;
    // One column more than is drawn: column 0 of the grid gathers everything left of the drawing
    // area, whose cover still affects the pixels to its right.
    m_width = m_endColumn - m_firstColumn + 1;

    m_path = &path;
    m_sink = &sink;
    // Bands are planned so that each fits the pool as a marked grid when that takes few
    // bands; otherwise as planned from the band height, at most 39, each halved while its
    // cells overflow the pool. Every band delivers its rows in order, so the spans the
    // sink receives are the same however the rows are banded.
    const int64_t totalRows = m_endRow - m_firstRow;
    const int64_t fitRows = m_poolBytes / MarkedGridRowBytes(m_width);
    int64_t bandRows = m_bandHeight;
    int64_t bands = 0;
    // Every band walks the whole path: a path of few points (a polygon, not a long stroke)
    // is drawn in grids even when that takes many bands, which is cheaper than sorting its
    // cells.
    int64_t gridBands = fitRows >= 1 ? (totalRows + fitRows - 1) / fitRows : 0;
    // Up to 64 grid bands are accepted outright. Beyond that, points times bands must stay within
    // the budget: 1000 points in 100 bands make 100000 visits and pass.
    bool grid = fitRows >= 1 && gridBands <= 64;
    if (fitRows >= 1 && !grid)
    {
        int64_t points = 0;
        // Counting stops as soon as the budget is exceeded, so a very long path is not counted to
        // its end.
        for (size_t i = 0, n = path.ContourCount(); i < n && points * gridBands <= KGridWalkBudget; i++)
            points += int64_t(path.ContourAt(i).PointCount());
        grid = points * gridBands <= KGridWalkBudget;
    }
    if (grid)
    {
        bandRows = fitRows;
        bands = (totalRows + fitRows - 1) / fitRows;
    }
    else
    {
        // The division rounds down and the last band takes the remainder: 100 rows with a band
        // height of 30 make bands of 30, 30 and 40 rows. After the cap at 39 the last band can be
        // much higher, and DrawBand splits it.
        bands = m_bandHeight > 0 ? totalRows / m_bandHeight : 1;
        if (bands < 1)
            bands = 1;
        if (bands > 39)
            bands = 39;
    }
    for (int64_t i = 0; i < bands; i++)
    {
        const int64_t top = m_firstRow + i * bandRows;
        const int64_t end = i == bands - 1 ? m_endRow : top + bandRows;
        m_bandDepth = 1;
        m_bandStack[0][0] = top;
        m_bandStack[0][1] = end;
        // A call of DrawBand either draws the top band of the stack and removes it, or splits it
        // in two, so the loop ends when the planned band is drawn completely.
        while (m_bandDepth > 0)
            DrawBand();
    }
    m_path = nullptr;
    m_sink = nullptr;
}

// Draws the band on top of the stack, or splits it when its cell list overflows. Nothing reaches
// the sink before the walk is finished, so a split band can simply be walked again in halves
// without drawing a row twice.
void TRasterizer::DrawBand()
{
    m_bandTop = m_bandStack[m_bandDepth - 1][0];
    m_bandEnd = m_bandStack[m_bandDepth - 1][1];
    m_cellCount = 0;
    m_invalid = true;
    m_area = m_cover = 0;
    m_listFull = false;
    const int64_t rows = m_bandEnd - m_bandTop;
    // A grid whose touched entries are marked in a bit set after it needs no clearing and
    // no scan of untouched entries; a plain grid is cleared and scanned whole.
    m_marks = nullptr;
    m_listMode = false;
    // The storage is tried from cheapest to dearest: a grid with marks, a cleared grid, a list to
    // be sorted. The first one that fits the pool for this number of rows is taken.
    if (rows * MarkedGridRowBytes(m_width) <= m_poolBytes)
    {
        m_markWords = (m_width + 63) / 64;
        m_marks = reinterpret_cast<uint64_t*>(m_grid + rows * m_width);
        std::memset(static_cast<void*>(m_marks), 0, size_t(rows * m_markWords) * sizeof(uint64_t));
    }
    else if (rows * m_width <= m_gridCapacity)
    {
        // Here the count is the number of grid entries to clear, not of cells recorded.
        m_cellCount = rows * m_width;
        std::memset(static_cast<void*>(m_grid), 0, size_t(m_cellCount) * sizeof(TGridEntry));
    }
    else
        m_listMode = true;
    // A list of several rows is sorted by row through two tables of row positions at the
    // end of the pool; a list of one row needs none.
    m_cellLimit = m_cellCapacity;
    // The tables are placed at the pool's end later, by SortCellsByRow. Cells must stop short of
    // them or the sort would overwrite its own input.
    if (m_listMode && rows >= 2)
        m_cellLimit = std::max<int64_t>(0, (m_poolBytes - RowTableBytes(rows)) / int64_t(sizeof(TCell)));

    // Once the list is full the band will be split: the rest of the walk is not needed.
    for (size_t i = 0, n = m_path->ContourCount(); i < n && !m_listFull; i++)
        WalkContour(m_path->ContourAt(i));
    // A cell is stored only when the pen leaves it, so the last one is still pending after the
    // walk.
    RecordCell();

    // A list that is exactly full also counts as overflowing.
    if (m_listMode && (m_listFull || m_cellCount >= m_cellLimit))
    {
        // A single row cannot be split further, and the stack is bounded, so the overflow is
        // thrown to the caller. The next DrawPath starts with Reset and clears what the throw
        // leaves behind.
        if (rows < 2 || m_bandDepth >= 40)
            throw int(KRasterizerOverflow);
        // The lower half takes the place of the band and the upper half goes on top of it, so rows
        // still come out from top to bottom. Rows 10 to 20 leave 15 to 20 below 10 to 15.
        const int64_t middle = m_bandTop + rows / 2;
        m_bandStack[m_bandDepth - 1][0] = middle;
        m_bandStack[m_bandDepth][0] = m_bandTop;
        m_bandStack[m_bandDepth][1] = middle;
        m_bandDepth++;
        return;
    }
    if (m_listMode)
    {
        if (m_cellCount > 0)
        {
            SortCellsByRow(rows);
            SweepList();
        }
    }
    else if (m_marks)
        SweepMarkedGrid();
    else
        SweepGrid();
    // The spans of the last row are still buffered at this point.
    FlushSpans();
    m_bandDepth--;
}

void TRasterizer::WalkContour(const TContour& contour)
{
    const size_t n = contour.PointCount();
    // A single point encloses no area.
    if (n < 2)
        return;
    // A contour whose points (control points included, so its curves too) lie wholly above
    // or wholly below the band adds no cell to it: a quick scan spares the walk. Long paths
    // drawn in many bands, such as strokes cut into pieces, gain most.
    if (n >= 16)
    {
        int64_t minY = INT64_MAX, maxY = INT64_MIN;
        if (contour.HasTypes())
        {
            const TOutlinePoint* q = contour.OutlinePoints();
            for (size_t i = 0; i < n; i++)
            {
                minY = std::min<int64_t>(minY, q[i].y);
                maxY = std::max<int64_t>(maxY, q[i].y);
            }
        }
        else
        {
            const TPoint* q = contour.Points();
            for (size_t i = 0; i < n; i++)
            {
                minY = std::min<int64_t>(minY, q[i].y);
                maxY = std::max<int64_t>(maxY, q[i].y);
            }
        }
        // The end row is exclusive, hence >= for it and < for the top row.
        if ((maxY >> 6) < m_bandTop || (minY >> 6) >= m_bandEnd)
            return;
    }
    if (contour.HasTypes())
    {
        TRasterizerWalkSink sink{*this};
        WalkOutlinePoints(contour.OutlinePoints(), n, contour.IsClosed(), sink);
        return;
    }
    const TPoint* p = contour.Points();
    MoveTo(p[0].x, p[0].y);
    for (size_t i = 1; i < n && !m_listFull; i++)
        LineTo(p[i].x, p[i].y);
    // The closing line is added only when the last point differs from the first; an open contour
    // gets none.
    if (contour.IsClosed() && !(p[n - 1] == p[0]))
        LineTo(p[0].x, p[0].y);
}

// Stores the pending cell before the pen jumps, since its cover belongs to the old place. No line
// is drawn and the contour before is not closed.
void TRasterizer::MoveTo(int64_t x, int64_t y)
{
    RecordCell();
    m_cover = m_area = 0;
    int64_t cx = x >> 6;
    const int64_t cy = y >> 6;
    // Cells right of the area are dropped because cover acts only on pixels to their right. Cells
    // on the left are gathered in the single column before the first one, because their cover is
    // still needed.
    m_invalid = cy < m_bandTop || cy >= m_bandEnd || cx >= m_endColumn;
    if (!m_invalid && cx < m_firstColumn)
        cx = m_firstColumn - 1;
    m_cellX = cx;
    m_cellY = cy;
    m_x = x;
    m_y = y;
}

// Makes the given cell current, with the same limits as MoveTo. The sums are stored and cleared
// only when the cell really changes, so successive short lines within a pixel add up without
// touching the pool.
void TRasterizer::SetCell(int64_t cx, int64_t cy)
{
    const bool invalid = cy < m_bandTop || cy >= m_bandEnd || cx >= m_endColumn;
    if (!invalid && cx < m_firstColumn)
        cx = m_firstColumn - 1;
    if (invalid != m_invalid || cx != m_cellX || cy != m_cellY)
    {
        RecordCell();
        m_cover = m_area = 0;
        m_cellX = cx;
        m_cellY = cy;
        m_invalid = invalid;
    }
}

void TRasterizer::RecordCell()
{
    if (m_invalid || (m_cover == 0 && m_area == 0))
        return;
    if (m_listMode)
    {
        // The cell is lost here, which is harmless: the full flag makes DrawBand split the band
        // and walk it again.
        if (m_cellCount >= m_cellLimit)
        {
            m_listFull = true;
            return;
        }
        TCell& cell = m_cells[m_cellCount++];
        // Relative to the first column, so cells left of the area get -1. The grid below adds 1
        // instead, because its index must not be negative.
        cell.x = int32_t(m_cellX - m_firstColumn);
        cell.y = int32_t(m_cellY - m_bandTop);
        cell.cover = int32_t(m_cover);
        cell.area = int32_t(m_area);
    }
    else
    {
        const int64_t row = m_cellY - m_bandTop, column = m_cellX - m_firstColumn + 1;
        TGridEntry& entry = m_grid[row * m_width + column];
        if (m_marks)
        {
            // One bit for each entry, 64 to a word: column 70 is bit 6 of the row's word 1.
            uint64_t& word = m_marks[row * m_markWords + (column >> 6)];
            const uint64_t bit = uint64_t(1) << (column & 63);
            if (!(word & bit))
            {
                // The first visit of the entry in this band sets it.
                word |= bit;
                // Assigned, not added, because an unmarked entry still holds whatever the pool
                // contained before.
                entry.cover = int32_t(m_cover);
                entry.area = int32_t(m_area);
                return;
            }
        }
        entry.cover += int32_t(m_cover);
        entry.area += int32_t(m_area);
    }
}

// Adds a line from the current point, cut at the row edges. For each cell it adds the signed
// height to cover and height times the sum of the two x offsets to area, which is twice the area
// left of the line. A line straight down through a pixel at offset 16 adds 64 to cover and 32 x 64
// = 2048 to area.
void TRasterizer::LineTo(int64_t toX, int64_t toY)
{
    if (toX == m_x && toY == m_y)
        return;
    int64_t ey1 = m_y >> 6;
    const int64_t ey2 = toY >> 6;
    // Only the position moves. The current cell needs no update, as a pen outside the band already
    // has an invalid one.
    if ((ey1 >= m_bandEnd && ey2 >= m_bandEnd) || (ey1 < m_bandTop && ey2 < m_bandTop))
    {
        m_x = toX;
        m_y = toY;
        return;
    }
    const int64_t fy1 = m_y - ey1 * KOnePixel;
    const int64_t fy2 = toY - ey2 * KOnePixel;
    const int64_t dx = toX - m_x;
    int64_t dy = toY - m_y;

    if (ey1 == ey2)
        RenderScanline(ey1, m_x, fy1, toX, fy2);
    else if (dx == 0)
    {
        // Vertical: one cell a row, no column cuts.
        const int64_t ex = m_x >> 6;
        // Both ends have the same offset, so their sum is twice that offset.
        const int64_t twoFx = (m_x - ex * KOnePixel) * 2;
        // The row edge through which the line leaves: 64 going down, 0 going up.
        int64_t first = KOnePixel, incr = 1;
        if (dy < 0)
        {
            first = 0;
            incr = -1;
        }
        int64_t delta = first - fy1;
        m_area += twoFx * delta;
        m_cover += delta;
        ey1 += incr;
        // Rows before the band receive nothing: enter it directly.
        if (incr > 0 && ey1 < m_bandTop)
            ey1 = m_bandTop;
        else if (incr < 0 && ey1 > m_bandEnd - 1)
            ey1 = m_bandEnd - 1;
        SetCell(ex, ey1);
        // The height of a full row, 64 going down and -64 going up.
        delta = first + first - KOnePixel;
        const int64_t area = twoFx * delta;
        bool done = false;
        while (ey1 != ey2)
        {
            if ((incr > 0 && ey1 >= m_bandEnd) || (incr < 0 && ey1 < m_bandTop))
            {
                done = true;
                break;
            }
            m_area += area;
            m_cover += delta;
            ey1 += incr;
            SetCell(ex, ey1);
        }
        if (!done)
        {
            // The rest in the last row, counted from the edge where the line enters: fy2 going
            // down, fy2 - 64 going up.
            delta = fy2 - KOnePixel + first;
            m_area += twoFx * delta;
            m_cover += delta;
        }
    }
    else
    {
        int64_t p, first, incr;
        if (dy > 0)
        {
            // Height left to the row edge times dx; divided by dy it gives the x distance to the
            // first crossing. The remainder is kept, so rounding errors do not pile up over many
            // rows.
            p = (KOnePixel - fy1) * dx;
            first = KOnePixel;
            incr = 1;
        }
        else
        {
            p = fy1 * dx;
            first = 0;
            incr = -1;
            dy = -dy;
        }
        int64_t delta, mod;
        FloorDivMod(p, dy, delta, mod);
        int64_t x = m_x + delta;
        RenderScanline(ey1, m_x, fy1, x, first);
        ey1 += incr;
        SetCell(x >> 6, ey1);
        bool done = false;
        if (ey1 != ey2)
        {
            const int64_t step = KOnePixel * dx;
            int64_t lift, rem;
            FloorDivMod(step, dy, lift, rem);
            // Shifted to run from -dy up to -1, so that a carry shows as a value of 0 or more.
            mod -= dy;
            // Rows before the band receive nothing: jump to the band's first row, finding the
            // position there exactly as the row-by-row steps would.
            int64_t skip = 0;
            if (incr > 0 && ey1 < m_bandTop)
                skip = m_bandTop - ey1;
            else if (incr < 0 && ey1 > m_bandEnd - 1)
                skip = ey1 - (m_bandEnd - 1);
            if (skip > 0)
            {
                int64_t q, r;
                // The crossing after skip more rows in closed form, with the same floor as the
                // steps. The product can exceed 64 bits, hence the wide division.
                FloorDivMod128(__int128(p) + __int128(skip) * step, dy, q, r);
                x = m_x + q;
                mod = r - dy;
                ey1 += incr * skip;
                SetCell(x >> 6, ey1);
            }
            while (ey1 != ey2)
            {
                if ((incr > 0 && ey1 >= m_bandEnd) || (incr < 0 && ey1 < m_bandTop))
                {
                    done = true;
                    break;
                }
                delta = lift;
                // Carries the remainder. With dx = 10 and dy = 192 from a row edge, each row moves
                // 3 with remainder 64, so the crossings are at 3, 6 and 10: the third step gets
                // the extra unit and the end is met exactly.
                mod += rem;
                if (mod >= 0)
                {
                    mod -= dy;
                    delta++;
                }
                const int64_t x2 = x + delta;
                RenderScanline(ey1, x, KOnePixel - first, x2, first);
                x = x2;
                ey1 += incr;
                SetCell(x >> 6, ey1);
            }
        }
        // The last part runs from the entry edge of the final row to the end point. It is left out
        // when the line has already gone out of the band.
        if (!done)
            RenderScanline(ey1, x, KOnePixel - first, toX, fy2);
    }
    m_x = toX;
    m_y = toY;
}

// Adds the part of a line that lies within one row; y1 and y2 run from 0 to 64 in that row, while
// x1 and x2 are full coordinates. It cuts at column edges as LineTo cuts at row edges, with x and
// y in exchanged roles. The current cell must already be the one that holds x1.
void TRasterizer::RenderScanline(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2)
{
    if (ey < m_bandTop || ey >= m_bandEnd)
        return;
    int64_t ex1 = x1 >> 6;
    const int64_t ex2 = x2 >> 6;
    const int64_t fx1 = x1 - ex1 * KOnePixel;
    const int64_t fx2 = x2 - ex2 * KOnePixel;
    // A level line has no height and adds nothing, but the current cell must follow it.
    if (y1 == y2)
    {
        SetCell(ex2, ey);
        return;
    }
    if (ex1 == ex2)
    {
        const int64_t delta = y2 - y1;
        m_area += (fx1 + fx2) * delta;
        m_cover += delta;
        return;
    }
    int64_t dx = x2 - x1;
    const int64_t dy = y2 - y1;
    // Width left to the column edge times dy; divided by dx it gives the height gained in the
    // first cell.
    int64_t p = (KOnePixel - fx1) * dy;
    int64_t first = KOnePixel, incr = 1;
    if (dx < 0)
    {
        p = fx1 * dy;
        first = 0;
        incr = -1;
        dx = -dx;
    }
    int64_t delta, mod;
    FloorDivMod(p, dx, delta, mod);
    m_area += (fx1 + first) * delta;
    m_cover += delta;
    ex1 += incr;
    SetCell(ex1, ey);
    // Kept because jumps compute the height from the line's start in this row, while y1 moves on
    // with each step.
    const int64_t yStart = y1;
    y1 += delta;
    if (ex1 != ex2)
    {
        const int64_t step = KOnePixel * dy;
        int64_t lift, rem;
        FloorDivMod(step, dx, lift, rem);
        mod -= dx;
        int64_t iterations = 0;
        // Jumps over `count` column steps: the cells they pass are all the same cell (left of
        // the drawing area) or none (right of it).
        auto jump = [&](int64_t count, bool accumulate) {
            int64_t q, r;
            iterations += count;
            FloorDivMod128(__int128(p) + __int128(iterations) * step, dx, q, r);
            // The height gained over the jumped columns: the exact position after them less the
            // position reached so far.
            const int64_t sum = yStart + q - y1;
            if (accumulate)
            {
                // The passed columns are crossed in full, so their x offsets add up to 64.
                m_area += KOnePixel * sum;
                m_cover += sum;
            }
            y1 += sum;
            mod = r - dx;
            ex1 += incr * count;
        };
        while (ex1 != ex2)
        {
            if (incr > 0)
            {
                // The last SetCell has already made the cell invalid, and what follows would not
                // reach a drawn pixel.
                if (ex1 >= m_endColumn)
                    return; // the rest lies right of the drawing area
                if (ex1 < m_firstColumn - 1)
                {
                    // Goes to the gathering column or to the line's end, whichever comes first.
                    // The heights are kept, as the columns passed count as the same cell.
                    jump(std::min(m_firstColumn - 1, ex2) - ex1, true);
                    SetCell(ex1, ey);
                    continue;
                }
            }
            else
            {
                if (ex1 >= m_endColumn)
                {
                    if (ex2 >= m_endColumn)
                    {
                        SetCell(ex2, ey);
                        return;
                    }
                    // Coming from the right, the line goes straight to the last drawn column. The
                    // heights passed over are dropped, since they lie right of the drawn pixels.
                    jump(ex1 - (m_endColumn - 1), false);
                    SetCell(ex1, ey);
                    continue;
                }
                if (ex1 < m_firstColumn)
                {
                    // Moving left, the line cannot come back into the area, so the remaining
                    // columns are gathered in one jump.
                    jump(ex1 - ex2, true);
                    SetCell(ex1, ey);
                    continue;
                }
            }
            delta = lift;
            mod += rem;
            // Spreads the remainder of the division over the columns, as LineTo does over the
            // rows.
            if (mod >= 0)
            {
                mod -= dx;
                delta++;
            }
            iterations++;
            m_area += KOnePixel * delta;
            m_cover += delta;
            y1 += delta;
            ex1 += incr;
            SetCell(ex1, ey);
        }
    }
    delta = y2 - y1;
    // The line enters the last cell at offset 0 when moving right and at 64 when moving left; this
    // is added to the end's offset.
    m_area += (fx2 + KOnePixel - first) * delta;
    m_cover += delta;
}

void TRasterizer::QuadraticTo(int64_t cx, int64_t cy, int64_t x, int64_t y)
{
    // The second difference of the three points measures the bend: the curve strays at most a
    // quarter of it from its chord.
    const int64_t dx = std::abs(m_x + x - 2 * cx);
    const int64_t dy = std::abs(m_y + y - 2 * cy);
    // Approximates the length of that vector without a root, as the larger part plus about 0.42 of
    // the smaller. Up to 32 the curve strays an eighth of a pixel or less and one line will do.
    int64_t d = std::max(dx, dy) + ((std::min(dx, dy) * 107 + 255) >> 8);
    if (d <= 32)
    {
        LineTo(x, y);
        return;
    }
    int levels = 1;
    d >>= 5;
    // Halving a curve divides its second difference by four, so two bits go for each level. A
    // value of 600 becomes 18, then 4, then 1 and gives 3 levels, which means two halvings and
    // four lines.
    while (d > 1)
    {
        d >>= 2;
        levels++;
    }
    // Arcs are kept end point first, so that halving one in place leaves its second half
    // below its first on the stack.
    int64_t ax[2 * 40 + 3], ay[2 * 40 + 3];
    int level[40];
    ax[0] = x, ay[0] = y;
    ax[1] = cx, ay[1] = cy;
    ax[2] = m_x, ay[2] = m_y;
    level[0] = levels;
    int top = 0;
    const int64_t bandEnd = m_bandEnd * KOnePixel, bandTop = m_bandTop * KOnePixel;
    while (top >= 0)
    {
        int64_t* bx = ax + 2 * top;
        int64_t* by = ay + 2 * top;
        // A piece with its three points on one side of the band adds nothing there, so its shape
        // does not matter and one line to its end is enough.
        const bool below = by[0] >= bandEnd && by[1] >= bandEnd && by[2] >= bandEnd;
        const bool above = by[0] < bandTop && by[1] < bandTop && by[2] < bandTop;
        // The limit on top keeps a split from writing past the end of the arrays.
        if (level[top] <= 1 || below || above || top >= 38)
        {
            LineTo(bx[0], by[0]);
            top--;
            continue;
        }
        for (int64_t* b : {bx, by})
        {
            // Halves the curve by midpoints: b[4] to b[2] becomes the first half and b[2] to b[0]
            // the second, with the shared point in b[2].
            b[4] = b[2];
            b[3] = Mid(b[2], b[1]);
            b[1] = Mid(b[1], b[0]);
            b[2] = Mid(b[3], b[1]);
        }
        level[top]--;
        // Both halves get the lowered level. Moving up the stack draws the first half first, so
        // the lines follow the path's direction.
        level[top + 1] = level[top];
        top++;
    }
}

// Flattens the curve with a stack of pieces like QuadraticTo, but tests each piece for flatness
// instead of planning the depth in advance.
void TRasterizer::CubicTo(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y)
{
    int64_t ax[3 * 32 + 4], ay[3 * 32 + 4];
    ax[0] = x, ay[0] = y;
    ax[1] = c2x, ay[1] = c2y;
    ax[2] = c1x, ay[2] = c1y;
    ax[3] = m_x, ay[3] = m_y;
    int top = 0;
    const int64_t bandEnd = m_bandEnd * KOnePixel, bandTop = m_bandTop * KOnePixel;
    while (top >= 0)
    {
        int64_t* bx = ax + 3 * top;
        int64_t* by = ay + 3 * top;
        // Pieces wholly outside the band become one line, as does a piece at the stack's limit,
        // where another split would not fit the arrays.
        bool line = (by[0] >= bandEnd && by[1] >= bandEnd && by[2] >= bandEnd && by[3] >= bandEnd) ||
                    (by[0] < bandTop && by[1] < bandTop && by[2] < bandTop && by[3] < bandTop) || top >= 31;
        if (!line)
        {
            // P0 = b[3], P1 = b[2], P2 = b[1], P3 = b[0].
            const int64_t dx = bx[0] - bx[3], dy = by[0] - by[3];
            const int64_t adx = std::abs(dx), ady = std::abs(dy);
            const int64_t q = 236 * std::max(adx, ady) + 97 * std::min(adx, ady);
            // q is about 256 times the chord's length, so a chord of roughly 32768 units, or 512
            // pixels, is halved without a closer test.
            if (q < 8388608)
            {
                // The control points may stray a sixth of a pixel (64 / 6, in 1/64 pixel) from
                // the chord: L approximates the chord's length, so L x 10 bounds the cross
                // products. A bound of L x 42 (a sixth of a pixel in 1/256 pixel) would let
                // them stray two thirds of a pixel here, flattening small round caps and
                // joins visibly.
                const int64_t limit = (q >> 8) * 10;
                const int64_t d1x = bx[2] - bx[3], d1y = by[2] - by[3];
                const int64_t d2x = bx[1] - bx[3], d2y = by[1] - by[3];
                const int64_t d3x = bx[0] - bx[2], d3y = by[0] - by[2];
                const int64_t d4x = bx[0] - bx[1], d4y = by[0] - by[1];
                // The cross product is the distance from the chord times the chord's length, which
                // allows a comparison without dividing or taking a root.
                auto cross = [&](int64_t ux, int64_t uy) {
                    const __int128 v = __int128(ux) * dy - __int128(uy) * dx;
                    return v < 0 ? -v : v;
                };
                auto dot = [&](int64_t ux, int64_t uy) { return __int128(ux) * dx + __int128(uy) * dy; };
                // The dot products require both control points to lie between the ends along the
                // chord. A curve that overshoots an end is split further even when it is close to
                // the chord's line.
                line = cross(d1x, d1y) <= limit && cross(d2x, d2y) <= limit && dot(d1x, d1y) >= 0 &&
                       dot(d2x, d2y) >= 0 && dot(d3x, d3y) >= 0 && dot(d4x, d4y) >= 0;
            }
        }
        if (line)
        {
            LineTo(bx[0], by[0]);
            top--;
            continue;
        }
        for (int64_t* b : {bx, by})
        {
            // Halves the curve by repeated midpoints. Afterwards b[6] to b[3] is the first half
            // and b[3] to b[0] the second, and b[3] is the point they share.
            b[6] = b[3];
            int64_t c = b[1];
            const int64_t d = b[2];
            int64_t a = b[1] = Mid(b[0], c);
            int64_t e = b[5] = Mid(b[3], d);
            c = Mid(c, d);
            a = b[2] = Mid(a, c);
            e = b[4] = Mid(e, c);
            b[3] = Mid(a, e);
        }
        top++;
    }
}

// Room for two tables of rows + 1 positions, with slack to align them: 10 rows need 2 x 11 x 4 + 4
// = 92 bytes.
int64_t TRasterizer::RowTableBytes(int64_t rows)
{
    return 2 * (rows + 1) * int64_t(sizeof(uint32_t)) + int64_t(alignof(uint32_t));
}

void TRasterizer::SortCellsByRow(int64_t rows)
{
    // One row has no tables reserved, so it must take the plain sort.
    if (rows < 2)
    {
        SortCells(m_cells, m_cellCount);
        return;
    }
    // Distributes the cells to their rows in place (each cell moves at most once to its
    // row's next free place), then sorts each row by column.
    uint8_t* tableStart = reinterpret_cast<uint8_t*>(m_cells) + m_poolBytes - RowTableBytes(rows);
    // Rounds up to the alignment; the slack in RowTableBytes pays for this shift.
    tableStart += (alignof(uint32_t) - reinterpret_cast<uintptr_t>(tableStart) % alignof(uint32_t)) % alignof(uint32_t);
    uint32_t* start = reinterpret_cast<uint32_t*>(tableStart);
    uint32_t* next = start + rows + 1;
    std::fill(start, start + rows + 1, 0u);
    // Counting one place later makes the running sum give each row's first index: rows with 2, 0
    // and 3 cells give 0, 2, 2, 5.
    for (int64_t i = 0; i < m_cellCount; i++)
        start[m_cells[i].y + 1]++;
    for (int64_t r = 0; r < rows; r++)
        start[r + 1] += start[r];
    std::copy(start, start + rows + 1, next);
    for (int64_t r = 0; r < rows; r++)
    {
        while (next[r] < start[r + 1])
        {
            TCell cell = m_cells[next[r]];
            // The lifted cell changes places with the one at its row's next free place, until a
            // cell of row r turns up and fills the gap.
            while (cell.y != r)
                std::swap(cell, m_cells[next[cell.y]++]);
            m_cells[next[r]++] = cell;
        }
    }
    for (int64_t r = 0; r < rows; r++)
        if (start[r + 1] - start[r] > 1)
            SortRowCells(m_cells + start[r], start[r + 1] - start[r]);
}

void TRasterizer::SortRowCells(TCell* cells, int64_t count)
{
    // The cells of one row by column: quicksort down to short runs, then insertion.
    while (count > 16)
    {
        const int32_t a = cells[0].x, b = cells[count / 2].x, c = cells[count - 1].x;
        // The median of the first, middle and last column. As its value occurs among the cells,
        // the scans below stop in range.
        const int32_t pivot = a < b ? (b < c ? b : (a < c ? c : a)) : (a < c ? a : (b < c ? c : b));
        int64_t i = 0, j = count - 1;
        for (;;)
        {
            while (cells[i].x < pivot)
                i++;
            while (pivot < cells[j].x)
                j--;
            if (i >= j)
                break;
            std::swap(cells[i], cells[j]);
            i++;
            j--;
        }
        const int64_t leftCount = j + 1;
        // Recursion takes the smaller side and the loop goes on with the larger, so the stack
        // depth grows only with the logarithm of the count.
        if (leftCount < count - leftCount)
        {
            SortRowCells(cells, leftCount);
            cells += leftCount;
            count -= leftCount;
        }
        else
        {
            SortRowCells(cells + leftCount, count - leftCount);
            count = leftCount;
        }
    }
    for (int64_t i = 1; i < count; i++)
    {
        const TCell value = cells[i];
        int64_t j = i;
        while (j > 0 && value.x < cells[j - 1].x)
        {
            cells[j] = cells[j - 1];
            j--;
        }
        cells[j] = value;
    }
}

// Sorts by row and then by column; SortCellsByRow uses it for a single row. Cells of equal
// position may come out in either order, which does not matter because SweepList adds them up.
void TRasterizer::SortCells(TCell* cells, int64_t count)
{
    auto less = [](const TCell& a, const TCell& b) { return a.y < b.y || (a.y == b.y && a.x < b.x); };
    while (count >= 10)
    {
        // Median of three as the pivot.
        TCell* mid = cells + count / 2;
        TCell* last = cells + count - 1;
        // Puts the three samples in order, so the first and last cells also stop the scans at the
        // ends.
        if (less(*mid, *cells))
            std::swap(*mid, *cells);
        if (less(*last, *mid))
        {
            std::swap(*last, *mid);
            if (less(*mid, *cells))
                std::swap(*mid, *cells);
        }
        // Copied, as the swaps below can move the cell that mid points to.
        const TCell pivot = *mid;
        int64_t i = 0, j = count - 1;
        for (;;)
        {
            while (less(cells[i], pivot))
                i++;
            while (less(pivot, cells[j]))
                j--;
            if (i >= j)
                break;
            std::swap(cells[i], cells[j]);
            i++;
            j--;
        }
        // cells[0..j] <= pivot <= cells[j+1..]; recurse on the smaller side.
        const int64_t leftCount = j + 1;
        const int64_t rightCount = count - leftCount;
        if (leftCount < rightCount)
        {
            SortCells(cells, leftCount);
            cells += leftCount;
            count = rightCount;
        }
        else
        {
            SortCells(cells + leftCount, rightCount);
            count = leftCount;
        }
    }
    for (int64_t i = 1; i < count; i++)
    {
        const TCell value = cells[i];
        int64_t j = i;
        while (j > 0 && less(value, cells[j - 1]))
        {
            cells[j] = cells[j - 1];
            j--;
        }
        cells[j] = value;
    }
}

// Turns the sorted list into spans. Cover is summed along a row: between two cells it is constant
// and gives one long span, while a cell with area gives a span of a single pixel.
void TRasterizer::SweepList()
{
    const TCell* cell = m_cells;
    const TCell* end = m_cells + m_cellCount;
    while (cell < end)
    {
        const int32_t rowIndex = cell->y;
        const int64_t row = m_bandTop + rowIndex;
        int64_t cover = 0;
        int64_t nextFree = m_firstColumn;
        while (cell < end && cell->y == rowIndex)
        {
            const int32_t column = cell->x;
            int64_t cellCover = 0, cellArea = 0;
            // Several lines can cross the same pixel, and each visit left its own list entry.
            while (cell < end && cell->y == rowIndex && cell->x == column)
            {
                cellCover += cell->cover;
                cellArea += cell->area;
                cell++;
            }
            const int64_t x = m_firstColumn + column;
            if (cover != 0 && x > nextFree)
                EmitSpan(nextFree, row, cover * 128, x - nextFree);
            // The cell's own cover is added before its pixel is emitted, and its area then takes
            // off the part left of the edges.
            cover += cellCover;
            if (cellArea != 0 && x >= m_firstColumn)
            {
                EmitSpan(x, row, cover * 128 - cellArea, 1);
                nextFree = x + 1;
            }
            else
                nextFree = std::max(x, m_firstColumn);
        }
        // Cover can remain at the end of a row when the edges that would close it lie right of the
        // area and were dropped.
        if (cover != 0 && m_endColumn > nextFree)
            EmitSpan(nextFree, row, cover * 128, m_endColumn - nextFree);
    }
}

int64_t TRasterizer::MarkedGridRowBytes(int64_t width)
{
    // The entries of a row plus one mark bit for each, rounded up to whole words: a width of 70
    // needs two words.
    return width * int64_t(sizeof(TGridEntry)) + (width + 63) / 64 * int64_t(sizeof(uint64_t));
}

// Builds the same spans as SweepList, but visits only marked entries. Unmarked ones were not
// cleared and must not be read.
void TRasterizer::SweepMarkedGrid()
{
    const int64_t rows = m_bandEnd - m_bandTop;
    for (int64_t r = 0; r < rows; r++)
    {
        const TGridEntry* entries = m_grid + r * m_width;
        const uint64_t* marks = m_marks + r * m_markWords;
        const int64_t row = m_bandTop + r;
        int64_t cover = 0;
        int64_t nextFree = m_firstColumn;
        for (int64_t w = 0; w < m_markWords; w++)
        {
            // Clearing the lowest set bit in each turn visits the columns from left to right, the
            // order the running cover needs.
            for (uint64_t bits = marks[w]; bits; bits &= bits - 1)
            {
                const int64_t i = w * 64 + __builtin_ctzll(bits);
                const TGridEntry& entry = entries[i];
                // A marked entry can add up to zero when lines cross it in opposite directions.
                if (entry.cover == 0 && entry.area == 0)
                    continue;
                const int64_t x = m_firstColumn - 1 + i;
                if (cover != 0 && x > nextFree)
                    EmitSpan(nextFree, row, cover * 128, x - nextFree);
                cover += entry.cover;
                if (entry.area != 0 && x >= m_firstColumn)
                {
                    EmitSpan(x, row, cover * 128 - entry.area, 1);
                    nextFree = x + 1;
                }
                else
                    nextFree = std::max(x, m_firstColumn);
            }
        }
        if (cover != 0 && m_endColumn > nextFree)
            EmitSpan(nextFree, row, cover * 128, m_endColumn - nextFree);
    }
}

// Applies the same rules to a cleared grid, where reading each entry is allowed and zero means
// untouched.
void TRasterizer::SweepGrid()
{
    const int64_t rows = m_bandEnd - m_bandTop;
    for (int64_t r = 0; r < rows; r++)
    {
        const TGridEntry* entries = m_grid + r * m_width;
        const int64_t row = m_bandTop + r;
        int64_t cover = 0;
        int64_t nextFree = m_firstColumn;
        for (int64_t i = 0; i < m_width; i++)
        {
            const TGridEntry& entry = entries[i];
            if (entry.cover == 0 && entry.area == 0)
                continue;
            // Entry 0 is the gathering column, so entry 1 is the first one drawn.
            const int64_t x = m_firstColumn - 1 + i;
            if (cover != 0 && x > nextFree)
                EmitSpan(nextFree, row, cover * 128, x - nextFree);
            cover += entry.cover;
            if (entry.area != 0 && x >= m_firstColumn)
            {
                EmitSpan(x, row, cover * 128 - entry.area, 1);
                nextFree = x + 1;
            }
            else
                nextFree = std::max(x, m_firstColumn);
        }
        if (cover != 0 && m_endColumn > nextFree)
            EmitSpan(nextFree, row, cover * 128, m_endColumn - nextFree);
    }
}

void TRasterizer::EmitSpan(int64_t x, int64_t row, int64_t value, int64_t length)
{
    // A full pixel is 64 x 64 x 2 = 8192, which gives 256. The line at offset 16 gives 8192 - 2048
    // = 6144, so 192, three quarters.
    int64_t coverage = value >> 5;
    // The contour's direction only sets the sign. Overlaps in the same direction saturate at 255,
    // while opposite directions cancel.
    if (coverage < 0)
        coverage = -coverage;
    if (coverage >= 256)
        coverage = 255;
    if (coverage == 0)
        return;
    if (m_spanCount > 0 && m_spanRow == row)
    {
        TSpan& last = m_spans[m_spanCount - 1];
        // Adjoining spans of equal coverage are merged, so a run does not show how it was put
        // together.
        if (last.x + last.length == x && last.coverage == coverage)
        {
            last.length += int32_t(length);
            return;
        }
    }
    // The buffer holds 32 spans of a single row, so it is passed on when it is full or the row
    // changes.
    if (m_spanCount > 0 && (row != m_spanRow || m_spanCount == 32))
        FlushSpans();
    m_spanRow = row;
    m_spans[m_spanCount++] = TSpan{int32_t(x), int32_t(length), int32_t(coverage)};
}

void TRasterizer::FlushSpans()
{
    if (m_spanCount > 0)
    {
        // The buffer is filled again afterwards, so the sink must be done with the spans when it
        // returns.
        m_sink->DrawSpans(int32_t(m_spanRow), m_spanCount, m_spans);
        m_spanCount = 0;
    }
}

} // namespace Galdrimon
