// Tile maps made by skelbor for the tests of the routers over tiled route data: an
// OpenStreetMap file moved across a line of the degree grid, skelbor run in a temporary
// folder, and the maps it writes opened for routing.
#pragma once

#include "SkelborMonaco.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/Route.h"
#include "routing/Router.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Galdrimon::Test
{

inline std::string FileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The OpenStreetMap file with every longitude (and the bounds) moved east, or with the
// attribute "lat" every latitude moved north.
inline void WriteShiftedOsm(const std::string& source, const std::string& target, double degrees,
                            const std::string& attribute = "lon")
{
    const std::string text = FileContents(source);
    const std::string key = attribute + "=\"";
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    size_t at = 0;
    for (;;)
    {
        const size_t found = text.find(key, at);
        if (found == std::string::npos)
            break;
        const size_t value = found + key.size();
        const size_t end = text.find('"', value);
        out.append(text, at, value - at);
        char number[32];
        std::snprintf(number, sizeof number, "%.7f", std::strtod(text.c_str() + value, nullptr) + degrees);
        out += number;
        at = end;
    }
    out.append(text, at, std::string::npos);
    std::ofstream(target, std::ios::binary) << out;
}

// Runs skelbor with the arguments in the folder, its messages going to log.txt there; the exit
// status, or -1 when it did not exit.
inline int RunSkelborIn(const CTemporaryFolder& folder, const std::string& arguments)
{
    const std::string command = "cd '" + folder.Path() + "' && '" + std::string(GALDRIMON_SKELBOR) + "' " +
                                arguments + " 2> log.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The maps skelbor writes for -route=<route> (and any other options) in the folder: the tile
// maps when there are any, else the map itself.
inline std::vector<std::string> CompiledMaps(const CTemporaryFolder& folder, const std::string& route,
                                             const std::string& osm, const std::string& options = "")
{
    EXPECT_EQ(RunSkelborIn(folder, "-route=" + route + " " + options + " '" + osm + "' " + route + ".qvf1"), 0)
        << FileContents(folder / "log.txt");
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path()))
    {
        const std::string name = entry.path().filename().string();
        if (name.rfind(route + "_", 0) == 0 && entry.path().extension() == ".qvf1")
            files.push_back(entry.path().string());
    }
    std::sort(files.begin(), files.end());
    if (files.empty())
        files.push_back(folder / (route + ".qvf1"));
    return files;
}

// Compiled maps opened for routing, in order, with a routing map over all of them.
struct TOpenMaps
{
    explicit TOpenMaps(const std::vector<std::string>& paths)
    {
        for (const std::string& path : paths)
        {
            streams.push_back(std::make_unique<CFileInputStream>(path, 65536, 64));
            dbs.push_back(std::make_unique<CType1MapDataBase>(*streams.back(), 6));
            list.push_back(dbs.back().get());
        }
        map = std::make_unique<TDataBaseRoutingMap>(list);
    }
    std::vector<std::unique_ptr<CFileInputStream>> streams;
    std::vector<std::unique_ptr<CType1MapDataBase>> dbs;
    std::vector<CMapDataBase*> list;
    std::unique_ptr<TDataBaseRoutingMap> map;
};

// A route point at a map position, matched with the default parameters.
inline TRoutePoint RoutePointAt(const TPoint& p)
{
    TRoutePoint point;
    point.point = p;
    return point;
}

// The route between two positions in degrees on the maps' first database, made by the router:
// the result code (0 when routed), the route in `route`.
inline uint32_t RouteBetweenDegrees(Router::CRouter& router, const TOpenMaps& maps, double lon1, double lat1,
                                    double lon2, double lat2, std::unique_ptr<CRoute>& route)
{
    const TRoutePoint a = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(lon1, lat1));
    const TRoutePoint b = RoutePointAt(maps.dbs[0]->DegreesToMapPointInt(lon2, lat2));
    return ThrownCode([&] {
        router.FindPath(a, b, 0, nullptr, nullptr);
        route = router.CreateRoute();
    });
}

/*
Routes from random points of one tile to random points of another, by a router over the main
map and by one over the tile maps: both give the same result and cost. After each route the
tile maps find, routed(tiles) may look at it. Returns how many routes the main map found.
*/
template <class TMain, class TTiles, class TRouted>
size_t CompareRoutesAcrossTiles(TMain& main, TTiles& tiles, const std::vector<TPoint>& from,
                                const std::vector<TPoint>& to, unsigned seed, int pairs, TRouted routed)
{
    std::mt19937 random(seed);
    size_t found = 0;
    for (int i = 0; i < pairs; i++)
    {
        const TPoint a = from[random() % from.size()];
        const TPoint b = to[random() % to.size()];
        SCOPED_TRACE(testing::Message() << "from " << a.x << "," << a.y << " to " << b.x << "," << b.y);
        uint64_t mainCost = 0, tileCost = 0;
        const uint32_t mainResult =
            ThrownCode([&] { main.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &mainCost, nullptr); });
        const uint32_t tileResult =
            ThrownCode([&] { tiles.FindPath(RoutePointAt(a), RoutePointAt(b), 0, &tileCost, nullptr); });
        EXPECT_EQ(tileResult, mainResult);
        EXPECT_EQ(tileCost, mainCost);
        found += mainResult == 0;
        if (tileResult == 0)
            routed(tiles);
    }
    return found;
}

/*
Routes between random pairs of points of one tile, by a router over that tile alone and by one
over all tiles: the tile alone never finds a cheaper route, and where it finds none the route
needs records of another tile (start and end not connected). Returns how many routes the tile
alone found.
*/
template <class TRouter>
size_t CompareRoutesWithinTile(TRouter& alone, TRouter& all, const std::vector<TPoint>& points, unsigned seed,
                               int pairs)
{
    std::mt19937 random(seed);
    size_t found = 0;
    for (int i = 0; i < pairs; i++)
    {
        const TPoint p = points[random() % points.size()];
        const TPoint q = points[random() % points.size()];
        uint64_t aloneCost = 0, allCost = 0;
        const uint32_t withAll = ThrownCode([&] { all.FindPath(RoutePointAt(p), RoutePointAt(q), 0, &allCost, nullptr); });
        const uint32_t result =
            ThrownCode([&] { alone.FindPath(RoutePointAt(p), RoutePointAt(q), 0, &aloneCost, nullptr); });
        if (withAll != 0)
            continue;
        if (result == 0)
        {
            EXPECT_GE(aloneCost, allCost);
            found++;
        }
        else
            EXPECT_EQ(result, uint32_t(KErrorRouteStartAndEndNotConnected));
    }
    return found;
}

} // namespace Galdrimon::Test
