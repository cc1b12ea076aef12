// MNavigatorObserver: what a navigator tells the objects that follow it: a new route, the
// turns ahead and changes of navigation state. Every operation does nothing by default.
#pragma once

#include "routing/NavigationState.h"

namespace Galdrimon
{

class CRoute;
class TTurnInstruction;

class MNavigatorObserver
{
public:
    virtual ~MNavigatorObserver() = default;

    // The current route changed; the route is valid for the call only (null: no route).
    virtual void OnRoute(const CRoute* /*route*/) {}
    // The turns ahead changed. A navigator passes null for a missing second or continuation
    // turn; a framework passes all three.
    virtual void OnTurns(const TTurnInstruction& /*first*/, const TTurnInstruction* /*second*/,
                         const TTurnInstruction* /*continuation*/) {}
    // The navigation state changed.
    virtual void OnState(TNavigationState /*state*/) {}
};

} // namespace Galdrimon
