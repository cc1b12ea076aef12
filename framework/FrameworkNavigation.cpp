// Navigation through the framework: starting and ending trips, feeding position fixes to the
// navigator and letting the view follow the vehicle, and the queries about the trip.
#include "framework/Framework.h"

#include "base/Result.h"
#include "draw/Legend.h"
#include "draw/Map.h"
#include "draw/ThreadSafeNavigationState.h"
#include "framework/FrameworkNavigator.h"
#include "framework/navigator/Navigator.h"
#include "routing/Route.h"

#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

// Turns trips, routes and position fixes into calls on one navigator, and carries what it reports
// back into the view, the track and the displayed objects. Operations that need a navigator get it
// from EnsureNavigator, which takes over a pending creation or makes one; the queries look only at
// an existing one. Failures are thrown as TResult and become return codes in CatchResult. The
// follow mode combines the three bits below and is read on each accepted fix.
constexpr uint32_t KFollowPosition = 1;
constexpr uint32_t KFollowHeading = 2;
constexpr uint32_t KFollowSpeed = 4;

// Sets a draw option for the life of the guard.
class CDrawOptionGuard
{
public:
    // The previous value is read in the initializer list, before the body overwrites it, so the
    // destructor can restore it after a throw as well as after a normal exit.
    CDrawOptionGuard(CMapDrawParam& param, size_t index, uint8_t value)
        : m_param(param), m_index(index), m_previous(param.options[index])
    {
        m_param.options[index] = value;
    }
    ~CDrawOptionGuard() { m_param.options[m_index] = m_previous; }
    // A copy would restore the option a second time, possibly over a later change.
    CDrawOptionGuard(const CDrawOptionGuard&) = delete;
    CDrawOptionGuard& operator=(const CDrawOptionGuard&) = delete;

private:
    CMapDrawParam& m_param;
    size_t m_index;
    uint8_t m_previous;
};

// Rounded half away from zero; 17 outside the 32-bit range or for a value that is no number.
int32_t ToMapUnit(double value)
{
    const double rounded = std::round(value);
    // The test is negated so that NaN, which fails both comparisons, throws too. It looks at the
    // rounded value: 2147483647.4 becomes 2147483647 and passes, 2147483647.5 becomes 2147483648
    // and throws.
    if (!(rounded >= -2147483648.0 && rounded <= 2147483647.0))
        throw TResult(KErrorOverflow);
    return int32_t(rounded);
}

} // namespace

// Callers run this outside their CatchResult, so the turns of the previous trip are gone even when
// the new one fails.
void CFramework::ClearTurns()
{
    m_firstTurn = TTurnInstruction();
    m_secondTurn = TTurnInstruction();
    m_continuationTurn = TTurnInstruction();
}

// The navigator gets the complete list in one call after the loop, so a waypoint that cannot be
// converted leaves its waypoints as they were.
TResult CFramework::StartNavigation(const TRouteWaypointSet& waypoints)
{
    ClearTurns();
    EnableNavigation(true);
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        EnableNavigation(true);
        const int32_t type = waypoints.coordinate_type;
        std::vector<TRoutePoint> points;
        for (const TRouteWaypoint& waypoint : waypoints.waypoints)
        {
            // Converted in copies, because the heading tip below still needs the waypoint in its
            // own coordinate type.
            double x = waypoint.x;
            double y = waypoint.y;
            if (type != KCoordTypeMap)
                ConvertPointOrThrow(x, y, type, KCoordTypeMap);
            TRoutePoint point;
            point.point = TPoint(ToMapUnit(x), ToMapUnit(y));
            point.match = waypoint.match;
            if (waypoint.heading_x != 0 || waypoint.heading_y != 0)
            {
                // A heading is an offset in the waypoint's coordinate type and cannot be converted
                // alone. Its tip is converted as a point and the converted waypoint subtracted:
                // (10, 50) with heading (0, 0.01) converts (10, 50) and (10, 50.01) and takes the
                // difference.
                double tipX = waypoint.x + waypoint.heading_x;
                double tipY = waypoint.y + waypoint.heading_y;
                if (type != KCoordTypeMap)
                    ConvertPointOrThrow(tipX, tipY, type, KCoordTypeMap);
                // Rounding comes after the subtraction: 101.6 - 100.4 gives 1, where the rounded
                // points 102 and 100 would give 2.
                point.heading = TPoint(ToMapUnit(tipX - x), ToMapUnit(tipY - y));
            }
            points.push_back(point);
        }
        navigator.SetWaypoints(points);
        // The routes are shown; how that goes is not this operation's result.
        DisplayRoute(true);
    });
}

