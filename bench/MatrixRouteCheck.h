// A router's time and distance matrix over a set of points held cell by cell against the route
// made between each pair of them alone, for the route benchmarks.
#pragma once

#include "base/Result.h"
#include "mapdata/MapDataBase.h"
#include "routing/LocationMatchParam.h"
#include "routing/Route.h"
#include "routing/Router.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace Galdrimon
{

struct TMatrixCheckCounts
{
    // Cells of two positions compared, those the matrix reached, and those that differ.
    size_t compared = 0, reached = 0, differ = 0;
};

/*
Makes the router's matrix over every point (each a start and an end) and then the route of
every pair of two positions alone (FindPath and CreateRoute), and prints each cell where the two
disagree, reached against unreached or time or distance more than 2 s or 2 m apart, as
"<prefix><i> <j> <lon,lat> <lon,lat> matrix=<s>,<m> route=<s>,<m>" (route=error <code> where the
route is refused), the points in degrees to nine places. Throws the matrix's failures.
*/
inline TMatrixCheckCounts CheckMatrixAgainstRoutes(Router::CRouter& router, const std::vector<TRoutePoint>& points,
                                                   CMapDataBase& first, const char* prefix = "")
{
    constexpr uint32_t KNoValue = 0xFFFFFFFF;
    std::vector<TPoint> at;
    for (const TRoutePoint& point : points)
        at.push_back(point.point);
    std::vector<uint32_t> cells;
    router.TimeDistanceMatrix(cells, at, at, TLocationMatchParam());
    TMatrixCheckCounts counts;
    for (size_t i = 0; i < at.size(); i++)
        for (size_t j = 0; j < at.size(); j++)
        {
            // A point to itself is 0 and 0 in the matrix.
            if (at[i] == at[j])
                continue;
            const uint32_t* cell = &cells[2 * (i * at.size() + j)];
            uint32_t code = 0;
            double time = 0, distance = 0;
            try
            {
                router.FindPath(points[i], points[j], 0, nullptr, nullptr);
                const std::unique_ptr<CRoute> route = router.CreateRoute();
                time = route->Time();
                distance = route->Distance();
            }
            catch (const TResult& result)
            {
                code = result.Code();
            }
            counts.compared++;
            counts.reached += cell[0] != KNoValue;
            const bool same = code != 0 ? cell[0] == KNoValue && cell[1] == KNoValue
                                        : cell[0] != KNoValue && std::abs(double(cell[0]) - time) <= 2 &&
                                              std::abs(double(cell[1]) - distance) <= 2;
            if (same)
                continue;
            counts.differ++;
            const TPointFP from = first.MapPointToDegrees(at[i]), to = first.MapPointToDegrees(at[j]);
            std::printf("%s%zu %zu %.9f,%.9f %.9f,%.9f matrix=%u,%u route=", prefix, i, j, from.x, from.y, to.x, to.y,
                        cell[0], cell[1]);
            if (code != 0)
                std::printf("error %u\n", code);
            else
                std::printf("%.1f,%.1f\n", time, distance);
        }
    return counts;
}

} // namespace Galdrimon
