// bench-library: base
// Costs of the text layer's hot paths: appending, UTF-8 in and out, attribute lookup and
// number parsing.
#include "base/AttributeString.h"
#include "base/String.h"

#include <benchmark/benchmark.h>

#include <string>

using namespace Galdrimon;

// Times CString operations and ParseDouble. Each function prepares its input before the timed loop
// and passes the result to DoNotOptimize, so that the compiler cannot drop the work. Where the
// input size varies, items or bytes processed are reported too, so that runs of different sizes
// can be compared as rates.
static void BM_AppendUnits(benchmark::State& state)
{
    const size_t count = size_t(state.range(0));
    for (auto _ : state)
    {
        CString s;
        for (size_t i = 0; i < count; i++)
            s.Append(char16_t('a' + i % 26));
        benchmark::DoNotOptimize(s.Text());
    }
    state.SetItemsProcessed(int64_t(state.iterations() * count));
}
// Range steps by its default factor of 8: 16, 64, 512, 4096, 32768 and 65536 units.
BENCHMARK(BM_AppendUnits)->Range(16, 1 << 16);

// Adds whole phrases of 27 bytes, so no multi-byte character is cut and the result can exceed the
// request: 24 gives 27 bytes, 4096 gives 4104. The literal is split after \x9F because the e that
// follows would be read as another hex digit.
static std::string MixedUtf8(size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "Stra\xC3\x9F" "e \xD0\x9C\xD0\xB8\xD1\x80 \xE6\x9D\xB1\xE4\xBA\xAC road ";
    return text;
}

static void BM_FromUtf8(benchmark::State& state)
{
    const std::string ascii(size_t(state.range(0)), 'x');
    const std::string mixed = MixedUtf8(size_t(state.range(0)));
    const std::string& text = state.range(1) ? mixed : ascii;
    for (auto _ : state)
    {
        CString s(text);
        benchmark::DoNotOptimize(s.Text());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * text.size()));
}
BENCHMARK(BM_FromUtf8)->ArgsProduct({{24, 4096}, {0, 1}});

static void BM_ToUtf8(benchmark::State& state)
{
    const CString s(MixedUtf8(size_t(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(s.ToUtf8());
    state.SetItemsProcessed(int64_t(state.iterations() * s.Length()));
}
BENCHMARK(BM_ToUtf8)->Arg(24)->Arg(4096);

static void BM_Attribute(benchmark::State& state)
{
    CString s(u"Main Street");
    s.SetAttribute("highway", "primary");
    s.SetAttribute("ref", "A1");
    s.SetAttribute("maxspeed", "30 mph");
    s.SetAttribute("name:en", "Main Street");
    const CString key(u"name:en");
    for (auto _ : state)
        benchmark::DoNotOptimize(s.Attribute(key).Length());
}
BENCHMARK(BM_Attribute);

static void BM_ParseDouble(benchmark::State& state)
{
    const char16_t text[] = u"-12345.6789e-3";
    for (auto _ : state)
        benchmark::DoNotOptimize(ParseDouble(text, size_t(-1), nullptr));
}
BENCHMARK(BM_ParseDouble);

BENCHMARK_MAIN();
