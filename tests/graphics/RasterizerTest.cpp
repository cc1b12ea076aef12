#include "geometry/Contour.h"
#include "geometry/Outline.h"
#include "graphics/Rasterizer.h"
#include "graphics/RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>

namespace Galdrimon
{
namespace
{

struct TRasterFixture
{
    std::vector<uint8_t> pool;
    TRasterizer rasterizer;

    explicit TRasterFixture(int32_t size = 65536) : pool(size_t(size))
    {
        rasterizer.Init(pool.data(), size);
    }
    std::vector<TRecordedSpan> Draw(const MPath& path, TRect clip = TRect(0, 0, 1024, 1024))
    {
        TSpanRecorder recorder(clip);
        rasterizer.DrawPath(path, recorder);
        return recorder.spans_;
    }
};

TEST(Rasterizer, SquaresAndHalfPixels)
{
    TRasterFixture r;
    EXPECT_EQ(r.Draw(TPolygonPath({RectangleContour(64, 64, 192, 192)})),
              (std::vector<TRecordedSpan>{{1, 1, 2, 255}, {2, 1, 2, 255}}));

    // Offset by half a pixel: a quarter at the corners, a half at the edges.
    TSpanRecorder half(TRect(0, 0, 16, 16));
    r.rasterizer.DrawPath(TPolygonPath({RectangleContour(32, 32, 160, 160)}), half);
    const int32_t expected[3][3] = {{64, 128, 64}, {128, 255, 128}, {64, 128, 64}};
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 4; x++)
            EXPECT_EQ(half.Coverage(x, y), x < 3 && y < 3 ? expected[y][x] : 0) << x << "," << y;
}

TEST(Rasterizer, WindingDirections)
{
    // Either direction gives the same spans; a negative value's coverage rounds away from
    // zero, so partly covered pixels may differ by one level.
    TRasterFixture r;
    const auto clockwise = r.Draw(TPolygonPath({RectangleContour(40, 70, 300, 250, true)}));
    const auto anticlockwise = r.Draw(TPolygonPath({RectangleContour(40, 70, 300, 250, false)}));
    ASSERT_FALSE(clockwise.empty());
    ASSERT_EQ(clockwise.size(), anticlockwise.size());
    for (size_t i = 0; i < clockwise.size(); i++)
    {
        EXPECT_EQ(clockwise[i].x, anticlockwise[i].x);
        EXPECT_EQ(clockwise[i].length, anticlockwise[i].length);
        EXPECT_NEAR(clockwise[i].coverage, anticlockwise[i].coverage, 1);
    }

    // The same direction twice saturates; opposite directions cancel.
    const auto once = r.Draw(TPolygonPath({RectangleContour(64, 70, 320, 250)}));
    const auto twice = r.Draw(TPolygonPath({RectangleContour(64, 70, 320, 250), RectangleContour(64, 70, 320, 250)}));
    ASSERT_EQ(twice.size(), 3u);
    ASSERT_EQ(once.size(), 3u);
    EXPECT_EQ(twice[0].coverage, std::min(255, 2 * once[0].coverage));
    EXPECT_EQ(twice[1].coverage, 255);
    EXPECT_EQ(twice[2].coverage, std::min(255, 2 * once[2].coverage));
    EXPECT_TRUE(r.Draw(TPolygonPath({RectangleContour(40, 70, 300, 250, true), RectangleContour(40, 70, 300, 250, false)}))
                    .empty());
}

TEST(Rasterizer, ClipAndSpanBuffer)
{
    TRasterFixture r;
    // Wholly outside the clip: no call at all.
    TSpanRecorder outside(TRect(0, 0, 10, 10));
    r.rasterizer.DrawPath(TPolygonPath({RectangleContour(1000, 1000, 2000, 2000)}), outside);
    EXPECT_EQ(outside.calls, 0);
    TSpanRecorder emptyClip(TRect(5, 5, 5, 5));
    r.rasterizer.DrawPath(TPolygonPath({RectangleContour(0, 0, 640, 640)}), emptyClip);
    EXPECT_EQ(emptyClip.calls, 0);

    // Touching the clip's last column: cut there.
    EXPECT_EQ(r.Draw(TPolygonPath({RectangleContour(64, 0, 64 * 20, 64)}), TRect(0, 0, 8, 8)),
              (std::vector<TRecordedSpan>{{0, 1, 7, 255}}));

    // 40 separate squares in one row: more than 32 spans, several calls for the same row.
    std::vector<std::vector<TPoint>> squares;
    for (int32_t i = 0; i < 40; i++)
        squares.push_back(RectangleContour(128 * i, 0, 128 * i + 64, 64));
    TSpanRecorder row(TRect(0, 0, 10000, 10));
    r.rasterizer.DrawPath(TPolygonPath(squares), row);
    EXPECT_EQ(row.spans_.size(), 40u);
    EXPECT_EQ(row.calls, 2);
}

// A star-shaped, hence simple, random polygon in 1/64 pixel around a centre.
std::vector<TPoint> RandomStar(std::mt19937& random, double cx, double cy, double maxRadius, int vertices)
{
    std::uniform_real_distribution<double> angle(0, 2 * M_PI), radius(maxRadius / 20, maxRadius);
    std::vector<double> angles(size_t(vertices), 0);
    for (double& a : angles)
        a = angle(random);
    std::sort(angles.begin(), angles.end());
    std::vector<TPoint> points;
    for (double a : angles)
    {
        const double r = radius(random);
        points.push_back(TPoint(int32_t(std::lround((cx + r * std::cos(a)) * 64)), int32_t(std::lround((cy + r * std::sin(a)) * 64))));
    }
    return points;
}

TEST(Rasterizer, GridAndListBands)
{
    // The same wide path through pools that keep a band's cells as a grid (1 MB: one band;
    // 64 KB: bands of a few rows), and as lists sorted by row, halved on overflow, down to
    // single rows kept in a plain grid (8 KB).
    std::mt19937 random(3);
    std::vector<std::vector<TPoint>> contours;
    for (int i = 0; i < 6; i++)
        contours.push_back(RandomStar(random, 80 + 170 * i, 60, 80, 30));
    contours.push_back(RectangleContour(64 * 2, 64 * 2, 64 * 1010, 64 * 7));
    // A zigzag within one row: a thousand cells in row 100.
    std::vector<TPoint> zigzag;
    for (int32_t x = 2; x <= 1008; x++)
        zigzag.push_back(TPoint(64 * x + 32, x % 2 ? 6401 : 6460));
    zigzag.push_back(TPoint(64 * 1008, 6462));
    zigzag.push_back(TPoint(64 * 2, 6462));
    contours.push_back(zigzag);
    const TPolygonPath path(contours);
    const TRect clip(0, 0, 1011, 140);
    TRasterFixture big(1 << 20);
    const auto reference = big.Draw(path, clip);
    EXPECT_FALSE(big.rasterizer.ListMode());
    ASSERT_GT(reference.size(), 1000u);
    for (int32_t size : {65536, 8192})
    {
        SCOPED_TRACE(size);
        TRasterFixture f(size);
        EXPECT_EQ(f.Draw(path, clip), reference);
    }

    // 4 KB hold neither a grid of the row of the zigzag nor its cells: the rows above it
    // are delivered before the overflow.
    TRasterFixture small(4096);
    TSpanRecorder recorder(clip);
    try
    {
        small.rasterizer.DrawPath(path, recorder);
        ADD_FAILURE() << "no overflow";
    }
    catch (int code)
    {
        EXPECT_EQ(code, KRasterizerOverflow);
    }
    EXPECT_TRUE(small.rasterizer.ListMode());
    std::vector<TRecordedSpan> above;
    for (const TRecordedSpan& span : reference)
        if (span.y < 100)
            above.push_back(span);
    EXPECT_EQ(recorder.spans_, above);
}

TEST(Rasterizer, BandSplittingKeepsSpans)
{
    std::mt19937 random(7);
    std::vector<std::vector<TPoint>> contours;
    for (int i = 0; i < 12; i++)
        contours.push_back(RandomStar(random, 60 + 30 * i, 150, 60, 20));
    const TPolygonPath path(contours);
    TRasterFixture big;
    const auto reference = big.Draw(path, TRect(0, 0, 400, 300));
    ASSERT_FALSE(reference.empty());
    for (int32_t size : {16384, 8192, 4096})
    {
        SCOPED_TRACE(size);
        TRasterFixture small(size);
        EXPECT_EQ(small.Draw(path, TRect(0, 0, 400, 300)), reference);
    }
    // A pool too small for the cells of one row.
    TRasterFixture tiny(128);
    try
    {
        tiny.Draw(path, TRect(0, 0, 400, 300));
        ADD_FAILURE() << "no overflow";
    }
    catch (int code)
    {
        EXPECT_EQ(code, 0x47520003);
    }
}

TEST(Rasterizer, FarAwayPointsGiveTheSameCoverage)
{
    // Edges that reach far outside the drawing area, in every direction: the pixels inside
    // a small clip equal those of a clip around everything, cut to the small one.
    const TPolygonPath path({{{-(1 << 28), 300}, {2000, 1500}, {1 << 28, -(1 << 27)}, {900, 1 << 29}, {-3000, 2100}},
                             {{500, 600}, {-(1 << 29), 700}, {700, 1 << 29}}});
    const TRect small(0, 0, 48, 40);
    TRasterFixture r;
    const auto inside = r.Draw(path, small);
    ASSERT_FALSE(inside.empty());
    TRasterFixture wide(1 << 22);
    TSpanRecorder all(TRect(-200, -200, 300, 300));
    wide.rasterizer.DrawPath(path, all);
    for (int32_t y = small.minY; y < small.maxY; y++)
        for (int32_t x = small.minX; x < small.maxX; x++)
        {
            TSpanRecorder one(small);
            one.spans_ = inside;
            ASSERT_EQ(one.Coverage(x, y), all.Coverage(x, y)) << x << "," << y;
        }
}

TEST(Rasterizer, Curves)
{
    // Circles of radius 20 pixels from cubic arcs and from quadratic arcs, and one of 1.5
    // pixels (the round caps of a 3-pixel line) from cubic arcs: the total coverage is the
    // area, within the relative tolerance. Arcs are drawn as lines once their control points
    // lie within a sixth of a pixel of the chord (cubic) or the second differences are within
    // half a pixel (quadratic); the small circle loses about 6% to its chords (a bound of two
    // thirds of a pixel made it a square, 36% short).
    const struct
    {
        bool cubic;
        double radius;
        double tolerance;
    } circles[] = {{true, 20, 0.03}, {false, 20, 0.01}, {true, 1.5, 0.08}};
    for (const auto& [cubic, radius, tolerance] : circles)
    {
        SCOPED_TRACE(radius);
        SCOPED_TRACE(cubic);
        COutline outline;
        CContour& contour = outline.AppendContour();
        contour.SetClosed(true);
        const double c = 32 * 64, r = radius * 64;
        if (cubic)
        {
            const double k = 0.5522847498 * r;
            const double pts[12][3] = {{c + r, c, 0},     {c + r, c + k, 2}, {c + k, c + r, 2}, {c, c + r, 0},
                                       {c - k, c + r, 2}, {c - r, c + k, 2}, {c - r, c, 0},     {c - r, c - k, 2},
                                       {c - k, c - r, 2}, {c, c - r, 0},     {c + k, c - r, 2}, {c + r, c - k, 2}};
            for (const auto& p : pts)
                contour.AppendPoint(TOutlinePoint(int32_t(p[0]), int32_t(p[1]), int32_t(p[2])));
        }
        else
            for (int i = 0; i < 16; i++)
            {
                // Control points on a circle of radius r / cos(pi / 16): off-curve throughout.
                const double a = i * M_PI / 8, rr = r / std::cos(M_PI / 16);
                contour.AppendPoint(TOutlinePoint(int32_t(c + rr * std::cos(a)), int32_t(c + rr * std::sin(a)), 1));
            }
        TRasterFixture f;
        const auto spans = f.Draw(outline);
        double total = 0;
        for (const TRecordedSpan& s : spans)
            total += double(s.coverage) * s.length / 255;
        EXPECT_NEAR(total, M_PI * radius * radius, M_PI * radius * radius * tolerance);
    }
}

// --- Exact areas ---

using TPolygonFP = std::vector<TPointFP>;

// The part of a polygon on one side of an axis-parallel line (Sutherland-Hodgman).
TPolygonFP ClipHalfPlane(const TPolygonFP& polygon, bool xAxis, double value, bool keepGreater)
{
    TPolygonFP out;
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; i++)
    {
        const TPointFP& a = polygon[i];
        const TPointFP& b = polygon[(i + 1) % n];
        const double va = xAxis ? a.x : a.y, vb = xAxis ? b.x : b.y;
        const bool inA = keepGreater ? va >= value : va <= value;
        const bool inB = keepGreater ? vb >= value : vb <= value;
        if (inA)
            out.push_back(a);
        if (inA != inB)
        {
            const double t = (value - va) / (vb - va);
            out.push_back(TPointFP(a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)));
        }
    }
    return out;
}

