// A route profile named on a benchmark's command line: car, shortest-car, walk, shortest-walk,
// bike, hike, or
// else the path of a profile file. Throws the reading failure of a file.
#pragma once

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "routing/RouteProfile.h"

#include <string>

namespace Galdrimon::Bench
{

inline TRouteProfile NamedRouteProfile(const std::string& name)
{
    if (name == "car" || name == "shortest-car")
    {
        TRouteProfile profile(TRouteProfile::KCar);
        profile.shortest = name == "shortest-car";
        return profile;
    }
    if (name == "walk" || name == "shortest-walk")
    {
        TRouteProfile profile(TRouteProfile::KWalk);
        profile.shortest = name == "shortest-walk";
        return profile;
    }
    if (name == "bike")
        return TRouteProfile(TRouteProfile::KBicycle);
    if (name == "hike")
        return TRouteProfile(TRouteProfile::KHike);
    CFileInputStream stream(name, 65536, 4);
    TRouteProfile profile;
    if (const TResult read = ReadRouteProfile(profile, stream))
        throw read;
    return profile;
}

} // namespace Galdrimon::Bench
