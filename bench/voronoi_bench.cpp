// bench-library: import
// The Voronoi diagram of random points: this library's sweep against GEOS's diagram of the
// same points (built on a Delaunay triangulation), at 10,000 and 1,000,000 points. The
// ratio of the two times is the figure of interest.
#include "import/VoronoiDiagram.h"

#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

// The seed is fixed, so calls with the same count return the same points and both benchmarks time
// identical input; a different seed in one of them would make the ratio meaningless.
std::vector<TVoronoiPoint> RandomPoints(size_t count)
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> coordinate(0, 1000000);
    std::vector<TVoronoiPoint> points(count);
    for (TVoronoiPoint& p : points)
        p = {coordinate(random), coordinate(random)};
    return points;
}

void GaldrimonVoronoi(benchmark::State& state)
{
    const std::vector<TVoronoiPoint> points = RandomPoints(size_t(state.range(0)));
    // One diagram is passed to every iteration and freed after the loop, so its final release is
    // not timed.
    TVoronoiDiagram diagram;
    for (auto _ : state)
    {
        GenerateVoronoiDiagram(int32_t(points.size()), points.data(), nullptr, diagram);
        benchmark::DoNotOptimize(diagram.siteCount);
    }
    FreeVoronoiDiagram(diagram);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Handles both notices and errors of GEOS and drops them, so a failing GEOS call prints nothing
// here.
void Message(const char*, ...)
{
}

void GeosVoronoi(benchmark::State& state)
{
    const std::vector<TVoronoiPoint> points = RandomPoints(size_t(state.range(0)));
    GEOSContextHandle_t geos = initGEOS_r(Message, Message);
    std::vector<GEOSGeometry*> geometries;
    for (const TVoronoiPoint& p : points)
        geometries.push_back(GEOSGeom_createPointFromXY_r(geos, p.x, p.y));
    // The collection takes ownership of the points: destroying multiPoint frees them, and they
    // must not be destroyed one by one.
    GEOSGeometry* multiPoint =
        GEOSGeom_createCollection_r(geos, GEOS_MULTIPOINT, geometries.data(), unsigned(geometries.size()));
    // Coordinates run from 0 to 1000000, so the box leaves 10 units around the points.
    GEOSGeometry* box = GEOSGeom_createRectangle_r(geos, -10, -10, 1000010, 1000010);
    for (auto _ : state)
    {
        GEOSGeometry* cells = GEOSVoronoiDiagram_r(geos, multiPoint, box, 0, 0);
        benchmark::DoNotOptimize(cells);
        // Each result is a new geometry, so its release is part of the measured time.
        GEOSGeom_destroy_r(geos, cells);
    }
    GEOSGeom_destroy_r(geos, box);
    GEOSGeom_destroy_r(geos, multiPoint);
    // The context goes last, because the destroy calls above still use it.
    finishGEOS_r(geos);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(GaldrimonVoronoi)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(GeosVoronoi)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
