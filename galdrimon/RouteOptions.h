// The route options the program's command line and its web server share: profiles by name,
// instruction languages and how hard the best order is sought.
#pragma once

#include "framework/Framework.h"

#include <string>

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
The framework locale for an instruction language: "" for none (English, metric), "en",
"en_GB" and "en_US" (English with miles and yards), "de", "fr", "es", "pt", and "sv" for
Swedish (whose phrases the library keeps under "se", also accepted). Throws CCommandError
with code 15 for any other.
*/
std::string InstructionLocale(const std::string& language);

// The orders the best-order route tries: after the nearest-neighbour order, the second and
// third nearest at early steps; each try costs at most one path search per new leg (a pair
// of points and the way the route arrives at the first).
constexpr uint64_t KBestOrderTries = 64;

} // namespace Galdrimon::Program
