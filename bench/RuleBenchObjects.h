// The source objects that the import-rule benchmarks run their rules on (a road, a
// building, a café node and a node with one uninteresting tag), and the timed loop.
#pragma once

#include "import/ImportRules.h"
#include "import/ObjectInput.h"

#include <benchmark/benchmark.h>

#include <utility>
#include <vector>

namespace Galdrimon
{

class TBenchInput : public ImportRules::CObjectInput
{
public:
    double Size() override { return 25; }
};

inline const std::vector<std::vector<std::pair<const char*, const char*>>> KBenchObjects = {
    {{"highway", "residential"}, {"name", "Elm Street"}, {"oneway", "yes"}, {"maxspeed", "30"}, {"surface", "asphalt"}},
    {{"building", "yes"}, {"building:levels", "3"}, {"addr:housenumber", "12"}, {"addr:street", "Elm Street"}},
    {{"amenity", "cafe"}, {"name", "Corner"}, {"opening_hours", "Mo-Fr 08:00-18:00"}},
    {{"source", "survey"}},
};

// Times the rules on the object chosen by the benchmark's argument. With setKind, an
// object of more than three tags is given kind 1 (a way), any other kind 0.
inline void RunRulesOnBenchObject(benchmark::State& state, ImportRules::CRuleArrayForFile& rules, bool setKind)
{
    const auto& object = KBenchObjects[size_t(state.range(0))];
    TBenchInput input;
    ImportRules::TOutputList outputs;
    for (auto _ : state)
    {
        input.Clear();
        if (setKind)
            input.SetKind(object.size() > 3 ? 1 : 0);
        for (const auto& [key, value] : object)
            input.AddAttribute(key, value);
        ImportRules::RunRules(input, rules, outputs, 1);
        benchmark::DoNotOptimize(outputs.data());
    }
}

} // namespace Galdrimon
