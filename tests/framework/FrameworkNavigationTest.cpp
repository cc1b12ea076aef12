// Navigation through the framework over the Monaco map: a drive along the route, the view
// following the vehicle, the track, and the queries without a navigator.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CRecordingObserver;
using Galdrimon::Test::MetresFromPath;
using Galdrimon::Test::MetresPerDegree;
using Galdrimon::Test::Moved;
using Galdrimon::Test::PathDegrees;

// Points every `step` metres along the route's paths, in degrees.
std::vector<TPointFP> DrivePoints(CFramework& framework, const CRoute& route, double step)
{
    return Galdrimon::Test::PointsAlong(PathDegrees(framework, route), step);
}

TNavigationData Fix(const TPointFP& point, double time, double speed)
{
    return Galdrimon::Test::PositionFix(point, time, speed);
}

// Compass degrees from a to b (degrees), in -180 .. 180.
double Course(const TPointFP& a, const TPointFP& b)
{
    const TPointFP m = MetresPerDegree(a);
    return std::atan2((b.x - a.x) * m.x, (b.y - a.y) * m.y) * 180 / M_PI;
}

size_t CountObjects(CFramework& framework, const char* layers)
{
    CFramework::TFoundObjects objects;
    EXPECT_EQ(framework.FindInRect(objects, 1000, CString(layers), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees).Code(),
              0u);
    return objects.size();
}

TEST(FrameworkNavigation, DriveAlongTheRouteArrivesWithoutLeavingIt)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);

    // Navigation ended before the navigator exists stays off in the navigator made later.
    framework->EndNavigation();
    EXPECT_FALSE(framework->EnsureNavigator().Parameters().NavigationEnabled);
    ASSERT_EQ(framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
              0u);
    EXPECT_TRUE(framework->NavigationEnabled());
    EXPECT_TRUE(framework->EnsureNavigator().Parameters().NavigationEnabled);
    EXPECT_EQ(framework->NavigationState(), TNavigationState::NoPosition);
    const CRoute* route = framework->EnsureNavigator().CurrentRoute();
    ASSERT_NE(route, nullptr);
    const std::vector<TPointFP> points = DrivePoints(*framework, *route, 30 / 3.6);
    ASSERT_GT(points.size(), 20u);
    framework->StartTracking();

    // Fixes one second apart at 30 km/h.
    double lastTime = 1e300;
    bool arrived = false;
    size_t firstArrival = points.size();
    size_t recorded = 0;
    for (size_t i = 0; i < points.size(); i++)
    {
        SCOPED_TRACE(i);
        ASSERT_EQ(framework->Navigate(Fix(points[i], 1000 + double(i), 30)).Code(), 0u);
        const TNavigationState state = framework->NavigationState();
        EXPECT_NE(state, TNavigationState::OffRoute);
        const double time = framework->TimeToDestination();
        EXPECT_LE(time, lastTime + 1e-6);
        lastTime = time;
        // The instruction handed over follows the state: never a distance of nothing, and
        // the arrival once arrived.
        const std::string text = framework->FirstTurn().text.ToUtf8();
        EXPECT_EQ(text.find(" 0 "), std::string::npos) << text;
        if (state == TNavigationState::Arrival)
        {
            EXPECT_EQ(text, "You have arrived.");
            if (!arrived)
                firstArrival = i;
            arrived = true;
        }
        else
            EXPECT_TRUE(state == TNavigationState::Turn || state == TNavigationState::NoPosition);
        recorded = framework->Track().back().size();
    }
    EXPECT_TRUE(arrived);
    // Arrival is reported within the last 25 m (one step of rounding allowed).
    EXPECT_LE(double(points.size() - 1 - firstArrival) * 30 / 3.6, 25 + 30 / 3.6);
    EXPECT_EQ(framework->NavigationState(), TNavigationState::Arrival);
    EXPECT_GT(recorded, points.size() / 2);
    EXPECT_NE(framework->CurrentSegment(), nullptr);

    // Follow mode speed: 50 km/h gives 1:10000.
    ASSERT_EQ(framework->Navigate(Fix(points.front(), 5000, 50)).Code(), 0u);
    ASSERT_EQ(framework->SetFollowMode(4).Code(), 0u);
    EXPECT_DOUBLE_EQ(framework->Map()->ScaleDenominator(), 10000);

    // A fix the navigator does not take (the same place again) is silent.
    observer->events.clear();
    const size_t trackSize = framework->Track().back().size();
    ASSERT_EQ(framework->Navigate(Fix(points.front(), 5001, 50)).Code(), 0u);
    EXPECT_EQ(observer->events, "");
    EXPECT_EQ(framework->Track().back().size(), trackSize);

    TNavigationData last;
    double heading = 1;
    EXPECT_EQ(framework->LastFix(last, heading).Code(), 0u);
    EXPECT_DOUBLE_EQ(last.Longitude, points.front().x);
    double x = 0, y = 0;
    EXPECT_EQ(framework->CurrentPosition(x, y, KCoordTypeDegrees).Code(), 0u);
    EXPECT_DOUBLE_EQ(x, points.front().x);

    // Ending keeps the route but turns navigation off.
    framework->EndNavigation();
    EXPECT_FALSE(framework->NavigationEnabled());
    EXPECT_EQ(framework->NavigationState(), TNavigationState::None);
    EXPECT_NE(framework->EnsureNavigator().CurrentRoute(), nullptr);
}

