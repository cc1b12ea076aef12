// bench-library: routing
// Reading the stored A* route table of a compiled map against building the same road graph
// from the map's road objects, and the time to make the table.
//
//   route_graph_bench <map.qvf1> [benchmark options]
//
// The map must carry an A* table (skelbor's default); bench/route_table_bench.sh makes one of
// the Monaco extract and runs this.
#include "base/FileInputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouteTable.h"
#include "routing/RoadGraph.h"
#include "routing/RoadObjects.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

using namespace Galdrimon;

namespace
{

std::string MapName;

void Graph(benchmark::State& state, bool stored)
{
    CFileInputStream stream(MapName, 65536, 64);
    CType1MapDataBase database(stream, 6);
    size_t arcs = 0;
    for (auto _ : state)
    {
        CRoadGraph graph({&database}, stored, nullptr, !stored, nullptr, nullptr);
        arcs = graph.Arcs().size();
        benchmark::DoNotOptimize(arcs);
    }
    state.counters["arcs"] = double(arcs);
}

void BM_ReadStoredTable(benchmark::State& state)
{
    Graph(state, true);
}
void BM_BuildFromRoads(benchmark::State& state)
{
    Graph(state, false);
}
// The whole route-table step of the compiler but the append: open the map, build the
// graph from its roads and write the table to a file.
void BM_WriteAStarRouteTable(benchmark::State& state)
{
    const std::string routeFile = MapName + ".bench-route";
    for (auto _ : state)
    {
        // As the compiler opens it: the database owns its stream, so that copies of it can
        // read the roads on the thread pool.
        auto stream = std::make_unique<CFileInputStream>(MapName, 65536, 4);
        CType1MapDataBase database(*stream, -1);
        database.SetFileStream(std::move(stream));
        benchmark::DoNotOptimize(WriteAStarRouteTable(database, {}, routeFile));
    }
    std::remove(routeFile.c_str());
}
// The same with the road layers always read side by side on the thread pool, each through a
// copy of the database (by default only from 4 MiB of road data).
void BM_WriteAStarRouteTableLayersOnPool(benchmark::State& state)
{
    SetParallelRoadReadingBytes(0);
    BM_WriteAStarRouteTable(state);
    SetParallelRoadReadingBytes(-1);
}
BENCHMARK(BM_WriteAStarRouteTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteAStarRouteTableLayersOnPool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadStoredTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildFromRoads)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: route_graph_bench <map.qvf1> [benchmark options]\n");
        return 1;
    }
    MapName = argv[1];
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
