// bench-library: import
// Costs of assembling the rings of large polygon relations, to see that they grow near
// linearly with the number of members: an outer ring cut into open ways given in shuffled
// order around a grid of courtyards that touch their neighbours at corners, and a checkerboard
// of closed squares touching at every corner (every corner a shared node).
#include "import/OsmRingAssembly.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

using TWayPoints = std::vector<std::vector<TPoint>>;

std::vector<TPoint> Square(int32_t x, int32_t y, int32_t size)
{
    return {{x, y}, {x + size, y}, {x + size, y + size}, {x, y + size}, {x, y}};
}

std::vector<TOsmRingWay> Members(const TWayPoints& ways, size_t outerCount)
{
    std::vector<TOsmRingWay> members;
    for (size_t i = 0; i < ways.size(); i++)
        members.push_back({ways[i].data(), ways[i].size(), i < outerCount});
    return members;
}

// side x side courtyards in cells of 10 units, half of them touching their diagonal
// neighbours at corners, inside an outer square cut into open ways of 10 units.
void BM_OuterOfOpenWaysAroundTouchingCourtyards(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    const int32_t extent = side * 10 + 10;
    TWayPoints ways;
    std::vector<TPoint> boundary;
    for (int32_t x = 0; x < extent; x += 10)
        boundary.emplace_back(x, 0);
    for (int32_t y = 0; y < extent; y += 10)
        boundary.emplace_back(extent, y);
    for (int32_t x = extent; x > 0; x -= 10)
        boundary.emplace_back(x, extent);
    for (int32_t y = extent; y > 0; y -= 10)
        boundary.emplace_back(0, y);
    boundary.push_back(boundary.front());
    for (size_t i = 0; i + 1 < boundary.size(); i++)
        ways.push_back({boundary[i], boundary[i + 1]});
    std::shuffle(ways.begin(), ways.end(), std::mt19937(7));
    const size_t outerCount = ways.size();
    for (int32_t i = 0; i < side; i++)
        for (int32_t j = 0; j < side; j++)
        {
            // Courtyards filling their cells share corners with their diagonal neighbours;
            // the others stand alone.
            if ((i + j) % 2 == 0)
                ways.push_back(Square(5 + i * 10, 5 + j * 10, 10));
            else
                ways.push_back(Square(6 + i * 10, 6 + j * 10, 8));
        }
    const std::vector<TOsmRingWay> members = Members(ways, outerCount);
    TOsmRings rings;
    for (auto _ : state)
    {
        AssembleOsmRings(members, rings);
        benchmark::DoNotOptimize(rings.rings.data());
    }
    state.counters["members"] = double(members.size());
    state.counters["rings"] = double(rings.rings.size());
    state.SetComplexityN(int64_t(members.size()));
}
BENCHMARK(BM_OuterOfOpenWaysAroundTouchingCourtyards)->RangeMultiplier(4)->Range(8, 128)->Complexity();

// side x side squares of a checkerboard's dark fields, all outer, touching at every corner.
void BM_CheckerboardOfTouchingSquares(benchmark::State& state)
{
    const int32_t side = int32_t(state.range(0));
    TWayPoints ways;
    for (int32_t i = 0; i < side; i++)
        for (int32_t j = 0; j < side; j++)
            if ((i + j) % 2 == 0)
                ways.push_back(Square(i * 10, j * 10, 10));
    const std::vector<TOsmRingWay> members = Members(ways, ways.size());
    TOsmRings rings;
    for (auto _ : state)
    {
        AssembleOsmRings(members, rings);
        benchmark::DoNotOptimize(rings.rings.data());
    }
    state.counters["members"] = double(members.size());
    state.SetComplexityN(int64_t(members.size()));
}
BENCHMARK(BM_CheckerboardOfTouchingSquares)->RangeMultiplier(4)->Range(8, 128)->Complexity();

} // namespace

BENCHMARK_MAIN();
