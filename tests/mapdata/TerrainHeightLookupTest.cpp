// Heights of the ground from height arrays: 16-bit metres and 8-bit coded feet.
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/TerrainHeightLookup.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// An array of one row of samples, one map unit a pixel.
std::unique_ptr<CBasicArrayMapObject> Row(int bits, const std::vector<uint8_t>& bytes)
{
    auto object = std::make_unique<CBasicArrayMapObject>(MakeLayerName("terrain-height-metres"), nullptr);
    const int32_t width = int32_t(bytes.size()) * 8 / bits;
    CBitmap bitmap(uint32_t(bits), width, 1, int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), bitmap.Row(0));
    *object->ArrayData() = std::move(bitmap);
    return object;
}

} // namespace

TEST(TerrainHeightLookup, EightBitSamplesAreHundredsOfFeet)
{
    const auto object = Row(8, {0, 1, 15, 195, 196, 255});
    const int32_t expected[] = {KUnknownHeight, -427, 0, 5486, 5547, 9144};
    for (int32_t x = 0; x < 6; x++)
    {
        SCOPED_TRACE(x);
        int32_t height = 0;
        EXPECT_EQ(TerrainHeightAt(*object, TPoint(x, 0), false, nullptr, height), x != 0);
        EXPECT_EQ(height, expected[x]);
    }
    // Asked for 16-bit samples, an 8-bit array knows nothing.
    int32_t height = 0;
    EXPECT_FALSE(TerrainHeightAt(*object, TPoint(1, 0), true, nullptr, height));
    EXPECT_EQ(height, KUnknownHeight);
}

TEST(TerrainHeightLookup, SixteenBitSamplesInterpolateAroundUnknownOnes)
{
    // 100, unknown, 300, 128 (big-endian).
    const auto object = Row(16, {0, 100, 0x80, 0, 1, 44, 0, 128});
    const struct
    {
        double x;
        bool known;
        int32_t height;
    } cases[] = {{0, true, 100}, {1, false, KUnknownHeight}, {2, true, 300}, {3, true, 128}, {2.5, true, 214},
                 {0.5, true, 100}, {-5, true, 100}, {9, true, 128}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        // The transform maps map units to pixels: here a shift by a fraction of a pixel.
        const TTransform toPixel(1, 0, 0, 1, c.x - std::floor(c.x), 0);
        int32_t height = 0;
        EXPECT_EQ(TerrainHeightAt(*object, TPoint(int32_t(std::floor(c.x)), 0), true, &toPixel, height), c.known);
        EXPECT_EQ(height, c.height);
    }
}
