// Traffic information through the framework over the Monaco map: the objects in layer
// "traffic", what the router does with them, and dynamic routing switched off and on.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/exchange/LocationRef.h"
#include "framework/exchange/TrafficMessage.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapObject.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// An empty map file name means the sample data is absent and gives null without a failure. A
// framework that cannot be made also gives null, but the expectation has by then recorded a
// failure, so the caller's skip does not hide it. The options choose the route table the map is
// compiled with.
std::unique_ptr<CFramework> MonacoFramework(const std::string& options = "-route=no")
{
    const TFrameworkParam param = Galdrimon::Test::MonacoParam(options);
    if (param.MapFileName.ToUtf8().empty())
        return nullptr;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

// The rectangle, 7.3 to 7.6 by 43.6 to 43.9 degrees, encloses the coordinates these tests use, so
// an empty result means that the layer holds nothing from them. A failing find is recorded here
// and the caller goes on with what was collected.
CFramework::TFoundObjects TrafficObjects(CFramework& framework)
{
    CFramework::TFoundObjects objects;
    EXPECT_EQ(framework.FindInRect(objects, 1000, CString("traffic"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    return objects;
}

TRoutePoint MonacoPoint(CFramework& framework, double longitude, double latitude)
{
    // The conversion overwrites its arguments in place. They are this function's own copies, so
    // the caller's degrees stay as they were.
    framework.Map()->ConvertPoint(longitude, latitude, KCoordTypeDegrees, KCoordTypeMap);
    TRoutePoint point;
    // Map coordinates are whole numbers, so the cast drops the fraction. The other members of the
    // route point keep their defaults.
    point.point = TPoint(int32_t(longitude), int32_t(latitude));
    return point;
}

TEST(FrameworkTraffic, CirclesBecomeRegularPolygonsAndUnrepresentableInfoChangesNothing)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    TTrafficInfo info;
    info.speed = 20;
    TLocationRef circle;
    circle.type = TLocationRefType::Circle;
    circle.geometry.SetCoordType(KCoordTypeDegrees);
    // A circle is given as one centre point, with its size in the separate radius member. A new
    // geometry already has a first contour to put the point in.
    circle.geometry.Contours().front().push_back({7.4200, 43.7350, 0});
    // The number of corners depends on the radius: 100 must give 8 and 1000 must give 12.
    const struct
    {
        double radius;
        size_t vertices;
    } cases[] = {{100, 8}, {1000, 12}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        circle.radius = c.radius;
        // Starting from zero lets the check below show that this call assigned an identifier.
        uint64_t id = 0;
        ASSERT_EQ(framework->AddTrafficInfo(id, info, circle).Code(), 0u);
        EXPECT_NE(id, 0u);
        CFramework::TFoundObjects objects = TrafficObjects(*framework);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->ContourAt(0).PointCount(), c.vertices);
        EXPECT_EQ(objects[0]->IntegerAttribute(), 20u);
        // Deleting within the loop keeps the cases apart: with the first polygon still there, the
        // second case would find two objects instead of one.
        ASSERT_EQ(framework->DeleteTrafficInfo(id).Code(), 0u);
        EXPECT_TRUE(TrafficObjects(*framework).empty());
    }

    // Nothing reaches the map for what cannot be represented or does not fit.
    TLocationRef bad = circle;
    // Two kinds of refusal are told apart. A speed of 255 or a type that is not supported gives 7,
    // while a supported type whose geometry does not suffice, such as a zero radius or a rectangle
    // with a single point, gives 15.
    const struct
    {
        const char* what;
        double speed;
        int32_t type;
        double radius;
        uint32_t code;
    } faults[] = {{"no restriction", 255, 4, 100, 7}, {"unknown type", 20, 8, 100, 7}, {"negative type", 20, -1, 100, 7},
                  {"point location", 20, 1, 100, 7},  {"no radius", 20, 4, 0, 15},     {"rectangle of one point", 20, 5, 100, 15}};
    for (const auto& f : faults)
    {
        SCOPED_TRACE(f.what);
        // All three varying members are set for every row, so nothing carries over from the row
        // before. The centre point stays that of the valid circle.
        info.speed = f.speed;
        bad.type = TLocationRefType(f.type);
        bad.radius = f.radius;
        uint64_t id = 0;
        EXPECT_EQ(framework->AddTrafficInfo(id, info, bad).Code(), f.code);
        EXPECT_TRUE(TrafficObjects(*framework).empty());
    }
    TGeometry open;
    // The contour ends at (100, 100) and does not return to (0, 0), so it encloses no area and is
    // refused with 15.
    open.Contours().front() = {{0, 0, 0}, {100, 0, 0}, {100, 100, 0}};
    uint64_t id = 0;
    EXPECT_EQ(framework->AddForbiddenArea(id, open).Code(), 15u);
}

TEST(FrameworkTraffic, BlockedRoadAvoidedOnlyWhileDynamicRoutingIsOn)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // This is the framework's own navigator, so traffic added through the framework affects the
    // routes requested from it directly.
    CNavigator& navigator = framework->EnsureNavigator();
    const std::vector<TRoutePoint> trip = {MonacoPoint(*framework, 7.4165, 43.7290),
                                           MonacoPoint(*framework, 7.4250, 43.7380)};
    const TRouteProfile profile;
    // Each call computes a new route, so the time reflects the traffic state at that moment. The
    // route made below stays as the picture of the unblocked trip.
    auto routeTime = [&] { return navigator.CreateRoute(profile, trip, false, nullptr)->Time(); };
    const std::unique_ptr<CRoute> route = navigator.CreateRoute(profile, trip, false, nullptr);
    const double time = route->Time();

    // Block the longest stretch of road in the middle of the route.
    const TRouteSegment* longest = nullptr;
    const auto& segments = route->Segments();
    // The outer quarters are left out to keep the block away from the start and the destination,
    // where no detour could help. With 10 segments the indices run from 2 to 6; with a single
    // segment the range is empty and the assertion below stops the test.
    for (size_t i = segments.size() / 4; i < segments.size() * 3 / 4; i++)
        if (segments[i]->path.PointCount() >= 2 && (!longest || segments[i]->distance > longest->distance))
            longest = segments[i].get();
    ASSERT_NE(longest, nullptr);
    TGeometry line;
    const TPoint a = longest->path.PointAt(0);
    const TPoint b = longest->path.PointAt(longest->path.PointCount() - 1);
    // Just the two ends of the stretch are passed, in map units, whatever bends the road has
    // between them.
    line.Contours().front() = {{double(a.x), double(a.y), 0}, {double(b.x), double(b.y), 0}};
    TLocationRef location;
    location.geometry = line;
    TTrafficInfo info;
    // A negative speed stands for a closed road. It is stored as 0 in the low eight bits of the
    // object's attribute, the bits where the circle test finds its speed of 20.
    info.speed = -5;
    uint64_t id = 0;
    ASSERT_EQ(framework->AddTrafficInfo(id, info, location).Code(), 0u);
    CFramework::TFoundObjects objects = TrafficObjects(*framework);
    ASSERT_EQ(objects.size(), 1u);
    // Blocked, and the direction bit of a road not one-way both ways.
    EXPECT_EQ(objects[0]->IntegerAttribute() & 0xFF, 0u);
    EXPECT_NE(objects[0]->IntegerAttribute() & 0x300, 0u);
    EXPECT_GE(objects[0]->ContourAt(0).PointCount(), 2u);

    // The detour must cost more than 1 extra, while an unblocked route must come within 0.5 of the
    // first time. No result can satisfy both, so the checks below tell the two states apart
    // clearly.
    EXPECT_GT(routeTime(), time + 1);
    // This is the middle point by index, not by length: of 5 points it is the third, of 2 points
    // the last.
    const TPoint middle = longest->path.PointAt(longest->path.PointCount() / 2);
    // Closed, by information that names the vehicle types asked about.
    const std::pair<double, double> closed = framework->DynamicInfoNearPoint(middle.x, middle.y, KCoordTypeMap, 1u << 21);
    EXPECT_EQ(closed.first, 0);
    EXPECT_NE(uint32_t(closed.second) & (1u << 21), 0u);

    // The return value is the previous setting: true when switching off here, false when switching
    // on again. The information survives the switch, since the detour returns without anything
    // being added again.
    EXPECT_TRUE(framework->EnableTrafficInfo(false));
    EXPECT_NEAR(routeTime(), time, 0.5);
    EXPECT_FALSE(framework->EnableTrafficInfo(true));
    EXPECT_GT(routeTime(), time + 1);

    // Clearing forgets the information but leaves the object; deleting removes it.
    framework->ClearTrafficInfo();
    EXPECT_NEAR(routeTime(), time, 0.5);
    EXPECT_EQ(TrafficObjects(*framework).size(), 1u);
    // The identifier remains valid after clearing, because the object it names is still in the
    // map.
    EXPECT_EQ(framework->DeleteTrafficInfo(id).Code(), 0u);
    EXPECT_TRUE(TrafficObjects(*framework).empty());
}

// The route after a road was blocked is the same whether or not dynamic routing was switched
// off and on again in between. A line that starts and ends inside roads: the search that
// follows it splits those roads at its ends, and the traffic was kept on the split pieces,
// whose numbers the next route's own pieces took, so that the next route found its start or
// end blocked (61) and only the route after it was right.
TEST(FrameworkTraffic, SameBlockedRoadsGiveTheSameRouteWhateverWasSwitchedBefore)
{
    struct TCase
    {
        const char* options;
        TPointFP from, to;
    };
    // The first two cases run the same trip in both directions, so that both the start and the
    // destination are tried at either end. The other two repeat the first trip with different
    // route tables.
    const TCase cases[] = {
        {"-route=no", {7.4165, 43.7290}, {7.4250, 43.7380}},
        {"-route=no", {7.4250, 43.7380}, {7.4165, 43.7290}},
        {"-route=yes", {7.4165, 43.7290}, {7.4250, 43.7380}},
        {"-route=t", {7.4165, 43.7290}, {7.4250, 43.7380}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.options) + " from " + std::to_string(c.from.x) + " " + std::to_string(c.from.y));
        std::unique_ptr<CFramework> framework = MonacoFramework(c.options);
        // The skip leaves the whole test, not just this case.
        if (!framework)
            GTEST_SKIP() << "the Monaco extract is not available";
        CNavigator& navigator = framework->EnsureNavigator();
        ASSERT_TRUE(navigator.Router().SupportsDynamicRouting());
        const std::vector<TRoutePoint> trip = {MonacoPoint(*framework, c.from.x, c.from.y),
                                               MonacoPoint(*framework, c.to.x, c.to.y)};
        const TRouteProfile profile;
        // The distance of the next route, or minus its result code.
        auto distance = [&]() -> double {
            try
            {
                return navigator.CreateRoute(profile, trip, false, nullptr)->Distance();
            }
            catch (const TResult& code)
            {
                // A failed route is thrown as a result code. Returned as a negative number, 61
                // becomes -61, it cannot be mistaken for a distance, and failures can be compared
                // like distances.
                return -double(code.Code());
            }
        };
        const std::unique_ptr<CRoute> route = navigator.CreateRoute(profile, trip, false, nullptr);
        const TRouteSegment* longest = nullptr;
        // Unlike the test above, the whole route is searched, so the blocked line may lie on the
        // first or last road of the trip.
        for (const auto& segment : route->Segments())
            if (segment->path.PointCount() >= 2 && (!longest || segment->distance > longest->distance))
                longest = segment.get();
        ASSERT_NE(longest, nullptr);
        // From the middle of the segment's first piece to the middle of its last: inside
        // roads, not at junctions.
        const size_t n = longest->path.PointCount();
        // The index must be at most n - 2, because the next point is read too; the filter above
        // guarantees n is at least 2. Converting to double before adding avoids integer overflow
        // and keeps halves: 3 and 4 give 3.5.
        const auto middle = [&](size_t i) {
            const TPoint p = longest->path.PointAt(i), q = longest->path.PointAt(i + 1);
            return TGeometryPoint{(double(p.x) + q.x) / 2, (double(p.y) + q.y) / 2, 0};
        };
        TGeometry line;
        line.Contours().front() = {middle(0), middle(n - 2)};
        uint64_t id = 0;
        ASSERT_EQ(framework->AddLineTrafficInfo(id, line, 0, 0).Code(), 0u);
        // Taken before any switching, this is the reference for the comparisons below. It may also
        // be a negative code.
        const double blocked = distance();
        EXPECT_TRUE(framework->EnableTrafficInfo(false));
        EXPECT_NEAR(distance(), route->Distance(), 0.5);
        EXPECT_FALSE(framework->EnableTrafficInfo(true));
        // Equality is exact because the same blocked roads must lead to the same search. The
        // unblocked distance is printed on failure for comparison.
        EXPECT_EQ(distance(), blocked) << route->Distance();
        // A second request shows that the first one left nothing behind that changes the next.
        EXPECT_EQ(distance(), blocked);
    }
}

