// Navigation through the framework over the Monaco map: a drive along the route, the view
// following the vehicle, the track, and the queries without a navigator.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CRecordingObserver;

// Points every `step` metres along the route's paths, in degrees.
std::vector<TPointFP> DrivePoints(CFramework& framework, const CRoute& route, double step)
{
    std::vector<TPointFP> path;
    for (const auto& segment : route.Segments())
        for (size_t i = 0; i < segment->path.PointCount(); i++)
        {
            const TPoint p = segment->path.PointAt(i);
            double x = p.x, y = p.y;
            framework.Map()->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
            if (path.empty() || path.back().x != x || path.back().y != y)
                path.emplace_back(x, y);
        }
    std::vector<TPointFP> points;
    if (path.empty())
        return points;
    points.push_back(path.front());
    double carried = 0;
    for (size_t i = 1; i < path.size(); i++)
    {
        const double metresPerDegreeX = 111320 * std::cos(path[i].y * M_PI / 180);
        const double dx = (path[i].x - path[i - 1].x) * metresPerDegreeX;
        const double dy = (path[i].y - path[i - 1].y) * 110574;
        const double length = std::hypot(dx, dy);
        double along = step - carried;
        for (; along <= length; along += step)
        {
            const double f = along / length;
            points.emplace_back(path[i - 1].x + f * (path[i].x - path[i - 1].x),
                                path[i - 1].y + f * (path[i].y - path[i - 1].y));
        }
        carried = length - (along - step);
    }
    points.push_back(path.back());
    return points;
}

TNavigationData Fix(const TPointFP& point, double time, double speed)
{
    TNavigationData fix;
    fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid | TNavigationData::KSpeedValid;
    fix.Time = time;
    fix.Longitude = point.x;
    fix.Latitude = point.y;
    fix.Speed = speed;
    return fix;
}

TEST(FrameworkNavigation, DriveAlongTheRouteArrivesWithoutLeavingIt)
{
    const TFrameworkParam param = Galdrimon::Test::MonacoParam();
    if (param.MapFileName.ToUtf8().empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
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
        if (state == TNavigationState::Arrival)
        {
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
