#include "mapdata/HeightSampling.h"

#include <gtest/gtest.h>

#include <vector>

namespace Galdrimon
{
namespace
{

// Big-endian 16-bit samples.
std::vector<uint8_t> Samples(std::initializer_list<int16_t> values)
{
    std::vector<uint8_t> bytes;
    for (int16_t v : values)
    {
        bytes.push_back(uint8_t(uint16_t(v) >> 8));
        bytes.push_back(uint8_t(v));
    }
    return bytes;
}

TEST(SampleHeightBilinear, InterpolatesAndLeavesOutNoData)
{
    // 3 x 2 grid:  0  10  -32768
    //             20  30  1000
    const std::vector<uint8_t> grid = Samples({0, 10, -32768, 20, 30, 1000});
    struct
    {
        double x, y, expected;
    } cases[] = {
        {0, 0, 0},
        {0.5, 0, 5},
        {0, 0.5, 10},
        {0.5, 0.5, 15},
        {1.5, 0, 10},      // the no-data neighbour is left out
        {1.5, 0.5, 1040. / 3}, // equal weights, the no-data sample left out
        {2.5, 1.2, 1000},  // last column and row: fractions taken as 0
        {1, 1.75, 30},
        {-0.1, 0, -32768}, // outside the grid
        {3, 0, -32768},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        EXPECT_NEAR(SampleHeightBilinear(grid.data(), 3, 2, 3, 1, c.x, c.y, 0, -32768), c.expected, 1e-9);
    }
    // A sub-grid read with a step and an offset: every second sample from the second one.
    const std::vector<uint8_t> interleaved = Samples({99, 4, 99, 8});
    EXPECT_DOUBLE_EQ(SampleHeightBilinear(interleaved.data(), 2, 1, 2, 2, 0.25, 0, 1, -32768), 5);
}

} // namespace
} // namespace Galdrimon
