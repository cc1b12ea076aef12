// bench-library: draw
// The turn-expanded router against the A* router and against routino's library, in one
// process each, on random pairs of points of a map (bench/turn_expanded_compare.sh builds
// the map with skelbor and routino's database with planetsplitter from the same .osm):
//
//   turn_expanded_bench <map.qvf1> <routino folder> [pairs] [matrix side] [seed] [compact map.qvf1]
//
// Printed: the time to build each router (map opening excluded), and when the map stores the
// turn-expanded graph the time to read it; with a map holding the compact table (the same
// roads) the compact router's reading time, the memory of both routers' graphs and per pair
// its FindPath beside the others; per pair, the
// turn-expanded FindPath (joining both points, no route; with the share of joining the points
// and the time of the street lookup that joining may ask for) against routino's two
// Routino_FindWaypoint and Routino_CalculateRoute (motorcar, quickest), the A* FindPath alone
// and with its route, and the nodes each search settles; then a matrix of side x side random
// points on one thread and on every hardware thread against routino's routes between the same
// points. Pairs where any router finds no route are left out. Times are medians (p50), 90th
// percentiles and means in microseconds unless named otherwise. Without routino (libroutino-dev)
// its columns are left out.
#include "BenchMain.h"
#include "BenchTiming.h"
#include "MapRoadPoints.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/AStarRouter.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef GALDRIMON_BENCH_ROUTINO
#include "RoutinoPeer.h"
#endif

using namespace Galdrimon;

namespace
{

using TClock = std::chrono::steady_clock;

// The built-up part of Monaco, where waypoints are drawn from on the Monaco extract.

// The turn-expanded router with a chosen number of hardware threads for its matrices.
class CBenchRouter : public CTurnExpandedRouter
{
public:
    using CTurnExpandedRouter::CTurnExpandedRouter;
    size_t m_threads = 0;

protected:
    size_t HardwareThreads() const override
    {
        return m_threads ? m_threads : CTurnExpandedRouter::HardwareThreads();
    }
};

int Run(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: turn_expanded_bench <map.qvf1> <routino folder> [pairs] [matrix side] [seed] "
                             "[compact map.qvf1]\n");
        return 15;
    }
    const size_t pairs = argc > 3 ? size_t(std::atol(argv[3])) : 1000;
    const size_t side = argc > 4 ? size_t(std::atol(argv[4])) : 100;
    const uint32_t seed = argc > 5 ? uint32_t(std::atol(argv[5])) : 1;

    std::vector<std::shared_ptr<CMapDataBase>> databases;
    CType1MapDataAccessor accessor;
    databases.push_back(std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[1]))));
    CMap map(databases);
    const std::vector<CMapDataBase*> open = map.MapDataBases();
    CMapDataBase& first = *open.front();

    auto began = TClock::now();
    CBenchRouter te(map, open, std::vector<CString>{}, nullptr);
    const double teBuild = Microseconds(began);
    began = TClock::now();
    AStar::CRouter astar(map, open, true, nullptr, nullptr);
    const double astarBuild = Microseconds(began);
    for (Router::CRouter* router : {static_cast<Router::CRouter*>(&te), static_cast<Router::CRouter*>(&astar)})
        if (const TResult set = router->SetProfile(TRouteProfile(TRouteProfile::KCar), false))
            throw set;
    std::printf("turn-expanded router built in %.1f ms (%zu nodes, %zu turns); A* router read in %.1f ms\n",
                teBuild / 1000, te.StoredNodeCount(), te.StoredTurnCount(), astarBuild / 1000);
    if (first.RouteTableReader(KSectionRouteTurnExpanded))
    {
        // Building and reading in turns, the medians of several runs each: one run of a small
        // map takes a millisecond or so, too little to time once on a busy machine.
        const int runs = 15;
        std::vector<double> built, read;
        size_t readNodes = 0;
        for (int k = 0; k < runs; k++)
        {
            began = TClock::now();
            {
                CTurnExpandedRouter fromRoads(map, open, std::vector<CString>{}, nullptr);
            }
            built.push_back(Microseconds(began));
            began = TClock::now();
            {
                CTurnExpandedRouter stored(map, open, std::vector<CString>{}, nullptr, true);
                readNodes = stored.StoredNodeCount();
            }
            read.push_back(Microseconds(began));
        }
        const auto median = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return v[v.size() / 2];
        };
        std::printf("turn-expanded router read from the stored graph in %.2f ms (%zu nodes), built from the roads in "
                    "%.2f ms, medians of %d runs; read / built %.3f (first run %.3f)\n",
                    median(read) / 1000, readNodes, median(built) / 1000, runs, median(read) / median(built),
                    read.front() / built.front());
    }
    // The compact router over its own map of the same roads.
    std::vector<std::shared_ptr<CMapDataBase>> compactDataBases;
    std::unique_ptr<CMap> compactMap;
    std::unique_ptr<CTurnExpandedCompactRouter> compact;
    if (argc > 6)
    {
        compactDataBases.push_back(std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[6]))));
        compactMap = std::make_unique<CMap>(compactDataBases);
        began = TClock::now();
        compact = std::make_unique<CTurnExpandedCompactRouter>(*compactMap, *compactMap->MapDataBases().front());
        const double read = Microseconds(began);
        if (const TResult set = compact->SetProfile(TRouteProfile(TRouteProfile::KCar), false))
            throw set;
        // The graphs as held: records, and the per-node search arrays of each router.
        const auto& g = compact->Graph();
        const double compactBytes =
            double(g.Nodes().size() * sizeof(CTurnExpandedCompactGraph::TNode) +
                   g.Pairs().size() * (sizeof(CTurnExpandedCompactGraph::TPair) + 16) +
                   g.Turns().size() * sizeof(CTurnExpandedCompactGraph::TTurn) + (g.NodeCount() + 5) * 13);
        const double teBytes = double(te.Nodes().capacity() * sizeof(CRoadNode) +
                                      te.Turns().capacity() * sizeof(TRoadNodeTurn) +
                                      te.Labels().capacity() * sizeof(CRoadNodeLabel));
        std::printf("compact router read in %.1f ms (%zu nodes, %zu turns); graph memory %.0f KiB against the "
                    "turn-expanded router's %.0f KiB: %.3f\n",
                    read / 1000, g.NodeCount(), g.Turns().size(), compactBytes / 1024, teBytes / 1024,
                    compactBytes / teBytes);
    }
