// bench-library: routing
// Attaching route points to the road graph of a compiled map (time per point, attachments
// removed every 100 points), and the cost of travelling arcs (time per arc, both ways).
//
//   route_attach_bench <map.qvf1> [benchmark options]
//
// Any map with an A* table serves; bench/route_table_bench.sh shows how to compile the
// Monaco extract.
#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"
#include "routing/RouteProfile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Both benchmark functions receive only a benchmark::State, so the map path reaches them through
// this global, which main must set before it runs them.
std::string MapName;

void BM_AttachPoint(benchmark::State& state)
{
    CFileInputStream stream(MapName, 65536, 64);
    CType1MapDataBase database(stream, 6);
    CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
    TCompiledProfile profile;
    // The graph has to exist first, since its extended road types are an input here. All this
    // setup stays outside the timed loop.
    profile.Compile(TRouteProfile(), nullptr, false, graph.ExtendedRoadTypes());
    // Points over the area the nodes cover.
    TRect bounds(graph.Nodes()[0].x, graph.Nodes()[0].y, graph.Nodes()[0].x, graph.Nodes()[0].y);
    // Growing from the first node, not from a zero rectangle, keeps the origin out of the area;
    // the graph must hold at least one node.
    for (const TRoadNode& node : graph.Nodes())
        bounds.Combine(TPoint(node.x, node.y));
    // The fixed seed gives the same points on every run over the same map.
    std::mt19937 random(1);
    std::vector<TWaypointLocation> points(1000);
    for (TWaypointLocation& p : points)
    {
        p.point = TPoint(std::uniform_int_distribution<int32_t>(bounds.minX, bounds.maxX)(random),
                         std::uniform_int_distribution<int32_t>(bounds.minY, bounds.maxY)(random));
        p.match.max_road_distance = 100;
    }
    size_t i = 0, missed = 0;
    for (auto _ : state)
    {
        bool headingConnector = false;
        try
        {
            benchmark::DoNotOptimize(graph.Attach(points[i % points.size()], profile, false, true, headingConnector));
        }
        catch (const TResult&)
        {
            // A refused point still counts as an iteration, so its time, including the throw,
            // enters the mean.
            missed++;
        }
        // Counts refused points too. After points 100, 200 and so on the attachments go, inside
        // the timed loop, so each point bears about a hundredth of that cost.
        if (++i % 100 == 0)
            graph.RemoveTemporaryObjects();
    }
    state.counters["missed"] = double(missed);
}

void BM_AddArcCost(benchmark::State& state)
{
    CFileInputStream stream(MapName, 65536, 64);
    CType1MapDataBase database(stream, 6);
    CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
    TCompiledProfile profile;
    profile.Compile(TRouteProfile(), nullptr, false, graph.ExtendedRoadTypes());
    const auto& arcs = graph.Arcs();
    for (auto _ : state)
    {
        uint32_t total = 0;
        for (uint32_t a = 0; a < arcs.size(); a++)
        {
            uint32_t cost = 0;
            graph.AddArcCost(cost, profile, a, arcs[a].start_node, false);
            graph.AddArcCost(cost, profile, a, arcs[a].end_node, false);
            // The sum may wrap at 32 bits; it only keeps the cost calls from being optimised away.
            total += cost;
        }
        benchmark::DoNotOptimize(total);
    }
    // Two calls per arc: 500 arcs over 10 iterations make 10000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(arcs.size()) * 2);
}

BENCHMARK(BM_AttachPoint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AddArcCost)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Initialize takes the benchmark options it recognises out of argv, so the map is argv[1] even
    // when they precede it.
    benchmark::Initialize(&argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: route_attach_bench <map.qvf1> [benchmark options]\n");
        return 1;
    }
    MapName = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
