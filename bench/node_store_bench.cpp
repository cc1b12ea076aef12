// bench-library: import
// Costs of the OpenStreetMap node store: adding nodes in file order (ascending
// identifiers, as planet extracts are written) and shuffled, sorting, and finding the
// nodes of ways; the bytes per node are reported as a counter.
#include "base/Logger.h"
#include "import/OsmNodeStore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <unistd.h>
#include <vector>

using namespace Galdrimon;

namespace
{

// Identifiers with gaps, as in real extracts: on average one of three is used.
std::vector<int64_t> Identifiers(size_t count, bool shuffled)
{
    std::vector<int64_t> ids(count);
    std::mt19937_64 random(42);
    int64_t id = 1000;
    for (int64_t& i : ids)
    {
        id += 1 + int64_t(random() % 5);
        i = id;
    }
    if (shuffled)
        std::shuffle(ids.begin(), ids.end(), random);
    return ids;
}

void Fill(COsmNodeStore& store, const std::vector<int64_t>& ids)
{
    for (int64_t id : ids)
        store.Add(id, double(id % 360) - 180.0, double(id % 170) - 85.0);
}

// Resident memory of the process in bytes.
double ResidentBytes()
{
    long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE));
}

// Quiets the notices every ten million nodes.
struct TQuietLogger
{
    int previous = Logger.SetMaxLevel(KLogWarning);
    ~TQuietLogger() { Logger.SetMaxLevel(previous); }
};

} // namespace

// Adds nodes in file order (range 1 = 0) or shuffled (1), then sorts.
static void BM_AddAndSort(benchmark::State& state)
{
    TQuietLogger quiet;
    const bool shuffled = state.range(1) != 0;
    const std::vector<int64_t> ids = Identifiers(size_t(state.range(0)), shuffled);
    for (auto _ : state)
    {
        const double before = ResidentBytes();
        COsmNodeStore store(false);
        Fill(store, ids);
        store.Sort();
        state.counters["resident_bytes_per_node"] = (ResidentBytes() - before) / double(ids.size());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * ids.size()));
    state.SetLabel(shuffled ? "shuffled" : "ascending");
}
BENCHMARK(BM_AddAndSort)
    ->Args({1 << 20, 0})
    ->Args({10000000, 0})
    ->Args({1 << 20, 1})
    ->Args({10000000, 1})
    ->Unit(benchmark::kMillisecond);

// Finds in the order ways refer to nodes: mostly near each other, with jumps.
static void BM_Find(benchmark::State& state)
{
    TQuietLogger quiet;
    const size_t count = size_t(state.range(0));
    const std::vector<int64_t> ids = Identifiers(count, false);
    const bool large = state.range(1) != 0;
    const double before = ResidentBytes();
    COsmNodeStore store(large);
    Fill(store, ids);
    store.Sort();
    state.counters["resident_bytes_per_node"] = (ResidentBytes() - before) / double(count);
    std::vector<int64_t> queries(1 << 20);
    std::mt19937_64 random(7);
    size_t at = 0;
    for (int64_t& q : queries)
    {
        at = random() % 8 == 0 ? size_t(random() % count) : std::min(count - 1, at + 1);
        q = ids[at];
    }
    for (auto _ : state)
    {
        int64_t sum = 0;
        for (int64_t q : queries)
            if (const auto p = store.Find(q))
                sum += p->x;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations() * queries.size()));
    state.SetLabel(large ? "direct array" : "sorted vector");
}
BENCHMARK(BM_Find)->Args({10000000, 0})->Args({10000000, 1})->Unit(benchmark::kMillisecond);

// Large mode reached after the vector filled: the move into the direct array.
static void BM_MoveToLargeMode(benchmark::State& state)
{
    TQuietLogger quiet;
    const size_t count = size_t(state.range(0));
    const std::vector<int64_t> ids = Identifiers(count, false);
    for (auto _ : state)
    {
        COsmNodeStore store(false, COsmNodeStore::KDirectLimit, count);
        Fill(store, ids);
        store.Add(ids.back() + 1, 0, 0);
        benchmark::DoNotOptimize(store.Find(ids[count / 2]));
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
}
BENCHMARK(BM_MoveToLargeMode)->Arg(10000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
