// The roads kept for joining route points give what reading the map gives.
#include "MonacoRouterFixture.h"

#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadObjectIndex.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

class RoadObjectIndexMonaco : public Galdrimon::Test::TMonacoRouterFixture
{
protected:
    // The roads the index gives for a rectangle, and those reading the map gives, as text:
    // each road's identifier and whether it is closed, in order.
    static std::string Roads(const std::vector<const TRoadObject*>& roads)
    {
        std::string text;
        for (const TRoadObject* road : roads)
            text += std::to_string(road->object->Id()) + (road->restricted ? "r " : " ");
        return text;
    }
    std::string Read(const TRect& rect) const
    {
        std::vector<TRoadObject> read;
        size_t points = 0;
        FindRoadObjectsInRect({m_db.get()}, m_filter, read, rect, points, &m_profile, false, true);
        std::vector<const TRoadObject*> roads;
        for (const TRoadObject& road : read)
            roads.push_back(&road);
        return Roads(roads);
    }

    Router::TStandardFilter m_filter;
    TCompiledProfile m_profile;
};

} // namespace

TEST_F(RoadObjectIndexMonaco, GivesTheRoadsOfTheMapInItsOrder)
{
    m_profile.Compile(TRouteProfile(), nullptr, false, nullptr);
    CRoadObjectIndex index;
    const std::vector<CMapDataBase*> databases{m_db.get()};
    const TRect extent = m_db->Extent();
    std::vector<const TRoadObject*> found;
    // A router that joins a few points reads the map for them.
    for (uint32_t k = 0; k < CRoadObjectIndex::KSearchesBeforeKeeping; k++)
    {
        EXPECT_FALSE(index.Find(databases, m_filter, m_profile, extent, found));
        EXPECT_TRUE(found.empty());
    }
    // Squares of a point's search distance and smaller around points of roads and beside
    // them, and the whole map: the same roads in the same order, closed ones marked alike.
    std::vector<TRoadObject> all;
    size_t points = 0;
    FindRoadObjectsInRect(databases, m_filter, all, extent, points, &m_profile, false, true);
    ASSERT_GT(all.size(), 500u);
    size_t roads = 0;
    for (size_t k = 0; k < all.size(); k += 31)
        for (const int32_t half : {1, 640, 3200})
            for (const int32_t offset : {0, 3 * half})
            {
                const TPoint p = all[k].object->ContourAt(0).XY(0);
                const TRect square(p.x + offset - half, p.y - half, p.x + offset + half, p.y + half);
                SCOPED_TRACE(std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(half));
                ASSERT_TRUE(index.Find(databases, m_filter, m_profile, square, found));
                EXPECT_EQ(Roads(found), Read(square));
                roads += found.size();
            }
    EXPECT_GT(roads, all.size());
    ASSERT_TRUE(index.Find(databases, m_filter, m_profile, extent, found));
    EXPECT_EQ(Roads(found), Read(extent));
    // An empty rectangle is left to the map.
    EXPECT_FALSE(index.Find(databases, m_filter, m_profile, TRect(), found));

    // Another profile: the roads are read again for it (a walker's roads are others).
    m_profile.Compile(TRouteProfile(TRouteProfile::KWalk), nullptr, false, nullptr);
    ASSERT_TRUE(index.Find(databases, m_filter, m_profile, extent, found));
    EXPECT_EQ(Roads(found), Read(extent));
}

TEST(RoadObjectIndex, LeavesOtherDatabasesToTheMap)
{
    CMemoryMapDataBase memory;
    memory.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    Router::TStandardFilter filter;
    TCompiledProfile profile;
    profile.Compile(TRouteProfile(), nullptr, false, nullptr);
    CRoadObjectIndex index;
    std::vector<const TRoadObject*> found;
    for (uint32_t k = 0; k <= CRoadObjectIndex::KSearchesBeforeKeeping; k++)
        EXPECT_FALSE(index.Find({&memory}, filter, profile, TRect(0, 0, 100, 100), found));
}

// The grid keeps the cell wanted for a city's short roads, and takes larger cells where long
// roads crossing the map would be listed in so many cells that the lists would fill memory.
TEST(RoadObjectIndex, GridCellsGrowWhereLongRoadsWouldFillTheirLists)
{
    const TRect extent(0, 0, 4000000, 4000000);
    std::vector<TRect> shortRoads;
    for (int32_t k = 0; k < 20000; k++)
        shortRoads.emplace_back(k * 150, k * 150, k * 150 + 3000, k * 150 + 2000);
    EXPECT_EQ(RoadIndexCellSize(shortRoads, extent, 4096), 4096);

    std::vector<TRect> longRoads(20000, extent);
    const int64_t size = RoadIndexCellSize(longRoads, extent, 4096);
    const uint64_t perRoad = uint64_t(extent.Width() / size + 2) * uint64_t(extent.Height() / size + 2);
    EXPECT_LE(perRoad * longRoads.size(), uint64_t(1) << 22);
    // A cell of one unit over a wide map is grown to keep the grid itself small.
    const int64_t unitCells = RoadIndexCellSize({}, extent, 1);
    EXPECT_LE((extent.Width() / unitCells + 1) * (extent.Height() / unitCells + 1), int64_t(1) << 20);
}
