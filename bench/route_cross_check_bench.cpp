// bench-library: routing
// The cross-check of every router kind (tests/support/RouteCrossCheck.h) over many random
// pairs of points: each .osm file is compiled by skelbor with every route-table kind into a
// temporary folder, and for each pair every router's route is held against the reference
// searches and against A*'s route on the same path. Prints the number of pairs and of
// findings of each check, then every finding.
//
//   route_cross_check_bench [-pairs=<n>] [-seed=<n>] [-profile=car|walk|bike|hike|shortest-car|shortest-walk|<file>]
//                           [-slack=<cost units>] [-pair=<x1>,<y1>,<x2>,<y2>] [-figures] [-headed] [-missed]
//                           [-heading=<dx>,<dy>]
//                           <skelbor> <file.osm>...
//
// -pair describes one pair of points (map coordinates, or degrees) instead: every router's answer and the references'
// (-heading=<dx>,<dy> gives its start a heading, map units).
// -figures prints a line of figures per pair instead of the findings (RouteCrossCheck.h,
// Figures). -headed routes from starts that give a heading along their road (as after a
// missed turn) and prints the routes of the other routers longer than A*'s and the
// turn-expanded router's by more than a fifth and 100 m, and the routes whose length or time
// is not their path's (RouteCrossCheck.h, CheckPath); -missed does the same from missed turns
// (RouteCrossCheck.h, RandomMissedTurns). Both also sum up, per router, how many routes turn
// round at their start (their path goes back against the heading within its first 30 metres)
// and the median and largest length of the others, the routes that drive on, and where each
// router turns round while A* drives on, or the other way round, by how much the route that
// drives on is longer.
// 1,000 pairs, seed 2026, the car profile and a slack of 2,000 cost units (about 3.5 s) by
// default. Exits with 1 when there are findings, 15 for a bad command line.
#include "NamedRouteProfile.h"
#include "RouteCrossCheck.h"
#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "routing/AStarRouter.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

[[noreturn]] void Usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "error: %s\nusage: route_cross_check_bench [-pairs=<n>] [-seed=<n>] "
                 "[-profile=car|walk|bike|hike|shortest-car|shortest-walk|<file>] [-slack=<cost units>] <skelbor> <file.osm>...\n",
                 problem.c_str());
    std::exit(int(KErrorInvalidArgument));
}

// Whether the route leaves its start against the heading: the first of its points 30 metres
// or more from the start lies behind the start.
bool TurnsRoundAtStart(const TRouteRun& run, const TPoint& start, const TPoint& heading, double unitsPerMetre)
{
    for (const TPoint& point : run.path)
    {
        const double dx = double(point.x) - start.x, dy = double(point.y) - start.y;
        if (std::hypot(dx, dy) >= 30 * unitsPerMetre)
            return dx * heading.x + dy * heading.y < 0;
    }
    return false;
}

// The value at the fraction of the sorted values (0 for none).
double Quantile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(fraction * double(values.size())))];
}

} // namespace

