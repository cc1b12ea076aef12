// bench-library: framework
// The navigator on a map (bench/navigator_compare.sh builds the map with skelbor and
// routino's database with planetsplitter from the same .osm):
//
//   navigator_bench <map.qvf1> [routino folder] [routes] [seed]
//
// Printed: per random pair of points in the built-up part of Monaco (routes, default 100),
// CNavigator::CreateRoute with the A* router and the car profile (the path search and the
// whole route with its turns and names) against routino's library (two Routino_FindWaypoint
// and Routino_CalculateRoute, motorcar, quickest, with its text); pairs that either does not
// route are left out and new ones drawn instead; then the ratio of the medians, the
// navigation update's fixes per second on a drive along each route (a fix every 10 m), and
// CMap::FindNearestRoad per random point. Times are medians (p50) and 90th percentiles in
// microseconds. Without routino (libroutino-dev) or a folder its columns are left out.
#include "BenchTiming.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/LocationMatchParam.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef GALDRIMON_BENCH_ROUTINO
#include "RoutinoPeer.h"
#endif

using namespace Galdrimon;

namespace
{

using TClock = std::chrono::steady_clock;

int Run(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: navigator_bench <map.qvf1> [routino folder] [routes] [seed]\n");
        return 15;
    }
    const std::string routinoFolder = argc > 2 ? argv[2] : "";
    const int routes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 100;
    const uint32_t seed = argc > 4 ? uint32_t(std::atoi(argv[4])) : 1;

    CType1MapDataAccessor accessor;
    std::vector<std::shared_ptr<CMapDataBase>> databases{std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[1])))};
    auto map = std::make_shared<CMap>(databases);
    CMapDataBase& db = *databases.front();
    CNavigator navigator(map, ERouterAStar, true);
#ifdef GALDRIMON_BENCH_ROUTINO
    std::unique_ptr<CRoutino> routino;
    if (!routinoFolder.empty())
        routino = std::make_unique<CRoutino>(routinoFolder);
#endif

    // The built-up part of Monaco.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(7.4090, 7.4390), lat(43.7250, 43.7500);
    TFigures ours, theirs, nearest;
    double fixes = 0, navigateSeconds = 0;
    // Points far from roads or on roads closed to cars give no route: new pairs are drawn
    // until as many routes are timed, within a bound.
    int tries = 0;
    for (; int(ours.values.size()) < routes && tries < 100 * routes; tries++)
    {
        const double lon1 = lon(random), lat1 = lat(random), lon2 = lon(random), lat2 = lat(random);
        TRoutePoint a, b;
        a.point = db.DegreesToMapPointInt(lon1, lat1);
        b.point = db.DegreesToMapPointInt(lon2, lat2);
        auto began = TClock::now();
        std::unique_ptr<CRoute> route;
        if (CatchResult([&] { route = navigator.CreateRoute(TRouteProfile(), {a, b}, true, nullptr); }) != 0)
            continue;
        const double ourTime = Microseconds(began);
#ifdef GALDRIMON_BENCH_ROUTINO
        if (routino)
        {
            began = TClock::now();
            if (!routino->Route(lon1, lat1, lon2, lat2))
                continue;
            theirs.Add(Microseconds(began));
        }
#endif
        ours.Add(ourTime);

        // A drive along the route, a fix every 10 m.
        navigator.InstallRoute(std::move(route), true);
        const CRoute& installed = *navigator.CurrentRoute();
        double t = 1;
        for (double along = 0; along <= installed.Distance(); along += 10, t += 1)
        {
            TRouteNearestPoint at;
            installed.PointAtDistance(along, at);
            const TPointFP degrees = db.MapPointToDegrees(TPoint(int32_t(at.x), int32_t(at.y)));
            TNavigationData fix;
            fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid;
            fix.Longitude = degrees.x;
            fix.Latitude = degrees.y;
            fix.Time = t;
            began = TClock::now();
            navigator.Navigate(fix, true);
            navigateSeconds += Microseconds(began) / 1e6;
            fixes++;
        }

        const TPoint p = db.DegreesToMapPointInt(lon(random), lat(random));
        began = TClock::now();
        CatchResult([&] { map->FindNearestRoad("", nullptr, TPointFP(p.x, p.y), -1, TLocationMatchParam()); });
        nearest.Add(Microseconds(began));
    }
    std::printf("CreateRoute, %zu routes of %d pairs: p50 %.0f us, p90 %.0f us\n", ours.values.size(), tries,
                ours.Quantile(0.5), ours.Quantile(0.9));
    if (!theirs.values.empty())
        std::printf("routino, same routes: p50 %.0f us, p90 %.0f us; ratio of medians %.2f\n", theirs.Quantile(0.5),
                    theirs.Quantile(0.9), ours.Quantile(0.5) / theirs.Quantile(0.5));
    if (navigateSeconds > 0)
        std::printf("Navigate: %.0f fixes/s over %.0f fixes\n", fixes / navigateSeconds, fixes);
    std::printf("FindNearestRoad: p50 %.1f us, p90 %.1f us per point\n", nearest.Quantile(0.5), nearest.Quantile(0.9));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int status = 0;
    const uint32_t code = CatchResult([&] { status = Run(argc, argv); });
    if (code)
    {
        std::fprintf(stderr, "error: %s\n", ErrorText(code).c_str());
        return code < 256 ? int(code) : 1;
    }
    return status;
}
