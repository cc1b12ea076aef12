// bench-library: import
// The cost of the built-in import rules per source object (a road, a building, a node with
// a few tags, an untagged node), and of loading the built-in rules document.
#include "RuleBenchObjects.h"

#include "import/StandardImportRules.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace Galdrimon;
using namespace Galdrimon::ImportRules;

void BM_RunStandardRules(benchmark::State& state)
{
    std::unique_ptr<CRuleSet> set;
    TResult result;
    LoadStandardImportRules(set, result, 7, 1);
    RunRulesOnBenchObject(state, *set->FindRulesForFile(CString("x.osm")), true);
}
BENCHMARK(BM_RunStandardRules)->DenseRange(0, 3);

void BM_LoadStandardRules(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::unique_ptr<CRuleSet> set;
        TResult result;
        LoadStandardImportRules(set, result, 7, 1);
        benchmark::DoNotOptimize(set.get());
    }
}
BENCHMARK(BM_LoadStandardRules);

} // namespace

BENCHMARK_MAIN();
