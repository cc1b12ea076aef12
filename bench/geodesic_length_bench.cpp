// bench-library: geometry
// The length of road-sized polylines rounded to whole metres, as the road graph stores it:
// from the chord bounds (TGeodesicLengthBounds), falling back on PROJ's geodesic where the
// bounds straddle a rounding boundary, against PROJ's geodesic for every polyline.
//
//   geodesic_length_bench [benchmark options]
//
// The polylines: 4096 of 2 to 12 points, segments of 1 m to 400 m in random directions,
// around random places between 80 degrees south and north. The counter "settled" is the
// share of polylines whose rounded length the bounds alone gave.
#include "geometry/Geodesy.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

const std::vector<std::vector<TPoint2<double>>>& Polylines()
{
    static const std::vector<std::vector<TPoint2<double>>> polylines = [] {
        std::mt19937_64 random(7);
        std::uniform_real_distribution<double> unit(0, 1);
        std::vector<std::vector<TPoint2<double>>> all(4096);
        for (std::vector<TPoint2<double>>& polyline : all)
        {
            polyline.push_back({360 * unit(random) - 180, 160 * unit(random) - 80});
            const size_t points = 2 + size_t(unit(random) * 11);
            while (polyline.size() < points)
            {
                const double length = 1 + 399 * unit(random);
                const double heading = 6.283185307179586 * unit(random);
                const TPoint2<double> last = polyline.back();
                polyline.push_back({last.x + length * std::sin(heading) / (111000 * std::cos(last.y * 0.0174533)),
                                    last.y + length * std::cos(heading) / 111000});
            }
        }
        return all;
    }();
    return polylines;
}

long ProjRounded(const std::vector<TPoint2<double>>& polyline)
{
    size_t i = 0;
    return std::lround(GeodesicLength([&]() { return i < polyline.size() ? &polyline[i++] : nullptr; }));
}

void BM_ProjGeodesic(benchmark::State& state)
{
    const auto& polylines = Polylines();
    for (auto _ : state)
        for (const auto& polyline : polylines)
            benchmark::DoNotOptimize(ProjRounded(polyline));
    state.SetItemsProcessed(int64_t(state.iterations() * polylines.size()));
}

void BM_ChordBoundsWithFallback(benchmark::State& state)
{
    const auto& polylines = Polylines();
    size_t settled = 0;
    for (auto _ : state)
    {
        settled = 0;
        for (const auto& polyline : polylines)
        {
            TGeodesicLengthBounds bounds;
            for (const TPoint2<double>& p : polyline)
                bounds.Add(p.x, p.y);
            const long lower = std::lround(bounds.Lower());
            if (bounds.Bounded() && lower == std::lround(bounds.Upper()))
            {
                settled++;
                benchmark::DoNotOptimize(lower);
            }
            else
                benchmark::DoNotOptimize(ProjRounded(polyline));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * polylines.size()));
    state.counters["settled"] = double(settled) / double(polylines.size());
}

} // namespace

BENCHMARK(BM_ProjGeodesic);
BENCHMARK(BM_ChordBoundsWithFallback);
BENCHMARK_MAIN();
