#include "routing/RouteProfile.h"

#include "base/Result.h"

namespace Galdrimon
{

void ReadRouteProfile(TRouteProfile&, uint32_t& result, MInputStream&)
{
    // The route-profile XML reader is not part of this build yet.
    result = KErrorUnimplemented;
}

} // namespace Galdrimon
