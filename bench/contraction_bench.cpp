// bench-library: draw
// The contraction-hierarchy router against routino's library and the turn-expanded router,
// in one process, and the contraction-hierarchy library on the turn-expanded graph
// (bench/contraction_compare.sh compiles the maps and routino's database):
//
//   contraction_bench <map with -route=c> <map.qvf1> <routino folder> [pairs] [seed]
//
// Pairs of random points on the map's roads open to a car (MapRoadPoints.h), any map, that
// every router here and routino route are routed with the car profile:
// FindPath of the contraction-hierarchy router on a new router (cold caches) and again once
// every pair has been routed (warm caches), with the records it read, each also with the
// route layer searched for each route point instead of the router's index of the layer; routino's two
// Routino_FindWaypoint and Routino_CalculateRoute (motorcar, quickest); and the
// turn-expanded router, whose costs count turns exactly: the pairs whose costs differ are
// counted. Then ContractionHierarchy::Build runs on the turn-expanded graph (a node per road
// direction, an arc per allowed turn weighing the cost of the node turned into) and on 16
// copies of it side by side. Figures are percentiles and means in microseconds unless named
// otherwise. Without routino (libroutino-dev) its figures are left out.
#include "BenchMain.h"
#include "BenchTiming.h"
#include "MapRoadPoints.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchy/ContractionHierarchy.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>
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

uint32_t Count(const std::array<uint8_t, 32>& record, size_t at)
{
    return uint32_t(record[at]) | uint32_t(record[at + 1]) << 8 | uint32_t(record[at + 2]) << 16 |
           uint32_t(record[at + 3]) << 24;
}

// The library on `copies` copies of the turn-expanded graph.
void BuildOnTurnExpandedGraph(CTurnExpandedRouter& te, size_t copies)
{
    const auto& nodes = te.Nodes();
    const auto& turns = te.Turns();
    const uint32_t n = uint32_t(te.StoredNodeCount());
    std::vector<uint32_t> tail, head, weight;
    for (size_t copy = 0; copy < copies; copy++)
        for (size_t i = 0; i < te.StoredTurnCount(); i++)
        {
            const TRoadNodeTurn& turn = turns[i];
            if (turn.from >= n || turn.to >= n || turn.access != 0)
                continue;
            tail.push_back(uint32_t(copy * n + turn.from));
            head.push_back(uint32_t(copy * n + turn.to));
            weight.push_back(const_cast<CRoadNode&>(nodes[turn.to]).Cost(te.CompiledProfile()));
        }
    const auto began = TClock::now();
    const ContractionHierarchy::THierarchy h =
        ContractionHierarchy::Build(uint32_t(n * copies), tail, head, weight, {}, 500);
    const double ms = Microseconds(began) / 1000;
    size_t shortcuts = 0;
    for (const ContractionHierarchy::TSide* side : {&h.up, &h.down})
        for (bool original : side->is_original)
            shortcuts += !original;
    std::printf("library on %zu cop%s of the turn-expanded graph: %u nodes, %zu arcs: %.1f ms, %zu shortcuts\n",
                copies, copies == 1 ? "y" : "ies", uint32_t(n * copies), tail.size(), ms, shortcuts);
}

int Run(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: contraction_bench <map with -route=c> <map.qvf1> <routino folder> [pairs] [seed]\n");
        return 15;
    }
    const size_t pairs = argc > 4 ? size_t(std::atol(argv[4])) : 1000;
    const uint32_t seed = argc > 5 ? uint32_t(std::atol(argv[5])) : 1;

    CType1MapDataAccessor accessor;
    std::vector<std::shared_ptr<CMapDataBase>> chDatabases{
        std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[1])))};
    CMap chMap(chDatabases);
    const std::vector<CMapDataBase*> chOpen = chMap.MapDataBases();
    std::vector<std::shared_ptr<CMapDataBase>> databases{std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[2])))};
    CMap map(databases);
    const std::vector<CMapDataBase*> open = map.MapDataBases();
    CTurnExpandedRouter te(map, open, std::vector<CString>{}, nullptr);
    if (const TResult set = te.SetProfile(TRouteProfile(TRouteProfile::KCar), false))
        throw set;
#ifdef GALDRIMON_BENCH_ROUTINO
    CRoutino routino(argv[3]);
