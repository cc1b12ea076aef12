// bench-library: compiler
// The address step of the layer builder: 1 million buildings (small squares) and 10000
// postcode points at random places in a one-degree square. The builder runs once without
// and once with the step; the difference is the step's cost (Voronoi cells, chunk trees
// and attribute writes).
#include "BuilderTestDataBase.h"
#include "compiler/LayerBuilder.h"
#include "mapdata/StringTable.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>

namespace
{

using namespace Galdrimon;

constexpr int32_t KDegree = 2097152;

TBuilderTestDataBase& Data()
{
    static TBuilderTestDataBase data;
    static bool made = false;
    if (!made)
    {
        made = true;
        std::mt19937 random(17);
        std::uniform_int_distribution<int32_t> coordinate(0, KDegree - 1);
        for (int i = 0; i < 10000; i++)
        {
            COnCurveMapObject& point = data.Add("postcode", KMapObjectPoint, {{coordinate(random), coordinate(random)}});
            point.SetStringAttribute(CString("pco"), CString(std::to_string(10000 + i).c_str()));
            point.SetStringAttribute(CString("_p"), CString(("Place " + std::to_string(i)).c_str()));
            point.SetStringAttribute(CString("_c"), CString("DE"));
        }
        for (int i = 0; i < 1000000; i++)
        {
            const int32_t x = coordinate(random), y = coordinate(random);
            data.Add("building", KMapObjectPolygon, {{x, y}, {x + 40, y}, {x + 40, y + 40}, {x, y + 40}});
        }
    }
    return data;
}

void Build(benchmark::State& state, bool addresses)
{
    TBuilderTestDataBase& data = Data();
    for (auto _ : state)
    {
        CStringTable strings;
        TLayerBuilderInput input;
        input.strings = &strings;
        input.dataBases = {&data};
        if (addresses)
            input.addressLayers = CString("building");
        CLayerBuilder builder(input, TRect());
        benchmark::DoNotOptimize(builder.Layers().data());
    }
}

void BM_BuilderWithoutAddresses(benchmark::State& state) { Build(state, false); }
BENCHMARK(BM_BuilderWithoutAddresses)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BuilderWithAddresses(benchmark::State& state) { Build(state, true); }
BENCHMARK(BM_BuilderWithAddresses)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
