// bench-library: draw
// Routes over compiled maps with the A*, the turn-expanded or the compact turn-expanded
// router, for measuring and for
// comparing with other routers (bench/route_compare.py; tests/routing/routino_compare.py):
//
//   route_bench [-router=a|t|tc|c|tech] [-profile=car|walk|bike|hike|<file>] [-storedprofile=<i>]
//               [-output=text|xml|gpx|stats|cost|matrix|check|probe] [-language=<code>]
//               [-imperial] [-build] [-dijkstra] [-read=<route.xml>] [-random=<count>[,<seed>]]
//               <map.qvf1>... <lon,lat>...
//
// One leg per consecutive pair of points (degrees), or the route read from route XML, is
// written to standard output: as instruction text, route XML, GPX, or one line of figures
// "distance=<m> time=<s> cost=<c> steps=<n> points=<n>" (cost and steps summed over the
// legs). -output=cost only finds the paths (no route) and prints one line per leg,
// "cost=<c> steps=<n> us=<microseconds of FindPath>"; -output=matrix takes every point as a
// start and as an end and prints one line per start of "time,distance" cells (4294967295 for
// none); -output=check lists the points ("point <i> <lon,lat>"), makes that matrix and then the
// route of every pair of two positions alone (FindPath and CreateRoute) and prints each cell
// where the two disagree, reached against unreached or time or distance more than 2 s or 2 m
// apart, as "<i> <j> <lon,lat> <lon,lat> matrix=<s>,<m> route=<s>,<m>" (route=error <code>
// where the route is refused), then one line "cells=<n> reached=<n> differ=<n>" of the cells
// compared; -random=<count>[,<seed>] takes count random points in place of the points given:
// points on the roads the profile may use (MapRoadPoints.h), a third left there, a third moved
// up to 20 m and a third up to 200 m away in each direction. -output=probe prints per point 1
// (a large road network), 2 (a small one) or 3 (no road near). -router picks the router: a
// (A*, the default), t (turn-expanded, reading the map's stored graph when it has one), tc
// (compact turn-expanded, over the first map's compact table) or c (the contraction hierarchy
// stored in the first map, section 11, 16 (tile maps) or else 14, with stored profile
// -storedprofile, default 0, in place of -profile; -output=cost then adds the records read, "nodes=<read>/<asked>
// arcs=<read>/<asked>") or tech (the turn-expanded contraction hierarchy stored in the first
// map, section 15, or in the tile maps given, section 17, with -storedprofile and the records
// read as for c); any other name is a bad command line. -build builds the road graph
// from the roads even where a map stores its table;
// -dijkstra searches without the A* heuristic, to count the nodes it saves. A failure
// prints "error: " and the result text on standard error and exits with the result code
// (15 for a bad command line; 1 for codes that do not fit an exit status, such as those of
// XML errors).
#include "MapRoadPoints.h"
#include "MatrixRouteCheck.h"
#include "NamedRouteProfile.h"

#include "base/FileInputStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/AStarRouter.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/TECHRouter.h"
#include "routing/Route.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedRouter.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TOptions
{
    std::string router = "a";
    std::string profile = "car";
    std::string output = "stats";
    std::string language;
    std::string read;
    bool imperial = false;
    bool build = false;
    bool dijkstra = false;
    int32_t storedProfile = 0;
    size_t randomPoints = 0;
    uint32_t seed = 1;
    std::vector<std::string> maps;
    std::vector<std::pair<double, double>> points;
};

[[noreturn]] void Usage(const char* problem)
{
    std::fprintf(stderr,
                 "error: %s\n"
                 "usage: route_bench [-router=a|t|tc|c|tech] [-profile=car|walk|bike|hike|<file>] [-storedprofile=<i>]\n"
                 "                   [-output=text|xml|gpx|stats|cost|matrix|check|probe] [-language=<code>]\n"
                 "                   [-imperial] [-build] [-dijkstra] [-read=<route.xml>] [-random=<count>[,<seed>]]\n"
                 "                   <map.qvf1>... <lon,lat>...\n",
                 problem);
    std::exit(int(KErrorInvalidArgument));
}