#endif

    // Pairs of points on the map's roads open to a car, kept where every router and routino
    // route them.
    const std::vector<TMapRoadPair> drawn = MapRoadPairs(chOpen, pairs * 3, seed);
    struct TPair
    {
        double x0, y0, x1, y1;
        TRoutePoint a, b;
    };
    std::vector<TPair> chosen;
    std::map<std::string, size_t> failures;
    TFigures cold, coldPlain, coldNodes, coldArcs, peer, teFind, costRatio;
    size_t differ = 0;
    auto ch = std::make_unique<Router::CContractionHierarchyRouter>(chMap, chOpen, KSectionRouteContractionHierarchy);
    size_t tried = 0;
    while (chosen.size() < pairs && tried < drawn.size())
    {
        const TMapRoadPair& d = drawn[tried++];
        TPair p{d.x0, d.y0, d.x1, d.y1, {}, {}};
        p.a.point = chOpen.front()->DegreesToMapPointInt(p.x0, p.y0);
        p.b.point = chOpen.front()->DegreesToMapPointInt(p.x1, p.y1);
        // Cold: a new router for each of the first 100 pairs (its making not timed).
        if (chosen.size() < 100)
            ch = std::make_unique<Router::CContractionHierarchyRouter>(chMap, chOpen,
                                                                        KSectionRouteContractionHierarchy);
        uint64_t chCost = 0, teCost = 0;
        std::array<uint8_t, 32> record{};
        double chTime = 0, plainTime = 0;
        try
        {
            // The same on a new router that searches the route layer for each point; the
            // second of the two finds the records in the processor's caches, so they take
            // turns at going first.
            const bool plainFirst = chosen.size() % 2 == 1;
            const auto plain = [&] {
                if (chosen.size() >= 100)
                    return;
                Router::CContractionHierarchyRouter router(chMap, chOpen, KSectionRouteContractionHierarchy);
                router.Current().SetUseArcIndex(false);
                const auto plainBegan = TClock::now();
                router.FindPath(p.a, p.b, 0, nullptr, nullptr);
                plainTime = Microseconds(plainBegan);
            };
            if (plainFirst)
                plain();
            const auto began = TClock::now();
            ch->FindPath(p.a, p.b, 0, &chCost, &record);
            chTime = Microseconds(began);
            if (!plainFirst)
                plain();
        }
        catch (const TResult& result)
        {
            failures["contraction hierarchy: " + std::to_string(result.Code())]++;
            continue;
        }
        try
        {
            TRoutePoint a, b;
            a.point = open.front()->DegreesToMapPointInt(p.x0, p.y0);
            b.point = open.front()->DegreesToMapPointInt(p.x1, p.y1);
            const auto began = TClock::now();
            te.FindPath(a, b, 0, &teCost, nullptr);
            teFind.Add(Microseconds(began));
        }
        catch (const TResult& result)
        {
            failures["turn-expanded: " + std::to_string(result.Code())]++;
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
        if (chosen.size() < 100)
        {
            cold.Add(chTime);
            coldPlain.Add(plainTime);
            coldNodes.Add(Count(record, 20));
            coldArcs.Add(Count(record, 28));
        }
        differ += chCost != teCost;
        costRatio.Add(double(chCost) / double(std::max<uint64_t>(teCost, 1)));
        chosen.push_back(p);
    }
    // Warm: every pair again on one router that has seen them all; each pair also with the
    // route layer searched for each point instead of the router's index of it.
    TFigures warm, warmPlain, warmNodes, warmArcs;
    size_t indexDiffers = 0;
    for (int pass = 0; pass < 2; pass++)
        for (const TPair& p : chosen)
        {
            std::array<uint8_t, 32> record{};
            uint64_t cost = 0, plainCost = 0;
            // The second search of a pair finds the records it reads in the processor's caches:
            // the two ways take turns at going first.
            const bool plainFirst = (&p - chosen.data()) % 2 == 1;
            const auto plain = [&] {
                ch->Current().SetUseArcIndex(false);
                const auto plainBegan = TClock::now();
                ch->FindPath(p.a, p.b, 0, &plainCost, nullptr);
                if (pass == 1)
                    warmPlain.Add(Microseconds(plainBegan));
                ch->Current().SetUseArcIndex(true);
            };
            if (plainFirst)
                plain();
            const auto began = TClock::now();
            ch->FindPath(p.a, p.b, 0, &cost, &record);
            if (pass == 1)
            {
                warm.Add(Microseconds(began));
                warmNodes.Add(Count(record, 20));
                warmArcs.Add(Count(record, 28));
            }
            if (!plainFirst)
                plain();
            indexDiffers += pass == 1 && cost != plainCost;
        }
    std::printf("%zu pairs routed by every router (%zu drawn)\n", chosen.size(), tried);
    for (const auto& [what, count] : failures)
        std::printf("  failed %zu times: %s\n", count, what.c_str());
    cold.Print("contraction hierarchy FindPath, cold (100)");
    coldNodes.Print("  nodes read, cold");
    coldArcs.Print("  arcs read, cold");
    coldPlain.Print("  the same, searching the route layer for each point");
    warm.Print("contraction hierarchy FindPath, warm");
    warmPlain.Print("  the same, searching the route layer for each point");
    std::printf("  pairs whose cost differs between the two: %zu\n", indexDiffers);
    warmNodes.Print("  nodes read, warm");
    warmArcs.Print("  arcs read, warm");
    teFind.Print("turn-expanded FindPath");
#ifdef GALDRIMON_BENCH_ROUTINO
    peer.Print("routino: two waypoints and the route");
    std::printf("warm p50 / routino p50: 1/%.1f (searching the route layer: 1/%.1f)\n",
                peer.Quantile(0.5) / std::max(warm.Quantile(0.5), 1e-9),
                peer.Quantile(0.5) / std::max(warmPlain.Quantile(0.5), 1e-9));
#endif
    std::printf("pairs whose cost differs from the turn-expanded router's: %zu of %zu\n", differ, chosen.size());
    costRatio.Print("cost / turn-expanded router's cost");
    BuildOnTurnExpandedGraph(te, 1);
    BuildOnTurnExpandedGraph(te, 16);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Galdrimon::RunReportingFailures(Run, argc, argv);
}
