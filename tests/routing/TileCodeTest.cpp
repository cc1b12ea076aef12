#include "routing/TileCode.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(TileCode, SquaresOfTheDegreeGrid)
{
    struct TCase
    {
        double longitude, latitude;
        int32_t size;
        uint16_t code;
    };
    const TCase cases[] = {
        {-0.5, 51.5, 1, 51120},   // N51W001
        {-1.0, 51.0, 1, 51120},   // its south-west corner
        {7.42, 43.73, 1, 48248},  // N43E007
        {8.0, 43.73, 1, 48249},   // N43E008
        {-180, -90, 1, 181},      // the first square
        {179.5, 89.5, 1, 64980},  // the last one
        {180, 89.5, 1, 64980},    // the eastern edge is in the last column
        {179.5, 90, 1, 64980},    // the pole is in the last row
        {180, 51.5, 1, 51300},    // not -180 (51 x ... + 0), nor the next row's first square
        {7.42, 43.73, 2, 2 * (66 * 360 + 93) + 181},
        {180, 0, 16, 16 * (5 * 360 + 21) + 181},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.longitude << "," << c.latitude << " size " << c.size);
        EXPECT_EQ(TileCode(c.longitude, c.latitude, c.size), c.code);
    }
    EXPECT_NE(TileCode(180, 51.5, 1), TileCode(-180, 51.5, 1));
}
