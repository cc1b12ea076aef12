#include "import/OsmExtent.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(OsmExtent, ZeroSizeBoxes_GrowByOneUnit)
{
    // A file of points: the extent covers them all, each a box one unit wide and high.
    TRect extent;
    AddToOsmExtent(extent, TRect(100, 200, 100, 200));
    EXPECT_EQ(extent, TRect(100, 200, 101, 201));
    AddToOsmExtent(extent, TRect(50, 300, 50, 300));
    EXPECT_EQ(extent, TRect(50, 200, 101, 301));
    EXPECT_TRUE(extent.Intersects(TRect(0, 0, 1000, 1000)));

    // A line along a parallel, and one along a meridian.
    TRect lines;
    AddToOsmExtent(lines, TRect(0, 10, 40, 10));
    EXPECT_EQ(lines, TRect(0, 10, 40, 11));
    AddToOsmExtent(lines, TRect(-5, -20, -5, 0));
    EXPECT_EQ(lines, TRect(-5, -20, 40, 11));

    // At the 32-bit limit the box grows inwards.
    TRect edge;
    AddToOsmExtent(edge, TRect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX));
    EXPECT_EQ(edge, TRect(INT32_MAX - 1, INT32_MAX - 1, INT32_MAX, INT32_MAX));
}
