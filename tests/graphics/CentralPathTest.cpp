/*
 * Checks the search for a line along the middle of a closed shape, as used for a near circle, a
 * long bar and a curved band. The first tests go through CentralPath, which returns a two-point
 * line for simple shapes and a traced path for the crescent. The last two drive TCentralPathTracer
 * directly on hand-drawn bitmaps, so that its straight-line attempt and its skeleton trace can be
 * checked separately.
 */
#include "geometry/Contour.h"
#include "graphics/Bitmap.h"
#include "graphics/CentralPath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

// Spans the whole coordinate range so that nothing is clipped. Its width, 2^32 - 1, does not fit
// into an int32_t.
const TRect KEverywhere(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);

CContour Polygon(std::initializer_list<TPoint> points)
{
    CContour contour;
    for (const TPoint& p : points)
        contour.AppendPoint(TOutlinePoint(p));
    contour.SetClosed(true);
    return contour;
}

// Sums the segments between neighbouring points without the closing one; a contour of fewer than
// two points has length 0. The conversion to double comes before the subtraction, so distant
// coordinates cannot overflow.
double Length(const CContour& contour)
{
    double length = 0;
    for (size_t i = 1; i < contour.PointCount(); ++i)
        length += std::hypot(double(contour.PointAt(i).x) - contour.PointAt(i - 1).x,
                             double(contour.PointAt(i).y) - contour.PointAt(i - 1).y);
    return length;
}

TEST(CentralPath, NearCircle_GivesAChordThroughTheCentre)
{
    CContour circle;
    // 72 points, 5 degrees apart, approximate a circle of radius 1000 around (5000, 3000).
    for (int i = 0; i < 72; ++i)
        circle.AppendPoint(TOutlinePoint(int32_t(std::lround(5000 + 1000 * std::cos(M_PI * i / 36))),
                                         int32_t(std::lround(3000 + 1000 * std::sin(M_PI * i / 36)))));
    circle.SetClosed(true);
    for (const bool in64ths : {false, true})
    {
        SCOPED_TRACE(in64ths ? "64ths" : "units");
        CContour source = circle;
        if (in64ths)
            for (TOutlinePoint& p : source.Points())
                p = TOutlinePoint(p.x * 64, p.y * 64, p.type);
        TPoint end1, end2;
        const CContour path = CentralPath(source, KEverywhere, in64ths, end1, end2, false);
        ASSERT_EQ(path.PointCount(), 2u);
        EXPECT_FALSE(path.IsClosed());
        // Dividing by the unit brings both runs back to the same scale, so one set of tolerances
        // serves for both.
        const double unit = in64ths ? 64 : 1;
        const double midX = (double(path.PointAt(0).x) + path.PointAt(1).x) / 2 / unit;
        const double midY = (double(path.PointAt(0).y) + path.PointAt(1).y) / 2 / unit;
        EXPECT_NEAR(midX, 5000, 20);
        EXPECT_NEAR(midY, 3000, 20);
        EXPECT_NEAR(Length(path) / unit, 2000, 40);
        EXPECT_EQ(TPoint(path.PointAt(0)), end1);
        EXPECT_EQ(TPoint(path.PointAt(1)), end2);
    }
}

TEST(CentralPath, LongThinRectangle_TakesTheLongAxis)
{
    const CContour bar = Polygon({{0, 0}, {0, 100}, {5000, 100}, {5000, 0}});
    TPoint end1, end2;
    const CContour path = CentralPath(bar, KEverywhere, false, end1, end2, false);
    ASSERT_EQ(path.PointCount(), 2u);
    EXPECT_NEAR(std::abs(double(end2.x) - end1.x), 5000, 2);
    EXPECT_NEAR(end1.y, 50, 1);
    EXPECT_NEAR(end2.y, 50, 1);
}

TEST(CentralPath, Crescent_IsTracedThroughTheRaster)
{
    // A thick arc whose centroid lies in its hollow.
    CContour crescent;
    for (int i = 0; i <= 36; ++i)
    {
        const double a = M_PI * i / 36;
        crescent.AppendPoint(TOutlinePoint(int32_t(std::lround(5000 * std::cos(a))), int32_t(std::lround(5000 * std::sin(a)))));
    }
    // Runs backwards along the inner radius, so that the closed outline goes around the band
    // instead of crossing it.
    for (int i = 36; i >= 0; --i)
    {
        const double a = M_PI * i / 36;
        crescent.AppendPoint(TOutlinePoint(int32_t(std::lround(4000 * std::cos(a))), int32_t(std::lround(4000 * std::sin(a)))));
    }
    crescent.SetClosed(true);
    TPoint end1, end2;
    const CContour path = CentralPath(crescent, KEverywhere, false, end1, end2, false);
    // For a traced path the two end points stay zero; the ends have to be read from the path
    // itself.
    EXPECT_EQ(end1, TPoint(0, 0));
    EXPECT_EQ(end2, TPoint(0, 0));
    ASSERT_GE(path.PointCount(), 3u);
    EXPECT_FALSE(path.IsClosed());
    // Every point lies near the middle of the band, and the path follows much of the arc.
    for (size_t i = 0; i < path.PointCount(); ++i)
    {
        const double r = std::hypot(double(path.PointAt(i).x), double(path.PointAt(i).y));
        EXPECT_GT(r, 3900);
        EXPECT_LT(r, 5100);
    }
    // The middle of the band is a half circle of radius 4500, about 14137 long, so the path has to
    // cover more than half of it.
    EXPECT_GT(Length(path), 8000);
}

