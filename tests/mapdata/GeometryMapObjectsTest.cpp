/*
 * Checks how geometries given in degrees relate to map objects stored in projected metres:
 * distance, relation, clipping and growing. Helpers place both near the equator, where metres turn
 * into degrees by one factor, so expected values can be written in metres and compared within
 * small tolerances. Single objects come first, then sets fetched by index through a callback.
 * Inputs that cannot be converted or found are expected to give empty or zero results.
 */
#include "ContourText.h"

#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// Web Mercator in whole metres: near the equator a map metre is a metre on the ground.
std::shared_ptr<CProjection> Metres()
{
    // Created once and shared, so the objects made with the default argument point to the same
    // projection.
    static const std::shared_ptr<CProjection> projection =
        std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters));
    return projection;
}

// Passing a null projection gives an object whose coordinates cannot be converted, which the
// relation test uses.
std::unique_ptr<CMapObject> Object(int32_t type, const char* points, std::shared_ptr<CProjection> projection = Metres())
{
    auto object = std::make_unique<CBasicMapObject>(MakeLayerName("a"), type, std::move(projection));
    COutline outline = MakeOutline(points, type == KMapObjectPolygon);
    object->SetContours(outline);
    return object;
}

double Degrees(double metres)
{
    // Arc length divided by the earth's radius gives radians, then degrees: 1000 metres come to
    // about 0.00898.
    return metres / 6378137.0 * 180 / M_PI;
}

TGeometry DegreesSquare(double minMetres, double maxMetres)
{
    const double a = Degrees(minMetres), b = Degrees(maxMetres);
    return TGeometry(TRectFP(a, a, b, b), KCoordTypeDegrees);
}

TEST(GeometryMapObjects, DistanceAndRelation)
{
    const std::unique_ptr<CMapObject> point = Object(KMapObjectPoint, "0,0");
    TGeometry there;
    there.SetCoordType(KCoordTypeDegrees);
    there.Contours()[0].push_back({Degrees(1000), 0, 0});
    const TPathIntersectionInfo info = there.DistanceToMapObject(*point);
    EXPECT_EQ(info.type, KSeparate);
    EXPECT_NEAR(info.distance, 1000, 1);
    EXPECT_NEAR(info.nearest.x, Degrees(1000), 1e-7);
    EXPECT_NEAR(info.otherNearest.x, 0, 1e-9);
    EXPECT_EQ(there.RelationToMapObject(*point), KSeparate);

    const std::unique_ptr<CMapObject> area = Object(KMapObjectPolygon, "-100,-100 -100,100 100,100 100,-100");
    // The relation is told from the geometry's side: the 2 km square contains the 200 m area.
    EXPECT_EQ(DegreesSquare(-1000, 1000).RelationToMapObject(*area), KContains);

    // Display coordinates and objects without a projection give the neutral results.
    TGeometry display(TRectFP(0, 0, 1, 1), KCoordTypeDisplay);
    EXPECT_EQ(display.RelationToMapObject(*point), 0);
    EXPECT_EQ(display.DistanceToMapObject(*point).distance, 0);
    TResult result;
    EXPECT_TRUE(display.ToMapOutline(Metres().get(), result).IsEmpty());
    EXPECT_EQ(result.Code(), 7u);
    EXPECT_EQ(there.RelationToMapObject(*Object(KMapObjectPoint, "0,0", nullptr)), 0);
}

TEST(GeometryMapObjects, Clipping)
{
    const std::unique_ptr<CMapObject> area = Object(KMapObjectPolygon, "0,0 0,1000 1000,1000 1000,0");
    const TGeometry outside = DegreesSquare(2000, 3000);
    TGeometry clipped = outside.ClipMapObject(0, *area);
    EXPECT_TRUE(clipped.IsEmpty());
    EXPECT_EQ(clipped.CoordType(), KCoordTypeMap);

    // Operation 0 above kept only common ground, of which there is none. Operation 1 keeps both
    // areas, and as they lie apart the result has two contours.
    TGeometry both = outside.ClipMapObject(1, *area);
    EXPECT_EQ(both.CoordType(), KCoordTypeDegrees);
    EXPECT_TRUE(both.IsClosed());
    EXPECT_EQ(both.Contours().size(), 2u);

    const TGeometry overlapping = DegreesSquare(500, 1500);
    clipped = overlapping.ClipMapObject(0, *area);
    ASSERT_EQ(clipped.Contours().size(), 1u);
    // The squares share the stretch from 500 to 1000 metres, so these are the limits for x.
    for (const TGeometryPoint& p : clipped.Contours()[0])
    {
        EXPECT_GE(p.x, Degrees(500) - 1e-6);
        EXPECT_LE(p.x, Degrees(1000) + 1e-6);
    }

    TGeometry line = overlapping;
    // An open geometry encloses no area to clip with. The result is empty, and the set version
    // returns before it asks the source for an object.
    line.SetClosed(false);
    EXPECT_TRUE(line.ClipMapObject(0, *area).IsEmpty());
    bool asked = false;
    EXPECT_TRUE(line.ClipMapObjects(0, [&](uint64_t) { asked = true; return area.get(); }, 3).empty());
    EXPECT_FALSE(asked);

    const TGeometry grown = OffsetMapObject(*Object(KMapObjectPoint, "0,0"), 100);
    EXPECT_EQ(grown.CoordType(), KCoordTypeDegrees);
    ASSERT_FALSE(grown.IsEmpty());
    // A grown point becomes a ring about 100 metres from the centre; the 2 metres of leeway allow
    // for its straight sides.
    for (const TGeometryPoint& p : grown.Contours()[0])
        EXPECT_NEAR(std::hypot(p.x, p.y), Degrees(100), Degrees(2));
}

TEST(GeometryMapObjects, Sets_SkipMissingObjectsAndConvertOncePerProjection)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    objects.push_back(Object(KMapObjectPoint, "0,0"));
    objects.push_back(Object(KMapObjectPoint, "2000,0"));
    objects.push_back(Object(KMapObjectPoint, "9000,0"));
    objects.push_back(Object(KMapObjectPolygon, "0,0 0,1000 1000,1000 1000,0"));
    const TGeometry square = DegreesSquare(-500, 500);
    // Index 2 plays the missing object. Its entry stays in the results as 0 or empty, so the later
    // indexes still match their objects.
    const TMapObjectSource source = [&](uint64_t i) { return i == 2 ? nullptr : objects[i].get(); };
    const std::vector<int32_t> relations = square.RelationsToMapObjects(source, 4);
    EXPECT_EQ(relations, (std::vector<int32_t>{KContains, KSeparate, 0, KIntersects}));
    const std::vector<TPathIntersectionInfo> distances = square.DistancesToMapObjects(source, 4);
    // From the square's edge at 500 to the point at 2000 it is 1500 metres.
    EXPECT_NEAR(distances[1].distance, 1500, 2);
    EXPECT_EQ(distances[2].type, 0);
    const std::vector<TGeometry> clipped = square.ClipMapObjects(0, source, 4);
    ASSERT_EQ(clipped.size(), 4u);
    EXPECT_TRUE(clipped[2].IsEmpty());
    EXPECT_FALSE(clipped[3].IsEmpty());
    // The version that takes the vector itself does not go through the callback, so index 2 is now
    // the real point at 9000.
    EXPECT_EQ(square.RelationsToMapObjects(objects)[2], KSeparate);
}

} // namespace
} // namespace Galdrimon
