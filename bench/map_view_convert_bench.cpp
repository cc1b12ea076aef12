// bench-library: draw
//
// Converts 1,000,000 points from degrees to display pixels through a map view
// (CMap::ConvertPoints over a Web Mercator map), and the same points with PROJ's
// proj_trans_generic to Web Mercator metres. PROJ does less (no display transform), so the
// ratio is a bound on what the view's conversion costs over the projection itself. Each
// side runs five times; the median times and their ratio are printed, and the largest
// difference of the view's pixels from PROJ's metres put through the view's transform.
#include "BenchTiming.h"
#include "ProjWebMercator.h"
#include "RandomDegrees.h"

#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <proj.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr size_t KPointCount = 1'000'000;
constexpr int KRuns = 5;

} // namespace

int main()
{
    std::mt19937_64 random(42);
    const std::vector<double> degrees = RandomDegrees(random, KPointCount);

    // A view of a Web Mercator map in 1/32 metre units, as compiled maps have them.
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    CMap map(nullptr, {database}, 1024, 768);
    map.SetMapExtent(TRectFP(-1e9, -1e9, 1e9, 1e9));
    map.SetScaleDenominator(50000);

    std::vector<double> view;
    std::vector<double> viewTimes;
    for (int run = 0; run < KRuns; run++)
    {
        view = degrees;
        const auto start = std::chrono::steady_clock::now();
        map.ConvertPoints(view.data(), view.size(), KCoordTypeDegrees, KCoordTypeDisplay);
        viewTimes.push_back(Seconds(start));
    }

    const TProjWebMercator peer;
    PJ* const normalized = peer.normalized;
    if (!normalized)
    {
        std::fprintf(stderr, "PROJ could not create the transformation\n");
        return 1;
    }
    std::vector<double> proj;
    std::vector<double> projTimes;
    for (int run = 0; run < KRuns; run++)
    {
        proj = degrees;
        const auto start = std::chrono::steady_clock::now();
        proj_trans_generic(normalized, PJ_FWD, proj.data(), 2 * sizeof(double), KPointCount, proj.data() + 1,
                           2 * sizeof(double), KPointCount, nullptr, 0, 0, nullptr, 0, 0);
        projTimes.push_back(Seconds(start));
    }
    // PROJ's metres through the view's transform, to check that both did the same work.
    const double unitsPerMetre = database->Projection()->MapUnitsPerMetre();
    double largestDifference = 0;
    for (size_t i = 0; i < KPointCount; i++)
    {
        const TPointFP p =
            map.Transform().MapToDisplayDouble(TPointFP(proj[2 * i] * unitsPerMetre, proj[2 * i + 1] * unitsPerMetre), false);
        largestDifference =
            std::max({largestDifference, std::fabs(p.x - view[2 * i]), std::fabs(p.y - view[2 * i + 1])});
    }

    const double viewSeconds = Median(viewTimes);
    const double projSeconds = Median(projTimes);
    std::printf("points:                                %zu (median of %d runs)\n", KPointCount, KRuns);
    std::printf("CMap::ConvertPoints degrees->display:  %.4f s (%.1f ns a point)\n", viewSeconds,
                viewSeconds * 1e9 / KPointCount);
    std::printf("PROJ proj_trans_generic to Mercator:   %.4f s (%.1f ns a point)\n", projSeconds,
                projSeconds * 1e9 / KPointCount);
    std::printf("ratio PROJ / ConvertPoints:            %.2f\n", projSeconds / viewSeconds);
    std::printf("largest difference (pixels):           %.3g\n", largestDifference);
    return 0;
}
