// bench-library: import
// Importing a 1 arc-second height tile (N48W125.hgt) as heights in metres and as hill
// shading, against the peer tools doing the same work on the same tile (a copy of the
// heights, and hill shading), each run once per iteration as a child process.
#include "import/UsgsHeightDataBase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

using namespace Galdrimon;

namespace
{

const std::string KTile = std::string(GALDRIMON_SHARED_DATA) + "/hgt/N48W125.hgt";

void Import(benchmark::State& state, int32_t kind)
{
    if (!std::filesystem::exists(KTile))
    {
        state.SkipWithError("sample tile not found");
        return;
    }
    for (auto _ : state)
    {
        auto database = CreateUsgsHeightDataBase(KTile, CString(""), kind, TRect(), 315, 45, 2);
        benchmark::DoNotOptimize(database);
    }
}

void Peer(benchmark::State& state, const std::string& command)
{
    if (!std::filesystem::exists(KTile) || std::system("command -v gdaldem >/dev/null 2>&1") != 0)
    {
        state.SkipWithError("sample tile or peer tool not found");
        return;
    }
    const std::string out = (std::filesystem::temp_directory_path() / "usgs-bench.tif").string();
    for (auto _ : state)
        if (std::system((command + " '" + KTile + "' '" + out + "' >/dev/null 2>&1").c_str()) != 0)
            state.SkipWithError("peer tool failed");
    std::filesystem::remove(out);
}

void BM_ImportMetres(benchmark::State& state) { Import(state, 4); }
void BM_ImportShadow(benchmark::State& state) { Import(state, 0); }
void BM_PeerTranslate(benchmark::State& state) { Peer(state, "gdal_translate -q"); }
void BM_PeerHillshade(benchmark::State& state) { Peer(state, "gdaldem hillshade -q -z 2 -s 111120"); }

} // namespace

BENCHMARK(BM_ImportMetres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerTranslate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportShadow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PeerHillshade)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
