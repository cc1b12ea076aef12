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
// microseconds. With routino, CNavigator::CreateRouteFromGpx is also timed on routino's
// track of each pair (all its points, as a GPX track) against routino's own route of the
// pair, as the median and 90th percentile of the per-pair ratios. Last, CFramework::Navigate's
// fixes per second on the same drives through a framework over the map (the view following
// the vehicle and the position objects moved with each fix). Without routino
// (libroutino-dev) or a folder its columns are left out. CFramework::CreateRoute is timed on
// the same pairs too (a framework over the same map, its navigator made with the same A*
// router before the first pair), against the navigator's CreateRoute it calls and against routino.
#include "BenchTiming.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "framework/Framework.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/LocationMatchParam.h"

#include <algorithm>
#include <array>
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

// A GPX document of one track through the points (degrees: longitude, latitude).
[[maybe_unused]] std::string GpxTrack(const std::vector<std::pair<double, double>>& points)
{
    std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"navigator_bench\" "
                       "xmlns=\"http://www.topografix.com/GPX/1/1\"><trk><trkseg>\n";
    char buffer[96];
    for (const auto& [lon, lat] : points)
    {
        std::snprintf(buffer, sizeof buffer, "<trkpt lat=\"%.6f\" lon=\"%.6f\"/>\n", lat, lon);
        text += buffer;
    }
    return text + "</trkseg></trk></gpx>\n";
}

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
    // A framework over the same map, its navigator made now with the same router (A*).
    TFrameworkParam param;
    param.MapFileName = CString(argv[1]);
    param.StyleSheetText = "<GaldrimonStyleSheet/>";
    TResult created;
    std::unique_ptr<CFramework> framework = CFramework::Create(created, param);
    if (!framework)
        throw created;
    framework->SetRouterType(ERouterAStar);
    framework->EnsureNavigator();
#ifdef GALDRIMON_BENCH_ROUTINO
    std::unique_ptr<CRoutino> routino;
    if (!routinoFolder.empty())
        routino = std::make_unique<CRoutino>(routinoFolder);
#endif

    // The built-up part of Monaco.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(7.4090, 7.4390), lat(43.7250, 43.7500);
    TFigures ours, theirs, nearest, fromGpx, gpxRatio, viaFramework;
    double trackPoints = 0;
    std::vector<std::array<double, 4>> pairs;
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
        // The navigator's route, and the same route through the framework from degrees; which
        // goes first alternates, so neither always finds the caches warmed by the other.
        std::unique_ptr<CRoute> route, frameworkRoute;
        double ourTime = 0, frameworkTime = 0;
        uint32_t ourCode = 0;
        const std::vector<double> xy = {lon1, lat1, lon2, lat2};
        const TRouteWaypointSet waypoints(xy, KCoordTypeDegrees, TLocationMatchParam());
        for (int turn = 0; turn < 2; turn++)
        {
            const auto began = TClock::now();
            if ((turn + tries) % 2 == 0)
            {
                ourCode = CatchResult([&] { route = navigator.CreateRoute(TRouteProfile(), {a, b}, true, nullptr); });
                ourTime = Microseconds(began);
            }
            else
            {
                TResult frameworkCode;
                frameworkRoute = framework->CreateRoute(frameworkCode, TRouteProfile(), waypoints);
                frameworkTime = Microseconds(began);
            }
        }
        if (ourCode != 0 || !route || !frameworkRoute)
            continue;
        auto began = TClock::now();
#ifdef GALDRIMON_BENCH_ROUTINO
        if (routino)
        {
            began = TClock::now();
            if (!routino->Route(lon1, lat1, lon2, lat2))
                continue;
            const double routinoTime = Microseconds(began);
            theirs.Add(routinoTime);
            // The route from routino's GPX track of the same pair, against routino's route.
            const std::vector<std::pair<double, double>> track = routino->Track(lon1, lat1, lon2, lat2);
            if (track.size() >= 2)
            {
                const std::string gpx = GpxTrack(track);
                TMemoryInputStream stream(gpx.data(), int64_t(gpx.size()));
                began = TClock::now();
                if (CatchResult([&] { navigator.CreateRouteFromGpx(TRouteProfile(), stream); }) == 0)
                {
                    const double gpxTime = Microseconds(began);
                    fromGpx.Add(gpxTime);
                    gpxRatio.Add(gpxTime / routinoTime);
                    trackPoints += double(track.size());
                }
            }
        }
#endif
        ours.Add(ourTime);
        viaFramework.Add(frameworkTime);
        pairs.push_back({lon1, lat1, lon2, lat2});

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
    std::printf("CFramework::CreateRoute, same routes: p50 %.0f us, p90 %.0f us; ratio of medians to "
                "CreateRoute %.2f\n",
                viaFramework.Quantile(0.5), viaFramework.Quantile(0.9), viaFramework.Quantile(0.5) / ours.Quantile(0.5));
    if (!theirs.values.empty())
        std::printf("CFramework::CreateRoute against routino: ratio of medians %.2f\n",
                    viaFramework.Quantile(0.5) / theirs.Quantile(0.5));
    if (!fromGpx.values.empty())
        std::printf("CreateRouteFromGpx on routino's tracks of the same pairs (%zu, %.0f points each): p50 %.0f us, "
                    "p90 %.0f us; ratio to routino's route of the pair: median %.2f, p90 %.2f\n",
                    fromGpx.values.size(), trackPoints / double(fromGpx.values.size()), fromGpx.Quantile(0.5),
                    fromGpx.Quantile(0.9), gpxRatio.Quantile(0.5), gpxRatio.Quantile(0.9));
    if (navigateSeconds > 0)
        std::printf("Navigate: %.0f fixes/s over %.0f fixes\n", fixes / navigateSeconds, fixes);
    // The same drives through the framework.
    framework->StartTracking();
    double frameworkFixes = 0, frameworkSeconds = 0, t = 1;
    for (const auto& pair : pairs)
    {
        if (framework->StartNavigation(pair[0], pair[1], KCoordTypeDegrees, pair[2], pair[3], KCoordTypeDegrees))
            continue;
        const CRoute* route = framework->EnsureNavigator().CurrentRoute();
        if (!route)
            continue;
        std::vector<TNavigationData> fixes;
        for (double along = 0; along <= route->Distance(); along += 10, t += 1)
        {
            TRouteNearestPoint at;
            route->PointAtDistance(along, at);
            const TPointFP degrees = db.MapPointToDegrees(TPoint(int32_t(at.x), int32_t(at.y)));
            TNavigationData fix;
            fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid;
            fix.Longitude = degrees.x;
            fix.Latitude = degrees.y;
            fix.Time = t;
            fixes.push_back(fix);
        }
        const auto began = TClock::now();
        for (const TNavigationData& fix : fixes)
            framework->Navigate(fix);
        frameworkSeconds += Microseconds(began) / 1e6;
        frameworkFixes += double(fixes.size());
    }
    if (frameworkSeconds > 0)
        std::printf("CFramework::Navigate: %.0f fixes/s over %.0f fixes\n", frameworkFixes / frameworkSeconds,
                    frameworkFixes);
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
