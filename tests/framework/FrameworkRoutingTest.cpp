// Routing through the framework on the compiled Monaco extract: routes at once and on the
// route worker, profiles, analyses, the route display objects, route output and texts.
#include "FrameworkTestSupport.h"
#include "support/EveryKindMaps.h"

#include "base/MemoryStream.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapDataBase.h"
#include "routing/GpxSchemaCheck.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <tuple>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

// Points on Monaco's streets, in degrees.
const TPointFP KMonacoPoints[] = {{7.4165, 43.7290}, {7.4250, 43.7380}, {7.4200, 43.7330}, {7.4280, 43.7400}};

// Gives null in two cases: the parameters name no map file, or creation failed. The second has
// already recorded a test failure with its code, so a caller that skips on null still ends up
// reported as failed.
std::unique_ptr<CFramework> MonacoFramework()
{
    const TFrameworkParam param = Galdrimon::Test::MonacoParam();
    if (param.MapFileName.ToUtf8().empty())
        return nullptr;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

// Flattens the chosen points into x, y pairs: {0, 2} gives 7.4165, 43.7290, 7.4200, 43.7330. The
// order given is the order of travel and an index may repeat. Indices are not checked, so they
// have to stay within 0 to 3.
TRouteWaypointSet Waypoints(std::initializer_list<size_t> indices)
{
    std::vector<double> xy;
    for (size_t i : indices)
    {
        xy.push_back(KMonacoPoints[i].x);
        xy.push_back(KMonacoPoints[i].y);
    }
    return TRouteWaypointSet(xy, KCoordTypeDegrees, TLocationMatchParam());
}

// The objects of the layers in the default writable map over Monaco.
size_t CountObjects(CFramework& framework, const char* layers, uint32_t* integer = nullptr)
{
    CFramework::TFoundObjects objects;
    // The rectangle of 7.3 to 7.6 by 43.6 to 43.9 degrees encloses all of KMonacoPoints, so
    // objects of any route between them are found.
    EXPECT_EQ(framework.FindInRect(objects, 1000, CString(layers), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    // Only the first object found supplies the integer, and with none found the caller's value
    // stays as it was. Callers therefore start from 0, which none of the expected values equals.
    if (integer && !objects.empty())
        *integer = objects.front()->IntegerAttribute();
    return objects.size();
}

// The order of the steps matters: the first checks need a framework that has made no route yet,
// and the last one drops the navigator that the steps between them work with.
TEST(FrameworkRouting, RoutesProfilesAndAnalyses)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    const TRouteProfile car;
    TResult code;

    // Before any navigator exists.
    EXPECT_EQ(framework->SelectRoute(0).Code(), 28u);
    EXPECT_EQ(framework->ActiveRouterType(), 0);
    EXPECT_EQ(framework->RouteStart(), TPoint(0, 0));

    // One point: 15 and no route.
    std::unique_ptr<CRoute> route = framework->CreateRoute(code, car, Waypoints({0}));
    // The code variable is shared by every call in this test, so each check of it has to follow
    // its own call directly.
    EXPECT_EQ(code.Code(), 15u);
    EXPECT_FALSE(route);
    std::unique_ptr<CRoute> best = framework->CreateBestRoute(code, car, Waypoints({0}), false, false, 0);
    EXPECT_EQ(code.Code(), 15u);
    EXPECT_FALSE(best);

    // Two points in degrees: a route of the caller's; the navigator's routes are untouched.
    route = framework->CreateRoute(code, car, Waypoints({0, 1}));
    ASSERT_EQ(code.Code(), 0u);
    ASSERT_TRUE(route);
    // The two points lie about 1.0 km apart north to south and 0.7 km east to west, some 1.2 km in
    // a straight line, so any real route between them is well above 500.
    EXPECT_GT(route->Distance(), 500);
    // Read after the first route was made, so the comparison below shows what CreateBestRoute
    // alone does to the count.
    const uint64_t routeCount = framework->RouteCount();
    EXPECT_FALSE(framework->CurrentRoute());
    // Making a route for the caller has set up a router as a side effect, although there is still
    // no current route.
    EXPECT_NE(framework->ActiveRouterType(), 0);
    best = framework->CreateBestRoute(code, car, Waypoints({0, 2, 1, 3}), true, true, 4);
    ASSERT_EQ(code.Code(), 0u);
    ASSERT_TRUE(best);
    EXPECT_EQ(framework->RouteCount(), routeCount);
    EXPECT_FALSE(framework->CurrentRoute());

    // A match value of 0 takes the default; the others are kept.
    TRouteWaypointSet matched = Waypoints({0});
    // Only the tolerance is set here; the distances of 8 and 100 expected below are what the
    // conversion fills in for the values left alone.
    matched.waypoints[0].match.heading_tolerance = 30;
    const std::vector<TRoutePoint> points = framework->ConvertWaypoints(matched);
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].match.heading_match_distance, 8);
    EXPECT_EQ(points[0].match.heading_tolerance, 30);
    EXPECT_EQ(points[0].match.max_road_distance, 100);
    EXPECT_EQ(points[0].heading, TPoint(0, 0));
    double x = KMonacoPoints[0].x, y = KMonacoPoints[0].y;
    // Converts x and y in place from degrees to map units. The result is fractional, so the
    // expected point is rounded to the nearest unit as the waypoint conversion does; plain
    // truncation could be off by one.
    framework->ConvertPointOrThrow(x, y, KCoordTypeDegrees, KCoordTypeMap);
    EXPECT_EQ(points[0].point, TPoint(int32_t(std::round(x)), int32_t(std::round(y))));

    // A waypoint's heading (x east, y north) becomes a map vector of length 1024.
    TRouteWaypointSet headed = Waypoints({0, 0});
    // Both waypoints use the same point, as only the headings differ. A heading of (5, 0) has to
    // come out as about (1024, 0): the direction is kept and the original length is lost.
    headed.waypoints[0].heading_x = 5;
    headed.waypoints[1].heading_y = 2;
    const std::vector<TRoutePoint> headings = framework->ConvertWaypoints(headed);
    EXPECT_NEAR(headings[0].heading.x, 1024, 2);
    EXPECT_NEAR(headings[0].heading.y, 0, 2);
    EXPECT_NEAR(headings[1].heading.x, 0, 2);
    // The absolute value accepts either sign, so this checks the length and axis of a northward
    // heading but not which way the map's y axis runs.
    EXPECT_NEAR(std::abs(headings[1].heading.y), 1024, 2);

    // Profiles without stored ones; a stored index beyond them is refused.
    TRouteProfile walk(TRouteProfile::KWalk);
    EXPECT_EQ(framework->SetMainProfile(walk).Code(), 0u);
    EXPECT_EQ(framework->RouteProfiles().front().name, walk.name);
    // Puts the car profile back in first place before the range and matrix calls that follow,
    // which are given no profile of their own.
    EXPECT_EQ(framework->SetMainProfile(car).Code(), 0u);
    EXPECT_EQ(framework->SelectStoredProfile(0).Code(), 15u);

    // The reachable area: a range of 0 is refused with an empty closed geometry.
    TGeometry area = framework->Range(code, nullptr, KMonacoPoints[0].x, KMonacoPoints[0].y, KCoordTypeDegrees, 0,
                                      true);
    EXPECT_EQ(code.Code(), 15u);
    EXPECT_TRUE(area.IsClosed());
    EXPECT_EQ(area.CoordType(), KCoordTypeMap);
    ASSERT_EQ(area.Contours().size(), 1u);
    EXPECT_TRUE(area.Contours()[0].empty());
    // The same call with 120 in place of 0 succeeds, so it was the range that caused the refusal
    // and not the point.
    area = framework->Range(code, nullptr, KMonacoPoints[0].x, KMonacoPoints[0].y, KCoordTypeDegrees, 120, true);
    EXPECT_EQ(code.Code(), 0u);
    EXPECT_FALSE(area.IsEmpty());

    // The matrix: one pair per start and end, 0 and 0 from a point to itself.
    const std::vector<TPointFP> all(std::begin(KMonacoPoints), std::end(KMonacoPoints));
    CFramework::TTimeAndDistanceMatrix matrix;
    framework->TimeAndDistanceMatrix(matrix, code, all, all, KCoordTypeDegrees);
    ASSERT_EQ(code.Code(), 0u);
    ASSERT_EQ(matrix.StartCount, 4u);
    ASSERT_EQ(matrix.EndCount, 4u);
    // Four starts by four ends with two values each: 4 * 4 * 2 = 32.
    ASSERT_EQ(matrix.Values.size(), 32u);
    for (size_t i = 0; i < 4; i++)
        for (size_t j = 0; j < 4; j++)
        {
            SCOPED_TRACE(testing::Message() << i << " -> " << j);
            // Cells run row by row, one row per start, with time before distance. Start 1 to end 2
            // is at 2 * (1 * 4 + 2) = 12 for the time and 13 for the distance. Comparing the two
            // conditions checks both directions: zero on the diagonal and nonzero everywhere else.
            EXPECT_EQ(matrix.Values[2 * (i * 4 + j)] == 0, i == j);
            EXPECT_EQ(matrix.Values[2 * (i * 4 + j) + 1] == 0, i == j);
            // 4294967295 is the largest 32-bit value and marks an end that cannot be reached, as
            // the point at sea below shows. Code that adds up cells has to test for it first.
            EXPECT_NE(matrix.Values[2 * (i * 4 + j)], 4294967295u);
        }
    // An end out at sea cannot be reached.
    framework->TimeAndDistanceMatrix(matrix, code, {KMonacoPoints[0]}, {{7.45, 43.70}}, KCoordTypeDegrees);
    // An unreachable end is not an error of the call: the code stays 0 and only the cell tells.
    ASSERT_EQ(code.Code(), 0u);
    EXPECT_EQ(matrix.Values, std::vector<uint32_t>({4294967295u, 4294967295u}));
    // No end points: 15 and an empty record.
    framework->TimeAndDistanceMatrix(matrix, code, all, {}, KCoordTypeDegrees);
    EXPECT_EQ(code.Code(), 15u);
    // The record still held the result of the previous call, so the zero count and empty values
    // show that a refused call clears it.
    EXPECT_EQ(matrix.StartCount, 0u);
    EXPECT_TRUE(matrix.Values.empty());

    // The A* router has no connectivity probe.
    EXPECT_EQ(framework->ProbeConnectivity(code, KMonacoPoints[0], KCoordTypeDegrees), 0);
    EXPECT_EQ(code.Code(), 7u);

    // Type 0 drops the navigator, the router's own type keeps it.
    const int32_t type = framework->ActiveRouterType();
    // Setting the type that is already active must change nothing; only the switch to 0 below
    // leaves the framework without an active router.
    framework->SetRouterType(type);
    EXPECT_EQ(framework->ActiveRouterType(), type);
    framework->SetRouterType(0);
    EXPECT_EQ(framework->ActiveRouterType(), 0);
}