double PolygonArea(const TPolygonFP& polygon)
{
    double area = 0;
    for (size_t i = 0, n = polygon.size(); i < n; i++)
        area += Cross(polygon[i], polygon[(i + 1) % n]);
    return std::abs(area) / 2;
}

// The coverage the cell rules give, computed directly: every crossing of a row or column
// boundary is placed by one floor division from the segment's start (no carried
// remainders, no skipped rows or columns), then each row is swept.
std::map<std::pair<int32_t, int32_t>, int32_t> ModelCoverage(const std::vector<TPoint>& polygon)
{
    auto floorDiv = [](int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); };
    std::map<std::pair<int64_t, int64_t>, std::pair<int64_t, int64_t>> cells; // (row, column) -> cover, area
    auto add = [&](int64_t cx, int64_t cy, int64_t cover, int64_t fx1, int64_t fx2) {
        auto& cell = cells[{cy, cx}];
        cell.first += cover;
        cell.second += (fx1 + fx2) * cover;
    };
    auto rowPiece = [&](int64_t ey, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
        if (y1 == y2)
            return;
        const int64_t ex2 = x2 >> 6;
        int64_t cx = x1 >> 6, px = x1, py = y1;
        const int64_t step = x2 > x1 ? 1 : -1;
        while (cx != ex2)
        {
            const int64_t X = step > 0 ? (cx + 1) * 64 : cx * 64;
            const int64_t Y = y1 + floorDiv(std::abs(X - x1) * (y2 - y1), std::abs(x2 - x1));
            add(cx, ey, Y - py, px - cx * 64, X - cx * 64);
            px = X, py = Y, cx += step;
        }
        add(cx, ey, y2 - py, px - cx * 64, x2 - cx * 64);
    };
    const size_t n = polygon.size();
    for (size_t i = 0; i < n; i++)
    {
        const int64_t x1 = polygon[i].x, y1 = polygon[i].y, x2 = polygon[(i + 1) % n].x, y2 = polygon[(i + 1) % n].y;
        const int64_t ey2 = y2 >> 6;
        int64_t ey = y1 >> 6, px = x1, py = y1;
        const int64_t step = y2 > y1 ? 1 : -1;
        while (ey != ey2)
        {
            const int64_t Y = step > 0 ? (ey + 1) * 64 : ey * 64;
            const int64_t X = x1 + floorDiv(std::abs(Y - y1) * (x2 - x1), std::abs(y2 - y1));
            rowPiece(ey, px, py - ey * 64, X, Y - ey * 64);
            px = X, py = Y, ey += step;
        }
        rowPiece(ey, px, py - ey * 64, x2, y2 - ey * 64);
    }
    std::map<std::pair<int32_t, int32_t>, int32_t> coverage; // (x, y)
    auto put = [&](int64_t x, int64_t y, int64_t v) {
        int64_t c = std::abs(v >> 5);
        if (c > 0)
            coverage[{int32_t(x), int32_t(y)}] = int32_t(std::min<int64_t>(c, 255));
    };
    int64_t row = INT64_MIN, cover = 0, next = 0;
    for (const auto& [key, cell] : cells)
    {
        if (key.first != row)
            row = key.first, cover = 0, next = key.second;
        for (int64_t x = next; cover != 0 && x < key.second; x++)
            put(x, row, cover * 128);
        cover += cell.first;
        if (cell.second != 0)
            put(key.second, row, cover * 128 - cell.second), next = key.second + 1;
        else
            next = key.second;
    }
    return coverage;
}

