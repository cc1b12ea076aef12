// bench-library: draw
// The TECH router against routino's library in one process (bench/tech_router_compare.sh
// compiles the maps and routino's database):
//
//   tech_router_bench <map with -route=tech -hublabels=yes> <routino folder> [pairs] [side] [seed]
//                     [map with -route=c]
//
// Pairs of random points on the map's roads open to a car (MapRoadPoints.h), any map, that
// every router here and routino route are routed with the car profile:
// FindPath of the TECH router on one router, first with the caches it fills (cold, the first
// pass) and then once every pair has been routed (warm); routino's two Routino_FindWaypoint
// and Routino_CalculateRoute (motorcar, quickest); and, given a contraction-hierarchy map,
// that router's FindPath warm. Then a side x side matrix over 2 x side points: the TECH
// router's TimeDistanceMatrix from its stored hub labels (attaching every point included)
// against routino routing every cell, its waypoints found once beforehand (not timed).
// Figures are percentiles and means in microseconds unless named otherwise. Without routino
// (libroutino-dev) its figures are left out.
#include "BenchMain.h"
#include "BenchTiming.h"
#include "MapRoadPoints.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/TECHRouter.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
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
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: tech_router_bench <map with -route=tech -hublabels=yes> <routino folder> [pairs] "
                             "[side] [seed] [map with -route=c]\n");
        return 15;
    }
    const size_t pairs = argc > 3 ? size_t(std::atol(argv[3])) : 1000;
    const size_t side = argc > 4 ? size_t(std::atol(argv[4])) : 100;
    const uint32_t seed = argc > 5 ? uint32_t(std::atol(argv[5])) : 1;

    CType1MapDataAccessor accessor;
    std::vector<std::shared_ptr<CMapDataBase>> databases{std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[1])))};
    CMap map(databases);
    const std::vector<CMapDataBase*> open = map.MapDataBases();
    Router::CTECHRouter tech(map, open, KSectionRouteTurnExpandedContractionHierarchy);
    std::unique_ptr<CMap> chMap;
    std::vector<CMapDataBase*> chOpen;
    std::unique_ptr<Router::CContractionHierarchyRouter> ch;
    if (argc > 6)
    {
        chMap = std::make_unique<CMap>(
            std::vector<std::shared_ptr<CMapDataBase>>{std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[6])))});
        chOpen = chMap->MapDataBases();
        ch = std::make_unique<Router::CContractionHierarchyRouter>(*chMap, chOpen, KSectionRouteContractionHierarchy);
    }
#ifdef GALDRIMON_BENCH_ROUTINO
    CRoutino routino(argv[2]);
#endif

    // Pairs of points on the map's roads open to a car, kept where every router and routino
    // route them.
    const std::vector<TMapRoadPair> drawn = MapRoadPairs(open, pairs * 3, seed);
    struct TPair
    {
        double x0, y0, x1, y1;
        TRoutePoint a, b;
    };
    std::vector<TPair> chosen;
    std::map<std::string, size_t> failures;
    TFigures cold, peer;
    size_t tried = 0;
    while (chosen.size() < pairs && tried < drawn.size())
    {
        const TMapRoadPair& d = drawn[tried++];
        TPair p{d.x0, d.y0, d.x1, d.y1, {}, {}};
        p.a.point = open.front()->DegreesToMapPointInt(p.x0, p.y0);
        p.b.point = open.front()->DegreesToMapPointInt(p.x1, p.y1);
        double time = 0;
        try
        {
            const auto began = TClock::now();
            tech.FindPath(p.a, p.b, 0, nullptr, nullptr);
            time = Microseconds(began);
        }
        catch (const TResult& result)
        {
            failures["TECH: " + std::to_string(result.Code())]++;
            continue;
        }
#ifdef GALDRIMON_BENCH_ROUTINO
        const auto began = TClock::now();
        if (!routino.Route(p.x0, p.y0, p.x1, p.y1))
        {
            failures["routino found no route"]++;
            continue;
        }
        peer.Add(Microseconds(began));
#endif
        cold.Add(time);
        chosen.push_back(p);
    }
    TFigures warm, chWarm, steps, searched;
    // Warm with the road layer searched in the map for each route point instead of the
    // router's in-memory index of it, for comparison.
    tech.Current().SetUseRoadIndex(false);
    for (int pass = 0; pass < 2; pass++)
        for (const TPair& p : chosen)
        {
            const auto began = TClock::now();
            tech.FindPath(p.a, p.b, 0, nullptr, nullptr);
            if (pass == 1)
                searched.Add(Microseconds(began));
        }
    tech.Current().SetUseRoadIndex(true);
    for (int pass = 0; pass < 2; pass++)
        for (const TPair& p : chosen)
        {
            const auto began = TClock::now();
            const int64_t made = tech.FindPath(p.a, p.b, 0, nullptr, nullptr);
            if (pass == 1)
            {
                warm.Add(Microseconds(began));
                steps.Add(double(made));
            }
        }
    if (ch)
        for (int pass = 0; pass < 2; pass++)
            for (const TPair& p : chosen)
            {
                TRoutePoint a, b;
                a.point = chOpen.front()->DegreesToMapPointInt(p.x0, p.y0);
                b.point = chOpen.front()->DegreesToMapPointInt(p.x1, p.y1);
                try
                {
                    const auto began = TClock::now();
                    ch->FindPath(a, b, 0, nullptr, nullptr);
                    if (pass == 1)
                        chWarm.Add(Microseconds(began));
                }
                catch (const TResult&)
                {
                }
            }
    std::printf("%zu pairs routed (%zu drawn)\n", chosen.size(), tried);
    for (const auto& [what, count] : failures)
        std::printf("  failed %zu times: %s\n", count, what.c_str());
    cold.Print("TECH FindPath, first pass (caches filling)");
    warm.Print("TECH FindPath, warm");
    steps.Print("  search records");
    searched.Print("TECH FindPath, warm, road layer searched");
    if (ch)
        chWarm.Print("contraction hierarchy FindPath, warm");
