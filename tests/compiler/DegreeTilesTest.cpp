/*
 * Checks how degree squares are found, named and cut at the antimeridian. Coordinates snap to the
 * south-west corner of a square, the corner and size make a name, and a rectangle reaching past
 * 180 degrees is cut or moved back into range. Output file names built from such names must then
 * be told apart from other files beside them.
 */
#include "compiler/DegreeTiles.h"

#include <gtest/gtest.h>

#include <limits>

using namespace Galdrimon;

namespace
{

TEST(DegreeTiles, SnapAndName)
{
    struct TCase
    {
        double longitude, latitude;
        int32_t size;
        TDegreeSquare corner;
        const char* name;
    };
    // Squares are counted from -180 and -90, not from 0. With size 16, longitude 180 lies 360 from
    // the edge; 22 whole squares make 352, so the corner is 172, where counting from 0 would give
    // 176. Size 0 acts as size 1.
    const TCase cases[] = {
        {-0.5, 51.5, 1, {-1, 51}, "N51W001"},
        {9.2, 48.7, 2, {8, 48}, "N48E008_2x2"},
        // 360 and 180 are not multiples of 16: the last squares reach past the world.
        {180, 90, 16, {172, 86}, "N86E172_16x16"},
        {-180, -90, 1, {-180, -90}, "S90W180"},
        {0, 0, 1, {0, 0}, "N00E000"},
        {0.5, -0.5, 0, {0, -1}, "S01E000"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TDegreeSquare corner = SnapToDegreeGrid(c.longitude, c.latitude, c.size);
        EXPECT_EQ(corner, c.corner);
        EXPECT_EQ(MakeDegreeTileName(corner.x, corner.y, c.size).ToUtf8(), c.name);
    }
}

TEST(DegreeTiles, HostileCoordinatesSaturate)
{
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(SnapToDegreeGrid(nan, nan, 1), (TDegreeSquare{-180, -90}));
    EXPECT_EQ(SnapToDegreeGrid(1e300, -1e300, 1), (TDegreeSquare{INT32_MAX, INT32_MIN}));
    // The magnitude of INT32_MIN does not fit in int32_t, so the name needs a wider type for its
    // digits.
    EXPECT_EQ(MakeDegreeTileName(INT32_MIN, INT32_MIN, 1).ToUtf8(), "S2147483648W2147483648");
}

TEST(DegreeTiles, SplitAtAntimeridian)
{
    const int32_t d = KDegreeUnits;
    TRect first, second;
    EXPECT_FALSE(SplitAtAntimeridian(TRect(10 * d, 0, 20 * d, d), first, second));
    EXPECT_EQ(first, TRect(10 * d, 0, 20 * d, d));
    EXPECT_TRUE(second.IsEmpty());

    EXPECT_TRUE(SplitAtAntimeridian(TRect(179 * d, 0, 181 * d, d), first, second));
    EXPECT_EQ(first, TRect(179 * d, 0, 180 * d, d));
    EXPECT_EQ(second, TRect(-180 * d, 0, -179 * d, d));

    // Wholly past 180, the moved rectangle goes into first, and second must lose the piece left
    // there by the call before.
    EXPECT_TRUE(SplitAtAntimeridian(TRect(181 * d, 0, 182 * d, d), first, second));
    EXPECT_EQ(first, TRect(-179 * d, 0, -178 * d, d));
    EXPECT_EQ(second, TRect());
}

TEST(DegreeTiles, TileMapNamesOfAnOutput)
{
    EXPECT_EQ(TileMapName("maps/europe.qvf1", 7, 43, 1), "maps/europe_N43E007.qvf1");
    EXPECT_EQ(TileMapName("maps.d/europe", -1, -2, 2), "maps.d/europe_S02W001_2x2.qvf1");
    const struct
    {
        const char* name;
        bool tile;
    } cases[] = {
        {"europe_N43E007.qvf1", true},
        {"europe_S02W001_2x2.qvf1", true},
        {"europe_N86E172_16x16.qvf1", true},
        {"europe_N43E007.qvf1.partial-1-0", false},
        {"europe_N43E07.qvf1", false},
        {"europe_N43E007_2.qvf1", false},
        {"europe_X43E007.qvf1", false},
        {"europe.qvf1", false},
        {"asia_N43E007.qvf1", false},
        {"europe_N43E007.qvf", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The whole name must match: a suffix after the extension, a two-digit longitude or
        // another base name makes it no tile.
        EXPECT_EQ(IsTileMapName(c.name, "europe.qvf1"), c.tile);
    }
}

} // namespace
