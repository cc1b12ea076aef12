// Navigation with fixes as a GPS receiver gives them, scattered round the true position,
// over the Monaco map: a drive along the route never reports leaving it or turning round,
// and a real departure from the route is still noticed in time.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::CStateRecorder;
using Galdrimon::Test::MetresFromPath;
using Galdrimon::Test::MetresPerDegree;
using Galdrimon::Test::Moved;
using Galdrimon::Test::PathDegrees;

// Draws the receiver's error: independent normal errors east and north with the given
// standard deviation in metres, from a fixed seed.
class CReceiverNoise
{
public:
    CReceiverNoise(double metres, uint32_t seed) : m_random(seed), m_error(0, metres > 0 ? metres : 1), m_on(metres > 0)
    {
    }
    // A fix at the point moved by the error, with time and position only: speed and course
    // are left to the navigator, as from a receiver that gives neither.
    TNavigationData Fix(const TPointFP& point, double time)
    {
        const double east = m_on ? m_error(m_random) : 0;
        const double north = m_on ? m_error(m_random) : 0;
        const TPointFP at = Moved(point, east, north);
        TNavigationData fix;
        fix.Validity = TNavigationData::KTimeValid | TNavigationData::KPositionValid;
        fix.Time = time;
        fix.Longitude = at.x;
        fix.Latitude = at.y;
        return fix;
    }

private:
    std::mt19937 m_random;
    std::normal_distribution<double> m_error;
    bool m_on;
};

struct TTrip
{
    const char* what;
    TPointFP from, to;
};

const TTrip KTrips[] = {
    {"Fontvieille to the casino", TPointFP(7.4165, 43.7290), TPointFP(7.4250, 43.7380)},
    {"the casino to Fontvieille", TPointFP(7.4250, 43.7380), TPointFP(7.4165, 43.7290)},
    {"the harbour to Larvotto", TPointFP(7.4205, 43.7316), TPointFP(7.4330, 43.7460)},
};

bool LeftOrTurnedRound(int state)
{
    return state == int(TNavigationState::OffRoute) || state == int(TNavigationState::ReRouteNeeded) ||
           state == int(TNavigationState::NewRoute) || state == int(TNavigationState::TurnRound);
}

TEST(FrameworkNoisyFixes, ScatteredFixesAlongTheRouteStayOnIt)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<CStateRecorder>();
    framework->AddObserver(observer);
    for (const TTrip& trip : KTrips)
        for (const double noise : {10.0, 20.0})
            for (const double kmh : {30.0, 50.0})
            {
                SCOPED_TRACE(testing::Message() << trip.what << ", noise " << noise << " m, " << kmh << " km/h");
                ASSERT_EQ(framework
                              ->StartNavigation(trip.from.x, trip.from.y, KCoordTypeDegrees, trip.to.x, trip.to.y,
                                                KCoordTypeDegrees)
                              .Code(),
                          0u);
                const CRoute* route = framework->EnsureNavigator().CurrentRoute();
                ASSERT_NE(route, nullptr);
                // One fix a second.
                const std::vector<TPointFP> points =
                    Galdrimon::Test::PointsAlong(PathDegrees(*framework, *route), kmh / 3.6);
                ASSERT_GT(points.size(), 60u);
                CReceiverNoise receiver(noise, 92);
                observer->states.clear();
                for (size_t i = 0; i < points.size(); i++)
                    ASSERT_EQ(framework->Navigate(receiver.Fix(points[i], 1000 + double(i))).Code(), 0u);
                EXPECT_EQ(std::count_if(observer->states.begin(), observer->states.end(), LeftOrTurnedRound), 0)
                    << testing::PrintToString(observer->states);
                EXPECT_NE(std::find(observer->states.begin(), observer->states.end(), int(TNavigationState::Turn)),
                          observer->states.end());
            }
}

