// bench-library: draw
// The contraction-hierarchy router's FindPath alone, for profiles and instruction counts
// (bench/contraction_bench times it against routino and the turn-expanded router):
//
//   contraction_find_bench <map with -route=c> [pairs] [seed] [warm passes] [layer] [area=W,S,E,N]
//
// Pairs of random points in the built-up part of Monaco, drawn as contraction_bench draws
// them (or in the area given in degrees, for another map), are routed with the map's first
// stored profile: the first 100 each on a new router (cold caches), then every pair routed
// again on one router, pass after pass (warm caches). With "layer" the routers search the
// route layer for each point instead of keeping their index of it.
// Each phase runs in a function of its own, so that a profiler can count one alone, e.g.
//
//   valgrind --tool=callgrind --toggle-collect='*WarmPass*' contraction_find_bench map 200 1 1
//
// counts the instructions of the warm searches only (divide by the pairs). The checksum
// printed covers every search's cost and path (arcs and the nodes they are left from), so
// that two builds can be seen to find the same routes.
#include "BenchMain.h"
#include "BenchTiming.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

using TClock = std::chrono::steady_clock;

constexpr double KWest = 7.4090, KSouth = 43.7250, KEast = 7.4390, KNorth = 43.7500;

struct TPair
{
    TRoutePoint a, b;
};

// Mixes a search's cost and path into the checksum.
void Mix(uint64_t& sum, uint64_t value)
{
    sum = (sum ^ value) * 0x100000001B3ull;
}

void MixPath(uint64_t& sum, uint64_t cost, Router::CContractionHierarchyRouter& router)
{
    Mix(sum, cost);
    for (const auto& element : router.Current().Path())
    {
        Mix(sum, element.arc->position);
        Mix(sum, element.from_node);
    }
}

// The first 100 pairs, each on a new router (its making not timed).
__attribute__((noinline)) void ColdPass(CMap& map, const std::vector<CMapDataBase*>& databases,
                                        const std::vector<TPair>& pairs, bool useIndex, TFigures& times,
                                        uint64_t& sum)
{
    for (size_t i = 0; i < pairs.size() && i < 100; i++)
    {
        Router::CContractionHierarchyRouter router(map, databases, KSectionRouteContractionHierarchy);
        router.Current().SetUseArcIndex(useIndex);
        uint64_t cost = 0;
        const auto began = TClock::now();
        router.FindPath(pairs[i].a, pairs[i].b, 0, &cost, nullptr);
        times.Add(Microseconds(began));
        MixPath(sum, cost, router);
    }
}

__attribute__((noinline)) void WarmPass(Router::CContractionHierarchyRouter& router, const std::vector<TPair>& pairs,
                                        TFigures* times, uint64_t& sum)
{
    for (const TPair& p : pairs)
    {
        uint64_t cost = 0;
        const auto began = TClock::now();
        router.FindPath(p.a, p.b, 0, &cost, nullptr);
        if (times)
            times->Add(Microseconds(began));
        MixPath(sum, cost, router);
    }
}

int Run(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr,
                     "usage: contraction_find_bench <map with -route=c> [pairs] [seed] [warm passes] [layer] "
                     "[area=W,S,E,N]\n");
        return 15;
    }
    const size_t wanted = argc > 2 ? size_t(std::atol(argv[2])) : 1000;
    const uint32_t seed = argc > 3 ? uint32_t(std::atol(argv[3])) : 1;
    const int passes = argc > 4 ? std::max(1, std::atoi(argv[4])) : 3;
    bool useIndex = true;
    double west = KWest, south = KSouth, east = KEast, north = KNorth;
    for (int i = 5; i < argc; i++)
    {
        if (std::string(argv[i]) == "layer")
            useIndex = false;
        else if (std::sscanf(argv[i], "area=%lf,%lf,%lf,%lf", &west, &south, &east, &north) != 4)
        {
            std::fprintf(stderr, "contraction_find_bench: unknown option %s\n", argv[i]);
            return 15;
        }
    }

    CType1MapDataAccessor accessor;
    std::vector<std::shared_ptr<CMapDataBase>> owned{std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(argv[1])))};
    CMap map(owned);
    const std::vector<CMapDataBase*> databases = map.MapDataBases();
    Router::CContractionHierarchyRouter router(map, databases, KSectionRouteContractionHierarchy);
    router.Current().SetUseArcIndex(useIndex);

    // The pairs the router can route (the warm-up pass).
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> lon(west, east), lat(south, north);
    std::vector<TPair> pairs;
    size_t tried = 0;
    while (pairs.size() < wanted && tried < wanted * 30)
    {
        tried++;
        const double x0 = lon(random), y0 = lat(random), x1 = lon(random), y1 = lat(random);
        TPair p;
        p.a.point = databases.front()->DegreesToMapPointInt(x0, y0);
        p.b.point = databases.front()->DegreesToMapPointInt(x1, y1);
        try
        {
            router.FindPath(p.a, p.b, 0, nullptr, nullptr);
        }
        catch (const TResult&)
        {
            continue;
        }
        pairs.push_back(p);
    }

    TFigures cold, warm;
    uint64_t coldSum = 0xCBF29CE484222325ull, warmSum = 0xCBF29CE484222325ull;
    ColdPass(map, databases, pairs, useIndex, cold, coldSum);
    for (int pass = 0; pass < passes; pass++)
    {
        uint64_t sum = 0xCBF29CE484222325ull;
        WarmPass(router, pairs, pass + 1 == passes ? &warm : nullptr, sum);
        warmSum = sum;
    }
    std::printf("%zu pairs routed (%zu drawn)\n", pairs.size(), tried);
    cold.Print("FindPath, cold");
    warm.Print("FindPath, warm (last pass)");
    std::printf("checksum of costs and paths: cold %016llx warm %016llx\n", (unsigned long long)coldSum,
                (unsigned long long)warmSum);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return Galdrimon::RunReportingFailures(Run, argc, argv);
}
