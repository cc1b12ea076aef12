// bench-library: geometry
// Costs of the kernel's hot paths on a contour of many points: compact encoding both ways,
// point distance and containment, and contour-to-contour distance.
#include "geometry/CompactContour.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace Galdrimon;

namespace
{

// A closed wavy ring of n points around the origin.
CContour Ring(size_t n, double radius, double offsetX = 0)
{
    CContour contour;
    contour.SetClosed(true);
    for (size_t i = 0; i < n; ++i)
    {
        // The angle stops one step short of a full turn, so the first point is not repeated at the
        // end; the closed flag supplies the last edge.
        const double a = 2 * M_PI * double(i) / double(n);
        // Thirteen waves move the radius by a tenth either way: 1e6 gives 900,000 to 1,100,000.
        const double r = radius * (1 + 0.1 * std::sin(13 * a));
        contour.AppendPoint(TPointFP(offsetX + r * std::cos(a), r * std::sin(a)).Rounded());
    }
    return contour;
}

void EncodeCompact(benchmark::State& state)
{
    // Built before the loop, so only the encoding is timed.
    const COutline outline(Ring(size_t(state.range(0)), 1e6));
    for (auto _ : state)
        benchmark::DoNotOptimize(EncodeCompactPath(outline));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DecodeCompact(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = EncodeCompactPath(COutline(Ring(size_t(state.range(0)), 1e6)));
    for (auto _ : state)
        benchmark::DoNotOptimize(DecodeCompactOutline(bytes.data(), bytes.size()));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DistanceToPoint(benchmark::State& state)
{
    const CContour ring = Ring(size_t(state.range(0)), 1e6);
    // The ring reaches at most 1.1e6 from the origin, so this point lies outside it and the
    // distance is above zero.
    for (auto _ : state)
        benchmark::DoNotOptimize(ring.DistanceToPoint(TPointFP(3e6, 1e5)));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void DistanceToContour(benchmark::State& state)
{
    const CContour a = Ring(size_t(state.range(0)), 1e6);
    // With centres 5e6 apart and a reach of at most 1.1e6 each, the rings stay at least 2.8e6
    // apart and never cross.
    const CContour b = Ring(size_t(state.range(0)), 1e6, 5e6);
    for (auto _ : state)
        benchmark::DoNotOptimize(a.DistanceToContour(b));
    // Items here are pairs of points, so argument 1000 counts 1,000,000 per iteration; this rate
    // does not compare with the per-point rates above.
    state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(0));
}

} // namespace

BENCHMARK(EncodeCompact)->Arg(1000)->Arg(100000);
BENCHMARK(DecodeCompact)->Arg(1000)->Arg(100000);
BENCHMARK(DistanceToPoint)->Arg(1000)->Arg(100000);
BENCHMARK(DistanceToContour)->Arg(100)->Arg(1000);
BENCHMARK_MAIN();
