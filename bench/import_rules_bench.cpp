// bench-library: import
// The cost of the built-in import rules per source object (a road, a building, a node with
// a few tags, an untagged node), and of loading the built-in rules document.
#include "import/ImportRules.h"
#include "import/ObjectInput.h"
#include "import/StandardImportRules.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace Galdrimon;
using namespace Galdrimon::ImportRules;

class TBenchInput : public CObjectInput
{
public:
    double Size() override { return 25; }
};

const std::vector<std::vector<std::pair<const char*, const char*>>> KObjects = {
    {{"highway", "residential"}, {"name", "Elm Street"}, {"oneway", "yes"}, {"maxspeed", "30"}, {"surface", "asphalt"}},
    {{"building", "yes"}, {"building:levels", "3"}, {"addr:housenumber", "12"}, {"addr:street", "Elm Street"}},
    {{"amenity", "cafe"}, {"name", "Corner"}, {"opening_hours", "Mo-Fr 08:00-18:00"}},
    {{"source", "survey"}},
};

void BM_RunStandardRules(benchmark::State& state)
{
    std::unique_ptr<CRuleSet> set;
    TResult result;
    LoadStandardImportRules(set, result, 7, 1);
    CRuleArrayForFile& rules = *set->FindRulesForFile(CString("x.osm"));
    const auto& object = KObjects[size_t(state.range(0))];
    TBenchInput input;
    TOutputList outputs;
    for (auto _ : state)
    {
        input.Clear();
        input.SetKind(object.size() > 3 ? 1 : 0);
        for (const auto& [key, value] : object)
            input.AddAttribute(key, value);
        RunRules(input, rules, outputs, 1);
        benchmark::DoNotOptimize(outputs.data());
    }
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
