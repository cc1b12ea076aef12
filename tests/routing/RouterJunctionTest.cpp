// The junction analysis of routers over map objects.
#include "ContourText.h"
#include "FindlessRoutingMap.h"
#include "StubRouter.h"

#include "geometry/Path.h"
#include "geometry/Projection.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/Junction.h"
#include "routing/Route.h"
#include "routing/RouteFlags.h"
#include "routing/Router.h"
#include "routing/Turn.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// Passing the router its own m_profile with true forces a compile although the profile has not
// changed, so the router has a compiled profile before a test uses it.
class CJunctionRouter : public Galdrimon::Test::CStubRouter
{
public:
    explicit CJunctionRouter(const Router::MRoutingMap& map) : CStubRouter(map, KTypeAStar, true)
    {
        SetProfile(m_profile, true);
    }
};

// Holds a small map in memory that SetUp fills afresh for each test: two roads that cross at
// (100,0) and one named point object on the crossing.
class RouterJunction : public testing::Test
{
protected:
    void SetUp() override
    {
        m_db.SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        // Both roads have (100,0) as a middle vertex, so four arms meet there: west, east, south
        // and north. The expected counts of ways and the turn depend on this vertex being shared.
        Insert(KMapObjectLine, "road/minor", "0,0 100,0 200,0", 10 << 6, CString());
        Insert(KMapObjectLine, "road/minor", "100,-100 100,0 100,100", 10 << 6, CString());
        // A compiled map keeps an object's name as its label.
        CString attributes("Oxford");
        // The label must come back as turn.junction_name and this attribute as turn.junction_ref.
        attributes.SetAttribute(CString("_jr"), CString("12"));
        Insert(KMapObjectPoint, "amenity/minor", "100,0", PackOsmType('j', 'c', 't'), attributes);
    }
    void Insert(int32_t type, const char* layer, const char* points, uint32_t attribute, const CString& text)
    {
        uint64_t id = 0;
        m_db.InsertObject(type, CString(layer), Galdrimon::Test::MakeOutline(points), text, attribute, id, false);
    }

    CMemoryMapDataBase m_db;
    Router::TStandardFilter m_filter;
};

} // namespace

TEST_F(RouterJunction, NamedJunctionAndWays)
{
    Galdrimon::Test::CFindlessRoutingMap map(&m_db);
    CJunctionRouter router(map);
    const TPoint previous[] = {{0, 0}, {100, 0}};
    const TPoint arc[] = {{100, 0}, {100, 100}};
    const TContour previousPoints(previous, 2, false);
    const TContour arcPoints(arc, 2, false);
    TTurn turn;
    TJunction junction;
    std::unique_ptr<CMapObject> road;
    // The route comes from the west and leaves to the north, which is a left turn. The last
    // argument is null because the route's points are all vertices of the stored roads.
    router.AnalyseJunction(turn, junction, m_filter, TPoint(100, 0), &previousPoints, arcPoints, &road, nullptr);
    EXPECT_EQ(turn.junction_name, CString("Oxford"));
    EXPECT_EQ(turn.junction_ref, CString("12"));
    // Of the four arms the one arrived by does not count, which leaves 3 choices. Taking away the
    // arm the route follows leaves 2 others, here checked only as the sum of both sides.
    EXPECT_EQ(junction.choices, 3);
    EXPECT_EQ(junction.left_ways + junction.right_ways, 2);
    EXPECT_EQ(turn.type, ETurnLeft);
    ASSERT_TRUE(road);
    // The first vertex tells the roads apart: the north-south road starts at (100,-100), the other
    // at (0,0).
    EXPECT_EQ(road->ContourAt(0).XY(0), TPoint(100, -100));

    // At the start of a route there is no turn, but the texts and the road are found.
    road.reset();
    // A null previous contour marks the start of the route. The same turn and junction objects are
    // passed again, so the checks also prove that ETurnLeft and the 3 choices are overwritten.
    router.AnalyseJunction(turn, junction, m_filter, TPoint(100, 0), nullptr, arcPoints, &road, nullptr);
    EXPECT_EQ(turn.junction_name, CString("Oxford"));
    EXPECT_EQ(turn.type, ETurnNone);
    EXPECT_EQ(junction.choices, 0);
    EXPECT_EQ(junction.in_flags, 22u);
    ASSERT_TRUE(road);
    EXPECT_EQ(road->ContourAt(0).XY(0), TPoint(100, -100));
    // ... also where the route begins inside a road, at a point the router inserted into it.
    road.reset();
    const TPoint inside[] = {{150, 0}, {200, 0}};
    // No stored road has a vertex at (150,0). The record gives the inserted point between its
    // neighbours (100,0) and (200,0), and the road found must be the west-east one, which starts
    // at (0,0).
    const std::vector<Router::CRouter::TSplitRecord> splits{
        {TOutlinePoint(TPoint(100, 0)), TOutlinePoint(TPoint(150, 0)), TOutlinePoint(TPoint(200, 0))}};
    router.AnalyseJunction(turn, junction, m_filter, TPoint(150, 0), nullptr, TContour(inside, 2, false), &road,
                           &splits);
    ASSERT_TRUE(road);
    EXPECT_EQ(road->ContourAt(0).XY(0), TPoint(0, 0));

    // Away from the junction object there are no texts.
    const TPoint further[] = {{100, 100}, {100, 0}};
    const TContour furtherPoints(further, 2, false);
    const TPoint on[] = {{200, 0}, {250, 0}};
    // The road pointer may be null when the caller does not want the road. As turn held Oxford
    // after earlier calls, the empty name also shows that old texts do not linger.
    router.AnalyseJunction(turn, junction, m_filter, TPoint(200, 0), &furtherPoints, TContour(on, 2, false), nullptr,
                           nullptr);
    EXPECT_TRUE(turn.junction_name.IsEmpty());
}