TResult CFramework::StartNavigation(const TCoordSet& points, int32_t coordType)
{
    std::vector<double> pairs;
    for (size_t i = 0; i < points.count; i++)
    {
        // The set takes a flat list: points (1, 2) and (3, 4) become 1, 2, 3, 4.
        pairs.push_back(points.X(i));
        pairs.push_back(points.Y(i));
    }
    return StartNavigation(TRouteWaypointSet(pairs, coordType, TLocationMatchParam()));
}

// Both ends are brought to map units first, because a waypoint set carries one coordinate type
// while start and end may differ in theirs.
TResult CFramework::StartNavigation(double startX, double startY, int32_t startType, double endX, double endY,
                                    int32_t endType)
{
    ClearTurns();
    EnableNavigation(true);
    const TResult code = CatchResult([&] {
        if (startType != KCoordTypeMap)
            ConvertPointOrThrow(startX, startY, startType, KCoordTypeMap);
        if (endType != KCoordTypeMap)
            ConvertPointOrThrow(endX, endY, endType, KCoordTypeMap);
    });
    if (code)
        return code;
    return StartNavigation(TRouteWaypointSet({startX, startY, endX, endY}, KCoordTypeMap, TLocationMatchParam()));
}

TResult CFramework::UseRoute(const CRoute& route, bool replace)
{
    return InstallRouteWith([&](CNavigator& navigator) { navigator.InstallRouteCopy(route, replace); });
}

TResult CFramework::ReadRoute(const MString& text, bool replace)
{
    return InstallRouteWith([&](CNavigator& navigator) { navigator.ReadRoute(text, replace); });
}

// The shared path of UseRoute and ReadRoute. A TResult thrown by install becomes the result before
// the stored profiles are touched.
TResult CFramework::InstallRouteWith(const std::function<void(CNavigator&)>& install)
{
    ClearTurns();
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        install(navigator);
        if (const size_t count = navigator.RouteCount())
        {
            // EnsureNavigator seeds a new navigator from m_routeProfiles, the first as main
            // profile and the rest as added routes, so the list has to match the installed routes.
            std::vector<TRouteProfile> profiles;
            for (size_t i = 0; i < count; i++)
                if (const CRoute* installed = navigator.Route(i))
                    profiles.push_back(installed->Profile());
            if (!profiles.empty())
                m_routeProfiles = std::move(profiles);
        }
        // A route display that fails (28: no route with segments) ends here, navigation
        // staying as it was.
        if (const TResult shown = DisplayRoute(true))
            throw shown;
        EnableNavigation(true);
    });
}

// Makes no navigator: without one there are no waypoints to reverse.
TResult CFramework::ReverseRoutes()
{
    if (!m_navigator || !m_navigator->navigator)
        return TResult(KErrorNoRoute);
    return CatchResult([&] {
        m_navigator->navigator->ReverseWaypoints();
        DisplayRoute(true);
    });
}

void CFramework::EndNavigation()
{
    ClearTurns();
    EnableNavigation(false);
}

// A fix that is not accepted ends here with success, leaving track and view alone. Otherwise the
// track grows first, then the view follows, and the position objects come last.
TResult CFramework::Navigate(const TNavigationData& fix)
{
    return CatchResult([&] {
        CNavigator& navigator = EnsureNavigator();
        const CNavigator::TNavigateResult result = navigator.Navigate(fix, true);
        if (!result.Accepted)
            return;
        // A predicted position still moves the view but is not recorded.
        if (m_tracking && !result.Predicted)
        {
            double time = 0;
            const TPointFP position = navigator.CurrentPosition(&time);
            if (m_track.empty())
                m_track.resize(1);
            m_track.back().push_back(TTrackPoint{position.x, position.y, time});
            if (m_trackDisplayed)
                UpdateTrackObject();
        }
        {
            // The option is 1 only while the view changes and the observers run; the block ends
            // before the position objects are updated.
            CDrawOptionGuard option(*m_drawParam, KDrawOptionFramework, 1);
            const CNavigator::TViewFollowInfo follow = navigator.ViewFollowInfo();
            if (m_followMode & KFollowSpeed)
                m_map->SetScaleDenominator(follow.ScaleDenominator);
            // A heading of (0, 0) has no direction, so the rotation stays as it was.
            if ((follow.Heading.x != 0 || follow.Heading.y != 0) && (m_followMode & KFollowHeading))
                m_map->SetRotation(follow.Rotation);
            if (m_followMode & KFollowPosition)
                m_map->SetViewPosition(TPointFP(follow.Point.x, follow.Point.y), KCoordTypeMap, m_followOffset, false,
                                       ViewPerspective());
            m_drawn = 0;
            ApplyViewLimits();
            NotifyObservers([](MFrameworkObserver& observer) {
                observer.OnViewChange();
                observer.OnNoticeChange();
            });
        }
        // The position objects go where the view now follows.
        const CNavigator::TViewFollowInfo follow = navigator.ViewFollowInfo();
        ShowRoutePosition(follow.Point, follow.Heading);
        if (result.WarningsChanged)
            UpdateWarningObjects();
    });
}

