/*
 * Checks the transform between map units and the display. The last argument of the conversions
 * picks the display unit: pixels when false, 1/64 pixel when true. The forward and inverse
 * matrices, the shift and the thinning step belong together, so a change that fails must leave
 * them all as they were. Later tests thin contours while transforming them, and apply view changes
 * one on top of the other.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/MapTransform.h"

namespace Galdrimon
{
namespace
{

TEST(MapTransform, ScaleAndThinningStep)
{
    struct Case
    {
        double scale;
        double pixelsPerUnit;
        // In these cases 1 / pixelsPerUnit rounded down, but at least 1: 1 / 0.375 = 2.67 gives 2,
        // and 1 / 2 gives 1.
        int32_t step;
    } cases[] = {{64, 1, 1}, {16, 0.25, 4}, {24, 0.375, 2}, {128, 2, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.scale);
        const TTransform forward(c.scale, 0, 0, -c.scale, 0, 0);
        const TMapTransform transform(0, &forward);
        EXPECT_DOUBLE_EQ(transform.PixelsPerUnit(), c.pixelsPerUnit);
        EXPECT_EQ(transform.ThinningStep(), c.step);
    }
}

TEST(MapTransform, Conversions)
{
    const TTransform forward(96, 0, 0, 96, 0, 0);
    const TMapTransform transform(0, &forward);
    // A scale of 96 is 96 / 64 = 1.5 pixels per unit, so 1.5 is rounded to 2 here, while the finer
    // unit below keeps 96 exactly.
    EXPECT_EQ(transform.MapToDisplay(TPoint(1, 1), false), TPoint(2, 2));
    EXPECT_EQ(transform.MapToDisplay(TPoint(1, 1), true), TPoint(96, 96));
    EXPECT_EQ(transform.DisplayToMapInt(TPoint(3, 3), false), TPoint(2, 2));
    EXPECT_EQ(transform.MapRectToDisplayRect(TRect(0, 0, 2, 4), false), TRect(0, 0, 3, 6));
    EXPECT_EQ(transform.DisplayRectToMapRect(TRect(0, 0, 3, 6), false), TRect(0, 0, 2, 4));
    // Far beyond the 32-bit range: the display point saturates.
    EXPECT_EQ(transform.MapToDisplay(TPoint(INT32_MAX, INT32_MIN), true), TPoint(INT32_MAX, INT32_MIN));
    // Pixel rectangles near the limits are not shifted in 32 bits.
    const TRect huge = transform.DisplayRectToMapRect(TRect(INT32_MIN, 0, INT32_MAX, 1), false);
    EXPECT_EQ(huge.minX, RoundToInt32(INT32_MIN * 64.0 / 96));
    // INT32_MAX shifted left by 6 in 32 bits would wrap to -64 and make this edge negative.
    EXPECT_GT(huge.maxX, 0);
}

TEST(MapTransform, FailedChangeRestoresEarlierState)
{
    const TTransform forward(16, 0, 0, -16, 5, 7);
    TMapTransform transform(0, &forward);
    const TTransform inverse = transform.Inverse();
    // The determinant is 2 * 0 - 0 * 0 = 0, so there is no inverse.
    const TTransform singular(2, 0, 0, 0, 1, 1);
    try
    {
        // The shift of 3 differs from the current 0, so a change made before the failure would
        // show in the checks below.
        transform.SetTransform(3, &singular);
        FAIL() << "no exception";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorNoInverse);
    }
    EXPECT_TRUE(transform.Forward() == forward);
    EXPECT_TRUE(transform.Inverse() == inverse);
    EXPECT_EQ(transform.Shift(), 0);
    EXPECT_EQ(transform.ThinningStep(), 4);
    EXPECT_THROW(TMapTransform(0, &singular), TResult);
}

TEST(MapTransform, TransformContourThins)
{
    const TTransform forward(16, 0, 0, 16, 0, 0);
    const TMapTransform transform(0, &forward);
    TPoint points[5] = {{0, 0}, {1, 1}, {2, 2}, {5, 0}, {6, 0}};
    TSimpleContourData contour(points, 5);
    transform.TransformContour(contour);
    // The thinning step is 4 at this scale: (1,1) and (2,2) are too near to (0,0) and go. (6,0) is
    // only 1 from (5,0) but stays as the last point.
    ASSERT_EQ(contour.PointCount(), 3u);
    // The contour works in the caller's array, so the kept points are moved to its front.
    EXPECT_EQ(points[0], TPoint(0, 0));
    EXPECT_EQ(points[1], TPoint(80, 0));
    EXPECT_EQ(points[2], TPoint(96, 0));

    // Control points and the point after one are kept.
    CContour curve;
    for (const TOutlinePoint& p : {TOutlinePoint(0, 0), TOutlinePoint(1, 0, 1), TOutlinePoint(2, 0), TOutlinePoint(3, 0),
                                   TOutlinePoint(9, 0)})
        curve.Points().push_back(p);
    transform.TransformContour(curve);
    ASSERT_EQ(curve.PointCount(), 4u);
    EXPECT_EQ(curve.PointAt(1), TOutlinePoint(16, 0, 1));
    EXPECT_EQ(curve.PointAt(2), TOutlinePoint(32, 0));
}

TEST(MapTransform, ViewChanges)
{
    TMapTransform transform(0);
    const TTransform before = transform.Forward();
    transform.RotateAndScaleAbout(0, 1, 1e6, 1e6);
    EXPECT_TRUE(transform.Forward() == before);
    // A zoom of 0 would leave no inverse, so it is ignored.
    transform.Zoom(0);
    EXPECT_TRUE(transform.Forward() == before);
    transform.Zoom(2);
    EXPECT_EQ(transform.MapToDisplay(TPoint(5, 5), true), TPoint(10, 10));
    transform.TranslateMap(1, 0);
    // A map translation acts before the zoom, so 1 unit becomes 2. The display translation below
    // acts after it and is given in pixels: 2 + 64 = 66.
    EXPECT_EQ(transform.MapToDisplay(TPoint(0, 0), true), TPoint(2, 0));
    transform.TranslateDisplay(1, 0, false);
    EXPECT_EQ(transform.MapToDisplay(TPoint(0, 0), true), TPoint(66, 0));
    transform.SetRotationAbout(0.5, 3, 4);
    EXPECT_NEAR(transform.Rotation(), 0.5, 1e-12);
    // The point about which it turned stays where it was.
    const TPointFP centre = transform.DisplayToMap(TPointFP(3, 4), false);
    // The angle is set, not added to the earlier 0.5.
    transform.SetRotationAbout(-0.25, 3, 4);
    EXPECT_NEAR(transform.Rotation(), -0.25, 1e-12);
    const TPointFP again = transform.MapToDisplayDouble(centre, false);
    EXPECT_NEAR(again.x, 3, 1e-9);
    EXPECT_NEAR(again.y, 4, 1e-9);
}

} // namespace
} // namespace Galdrimon