// "lon,lat" with nothing else; false for anything that is not two numbers.
bool ParsePoint(const std::string& text, std::pair<double, double>& point)
{
    const char* s = text.c_str();
    char* end = nullptr;
    point.first = std::strtod(s, &end);
    if (end == s || *end != ',')
        return false;
    const char* second = end + 1;
    point.second = std::strtod(second, &end);
    return end != second && *end == 0 && point.first >= -180 && point.first <= 180 && point.second >= -90 &&
           point.second <= 90;
}

TOptions ParseCommandLine(int argc, char** argv)
{
    TOptions options;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> const char*
        {
            const size_t n = std::strlen(name);
            return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
        };
        if (const char* v = value("-router="))
            options.router = v;
        else if (const char* v = value("-profile="))
            options.profile = v;
        else if (const char* v = value("-storedprofile="))
        {
            char* end = nullptr;
            const long index = std::strtol(v, &end, 10);
            if (end == v || *end != 0 || index < 0 || index > INT32_MAX)
                Usage(("bad stored profile index " + arg).c_str());
            options.storedProfile = int32_t(index);
        }
        else if (const char* v = value("-output="))
            options.output = v;
        else if (const char* v = value("-language="))
            options.language = v;
        else if (const char* v = value("-read="))
            options.read = v;
        else if (const char* v = value("-random="))
        {
            char* end = nullptr;
            const long count = std::strtol(v, &end, 10);
            if (end == v || count < 2 || count > 100000 || (*end != 0 && *end != ','))
                Usage(("bad random point count " + arg).c_str());
            options.randomPoints = size_t(count);
            if (*end == ',')
            {
                const char* seed = end + 1;
                const long value = std::strtol(seed, &end, 10);
                if (end == seed || *end != 0 || value < 0 || value > INT32_MAX)
                    Usage(("bad random seed " + arg).c_str());
                options.seed = uint32_t(value);
            }
        }
        else if (arg == "-imperial")
            options.imperial = true;
        else if (arg == "-build")
            options.build = true;
        else if (arg == "-dijkstra")
            options.dijkstra = true;
        else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.')
            Usage(("unknown option " + arg).c_str());
        else
        {
            std::pair<double, double> point;
            if (ParsePoint(arg, point))
                options.points.push_back(point);
            else if (!options.points.empty())
                Usage(("map after the points, or a bad point: " + arg).c_str());
            else
                options.maps.push_back(arg);
        }
    }
    if (options.output != "text" && options.output != "xml" && options.output != "gpx" && options.output != "stats" &&
        options.output != "cost" && options.output != "matrix" && options.output != "check" &&
        options.output != "probe")
        Usage(("unknown output " + options.output).c_str());
    if (options.router != "a" && options.router != "t" && options.router != "tc" && options.router != "c" &&
        options.router != "tech")
        Usage(("unknown router " + options.router).c_str());
    if (options.maps.empty())
        Usage("no map given");
    if (options.randomPoints > 0 && (!options.points.empty() || !options.read.empty()))
        Usage("-random takes no points");
    if (options.read.empty() && options.randomPoints == 0 &&
        options.points.size() < (options.output == "probe" ? 1u : 2u))
        Usage("at least two points are needed");
    if (!options.read.empty() && !options.points.empty())
        Usage("-read takes no points");
    return options;
}

// The matrix over every point against the route of each pair alone: lists the points, then
// prints the cells that differ and a summary line.
int ListAndCheckMatrix(Router::CRouter& router, const std::vector<TRoutePoint>& points, CMapDataBase& first)
{
    for (size_t i = 0; i < points.size(); i++)
    {
        const TPointFP degrees = first.MapPointToDegrees(points[i].point);
        std::printf("point %zu %.9f,%.9f\n", i, degrees.x, degrees.y);
    }
    const TMatrixCheckCounts counts = Galdrimon::CheckMatrixAgainstRoutes(router, points, first);
    std::printf("cells=%zu reached=%zu differ=%zu\n", counts.compared, counts.reached, counts.differ);
    return 0;
}

