// The decoded points a router keeps of the roads it reads.
#include "ContourText.h"

#include "base/String.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/RoadContourCache.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

// A database that counts the objects it decodes; read-only unless told otherwise.
class CCountingDataBase : public CMemoryMapDataBase
{
public:
    // Each load made through this override counts, including those the tests make through Loaded,
    // so they clear the counter before the part they measure.
    std::unique_ptr<CMapObject> LoadObject(uint64_t id) override
    {
        loads++;
        return CMemoryMapDataBase::LoadObject(id);
    }
    MWritableMapDataBase* Writable() override { return writable ? this : nullptr; }

    // InsertObject writes the identifier it uses into the local id, so the caller learns it only
    // from the return value. Passing an existing id with replace set gives that road new points
    // under the same identifier.
    uint64_t AddRoad(const std::string& points, uint64_t id = 0, bool replace = false)
    {
        InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString(), 0x400,
                     id, replace);
        return id;
    }

    int loads = 0;
    bool writable = false;
};

// Decodes the road past the cache, which gives the tests points to compare with. On a counting
// database this adds one to loads.
std::vector<TOutlinePoint> Loaded(CMapDataBase& database, uint64_t id)
{
    return RoadContourPoints(*database.LoadObject(id));
}

TEST(RoadContourCache, DecodesARoadOfAReadOnlyDatabaseOnce)
{
    CCountingDataBase database;
    const uint64_t road = database.AddRoad("0,0 100,0 100,50");
    const std::vector<TOutlinePoint> expected = Loaded(database, road);
    ASSERT_EQ(expected.size(), 3u);
    // Loaded has already decoded the road once, and that load must not count against the cache.
    database.loads = 0;

    CRoadContourCache cache;
    for (int k = 0; k < 3; k++)
    {
        const CRoadContourCache::TPoints points = cache.Contour(database, road);
        ASSERT_TRUE(points);
        EXPECT_EQ(*points, expected);
    }
    EXPECT_EQ(database.loads, 1);
}

TEST(RoadContourCache, ReadsTheRoadsOfADatabaseThatCanChangeAfresh)
{
    CCountingDataBase database;
    database.writable = true;
    const uint64_t road = database.AddRoad("0,0 100,0");
    CRoadContourCache cache;
    ASSERT_TRUE(cache.Contour(database, road));
    EXPECT_EQ(cache.Contour(database, road)->size(), 2u);

    // The identifier stays the same while the points grow from two to four, so an answer kept from
    // the calls above would show up as a size of 2.
    database.AddRoad("0,0 100,0 200,0 300,0", road, true);
    const CRoadContourCache::TPoints edited = cache.Contour(database, road);
    ASSERT_TRUE(edited);
    EXPECT_EQ(*edited, Loaded(database, road));
    EXPECT_EQ(edited->size(), 4u);
}

TEST(RoadContourCache, KeepsABoundedNumberOfPoints)
{
    // Roads of 1,000 points each: more than the bound in all, so the first is dropped and
    // decoded again, with the same points.
    CCountingDataBase database;
    std::string line;
    for (int k = 0; k < 1000; k++)
        line += (k ? " " : "") + std::to_string(k) + ",0";
    // The division rounds down, so adding 2 puts the total more than one whole road over the
    // bound. With a bound of 10,500, for example, it gives 12 roads and 12,000 points.
    const size_t roads = CRoadContourCache::KMostPoints / 1000 + 2;
    std::vector<uint64_t> ids;
    for (size_t r = 0; r < roads; r++)
        ids.push_back(database.AddRoad(line));
    const std::vector<TOutlinePoint> expected = Loaded(database, ids.front());
    database.loads = 0;

    CRoadContourCache cache;
    for (const uint64_t id : ids)
        ASSERT_TRUE(cache.Contour(database, id));
    EXPECT_EQ(database.loads, int(roads));
    // The extra load is the proof that the first road was dropped; had it still been kept, the
    // counter would stay at the number of roads.
    const CRoadContourCache::TPoints first = cache.Contour(database, ids.front());
    EXPECT_EQ(database.loads, int(roads) + 1);
    EXPECT_EQ(*first, expected);
}

} // namespace
