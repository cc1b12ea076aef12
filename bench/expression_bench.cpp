// bench-library: base
// The cost of conditions: running a compiled condition once per object, against
// evaluating its text directly, and compiling it.
#include "base/ExpressionEvaluator.h"
#include "base/ExpressionParser.h"

#include <benchmark/benchmark.h>

namespace
{

using namespace Galdrimon;

// A road object: highway=primary, width=7, integer attribute of a primary road.
class TRoadDictionary : public MVariableDictionary
{
public:
    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t>) override
    {
        // An index other than KRoadType gets 641, which is 640 with the lowest bit set, and no
        // predefined lookup fails.
        value.number = index == KRoadType ? 640 : 640 | 1;
        return true;
    }

    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t>) override
    {
        // The condition's third name, tunnel, matches neither branch: Find then returns false and
        // leaves value untouched.
        if (name.View() == u"highway")
            value = MakeTextValue(m_highway);
        else if (name.View() == u"width")
            value = MakeTextValue(m_width);
        else
            return false;
        return true;
    }

private:
    CString m_highway{"primary"};
    // Held as text, although the condition compares width with the number 2.
    CString m_width{"7"};
};

// For the road above no term settles the result early: 'primary' is third in the list, 7 >= 2
// holds, and tunnel is not found.
const char KCondition[] = "highway in { 'motorway', 'trunk', 'primary', 'secondary' } and width >= 2 and !tunnel";

void BM_EvaluateCompiledCondition(benchmark::State& state)
{
    std::vector<TExpressionInstruction> program;
    // Compiled once, outside the loop, so that only evaluation is timed.
    CompileExpression(nullptr, CString(KCondition), program);
    TRoadDictionary road;
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateCondition(&road, program));
}
BENCHMARK(BM_EvaluateCompiledCondition);

void BM_EvaluateConditionText(benchmark::State& state)
{
    CString text(KCondition);
    TRoadDictionary road;
    for (auto _ : state)
        benchmark::DoNotOptimize(EvaluateConditionText(&road, text));
}
BENCHMARK(BM_EvaluateConditionText);

void BM_CompileCondition(benchmark::State& state)
{
    CString text(KCondition);
    for (auto _ : state)
    {
        // A new vector on each pass, so its allocations and release count towards the cost of
        // compiling.
        std::vector<TExpressionInstruction> program;
        CompileExpression(nullptr, text, program);
        benchmark::DoNotOptimize(program.data());
    }
}
BENCHMARK(BM_CompileCondition);

} // namespace

BENCHMARK_MAIN();
