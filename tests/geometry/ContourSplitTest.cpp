/*
 * Checks that a line splits a closed contour into separate pieces, and that a transformed point is
 * appended to a contour in units of 1/64.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/ContourClip.h"
#include "geometry/Transform.h"
#include "ContourString.h"
#include "ContourText.h"

namespace Galdrimon
{
namespace
{

using Test::ContourString;
using Test::MakeContour;

TEST(ContourClip, SplitByLine)
{
    // A square cut by the vertical line x = 5 going up.
    const CContour square = MakeContour("0,0 10,0 10,10 0,10", true);
    COutline out;
    EXPECT_EQ(square.SplitByLine(out, TPointFP(5, 0), TPointFP(0, 1)), 2);
    ASSERT_EQ(out.ContourCount(), 2u);
    // Absolute values make the sum independent of the direction in which each piece runs.
    const double total = std::fabs(out.ContourAt(0).Area()) + std::fabs(out.ContourAt(1).Area());
    EXPECT_NEAR(total, 100, 1);
    EXPECT_NEAR(std::fabs(out.ContourAt(0).Area()), 50, 1);
}

TEST(ContourClip, AppendTransformedPoint)
{
    CContour contour;
    // x is 0.5 * 2 + 1 = 2 and y is 0.25 * 2 = 0.5, stored as 128 and 32.
    AppendTransformedPoint(contour, TTransform(2, 0, 0, 2, 1, 0), TPointFP(0.5, 0.25), KCubicControlPoint);
    AppendTransformedPoint(contour, TTransform(), TPointFP(0.5, 0.25), KCubicControlPoint);
    // No repeated-point check, every point multiplied by 64.
    EXPECT_EQ(ContourString(contour), "128,32c 32,16c");
}

} // namespace
} // namespace Galdrimon