#ifdef GALDRIMON_BENCH_ROUTINO
    peer.Print("routino: two waypoints and the route");
    std::printf("TECH warm p50 / routino p50: 1/%.1f; first pass p50: 1/%.1f\n",
                peer.Quantile(0.5) / std::max(warm.Quantile(0.5), 1e-9),
                peer.Quantile(0.5) / std::max(cold.Quantile(0.5), 1e-9));
#endif

    // The matrix: the first `side` pairs' starts against their ends.
    const size_t n = std::min(side, chosen.size());
    std::vector<TPoint> starts, ends;
    for (size_t i = 0; i < n; i++)
    {
        starts.push_back(chosen[i].a.point);
        ends.push_back(chosen[i].b.point);
    }
    std::vector<uint32_t> matrix;
    TFigures matrixTimes;
    for (int run = 0; run < 5; run++)
    {
        // A new router each run: attaching the points reads the roads and labels afresh.
        Router::CTECHRouter fresh(map, open, KSectionRouteTurnExpandedContractionHierarchy);
        const auto began = TClock::now();
        fresh.TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
        matrixTimes.Add(Microseconds(began) / 1000);
    }
    size_t cells = 0;
    for (size_t i = 0; i < matrix.size(); i += 2)
        cells += matrix[i] != 0xFFFFFFFF;
    std::printf("TECH %zu x %zu matrix from hub labels: median %.2f ms (best %.2f), %zu cells with a route\n", n, n,
                matrixTimes.Quantile(0.5), matrixTimes.Quantile(0), cells);
#ifdef GALDRIMON_BENCH_ROUTINO
    std::vector<Routino_Waypoint*> from(n), to(n);
    for (size_t i = 0; i < n; i++)
    {
        from[i] = routino.Waypoint(chosen[i].x0, chosen[i].y0);
        to[i] = routino.Waypoint(chosen[i].x1, chosen[i].y1);
    }
    size_t routed = 0;
    const auto began = TClock::now();
    for (size_t i = 0; i < n; i++)
        for (size_t j = 0; j < n; j++)
            routed += from[i] && to[j] && routino.Route(from[i], to[j]);
    const double peerMs = Microseconds(began) / 1000;
    for (size_t i = 0; i < n; i++)
    {
        std::free(from[i]);
        std::free(to[i]);
    }
    std::printf("routino %zu routes (waypoints found once): %.1f ms, %zu found\n", n * n, peerMs, routed);
    std::printf("TECH matrix / routino: 1/%.0f\n", peerMs / std::max(matrixTimes.Quantile(0.5), 1e-9));
#endif
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Galdrimon::RunReportingFailures(Run, argc, argv);
}
