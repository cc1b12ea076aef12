// TNavigationState: where a navigator stands with its route, as reported to observers after
// each position fix.
#pragma once

#include <cstdint>

namespace Galdrimon
{

enum class TNavigationState : uint32_t
{
    // No route, or navigation is off.
    None = 0,
    // A route exists but no fix has been accepted since it was made.
    NoPosition = 1,
    // On the route; turn instructions are reported.
    Turn = 2,
    // The last fix is off the route.
    OffRoute = 3,
    // Off the route for too long: a new route is being made, or is needed when automatic
    // rerouting is off.
    ReRouteNeeded = 4,
    // A new route was made from the current position and the position lies on it.
    NewRoute = 5,
    // The course points more than 135 degrees away from the route's direction.
    TurnRound = 6,
    // No junction lies ahead and the route's end is less than 25 metres away.
    Arrival = 7
};

} // namespace Galdrimon