TEST(FrameworkNavigation, NearestRoadToAFixMovesTheViewOntoIt)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);
    ASSERT_EQ(framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
              0u);
    // A point in the middle of a line of the route's path, and the route's course there.
    const std::vector<TPointFP> path = PathDegrees(*framework, *framework->EnsureNavigator().CurrentRoute());
    ASSERT_GT(path.size(), 10u);
    size_t i = path.size() / 2;
    while (i + 2 < path.size() && std::hypot((path[i + 1].x - path[i].x) * MetresPerDegree(path[i]).x,
                                             (path[i + 1].y - path[i].y) * MetresPerDegree(path[i]).y) < 20)
        i++;
    const TPointFP p((path[i].x + path[i + 1].x) / 2, (path[i].y + path[i + 1].y) / 2);
    const double course = Course(path[i], path[i + 1]);
    observer->events.clear();

    // Fixes without a position: 15, the record left as it was.
    for (const uint32_t flags : {0u, 1u, 1u | 4u | 8u})
    {
        SCOPED_TRACE(flags);
        TNavigationData fix = Fix(p, 10, 30);
        fix.Validity = flags;
        TNearestRoadInfo untouched;
        untouched.Distance = -1;
        EXPECT_EQ(framework->FindNearestRoadToFix(fix, &untouched).Code(), 15u);
        EXPECT_EQ(untouched.Distance, -1);
    }

    // Without showing: the same road from degrees and from map units, nothing sent, the view
    // left alone.
    const double scale = framework->Map()->ScaleDenominator();
    TNearestRoadInfo a, b;
    ASSERT_EQ(framework->FindNearestRoad(a, p.x, p.y, KCoordTypeDegrees, -1, false).Code(), 0u);
    EXPECT_LT(a.Distance, 2);
    EXPECT_GE(a.Path.PointCount(), 2u);
    double mx = p.x, my = p.y;
    framework->Map()->ConvertPoint(mx, my, KCoordTypeDegrees, KCoordTypeMap);
    ASSERT_EQ(framework->FindNearestRoad(b, mx, my, KCoordTypeMap, -1, false).Code(), 0u);
    EXPECT_EQ(b.NearestPoint, a.NearestPoint);

    // Far out at sea no road is near: 6 and an empty record.
    TNearestRoadInfo none;
    none.Distance = 5;
    EXPECT_EQ(framework->FindNearestRoad(none, 7.46, 43.70, KCoordTypeDegrees, -1, true).Code(), 6u);
    EXPECT_EQ(none.Distance, 0);
    EXPECT_EQ(none.Path.PointCount(), 0u);
    EXPECT_EQ(observer->events, "");
    EXPECT_EQ(framework->Map()->ScaleDenominator(), scale);

    // A fix with a course: the road runs along the course (either way); the view puts the
    // road's point at the centre at 1:10000 with the road's direction up, and the position
    // objects are there.
    TNavigationData fix = Fix(p, 10, 30);
    fix.Validity |= TNavigationData::KCourseValid;
    fix.Course = course < 0 ? course + 360 : course;
    TNearestRoadInfo road;
    ASSERT_EQ(framework->FindNearestRoadToFix(fix, &road).Code(), 0u);
    EXPECT_EQ(road.NearestPoint, a.NearestPoint);
    EXPECT_LT(std::fabs(std::remainder(road.Direction - course, 180)), 30) << road.Direction << " " << course;
    EXPECT_NE(observer->events.find('v'), std::string::npos);
    EXPECT_DOUBLE_EQ(framework->Map()->ScaleDenominator(), 10000);
    EXPECT_NEAR(std::remainder(framework->Map()->Rotation() + road.Direction, 360), 0, 0.01);
    double cx = road.NearestPoint.x, cy = road.NearestPoint.y;
    framework->Map()->ConvertPoint(cx, cy, KCoordTypeMap, KCoordTypeDisplay);
    EXPECT_NEAR(cx, framework->Map()->Width() / 2.0, 1);
    EXPECT_NEAR(cy, framework->Map()->Height() / 2.0, 1);
    EXPECT_EQ(CountObjects(*framework, "route-position route-vector"), 2u);

    // Without a record the road is shown all the same.
    observer->events.clear();
    EXPECT_EQ(framework->FindNearestRoadToFix(fix, nullptr).Code(), 0u);
    EXPECT_NE(observer->events.find('v'), std::string::npos);
}

