// Tracing the outline of the filled cells of a grid, and range outlines drawn from lines.
#include "ContourText.h"

#include "geometry/Contour.h"
#include "geometry/Path.h"
#include "routing/GridOutline.h"
#include "routing/RangeOutline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// A grid from rows of text: '#' filled, anything else empty.
struct TTextGrid
{
    explicit TTextGrid(const std::vector<std::string>& rows)
        : width(int32_t(rows.front().size())), height(int32_t(rows.size()))
    {
        for (const std::string& row : rows)
            for (char c : row)
                cells.push_back(c == '#' ? 1 : 0);
    }
    std::vector<uint8_t> cells;
    int32_t width;
    int32_t height;
};

std::vector<std::string> Square(int32_t size, int32_t from, int32_t to, int32_t holeFrom, int32_t holeTo)
{
    std::vector<std::string> rows(size_t(size), std::string(size_t(size), '.'));
    for (int32_t y = from; y <= to; y++)
        for (int32_t x = from; x <= to; x++)
            if (!(x >= holeFrom && x <= holeTo && y >= holeFrom && y <= holeTo))
                rows[size_t(y)][size_t(x)] = '#';
    return rows;
}

TEST(GridOutline, BoundariesAndHoles)
{
    struct TCase
    {
        const char* name;
        std::vector<std::string> rows;
        double minHole;
        std::vector<double> areas;
    } cases[] = {
        {"single cell", {"#"}, 1, {-1}},
        {"ring round a 10 x 10 pocket", Square(20, 4, 15, 5, 14), 4, {-144, 100}},
        {"pocket of one cell dropped", Square(20, 4, 6, 5, 5), 4, {-9}},
        {"a U traced once", {"#..#", "#..#", "####"}, 1, {-8}},
        {"two blocks", {"##..", "##..", "...#"}, 1, {-4, -1}},
        {"nothing filled", {"...", "..."}, 1, {}},
    };
    for (TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTextGrid grid(c.rows);
        const COutline outline = TraceGridOutline(grid.cells, grid.width, grid.height, 1.0, c.minHole);
        ASSERT_EQ(outline.ContourCount(), c.areas.size());
        for (size_t k = 0; k < c.areas.size(); k++)
        {
            // Straightening may cut corners by up to a cell.
            EXPECT_NEAR(outline.ContourAt(k).Area(), c.areas[k], 0.1 * std::fabs(c.areas[k])) << "contour " << k;
            EXPECT_TRUE(outline.ContourAt(k).IsClosed());
        }
    }
}

TEST(GridOutline, SingleCellCorners)
{
    std::vector<uint8_t> cells{1};
    const COutline outline = TraceGridOutline(cells, 1, 1, 1.0, 1.0);
    ASSERT_EQ(outline.ContourCount(), 1u);
    const TContour c = outline.ContourAt(0);
    ASSERT_EQ(c.PointCount(), 4u);
    EXPECT_EQ(c.XY(0), TPoint(0, 0));
    EXPECT_EQ(c.XY(1), TPoint(0, 1));
    EXPECT_EQ(c.XY(2), TPoint(1, 1));
    EXPECT_EQ(c.XY(3), TPoint(1, 0));
}

TEST(GridOutline, StaircaseIsStraightened)
{
    // A diagonal band six cells wide.
    std::vector<std::string> rows(20, std::string(26, '.'));
    for (size_t i = 0; i < 20; i++)
        for (size_t k = 0; k < 6; k++)
            rows[i][i + k] = '#';
    TTextGrid grid(rows);
    const COutline outline = TraceGridOutline(grid.cells, grid.width, grid.height, 1.0, 1.0);
    ASSERT_EQ(outline.ContourCount(), 1u);
    const TContour straight = outline.ContourAt(0);
    EXPECT_LE(straight.PointCount(), 8u);
    // Every filled cell's centre stays within a cell of the straightened outline.
    for (size_t i = 0; i < 20; i++)
        for (double x : {i + 0.5, i + 5.5})
        {
            const TPointFP centre(x, i + 0.5);
            EXPECT_TRUE(straight.Contains(centre) || straight.DistanceToPoint(centre) <= 1.0) << i;
        }
}

TEST(GridOutline, TooSmallAGridIsRefused)
{
    std::vector<uint8_t> cells(3, 1);
    EXPECT_THROW(TraceGridOutline(cells, 2, 2, 1, 1), TResult);
}

TEST(RangeOutline, CellSizeGrowsUntilTheGridFits)
{
    struct TCase
    {
        int32_t width;
        double resolution;
        int32_t cell;
    } cases[] = {
        {100000, 1, 128},      // 32 and 64 give more than 1024 columns
        {1000, 1, 32},         //
        {1000, 0.03125, 1024}, // a router in 1/32 metre: 32 metres
        {1000, 64, 1},         // never below one unit
        {1000, 0, 32},         // a resolution that is not positive counts as 1
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << " at " << c.resolution);
        EXPECT_EQ(RangeOutlineCellSize(TRect(0, 0, c.width, 10), c.resolution), c.cell);
    }
}

TEST(RangeOutline, LinesBecomeTheAreaAroundThem)
{
    // An L of two lines 100000 units long: cells of 128 units, corners on the cell grid.
    const COutline lines = Galdrimon::Test::MakeOutline("0,0 100000,0 | 100000,0 100000,50000");
    const COutline area = MakeRangeOutline(lines, 1);
    ASSERT_EQ(area.ContourCount(), 1u);
    const TContour c = area.ContourAt(0);
    for (size_t k = 0; k < c.PointCount(); k++)
    {
        EXPECT_EQ(c.XY(k).x % 128, 0) << k;
        EXPECT_EQ(c.XY(k).y % 128, 0) << k;
    }
    // Reversed: the area is positive; it covers the lines and little else.
    EXPECT_GT(c.Area(), 0);
    EXPECT_LT(c.Area(), 150000.0 * 128 * 4);
    for (const TPointFP p : {TPointFP(50000, 10), TPointFP(99990, 25000), TPointFP(10, 10)})
        EXPECT_TRUE(c.Contains(p) || c.DistanceToPoint(p) <= 128) << p.x << "," << p.y;
    EXPECT_FALSE(c.Contains(TPointFP(50000, 25000)));

    // A flat set of lines has no area.
    EXPECT_EQ(MakeRangeOutline(Galdrimon::Test::MakeOutline("0,0 5000,0"), 1).ContourCount(), 0u);
}

TEST(RangeOutline, PathPrefix)
{
    const CContour path = Galdrimon::Test::MakeContour("0,0 10,0 10,10 20,10");
    struct TCase
    {
        double whole, part;
        std::string expected;
    } cases[] = {
        {30, 15, "0,0 10,0 10,5"},
        {2, 1, "0,0 10,0 10,5"},
        {30, 0, "0,0"}, // the end point repeats the first one
        {30, 30, "0,0 10,0 10,10 20,10"},
        {30, 3.5, "0,0 4,0"}, // 3.5 rounds half away from zero
        {0, 7, "0,0 10,0 10,10 20,10"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.part << " of " << c.whole);
        CContour prefix;
        AppendPathPrefix(prefix, path, c.whole, c.part);
        std::string text;
        for (size_t k = 0; k < prefix.PointCount(); k++)
            text += (k ? " " : "") + std::to_string(prefix.PointAt(k).x) + "," + std::to_string(prefix.PointAt(k).y);
        EXPECT_EQ(text, c.expected);
    }
}

} // namespace
