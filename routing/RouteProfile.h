// Route profiles: the vehicle and preferences a route table is built for.
#pragma once

#include <cstdint>

namespace Galdrimon
{

class MInputStream;

// A route profile, copied and assigned as a value.
class TRouteProfile
{
public:
    // The profile types of the built-in profiles.
    enum : int32_t
    {
        KCar = 0,
        KWalk = 1,
        KBicycle = 2,
        KHike = 3
    };

    // The built-in car profile.
    TRouteProfile() = default;
    // The built-in profile of a profile type (0 car, 1 walk, 2 bicycle, 3 hike).
    explicit TRouteProfile(int32_t profileType) : m_profileType(profileType) {}

    int32_t ProfileType() const { return m_profileType; }

private:
    int32_t m_profileType = KCar;
};

// Reads a route profile in its XML form from a stream into the profile. The result code is
// 0 on success, 2 when out of memory, and 7 while this build cannot read profile XML.
void ReadRouteProfile(TRouteProfile& profile, uint32_t& result, MInputStream& stream);

} // namespace Galdrimon
