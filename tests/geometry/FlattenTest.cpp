/*
 * Checks how curves are broken into lines and how the resulting polylines are measured. A counting
 * traverser receives the emitted lines, which shows how finely a curve was divided and where it
 * ended. Flattened paths are then asked for points and parts by distance, and an iterator walks an
 * outline from contour to contour.
 */
#include <gtest/gtest.h>

#include "geometry/ClipRegion.h"
#include "geometry/Flatten.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;
using Test::MakeOutline;

// Counts the lines a traverser emits.
struct TCountingTraverser : TFlattenTraverser
{
    using TFlattenTraverser::LineTo;
    using TFlattenTraverser::MoveTo;
    // Overriding one overload hides the base's others of the same name; the using declarations
    // above keep them callable.
    void MoveTo(const TPointFP&) override { moves++; }
    void LineTo(const TPointFP& p) override
    {
        lines++;
        last = p;
    }
    int moves = 0;
    int lines = 0;
    TPointFP last;
};

TEST(Flatten, ClosedContours)
{
    struct Case
    {
        const char* name;
        const char* input;
        const char* expected;
    } cases[] = {
        {"closed triangle", "0,0 10,0 10,10", "0,0 10,0 10,10 0,0"},
        {"first point repeated", "0,0 10,0 10,10 0,0", "0,0 10,0 10,10 0,0"},
        {"straight quadratic", "0,0 5,0q 10,0 10,10", "0,0 10,0 10,10 0,0"},
        // A trailing quadratic control point closes the contour with a curve back to the
        // start, not a straight line past it.
        {"trailing control point", "0,0 10,0 10,10q", "0,0 10,0"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const COutline flat = MakeContour(c.input, true).Flatten(0.5);
        ASSERT_EQ(flat.ContourCount(), 1u);
        EXPECT_TRUE(flat.ContourAt(0).IsClosed());
        const std::string text = ContourString(flat.ContourAt(0));
        // Only the leading points are compared, since the row with the trailing control point goes
        // on with curve points that the table does not list. The end is checked separately below.
        EXPECT_EQ(text.substr(0, std::string(c.expected).size()), c.expected);
        EXPECT_EQ(flat.ContourAt(0).PointAt(flat.ContourAt(0).PointCount() - 1), TOutlinePoint(0, 0));
    }
}

TEST(Flatten, CurvesWithinTolerance)
{
    TCountingTraverser straight;
    straight.MoveTo(TPoint(0, 0));
    straight.QuadraticTo(TPoint(5, 0), TPoint(10, 0));
    // The control point lies on the chord, so the curve is flat from the start and needs no
    // halving.
    EXPECT_EQ(straight.lines, 1);

    // A zero tolerance still ends (squared tolerance 1e-6).
    TCountingTraverser fine;
    fine.SetTolerance(0);
    EXPECT_EQ(fine.SquaredTolerance(), 1e-6);
    fine.MoveTo(TPoint(0, 0));
    fine.CubicTo(TPoint(0, 1000000), TPoint(1000000, 1000000), TPoint(1000000, 0));
    EXPECT_GT(fine.lines, 100);
    EXPECT_EQ(fine.last, TPointFP(1000000, 0));

    // A curve across the whole coordinate range at zero tolerance is halved at most 16
    // times, not into millions of segments, and still ends at its end.
    TCountingTraverser huge;
    huge.SetTolerance(0);
    huge.MoveTo(TPoint(INT32_MIN, INT32_MIN));
    huge.CubicTo(TPoint(INT32_MIN, INT32_MAX), TPoint(INT32_MAX, INT32_MAX), TPoint(INT32_MAX, INT32_MIN));
    huge.QuadraticTo(TPoint(0, INT32_MAX), TPoint(INT32_MIN, INT32_MIN));
    // Sixteen halvings give 2^16 = 65536 lines for each of the two curves.
    EXPECT_EQ(huge.lines, 2 * 65536);
    EXPECT_EQ(huge.last, TPointFP(INT32_MIN, INT32_MIN));

    // Every flattened point of a circle lies near the true circle.
    const CContour circle(TPoint(0, 0), 100.0);
    const COutline flat = circle.Flatten(1);
    const TContour c = flat.ContourAt(0);
    EXPECT_GT(c.PointCount(), 20u);
    // The radius of 100 is stored times 64, hence 6400.
    for (size_t i = 0; i < c.PointCount(); i++)
        EXPECT_NEAR(VectorLength(TPointFP(c.XY(i))), 6400, 4);
}

TEST(FlattenedPath, MeasuresAndSubContours)
{
    CFlattenedPath empty;
    EXPECT_EQ(empty.PointAtDistance(5), TPointFP());

    CFlattenedPath path;
    path.Set(MakeContour("0,0 40,0 40,80"), 2, 0.5); // divided by 4: (0,0) (10,0) (10,20)
    EXPECT_EQ(path.TotalLength(), 30);
    // Distances outside 0 to 30 are held to the ends of the path. Distance 15 uses up the first
    // segment (10) and goes 5 into the second.
    EXPECT_EQ(path.PointAtDistance(-1), TPointFP(0, 0));
    EXPECT_EQ(path.PointAtDistance(15), TPointFP(10, 5));
    EXPECT_EQ(path.PointAtDistance(99), TPointFP(10, 20));
    // The arguments are start and length: from (5,0) round the corner to (10,5), multiplied by 64
    // again for the contour.
    EXPECT_EQ(ContourString(path.SubContour(5, 10)), "320,0 640,0 640,320");
    EXPECT_EQ(path.SubContour(31, 5).PointCount(), 0u);
    // Here the first argument is the middle of the part, not its start: 15 with length 4 covers
    // the distances 13 to 17.
    const CFlattenedPath sub = path.SubPath(15, 4);
    ASSERT_EQ(sub.Segments().size(), 1u);
    EXPECT_EQ(sub.Segments()[0].Start(), TPointFP(10, 3));
    EXPECT_EQ(sub.Segments()[0].End(), TPointFP(10, 7));

    // A clip region cuts the path first.
    const TClipRegion region(TRect(0, 0, 20, 100));
    path.Set(MakeContour("-40,0 40,0"), 0, 0.5, &region);
    EXPECT_EQ(path.TotalLength(), 20);
}

TEST(PathIterator, WalksByDistance)
{
    const COutline path = MakeOutline("0,0 10,0 10,10|100,100 100,110");
    TPathIterator it(path);
    EXPECT_EQ(it.Position(), TPoint(0, 0));
    EXPECT_TRUE(it.Forward(5));
    EXPECT_EQ(it.Position(), TPoint(5, 0));
    EXPECT_TRUE(it.Forward(10));
    EXPECT_EQ(it.Position(), TPoint(10, 5));
    // Five units finish the first contour and five go into the next; the gap between the contours
    // costs no distance.
    EXPECT_TRUE(it.Forward(10));
    EXPECT_EQ(it.ContourIndex(), 1u);
    EXPECT_EQ(it.Position(), TPoint(100, 105));
    // Only 5 units are left, so the walk cannot be completed.
    EXPECT_FALSE(it.Forward(100));

    TPathIterator skip(path);
    EXPECT_TRUE(skip.SkipToNextContour());
    EXPECT_EQ(skip.ContourIndex(), 1u);
    EXPECT_FALSE(skip.SkipToNextContour());

    TPathIterator nearest(path);
    nearest.MoveToNearestPoint(TPointFP(13, 4));
    // (13,4) falls at right angles onto the segment from (10,0) to (10,10), 4 units from that
    // segment's start.
    EXPECT_EQ(nearest.Position(), TPoint(10, 4));
    EXPECT_EQ(nearest.SegmentIndex(), 1u);
    EXPECT_EQ(nearest.Offset(), 4);
}

} // namespace
} // namespace Galdrimon
