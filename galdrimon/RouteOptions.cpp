#include "galdrimon/RouteOptions.h"

#include "base/FileInputStream.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/DocumentRoot.h"

#include <filesystem>

namespace Galdrimon::Program
{

TRouteProfile NamedRouteProfile(const CFramework& framework, const std::string& name)
{
    for (const TRouteProfile& stored : framework.StoredRouteProfiles())
        if (stored.name == name)
            return stored;
    struct TBuiltIn
    {
        const char* name;
        int32_t type;
        bool shortest;
    };
    static const TBuiltIn KBuiltIn[] = {
        {"car", TRouteProfile::KCar, false},          {"walk", TRouteProfile::KWalk, false},
        {"bike", TRouteProfile::KBicycle, false},     {"hike", TRouteProfile::KHike, false},
        {"shortest-car", TRouteProfile::KCar, true}, {"shortest-walk", TRouteProfile::KWalk, true},
    };
    for (const TBuiltIn& builtIn : KBuiltIn)
        if (name == builtIn.name)
        {
            TRouteProfile profile(builtIn.type);
            profile.shortest = builtIn.shortest;
            return profile;
        }
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        ThrowBadArgument("unknown profile '" + name + "' (car, walk, bike, hike, shortest-car, shortest-walk, "
                         "a stored profile or a profile file)");
    CheckDocumentRoot(name, "GaldrimonRouteProfile", "profile");
    TRouteProfile profile;
    const uint32_t code = CatchResult([&] {
        CFileInputStream stream(name, 65536, 4);
        if (const TResult read = ReadRouteProfile(profile, stream))
            throw read;
    });
    ThrowIfFailed(code, "cannot read the profile '" + name + "'");
    return profile;
}

std::string InstructionLocale(const std::string& language)
{
    if (language == "sv")
        return "se";
    for (const char* known : {"", "en", "en_GB", "en_US", "de", "fr", "es", "pt", "se"})
        if (language == known)
            return language;
    ThrowBadArgument("unknown language '" + language + "' (en, en_GB, en_US, de, fr, es, pt, sv)");
}

} // namespace Galdrimon::Program
