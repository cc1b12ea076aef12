/*
 * Builds the answer bodies by calling the framework and turning its results into JSON, GeoJSON or
 * GPX text. Failures leave in two forms that a caller must tell apart: CRequestError carries an
 * HTTP status and a message meant for the client, while a thrown TResult is the framework's own
 * code. The functions share no state beyond the framework passed in.
 */
#include "galdrimon/ServeResults.h"

#include "base/Result.h"
#include "framework/Framework.h"
#include "galdrimon/FindGeoJson.h"
#include "galdrimon/Json.h"
#include "galdrimon/PlaceSearch.h"
#include "galdrimon/RouteGeoJson.h"
#include "galdrimon/RouteOptions.h"
#include "galdrimon/ServeRequest.h"

namespace Galdrimon::Program
{

namespace
{

// The profiles a request may name: those the map stores and the built-in ones. Any other
// name would be read as a profile file, which a request must not reach.
bool ServableProfile(const CFramework& framework, const std::string& name)
{
    for (const TRouteProfile& stored : framework.StoredRouteProfiles())
        if (stored.name == name)
            return true;
    for (const char* builtIn : {"car", "walk", "bike", "hike", "shortest-car", "shortest-walk"})
        if (name == builtIn)
            return true;
    return false;
}

} // namespace

void ServeRoute(CFramework& framework, const TRouteRequest& request, std::string& body, const char*& contentType)
{
    // This check must stay ahead of NamedRouteProfile, which would take an unknown name for a
    // profile file. The comparison is exact, so "Car" is refused unless the map stores it.
    if (!ServableProfile(framework, request.profile))
        throw CRequestError(400, "unknown profile (car, walk, bike, hike, shortest-car, shortest-walk or one the map stores)");
    const TRouteProfile profile = NamedRouteProfile(framework, request.profile);
    // front() needs a point to exist; ParseRouteRequest guarantees at least two. The coordinate
    // set then steps from one longitude or latitude to the next by sizeof(TLonLat).
    const TLonLat& first = request.points.front();
    const TCoordSet points(&first.lon, &first.lat, sizeof(TLonLat), request.points.size());
    TResult code;
    const std::unique_ptr<CRoute> route = framework.CreateRoute(code, profile, points, KCoordTypeDegrees);
    if (!route)
    {
        const TRouteFailure failure = ExplainRouteFailure(framework, profile, request.points, code);
        // These four codes mean that the points cannot be joined by a route, so the client gets a
        // 404 with the explanation. Any other code is thrown on as a TResult.
        switch (failure.code.Code())
        {
        case KErrorNoRoute:
        case KErrorNoRoadsNearStartOfRoute:
        case KErrorNoRoadsNearEndOfRoute:
        case KErrorRouteStartAndEndNotConnected:
            throw CRequestError(404, failure.text);
        default:
            throw failure.code;
        }
    }
    if (request.gpx)
    {
        // A TResult tests true when it holds an error, so this branch is the failure.
        if (const TResult written = framework.WriteRouteToString(*route, body, KFileTypeGpx))
            throw written;
        contentType = "application/gpx+xml; charset=utf-8";
        return;
    }
    body = RouteToGeoJson(framework, *route);
    contentType = "application/geo+json; charset=utf-8";
}

std::string ServeFind(CFramework& framework, const TPlaceSearch& search)
{
    return FoundPlacesToGeoJson(FindPlaces(framework, search));
}

std::string ServeAddress(CFramework& framework, const TLonLat& point)
{
    CAddressParts address;
    if (const TResult code = framework.GetAddressAtPoint(address, point.lon, point.lat, KCoordTypeDegrees, true))
        throw code;
    std::string parts;
    for (int32_t i = 0; i < KAddressPartCount; i++)
    {
        const CString& part = address.Part(i);
        if (part.Length() == 0)
            continue;
        // The comma goes in front of each part but the first one kept, so skipped empty parts
        // leave no stray commas.
        parts += (parts.empty() ? "" : ",") + JsonString(CAddressParts::Key(i)) + ":" + JsonString(part.ToUtf8());
    }
    // The lookup can succeed and still fill no part; that is answered as 404, not as an empty
    // object.
    if (parts.empty())
        throw CRequestError(404, "no address at the point");
    return "{\"lon\":" + JsonNumber(point.lon, 7) + ",\"lat\":" + JsonNumber(point.lat, 7) +
           ",\"address\":" + JsonString(address.ToString(true).ToUtf8()) + ",\"parts\":{" + parts + "}}\n";
}

std::string MapInfoJson(const CFramework& framework)
{
    double west = 0, south = 0, east = 0, north = 0;
    if (const TResult code = framework.MapExtent(west, south, east, north, KCoordTypeDegrees))
        throw code;
    return "{\"bounds\":[" + JsonNumber(west, 7) + "," + JsonNumber(south, 7) + "," + JsonNumber(east, 7) + "," +
           JsonNumber(north, 7) + "],\"copyright\":" + JsonString(framework.Copyright().ToUtf8()) + "}\n";
}

} // namespace Galdrimon::Program
