/*
 * Pins down what clipping to a rectangle and splitting of curves return, down to the order of the
 * points. Contours are built from text, where c marks a cubic and q a quadratic control point,
 * clipped, and turned back into text for comparison. ClipToRect appends to an outline passed in,
 * while ClipContourToRect returns a new one that may hold several pieces. The last tests cover the
 * clip region, which tells beforehand whether a contour needs clipping at all.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/Bezier.h"
#include "geometry/ClipRegion.h"
#include "geometry/ContourClip.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;

// Its edges belong to it on both the min and the max side: a contour lying on x = 0 or ending on x
// = 100 survives the clip.
const TRect KBox(0, 0, 100, 100);

// The expected text fixes the start vertex too. A contour inside gains a copy of its first point
// at the end, while the covering square comes out as four corners from 100,0 with no repeated
// point.
TEST(ContourClip, ClosedContours)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* expected; // empty: nothing appended
    } cases[] = {
        {"inside: itself plus the closing point", "10,10 90,10 90,90 10,90", "10,10 90,10 90,90 10,90 10,10"},
        {"outside", "200,200 300,200 300,300", ""},
        {"square covering the box becomes the box", "-50,-50 150,-50 150,150 -50,150",
         "100,0 100,100 0,100 0,0"},
        // A U whose arms leave through the top edge (y = 100): one contour running along it.
        {"U shape", "10,10 90,10 90,150 70,150 70,50 30,50 30,150 10,150",
         "10,10 90,10 90,100 70,100 70,50 30,50 30,100 10,100 10,10"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        COutline out;
        MakeContour(c.input, true).ClipToRect(out, KBox);
        if (!*c.expected)
        {
            EXPECT_EQ(out.ContourCount(), 0u);
            continue;
        }
        ASSERT_EQ(out.ContourCount(), 1u);
        EXPECT_TRUE(out.ContourAt(0).IsClosed());
        EXPECT_EQ(ContourString(out.ContourAt(0)), c.expected);
    }
}

// An open contour is cut where it leaves the box and is not joined along the edge. The first case
// enters at 0,50, leaves at 50,100, returns at 80,100 and leaves at 100,50, which makes two
// pieces. A single point gives no piece, even inside the box.
TEST(ContourClip, OpenContoursFallIntoPieces)
{
    struct Case
    {
        const char* name;
        const char* input;
        std::vector<const char*> pieces;
    } cases[] = {
        {"crossing twice", "-10,50 50,50 50,150 80,150 80,50 150,50", {"0,50 50,50 50,100", "80,100 80,50 100,50"}},
        {"ending on the max x edge", "50,50 100,50", {"50,50 100,50"}},
        {"on the min x edge", "0,10 0,90", {"0,10 0,90"}},
        {"outside", "-10,-10 -5,-5", {}},
        {"one point", "50,50", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const COutline out = ClipContourToRect(MakeContour(c.input, false), KBox);
        ASSERT_EQ(out.ContourCount(), c.pieces.size());
        for (size_t i = 0; i < c.pieces.size(); i++)
        {
            EXPECT_FALSE(out.ContourAt(i).IsClosed());
            EXPECT_EQ(ContourString(out.ContourAt(i)), c.pieces[i]);
        }
    }
}

// The x of a quadratic at t.
double QuadraticX(double s, double c, double e, double t)
{
    // Nothing here is specific to x: the test below passes y coordinates as well.
    return (1 - t) * (1 - t) * s + 2 * (1 - t) * t * c + t * t * e;
}

TEST(ContourClip, CurveCutAtEdgeStartsOnIt)
{
    // A quadratic from outside the min x edge into the box.
    TSlabClipper stage(TRectFP(0, 0, 100, 100), true);
    // Here x is -40 + 100t, so the curve meets x = 0 at t = 0.4, where y is 56.8. The clipped
    // curve starts there.
    stage.MoveTo(TPointFP(-40, 20));
    stage.QuadraticTo(TPointFP(10, 90), TPointFP(60, 40));
    const auto& out = stage.Output();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].type, KOnCurvePoint);
    EXPECT_LE(std::fabs(out[0].x - 0), 0.25);
    EXPECT_EQ(out[1].type, KQuadraticControlPoint);
    EXPECT_EQ(out[2].x, 60);
    // The new start lies on the original curve.
    double best = 1e9;
    // Neighbouring samples are less than 0.02 apart, as the curve moves at most about 172 units
    // per unit of t. The limit of 0.05 therefore measures the clipper and not the sampling.
    for (int i = 0; i <= 10000; i++)
    {
        const double t = i / 10000.0;
        const double x = QuadraticX(-40, 10, 60, t), y = QuadraticX(20, 90, 40, t);
        best = std::min(best, std::hypot(x - out[0].x, y - out[0].y));
    }
    EXPECT_LT(best, 0.05);

    // The integer clip of an open contour keeps the curve too.
    const COutline pieces = ClipContourToRect(MakeContour("-40,20 10,30q 60,80", false), KBox);
    ASSERT_EQ(pieces.ContourCount(), 1u);
    const TContour piece = pieces.ContourAt(0);
    ASSERT_EQ(piece.PointCount(), 3u);
    // One unit of slack, since the cut has to land on integer coordinates; the end point inside
    // the box stays exact.
    EXPECT_LE(std::abs(piece.PointAt(0).x), 1);
    EXPECT_EQ(piece.PointAt(1).type, KQuadraticControlPoint);
    EXPECT_EQ(piece.PointAt(2), TOutlinePoint(60, 80));
}

TEST(ContourClip, CubicInsideUnchangedBulgingOutsideHalved)
{
    const CContour inside = MakeContour("10,10 20,80c 80,80c 90,10", false);
    COutline out = ClipContourToRect(inside, KBox);
    ASSERT_EQ(out.ContourCount(), 1u);
    EXPECT_EQ(ContourString(out.ContourAt(0)), "10,10 20,80c 80,80c 90,10");

    // Bulges above y = 100 and comes back: two curve pieces, every point inside.
    out = ClipContourToRect(MakeContour("10,50 30,200c 70,200c 90,50", false), KBox);
    ASSERT_EQ(out.ContourCount(), 2u);
    for (size_t c = 0; c < out.ContourCount(); c++)
    {
        const TContour piece = out.ContourAt(c);
        EXPECT_EQ(piece.PointAt(1).type, KCubicControlPoint);
        for (size_t i = 0; i < piece.PointCount(); i++)
        {
            // Control points are left out, since a curve within the limit can have control points
            // beyond it.
            if (piece.PointAt(i).type == KOnCurvePoint)
            {
                EXPECT_LE(piece.PointAt(i).y, 100);
            }
        }
    }
}

TEST(ContourClip, ClosedCurvedContourStaysClosedAndCurved)
{
    const CContour circle(TPoint(0, 0), 1.0); // radius 64
    COutline out;
    // The min x edge alone cuts the circle, whose radius of 64 stays short of the other edges at
    // 100.
    circle.ClipToRect(out, TRect(0, -100, 100, 100));
    ASSERT_EQ(out.ContourCount(), 1u);
    const TContour half = out.ContourAt(0);
    EXPECT_TRUE(half.IsClosed());
    bool curved = false;
    for (size_t i = 0; i < half.PointCount(); i++)
    {
        curved = curved || half.PointAt(i).type == KCubicControlPoint;
        if (half.PointAt(i).type == KOnCurvePoint)
        {
            EXPECT_GE(half.PointAt(i).x, 0);
        }
    }
    EXPECT_TRUE(curved);
}

TEST(ContourClip, PolygonSetD)
{
    const TPolygonSetD::TPolygon triangle = {{-10, 0}, {50, 0}, {20, 50}};
    // The sloping edge from (20,50) to (-10,0) is cut at x = 0, y = 16.7, so the bounds shrink on
    // the left only.
    TPolygonSetD set = TPolygonSetD::ClipToRect(triangle, TRectFP(0, 0, 100, 100));
    ASSERT_EQ(set.Polygons().size(), 1u);
    EXPECT_EQ(set.Bounds(), TRectFP(0, 0, 50, 50));
    // Cut down to a single point or a sliver along an edge: nothing.
    set = TPolygonSetD::ClipToRect({{0, 0}, {10, 0}, {5, 10}}, TRectFP(10, 0, 20, 10));
    // This triangle shares just the point (10,0) with the rectangle; the next one shares the edge
    // from (0,0) to (10,0), which has no area.
    EXPECT_TRUE(set.Polygons().empty());
    set = TPolygonSetD::ClipToRect({{0, 0}, {10, 0}, {5, -10}}, TRectFP(0, 0, 10, 10));
    EXPECT_TRUE(set.Polygons().empty());
    EXPECT_EQ(PolygonBoundsD({}), TRectFP());
}

TEST(Bezier, SplitInHalfUsesFloorMeans)
{
    TCubicBezier curve{{TPoint(0, 0), TPoint(1, 3), TPoint(-3, 3), TPoint(5, -1)}};
    curve.SplitInHalf();
    EXPECT_EQ(curve.point[0], TPoint(0, 0));
    EXPECT_EQ(curve.point[1], TPoint(0, 1));
    // Seven points hold two cubics that share the middle one, so the old end moves from index 3 to
    // 6.
    EXPECT_EQ(curve.point[6], TPoint(5, -1));
    // The mean rounds towards minus infinity: -1.5 gives -2, where integer division would give -1.
    // In the next line the sum of the two arguments does not fit in 32 bits.
    EXPECT_EQ(FloorMean(-3, 0), -2);
    EXPECT_EQ(FloorMean(INT32_MAX, INT32_MAX), INT32_MAX);
    TPoint s(0, 0), c(10, 10), e(20, 0);
    // At x = 20 the curve ends, so there is nothing to split. At x = 10, t is 0.5 and y is 0.5 x
    // 10 = 5, and e is overwritten with the cut. The second call uses the same points, so it
    // relies on the refused split leaving them alone.
    EXPECT_FALSE(SplitQuadraticAtX(s, c, e, 20, true));
    EXPECT_TRUE(SplitQuadraticAtX(s, c, e, 10, true));
    EXPECT_EQ(e, TPoint(10, 5));
}

// 0 means nothing to clip, 1 straight lines reaching outside, 2 curves reaching outside. Control
// points are judged as they stand: curveOutside rises only to y = 7.5, within the box, yet its
// control point at y = 15 makes it 2.
TEST(ClipRegion, ClipKind)
{
    const TClipRegion box(TRect(0, 0, 10, 10));
    const TClipRegion unbounded(TRect::Unbounded());
    const CContour onEdge = MakeContour("0,0 10,10", false);
    const CContour outside = MakeContour("0,0 11,10", false);
    const CContour curveInside = MakeContour("0,0 5,5q 10,0", false);
    const CContour curveOutside = MakeContour("0,0 5,15q 10,0", false);
    EXPECT_EQ(onEdge.ClipKind(box), 0);
    EXPECT_EQ(outside.ClipKind(box), 1);
    EXPECT_EQ(outside.ClipKind(unbounded), 0);
    EXPECT_EQ(curveInside.ClipKind(box), 0);
    EXPECT_EQ(curveOutside.ClipKind(box), 2);
    EXPECT_TRUE(curveOutside.NeedsClipping(box));
    EXPECT_EQ(COutline().ClipKind(box), 0);
    // Plain points (no curve support) report 1.
    const TPoint plain[2] = {TPoint(0, 0), TPoint(20, 0)};
    EXPECT_EQ(TContour(plain, 2, false).ClipKind(box), 1);
}

// Rect() gives the bounds whatever the outline, so IsRectangular() has to be asked before taking
// it for the region itself. The triangle reports 0,0 to 10,8 but keeps its three points.
TEST(ClipRegion, Construction)
{
    const TClipRegion reversed(TRect(10, 10, 0, 0));
    EXPECT_EQ(reversed.Rect(), TRect(0, 0, 10, 10));
    EXPECT_TRUE(reversed.IsRectangular());
    EXPECT_EQ(reversed.Outline().ContourAt(0).PointCount(), 4u);

    const TClipRegion fromSquare(MakeContour("0,0 10,0 10,10 0,10", true));
    EXPECT_TRUE(fromSquare.IsRectangular());
    EXPECT_EQ(fromSquare.Rect(), TRect(0, 0, 10, 10));

    const TClipRegion fromTriangle(MakeContour("0,0 10,0 5,8", true));
    EXPECT_FALSE(fromTriangle.IsRectangular());
    EXPECT_EQ(fromTriangle.Rect(), TRect(0, 0, 10, 8));
    EXPECT_EQ(fromTriangle.Outline().ContourAt(0).PointCount(), 3u);
}

} // namespace
} // namespace Galdrimon
