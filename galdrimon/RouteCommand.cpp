// galdrimon route: a route through points with its instructions.
#include "galdrimon/CommandLine.h"
#include "galdrimon/Commands.h"
#include "galdrimon/MapSet.h"
#include "galdrimon/StandardOutput.h"
#include "galdrimon/RouteGeoJson.h"
#include "galdrimon/RouteOptions.h"

#include <cstdio>

namespace Galdrimon::Program
{

namespace
{

const char KRouteUsage[] =
    "usage: galdrimon route MAP... [--profile=NAME] LON,LAT LON,LAT [LON,LAT...]\n"
    "                       [--format=text|gpx|geojson|xml] [--language=CODE] [--best-order]\n"
    "\n"
    "Routes through the points (degrees) in order with the router the map's route table gives,\n"
    "and prints the route on standard output: its instructions as text (the default), a GPX 1.1\n"
    "route, a GeoJSON feature (the line, distance, time and the instructions with their\n"
    "positions) or route XML.\n"
    "  --profile     car (the default), walk, bike, hike, shortest-car, shortest-walk, a profile\n"
    "                the map's route table stores by name, or a profile XML file\n"
    "  --language    the instructions' language: en, de, fr, es, pt or sv (default English,\n"
    "                metric units; en_US and en_GB give miles)\n"
    "  --best-order  visit the points between the first and the last in the order that makes the\n"
    "                shortest journey\n";

} // namespace

// Points, format and language are checked before the maps are opened, so that a mistyped argument
// fails without that work. The profile has to wait, because its name may be one the maps store.
int RunRoute(const std::vector<std::string>& args)
{
    // The false marks best-order as an option without a value; the code below asks only whether it
    // is present.
    const CCommandLine line(args, {{"profile"}, {"format"}, {"language"}, {"best-order", false}});
    if (line.Help())
    {
        std::fputs(KRouteUsage, stdout);
        return 0;
    }
    const auto [maps, rest] = SplitMapArguments(line.Positional());
    if (rest.size() < 2)
        ThrowBadArgument("a route needs at least two points LON,LAT");
    std::vector<TLonLat> lonLats;
    // Points are numbered from 1 in messages, so a mistake in rest[0] is reported as "point 1", as
    // in the texts of ExplainRouteFailure.
    for (size_t i = 0; i < rest.size(); i++)
        lonLats.push_back(ParseLonLat(rest[i], "point " + std::to_string(i + 1)));
    const std::string format = line.Value("format").value_or("text");
    if (format != "text" && format != "gpx" && format != "geojson" && format != "xml")
        ThrowBadArgument("--format must be text, gpx, geojson or xml: '" + format + "'");
    const std::string locale = InstructionLocale(line.Value("language").value_or(""));

    std::unique_ptr<CFramework> framework = OpenMaps(maps, std::string(), 256, 256);
    framework->SetLocale(locale.c_str());
    // Stored profiles are looked up first, so even the default "car" may come from the map's route
    // table instead of the built-in one.
    const TRouteProfile profile = NamedRouteProfile(*framework, line.Value("profile").value_or("car"));
    // The set is given the addresses of the first longitude and latitude and the step from one
    // point to the next, so lonLats must stay unchanged while points is in use. Taking front() is
    // valid because at least two points were required above.
    const TCoordSet points(&lonLats.front().lon, &lonLats.front().lat, sizeof(TLonLat), lonLats.size());
    TResult code;
    const std::unique_ptr<CRoute> route =
        line.Has("best-order")
            ? framework->CreateBestRoute(code, profile, points, KCoordTypeDegrees, true, true, KBestOrderTries)
            : framework->CreateRoute(code, profile, points, KCoordTypeDegrees);
    // The navigator routes only over maps with roads: a route side file (.qvf1.cs, .qvf1.tech)
    // alone has none and gives 6.
    if (!route)
    {
        // The code is a failure here, so ThrowIfFailed does not return and the search for the
        // failing leg is skipped: without roads no single point is at fault.
        if (code.Code() == KErrorNotFound)
            ThrowIfFailed(code, "no route: the maps hold no roads to route on");
        const TRouteFailure failure = ExplainRouteFailure(*framework, profile, lonLats, code);
        // The exit code comes from the explanation, since a leg searched on its own may have
        // failed with another code than the whole route.
        throw CCommandError(failure.code.Code(), "no route: " + failure.text);
    }

    // The output is collected whole before it is written, so a failure while making it leaves
    // standard output empty. The last branch takes gpx and xml alone, as the check of the format
    // let nothing else through.
    std::string output;
    if (format == "text")
        output = framework->InstructionsAsText(*route).ToUtf8() + "\n";
    else if (format == "geojson")
        output = RouteToGeoJson(*framework, *route) + "\n";
    else
        ThrowIfFailed(framework->WriteRouteToString(*route, output, format == "gpx" ? KFileTypeGpx : KFileTypeRouteXml),
                      "cannot write the route");
    WriteStandardOutput(output);
    return 0;
}

} // namespace Galdrimon::Program