// Each cell of the matrix is what the route from its start to its end alone takes, with
// both routers that have a matrix.
TEST(FrameworkRouting, MatrixAgreesWithRoutesMadeOneByOne)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    const TRouteProfile car;
    TResult code;
    for (const int32_t type : {1, 2})
    {
        SCOPED_TRACE(type);
        // Set before both the matrix and the single routes, so that the two results compared below
        // come from the same router type.
        framework->SetRouterType(type);
        const std::vector<TPointFP> all(std::begin(KMonacoPoints), std::end(KMonacoPoints));
        CFramework::TTimeAndDistanceMatrix matrix;
        framework->TimeAndDistanceMatrix(matrix, code, all, all, KCoordTypeDegrees);
        ASSERT_EQ(code.Code(), 0u);
        ASSERT_EQ(matrix.Values.size(), 32u);
        for (size_t i = 0; i < 4; i++)
            for (size_t j = 0; j < 4; j++)
            {
                // A point to itself is left out here; the diagonal is checked for zeros in
                // RoutesProfilesAndAnalyses.
                if (i == j)
                    continue;
                SCOPED_TRACE(testing::Message() << i << " -> " << j);
                std::unique_ptr<CRoute> leg = framework->CreateRoute(code, car, Waypoints({i, j}));
                ASSERT_TRUE(leg) << code.Code();
                // The matrix holds whole numbers, so a difference of up to 2 is allowed for
                // rounding along the way.
                EXPECT_NEAR(matrix.Values[2 * (i * 4 + j)], leg->Time(), 2);
                EXPECT_NEAR(matrix.Values[2 * (i * 4 + j) + 1], leg->Distance(), 2);
            }
    }
}