int Run(const TOptions& options)
{
    std::vector<std::shared_ptr<CMapDataBase>> databases;
    CType1MapDataAccessor accessor;
    for (const std::string& name : options.maps)
        databases.push_back(std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(name.c_str()))));
    CMap map(databases);
    const std::vector<CMapDataBase*> open = map.MapDataBases();
    CMapDataBase& first = *open.front();
    if (!first.Projection())
        throw TResult(KErrorNoProjection);
    const CProjection& projection = *first.Projection();

    std::unique_ptr<CRoute> route;
    uint64_t totalCost = 0;
    int64_t totalSteps = 0;
    if (!options.read.empty())
    {
        CFileInputStream stream(options.read, 65536, 4);
        route = std::make_unique<CRoute>(stream, projection);
    }
    else
    {
        std::unique_ptr<Router::CRouter> made;
        if (options.router == "t")
            made = std::make_unique<CTurnExpandedRouter>(map, open, std::vector<CString>{}, nullptr, !options.build);
        else if (options.router == "tc")
            made = std::make_unique<CTurnExpandedCompactRouter>(map, first);
        else if (options.router == "c")
        {
            const auto has = [&](int32_t section) { return first.SectionLookup(uint32_t(section)).length > 0; };
            const int32_t type = has(KSectionRouteContractionHierarchy)     ? KSectionRouteContractionHierarchy
                                 : has(KSectionRouteTiledContractionHierarchy) ? KSectionRouteTiledContractionHierarchy
                                                                               : KSectionRouteContractionHierarchyStandAlone;
            auto ch = std::make_unique<Router::CContractionHierarchyRouter>(map, open, type);
            ch->SelectStoredProfile(options.storedProfile);
            made = std::move(ch);
        }
        else if (options.router == "tech")
        {
            // Tile maps carry the tiled table.
            const bool tiled = first.SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).length == 0 &&
                               first.SectionLookup(KSectionRouteTiledTurnExpandedContractionHierarchy).length > 0;
            auto tech = std::make_unique<Router::CTECHRouter>(
                map, open,
                tiled ? KSectionRouteTiledTurnExpandedContractionHierarchy : KSectionRouteTurnExpandedContractionHierarchy);
            tech->SelectStoredProfile(options.storedProfile);
            made = std::move(tech);
        }
        else
        {
            auto astar = std::make_unique<AStar::CRouter>(map, open, !options.build, nullptr, nullptr);
            astar->SetUseHeuristic(!options.dijkstra);
            made = std::move(astar);
        }
        Router::CRouter& router = *made;
        router.SetLanguage(options.language);
        if (router.ProfileIsChangeable())
            if (const TResult set = router.SetProfile(Bench::NamedRouteProfile(options.profile), false))
                throw set;
        std::vector<std::pair<double, double>> degrees = options.points;
        if (options.randomPoints > 0)
        {
            const std::vector<TMapRoadPair> drawn =
                MapRoadPairs(open, (options.randomPoints + 1) / 2, options.seed, router.Profile());
            std::mt19937 random(options.seed);
            for (const TMapRoadPair& pair : drawn)
                for (const auto& [lon, lat] : {std::make_pair(pair.x0, pair.y0), std::make_pair(pair.x1, pair.y1)})
                {
                    // About 20 m and 200 m in degrees.
                    const double reach = std::array<double, 3>{0, 0.0002, 0.002}[random() % 3];
                    std::uniform_real_distribution<double> offset(-reach, reach);
                    const double x = lon + offset(random), y = lat + offset(random);
                    if (degrees.size() < options.randomPoints)
                        degrees.emplace_back(x, y);
                }
        }
        std::vector<TRoutePoint> points;
        for (const auto& [lon, lat] : degrees)
        {
            TRoutePoint point;
            point.point = first.DegreesToMapPointInt(lon, lat);
            points.push_back(point);
        }
        if (options.output == "cost")
        {
            for (size_t i = 0; i + 1 < points.size(); i++)
            {
                uint64_t cost = 0;
                std::array<uint8_t, 32> record{};
                const auto began = std::chrono::steady_clock::now();
                const int64_t steps = router.FindPath(points[i], points[i + 1], 0, &cost, &record);
                const auto us = std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - began)
                                    .count();
                std::printf("cost=%llu steps=%lld us=%lld", static_cast<unsigned long long>(cost),
                            static_cast<long long>(steps), static_cast<long long>(us));
                if (options.router == "c" || options.router == "tech")
                {
                    const auto count = [&](size_t at) {
                        return unsigned(record[at]) | unsigned(record[at + 1]) << 8 | unsigned(record[at + 2]) << 16 |
                               unsigned(record[at + 3]) << 24;
                    };
                    std::printf(" nodes=%u/%u arcs=%u/%u", count(20), count(16), count(28), count(24));
                }
                std::printf("\n");
            }
            return 0;
        }
        if (options.output == "matrix")
        {
            std::vector<TPoint> at;
            for (const TRoutePoint& point : points)
                at.push_back(point.point);
            std::vector<uint32_t> cells;
            router.TimeDistanceMatrix(cells, at, at, TLocationMatchParam());
            for (size_t i = 0; i < at.size(); i++)
            {
                std::string line;
                for (size_t j = 0; j < at.size(); j++)
                {
                    const size_t k = 2 * (i * at.size() + j);
                    line += (j ? " " : "") + std::to_string(cells[k]) + "," + std::to_string(cells[k + 1]);
                }
                std::printf("%s\n", line.c_str());
            }
            return 0;
        }
        if (options.output == "check")
            return ListAndCheckMatrix(router, points, first);
        if (options.output == "probe")
        {
            for (const TRoutePoint& point : points)
                std::printf("%d\n", router.ProbeConnectivity(point));
            return 0;
        }
        for (size_t i = 0; i + 1 < points.size(); i++)
        {
            uint64_t cost = 0;
            totalSteps += router.FindPath(points[i], points[i + 1], 0, &cost, nullptr);
            totalCost += cost;
            if (!route)
                route = router.CreateRoute();
            else
                router.AppendPathToRoute(*route);
        }
    }

    COpenFileOutputStream out(stdout);
    if (options.output == "stats")
        std::printf("distance=%.1f time=%.1f cost=%llu steps=%lld points=%zu\n", route->Distance(), route->Time(),
                    static_cast<unsigned long long>(totalCost), static_cast<long long>(totalSteps),
                    route->Path().PointCount());
    else if (options.output == "text")
    {
        const CString text = route->InstructionsAsText(
            map, options.language.empty() ? nullptr : options.language.c_str(), !options.imperial, true);
        std::printf("%s\n", text.ToUtf8().c_str());
    }
    else
    {
        const TResult written =
            options.output == "xml" ? route->WriteAsXml(out, projection) : route->WriteAsGpx(out, projection);
        if (written)
            throw written;
    }
    if (std::fflush(stdout) != 0)
        throw TResult(KErrorIo);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const TOptions options = ParseCommandLine(argc, argv);
    uint32_t code = 0;
    try
    {
        return Run(options);
    }
    catch (const TResult& result)
    {
        code = result.Code();
    }
    catch (const std::bad_alloc&)
    {
        code = KErrorNoMemory;
    }
    catch (...)
    {
        code = KErrorGeneral;
    }
    std::fprintf(stderr, "error: %s\n", ErrorText(code).c_str());
    return int(code > 255 ? 1 : code);
}
