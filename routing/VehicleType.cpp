/*
 * Keeps the limits flag of a vehicle record in step with its limits and hazmat mark.
 */
#include "routing/VehicleType.h"

namespace Galdrimon
{

void TVehicleType::Normalize()
{
    double* const limits[] = {&weight, &axleload, &doubleaxleload, &tripleaxleload, &height, &width, &length};
    bool any = hazmat;
    for (double* limit : limits)
        any |= *limit > 0;
    if (any)
        access_flags |= KVehicleHasLimits;
    else
        access_flags &= ~uint32_t(KVehicleHasLimits);
    // A NaN fails both comparisons, so it neither sets the flag nor becomes 0.
    for (double* limit : limits)
        if (*limit < 0)
            *limit = 0;
}

} // namespace Galdrimon