TEST(CentralPath, DegenerateInput_GivesNothing)
{
    // Starts away from zero so that the check below shows the end points being reset even when no
    // path is found.
    TPoint end1(1, 1), end2(1, 1);
    CContour open = Polygon({{0, 0}, {0, 100}, {100, 100}});
    open.SetClosed(false);
    EXPECT_EQ(CentralPath(open, KEverywhere, false, end1, end2, false).PointCount(), 0u);
    EXPECT_EQ(end1, TPoint(0, 0));
    // All points lie on y = 0, so the shape encloses no area.
    const CContour flat = Polygon({{0, 0}, {500, 0}, {1000, 0}, {200, 0}});
    EXPECT_EQ(CentralPath(flat, KEverywhere, false, end1, end2, false).PointCount(), 0u);
    const CContour square = Polygon({{0, 0}, {0, 100}, {100, 100}, {100, 0}});
    EXPECT_EQ(CentralPath(square, TRect(500, 500, 600, 600), false, end1, end2, false).PointCount(), 0u);
}

TEST(CentralPath, StraightLine_NeedsAWideEnoughSharedRun)
{
    struct TCase
    {
        const char* name;
        int32_t width;
        int32_t height;
        int32_t runFrom;
        int32_t runTo;
        bool expected;
    };
    // The limit passed below is 80 percent of the width: a run of 90 out of 100 passes and 60 does
    // not. The last run fills its whole width but fails on shape, as 50 is more than 2 * 20.
    const TCase cases[] = {
        {"run over 90 percent", 100, 40, 5, 95, true},
        {"run over 60 percent", 100, 40, 20, 80, false},
        {"more than twice as high as wide", 20, 50, 0, 20, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBitmap bitmap(KBitmapTypeMono8Bit, c.width, c.height);
        for (int32_t y = 0; y < c.height; ++y)
            for (int32_t x = c.runFrom; x < c.runTo; ++x)
                bitmap.Row(y)[x] = 255;
        TCentralPathTracer tracer(bitmap, TTransform());
        EXPECT_EQ(tracer.TryStraightLine(80), c.expected);
        if (c.expected)
        {
            ASSERT_EQ(tracer.Result().PointCount(), 2u);
            // For the run from 5 to 95 at height 40 the line goes from (7, 21) to (96, 22): the
            // ends differ by one in y as well.
            EXPECT_EQ(TPoint(tracer.Result().PointAt(0)), TPoint(c.runFrom + 1 + 1, c.height / 2 + 1));
            EXPECT_EQ(TPoint(tracer.Result().PointAt(1)), TPoint(c.runTo + 1, c.height / 2 + 1 + 1));
        }
    }
}

TEST(CentralPath, SkeletonGraph_TakesTheLongestPath)
{
    // A T of one-pixel lines: the long bar wins over the short stem. Pixels map back as
    // (x + 1, y + 1).
    CBitmap bitmap(KBitmapTypeMono8Bit, 60, 30);
    for (int32_t x = 2; x < 58; ++x)
        bitmap.Row(10)[x] = 255;
    for (int32_t y = 11; y < 16; ++y)
        bitmap.Row(y)[30] = 255;
    TCentralPathTracer tracer(bitmap, TTransform());
    const CContour path = tracer.TraceSkeleton();
    // Has to stop the test on failure: with an empty path, PointCount() - 1 below would wrap
    // around.
    ASSERT_GE(path.PointCount(), 2u);
    const TPoint first(path.PointAt(0)), last(path.PointAt(path.PointCount() - 1));
    // Taking the minimum and maximum leaves open from which end the bar is traced. Its first
    // pixel, x = 2, maps to 3.
    EXPECT_EQ(std::min(first.x, last.x), 3);
    // The far end node's own pixel is not part of the path.
    EXPECT_EQ(std::max(first.x, last.x), 57);
    // The bar's row 10 maps to 11; a point with another y would mean that the path had turned into
    // the stem.
    for (size_t i = 0; i < path.PointCount(); ++i)
        EXPECT_EQ(path.PointAt(i).y, 11);
}

} // namespace
} // namespace Galdrimon
