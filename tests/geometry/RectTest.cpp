/*
 * Checks the integer and floating-point rectangles: union, overlap, thickening, conversion from
 * doubles and line clipping. Coordinates are given as minimum x, minimum y, maximum x, maximum y.
 * Much of the data sits at the limits, with empty, flat or inverted rectangles, NaN, infinities
 * and the ends of the 32-bit range, where plain arithmetic would overflow. The larger tests walk a
 * table and name the failing case through a scoped trace.
 */
#include "geometry/Rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace Galdrimon
{
namespace
{

// An empty rectangle adds nothing to a union, even when it has a position or one nonzero side, and
// an empty receiver simply becomes the argument.
TEST(Rect, Combine_EmptyRectangles)
{
    TRect r(0, 0, 10, 10);
    r.Combine(TRect(20, 20, 20, 30)); // empty argument
    EXPECT_EQ(r, TRect(0, 0, 10, 10));
    TRect empty(5, 5, 5, 5);
    // Had (5, 5) counted, the result would have been (1, 2, 5, 5).
    empty.Combine(TRect(1, 2, 3, 4));
    EXPECT_EQ(empty, TRect(1, 2, 3, 4));
    r.Combine(TRect(-5, 2, 3, 40));
    EXPECT_EQ(r, TRect(-5, 0, 10, 40));

    // The inverted extremes are the neutral start for collecting bounds: any first point is below
    // the minima and above the maxima, so it sets all four sides.
    TRect start(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    start.Combine(TPoint(3, -4));
    EXPECT_EQ(start, TRect(3, -4, 3, -4));
}

TEST(Rect, Intersects_TouchingIsNotIntersecting)
{
    const TRect r(0, 0, 10, 10);
    EXPECT_FALSE(r.Intersects(TRect(10, 0, 20, 10)));
    EXPECT_FALSE(r.Intersects(TRect(0, 10, 10, 20)));
    EXPECT_TRUE(r.Intersects(TRect(9, 9, 20, 20)));
    // Minima take the larger value and maxima the smaller, so rectangles that only touch leave a
    // zero-width strip at x = 10, which counts as empty.
    TRect i = r;
    i.Intersection(TRect(10, 5, 20, 20));
    EXPECT_EQ(i, TRect(10, 5, 10, 10));
    EXPECT_TRUE(i.IsEmpty());
    // The edges are treated as endless lines: (10, 55) is far outside the rectangle but has x =
    // 10.
    EXPECT_TRUE(r.PointOnEdgeLine(TPoint(10, 55)));
    EXPECT_FALSE(r.PointOnEdgeLine(TPoint(5, 5)));
}

// Without an argument, one flat axis makes both maxima grow by one; with true, only the flat axes
// grow. A maximum already at INT32_MAX cannot grow, so the minimum moves down instead. An inverted
// axis is not flat, but still grows in the first form.
TEST(Rect, Thickened_GivesFlatRectanglesAnArea)
{
    const struct
    {
        TRect rect;
        TRect bothMaxima;
        TRect flatAxesOnly;
    } cases[] = {
        {TRect(5, 7, 5, 7), TRect(5, 7, 6, 8), TRect(5, 7, 6, 8)},       // a point
        {TRect(0, 7, 10, 7), TRect(0, 7, 11, 8), TRect(0, 7, 10, 8)},    // a horizontal line
        {TRect(3, -4, 3, 9), TRect(3, -4, 4, 10), TRect(3, -4, 4, 9)},   // a vertical line
        {TRect(0, 0, 10, 10), TRect(0, 0, 10, 10), TRect(0, 0, 10, 10)}, // an area
        {TRect(9, 2, 1, 2), TRect(9, 2, 2, 3), TRect(9, 2, 1, 3)},       // inverted x
        {TRect(INT32_MAX, 0, INT32_MAX, 0), TRect(INT32_MAX - 1, 0, INT32_MAX, 1),
         TRect(INT32_MAX - 1, 0, INT32_MAX, 1)}, // at the limit
        {TRect(0, 5, INT32_MAX, 5), TRect(-1, 5, INT32_MAX, 6), TRect(0, 5, INT32_MAX, 6)},
        // Flat and spanning the whole range on the other axis, which has no room to grow.
        {TRect(INT32_MIN, 5, INT32_MAX, 5), TRect(INT32_MIN, 5, INT32_MAX, 6), TRect(INT32_MIN, 5, INT32_MAX, 6)},
        {TRect(0, INT32_MIN, 0, INT32_MAX), TRect(0, INT32_MIN, 1, INT32_MAX), TRect(0, INT32_MIN, 1, INT32_MAX)},
        {TRect(INT32_MIN, INT32_MAX, INT32_MAX, INT32_MAX), TRect(INT32_MIN, INT32_MAX - 1, INT32_MAX, INT32_MAX),
         TRect(INT32_MIN, INT32_MAX - 1, INT32_MAX, INT32_MAX)},
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].rect.Thickened(), cases[i].bothMaxima);
        EXPECT_EQ(cases[i].rect.Thickened(true), cases[i].flatAxesOnly);
    }
}

TEST(Rect, FromDoubles_ClampsAndRoundsHalfAwayFromZero)
{
    EXPECT_EQ(TRect(TRectFP(3.0e9, -3.0e9, 2.5, -2.5)), TRect(INT32_MAX, INT32_MIN, 3, -3));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // NaN becomes 0 and the infinities clamp to the range ends.
    EXPECT_EQ(TRect(TRectFP(nan, -inf, inf, 2147483647.4)), TRect(0, INT32_MIN, INT32_MAX, INT32_MAX));
    // Rounded saturates instead of overflowing.
    EXPECT_EQ(TRectFP(-1e300, 1e300, nan, 0.5).Rounded(), TRect(INT32_MIN, INT32_MAX, 0, 1));
    EXPECT_EQ(RoundToInt32(-0.5), -1);
    // Rounding first gives 2147483648, one past the range, so the clamp must apply to the rounded
    // value too.
    EXPECT_EQ(RoundToInt32(2147483647.5), INT32_MAX);
    EXPECT_EQ(RoundToInt32(-2147483648.7), INT32_MIN);
}

TEST(Rect, ClipLine_Cases)
{
    struct Case
    {
        const char* name;
        TRectFP rect;
        TPointFP a, b;
        bool result;
        TPointFP ca, cb;
    };
    // The clipped ends keep the direction from a to b, as the reversed case shows. In the diagonal
    // miss, the line is already at y = 13.6 when x reaches 0, although its bounding box overlaps
    // the rectangle. The corner case follows x + y = 10 from one corner to the opposite one.
    const Case cases[] = {
        {"zero width", {5, 0, 5, 10}, {5, 1}, {5, 2}, false, {}, {}},
        {"inside", {0, 0, 10, 10}, {1, 2}, {3, 4}, true, {1, 2}, {3, 4}},
        {"on min y edge", {0, 0, 10, 10}, {-5, 0}, {15, 0}, true, {0, 0}, {10, 0}},
        {"on max x edge", {0, 0, 10, 10}, {10, -5}, {10, 5}, true, {10, 0}, {10, 5}},
        {"crossing", {0, 0, 10, 10}, {-10, 5}, {20, 5}, true, {0, 5}, {10, 5}},
        {"reversed", {0, 0, 10, 10}, {20, 5}, {-10, 5}, true, {10, 5}, {0, 5}},
        {"diagonal miss", {0, 0, 10, 10}, {-5, 8}, {3, 17}, false, {}, {}},
        {"corner touch", {0, 0, 10, 10}, {-5, 15}, {15, -5}, true, {0, 10}, {10, 0}},
        {"outside one side", {0, 0, 10, 10}, {11, 0}, {12, 10}, false, {}, {}},
        {"zero length inside", {0, 0, 10, 10}, {3, 3}, {3, 3}, true, {3, 3}, {3, 3}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TPointFP ca, cb;
        ASSERT_EQ(c.rect.ClipLine(c.a, c.b, &ca, &cb), c.result);
        EXPECT_EQ(c.rect.ClipLine(c.a, c.b), c.result);
        // The clipped points are compared only after a hit; for a miss, nothing is expected of
        // them.
        if (c.result)
        {
            EXPECT_NEAR(ca.x, c.ca.x, 1e-9);
            EXPECT_NEAR(ca.y, c.ca.y, 1e-9);
            EXPECT_NEAR(cb.x, c.cb.x, 1e-9);
            EXPECT_NEAR(cb.y, c.cb.y, 1e-9);
        }
    }
    TPoint ia, ib;
    ASSERT_TRUE(TRect(0, 0, 10, 10).ClipLine(TPoint(-10, 0), TPoint(10, 3), &ia, &ib));
    EXPECT_EQ(ia, TPoint(0, 2)); // 1.5 rounds away from zero
    EXPECT_EQ(ib, TPoint(10, 3));
}

} // namespace
} // namespace Galdrimon
