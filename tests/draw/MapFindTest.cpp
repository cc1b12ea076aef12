// The map view's finds with object queries.
#include "ContourText.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/MapTransform.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// Asks for the same two lines with clips in map units, pixels and degrees, each of which has to be
// brought to map units before it is compared.
TEST(MapFind, GeometriesInEveryCoordinateType)
{
    auto db = std::make_shared<CMemoryMapDataBase>();
    db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    for (const char* points : {"0,0 100,0", "1000,1000 1100,1000"})
    {
        uint64_t id = 0;
        db->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString("Mill Lane"), 0x480,
                         id, false);
    }
    const CMap map({db});
    EXPECT_EQ(map.PointUnitSize(), 1);
    // Display pixels are two map units each, y down from 2000.
    const TTransform forward(0.5, 0, 0, -0.5, 0, 1000);
    // Map (0, 0) goes to pixel (0, 1000) and map (1000, 1000) to (500, 500). The display clip of
    // 1000 x 1000 thus holds both lines, the first lying right on its edge.
    const TMapTransform view(0, &forward);
    // The middle of the second line; 0.0001 degrees around it is about 11 metres, far too little
    // to reach the first.
    const TPointFP degrees = db->MapPointToDegrees(TPoint(1050, 1000));
    const struct
    {
        const char* name;
        TGeometry clip;
        size_t found;
    } cases[] = {
        {"map units", TGeometry(TRectFP(-10, -10, 200, 10), KCoordTypeMap), 1},
        {"display pixels", TGeometry(TRectFP(0, 0, 1000, 1000), KCoordTypeDisplay), 2},
        {"degrees", TGeometry(TRectFP(degrees.x - 0.0001, degrees.y - 0.0001, degrees.x + 0.0001, degrees.y + 0.0001),
                              KCoordTypeDegrees),
         1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TObjectQuery query;
        query.clip = c.clip;
        std::vector<std::unique_ptr<CMapObject>> found;
        map.Find(found, query, &view);
        EXPECT_EQ(found.size(), c.found);
    }
    // Without a view given, display coordinates go through the map's own view.
    TObjectQuery query;
    query.clip = cases[1].clip;
    std::vector<std::unique_ptr<CMapObject>> found;
    // Only the absence of an exception is checked, as the number found depends on the map's own
    // view.
    EXPECT_NO_THROW(map.Find(found, query));
    // A single point widened to a square of one unit.
    TGeometry point;
    point.Contours()[0].push_back({5, 7, 0});
    // With widening, the point (5, 7) grows by PointUnitSize, here 1, towards higher x and y;
    // without it, the bounds stay empty.
    EXPECT_EQ(map.GeometryToMapOutline(point, nullptr, true).Bounds(), TRect(5, 7, 6, 8));
    EXPECT_EQ(map.GeometryToMapOutline(point, nullptr, false).Bounds(), TRect(5, 7, 5, 7));
}

} // namespace
} // namespace Galdrimon