// Applies a new mode at once instead of waiting for the next fix. Mode 3 (1 + 2) follows position
// and heading and leaves the scale alone.
TResult CFramework::SetFollowMode(uint32_t mode)
{
    if (mode == m_followMode)
        return TResult();
    m_followMode = mode;
    if (m_navigator && m_navigator->navigator)
    {
        const CNavigator& navigator = *m_navigator->navigator;
        const TResult code = CatchResult([&] {
            const CNavigator::TViewFollowInfo follow = navigator.ViewFollowInfo();
            if (mode & KFollowSpeed)
                m_map->SetScaleDenominator(follow.ScaleDenominator);
            if (mode & KFollowPosition)
                m_map->SetViewPosition(TPointFP(follow.Point.x, follow.Point.y), KCoordTypeMap, m_followOffset, false,
                                       ViewPerspective());
            if (mode & KFollowHeading)
                m_map->SetRotation(follow.Rotation);
        });
        if (code)
            return code;
    }
    ViewChanged();
    return TResult();
}

TResult CFramework::FindNearestRoadToFix(const TNavigationData& fix, TNearestRoadInfo* info)
{
    if (!(fix.Validity & TNavigationData::KPositionValid))
        return TResult(KErrorInvalidArgument);
    // -1 marks a missing course, as 0 would be a real one.
    const double heading = (fix.Validity & TNavigationData::KCourseValid) ? fix.Course : -1;
    // Filled locally and moved out on success only, so info keeps its content on failure; it may
    // be null.
    TNearestRoadInfo road;
    const TResult code = FindNearestRoad(road, fix.Longitude, fix.Latitude, KCoordTypeDegrees, heading, true);
    if (!code && info)
        *info = std::move(road);
    return code;
}

TResult CFramework::LastFix(TNavigationData& fix, double& heading) const
{
    // Time is the one field of the caller's fix that survives the reset when there is no
    // navigator.
    const double time = fix.Time;
    fix = TNavigationData();
    fix.Time = time;
    heading = 0;
    if (!m_navigator || !m_navigator->navigator)
        return TResult(KErrorNotNavigating);
    return CatchResult([&] {
        double radians = 0;
        fix = m_navigator->navigator->LastFix(&radians);
        heading = radians * 180 / std::numbers::pi;
    });
}

TResult CFramework::CurrentPosition(double& x, double& y, int32_t coordType) const
{
    // The outputs stay 0 until the conversion of px and py has succeeded, so a failure never
    // leaves unconverted degrees in them.
    x = 0;
    y = 0;
    if (!m_navigator || !m_navigator->navigator)
        return TResult(KErrorNotNavigating);
    return CatchResult([&] {
        const TPointFP position = m_navigator->navigator->CurrentPosition(nullptr);
        double px = position.x;
        double py = position.y;
        if (coordType != KCoordTypeDegrees)
            ConvertPointOrThrow(px, py, KCoordTypeDegrees, coordType);
        x = px;
        y = py;
    });
}

const TRouteSegment* CFramework::CurrentSegment() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->CurrentSegment() : nullptr;
}

const TRouteSegment* CFramework::NextSegment() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->NextSegment() : nullptr;
}

// 0 is also the answer without a navigator, so it does not prove arrival.
double CFramework::TimeToDestination() const
{
    return m_navigator && m_navigator->navigator ? m_navigator->navigator->TimeToDestination() : 0;
}

void CFramework::SetInstructionNoticeText(const MString& text)
{
    // The legend is held weakly: if it is gone, or has no navigation state, the text is dropped
    // silently.
    if (const std::shared_ptr<CLegend> legend = m_turnInstructionLegend.lock())
        if (legend->NavigationState())
            legend->NavigationState()->SetText(text);
}

CString CFramework::InstructionNoticeText() const
{
    if (const std::shared_ptr<CLegend> legend = m_turnInstructionLegend.lock())
        if (legend->NavigationState())
            return legend->NavigationState()->Text();
    return CString();
}

void CFramework::StartTracking()
{
    m_tracking = true;
    // Each start opens a new segment, so the gap since the last recording is not joined by a line.
    // An empty last segment is reused, so repeated starts add nothing.
    if (m_track.empty() || !m_track.back().empty())
        m_track.emplace_back();
}

} // namespace Galdrimon