// One route is written in both formats and read back as text and from a file, and every result is
// compared with the route it came from. The count taken at the start shows that none of this adds
// to the framework's own routes.
TEST(FrameworkRouting, RoutesFromXmlTextAndFiles)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    const TRouteProfile car;
    TResult code;
    std::unique_ptr<CRoute> made = framework->CreateRoute(code, car, Waypoints({0, 2, 1}));
    ASSERT_TRUE(made) << code.Code();
    const uint64_t routes = framework->RouteCount();

    // Route XML comes back as it was written; GPX follows the roads along the same points.
    std::string xml, gpx;
    // Type 7 writes route XML and type 8 writes GPX.
    ASSERT_EQ(framework->WriteRouteToString(*made, xml, 7).Code(), 0u);
    ASSERT_EQ(framework->WriteRouteToString(*made, gpx, 8).Code(), 0u);
    std::unique_ptr<CRoute> read = framework->CreateRouteFromXml(code, car, CString(xml.c_str()));
    ASSERT_TRUE(read) << code.Code();
    // Route XML carries the finished route, so segments, distance and time have to match almost to
    // the last digit.
    EXPECT_EQ(read->Segments().size(), made->Segments().size());
    EXPECT_NEAR(read->Distance(), made->Distance(), 1e-9);
    EXPECT_NEAR(read->Time(), made->Time(), 1e-9);
    read = framework->CreateRouteFromXml(code, car, CString(gpx.c_str()));
    ASSERT_TRUE(read) << code.Code();
    // GPX is routed anew along its points, so the way may differ a little: 5 percent, or 100 on a
    // distance of 2000.
    EXPECT_NEAR(read->Distance(), made->Distance(), made->Distance() * 0.05);

    // The same from a file; the framework's own routes stay as they were.
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("framework_xml_route_" + std::to_string(getpid()) + ".xml");
    {
        // The inner block closes the stream, which flushes the text to disk before the framework
        // opens the file.
        std::ofstream out(file, std::ios::binary);
        out << xml;
    }
    // The same method takes either the document itself or the path of a file that holds one.
    read = framework->CreateRouteFromXml(code, car, CString(file.string()));
    // Removed before the assertion, which would leave the test on failure and the file behind with
    // it.
    std::filesystem::remove(file);
    ASSERT_TRUE(read) << code.Code();
    EXPECT_NEAR(read->Distance(), made->Distance(), 1e-9);
    EXPECT_EQ(framework->RouteCount(), routes);

    // Nothing to read, a file that is not there, text that is no route: a code and no route.
    const struct
    {
        const char* text;
        // When this is set, any nonzero code will do and the code field is not looked at. Only the
        // first entry fixes an exact code, 15.
        bool anyCode;
        uint32_t code;
    } failures[] = {{"", false, 15}, {"/nonexistent/route.gpx", true, 0}, {"<gpx><trk></trk></gpx>", true, 0},
                    {"<not a document", true, 0}};
    for (const auto& failure : failures)
    {
        SCOPED_TRACE(failure.text);
        // The variable still holds the route read before the loop, so the first pass also shows
        // that a failure replaces it with null.
        read = framework->CreateRouteFromXml(code, car, CString(failure.text));
        EXPECT_FALSE(read);
        if (failure.anyCode)
            EXPECT_NE(code.Code(), 0u);
        else
            EXPECT_EQ(code.Code(), failure.code);
    }
}

