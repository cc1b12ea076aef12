// The anti-aliased rasteriser: TRasterizer turns a path in 1/64 pixel into runs of pixels
// (TSpan) with a coverage of 1 to 255 and hands them, row by row, to a span sink (MRaster)
// that decides what coverage means (blending a colour, writing a grey level, testing a
// z level).
//
// Method: cell accumulation with the non-zero winding rule. Every line segment adds to each
// pixel cell it passes through the signed height it crosses (cover) and that height
// weighted by where it crosses horizontally (area); a sweep along each row turns the
// running sum of covers and each cell's area into coverage. Curves are flattened on the
// fly with integer arithmetic.
//
// The rasteriser never allocates: it works inside a pool that its owner hands to Init and
// keeps alive. The rows of a path are drawn in bands, top to bottom. When a few bands
// suffice, each band is sized to fit the pool as a grid of (cover, area) pairs with a bit
// set that marks the entries touched, so that nothing is cleared or scanned beyond them.
// Otherwise at most 39 bands are planned; a band whose cells fit a plain grid uses one, any
// other keeps its cells as a list sorted by row and column at the end of the band, and a
// band whose list overflows the pool is halved and drawn again. When a band of one row does
// not fit, DrawPath throws the plain int KRasterizerOverflow (spans already delivered for
// the rows above stay drawn). Spans reach the sink in the same calls however the rows were
// banded.
#pragma once

#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

class MPath;
class TContour;

// Thrown as a plain int, not as a TResult, when the pool cannot hold the cells of one row.
constexpr int KRasterizerOverflow = 0x47520003;

// One run of pixels in a row: length pixels from column x, all of coverage 1..255
// (255 = fully covered).
struct TSpan
{
    int32_t x;
    int32_t length;
    int32_t coverage;
};

// A span sink.
class MRaster
{
public:
    virtual ~MRaster() = default;
    // Consumes count spans of row y. For each row the spans come in ascending x, possibly
    // over several calls; rows come in ascending order.
    virtual void DrawSpans(int32_t y, int32_t count, const TSpan* spans) = 0;
    // The half-open rectangle, in whole pixels, outside which no span is produced.
    virtual const TRect* Clip() = 0;
};

class TRasterizer
{
public:
    // Remembers the pool: size / 16 cell records or size / 8 grid entries; bands of
    // (size / 16) / 8 rows. The pool should hold at least 128 bytes.
    void Init(void* pool, int32_t size);
    // Forgets the state of the last drawing (the pool is kept).
    void Reset();
    // Rasterises the path and delivers all its spans to the sink before returning.
    // Contours of fewer than 2 points are skipped; a closed contour gets a line back to
    // its start. Throws KRasterizerOverflow (see above).
    void DrawPath(const MPath& path, MRaster& sink);
    // The pixels that a path's spans can touch: its bounds widened by one pixel.
    static TRect PixelBounds(const MPath& path);
    // Whether the last band drawn kept its cells as a list (rather than a grid).
    bool ListMode() const { return m_listMode; }

private:
    struct TCell
    {
        int32_t x;
        int32_t y;
        int32_t cover;
        int32_t area;
    };
    struct TGridEntry
    {
        int32_t cover;
        int32_t area;
    };

    void DrawBand();
    void WalkContour(const TContour& contour);
    void MoveTo(int64_t x, int64_t y);
    void LineTo(int64_t x, int64_t y);
    void QuadraticTo(int64_t cx, int64_t cy, int64_t x, int64_t y);
    void CubicTo(int64_t c1x, int64_t c1y, int64_t c2x, int64_t c2y, int64_t x, int64_t y);
    void RenderScanline(int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2);
    void SetCell(int64_t cx, int64_t cy);
    void RecordCell();
    static int64_t RowTableBytes(int64_t rows);
    void SortCellsByRow(int64_t rows);
    void SortCells(TCell* cells, int64_t count);
    static void SortRowCells(TCell* cells, int64_t count);
    void SweepList();
    void SweepGrid();
    void SweepMarkedGrid();
    static int64_t MarkedGridRowBytes(int64_t width);
    void EmitSpan(int64_t x, int64_t row, int64_t value, int64_t length);
    void FlushSpans();

    friend struct TRasterizerWalkSink;

    TCell* m_cells = nullptr;
    int64_t m_poolBytes = 0;
    int64_t m_cellCapacity = 0;
    // The cells a list band may hold: the capacity less the row tables of its sort.
    int64_t m_cellLimit = 0;
    TGridEntry* m_grid = nullptr;
    // The marks of touched grid entries (a bit an entry, rows of m_markWords words), or null.
    uint64_t* m_marks = nullptr;
    int64_t m_markWords = 0;
    int64_t m_gridCapacity = 0;
    int64_t m_cellCount = 0;

    int64_t m_firstColumn = 0;
    int64_t m_endColumn = 0;
    int64_t m_width = 0;
    int64_t m_firstRow = 0;
    int64_t m_endRow = 0;
    int64_t m_bandTop = 0;
    int64_t m_bandEnd = 0;

    int64_t m_area = 0;
    int64_t m_cover = 0;
    int64_t m_cellX = 0;
    int64_t m_cellY = 0;
    int64_t m_x = 0;
    int64_t m_y = 0;

    const MPath* m_path = nullptr;
    TSpan m_spans[32];
    int32_t m_spanCount = 0;
    int64_t m_spanRow = 0;
    MRaster* m_sink = nullptr;

    int64_t m_bandHeight = 0;
    int64_t m_bandStack[40][2];
    int32_t m_bandDepth = 0;

    bool m_invalid = true;
    bool m_listMode = false;
    bool m_listFull = false;
};

} // namespace Galdrimon
