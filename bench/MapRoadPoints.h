// Random route points on a map's own roads, for the route benchmarks: any map gives pairs
// that lie on roads a profile may use, where a box of coordinates fits one map only.
#pragma once

#include "mapdata/MapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

namespace Galdrimon
{

struct TMapRoadPair
{
    // Degrees: the start's longitude and latitude, then the end's.
    double x0, y0, x1, y1;
};

/*
count pairs of points on the roads of the databases that the profile may use without
restriction (each point on an arc chosen by length, at a random place along one of its
segments), the same for the same seed. With an area (degrees west, south, east, north) only
the roads' points inside it are kept, drawn again until count are found or the area proves
empty. Throws the road graph's codes.
*/
inline std::vector<TMapRoadPair> MapRoadPairs(const std::vector<CMapDataBase*>& databases, size_t count,
                                              uint32_t seed, const TRouteProfile& profile = TRouteProfile(),
                                              const double* area = nullptr)
{
    CRoadGraph graph(databases, false, nullptr, true, nullptr, nullptr);
    TCompiledProfile compiled;
    compiled.Compile(profile, nullptr, graph.HasHeights(), graph.ExtendedRoadTypes());
    const auto& arcs = graph.Arcs();
    std::vector<double> cumulative;
    double total = 0;
    for (uint32_t a = 0; a < arcs.size(); a++)
    {
        uint32_t there = 0, back = 0;
        graph.AddArcCost(there, compiled, a, arcs[a].start_node, false);
        graph.AddArcCost(back, compiled, a, arcs[a].end_node, false);
        const bool open = there != KImpassable || back != KImpassable;
        cumulative.push_back(total += open && arcs[a].point_count >= 2 ? std::max<uint32_t>(arcs[a].length, 1) : 0);
    }
    std::vector<TMapRoadPair> pairs;
    if (total <= 0)
        return pairs;
    CMapDataBase& first = *databases.front();
    std::mt19937 random(seed);
    const auto point = [&](double& x, double& y)
    {
        const double at = std::uniform_real_distribution<double>(0, total)(random);
        const size_t a = std::min(size_t(std::lower_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin()),
                                  arcs.size() - 1);
        const TRoadArc& arc = arcs[a];
        std::unique_ptr<CMapObject> holder;
        const TContour contour = graph.ArcContour(arc, holder);
        const size_t k = arc.first_point + random() % std::max<uint32_t>(arc.point_count - 1, 1);
        const TPoint p = contour.XY(k), q = contour.XY(std::min<size_t>(k + 1, contour.PointCount() - 1));
        const double f = std::uniform_real_distribution<double>(0, 1)(random);
        const TPointFP d = first.MapPointToDegrees(
            TPoint(int32_t(std::lround(p.x + f * (q.x - p.x))), int32_t(std::lround(p.y + f * (q.y - p.y)))));
        x = d.x;
        y = d.y;
        return !area || (x >= area[0] && y >= area[1] && x <= area[2] && y <= area[3]);
    };
    for (size_t drawn = 0; pairs.size() < count && drawn < 1000 * (count + 1); drawn++)
    {
        TMapRoadPair pair{};
        if (point(pair.x0, pair.y0) && point(pair.x1, pair.y1))
            pairs.push_back(pair);
    }
    return pairs;
}

} // namespace Galdrimon
