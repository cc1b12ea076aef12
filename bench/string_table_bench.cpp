// bench-library: mapdata
// Costs of the attribute string table during an import: making the code lists of a
// million objects whose attributes come from a realistic vocabulary (a few frequent
// tags, many distinct names), then coding the table.
#include "base/Logger.h"
#include "base/String.h"
#include "mapdata/StringTable.h"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

std::vector<std::string> AttributeTexts(size_t count)
{
    static const char* const tags[] = {"highway=residential", "highway=service", "surface=asphalt", "oneway=yes",
                                       "building=yes", "lit=yes", "maxspeed=30", "landuse=grass"};
    std::mt19937 random(3);
    std::vector<std::string> texts;
    texts.reserve(count);
    for (size_t i = 0; i < count; i++)
    {
        std::string text = random() % 3 ? "Street " + std::to_string(random() % 100000) : std::string();
        for (int k = 0; k < 3; k++)
            text.append(1, '\0').append(tags[random() % 8]);
        text.append(1, '\0').append("addr:housenumber=" + std::to_string(random() % 300));
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace

static void BM_MakeCodeLists(benchmark::State& state)
{
    const std::vector<std::string> texts = AttributeTexts(size_t(state.range(0)));
    for (auto _ : state)
    {
        CStringTable table;
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(table.MakeCodeList(std::string_view(text)));
        state.counters["entries"] = double(table.EntryCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_MakeCodeLists)->Arg(1000000)->Unit(benchmark::kMillisecond);

// Distinct strings only (names and house numbers of a large extract): every one is a new
// entry, so the cost of adding entries shows.
static void BM_AddDistinctStrings(benchmark::State& state)
{
    std::vector<std::string> texts;
    for (int64_t i = 0; i < state.range(0); i++)
        texts.push_back("name=street " + std::to_string(i));
    for (auto _ : state)
    {
        CStringTable table;
        for (const std::string& text : texts)
            benchmark::DoNotOptimize(table.Add(text));
        state.counters["entries"] = double(table.EntryCount());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
}
BENCHMARK(BM_AddDistinctStrings)->Arg(1000000)->Unit(benchmark::kMillisecond);

static void BM_CompressAndExpand(benchmark::State& state)
{
    const int previous = Logger.SetMaxLevel(KLogWarning);
    const std::vector<std::string> texts = AttributeTexts(size_t(state.range(0)));
    for (auto _ : state)
    {
        CStringTable table;
        std::vector<TCodeList*> lists;
        for (const std::string& text : texts)
            lists.push_back(table.MakeCodeList(std::string_view(text)));
        table.Compress();
        size_t units = 0;
        for (const TCodeList* list : lists)
            units += table.CodeListToText(list, false).Length();
        benchmark::DoNotOptimize(units);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * texts.size()));
    Logger.SetMaxLevel(previous);
}
BENCHMARK(BM_CompressAndExpand)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