TEST(Rasterizer, CoverageOfRandomPolygons)
{
    // 1000 random simple polygons of 3 to 40 vertices in 256 by 256 pixels. Each pixel's
    // coverage is the one the cell rules give, exactly; and it lies near 256 times the
    // area of the polygon within the pixel. Crossings of pixel edges are placed to 1/64
    // pixel, rounded down, which moves an edge by up to 1/64 pixel at each end: a few
    // levels of 255 on edge pixels.
    std::mt19937 random(2026);
    std::uniform_real_distribution<double> centre(40, 216), size(3, 90);
    std::uniform_int_distribution<int> vertices(3, 40);
    TRasterFixture r;
    int64_t edgePixels = 0, withinOne = 0, signedError = 0;
    for (int polygonIndex = 0; polygonIndex < 1000; polygonIndex++)
    {
        SCOPED_TRACE(polygonIndex);
        const std::vector<TPoint> star = RandomStar(random, centre(random), centre(random), size(random), vertices(random));
        TSpanRecorder recorder(TRect(0, 0, 256, 256));
        r.rasterizer.DrawPath(TPolygonPath({star}), recorder);
        std::map<std::pair<int32_t, int32_t>, int32_t> coverage;
        for (const TRecordedSpan& s : recorder.spans_)
            for (int32_t x = s.x; x < s.x + s.length; x++)
                coverage[{x, s.y}] = s.coverage;
        auto model = ModelCoverage(star);
        std::erase_if(model, [](const auto& entry) {
            return entry.first.first < 0 || entry.first.first >= 256 || entry.first.second < 0 || entry.first.second >= 256;
        });
        ASSERT_EQ(coverage, model);

        TPolygonFP polygon;
        for (const TPoint& p : star)
            polygon.push_back(TPointFP(p.x / 64.0, p.y / 64.0));
        const TRect bounds = TRasterizer::PixelBounds(TPolygonPath({star}));
        for (int32_t y = std::max(bounds.minY, 0); y < std::min(bounds.maxY, 256); y++)
        {
            const TPolygonFP strip = ClipHalfPlane(ClipHalfPlane(polygon, false, y, true), false, y + 1, false);
            for (int32_t x = std::max(bounds.minX, 0); x < std::min(bounds.maxX, 256); x++)
            {
                const TPolygonFP cell = ClipHalfPlane(ClipHalfPlane(strip, true, x, true), true, x + 1, false);
                const int32_t exact = std::min(255, int32_t(std::lround(256 * PolygonArea(cell))));
                const auto found = coverage.find({x, y});
                const int32_t got = found == coverage.end() ? 0 : found->second;
                if (exact == 0 && got == 0)
                    continue;
                ASSERT_LE(std::abs(got - exact), 8) << "pixel " << x << "," << y;
                if (exact == 255 && got == 255)
                    continue;
                edgePixels++;
                withinOne += std::abs(got - exact) <= 1;
                signedError += got - exact;
            }
        }
    }
    EXPECT_GE(double(withinOne), 0.55 * double(edgePixels));
    // No bias beyond the half level of truncated coverage.
    EXPECT_LT(std::abs(double(signedError) / double(edgePixels)), 0.75);
}

} // namespace
} // namespace Galdrimon
