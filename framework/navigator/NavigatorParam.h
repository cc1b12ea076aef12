// The settings and position fixes of a navigator: TNavigatorParam, the block of settings
// an application hands over as a whole; TNavigationData, one position fix as the
// application measured it; TRouteCreationStatistics, what the legs of a route cost to make.
#pragma once

#include <cstdint>

namespace Galdrimon
{

struct TNavigatorParam
{
    // Metres: a fix nearer than this to the last accepted one is ignored; also the least
    // movement from which speed and course are derived.
    int32_t MinimumFixDistance = 5;
    // Metres: a fix farther than this from the route (and than its own accuracy) is off the
    // route. The vehicle counts as off the route once its fixes have been off it for a third
    // of RouteTimeTolerance, so that one scattered fix changes nothing.
    int32_t RouteDistanceTolerance = 20;
    // Seconds off the route before a new route is made.
    int32_t RouteTimeTolerance = 30;
    // Make a new route by itself when off the route for too long.
    bool AutoReRoute = true;
    // When false the navigator still records fixes but reports state 0 and no turns.
    bool NavigationEnabled = true;
};

// One position fix. Members are read only where their validity bit is set.
struct TNavigationData
{
    static constexpr uint32_t KTimeValid = 1;
    static constexpr uint32_t KPositionValid = 2;
    static constexpr uint32_t KSpeedValid = 4;
    static constexpr uint32_t KCourseValid = 8;
    static constexpr uint32_t KAccuracyValid = 16;

    uint32_t Validity = 0;
    // Seconds on any fixed scale; only differences are used.
    double Time = 0;
    // Degrees, WGS 84.
    double Longitude = 0;
    double Latitude = 0;
    // Km/h.
    double Speed = 0;
    // Degrees clockwise from north.
    double Course = 0;
    // Kept with the fix and handed back by CNavigator::LastFix, never interpreted.
    double Height = 0;
    // Metres: how far from the true position the receiver may have put the fix (its
    // horizontal accuracy). A fix no farther than this from the route is on the route,
    // whatever the route distance tolerance.
    double Accuracy = 0;
};

// The time and search work of the legs of one route (CNavigator::CreateRoute). Seconds come
// from a steady clock.
struct TRouteCreationStatistics
{
    double PathSearchSeconds = 0;
    double RouteBuildingSeconds = 0;
    // The sums of the four counters each path search reports.
    int32_t SearchCounters[4] = {0, 0, 0, 0};
    // The sum of the costs the path searches found, in the router's cost units: what the
    // route costs as the routers weigh it (a U-turn at a leg's start included).
    uint64_t PathCost = 0;
};

} // namespace Galdrimon
