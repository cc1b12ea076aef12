// The requests `galdrimon serve` answers, read from their paths and query parameters with the
// limits a public server needs, and the error a refused request gets.
//
//   /tiles/{z}/{x}/{y}.png, /tiles/{z}/{x}/{y}@2x.png     z 0..21, x and y inside the tiling
//   /route?points=LON,LAT;LON,LAT[;...]&profile=car&format=geojson|gpx
//                                                        2 to 25 points
//   /find?q=TEXT&near=LON,LAT&limit=N                     q 1 to 256 characters of UTF-8,
//                                                        limit 1..100 (10)
//   /address?lon=LON&lat=LAT
//
// Numbers are read strictly (nothing after them, no inf or nan), longitudes in [-180, 180] and
// latitudes in [-90, 90]. A parameter given twice is refused; unknown parameters are ignored.
#pragma once

#include "galdrimon/CommandLine.h"
#include "galdrimon/PlaceSearch.h"

#include <cstdint>
#include <exception>
#include <map>
#include <string>
#include <vector>

namespace Galdrimon::Program
{

// A refused request: its HTTP status and a short message, answered as {"error":"message"}.
class CRequestError : public std::exception
{
public:
    CRequestError(int status, std::string message) : m_status(status), m_message(std::move(message)) {}
    int Status() const { return m_status; }
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    int m_status;
    std::string m_message;
};

// The JSON object {"error":"message"}.
std::string ErrorJson(const std::string& message);

// The query parameters, decoded.
using TQueryParameters = std::multimap<std::string, std::string>;

constexpr int32_t KMaxServedZoom = 21;
constexpr size_t KMaxRoutePoints = 25;
constexpr size_t KMaxQueryCharacters = 256;
constexpr int32_t KMaxFindLimit = 100;
constexpr int32_t KDefaultFindLimit = 10;

struct TTileRequest
{
    int32_t zoom = 0;
    int32_t column = 0;
    int32_t row = 0;
    // 1, or 2 for the tile at twice the resolution (@2x).
    int32_t scale = 1;
};

/*
The tile of the path's three parts ("12", "2132", "1493" or "1493@2x"). Throws CRequestError
with 400 when a part is not a whole number and 404 when the zoom is beyond 0..KMaxServedZoom
or the column or row is outside the tiling at that zoom.
*/
TTileRequest ParseTileRequest(const std::string& zoom, const std::string& column, const std::string& row);

struct TRouteRequest
{
    std::vector<TLonLat> points;
    std::string profile = "car";
    bool gpx = false;
};

// Throws CRequestError with 400 for missing or bad points, fewer than 2 or more than
// KMaxRoutePoints, or a format other than geojson or gpx. The profile is read as it is.
TRouteRequest ParseRouteRequest(const TQueryParameters& query);

// Throws CRequestError with 400 for a missing or empty q, one over KMaxQueryCharacters
// characters or not UTF-8, a bad near or a limit outside 1..KMaxFindLimit.
TPlaceSearch ParseFindRequest(const TQueryParameters& query);

// The point of an address request; CRequestError 400 when lon or lat is missing or bad.
TLonLat ParseAddressRequest(const TQueryParameters& query);

/*
Whether the If-None-Match header's value names the entity tag (a quoted string such as
"\"abc\""): "*", or one of its comma-separated tags, weak ("W/") or strong.
*/
bool IfNoneMatchHas(const std::string& header, const std::string& entityTag);

} // namespace Galdrimon::Program