TEST(FrameworkNavigation, DetourOnARoadFarOffReroutesFromNearIt)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<Galdrimon::Test::CStateRecorder>();
    framework->AddObserver(observer);
    ASSERT_EQ(framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
              0u);
    const std::vector<TPointFP> path = PathDegrees(*framework, *framework->EnsureNavigator().CurrentRoute());
    const std::vector<TPointFP> points = Galdrimon::Test::PointsAlong(path, 30 / 3.6);
    ASSERT_GT(points.size(), 30u);

    // Somewhere in the middle of the route, a road about 200 m to its side, at least 150 m
    // from any part of the route.
    TNearestRoadInfo road;
    TPointFP roadPoint;
    size_t n = 0;
    for (size_t k = points.size() / 4; k < points.size() * 3 / 4 && n == 0; k += 3)
    {
        const TPointFP m = MetresPerDegree(points[k]);
        const double ex = (points[k + 1].x - points[k - 1].x) * m.x, ey = (points[k + 1].y - points[k - 1].y) * m.y;
        const double length = std::hypot(ex, ey);
        if (length == 0)
            continue;
        for (const double side : {1.0, -1.0})
        {
            const TPointFP d = Moved(points[k], -ey / length * 200 * side, ex / length * 200 * side);
            if (framework->FindNearestRoad(road, d.x, d.y, KCoordTypeDegrees, -1, false).Code() != 0)
                continue;
            double x = road.NearestPoint.x, y = road.NearestPoint.y;
            framework->Map()->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
            roadPoint = TPointFP(x, y);
            if (MetresFromPath(path, roadPoint) >= 150)
            {
                n = k;
                break;
            }
        }
    }
    ASSERT_NE(n, 0u) << "no road about 200 m off the route";
    const double dm = std::hypot(road.DirectionVector.x, road.DirectionVector.y);
    ASSERT_GT(dm, 0);
    const double ux = road.DirectionVector.x / dm, uy = road.DirectionVector.y / dm;

    // With automatic rerouting the new route comes at the first fix past the time allowed
    // off the route; without it that fix reports 4 only, and the next fix off the route
    // reroutes.
    double t = 100;
    for (const bool automatic : {true, false})
    {
        SCOPED_TRACE(automatic);
        ASSERT_EQ(
            framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
            0u);
        framework->SetAutoReRoute(automatic);
        CNavigator& navigator = framework->EnsureNavigator();
        EXPECT_EQ(navigator.Parameters().AutoReRoute, automatic);
        for (size_t i = 0; i <= n; i++, t++)
            ASSERT_EQ(framework->Navigate(Fix(points[i], t, 30)).Code(), 0u);
        EXPECT_EQ(framework->NavigationState(), TNavigationState::Turn);
        const double firstDistance = navigator.CurrentRoute()->Distance();

        // 60 s on that road, to and fro 40 m either side of the point found, at 30 km/h.
        observer->states.clear();
        int reroutedAt = -1, fourAt = -1;
        for (int second = 0; second <= 60; second++, t++)
        {
            SCOPED_TRACE(second);
            const int phase = (second * 25 / 3) % 160;
            const double s = phase < 80 ? phase - 40 : 120 - phase;
            const TPointFP fix = Moved(roadPoint, ux * s, uy * s);
            ASSERT_GT(MetresFromPath(path, fix), 90);
            ASSERT_EQ(framework->Navigate(Fix(fix, t, 30)).Code(), 0u);
            if (fourAt < 0 && framework->NavigationState() == TNavigationState::ReRouteNeeded)
            {
                fourAt = second;
                // Not rerouted yet.
                EXPECT_EQ(navigator.CurrentRoute()->Distance(), firstDistance);
            }
            // A new route (the state after its update may already be another, for instance
            // 6 while the vehicle goes the new route's other way).
            if (reroutedAt < 0 && navigator.CurrentRoute()->Distance() != firstDistance)
            {
                reroutedAt = second;
                // The new route starts near the vehicle.
                const std::vector<TPointFP> newPath = PathDegrees(*framework, *navigator.CurrentRoute());
                ASSERT_FALSE(newPath.empty());
                EXPECT_LT(MetresFromPath({newPath.front(), newPath.front()}, fix), 50);
            }
        }
        // Off the route, then rerouting, then the new route, in that order.
        const auto three = std::find(observer->states.begin(), observer->states.end(), 3);
        const auto four = std::find(three, observer->states.end(), 4);
        const auto five = std::find(four, observer->states.end(), 5);
        EXPECT_NE(five, observer->states.end()) << ::testing::PrintToString(observer->states);
        EXPECT_GT(reroutedAt, 25);
        if (automatic)
            EXPECT_EQ(fourAt, -1) << "4 is reported only within the rerouting update";
        else
            EXPECT_EQ(reroutedAt, fourAt + 1);
    }
}

