/*
 * Checks operations that derive new geometry from an outline: label lines through its interior,
 * copies passed through a point transformer or a matrix, and trimmed copies. Outlines are written
 * as text in which "|" separates contours, and results are mostly compared in the same form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/PointTransformer.h"
#include "geometry/Transform.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;
using Test::MakeOutline;

TEST(InteriorLabelLine, Rectangle)
{
    const CContour rect = MakeContour("0,0 1000,0 1000,600 0,600", true);
    // The vector is perpendicular to the line: (0, 1) gives a horizontal one, at half of the
    // height 600.
    TInteriorLabelLines lines = rect.InteriorLabelLine(100, 1, TPointFP(0, 1));
    EXPECT_EQ(lines.lines[0].start, TPoint(0, 300));
    EXPECT_EQ(lines.lines[0].end, TPoint(1000, 300));
    EXPECT_EQ(COutline().InteriorLabelLine(100, 1, TPointFP(0, 1)).lines[0].end, TPoint());
    // Along the other axis: vertical lines.
    lines = rect.InteriorLabelLine(100, 1, TPointFP(1, 0));
    EXPECT_EQ(lines.lines[0].start.x, lines.lines[0].end.x);
    EXPECT_NEAR(std::abs(lines.lines[0].start.y - lines.lines[0].end.y), 600, 2);
    // Clipped to a rectangle that misses the shape: nothing.
    const TRect away(5000, 5000, 6000, 6000);
    lines = rect.InteriorLabelLine(100, 1, TPointFP(0, 1), nullptr, &away);
    EXPECT_EQ(lines.lines[0].end, TPoint());
}

struct TShiftingTransformer : MPointTransformer
{
    TResult Transform(TOutlinePoint& point, int32_t flags) override
    {
        if (point.x < 0)
            return TResult(KErrorTransformFailed);
        // The flags double as the shift, so the moved coordinates show that they arrived
        // unchanged.
        point.x += flags;
        return TResult();
    }
};

TEST(TransformedCopies, TransformerAndTransform)
{
    const COutline path = MakeOutline("0,0 10,0||5,5 6,6", true);
    TShiftingTransformer transformer;
    TResult result;
    COutline moved = path.TransformToOutline(transformer, 3, result);
    EXPECT_FALSE(result);
    EXPECT_EQ(moved.ContourCount(), 2u); // the empty contour is dropped
    EXPECT_EQ(ContourString(moved.Contour(1)), "8,5 9,6");
    // The first point passes and the second fails; the half-moved outline must not be returned.
    moved = MakeOutline("0,0 -1,0").TransformToOutline(transformer, 3, result);
    EXPECT_EQ(result.Code(), KErrorTransformFailed);
    EXPECT_EQ(moved.ContourCount(), 0u);

    const COutline same = path.TransformedOutline(TTransform());
    EXPECT_EQ(same.ContourCount(), 2u);
    EXPECT_TRUE(same.ContourAt(0).IsClosed());
    const COutline scaled = path.TransformedOutline(TTransform(0.5, 0, 0, 0.5, 0, 0));
    // 5 * 0.5 = 2.5 rounds to 3 and 6 * 0.5 = 3: the points now coincide, yet both are kept.
    EXPECT_EQ(ContourString(scaled.Contour(1)), "3,3 3,3");
}

TEST(TransformedCopies, Trimmed)
{
    const COutline path = MakeOutline("0,0 100,0|5,5");
    // Cuts 10 from the start and 20 from the end: 0 + 10 = 10, 100 - 20 = 80. The one-point
    // contour drops out.
    const COutline trimmed = path.Trimmed(10, 20);
    ASSERT_EQ(trimmed.ContourCount(), 1u);
    EXPECT_EQ(ContourString(trimmed.Contour(0)), "10,0 80,0");
}

} // namespace
} // namespace Galdrimon
