/*
 * Fills a memory database with three lines and one point, then checks that a map, used through its
 * router interface, hands out that same database and the engine's dictionary and finds the objects
 * a query asks for.
 */
#include "ContourText.h"

#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(Map, GivesRoutersItsDatabasesAndFindsObjects)
{
    auto db = std::make_shared<CMemoryMapDataBase>();
    db->SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    for (const char* points : {"0,0 100,0", "0,500 100,500", "0,900 100,900"})
    {
        uint64_t id = 0;
        db->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString(), 0x400,
                         id, false);
    }
    uint64_t id = 0;
    db->InsertObject(KMapObjectPoint, CString("amenity/minor"), Galdrimon::Test::MakeOutline("50,0"), CString(), 0, id,
                     false);
    CMap map({db});
    const Router::MRoutingMap& routing = map;
    ASSERT_EQ(routing.MapDataBases().size(), 1u);
    EXPECT_EQ(routing.MapDataBases()[0], db.get());
    EXPECT_TRUE(map.Engine());
    // Routers abbreviate road names with the engine's dictionary.
    ASSERT_TRUE(routing.Abbreviations("en"));
    // Compares addresses, so a copy of the dictionary would fail.
    EXPECT_EQ(routing.Abbreviations("en"), &map.Engine()->Abbreviations());
    EXPECT_FALSE(map.Engine()->Abbreviations().empty());

    struct TCase
    {
        // An empty layer list, a default rectangle and -1 each mean no limit. In the last case the
        // layer leaves out the point, and y up to 600 keeps the lines at 0 and 500 but not the one
        // at 900, so 2 are found.
        const char* name;
        std::vector<CString> layers;
        TRect clip;
        int32_t max;
        size_t found;
    } cases[] = {
        {"everything", {}, TRect(), -1, 4},
        {"one layer", {CString("road/minor")}, TRect(), -1, 3},
        {"at most two", {}, TRect(), 2, 2},
        {"inside a rectangle", {CString("road/minor")}, TRect(-10, -10, 200, 600), -1, 2},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Router::TMapQuery query;
        query.layers = c.layers;
        query.clip = c.clip;
        query.max_count = c.max;
        std::vector<std::unique_ptr<CMapObject>> objects;
        routing.Find(query, objects);
        EXPECT_EQ(objects.size(), c.found);
    }
}
