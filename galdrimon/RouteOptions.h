// The route options the program's command line and its web server share: profiles by name,
// instruction languages and how hard the best order is sought.
#pragma once

#include "framework/Framework.h"
#include "galdrimon/CommandLine.h"

#include <string>
#include <vector>

namespace Galdrimon::Program
{

/*
The route profile a name stands for: a profile the map's route table stores under that name
(so that routers over stored profiles answer fast), else the built-in car, walk, bike or hike
profile or the shortest-car or shortest-walk variant, else the profile XML file of that name.
Throws CCommandError with code 15 for a name that is none of these or a file that is another
kind of XML document, or the file's read code.
*/
TRouteProfile NamedRouteProfile(const CFramework& framework, const std::string& name);

/*
The framework locale for an instruction language: "" for none and for "en" (English, metric),
"en_GB" and "en_US" (English with miles and yards), "de", "fr", "es", "pt", and "sv" for
Swedish (whose phrases the library keeps under "se", also accepted). Throws CCommandError
with code 15 for any other.
*/
std::string InstructionLocale(const std::string& language);

/*
Why a route through the points (degrees) failed with code, naming the point or the points at
fault: the router's "no roads found near start of route", "... near end of route" and "start
and end not connected" speak of the leg whose search failed, which in a route through more
than two points, or in the best order, is not the route's own start or end. With more than
two points each leg in the given order is searched on its own until one fails, and that
leg's code and points are given; when none fails (the best order joined points that the
given order does not), or for another code, the code and the library's text.
*/
struct TRouteFailure
{
    TResult code;
    std::string text;
};
TRouteFailure ExplainRouteFailure(CFramework& framework, const TRouteProfile& profile,
                                  const std::vector<TLonLat>& points, TResult code);

// The orders the best-order route tries: after the nearest-neighbour order, the second and
// third nearest at early steps; each try costs at most one path search per new leg (a pair
// of points and the way the route arrives at the first).
constexpr uint64_t KBestOrderTries = 64;

} // namespace Galdrimon::Program