TEST(FrameworkNavigation, StartThroughACoordinateSet)
{
    const TFrameworkParam param = Galdrimon::Test::MonacoParam();
    if (param.MapFileName.ToUtf8().empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    const std::vector<TGeometryPoint> points = {{7.4165, 43.7290, 0}, {7.4200, 43.7320, 0}, {7.4240, 43.7300, 0},
                                                {7.4230, 43.7350, 0}, {7.4250, 43.7380, 0}};
    const struct
    {
        size_t count;
        uint32_t code;
        int32_t lastSection;
    } cases[] = {{5, 0, 3}, {2, 0, 0}, {1, 28, -1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.count);
        const TCoordSet set(&points[0].x, &points[0].y, sizeof(TGeometryPoint), c.count);
        EXPECT_EQ(framework->StartNavigation(set, KCoordTypeDegrees).Code(), c.code);
        EXPECT_TRUE(framework->NavigationEnabled());
        CNavigator& navigator = framework->EnsureNavigator();
        EXPECT_EQ(navigator.Waypoints().size(), c.count);
        if (c.lastSection < 0)
            continue;
        ASSERT_NE(navigator.CurrentRoute(), nullptr);
        EXPECT_EQ(navigator.CurrentRoute()->Segments().back()->section, c.lastSection);
        // The routes are shown: the waypoints between start and end are objects of their own.
        CFramework::TFoundObjects waypoints;
        ASSERT_EQ(framework->FindInRect(waypoints, 1000, CString("waypoint"), 7.3, 43.6, 7.6, 43.9, KCoordTypeDegrees)
                      .Code(),
                  0u);
        EXPECT_EQ(waypoints.size(), c.count - 2);
    }
}

TEST(FrameworkNavigation, QueriesWithoutNavigator)
{
    TResult code;
    std::unique_ptr<CFramework> framework = Galdrimon::Test::SmallFramework(code);
    ASSERT_TRUE(framework) << code.Code();
    TNavigationData fix;
    fix.Validity = 3;
    fix.Time = 12;
    fix.Longitude = 5;
    double heading = 9;
    EXPECT_EQ(framework->LastFix(fix, heading).Code(), 51u);
    EXPECT_EQ(fix.Validity, 0u);
    EXPECT_EQ(fix.Time, 12);
    EXPECT_EQ(fix.Longitude, 0);
    EXPECT_EQ(heading, 0);
    double x = 1, y = 1;
    EXPECT_EQ(framework->CurrentPosition(x, y, KCoordTypeDegrees).Code(), 51u);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(framework->ReverseRoutes().Code(), 28u);
    EXPECT_EQ(framework->CurrentSegment(), nullptr);
    EXPECT_EQ(framework->TimeToDestination(), 0);
    framework->SetInstructionNoticeText(CString("ignored"));
    EXPECT_EQ(framework->InstructionNoticeText().ToUtf8(), "");
    // The same follow mode again sends nothing.
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);
    EXPECT_EQ(framework->SetFollowMode(framework->FollowMode()).Code(), 0u);
    EXPECT_EQ(observer->events, "");
    EXPECT_EQ(framework->SetFollowMode(1).Code(), 0u);
    EXPECT_EQ(observer->events, "v");
}

} // namespace
} // namespace Galdrimon
