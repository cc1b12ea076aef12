// bench-library: draw
// Compares every cell of the TECH router's time and distance matrix with the route that
// FindPath and the route assembly make between the same two points:
//
//   tech_matrix_check_bench [-storedprofile=<i>] [-points=<n>] [-seed=<s>] [-write=<file>] [-all] <map.qvf1>
//
// The points, drawn the same for the same seed: a third anywhere in the map's extent, a third
// in the middle of a segment of a road of the "_route" layer, a third a few metres (up to 8)
// along a road from one of its ends and up to 3 m off it. Prints each cell that differs: one
// reached and the other not, or a length more than 2 % + 5 m or a time more than 10 % + 5 s
// from the route's (-all: every cell, those that agree too); then a summary line. -write
// writes the points (longitude,latitude, one a line) for route_bench -output=matrix.
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/Route.h"
#include "routing/RoutingMap.h"
#include "routing/TECHRouter.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

constexpr uint32_t KNone = 0xFFFFFFFF;

struct TDegrees
{
    double x, y;
};

std::vector<TDegrees> CheckPoints(CMapDataBase& db, size_t count, uint32_t seed)
{
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&db}, query, objects);
    if (objects.empty())
        throw TResult(KErrorNoRoadsNearStartOfRoute);
    const TRectFP extent = db.ExtentInDegrees();
    std::mt19937 random(seed);
    const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
    const auto degrees = [&](const TPoint& p)
    {
        const TPointFP d = db.MapPointToDegrees(p);
        return TDegrees{d.x, d.y};
    };
    std::vector<TDegrees> points;
    while (points.size() < count)
    {
        const int kind = int(points.size() % 3);
        if (kind == 0)
        {
            points.push_back({uniform(extent.minX, extent.maxX), uniform(extent.minY, extent.maxY)});
            continue;
        }
        const TContour contour = objects[random() % objects.size()]->ContourAt(0);
        if (contour.PointCount() < 2)
            continue;
        if (kind == 1)
        {
            const size_t k = random() % (contour.PointCount() - 1);
            const TDegrees a = degrees(contour.XY(k)), b = degrees(contour.XY(k + 1));
            points.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2});
            continue;
        }
        const bool front = random() % 2 == 0;
        const size_t last = contour.PointCount() - 1;
        const TDegrees a = degrees(contour.XY(front ? 0 : last)), b = degrees(contour.XY(front ? 1 : last - 1));
        const double metresX = 111320.0 * std::cos(a.y * M_PI / 180), metresY = 110574.0;
        const double dx = (b.x - a.x) * metresX, dy = (b.y - a.y) * metresY;
        const double length = std::hypot(dx, dy);
        if (length < 1)
            continue;
        const double along = std::min(uniform(0.5, 8), length), off = uniform(-3, 3);
        const double ux = dx / length, uy = dy / length;
        points.push_back({a.x + (ux * along - uy * off) / metresX, a.y + (uy * along + ux * off) / metresY});
    }
    return points;
}

int Run(int argc, char** argv)
{
    int32_t profile = 0;
    size_t count = 60;
    uint32_t seed = 1;
    std::string write, path;
    bool all = false;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        if (arg.rfind("-storedprofile=", 0) == 0)
            profile = std::atoi(arg.c_str() + 15);
        else if (arg.rfind("-points=", 0) == 0)
            count = size_t(std::atol(arg.c_str() + 8));
        else if (arg.rfind("-seed=", 0) == 0)
            seed = uint32_t(std::atol(arg.c_str() + 6));
        else if (arg == "-all")
            all = true;
        else if (arg.rfind("-write=", 0) == 0)
            write = arg.substr(7);
        else
            path = arg;
    }
    if (path.empty())
    {
        std::fprintf(stderr, "usage: tech_matrix_check_bench [-storedprofile=<i>] [-points=<n>] [-seed=<s>] "
                             "[-write=<file>] [-all] <map.qvf1>\n");
        return 15;
    }
    CType1MapDataAccessor accessor;
    std::vector<std::shared_ptr<CMapDataBase>> databases{
        std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(path.c_str())))};
    CMap map(databases);
    CMapDataBase& db = *map.MapDataBases().front();
    Router::CTECHRouter router(map, map.MapDataBases(), KSectionRouteTurnExpandedContractionHierarchy);
    router.SelectStoredProfile(profile);

    // To 7 decimals, as written, so that route_bench given the points written joins them alike.
    std::vector<TDegrees> degrees = CheckPoints(db, count, seed);
    for (TDegrees& d : degrees)
        d = {std::round(d.x * 1e7) / 1e7, std::round(d.y * 1e7) / 1e7};
    std::vector<TPoint> points;
    for (const TDegrees& d : degrees)
        points.push_back(db.DegreesToMapPointInt(d.x, d.y));
    if (!write.empty())
    {
        FILE* file = std::fopen(write.c_str(), "w");
        if (!file)
            throw TResult(KErrorIo);
        for (const TDegrees& d : degrees)
            std::fprintf(file, "%.7f,%.7f\n", d.x, d.y);
        std::fclose(file);
    }
    std::vector<uint32_t> matrix;
    router.TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());

    size_t cells = 0, bothNone = 0, close = 0, far = 0, matrixOnly = 0, routeOnly = 0;
    for (size_t k = 0; k < points.size(); k++)
        for (size_t l = 0; l < points.size(); l++)
        {
            if (k == l)
                continue;
            cells++;
            const uint32_t time = matrix[2 * (k * points.size() + l)],
                           distance = matrix[2 * (k * points.size() + l) + 1];
            TRoutePoint start, end;
            start.point = points[k];
            end.point = points[l];
            std::optional<std::pair<double, double>> route;
            uint64_t cost = 0;
            try
            {
                router.FindPath(start, end, 0, &cost, nullptr);
                CRoute made;
                router.AppendPathToRoute(made);
                route.emplace(made.Time(), made.Distance());
            }
            catch (const TResult&)
            {
            }
            const char* what = nullptr;
            if (!route && distance == KNone)
                bothNone++;
            else if (!route)
            {
                matrixOnly++;
                what = "matrix only";
            }
            else if (distance == KNone)
            {
                routeOnly++;
                what = "route only";
            }
            else if (std::abs(double(distance) - route->second) <= 0.02 * route->second + 5 &&
                     std::abs(double(time) - route->first) <= 0.1 * route->first + 5)
                close++;
            else
            {
                far++;
                what = "differs";
            }
            if (what || all)
                std::printf("%s: %zu %zu %.7f,%.7f %.7f,%.7f matrix %u s %u m route %.0f s %.0f m cost %llu\n",
                            what ? what : "agrees", k, l, degrees[k].x, degrees[k].y, degrees[l].x, degrees[l].y, time,
                            distance, route ? route->first : -1.0, route ? route->second : -1.0, (unsigned long long)cost);
        }
    std::printf("cells=%zu unreached=%zu close=%zu differ=%zu matrix_only=%zu route_only=%zu\n", cells, bothNone, close,
                far, matrixOnly, routeOnly);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try
    {
        return Run(argc, argv);
    }
    catch (const TResult& result)
    {
        std::fprintf(stderr, "error: %u\n", result.Code());
        return 1;
    }
}