#ifdef GALDRIMON_BENCH_ROUTINO
    CRoutino routino(argv[2]);
    std::printf("routino database loaded in %.1f ms\n", routino.LoadMicroseconds() / 1000);
#endif

    // Waypoints lie on the map's roads open to a car: pairs for the routes, and single
    // points (the pairs' starts, after them) for the matrix.
    const std::vector<TMapRoadPair> drawn = MapRoadPairs(open, pairs * 3 + side * 10, seed);
    const auto point = [&](double x, double y)
    {
        TRoutePoint p;
        p.point = first.DegreesToMapPointInt(x, y);
        return p;
    };

    TFigures attachTime, streetTime;
    TFigures teFind, astarFind, astarRoute, peer, ratioSettled, ratioCost, compactFind, compactRatioCost;
    std::map<uint32_t, size_t> failures;
    size_t tried = 0;
    while (teFind.values.size() < pairs && tried < pairs * 3 && tried < drawn.size())
    {
        const auto [x0, y0, x1, y1] = drawn[tried++];
        const TRoutePoint a = point(x0, y0), b = point(x1, y1);
        uint64_t teCost = 0, astarCost = 0;
        double teTime = 0, astarTime = 0, astarWithRoute = 0;
        int64_t teSettled = 0, astarSettled = 0;
        uint64_t compactCost = 0;
        double compactTime = 0;
        try
        {
            if (compact)
            {
                const TRoutePoint ca = point(x0, y0), cb = point(x1, y1);
                began = TClock::now();
                compact->FindPath(ca, cb, 0, &compactCost, nullptr);
                compactTime = Microseconds(began);
            }
            began = TClock::now();
            teSettled = te.FindPath(a, b, 0, &teCost, nullptr);
            teTime = Microseconds(began);
            began = TClock::now();
            astarSettled = astar.FindPath(a, b, 0, &astarCost, nullptr);
            astarTime = Microseconds(began);
            const std::unique_ptr<CRoute> route = astar.CreateRoute();
            astarWithRoute = Microseconds(began);
        }
        catch (const TResult& result)
        {
            failures[result.Code()]++;
            continue;
        }
#ifdef GALDRIMON_BENCH_ROUTINO
        began = TClock::now();
        Routino_Waypoint* wa = routino.Waypoint(x0, y0);
        Routino_Waypoint* wb = routino.Waypoint(x1, y1);
        const bool found = wa && wb && routino.Route(wa, wb);
        const double peerTime = Microseconds(began);
        std::free(wa);
        std::free(wb);
        if (!found)
        {
            failures[wa && wb ? 1000 : 1001]++;
            continue;
        }
        peer.Add(peerTime);
#endif
        // Where the time of a search goes: joining the two points to the graph, and within
        // that the street of the address at each point, which picks among roads equally near.
        {
            te.ResetSearch();
            const auto attachBegan = TClock::now();
            te.AttachPoint(a, false, true);
            te.AttachPoint(b, false, false);
            attachTime.Add(Microseconds(attachBegan));
            for (const TRoutePoint* q : {&a, &b})
            {
                const auto streetBegan = TClock::now();
                CString street;
                map.GetAddressAtPoint(q->point, street);
                streetTime.Add(Microseconds(streetBegan));
            }
        }
        teFind.Add(teTime);
        if (compact)
        {
            compactFind.Add(compactTime);
            compactRatioCost.Add(double(compactCost) / double(std::max<uint64_t>(teCost, 1)));
        }
        astarFind.Add(astarTime);
        astarRoute.Add(astarWithRoute);
        ratioSettled.Add(double(teSettled) / double(std::max<int64_t>(astarSettled, 1)));
        ratioCost.Add(double(teCost) / double(std::max<uint64_t>(astarCost, 1)));
    }
    std::printf("\n%zu pairs routed by every router (%zu drawn)\n", teFind.values.size(), tried);
    for (const auto& [code, count] : failures)
        std::printf("  failed %zu times: %s\n", count,
                    code == 1000   ? "routino found no route"
                    : code == 1001 ? "routino found no waypoint"
                                   : ErrorText(code).c_str());
    teFind.Print("turn-expanded FindPath (us)");
    attachTime.Print("  of which two AttachPoint (us)");
    streetTime.Print("  a street at a point, if asked for (us)");