int main(int argc, char** argv)
{
    CTemporaryFolder::RemoveFoldersOnTermination();
    size_t pairs = 1000;
    uint32_t seed = 2026;
    uint32_t slack = 2000;
    std::string profileName = "car";
    bool describe = false;
    bool figures = false;
    bool headed = false;
    bool missed = false;
    // The heading of -pair's start (map units).
    TPoint heading(0, 0);
    // Map coordinates, or degrees when they hold a decimal point.
    double pair[4] = {0, 0, 0, 0};
    bool pairInDegrees = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const auto number = [&](const char* prefix, auto& value)
        {
            const size_t n = std::strlen(prefix);
            if (arg.compare(0, n, prefix) != 0)
                return false;
            char* end = nullptr;
            const unsigned long long v = std::strtoull(arg.c_str() + n, &end, 10);
            if (end == arg.c_str() + n || *end)
                Usage("bad number in " + arg);
            value = std::remove_reference_t<decltype(value)>(v);
            return true;
        };
        if (number("-pairs=", pairs) || number("-seed=", seed) || number("-slack=", slack))
            continue;
        if (arg.compare(0, 6, "-pair=") == 0)
        {
            if (std::sscanf(arg.c_str() + 6, "%lf,%lf,%lf,%lf", &pair[0], &pair[1], &pair[2], &pair[3]) != 4)
                Usage("bad pair " + arg);
            describe = true;
            pairInDegrees = arg.find('.') != std::string::npos;
        }
        else if (arg == "-figures")
            figures = true;
        else if (arg == "-headed")
            headed = true;
        else if (arg == "-missed")
            headed = missed = true;
        else if (arg.compare(0, 9, "-heading=") == 0)
        {
            if (std::sscanf(arg.c_str() + 9, "%d,%d", &heading.x, &heading.y) != 2)
                Usage("bad heading " + arg);
        }
        else if (arg.compare(0, 9, "-profile=") == 0)
            profileName = arg.substr(9);
        else if (!arg.empty() && arg[0] == '-')
            Usage("unknown option " + arg);
        else
            files.push_back(arg);
    }
    if (files.size() < 2)
        Usage("a skelbor program and at least one .osm file are needed");
    int exitCode = 0;
    // The count of each kind of finding ("<check>: <router>"), then every finding; any makes
    // the exit code 1.
    const auto printFindings = [&exitCode](const std::vector<std::string>& findings)
    {
        std::map<std::string, size_t> counts;
        for (const std::string& finding : findings)
            counts[finding.substr(0, finding.find(": ", finding.find(": ") + 2))]++;
        for (const auto& [what, count] : counts)
            std::printf("  %5zu  %s\n", count, what.c_str());
        for (const std::string& finding : findings)
            std::printf("%s\n", finding.c_str());
        if (!findings.empty())
            exitCode = 1;
    };
    try
    {
        const TRouteProfile profile = Bench::NamedRouteProfile(profileName);
        for (size_t f = 1; f < files.size(); f++)
        {
            CTemporaryFolder folder("route-cross-check");
            CRouteCrossCheck check(files[0], files[f], folder.Path(), profile);
            if (check.status() != 0)
            {
                std::fprintf(stderr, "skelbor failed on %s:\n%s", files[f].c_str(), check.log().c_str());
                return 1;
            }
            if (describe)
            {
                CMapDataBase& map = *check.Maps().front().database;
                const auto point = [&](double x, double y)
                { return pairInDegrees ? map.DegreesToMapPointInt(x, y) : TPoint(int32_t(x), int32_t(y)); };
                std::printf("%s", check.Describe(point(pair[0], pair[1]), point(pair[2], pair[3]), heading).c_str());
                continue;
            }
            if (figures)
            {
                for (const auto& [a, b] : check.RandomPairs(pairs, seed))
                    std::printf("%s\n", check.Figures(a, b).c_str());
                continue;
            }
            if (headed)
            {
                // Every router from a start heading along its road: the routes longer than
                // both A*'s and the turn-expanded router's (the turn-expanded router's: than
                // A*'s) by more than a fifth and 100 m.
                std::map<std::string, size_t> longer;
                // Per router: the routes that turn round at the start, and the lengths of those
                // that drive on.
                std::map<std::string, size_t> turning;
                std::map<std::string, std::vector<double>> drivingOn;
                // Per router: where it turns round and A* drives on, how much longer A*'s route
                // is; where it drives on and A* turns round, how much longer its own is.
                std::map<std::string, std::vector<double>> turnsWhereAStarDrives, drivesWhereAStarTurns;
                const auto* astar = dynamic_cast<const AStar::CRouter*>(check.Maps().front().router.get());
                const double unitsPerMetre = astar ? 1 / astar->Graph().MetresPerUnit() : 1;
                std::vector<std::string> pathFindings;
                const auto starts =
                    missed ? check.RandomMissedTurns(pairs, seed) : check.RandomHeadedPairs(pairs, seed);
                for (const auto& pair : starts)
                {
                    std::vector<TRouteRun> runs;
                    for (auto& kind : check.Maps())
                    {
                        runs.push_back(CRouteCrossCheck::Run(*kind.router, pair.start, pair.heading, pair.end));
                        const size_t before = pathFindings.size();
                        check.CheckPath(kind.kind.name, runs.back(), pathFindings);
                        for (size_t k = before; k < pathFindings.size(); k++)
                            pathFindings[k] += " (start " + std::to_string(pair.start.x) + "," +
                                               std::to_string(pair.start.y) + " heading " +
                                               std::to_string(pair.heading.x) + "," + std::to_string(pair.heading.y) +
                                               " end " + std::to_string(pair.end.x) + "," +
                                               std::to_string(pair.end.y) + ")";
                    }
                    const bool aStarTurns =
                        runs[0].code == 0 && TurnsRoundAtStart(runs[0], pair.start, pair.heading, unitsPerMetre);
                    for (size_t k = 0; k < runs.size(); k++)
                    {
                        if (runs[k].code != 0)
                            continue;
                        const char* name = check.Maps()[k].kind.name;
                        const bool turns = TurnsRoundAtStart(runs[k], pair.start, pair.heading, unitsPerMetre);
                        if (turns)
                            turning[name]++;
                        else
                            drivingOn[name].push_back(runs[k].distance);
                        if (k == 0 || runs[0].code != 0 || turns == aStarTurns)
                            continue;
                        if (turns)
                            turnsWhereAStarDrives[name].push_back(runs[0].distance - runs[k].distance);
                        else
                            drivesWhereAStarTurns[name].push_back(runs[k].distance - runs[0].distance);
                    }
                    if (runs[0].code != 0 || runs[1].code != 0)
                        continue;
                    const double best = std::min(runs[0].distance, runs[1].distance);
                    for (size_t k = 1; k < runs.size(); k++)
                        if (runs[k].code == 0 && runs[k].distance > 1.2 * (k == 1 ? runs[0].distance : best) + 100)
                        {
                            longer[check.Maps()[k].kind.name]++;
                            std::printf("%s: %d,%d heading %d,%d to %d,%d: %.0f m, A* %.0f m, turn-expanded %.0f m\n",
                                        check.Maps()[k].kind.name, pair.start.x, pair.start.y, pair.heading.x,
                                        pair.heading.y, pair.end.x, pair.end.y, runs[k].distance, runs[0].distance,
                                        runs[1].distance);
                        }
                }
                std::printf("%s: %zu %s\n", files[f].c_str(), starts.size(), missed ? "missed turns" : "headed starts");
                for (const auto& [name, count] : longer)
                    std::printf("  %5zu  %s longer than A* and turn-expanded\n", count, name.c_str());
                for (const auto& kind : check.Maps())
                {
                    const std::vector<double>& on = drivingOn[kind.kind.name];
                    std::printf("  %s: %zu turn round at the start, %zu drive on (median %.0f m, 90th percentile "
                                "%.0f m, longest %.0f m)\n",
                                kind.kind.name, turning[kind.kind.name], on.size(), Quantile(on, 0.5),
                                Quantile(on, 0.9), Quantile(on, 1));
                    const std::vector<double>& turns = turnsWhereAStarDrives[kind.kind.name];
                    const std::vector<double>& drives = drivesWhereAStarTurns[kind.kind.name];
                    if (!turns.empty() || !drives.empty())
                        std::printf("    turns round where A* drives on: %zu (A*'s route longer by a median %.0f m, "
                                    "at most %.0f m); drives on where A* turns round: %zu (its route longer by a "
                                    "median %.0f m, at most %.0f m)\n",
                                    turns.size(), Quantile(turns, 0.5), Quantile(turns, 1), drives.size(),
                                    Quantile(drives, 0.5), Quantile(drives, 1));
                }
                printFindings(pathFindings);
                continue;
            }
            const auto began = std::chrono::steady_clock::now();
            std::vector<std::string> findings;
            for (const auto& [a, b] : check.RandomPairs(pairs, seed))
                check.Check(a, b, findings, slack);
            const double seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
            std::printf("%s: %zu pairs, profile %s, %.1f s, %zu findings\n", files[f].c_str(), pairs,
                        profileName.c_str(), seconds, findings.size());
            printFindings(findings);
        }
    }
    catch (const TResult& result)
    {
        std::fprintf(stderr, "error: %s\n", ErrorText(result.Code()).c_str());
        return int(result.Code() > 255 ? 1 : result.Code());
    }
    return exitCode;
}
