/*
 * Checks the conversions between degrees, map coordinates and tile numbers, for the square Web
 * Mercator grid and for the plate carree grid, which is twice as wide as high. Results come back
 * through reference arguments next to a status code, where 0 means success. The cases concentrate
 * on the edges: the closing edge of the grid is still a valid position, and one step beyond it is
 * an error when converting from tiles.
 */
#include <gtest/gtest.h>

#include <climits>

#include "base/Result.h"
#include "geometry/WebTiles.h"

namespace Galdrimon
{
namespace
{

TEST(WebTiles, DegreesToTile)
{
    struct Case
    {
        double longitude, latitude;
        uint32_t zoom;
        uint32_t code;
        int32_t x, y;
    } cases[] = {
        {0, 0, 1, 0, 1, 1},
        {-180, 85.0511, 0, 0, 0, 0},
        {180, 0, 2, 0, 4, 2},
        {180.0001, 0, 1, KErrorInvalidArgument, 0, 0},
        {0, 0, 22, KErrorInvalidArgument, 0, 0},
        {0, 90.5, 1, KErrorInvalidArgument, 0, 0},
        // The north pole is a finite row only through rounding of tan(pi / 2); the south
        // pole is infinitely far (log of 0): its row saturates instead of overflowing.
        {0, 90, 1, 0, 1, -12},
        {0, -90, 1, 0, 1, INT32_MAX},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.longitude << "," << c.latitude << " zoom " << c.zoom);
        // A value no case expects: finding it again after a failed call proves that the outputs
        // were left untouched.
        int32_t x = -7, y = -7;
        EXPECT_EQ(DegreesToTile(c.longitude, c.latitude, c.zoom, x, y), c.code);
        EXPECT_EQ(x, c.code ? -7 : c.x);
        EXPECT_EQ(y, c.code ? -7 : c.y);
    }
}

TEST(WebTiles, TileToDegrees)
{
    double longitude = 0, latitude = 0;
    EXPECT_EQ(TileToDegrees(1, 0, 0, longitude, latitude), 0u);
    EXPECT_EQ(longitude, -180);
    EXPECT_NEAR(latitude, 85.0511287798066, 1e-12);
    EXPECT_EQ(TileToDegrees(1, 2, 2, longitude, latitude), 0u);
    EXPECT_EQ(longitude, 180);
    EXPECT_NEAR(latitude, -85.0511287798066, 1e-12);
    // Column 2^zoom is the closing edge and still valid, as the call with 2, 2 at zoom 1 shows. So
    // 3 at zoom 1 and 2^21 + 1 at zoom 21 are just too far.
    for (const auto& [zoom, x, y] : {std::tuple{1u, 3, 0}, {1u, 0, -1}, {22u, 0, 0}, {21u, (1 << 21) + 1, 0}})
    {
        SCOPED_TRACE(testing::Message() << zoom << " " << x << " " << y);
        longitude = latitude = 7;
        EXPECT_EQ(TileToDegrees(zoom, x, y, longitude, latitude), KErrorInvalidArgument);
        EXPECT_EQ(longitude, 7);
    }
}

TEST(WebTiles, MapPoints)
{
    int32_t x = 0, y = 0;
    EXPECT_EQ(TileToMapPoint(0, 0, 0, 0, x, y), 0u);
    EXPECT_EQ(x, -20037508);
    EXPECT_EQ(y, 20037508);
    // The origin lies where four tiles meet. The tie goes to the eastern column 2 but the northern
    // row 1, whereas DegreesToTile puts latitude 0 into the southern row.
    EXPECT_EQ(MapPointToTile(0, 0, 0, 2, x, y), 0u);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(MapPointToTile(0, INT32_MAX, 0, 2, x, y), 0u); // beyond the north edge
    EXPECT_EQ(y, -1);
    EXPECT_EQ(MapPointToTile(0, 0, 7, 2, x, y), KErrorInvalidArgument);
    EXPECT_EQ(TileToMapPoint(2, 5, 0, 0, x, y), KErrorInvalidArgument);
    EXPECT_DOUBLE_EQ(TileSizeInMapUnits(-3, 1), 2 * KWebMercatorWorldSize);
}

TEST(WebTiles, PlateCarree)
{
    double longitude = 0, latitude = 0;
    // At zoom 0 two tiles of 180 degrees lie side by side in one row, so column 1 starts at -180 +
    // 180 = 0 and column 2 is the closing edge.
    EXPECT_EQ(PlateCarreeTileToDegrees(0, 1, 0, longitude, latitude), 0u);
    EXPECT_EQ(longitude, 0);
    EXPECT_EQ(latitude, 90);
    EXPECT_EQ(PlateCarreeTileToDegrees(0, 2, 1, longitude, latitude), 0u);
    EXPECT_EQ(longitude, 180);
    EXPECT_EQ(latitude, -90);
    EXPECT_EQ(PlateCarreeTileToDegrees(0, 3, 0, longitude, latitude), KErrorInvalidArgument);
    int32_t x = 0, y = 0;
    EXPECT_EQ(DegreesToPlateCarreeTile(-180, 90, 1, x, y), 0u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    // Tiles span 90 degrees at zoom 1: (10 + 180) / 90 = 2.1 gives column 2, (90 + 10) / 90 = 1.1
    // gives row 1.
    EXPECT_EQ(DegreesToPlateCarreeTile(10, -10, 1, x, y), 0u);
    EXPECT_EQ(x, 2);
    EXPECT_EQ(y, 1);
    EXPECT_EQ(PlateCarreeTileToMapPoint(0, 0, 0, 0, x, y), 0u);
    EXPECT_EQ(x, -20037508);
    EXPECT_EQ(y, 10018754);
    EXPECT_EQ(MapPointToPlateCarreeTile(0, 0, 0, 0, x, y), 0u);
    EXPECT_EQ(x, 1);
    EXPECT_EQ(y, 0);
    EXPECT_DOUBLE_EQ(PlateCarreeTileSizeInMapUnits(1, 0), KWebMercatorHalfWorldSize / 2);
}

} // namespace
} // namespace Galdrimon