#ifdef GALDRIMON_BENCH_ROUTINO
    peer.Print("routino 2 x FindWaypoint + CalculateRoute (us)");
    std::printf("%-44s %.3f\n", "p50 turn-expanded / p50 routino", teFind.Quantile(0.5) / peer.Quantile(0.5));
#endif
    if (compact)
    {
        compactFind.Print("compact FindPath (us)");
        compactRatioCost.Print("path cost, compact / turn-expanded");
#ifdef GALDRIMON_BENCH_ROUTINO
        std::printf("%-44s %.3f\n", "p50 compact / p50 routino", compactFind.Quantile(0.5) / peer.Quantile(0.5));
#endif
    }
    astarFind.Print("A* FindPath (us)");
    astarRoute.Print("A* FindPath + CreateRoute (us)");
    ratioSettled.Print("settled nodes, turn-expanded / A*");
    ratioCost.Print("path cost, turn-expanded / A*");

    // The matrix: side points on the roads that both the router and routino can join to their
    // roads, so that both are asked for the same cells.
    std::vector<TPoint> at;
    std::vector<std::pair<double, double>> degrees;
    for (size_t k = pairs * 3; at.size() < side && k < drawn.size(); k++)
    {
        const double x = drawn[k].x0, y = drawn[k].y0;
        const TRoutePoint p = point(x, y);
        try
        {
            te.AttachPoint(p, false, true);
        }
        catch (const TResult&)
        {
            continue;
        }
#ifdef GALDRIMON_BENCH_ROUTINO
        if (Routino_Waypoint* w = routino.Waypoint(x, y))
            std::free(w);
        else
            continue;
#endif
        at.push_back(p.point);
        degrees.emplace_back(x, y);
    }
    te.ResetSearch();
    std::vector<uint32_t> cells;
    te.m_threads = 1;
    began = TClock::now();
    te.TimeDistanceMatrix(cells, at, at, TLocationMatchParam());
    const double oneThread = Microseconds(began);
    te.m_threads = 0;
    began = TClock::now();
    te.TimeDistanceMatrix(cells, at, at, TLocationMatchParam());
    const double allThreads = Microseconds(began);
    size_t filled = 0;
    for (size_t k = 0; k < cells.size(); k += 2)
        filled += cells[k] != 0xFFFFFFFF && (k / 2) / at.size() != (k / 2) % at.size();
    std::printf("\n%zu x %zu matrix (%zu cells off the diagonal filled): one thread %.1f ms, %u hardware threads %.1f ms\n", side, side,
                filled, oneThread / 1000, std::max(1u, std::thread::hardware_concurrency()), allThreads / 1000);
#ifdef GALDRIMON_BENCH_ROUTINO
    began = TClock::now();
    std::vector<Routino_Waypoint*> waypoints;
    for (const auto& [x, y] : degrees)
        waypoints.push_back(routino.Waypoint(x, y));
    size_t routes = 0;
    for (size_t i = 0; i < at.size(); i++)
        for (size_t j = 0; j < at.size(); j++)
            if (i != j && waypoints[i] && waypoints[j])
                routes += routino.Route(waypoints[i], waypoints[j]);
    const double peerMatrix = Microseconds(began);
    for (Routino_Waypoint* w : waypoints)
        std::free(w);
    std::printf("routino: %zu waypoints and %zu routes between them (the same cells asked for) %.1f ms; all "
                "threads / routino %.4f, one thread / routino %.4f\n",
                at.size(), routes, peerMatrix / 1000, allThreads / peerMatrix, oneThread / peerMatrix);
#endif
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Galdrimon::RunReportingFailures(Run, argc, argv);
}
