// bench-library: routing
// Every router kind against the independent reference router over many pairs
// (tests/support/ReferenceCrossCheck.h; the CTest cross-check runs a few dozen per map):
// each .osm file (plain or .gz) is compiled by skelbor with every route-table kind and the
// car, walk, shortest-car and shortest-walk profiles into a temporary folder, pairs of
// points are drawn on the reference network's roads, and every router's route is judged
// under its own cost model against the reference's cheapest route.
//
//   reference_cross_check_bench [-pairs=<n>] [-seed=<n>] [-list] [-routes=<kind>,...]
//                               [-pair=<lon1>,<lat1>,<lon2>,<lat2> -profile=<0-3>] [-matrix=<n>]
//                               <skelbor> <file.osm>...
//
// -routes= checks only the kinds named by their skelbor -route values (such as c,ct1), the
// tiled ones with any tile size (ct1 to ct16, tt1 to tt16; bench/shift_osm.py moves an extract
// across a corner of the degree grid).
// -list prints every pair beyond 1 % of the reference, every pair refused and every extra pair.
// -matrix=<n> holds matrices against single routes instead: per kind and profile (only
// -profile's when given), n points drawn as the pairs are make the router's time and distance
// matrix, and every cell is compared with the route between its two points alone
// (MatrixRouteCheck.h): a line naming the matrix, with -list its points ("point <i> <lon,lat>"),
// each cell that differs, and the line again with "cells=<n> reached=<n> differ=<n>"; a kind
// whose router has no matrix says so.
// -pair describes one pair instead, with profile 0 car, 1 walk, 2 shortest car, 3 shortest
// walk (CReferenceCrossCheck::Describe): the pieces of the reference's route and of every
// router's route laid on the reference network, then judges each kind as a draw of that one
// pair (any pair beyond 1 % of the reference fails).
//
// Prints per file, router kind and profile: the pairs, those within 1 % of the reference and
// beyond 10 %, refused and extra pairs, routes over closed roads between their ends, routes
// whose time is off their roads' by more than 25 %, and the worst pair and the first of
// each finding; "meets" or "fails" the cross-check's thresholds. Default 1000 pairs, seed 1.
#include "BenchMain.h"
#include "MatrixRouteCheck.h"

#include "ReferenceCrossCheck.h"
#include "TemporaryFolder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

