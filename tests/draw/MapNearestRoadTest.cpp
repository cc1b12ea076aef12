// CMap::FindNearestRoad on two hand-made roads: the nearer road wins with its name, its
// distance is in metres, a road one-way against its drawing comes back reversed, and a point
// beyond the road distance finds nothing.
#include "draw/Map.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/LocationMatchParam.h"
#include "support/ThrownCode.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// Point format of 32nds of a map unit: 32 units make a metre. Road A runs east along y = 0,
// road B (one-way against its drawing) 100 m north of it; both 312.5 m long.
std::shared_ptr<CMap> TwoRoads()
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    // Names are labels, as the compiler stores them; road A has one in German too.
    const auto road = [&](int32_t y, uint32_t word, const CString& text) {
        COutline line;
        CContour& contour = line.AppendContour();
        contour.AppendPoint(TOutlinePoint(0, y));
        contour.AppendPoint(TOutlinePoint(10000, y));
        uint64_t id = 0;
        database->InsertObject(KMapObjectLine, CString("road/primary"), line, text, word, id, false);
    };
    const uint32_t primary = 3 << 6;
    CString a("Shore Road");
    a.SetAttribute(CString("name:de"), CString("Uferstrasse"));
    a.SetAttribute(CString("ref"), CString("A1"));
    road(0, primary, a);
    road(3200, primary | 0x20, CString("Hill Road"));
    return std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
}

TEST(MapNearestRoad, NearerRoadWithDistanceOneWayReversedAndNothingBeyondReach)
{
    const std::shared_ptr<CMap> map = TwoRoads();
    const TNearestRoadInfo a = map->FindNearestRoad("", nullptr, TPointFP(5000, 640), -1, TLocationMatchParam());
    EXPECT_EQ(a.NearestPoint, TPoint(5000, 0));
    EXPECT_NEAR(a.Distance, 20, 0.01);
    EXPECT_FALSE(a.OneWay);
    EXPECT_EQ(a.Name, CString("Shore Road"));
    EXPECT_EQ(a.Ref, CString("A1"));
    EXPECT_EQ(map->FindNearestRoad("de", nullptr, TPointFP(5000, 640), -1, TLocationMatchParam()).Name,
              CString("Uferstrasse"));
    ASSERT_EQ(a.Path.PointCount(), 2u);
    EXPECT_EQ(a.Path.Points().front().x, 0);

    const TNearestRoadInfo b = map->FindNearestRoad("", nullptr, TPointFP(5000, 2900), -1, TLocationMatchParam());
    EXPECT_EQ(b.NearestPoint, TPoint(5000, 3200));
    EXPECT_TRUE(b.OneWay);
    EXPECT_EQ(b.Name, CString("Hill Road"));
    ASSERT_EQ(b.Path.PointCount(), 2u);
    EXPECT_EQ(b.Path.Points().front().x, 10000);
    // Travel on B runs west.
    EXPECT_LT(b.DirectionVector.x, 0);
    EXPECT_NEAR(b.Direction, -90, 1);

    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] {
                  map->FindNearestRoad("", nullptr, TPointFP(5000, 20000), -1, TLocationMatchParam());
              }),
              6u);
}

} // namespace
} // namespace Galdrimon
