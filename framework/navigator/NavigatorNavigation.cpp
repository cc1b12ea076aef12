// The navigation update: position fixes matched to the current route, the navigation state,
// the turns ahead and their words, and the queries of the vehicle's position.
#include "framework/navigator/Navigator.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/Flatten.h"
#include "geometry/Geodesy.h"
#include "mapdata/MapDataBase.h"
#include "routing/RoadObjects.h"
#include "routing/TurnInstructionText.h"

#include <cmath>
#include <ctime>
#include <numbers>

namespace Galdrimon
{

namespace
{

constexpr double KEarthRadius = 6378137;
// The recent fixes that tell the direction of travel along the route: those of the last
// seconds, at most this many.
constexpr double KDirectionSeconds = 10;
constexpr size_t KDirectionFixes = 64;

// Metres between two positions in degrees on a sphere, by the spherical law of cosines.
double SphereDistance(double lon1, double lat1, double lon2, double lat2)
{
    const double toRadians = std::numbers::pi / 180;
    const double c = std::cos(lat1 * toRadians) * std::cos(lat2 * toRadians) * std::cos((lon2 - lon1) * toRadians) +
                     std::sin(lat1 * toRadians) * std::sin(lat2 * toRadians);
    return c >= 1 ? 0 : KEarthRadius * std::acos(c);
}

bool Has(const TNavigationData& fix, uint32_t flag)
{
    return (fix.Validity & flag) != 0;
}

// Degrees in -180 to 180.
double NormalisedAngle(double degrees)
{
    degrees = std::fmod(degrees, 360);
    if (degrees > 180)
        degrees -= 360;
    else if (degrees < -180)
        degrees += 360;
    return degrees;
}

} // namespace

const CMapDataBase& CNavigator::FirstDataBase() const
{
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    return databases.empty() || !databases.front() ? *m_routeData.DataBases.front() : *databases.front();
}

void CNavigator::MatchToRoute()
{
    m_currentRoute->NearestPoint(TPointFP(m_lastFixPoint.x, m_lastFixPoint.y), m_currentSection, m_nearest.distance,
                                 m_nearest);
    // The route measures in metres of the map's projection, which away from the equator
    // are not metres on the ground; the tolerance is in metres on the ground.
    if (m_nearest.segment >= 0)
        m_nearest.distance_from_route = FirstDataBase().DistanceInMetres(
            m_lastFixPoint, TPoint(int32_t(std::lround(m_nearest.x)), int32_t(std::lround(m_nearest.y))));
}

CNavigator::TNavigateResult CNavigator::Navigate(const TNavigationData& fix, bool allowPrediction)
{
    TNavigateResult result;
    TNavigationData w = fix;
    TPoint point;
    bool hasPosition = Has(w, TNavigationData::KPositionValid);
    if (hasPosition)
        point = FirstDataBase().DegreesToMapPointInt(w.Longitude, w.Latitude);
    if (!Has(w, TNavigationData::KTimeValid))
    {
        // Seconds since 1970 in UTC: only differences between fixes are used.
        w.Time = double(std::time(nullptr));
        w.Validity |= TNavigationData::KTimeValid;
    }
    const double elapsed = m_haveFix ? std::max(0.0, w.Time - m_lastFix.Time) : 0;
    const bool active = CurrentRoute() && m_param.NavigationEnabled;

    // A fix without position (a tunnel, say) is placed along the route at the last speed.
    const bool speedKnown = Has(w, TNavigationData::KSpeedValid) || Has(m_lastFix, TNavigationData::KSpeedValid);
    if (active && allowPrediction && !hasPosition && m_haveFix && elapsed > 0 && m_nearest.segment >= 0 &&
        speedKnown)
    {
        result.Predicted = true;
        TPathIterator along(m_currentRoute->Path());
        along.MoveToNearestPoint(TPointFP(m_lastFixPoint.x, m_lastFixPoint.y));
        const double speed = Has(m_lastFix, TNavigationData::KSpeedValid) ? m_lastFix.Speed : w.Speed;
        const double unit = FirstDataBase().PointUnitSize();
        double metres = speed / 3.6 * elapsed;
        if (metres > 0)
        {
            // Metres on the ground to metres of the map's projection, measured eastwards.
            const TPoint test(int32_t(std::lround(m_lastFixPoint.x + metres / unit)), m_lastFixPoint.y);
            const double ground = FirstDataBase().DistanceInMetres(m_lastFixPoint, test);
            if (ground > 0)
                metres = metres * metres / ground;
        }
        if (along.Forward(metres / unit))
        {
            point = along.Position();
            const TPointFP degrees = FirstDataBase().MapPointToDegrees(point);
            w.Longitude = degrees.x;
            w.Latitude = degrees.y;
            if (!Has(w, TNavigationData::KSpeedValid))
                w.Speed = m_lastFix.Speed;
            w.Validity |= TNavigationData::KPositionValid | TNavigationData::KSpeedValid;
            hasPosition = true;
        }
    }

    double moved = 0;
    if (hasPosition && m_haveFix)
    {
        moved = SphereDistance(m_lastFix.Longitude, m_lastFix.Latitude, w.Longitude, w.Latitude);
        if (moved >= m_param.MinimumFixDistance && !Has(w, TNavigationData::KCourseValid))
        {
            w.Course = GreatCircleAzimuth(m_lastFix.Longitude, m_lastFix.Latitude, w.Longitude, w.Latitude);
            w.Validity |= TNavigationData::KCourseValid;
        }
    }
    if (elapsed > 0 && moved >= m_param.MinimumFixDistance && !Has(w, TNavigationData::KSpeedValid))
    {
        w.Speed = moved / elapsed * 3.6;
        w.Validity |= TNavigationData::KSpeedValid;
    }
    if (hasPosition && (moved >= m_param.MinimumFixDistance || !m_haveFix))
    {
        m_lastFix = w;
        m_lastFixPoint = point;
        m_haveFix = true;
        result.Accepted = true;
    }
    if (active && !m_haveFix && m_state != TNavigationState::NoPosition)
        SetState(TNavigationState::NoPosition);
    if (result.Accepted)
        result.WarningsChanged = UpdateWarnings();
    if (!active)
    {
        SetState(TNavigationState::None);
        return result;
    }
    if (!result.Accepted)
        return result;

    MatchToRoute();
    bool rerouted = false;
    const double margin = RouteMargin();
    const bool far = m_nearest.segment < 0 || m_nearest.distance_from_route > margin;
    if (WeighOffRoute(far))
    {
        const bool timeKnown = m_timeLastOnRoute != 0 && Has(m_lastFix, TNavigationData::KTimeValid);
        const double timeOff = timeKnown ? m_lastFix.Time - m_timeLastOnRoute : 0;
        const TNavigationState before = m_state;
        SetState(TNavigationState::OffRoute);
        if (!timeKnown || timeOff > m_param.RouteTimeTolerance)
        {
            if (m_param.AutoReRoute || before == TNavigationState::ReRouteNeeded)
            {
                SetState(TNavigationState::ReRouteNeeded);
                Reroute();
                rerouted = true;
                result.WarningsChanged = UpdateWarnings();
            }
            else
                SetState(TNavigationState::ReRouteNeeded);
        }
        if (m_state != TNavigationState::Turn && m_state != TNavigationState::NewRoute)
            return result;
    }
    // A fix off the route that is not yet taken for leaving it is no time on the route.
    if (Has(m_lastFix, TNavigationData::KTimeValid) && (!far || rerouted))
        m_timeLastOnRoute = m_lastFix.Time;
    if (m_nearest.segment >= 0)
    {
        auto& progress = m_evidence.progress;
        progress.emplace_back(m_lastFix.Time, m_nearest.distance);
        while (progress.size() > 1 && (progress.front().first < m_lastFix.Time - KDirectionSeconds ||
                                       progress.size() > KDirectionFixes))
            progress.pop_front();
    }

    if (Has(m_lastFix, TNavigationData::KCourseValid) && m_nearest.segment >= 0)
    {
        const TRouteSegment& segment = *m_currentRoute->Segments()[size_t(m_nearest.segment)];
        const std::vector<TPoint>& path = segment.path.Points();
        const size_t line = size_t(std::max(0, m_nearest.line));
        if (line + 1 < path.size())
        {
            const TPointFP a = FirstDataBase().MapPointToDegrees(path[line]);
            const TPointFP b = FirstDataBase().MapPointToDegrees(path[line + 1]);
            const double azimuth = GreatCircleAzimuth(a.x, a.y, b.x, b.y);
            // A course worked out from two scattered fixes a few metres apart may point
            // anywhere: it counts only when the fixes also go back along the route.
            if (std::fabs(NormalisedAngle(azimuth - m_lastFix.Course)) > 135 &&
                (Has(fix, TNavigationData::KCourseValid) || GoingBackAlongTheRoute(margin)))
            {
                SetState(TNavigationState::TurnRound);
                return result;
            }
        }
    }
    ReportTurns(rerouted);
    return result;
}

double CNavigator::RouteMargin() const
{
    const double accuracy = Has(m_lastFix, TNavigationData::KAccuracyValid) && m_lastFix.Accuracy > 0
                                ? m_lastFix.Accuracy
                                : 0;
    return std::max(double(m_param.RouteDistanceTolerance), accuracy);
}

bool CNavigator::WeighOffRoute(bool far)
{
    TRouteEvidence& evidence = m_evidence;
    // Without a position on the route there is nothing to weigh.
    if (m_nearest.segment < 0)
        evidence.off = true;
    if (far == evidence.off || m_nearest.segment < 0)
    {
        evidence.runFixes = 0;
        return evidence.off;
    }
    if (evidence.runFixes == 0)
        evidence.runStart = m_lastFix.Time;
    evidence.runFixes++;
    // Leaving takes fixes off the route for a third of the time allowed off it, coming back
    // three fixes in a row on it (both at once when no time off the route is allowed).
    const double confirm = std::max(0, m_param.RouteTimeTolerance) / 3.0;
    const bool settled =
        confirm <= 0 || (far ? m_lastFix.Time - evidence.runStart >= confirm : evidence.runFixes >= 3);
    if (settled)
    {
        evidence.off = far;
        evidence.runFixes = 0;
        evidence.progress.clear();
    }
    return evidence.off;
}

bool CNavigator::GoingBackAlongTheRoute(double margin) const
{
    // The older and the newer half of the recent fixes, by their mean distance along the
    // route: scattered fixes of a vehicle going forwards, or standing, seldom put the newer
    // half behind by more than the margin.
    const auto& progress = m_evidence.progress;
    const size_t half = progress.size() / 2;
    if (half == 0 || progress.back().first - progress.front().first < KDirectionSeconds / 2)
        return false;
    double older = 0, newer = 0;
    for (size_t i = 0; i < half; i++)
    {
        older += progress[i].second;
        newer += progress[progress.size() - 1 - i].second;
    }
    return (older - newer) / double(half) > margin;
}

void CNavigator::ReportTurns(bool rerouted)
{
    const auto& segments = m_currentRoute->Segments();
    const size_t k = size_t(std::max(0, m_nearest.segment));
    if (k >= segments.size())
        return;
    const TRouteSegment& current = *segments[k];
    m_currentSection = current.section;
    const double remaining = current.distance - m_nearest.segment_distance;
    const double remainingTime = current.distance > 0 ? remaining / current.distance * current.time : 0;

    TTurnInstruction first(current, nullptr, remaining, remainingTime);
    TTurnInstruction pending, second, continuation;
    bool haveSecond = false, haveContinuation = false, firstPhase = true;
    const uint32_t vehicle = m_currentRoute->Profile().vehicle.access_flags;
    for (size_t i = k + 1; i < segments.size(); i++)
    {
        const bool atFirst = i == k + 1;
        const double distance = atFirst ? remaining : segments[i - 1]->distance;
        const double time = atFirst ? remainingTime : segments[i - 1]->time;
        const TTurnInstruction turn = MakeTurnInstruction(*segments[i - 1], *segments[i], distance, time);
        if (atFirst)
            pending = turn;
        else if (ShouldMergeTurns(pending, turn, vehicle))
            pending.Absorb(turn);
        else if (firstPhase)
        {
            pending = turn;
            firstPhase = false;
        }
        else
            break;
        if (!haveContinuation)
        {
            continuation = pending;
            haveContinuation = true;
        }
        if (firstPhase)
            first = pending;
        else
        {
            if (segments[i]->distance > 100)
                break;
            if (!segments[i]->turn.continue_)
            {
                second = pending;
                haveSecond = true;
            }
        }
    }
    // The first instruction is worded as the state the fix puts the navigation in: at the
    // destination it says so, rather than to stay on the road for a few metres.
    const bool arrival = first.turn.type == ETurnNone && first.distance < 25;
    SetInstructionText(first, arrival ? TNavigationState::Arrival : TNavigationState::Turn);
    if (haveSecond)
        SetInstructionText(second, TNavigationState::Turn);
    const bool reportContinuation = haveContinuation && continuation.distance != first.distance;
    if (reportContinuation)
        SetInstructionText(continuation, TNavigationState::Turn);

    if (arrival)
        SetState(TNavigationState::Arrival);
    else if (!rerouted)
        // After a new route the state stays 5 for this fix.
        SetState(TNavigationState::Turn);
    if (m_observer)
        m_observer->OnTurns(first, haveSecond ? &second : nullptr, reportContinuation ? &continuation : nullptr);
}

TTurnInstruction CNavigator::MakeTurnInstruction(const TRouteSegment& previous, const TRouteSegment& next,
                                                 double distance, double time)
{
    return TTurnInstruction(previous, &next, distance, time);
}

void CNavigator::SetInstructionText(TTurnInstruction& instruction, TNavigationState state) const
{
    const bool metric = m_locale != "en" && m_locale != "en_GB" && m_locale != "en_US";
    const TRouteProfile& profile = m_currentRoute ? m_currentRoute->Profile() : m_routes.front()->Profile();
    instruction.text = TurnInstructionText(instruction, m_map->Abbreviations(m_locale), profile, m_locale.c_str(),
                                           metric, false, state, nullptr);
}

void CNavigator::ClearRoutesAndWaypoints()
{
    m_waypoints.clear();
    for (auto& route : m_routes)
        route->Clear(false);
    ResetNavigation();
}

TPointFP CNavigator::CurrentPosition(double* time) const
{
    if (!m_haveFix || !Has(m_lastFix, TNavigationData::KPositionValid))
        throw TResult(6);
    if (time)
        *time = Has(m_lastFix, TNavigationData::KTimeValid) ? m_lastFix.Time : 0;
    return TPointFP(m_lastFix.Longitude, m_lastFix.Latitude);
}

TNavigationData CNavigator::LastFix(double* mapHeading) const
{
    if (mapHeading)
    {
        *mapHeading = 0;
        if (Has(m_lastFix, TNavigationData::KPositionValid) && Has(m_lastFix, TNavigationData::KCourseValid))
        {
            TPoint vector;
            double radians = 0;
            HeadingToMapVector(vector, FirstDataBase(), m_lastFix.Longitude, m_lastFix.Latitude, 0, m_lastFix.Course,
                               &radians);
            *mapHeading = -radians;
        }
    }
    return m_lastFix;
}

CNavigator::TViewFollowInfo CNavigator::ViewFollowInfo() const
{
    if (!m_haveFix)
        throw TResult(6);
    TViewFollowInfo info;
    info.Point = m_lastFixPoint;
    if (Has(m_lastFix, TNavigationData::KPositionValid) && Has(m_lastFix, TNavigationData::KCourseValid))
        HeadingToMapVector(info.Heading, FirstDataBase(), m_lastFix.Longitude, m_lastFix.Latitude, 0,
                           m_lastFix.Course, &info.Rotation);
    // Faster vehicles see further ahead: 2000 per 10 km/h, never closer than 1:4000.
    info.ScaleDenominator = std::max(4000.0, std::round(m_lastFix.Speed * 0.1) * 2000);
    return info;
}

double CNavigator::TimeToDestination() const
{
    const CRoute* route = CurrentRoute();
    return route ? route->Time() - m_nearest.time : 0;
}

const TRouteSegment* CNavigator::CurrentSegment() const
{
    const CRoute* route = CurrentRoute();
    if (!route || m_nearest.segment < 0 || size_t(m_nearest.segment) >= route->Segments().size())
        return nullptr;
    return route->Segments()[size_t(m_nearest.segment)].get();
}

const TRouteSegment* CNavigator::NextSegment() const
{
    const CRoute* route = CurrentRoute();
    if (!route || m_nearest.segment < 0 || size_t(m_nearest.segment) + 1 >= route->Segments().size())
        return nullptr;
    return route->Segments()[size_t(m_nearest.segment) + 1].get();
}

} // namespace Galdrimon
