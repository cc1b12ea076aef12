// bench-library: framework
//
// The framework's conversions and measures against what they stand on: 1,000,000 points
// from degrees to display pixels by CFramework::ConvertCoords and by the map view's own
// CMap::ConvertPoints; 200,000 distances by CFramework::Distance and by PROJ's
// geod_inverse; 10,000 polygons of 100 points by CFramework::Area and by PROJ's
// geod_polygonarea. Each pair runs five times, interleaved; the medians and the ratios
// (framework / reference) are printed. A measuring tool, not installed; it writes no files.
#include "BenchTiming.h"
#include "RandomDegrees.h"

#include "draw/Map.h"
#include "framework/Framework.h"
#include "geometry/Geodesy.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"

#include <geodesic.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr size_t KPointCount = 1'000'000;
constexpr size_t KDistanceCount = 200'000;
constexpr size_t KPolygonCount = 10'000;
constexpr size_t KPolygonSize = 100;
// Odd, so that one run lies in the middle when the times are sorted.
constexpr int KRuns = 5;

// Runs f once and returns its time in seconds. The steady clock keeps a change of the system time
// from distorting a run.
template <class F> double Time(F&& f)
{
    const auto start = std::chrono::steady_clock::now();
    f();
    return Seconds(start);
}

} // namespace

