#include "ContourText.h"

#include "geometry/Path.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;

TEST(CentralPathChord, LongestInteriorChord_StaysInside)
{
    // A U: the line y = 200 crosses both arms, and the gap between them is outside.
    const CContour u = MakeContour("0,0 300,0 300,300 200,300 200,100 100,100 100,300 0,300", true);
    TPoint end1, end2;
    u.LongestInteriorChord(TPoint(150, 200), TPoint(151, 200), nullptr, end1, end2);
    EXPECT_EQ(std::abs(end2.x - end1.x), 100);
    EXPECT_TRUE((end1.x >= 200 && end2.x >= 200) || (end1.x <= 100 && end2.x <= 100)) << end1.x << " " << end2.x;

    // Across the base the whole width is inside.
    u.LongestInteriorChord(TPoint(150, 50), TPoint(151, 50), nullptr, end1, end2);
    EXPECT_EQ(std::abs(end2.x - end1.x), 300);

    // A line missing the contour gives both ends at the first point.
    u.LongestInteriorChord(TPoint(0, 900), TPoint(1, 900), nullptr, end1, end2);
    EXPECT_EQ(end1, TPoint(0, 900));
    EXPECT_EQ(end2, TPoint(0, 900));

    // With a clip the contour is cut first.
    const TRect clip(0, 0, 150, 300);
    u.LongestInteriorChord(TPoint(10, 50), TPoint(11, 50), &clip, end1, end2);
    EXPECT_EQ(std::max(end1.x, end2.x), 150);
}

TEST(CentralPathChord, PrincipalAxisDirection_FollowsTheLongSide)
{
    const CContour wide = MakeContour("-1000,-100 1000,-100 1000,100 -1000,100", true);
    TPoint d = wide.PrincipalAxisDirection(TPoint(0, 0));
    EXPECT_LE(std::abs(d.x), 2047);
    EXPECT_GT(std::abs(d.x), 10 * std::abs(d.y));
    const CContour tall = MakeContour("-100,-1000 100,-1000 100,1000 -100,1000", true);
    d = tall.PrincipalAxisDirection(TPoint(0, 0));
    EXPECT_GT(std::abs(d.y), 10 * std::abs(d.x));
    // Huge coordinates are scaled down instead of overflowing.
    const CContour huge = MakeContour("-2000000000,-1000 2000000000,-1000 2000000000,1000 -2000000000,1000", true);
    d = huge.PrincipalAxisDirection(TPoint(0, 0));
    EXPECT_LE(std::abs(d.x), 2047);
    EXPECT_LE(std::abs(d.y), 2047);
}

} // namespace
} // namespace Galdrimon
