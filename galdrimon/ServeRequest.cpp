/*
 * Turns the text of a request's path parts and query parameters into request structures, and
 * throws CRequestError with an HTTP status for input it refuses. The query readers fetch
 * parameters through Single or Required and run the strict number parsers inside
 * BadRequestOnFailure, so that a bad number leaves as a 400. Tile paths have their own digit check
 * and use 404 for a well-formed tile outside the tiling. No state is kept between calls.
 */
#include "galdrimon/ServeRequest.h"

#include "galdrimon/Json.h"

namespace Galdrimon::Program
{

namespace
{

// Runs a reader of G1's strict number parsers and turns its complaint into a 400.
template <typename F>
auto BadRequestOnFailure(F&& read)
{
    try
    {
        return read();
    }
    catch (const CCommandError& error)
    {
        // Only CCommandError is caught: its message becomes the answer's text and its code is
        // dropped. Other exceptions pass through.
        throw CRequestError(400, error.what());
    }
}

// The one value of the parameter, none when it is absent; 400 when it is given twice.
std::optional<std::string> Single(const TQueryParameters& query, const std::string& name)
{
    const auto range = query.equal_range(name);
    if (range.first == range.second)
        return std::nullopt;
    if (std::next(range.first) != range.second)
        throw CRequestError(400, "parameter '" + name + "' given more than once");
    return range.first->second;
}

// A parameter given without a value, as in "q=", counts as present and returns an empty string, so
// a caller that needs text must check for it.
std::string Required(const TQueryParameters& query, const std::string& name)
{
    std::optional<std::string> value = Single(query, name);
    if (!value)
        throw CRequestError(400, "parameter '" + name + "' missing");
    return *value;
}

// The number of characters of UTF-8 text; -1 when it is not well-formed UTF-8 (overlong forms,
// surrogates and values beyond U+10FFFF included).
int64_t Utf8Characters(const std::string& text)
{
    int64_t count = 0;
    for (size_t i = 0; i < text.size(); count++)
    {
        // A length of 0 must end the loop, as i would otherwise stand still.
        const size_t length = Utf8SequenceLength(text, i);
        if (length == 0)
            return -1;
        i += length;
    }
    return count;
}

// At most 9 digits keep the value at or below 999999999, so neither std::stol nor the cast to
// int32_t can overflow. Leading zeros pass: "007" is 7.
int32_t TileIndex(const std::string& text, const char* what)
{
    // Digits only: a sign, spaces or a fraction make no tile.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos)
        throw CRequestError(400, std::string("the tile's ") + what + " is no whole number");
    return int32_t(std::stol(text));
}

} // namespace

std::string ErrorJson(const std::string& message)
{
    return "{\"error\":" + JsonString(message) + "}\n";
}

TTileRequest ParseTileRequest(const std::string& zoom, const std::string& column, const std::string& row)
{
    TTileRequest tile;
    std::string rowText = row;
    // The suffix has to go before the digit check, which would refuse it. A row of "@2x" alone is
    // left as it is and fails that check.
    if (rowText.size() > 3 && rowText.compare(rowText.size() - 3, 3, "@2x") == 0)
    {
        tile.scale = 2;
        rowText.resize(rowText.size() - 3);
    }
    tile.zoom = TileIndex(zoom, "zoom");
    tile.column = TileIndex(column, "column");
    tile.row = TileIndex(rowText, "row");
    // The zoom is bounded before it serves as a shift count. At zoom 12 side is 4096, so columns
    // and rows run from 0 to 4095.
    if (tile.zoom > KMaxServedZoom)
        throw CRequestError(404, "zoom " + std::to_string(tile.zoom) + " beyond the map's range 0.." +
                                     std::to_string(KMaxServedZoom));
    const int64_t side = int64_t(1) << tile.zoom;
    if (tile.column >= side || tile.row >= side)
        throw CRequestError(404, "no tile " + std::to_string(tile.zoom) + "/" + std::to_string(tile.column) + "/" +
                                     std::to_string(tile.row) + " in the tiling");
    return tile;
}

TRouteRequest ParseRouteRequest(const TQueryParameters& query)
{
    TRouteRequest request;
    const std::string points = Required(query, "points");
    // Counted before reading, so that a long list costs nothing.
    size_t count = 1;
    for (char c : points)
        count += c == ';';
    if (count > KMaxRoutePoints)
        throw CRequestError(400, "too many route points: " + std::to_string(count) + " (at most " +
                                     std::to_string(KMaxRoutePoints) + ")");
    size_t start = 0;
    for (size_t i = 0; i < count; i++)
    {
        // No semicolon follows the last point, so find gives npos and min makes that the end of
        // the text. As count is one more than the semicolons, start never exceeds points.size()
        // here; a trailing semicolon gives an empty last point.
        const size_t end = std::min(points.find(';', start), points.size());
        const std::string point = points.substr(start, end - start);
        request.points.push_back(BadRequestOnFailure([&] { return ParseLonLat(point, "route point " + std::to_string(i + 1)); }));
        start = end + 1;
    }
    if (request.points.size() < 2)
        throw CRequestError(400, "a route needs at least 2 points");
    if (auto profile = Single(query, "profile"))
        request.profile = *profile;
    if (auto format = Single(query, "format"))
    {
        if (*format == "gpx")
            request.gpx = true;
        else if (*format != "geojson")
            throw CRequestError(400, "format must be geojson or gpx");
    }
    return request;
}

TPlaceSearch ParseFindRequest(const TQueryParameters& query)
{
    TPlaceSearch request;
    request.limit = KDefaultFindLimit;
    request.text = Required(query, "q");
    const int64_t characters = Utf8Characters(request.text);
    if (characters < 0)
        throw CRequestError(400, "q is not UTF-8 text");
    if (characters == 0)
        throw CRequestError(400, "q is empty");
    // The cast relies on the negative case having been refused above: -1 would become a huge
    // size_t. The limit counts characters, so the text may have up to 1024 bytes.
    if (size_t(characters) > KMaxQueryCharacters)
        throw CRequestError(400, "q is longer than " + std::to_string(KMaxQueryCharacters) + " characters");
    if (auto near = Single(query, "near"))
        request.near = BadRequestOnFailure([&] { return ParseLonLat(*near, "near"); });
    if (auto limit = Single(query, "limit"))
        request.limit = int32_t(BadRequestOnFailure([&] { return ParseInteger(*limit, 1, KMaxFindLimit, "limit"); }));
    return request;
}

TLonLat ParseAddressRequest(const TQueryParameters& query)
{
    const std::string lon = Required(query, "lon");
    const std::string lat = Required(query, "lat");
    return BadRequestOnFailure([&] { return ParseLonLat(lon + "," + lat, "lon,lat"); });
}

// Cuts the header at commas, trims blanks and drops a leading "W/" before comparing, so W/"abc"
// matches the entity tag "abc" in quotes. Only the header's side loses the prefix, so entityTag
// must be passed in its strong form.
bool IfNoneMatchHas(const std::string& header, const std::string& entityTag)
{
    size_t start = 0;
    while (start <= header.size())
    {
        const size_t end = std::min(header.find(',', start), header.size());
        std::string tag = header.substr(start, end - start);
        const size_t first = tag.find_first_not_of(" \t");
        const size_t last = tag.find_last_not_of(" \t");
        tag = first == std::string::npos ? std::string() : tag.substr(first, last - first + 1);
        if (tag.rfind("W/", 0) == 0)
            tag.erase(0, 2);
        if (tag == "*" || tag == entityTag)
            return true;
        start = end + 1;
    }
    return false;
}

} // namespace Galdrimon::Program
