// The areas an address search keeps of the objects it measures.
#include "ContourText.h"

#include "base/Result.h"
#include "draw/GeodesicAreaCache.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

std::unique_ptr<CBasicMapObject> Polygon(const char* points, std::shared_ptr<CProjection> projection)
{
    auto object = std::make_unique<CBasicMapObject>(MakeLayerName("land"), KMapObjectPolygon, std::move(projection));
    COutline outline = Galdrimon::Test::MakeOutline(points, true);
    object->SetContours(outline);
    return object;
}

// Each call makes a new projection object, so two squares with equal coordinates can still differ
// by projection.
std::shared_ptr<CProjection> Mercator(int shift)
{
    return std::make_shared<CProjection>(TCoordPrecision{0, uint8_t(shift)}, CString(KDefaultWebMercatorParameters));
}

TEST(GeodesicAreaCache, GivesTheObjectsOwnAreaForEachGeometryAndProjection)
{
    const std::shared_ptr<CProjection> metres = Mercator(0);
    const std::shared_ptr<CProjection> finer = Mercator(5);
    const auto square = Polygon("0,0 0,1000 1000,1000 1000,0", metres);
    const auto larger = Polygon("0,0 0,2000 2000,2000 2000,0", metres);
    const auto sameSquareFiner = Polygon("0,0 0,1000 1000,1000 1000,0", finer);

    CGeodesicAreaCache cache;
    // The first pass measures and the second asks again for the same three objects; both have to
    // give exactly what GeodesicArea gives.
    for (int pass = 0; pass < 2; pass++)
        for (const CBasicMapObject* object : {square.get(), larger.get(), sameSquareFiner.get()})
        {
            SCOPED_TRACE(pass);
            TResult expectedResult, result;
            const double expected = object->GeodesicArea(expectedResult);
            ASSERT_FALSE(expectedResult);
            EXPECT_EQ(cache.Area(*object, result), expected);
            EXPECT_FALSE(result);
        }
    TResult result;
    // Equal coordinates under the two projections differ in area more than a hundredfold, so an
    // area kept by geometry alone would show up as wrong above.
    EXPECT_GT(cache.Area(*square, result), 100 * cache.Area(*sameSquareFiner, result));
}

TEST(GeodesicAreaCache, PassesOnAFailureAndKeepsNothingOfIt)
{
    const auto bare = Polygon("0,0 0,1000 1000,1000 1000,0", nullptr);
    CGeodesicAreaCache cache;
    // The second pass asks again with a fresh result: a 0 kept from the first would come back
    // without the error code.
    for (int pass = 0; pass < 2; pass++)
    {
        TResult result;
        EXPECT_EQ(cache.Area(*bare, result), 0);
        EXPECT_EQ(result.Code(), 24u);
    }
}

TEST(GeodesicAreaCache, AProjectionMadeAnewIsNotTakenForAFreedOne)
{
    CGeodesicAreaCache cache;
    TResult result;
    double coarse = 0;
    {
        // The test itself holds this projection only through the square, so it can be freed at the
        // end of the block, before the next one is made. Both squares have the same coordinates,
        // and only the projection tells them apart.
        const auto square = Polygon("0,0 0,1000 1000,1000 1000,0", Mercator(0));
        coarse = cache.Area(*square, result);
    }
    // The freed projection's memory may hold the new one: the kept area must not be given.
    const auto finer = Polygon("0,0 0,1000 1000,1000 1000,0", Mercator(5));
    TResult expectedResult;
    EXPECT_EQ(cache.Area(*finer, result), finer->GeodesicArea(expectedResult));
    EXPECT_NE(cache.Area(*finer, result), coarse);
}

} // namespace