TEST(FrameworkTraffic, InformationTheRouterRefusesLeavesNoObject)
{
    // Contraction hierarchies keep no traffic information.
    const TFrameworkParam param = Galdrimon::Test::MonacoParam("-route=c");
    if (param.MapFileName.ToUtf8().empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    // The refusal below depends on this, so a router that did accept traffic would stop the test
    // here.
    ASSERT_FALSE(framework->EnsureNavigator().Router().SupportsDynamicRouting());
    // A rectangle in degrees is a proper closed area, so the refusal comes from the router and not
    // from the shape, which would give 15.
    const TGeometry area(TRectFP(7.41, 43.72, 7.42, 43.73), KCoordTypeDegrees);
    uint64_t id = 0;
    EXPECT_EQ(framework->AddForbiddenArea(id, area).Code(), 7u);
    EXPECT_TRUE(TrafficObjects(*framework).empty());
}

TEST(FrameworkTraffic, WarningObjectsFollowTheNavigatorsFinds)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // The order matters: navigation starts, a position is reported, and then the warning query has
    // a place to search around.
    ASSERT_EQ(framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
              0u);
    TNavigationData fix;
    fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid;
    fix.Time = 1000;
    fix.Longitude = 7.4165;
    fix.Latitude = 43.7290;
    ASSERT_EQ(framework->Navigate(fix).Code(), 0u);
    TResult code;
    // A query under a key of its own finds round the last fix at once.
    EXPECT_EQ(framework->AddNearbyObjectWarning(code, 7, CString("road/"), CString(), 100, 0), 7);
    EXPECT_EQ(code.Code(), 0u);
    const std::vector<uint64_t> ids = framework->WarningObjectIds();
    // Without at least one find, the comparisons below would hold for two empty lists and prove
    // nothing.
    ASSERT_FALSE(ids.empty());
    CFramework::TFoundObjects nearby;
    ASSERT_EQ(framework->FindInRect(nearby, 1000, CString("nearby"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    // Every warning identifier has its own object in layer "nearby", and the layer holds nothing
    // else.
    ASSERT_EQ(nearby.size(), ids.size());
    for (const auto& object : nearby)
    {
        EXPECT_EQ(object->IntegerAttribute(), 0x6000u);
        EXPECT_EQ(CString(object->StringAttributes().Attribute("_warning")).ToUtf8(), "0");
    }
    EXPECT_TRUE(framework->ClearNearbyObjectWarnings());
    EXPECT_TRUE(framework->WarningObjectIds().empty());
    // Emptying the list first ensures that whatever it holds afterwards comes from the second
    // find.
    nearby.clear();
    ASSERT_EQ(framework->FindInRect(nearby, 1000, CString("nearby"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    EXPECT_TRUE(nearby.empty());
}

TEST(FrameworkTraffic, WarningsWithoutNavigatorOrObjectsChangeNothing)
{
    TResult code;
    // No navigator is requested in this test, so the calls below must cope without one.
    std::unique_ptr<CFramework> framework = Galdrimon::Test::SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    EXPECT_FALSE(framework->ClearNearbyObjectWarnings());
    EXPECT_FALSE(framework->DeleteNearbyObjectWarning(1));
    const auto none = framework->DynamicInfoNearPoint(0, 0, KCoordTypeMap, 0);
    // The answer for no information is the pair 255 and 0: 255 is the speed the fault table calls
    // no restriction, whereas a closed road gives 0.
    EXPECT_EQ(none.first, 255);
    EXPECT_EQ(none.second, 0);
    // Updating with nothing to show must leave the list of warnings empty.
    framework->UpdateWarningObjects();
    EXPECT_TRUE(framework->WarningObjectIds().empty());
}

} // namespace
} // namespace Galdrimon
