/*
 * Turns the profile and language names a user types into what the framework takes, and a failed
 * route into a message that names the points concerned. Names that match nothing end in a thrown
 * bad-argument error. ExplainRouteFailure instead returns its code and text and leaves the
 * throwing to the caller; it may run further route searches, so it belongs on the failure path
 * only.
 */
#include "galdrimon/RouteOptions.h"

#include "base/FileInputStream.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/DocumentRoot.h"
#include "galdrimon/Json.h"

#include <filesystem>

namespace Galdrimon::Program
{

// The first match wins, from stored profiles over built-in ones to files. A profile file that is
// itself called "car" is therefore reached only by a path such as "./car".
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
    // The shortest variants share the vehicle type of their plain form and differ only in the
    // flag: "shortest-walk" gives KWalk with shortest set.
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
    // With an error_code the test gives false instead of throwing, so a missing file, a folder and
    // a path that cannot be examined all get the message below.
    std::error_code error;
    if (!std::filesystem::is_regular_file(name, error))
        ThrowBadArgument("unknown profile '" + name + "' (car, walk, bike, hike, shortest-car, shortest-walk, "
                         "a stored profile or a profile file)");
    CheckDocumentRoot(name, "GaldrimonRouteProfile", "profile");
    TRouteProfile profile;
    // Opening the stream may throw while reading returns its result; throwing that result too
    // brings both failures into one code.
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
    // The library takes the locale "en" for English with miles, as "en_GB" and "en_US"; plain
    // English here is metric, as without a language.
    if (language == "en")
        return std::string();
    // Names are compared whole and with case, so "DE" and "de_DE" are refused. The empty name,
    // which the route command passes when no language is given, is accepted and returned as it is.
    for (const char* known : {"", "en", "en_GB", "en_US", "de", "fr", "es", "pt", "se"})
        if (language == known)
            return language;
    ThrowBadArgument("unknown language '" + language + "' (en, en_GB, en_US, de, fr, es, pt, sv)");
}

namespace
{

std::string PointText(const std::vector<TLonLat>& points, size_t index)
{
    return "point " + std::to_string(index + 1) + " (" + JsonNumber(points[index].lon, 7) + "," +
           JsonNumber(points[index].lat, 7) + ")";
}

// The text of a failed search from point `from` to point `to`, or none for a code that
// names neither. reach: how near a road a point must lie to join it, in metres.
std::string LegFailureText(const std::vector<TLonLat>& points, size_t from, size_t to, uint32_t code, double reach)
{
    const std::string within = ": none that the profile may use within " + JsonNumber(reach, 0) + " m";
    if (code == KErrorNoRoadsNearStartOfRoute)
        return "routing failed: no roads found near " + PointText(points, from) + within;
    if (code == KErrorNoRoadsNearEndOfRoute)
        return "routing failed: no roads found near " + PointText(points, to) + within;
    if (code == KErrorRouteStartAndEndNotConnected)
        return "routing failed: " + PointText(points, from) + " and " + PointText(points, to) + " are not connected";
    return std::string();
}

} // namespace

TRouteFailure ExplainRouteFailure(CFramework& framework, const TRouteProfile& profile,
                                  const std::vector<TLonLat>& points, TResult code)
{
    // A missing route with a zero code would pass for success further on, so it is given a failure
    // code first.
    if (!code)
        code = TResult(KErrorNoRoute);
    TLocationMatchParam match = framework.LocationMatchParam();
    match.Normalize();
    const double reach = match.max_road_distance;
    // This first text also tests whether the code blames points at all. For two points it is
    // already the answer; for more, only its being empty counts, as the failing leg need not be
    // the first. The points must number at least two.
    std::string text = LegFailureText(points, 0, 1, code.Code(), reach);
    if (text.empty())
        return {code, ErrorText(code)};
    if (points.size() == 2)
        return {code, std::move(text)};
    // For points A, B and C this searches A to B, then B to C, and stops at the first leg that
    // fails.
    for (size_t i = 0; i + 1 < points.size(); i++)
    {
        // A point given twice in a row makes a leg of no length, which cannot explain the failure
        // and is not searched.
        if (points[i].lon == points[i + 1].lon && points[i].lat == points[i + 1].lat)
            continue;
        const TCoordSet leg(&points[i].lon, &points[i].lat, sizeof(TLonLat), 2);
        TResult legCode;
        if (framework.CreateRoute(legCode, profile, leg, KCoordTypeDegrees))
            continue;
        if (std::string legText = LegFailureText(points, i, i + 1, legCode.Code(), reach); !legText.empty())
            return {legCode, std::move(legText)};
        // This leg failed for a reason that names no point, so later legs are not tried and the
        // route's own code is reported.
        break;
    }
    return {code, ErrorText(code)};
}

} // namespace Galdrimon::Program
