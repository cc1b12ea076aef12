// galdrimon find: the ranked search of addresses and names.
#include "galdrimon/CommandLine.h"
#include "galdrimon/Commands.h"
#include "galdrimon/FindGeoJson.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/StandardOutput.h"
#include "galdrimon/PlaceSearch.h"

#include <cstdio>

namespace Galdrimon::Program
{

namespace
{

const char KFindUsage[] =
    "usage: galdrimon find MAP... TEXT [--near=LON,LAT] [--limit=N] [--format=text|geojson]\n"
    "\n"
    "Searches the maps' names and addresses for TEXT (the words after the maps, case and accents\n"
    "ignored) and prints the places found, best first: their name, address and position as\n"
    "text lines, or a GeoJSON collection of points. --near ranks places near the point first;\n"
    "--limit gives the number of places (1 to 1000, default 10).\n";

} // namespace

// The whole command line, including the search itself through CheckPlaceSearch, is checked before
// the maps are opened. Output is gathered in one string and written at the end, so a failure
// during the search prints no partial list.
int RunFind(const std::vector<std::string>& args)
{
    const CCommandLine line(args, {{"near"}, {"limit"}, {"format"}});
    if (line.Help())
    {
        std::fputs(KFindUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    std::string text;
    // Unquoted words are joined with single spaces, so the arguments Rue de Paris search for "Rue
    // de Paris". With no words the text stays empty.
    for (const std::string& word : rest)
        text += (text.empty() ? "" : " ") + word;
    TPlaceSearch search;
    search.text = text;
    if (const auto near = line.Value("near"))
        search.near = ParseLonLat(*near, "--near");
    // The range check comes before the cast, so the limit fits int32_t.
    if (const auto limit = line.Value("limit"))
        search.limit = int32_t(ParseInteger(*limit, 1, KMaxPlaces, "--limit"));
    const std::string format = line.Value("format").value_or("text");
    if (format != "text" && format != "geojson")
        ThrowBadArgument("--format must be text or geojson: '" + format + "'");
    CheckPlaceSearch(search);

    std::unique_ptr<CFramework> framework = OpenMaps(maps, std::string(), 256, 256);
    const std::vector<TFoundPlace> places = FindPlaces(*framework, search);
    std::string output;
    // With nothing found, GeoJSON output is still a collection, with an empty features array,
    // while text output is empty.
    if (format == "geojson")
        output = FoundPlacesToGeoJson(places) + "\n";
    else
        for (const TFoundPlace& place : places)
        {
            char position[64];
            // Points in degrees need at most 24 characters here, as in "-180.0000000,-90.0000000",
            // well within the buffer. Trailing zeros are kept, unlike in the GeoJSON.
            std::snprintf(position, sizeof(position), "%.7f,%.7f", place.lon, place.lat);
            output += std::string(position) + "\t" + place.name + "\t" + place.address + "\n";
        }
    WriteStandardOutput(output);
    return 0;
}

} // namespace Galdrimon::Program