int Run(int argc, char** argv)
{
    size_t pairs = 1000;
    uint32_t seed = 1;
    std::vector<std::string> files;
    bool onePair = false;
    CReferenceCrossCheck::TPair pair{};
    size_t profile = 0;
    bool list = false;
    std::vector<std::string> routes;
    size_t matrixPoints = 0;
    bool profileGiven = false;
    for (int i = 1; i < argc; i++)
    {
        if (std::strncmp(argv[i], "-pairs=", 7) == 0)
            pairs = size_t(std::atol(argv[i] + 7));
        else if (std::strncmp(argv[i], "-seed=", 6) == 0)
            seed = uint32_t(std::atol(argv[i] + 6));
        else if (std::strncmp(argv[i], "-pair=", 6) == 0)
            onePair = std::sscanf(argv[i] + 6, "%lf,%lf,%lf,%lf", &pair.lon1, &pair.lat1, &pair.lon2, &pair.lat2) == 4;
        else if (std::strncmp(argv[i], "-routes=", 8) == 0)
        {
            std::string names = argv[i] + 8;
            for (size_t at = 0; at <= names.size();)
            {
                const size_t comma = std::min(names.find(',', at), names.size());
                if (comma > at)
                    routes.push_back(names.substr(at, comma - at));
                at = comma + 1;
            }
        }
        else if (std::strcmp(argv[i], "-list") == 0)
            list = true;
        else if (std::strncmp(argv[i], "-profile=", 9) == 0)
        {
            profile = std::min<size_t>(size_t(std::atol(argv[i] + 9)), 3);
            profileGiven = true;
        }
        else if (std::strncmp(argv[i], "-matrix=", 8) == 0)
            matrixPoints = size_t(std::atol(argv[i] + 8));
        else if (argv[i][0] == '-')
        {
            std::fprintf(stderr, "usage: reference_cross_check_bench [-pairs=<n>] [-seed=<n>] [-list] "
                                 "[-routes=<kind>,...] [-matrix=<n>] <skelbor> <file.osm>...\n");
            return 15;
        }
        else
            files.push_back(argv[i]);
    }
    if (files.size() < 2)
    {
        std::fprintf(stderr, "usage: reference_cross_check_bench [-pairs=<n>] [-seed=<n>] [-list] [-routes=<kind>,...] "
                             "[-matrix=<n>] <skelbor> <file.osm>...\n");
        return 15;
    }
    int failing = 0;
    for (size_t f = 1; f < files.size(); f++)
    {
        CTemporaryFolder folder("reference-cross-check-bench");
        const auto began = std::chrono::steady_clock::now();
        CReferenceCrossCheck check(files[0], files[f], folder.Path(), routes);
        if (check.status() != 0)
        {
            std::fprintf(stderr, "%s: skelbor failed with %d\n%s", files[f].c_str(), check.status(),
                         check.log().c_str());
            return 1;
        }
        std::printf("%s: compiled in %.1f s\n", files[f].c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        const auto profiles = CheckedProfiles();
        if (matrixPoints > 0)
        {
            for (size_t p = profileGiven ? profile : 0; p < (profileGiven ? profile + 1 : profiles.size()); p++)
            {
                const CReferenceRoadNetwork network(check.Osm(), profiles[p].profile);
                const CReferenceRouter reference(network);
                std::vector<TRoutePoint> points;
                for (const auto& drawn : CReferenceCrossCheck::Pairs(reference, (matrixPoints + 1) / 2, seed))
                    for (const auto& [lon, lat] :
                         {std::pair{drawn.lon1, drawn.lat1}, std::pair{drawn.lon2, drawn.lat2}})
                        if (points.size() < matrixPoints)
                        {
                            TRoutePoint point;
                            point.point = check.Maps().front()->database->DegreesToMapPointInt(lon, lat);
                            points.push_back(point);
                        }
                for (const auto& kind : check.Maps())
                {
                    const std::string where = files[f] + ", " + kind->kind.name + ", " + profiles[p].name +
                                              ": matrix of " + std::to_string(points.size()) + " points";
                    if (!CReferenceCrossCheck::UseProfile(*kind->router, p, profiles[p].profile))
                    {
                        std::printf("%s: profile not stored\n", where.c_str());
                        continue;
                    }
                    std::printf("%s\n", where.c_str());
                    if (list)
                        for (size_t i = 0; i < points.size(); i++)
                        {
                            const TPointFP degrees = kind->database->MapPointToDegrees(points[i].point);
                            std::printf("    point %zu %.9f,%.9f\n", i, degrees.x, degrees.y);
                        }
                    try
                    {
                        const TMatrixCheckCounts counts =
                            CheckMatrixAgainstRoutes(*kind->router, points, *kind->database, "    ");
                        std::printf("%s: cells=%zu reached=%zu differ=%zu\n", where.c_str(), counts.compared,
                                    counts.reached, counts.differ);
                    }
                    catch (const TResult& result)
                    {
                        std::printf("%s: %s\n", where.c_str(),
                                    result.Code() == KErrorUnimplemented
                                        ? "no matrix"
                                        : ("error " + std::to_string(result.Code())).c_str());
                    }
                    std::fflush(stdout);
                }
            }
            continue;
        }
        // One pair is described road by road and then judged as a draw of that pair alone.
        for (size_t p = onePair ? profile : 0; p < (onePair ? profile + 1 : profiles.size()); p++)
        {
            const CReferenceRoadNetwork network(check.Osm(), profiles[p].profile);
            const CReferenceRouter reference(network);
            if (onePair)
                std::printf("%s", check.Describe(p, pair, reference).c_str());
            const auto drawn = onePair ? std::vector<CReferenceCrossCheck::TPair>{pair}
                                       : CReferenceCrossCheck::Pairs(reference, pairs, seed);
            const auto figures = check.Run(p, drawn, reference);
            for (size_t k = 0; k < figures.size(); k++)
            {
                const bool met = figures[k].Met();
                failing += met ? 0 : 1;
                std::printf("%s, %s, %s: %s: %s\n", files[f].c_str(), check.Maps()[k]->kind.name, profiles[p].name,
                            met ? "meets" : "fails", figures[k].Text().c_str());
                if (list)
                {
                    for (const std::string& pair : figures[k].beyond_1_percent)
                        std::printf("    beyond 1 %%: %s\n", pair.c_str());
                    for (const std::string& pair : figures[k].refused_pairs)
                        std::printf("    refused: %s\n", pair.c_str());
                    for (const std::string& pair : figures[k].extra_pairs)
                        std::printf("    extra: %s\n", pair.c_str());
                }
            }
            std::fflush(stdout);
        }
    }
    std::printf("%d router kinds and profiles fail the thresholds\n", failing);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    CTemporaryFolder::RemoveFoldersOnTermination();
    return RunReportingFailures(Run, argc, argv);
}
