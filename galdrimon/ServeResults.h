// The bodies of `galdrimon serve`'s answers that come from the maps: routes, places found,
// the address at a point and what the web page needs to know of the maps. Each runs on the
// framework copy of the worker that answers.
#pragma once

#include "galdrimon/ServeRequest.h"

#include <string>

namespace Galdrimon
{
class CFramework;
}

namespace Galdrimon::Program
{

/*
The route through the request's points: GeoJSON (RouteToGeoJson) or GPX, with its content
type. Only a built-in profile (car, walk, bike, hike, shortest-car, shortest-walk) or one
stored in the map is taken: a request never names a file. Throws CRequestError with 400 for
another profile, the router's code as TResult when no route is found.
*/
void ServeRoute(CFramework& framework, const TRouteRequest& request, std::string& body, const char*& contentType);

// The ranked search's places (FindPlaces) as a GeoJSON FeatureCollection of points.
std::string ServeFind(CFramework& framework, const TPlaceSearch& search);

/*
The address at the point as JSON: {"lon":..,"lat":..,"address":"one line","parts":{"street":..,...}}
with the parts that are not empty. Throws the framework's code as TResult.
*/
std::string ServeAddress(CFramework& framework, const TLonLat& point);

// What the page needs of the maps, as JSON: {"bounds":[west,south,east,north],"copyright":".."}
// (bounds in degrees). Throws the framework's code as TResult.
std::string MapInfoJson(const CFramework& framework);

} // namespace Galdrimon::Program