// Checks two promises of the queue: without discard every request is answered in the order it was
// made, and with discard requests may drop out but the rest keep their order.
TEST(FrameworkRouting, AsyncRoutesAreAllAnsweredInOrder)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // The callbacks refer to these locals and run on the route worker, so the answers are touched
    // only under the mutex, and the locals have to outlive the last pending answer.
    std::mutex mutex;
    std::condition_variable answered;
    std::vector<std::pair<int, uint32_t>> answers;
    const auto callback = [&](int tag) {
        // The tag is copied because the parameter is gone once the outer lambda returns; the
        // test's own locals are taken by reference.
        return [&, tag](TResult code, std::unique_ptr<CRoute> route) {
            std::lock_guard<std::mutex> lock(mutex);
            // Success without a route is recorded as 99, which matches neither of the expected
            // codes 0 and 15 and so shows up in the comparison.
            answers.emplace_back(tag, code.Code() == 0 && !route ? 99u : code.Code());
            answered.notify_all();
        };
    };
    const TRouteProfile car;
    // A failing request is answered with its code too.
    ASSERT_EQ(framework->CreateRouteAsync(callback(0), car, Waypoints({0, 1}), false).Code(), 0u);
    ASSERT_EQ(framework->CreateRouteAsync(callback(1), car, Waypoints({0}), false).Code(), 0u);
    ASSERT_EQ(framework->CreateBestRouteAsync(callback(2), car, Waypoints({0, 2, 3}), true, false, 3, false).Code(),
              0u);
    std::unique_lock<std::mutex> lock(mutex);
    // Waiting releases the mutex so that the callbacks can add their answers. The condition is
    // tested before the first wait too, so answers that came early are not missed, and the limit
    // of 60 seconds turns a lost answer into a failure instead of a hang.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return answers.size() == 3; }));
    const std::vector<std::pair<int, uint32_t>> expected = {{0, 0u}, {1, 15u}, {2, 0u}};
    EXPECT_EQ(answers, expected);
    // Cleared while the lock is still held. The lock must then be released before more requests
    // are queued, or the callbacks could not record their answers in the meantime.
    answers.clear();
    lock.unlock();

    // Requests queued with discard drop those still waiting: the answers that come are in
    // order, each once, and the last request is always answered.
    for (int tag = 10; tag < 40; tag++)
        ASSERT_EQ(framework->CreateRouteAsync(callback(tag), car, Waypoints({size_t(tag) % 4, 1}), tag % 3 == 0)
                      .Code(),
                  0u);
    lock.lock();
    // Tags run from 10 to 39, and those divisible by 3 discard what is waiting: 12, 15 and so on
    // up to 39. How many answers arrive depends on timing, so the wait is for tag 39, the last
    // request, and not for a number of answers.
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60),
                                  [&] { return !answers.empty() && answers.back().first == 39; }));
    // Strictly rising tags prove both order and uniqueness, while gaps are allowed, as discarded
    // requests leave them.
    for (size_t i = 1; i < answers.size(); i++)
        EXPECT_LT(answers[i - 1].first, answers[i].first);
}

