// A route as GeoJSON and its instructions with their positions, for the route subcommand and
// the web page's routes.
#pragma once

#include "framework/Framework.h"

#include <string>
#include <vector>

namespace Galdrimon::Program
{

// One instruction of a route: what to do where, as the route's text words it.
struct TRouteInstruction
{
    // The words, without the time stamp the text puts before them.
    std::string text;
    // Where it applies: the first point of the stretch it describes, in degrees.
    double lon = 0;
    double lat = 0;
    // Seconds from the start to this instruction, and the metres and seconds of its stretch.
    double elapsed = 0;
    double distance = 0;
    double time = 0;
};

/*
The instructions of the route in the framework's locale, one per line of the route's text
(CFramework::InstructionsAsText) that carries a time stamp, each with the point where its
stretch starts. Throws the framework's codes as TResult.
*/
std::vector<TRouteInstruction> RouteInstructions(CFramework& framework, const CRoute& route);

// The route's path in degrees as longitude, latitude pairs (the segments' paths joined where
// the route has no whole path). Throws the conversion's code as TResult.
std::vector<std::pair<double, double>> RoutePathInDegrees(const CFramework& framework, const CRoute& route);

/*
The route as one GeoJSON Feature:

    {"type":"Feature",
     "geometry":{"type":"LineString","coordinates":[[lon,lat],...]},
     "properties":{"distance":metres,"time":seconds,"profile":"car",
                   "instructions":[{"text":"...","position":[lon,lat],
                                    "elapsed":s,"distance":m,"time":s},...]}}

Coordinates have 7 decimals (about 1 cm), metres and seconds 1. Throws as RouteInstructions.
*/
std::string RouteToGeoJson(CFramework& framework, const CRoute& route);

} // namespace Galdrimon::Program