int main()
{
    TResult code;
    // Engine, data set and framework build on one another. Each later step is skipped when the one
    // before gave null, so the single check of framework below covers all three, and code still
    // holds the result of the step that failed.
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    TMapDataBaseParam mapParam;
    mapParam.pointFormat = KPointFormat32ndMapUnits;
    mapParam.projection = CString(KDefaultWebMercatorParameters);
    std::shared_ptr<CFrameworkMapDataSet> dataSet =
        engine ? CreateFrameworkMapDataSet(code, engine, std::make_unique<CMemoryMapDataBase>(mapParam)) : nullptr;
    TFrameworkParam param;
    param.Engine = engine;
    param.MapDataSet = dataSet;
    param.StyleSheetText = "<GaldrimonStyleSheet/>";
    param.ViewWidth = 1024;
    param.ViewHeight = 768;
    std::unique_ptr<CFramework> framework = dataSet ? CFramework::Create(code, param) : nullptr;
    if (!framework)
    {
        std::fprintf(stderr, "no framework: code %u\n", code.Code());
        return 1;
    }
    // The memory map holds no objects, so the extent is set by hand, far beyond the roughly 2e7 m
    // that Web Mercator reaches either side of zero.
    framework->Map()->SetMapExtent(TRectFP(-1e9, -1e9, 1e9, 1e9));
    framework->SetScaleDenominator(50000);
    // The framework's own map, not a second one, so both conversions work with the same extent,
    // scale and view size.
    const CMap& map = *framework->Map();

    // The fixed seed gives the same input on every execution. Points, pairs and polygons draw from
    // this one generator in turn, so adding or moving a draw changes all the data after it.
    std::mt19937_64 random(58);
    const std::vector<double> degrees = RandomDegrees(random, KPointCount);
    std::uniform_real_distribution<double> longitude(-180, 180);
    // Web Mercator's square world ends near 85.05 degrees, so these latitudes stay inside it.
    std::uniform_real_distribution<double> latitude(-85, 85);

    std::vector<double> frameworkTimes, mapTimes, work;
    for (int run = 0; run < KRuns; run++)
    {
        // Both conversions overwrite their input, so work is refilled from degrees before each
        // one, outside the timed part. Without the second refill the map would be given display
        // pixels as degrees.
        work = degrees;
        frameworkTimes.push_back(Time([&] {
            // A true result means failure. Stopping here keeps the time of a failed conversion out
            // of the medians.
            if (framework->ConvertCoords(work.data(), work.size(), KCoordTypeDegrees, KCoordTypeDisplay))
                std::abort();
        }));
        work = degrees;
        mapTimes.push_back(Time([&] { map.ConvertPoints(work.data(), work.size(), KCoordTypeDegrees, KCoordTypeDisplay); }));
    }

    // Pairs of points up to a few hundred kilometres apart.
    std::uniform_real_distribution<double> step(-2, 2);
    // Four numbers a pair: longitude and latitude of the first point, then of the second.
    std::vector<double> pairs(4 * KDistanceCount);
    for (size_t i = 0; i < KDistanceCount; i++)
    {
        pairs[4 * i] = longitude(random);
        // Scaled to at most 76.5 degrees, so that a step of up to 2 degrees ends by 78.5, well
        // short of the pole. The longitude has no such margin and may pass 180.
        pairs[4 * i + 1] = latitude(random) * 0.9;
        pairs[4 * i + 2] = pairs[4 * i] + step(random);
        pairs[4 * i + 3] = pairs[4 * i + 1] + step(random);
    }
    const geod_geodesic& geodesic = Wgs84Geodesic();
    std::vector<double> distanceTimes, inverseTimes;
    double sumOurs = 0, sumProj = 0;
    for (int run = 0; run < KRuns; run++)
    {
        // Reset in each run, so the printed difference compares one run's sums, not five. Adding
        // up the results also gives the calls a visible use, which keeps the compiler from
        // dropping them.
        sumOurs = sumProj = 0;
        distanceTimes.push_back(Time([&] {
            for (size_t i = 0; i < KDistanceCount; i++)
                sumOurs += framework->Distance(pairs[4 * i], pairs[4 * i + 1], pairs[4 * i + 2], pairs[4 * i + 3],
                                               KCoordTypeDegrees);
        }));
        inverseTimes.push_back(Time([&] {
            for (size_t i = 0; i < KDistanceCount; i++)
            {
                double s = 0;
                // PROJ takes latitude before longitude, hence the indices 1, 0, 3, 2, where
                // Distance above takes 0, 1, 2, 3. The two null pointers decline the azimuths,
                // which are not needed here.
                geod_inverse(&geodesic, pairs[4 * i + 1], pairs[4 * i], pairs[4 * i + 3], pairs[4 * i + 2], &s, nullptr,
                             nullptr);
                sumProj += s;
            }
        }));
    }

    // Polygons: points on a small wobbly circle about random centres, clockwise.
    std::vector<double> lons(KPolygonCount * KPolygonSize), lats(KPolygonCount * KPolygonSize);
    // Times 0.05, this puts the points 0.04 to 0.06 degrees from the centre along each axis.
    std::uniform_real_distribution<double> wobble(0.8, 1.2);
    for (size_t p = 0; p < KPolygonCount; p++)
    {
        const double cx = longitude(random), cy = latitude(random) * 0.9;
        for (size_t k = 0; k < KPolygonSize; k++)
        {
            // The minus sign makes the ring clockwise: k = 0 lies east of the centre, and k = 25
            // gives -pi/2, which is south. The last point, k = 99, stops one step short of the
            // first, so the ring is closed implicitly and not by a repeated point.
            const double angle = -2 * M_PI * double(k) / KPolygonSize;
            lons[p * KPolygonSize + k] = cx + 0.05 * wobble(random) * std::cos(angle);
            lats[p * KPolygonSize + k] = cy + 0.05 * wobble(random) * std::sin(angle);
        }
    }
    std::vector<double> areaTimes, polygonTimes;
    double areaOurs = 0, areaProj = 0;
    for (int run = 0; run < KRuns; run++)
    {
        areaOurs = areaProj = 0;
        areaTimes.push_back(Time([&] {
            // Longitudes and latitudes are in separate arrays, so the step between values is one
            // double. Polygon p starts at p * 100 in both.
            for (size_t p = 0; p < KPolygonCount; p++)
                areaOurs += framework->Area(TCoordSet(&lons[p * KPolygonSize], &lats[p * KPolygonSize], sizeof(double),
                                                      KPolygonSize),
                                            KCoordTypeDegrees);
        }));
        polygonTimes.push_back(Time([&] {
            for (size_t p = 0; p < KPolygonCount; p++)
            {
                double area = 0, perimeter = 0;
                // Latitudes come first here too, the reverse of the TCoordSet above.
                geod_polygonarea(&geodesic, &lats[p * KPolygonSize], &lons[p * KPolygonSize], int(KPolygonSize), &area,
                                 &perimeter);
                areaProj += area;
            }
        }));
    }

    // Each line pairs the framework's median with its reference, so a ratio above 1 means that the
    // framework took longer.
    const double f = Median(frameworkTimes), m = Median(mapTimes);
    const double d = Median(distanceTimes), g = Median(inverseTimes);
    const double a = Median(areaTimes), q = Median(polygonTimes);
    std::printf("medians of %d runs\n", KRuns);
    std::printf("%zu points degrees->display: CFramework::ConvertCoords %.4f s, CMap::ConvertPoints %.4f s, ratio %.3f\n",
                KPointCount, f, m, f / m);
    std::printf("%zu distances: CFramework::Distance %.4f s, geod_inverse %.4f s, ratio %.3f (sums differ by %.3g m)\n",
                KDistanceCount, d, g, d / g, sumOurs - sumProj);
    // PROJ's polygon counts anticlockwise as positive: the sums have opposite signs.
    std::printf("%zu polygons of %zu points: CFramework::Area %.4f s, geod_polygonarea %.4f s, ratio %.3f (sums differ by "
                "%.3g m2)\n",
                KPolygonCount, KPolygonSize, a, q, a / q, areaOurs + areaProj);
    return 0;
}