TEST(FrameworkRouting, DisplayPositionOutputAndTexts)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<Galdrimon::Test::CRecordingObserver>();
    framework->AddObserver(observer);

    EXPECT_EQ(framework->DisplayRoute(true).Code(), 28u);
    // Points 0 and 1 are the ends, and 2 and 3 lie between them, which gives the two waypoint
    // objects counted below.
    const std::vector<TRoutePoint> points = framework->ConvertWaypoints(Waypoints({0, 2, 3, 1}));
    // Unlike CreateRoute, this gives the navigator a route of its own, and that is what
    // DisplayRoute, RouteStart and RouteEnd work on.
    framework->EnsureNavigator().SetWaypoints(points);
    ASSERT_TRUE(framework->CurrentRoute());
    EXPECT_EQ(framework->RouteStart(), points.front().point);
    EXPECT_EQ(framework->RouteEnd(), points.back().point);

    // Cleared so that the 'd' looked for next can only come from showing the route.
    observer->events.clear();
    ASSERT_EQ(framework->DisplayRoute(true).Code(), 0u);
    EXPECT_NE(observer->events.find('d'), std::string::npos);
    EXPECT_EQ(CountObjects(*framework, "route-start route-end"), 2u);
    CFramework::TFoundObjects routes;
    ASSERT_EQ(framework->FindInRect(routes, 10, CString("route"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    ASSERT_EQ(routes.size(), 1u);
    EXPECT_EQ(routes[0]->IntegerAttribute(), 0x4000u);
    const CString attributes(routes[0]->StringAttributes());
    EXPECT_EQ(routes[0]->Label().ToUtf8(), "0");
    EXPECT_EQ(attributes.Attribute(CString("_route:profile_number")).ToUtf8(), "0");
    // Compared with the framework's own distance text rather than a fixed string, so the check
    // holds for any length the route turns out to have.
    EXPECT_EQ(attributes.Attribute(CString("_route:distance")).ToUtf8(),
              framework->DistanceToString(framework->CurrentRoute()->Distance(), true, true).ToUtf8());
    uint32_t waypointInteger = 0;
    EXPECT_EQ(CountObjects(*framework, "waypoint", &waypointInteger), 2u);
    // One above the 0x4000 of the only route shown. With sixteen routes the waypoint has 0x4010,
    // as a later test checks, so the number depends on how many routes are on the map.
    EXPECT_EQ(waypointInteger, 0x4001u);

    // Showing again replaces the objects; hiding twice: the second call is silent.
    ASSERT_EQ(framework->DisplayRoute(true).Code(), 0u);
    // One start, one end, one route and two waypoints make 5; objects left over from the first
    // showing would raise the count.
    EXPECT_EQ(CountObjects(*framework, "route-start route-end route waypoint"), 5u);
    observer->events.clear();
    EXPECT_EQ(framework->DisplayRoute(false).Code(), 0u);
    EXPECT_EQ(observer->events, "d");
    EXPECT_EQ(framework->DisplayRoute(false).Code(), 0u);
    EXPECT_EQ(observer->events, "d");
    EXPECT_EQ(CountObjects(*framework, "route-start route-end route waypoint"), 0u);

    // The position and its direction, kept when no new one is given; once the direction
    // object has gone, a new one of length 0 is made.
    const TPoint at = points[1].point;
    // The second call passes a zero direction, which means none is given, so the length of 100
    // from the first call has to survive it.
    framework->ShowRoutePosition(at, TPoint(100, 0));
    framework->ShowRoutePosition(at, TPoint(0, 0));
    CFramework::TFoundObjects vectors;
    ASSERT_EQ(framework->FindInRect(vectors, 10, CString("route-vector"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees)
                  .Code(),
              0u);
    ASSERT_EQ(vectors.size(), 1u);
    EXPECT_EQ(vectors[0]->ContourAt(0).PointAt(1).x - vectors[0]->ContourAt(0).PointAt(0).x, 100);
    uint64_t deleted = 0;
    ASSERT_EQ(framework->DeleteObjectRange(0, 0, UINT64_MAX, deleted, CString()).Code(), 0u);
    // With the old direction object deleted there is nothing to carry over, and the call has to
    // cope by making both objects again.
    EXPECT_NO_THROW(framework->ShowRoutePosition(at, TPoint(0, 0)));
    EXPECT_EQ(CountObjects(*framework, "route-position route-vector"), 2u);
    try
    {
        // The end of the direction would lie at INT32_MAX - 10 + 100, which is 90 beyond the
        // largest coordinate. The error arrives as a thrown TResult, not as a returned code.
        framework->ShowRoutePosition(TPoint(INT32_MAX - 10, 0), TPoint(100, 0));
        ADD_FAILURE() << "a direction beyond the coordinate range was accepted";
    }
    catch (const TResult& thrown)
    {
        EXPECT_EQ(thrown.Code(), 17u);
    }

    // Output: route XML read back, GPX against the schema, unknown types refused.
    const CRoute& route = *framework->CurrentRoute();
    // Starts with some text to show that a refused type empties the string instead of leaving the
    // old content.
    std::string text = "old";
    EXPECT_EQ(framework->WriteRouteToString(route, text, 5).Code(), 7u);
    EXPECT_TRUE(text.empty());
    ASSERT_EQ(framework->WriteRouteToString(route, text, 7).Code(), 0u);
    TMemoryInputStream input(text.data(), int64_t(text.size()));
    // Reads the route through the CRoute constructor, which needs the map's projection, and not
    // through CreateRouteFromXml.
    const CRoute read(input, *framework->Map()->MapDataBases().front()->Projection());
    EXPECT_EQ(read.Segments().size(), route.Segments().size());
    EXPECT_NEAR(read.Distance(), route.Distance(), 1e-9);
    EXPECT_NEAR(read.Time(), route.Time(), 1e-9);
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("framework_route_" + std::to_string(getpid()) + ".gpx");
    // Uses the later file name as if it were a folder. No such folder exists, so the file cannot
    // be created and the write fails with 6.
    EXPECT_EQ(framework->WriteRoute(route, CString((file / "missing.gpx").string()), 8).Code(), 6u);
    EXPECT_EQ(framework->WriteRoute(route, CString(file.string()), 8).Code(), 0u);
    // The second write meets the file made by the first, so this covers replacing an existing
    // file.
    ASSERT_EQ(framework->WriteRoute(route, CString(file.string()), 8).Code(), 0u);
    // Written in place of the old file; nothing is left beside it.
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_NE(entry.path().filename().string().rfind(file.filename().string() + ".partial", 0), 0u);
    std::ifstream stream(file, std::ios::binary);
    const std::vector<uint8_t> gpx((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    stream.close();
    std::filesystem::remove(file);
    EXPECT_GT(gpx.size(), 100u);
    // Empty when the schema check can run, otherwise the reason it cannot. The skip for that
    // reason comes only at the end, so that the remaining checks run either way.
    const std::string unavailable = Galdrimon::Test::GpxSchemaCheckUnavailable();
    if (unavailable.empty())
    {
        EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(gpx, "framework_route"), "");
    }
    EXPECT_FALSE(framework->InstructionsAsText(route).ToUtf8().empty());

    // The view moves to a route, not to one that is not there.
    TRectFP before, after;
    ASSERT_EQ(framework->GetViewBounds(before, KCoordTypeMap).Code(), 0u);
    // Only route 0 exists. Asking for route 5 still returns 0, so the unchanged bounds are the
    // only sign that nothing was done.
    EXPECT_EQ(framework->ViewRoute(5, 10, 0).Code(), 0u);
    ASSERT_EQ(framework->GetViewBounds(after, KCoordTypeMap).Code(), 0u);
    EXPECT_EQ(std::make_tuple(before.minX, before.minY, before.maxX, before.maxY),
              std::make_tuple(after.minX, after.minY, after.maxX, after.maxY));
    EXPECT_EQ(framework->ViewRoute(0, 10, 0).Code(), 0u);
    ASSERT_EQ(framework->GetViewBounds(after, KCoordTypeMap).Code(), 0u);
    // Only the two ends are tested against the new bounds; the way between them may bulge out
    // further.
    for (const TRoutePoint& p : {points.front(), points.back()})
    {
        EXPECT_GE(p.point.x, after.minX);
        EXPECT_LE(p.point.x, after.maxX);
        EXPECT_GE(p.point.y, after.minY);
        EXPECT_LE(p.point.y, after.maxY);
    }

    // Deleting the routes clears the navigator's routes and tells the observers.
    observer->events.clear();
    EXPECT_EQ(framework->DeleteRoutes().Code(), 0u);
    ASSERT_FALSE(observer->events.empty());
    EXPECT_EQ(observer->events.back(), 'd');
    EXPECT_FALSE(framework->CurrentRoute());
    if (!unavailable.empty())
        GTEST_SKIP() << unavailable;
}

TEST(FrameworkRouting, AtMostSixteenRoutesShownAndANewRouteWhileNavigatingIsShown)
{
    std::unique_ptr<CFramework> framework = MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // Adds 19 profiles, walking for odd numbers and car for even ones, to the one already there:
    // 20 in all.
    for (int i = 1; i < 20; i++)
        ASSERT_EQ(framework->AddProfile(TRouteProfile(i % 2 ? TRouteProfile::KWalk : TRouteProfile::KCar)).Code(),
                  0u);
    // The navigator makes one route for each profile, hence the 20 routes expected next.
    framework->EnsureNavigator().SetWaypoints(framework->ConvertWaypoints(Waypoints({0, 1})));
    ASSERT_EQ(framework->RouteCount(), 20u);
    // The navigator's report of a new route puts the route objects on the map.
    framework->OnState(TNavigationState::NewRoute);
    // Four of the 20 routes are left off the map. With only two points there is nothing between
    // the ends and so no waypoint object.
    EXPECT_EQ(CountObjects(*framework, "route"), 16u);
    EXPECT_EQ(CountObjects(*framework, "waypoint"), 0u);

    framework->EnsureNavigator().SetWaypoints(framework->ConvertWaypoints(Waypoints({0, 2, 1})));
    ASSERT_EQ(framework->DisplayRoute(true).Code(), 0u);
    uint32_t integer = 0;
    EXPECT_EQ(CountObjects(*framework, "waypoint", &integer), 1u);
    // 0x4010 is 0x4000 + 16, the number of routes shown and not the 20 that exist.
    EXPECT_EQ(integer, 0x4010u);
    // One start and one end are shared by all the routes: 1 + 1 + 16 = 18.
    EXPECT_EQ(CountObjects(*framework, "route-start route-end route"), 18u);
}

TEST(FrameworkRouting, StoredProfilesFixTheProfilesAndAreSelectedForAsyncRoutes)
{
    // These options give the framework stored profiles, which MonacoFramework does not, so the
    // framework is created here directly.
    const TFrameworkParam param = Galdrimon::Test::MonacoParam("-route=c -routeprofile=car");
    if (param.MapFileName.ToUtf8().empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    const size_t count = framework->StoredRouteProfiles().size();
    ASSERT_GT(count, 0u);
    // With stored profiles the list can be changed only by selecting one of them; setting or
    // adding a profile is refused with 7 and the list keeps its single entry.
    EXPECT_EQ(framework->SetMainProfile(TRouteProfile(TRouteProfile::KWalk)).Code(), 7u);
    EXPECT_EQ(framework->AddProfile(TRouteProfile(TRouteProfile::KWalk)).Code(), 7u);
    EXPECT_EQ(framework->RouteProfiles().size(), 1u);
    // Valid indices run from 0 to count - 1, so count itself is the first one refused.
    EXPECT_EQ(framework->SelectStoredProfile(count).Code(), 15u);
    EXPECT_EQ(framework->SelectStoredProfile(count - 1).Code(), 0u);
    EXPECT_EQ(framework->RouteProfiles().front().name, framework->StoredRouteProfiles()[count - 1].name);

    std::mutex mutex;
    std::condition_variable answered;
    std::vector<uint32_t> codes;
    const auto callback = [&](TResult result, std::unique_ptr<CRoute> route) {
        std::lock_guard<std::mutex> lock(mutex);
        // 99 again stands for success without a route. The answers carry no tag, which is enough
        // here because both are expected to be 0.
        codes.push_back(result.Code() == 0 && !route ? 99u : result.Code());
        answered.notify_all();
    };
    ASSERT_EQ(framework->CreateRouteAsync(callback, TRouteProfile(), Waypoints({0, 1}), false).Code(), 0u);
    ASSERT_EQ(framework->CreateRouteAsync(callback, TRouteProfile(), Waypoints({1, 3}), false).Code(), 0u);
    std::unique_lock<std::mutex> lock(mutex);
    ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(60), [&] { return codes.size() == 2; }));
    EXPECT_EQ(codes, std::vector<uint32_t>({0u, 0u}));
}

// Needs no Monaco extract, so it runs wherever the small framework can be made and never skips.
TEST(FrameworkRouting, DistanceAndTimeTextsFollowTheLocale)
{
    TResult code;
    std::unique_ptr<CFramework> framework = Galdrimon::Test::SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    struct TCase
    {
        const char* locale;
        double metres;
        const char* text;
    };
    // 1609.344 metres is exactly one mile, or 1.6 km after rounding. Of these locales only en_GB
    // gives miles; EN_GB gives kilometres, so the name is matched with regard to case. 849.6 is
    // shown in metres, rounded up to 850.
    const TCase cases[] = {
        {"en_GB", 1609.344, "1 mi"}, {"en_AU", 1609.344, "1.6 km"}, {"", 1609.344, "1.6 km"},
        {"EN_GB", 1609.344, "1.6 km"}, {"", 849.6, "850 m"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.metres));
        framework->SetLocale(c.locale);
        // The unit comes from LocaleIsMetric, read after SetLocale; DistanceToString is told which
        // one to use.
        EXPECT_EQ(framework->DistanceToString(c.metres, framework->LocaleIsMetric(), true).ToUtf8(), c.text);
    }
    framework->SetLocale("");
    // 3725 seconds are 3600 + 2 * 60 + 5, and the 5 left over are not shown.
    EXPECT_EQ(framework->TimeToString(3725).ToUtf8(), "1 hour 2 minutes");
    CString appended("at ");
    // Adds to the end of the string and keeps what was there, with the same wording as
    // TimeToString.
    framework->AppendTimeText(appended, 3725);
    EXPECT_EQ(appended.ToUtf8(), "at 1 hour 2 minutes");
}

/*
A route from a point to that same point is empty, no distance and no time, whatever the route
table. The routers searched such a leg like any other, leaving the point along its road: on a
one-way road the turn-expanded and contraction-hierarchy routers found no way back (61). Its
text and route XML are written all the same.
*/
TEST(FrameworkRouting, EveryKindGivesAnEmptyRouteFromAPointToItself)
{
    using namespace Galdrimon::Test;
    const CEveryKindMaps maps("same-point-routes", std::string(GALDRIMON_TEST_DATA) + "/route/turnaround.osm");
    struct TCase
    {
        const char* what;
        double lon, lat;
    };
    const TCase cases[] = {
        {"on a two-way road", 7.1060, 44.0100},
        {"on a one-way road", 7.0020, 43.9990},
    };
    for (size_t kind = 0; kind < RouterKinds().size(); kind++)
    {
        SCOPED_TRACE(RouterKinds()[kind].name);
        TFrameworkParam param;
        param.MapFileName = CString(maps.Map(kind));
        param.StyleSheetText = KPlainStyleSheet;
        param.FontFileName = CString(GALDRIMON_FONT_DEJAVU_SANS);
        TResult code;
        // The map file is fixed when a framework is created, so each router kind gets a framework
        // of its own.
        std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
        ASSERT_TRUE(framework) << code.Code();
        for (const TCase& c : cases)
        {
            SCOPED_TRACE(c.what);
            // The same pair twice, so start and end are identical down to the last bit.
            const std::vector<double> xy{c.lon, c.lat, c.lon, c.lat};
            const std::unique_ptr<CRoute> route =
                framework->CreateRoute(code, TRouteProfile(), TRouteWaypointSet(xy, KCoordTypeDegrees, TLocationMatchParam()));
            // Not an assertion that ends the test: after a failure the loop goes on, so one run
            // reports every router kind and road that fails.
            EXPECT_EQ(code.Code(), 0u);
            if (!route)
                continue;
            EXPECT_EQ(route->Distance(), 0);
            EXPECT_EQ(route->Time(), 0);
            // The text itself is not compared; the call only has to get through an empty route
            // without throwing.
            framework->InstructionsAsText(*route);
            std::string xml;
            EXPECT_EQ(framework->WriteRouteToString(*route, xml, KFileTypeRouteXml).Code(), 0u);
        }
    }
}

} // namespace
} // namespace Galdrimon
