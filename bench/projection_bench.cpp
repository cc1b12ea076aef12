// bench-library: geometry
//
// Converts 10 million points from degrees to map units twice: with the built-in Web
// Mercator through CProjection, and with PROJ's proj_trans_generic over the same points
// (the transformation PROJ builds for the same system, then scaled to map units). Prints
// both times and their ratio.
#include "BenchTiming.h"
#include "ProjWebMercator.h"

#include "geometry/Projection.h"

#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr size_t KPointCount = 10'000'000;

} // namespace

int main()
{
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::uniform_real_distribution<double> latitude(-85, 85);
    std::vector<double> xs(KPointCount);
    std::vector<double> ys(KPointCount);
    for (size_t i = 0; i < KPointCount; i++)
    {
        xs[i] = longitude(random);
        ys[i] = latitude(random);
    }

    // The built-in Web Mercator, with 32 map units per metre.
    const CProjection projection(TCoordPrecision{0, 5}, CString(KDefaultWebMercatorParameters));
    std::vector<TPoint2<double>> builtIn(KPointCount);
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < KPointCount; i++)
        builtIn[i] = projection.DegreesToMapPoint({xs[i], ys[i]});
    const double builtInSeconds = Seconds(start);

    // PROJ on the same points: arrays of longitudes and latitudes transformed in place.
    const TProjWebMercator peer;
    PJ* const normalized = peer.normalized;
    if (!normalized)
    {
        std::fprintf(stderr, "PROJ could not create the transformation\n");
        return 1;
    }
    std::vector<double> px = xs;
    std::vector<double> py = ys;
    start = std::chrono::steady_clock::now();
    proj_trans_generic(normalized, PJ_FWD, px.data(), sizeof(double), KPointCount, py.data(), sizeof(double), KPointCount,
                       nullptr, 0, 0, nullptr, 0, 0);
    const double scale = projection.MapUnitsPerMetre();
    for (size_t i = 0; i < KPointCount; i++)
    {
        px[i] *= scale;
        py[i] *= scale;
    }
    const double projSeconds = Seconds(start);

    double largestDifference = 0;
    for (size_t i = 0; i < KPointCount; i++)
        largestDifference = std::max({largestDifference, std::fabs(px[i] - builtIn[i].x), std::fabs(py[i] - builtIn[i].y)});

    std::printf("points:                         %zu\n", KPointCount);
    std::printf("built-in Web Mercator:          %.3f s (%.1f ns a point)\n", builtInSeconds, builtInSeconds * 1e9 / KPointCount);
    std::printf("PROJ proj_trans_generic:        %.3f s (%.1f ns a point)\n", projSeconds, projSeconds * 1e9 / KPointCount);
    std::printf("ratio PROJ / built-in:          %.2f\n", projSeconds / builtInSeconds);
    std::printf("largest difference (map units): %.3g\n", largestDifference);
    return 0;
}