TEST(FrameworkNoisyFixes, LeavingTheRouteIsNoticedInTime)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    auto observer = std::make_shared<CStateRecorder>();
    framework->AddObserver(observer);
    const TTrip& trip = KTrips[0];
    for (const double noise : {0.0, 10.0, 20.0})
    {
        SCOPED_TRACE(testing::Message() << "noise " << noise << " m");
        ASSERT_EQ(
            framework
                ->StartNavigation(trip.from.x, trip.from.y, KCoordTypeDegrees, trip.to.x, trip.to.y, KCoordTypeDegrees)
                .Code(),
            0u);
        const CNavigator& navigator = framework->EnsureNavigator();
        const TNavigatorParam& param = navigator.Parameters();
        const CRoute* route = navigator.CurrentRoute();
        ASSERT_NE(route, nullptr);
        const std::vector<TPointFP> path = PathDegrees(*framework, *route);
        const double step = 30 / 3.6;
        const std::vector<TPointFP> points = Galdrimon::Test::PointsAlong(path, step);
        ASSERT_GT(points.size(), 100u);

        // Somewhere along the route the vehicle leaves it at right angles, at the same
        // speed: at the place and to the side where it keeps farthest from the route.
        size_t leaveAt = 0;
        std::vector<TPointFP> away;
        double farthest = 0;
        for (const size_t at :
             {points.size() / 2, points.size() / 3, points.size() * 2 / 3, points.size() / 4, points.size() * 3 / 4})
        {
            const TPointFP m = MetresPerDegree(points[at]);
            const double dx = (points[at + 1].x - points[at].x) * m.x, dy = (points[at + 1].y - points[at].y) * m.y;
            const double length = std::hypot(dx, dy);
            if (length <= 0)
                continue;
            for (const double side : {1.0, -1.0})
            {
                std::vector<TPointFP> line;
                double nearest = 1e300;
                for (int second = 1; second <= 60; second++)
                {
                    const double metres = side * step * second;
                    line.push_back(Moved(points[at], -dy / length * metres, dx / length * metres));
                    if (second > 5)
                        nearest = std::min(nearest, MetresFromPath(path, line.back()));
                }
                if (nearest > farthest)
                {
                    farthest = nearest;
                    away = line;
                    leaveAt = at;
                }
            }
        }
        ASSERT_GT(farthest, 2.0 * param.RouteDistanceTolerance);
        // The moment the vehicle is farther from the route than the tolerance.
        size_t left = 0;
        while (left < away.size() && MetresFromPath(path, away[left]) <= param.RouteDistanceTolerance)
            left++;
        ASSERT_LT(left, size_t(5));

        CReceiverNoise receiver(noise, 92);
        observer->states.clear();
        double time = 1000;
        for (size_t i = 0; i <= leaveAt; i++, time++)
            ASSERT_EQ(framework->Navigate(receiver.Fix(points[i], time)).Code(), 0u);
        EXPECT_EQ(std::count_if(observer->states.begin(), observer->states.end(), LeftOrTurnedRound), 0)
            << testing::PrintToString(observer->states);
        const double leftAt = time + double(left);
        double offAt = -1, reroutedAt = -1;
        for (size_t i = 0; i < away.size(); i++, time++)
        {
            observer->states.clear();
            ASSERT_EQ(framework->Navigate(receiver.Fix(away[i], time)).Code(), 0u);
            for (const int state : observer->states)
            {
                if (state == int(TNavigationState::OffRoute) && offAt < 0)
                    offAt = time;
                if (state == int(TNavigationState::ReRouteNeeded) && reroutedAt < 0)
                    reroutedAt = time;
            }
        }
        // Off the route is told well within the time allowed off it, and the new route is
        // made when that time has passed, give or take the fixes the scatter still puts
        // on the route.
        ASSERT_GE(offAt, 0);
        EXPECT_LE(offAt - leftAt, param.RouteTimeTolerance / 2.0);
        ASSERT_GE(reroutedAt, 0);
        EXPECT_GE(reroutedAt - leftAt, param.RouteTimeTolerance - 1.0);
        EXPECT_LE(reroutedAt - leftAt, param.RouteTimeTolerance + 6.0);
    }
}

} // namespace
} // namespace Galdrimon
