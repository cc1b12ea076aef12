// Positions on routes, the words for route points and a route's path as a geometry.
#include "ContourText.h"
#include "SkelborMonaco.h"

#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/Route.h"
#include "routing/RoutePosition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Galdrimon;

namespace
{

// There and back along the x axis: 100 metres in 10 seconds, then back in 20.
CRoute ThereAndBack()
{
    // Both segments lie on the same line, so a position alone cannot tell the way there from the
    // way back; distance travelled or section must decide. The route's own path is left empty
    // here, and CopyPath fills it in itself.
    CRoute route;
    const auto add = [&](std::vector<TPoint> points, double distance, double time, int32_t section)
    {
        auto s = std::make_unique<TRouteSegment>();
        s->path.Points() = points;
        s->distance = distance;
        s->time = time;
        s->section = section;
        route.Segments().push_back(std::move(s));
        route.SetDistance(route.Distance() + distance);
        route.SetTime(route.Time() + time);
    };
    add({{0, 0}, {100, 0}}, 100, 10, 0);
    add({{100, 0}, {0, 0}}, 100, 20, 1);
    return route;
}

// The point 30,4 is 4 metres off both segments. On the way there it is at 30 metres and 3 seconds;
// on the way back it is 70 metres in, so at 100 + 70 = 170 metres and 10 + 0.7 * 20 = 24 seconds.
// A previous distance of 160 selects the second, and a first section of 1 rules the first out even
// at previous distance 0.
TEST(RoutePosition, NearestPointFollowsThePreviousDistance)
{
    const CRoute route = ThereAndBack();
    struct TCase
    {
        const char* name;
        int32_t firstSection;
        double previousDistance;
        int32_t segment;
        double distance, time;
    } cases[] = {
        {"at the start: the way there", 0, 0, 0, 30, 3},
        {"having passed the turn: the way back", 0, 160, 1, 170, 24},
        {"only the second section", 1, 0, 1, 170, 24},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRouteNearestPoint p;
        EXPECT_EQ(route.NearestPoint(TPointFP(30, 4), c.firstSection, c.previousDistance, p), c.segment);
        EXPECT_EQ(p.segment, c.segment);
        EXPECT_DOUBLE_EQ(p.distance, c.distance);
        EXPECT_DOUBLE_EQ(p.time, c.time);
        EXPECT_DOUBLE_EQ(p.distance_from_route, 4);
        EXPECT_DOUBLE_EQ(p.x, 30);
        EXPECT_DOUBLE_EQ(p.y, 0);
        // Headings are in radians, 0 along positive x, so the way back heads at pi.
        EXPECT_DOUBLE_EQ(p.heading, c.segment == 0 ? 0 : std::numbers::pi);
    }
    // A route without segments has no nearest point: both the return value and the segment field
    // must be -1.
    TRouteNearestPoint none;
    EXPECT_EQ(CRoute().NearestPoint(TPointFP(0, 0), 0, 0, none), -1);
    EXPECT_EQ(none.segment, -1);
}

// Positions are interpolated within a segment: 25 seconds is 15 of the 20 seconds on the way back,
// so 75 metres in, at distance 175 and x = 25. Targets outside the route are held to its ends, so
// -5 gives the start and 99 seconds gives the end.
TEST(RoutePosition, PointAtDistanceAndTime)
{
    const CRoute route = ThereAndBack();
    struct TCase
    {
        bool byTime;
        double target;
        int32_t segment;
        double x, distance, time;
    } cases[] = {
        {false, 50, 0, 50, 50, 5},   {false, 150, 1, 50, 150, 20},
        {false, 250, 1, 0, 200, 30}, // beyond the end: the end of the last segment
        {false, -5, 0, 0, 0, 0},     {true, 25, 1, 25, 175, 25},
        {true, 99, 1, 0, 200, 30},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.byTime ? "time " : "distance ") << c.target);
        TRouteNearestPoint p;
        const int32_t segment = c.byTime ? route.PointAtTime(c.target, p) : route.PointAtDistance(c.target, p);
        EXPECT_EQ(segment, c.segment);
        // Interpolated values are compared with a small tolerance, as the divisions may not come
        // out exact.
        EXPECT_NEAR(p.x, c.x, 1e-9);
        EXPECT_NEAR(p.distance, c.distance, 1e-9);
        EXPECT_NEAR(p.time, c.time, 1e-9);
        EXPECT_EQ(p.distance_from_route, 0);
    }
}

// The path becomes a single contour in map coordinates. It stays open although its first and last
// points are equal, and the repeated point is kept.
TEST(RoutePosition, CopyPath)
{
    CRoute route = ThereAndBack();
    route.Path().Points() = {{0, 0}, {100, 0}, {0, 0}};
    const std::unique_ptr<TGeometry> geometry = MakeRouteCopyPath(route);
    EXPECT_EQ(geometry->CoordType(), KCoordTypeMap);
    EXPECT_FALSE(geometry->IsClosed());
    ASSERT_EQ(geometry->Contours().size(), 1u);
    ASSERT_EQ(geometry->Contours()[0].size(), 3u);
    EXPECT_EQ(geometry->Contours()[0][1].x, 100);
}

// A map whose address lookup knows one street.
class TAddressMap : public Galdrimon::Test::TDataBaseRoutingMap
{
public:
    using TDataBaseRoutingMap::TDataBaseRoutingMap;
    // Fails for x below 1000, leaving the street untouched, so one map serves both the case with
    // an address and the case without.
    bool GetAddressAtPoint(const TPoint& point, CString& street) const override
    {
        if (point.x < 1000)
            return false;
        street = CString("Rue Grimaldi");
        return true;
    }
};

// Pins come before addresses, and the address lookup supplies the text where no pin is in reach.
// "Far" is inserted before "Near", so taking the first match instead of the nearest would fail.
// "Outside" is 30 from the first point, beyond the limit, but 10 from the second, where it is the
// answer.
TEST(RoutePosition, DescribeRoutePoint)
{
    CMemoryMapDataBase db;
    db.SetProjection(std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    for (const auto& [label, at] : {std::pair<const char*, const char*>{"", "101,100"},
                                    {"Far", "100,115"},
                                    {"Near", "100,110"},
                                    {"Outside", "100,130"}})
    {
        uint64_t id = 0;
        db.InsertObject(KMapObjectPoint, CString("pushpin waypoint"), Galdrimon::Test::MakeOutline(at), CString(label),
                        0, id, false);
    }
    // The map is given a pointer to the database, which must therefore outlive it.
    TAddressMap map({&db});
    struct TCase
    {
        TPoint point;
        const char* expected;
    } cases[] = {
        {{100, 100}, "Near"}, // the nearest with a label, within 25 metres
        {{100, 140}, "Outside"},
        {{500, 500}, ""}, // nothing near, no address
        {{2000, 0}, "Rue Grimaldi"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(DescribeRoutePoint(map, "", c.point), CString(c.expected));
    }
}

} // namespace
