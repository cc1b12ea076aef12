// bench-library: draw
// Whole routes of every router kind against routino's library in one process
// (bench/whole_route_compare.sh compiles the maps and routino's database):
//
//   whole_route_bench [-pairs=N] [-seed=N] [-area=west,south,east,north] [-routino=<folder>]
//                     [-dump=<file>] [-clock=wall|thread] [-passes=N] <kind>=<map.qvf1>...
//
// A kind is a (A*), t (turn-expanded, its stored graph), tc (compact turn-expanded), c
// (contraction hierarchy, section 11 or 14) or tech (section 15), each with the car profile
// (the first stored profile for c and tech). Pairs of points on the first map's roads open to
// a car (MapRoadPoints.h; within the area, degrees, when one is given) that routino routes
// are kept, N of them (default 1000), and the pairs each router refuses among them are
// counted; a router's figures are over the pairs it routes. Per kind: the time to make the
// router, then per pair a whole route
// as an application makes it, attaching both points, FindPath and CreateRoute (turns, names
// and times of every segment), in a first pass over all pairs (caches filling) and in a
// second; routino's two Routino_FindWaypoint and Routino_CalculateRoute (motorcar, quickest,
// with its text) the same way, again before each router's (the ratios take routino's figures
// from the same few seconds). Printed: p50 and p95 in microseconds of both passes, and of the
// second pass the search alone (attaching and FindPath) with the share of building the route
// in the whole time, the ratios of the router's p50 and p95 to routino's, and the p50 and p95
// of the ratio pair by pair. -dump writes every router's route of every pair as text (figures in
// full precision, each segment's road, turn and points, and the instructions), for checking
// that a change leaves the routes as they were. Without routino (libroutino-dev) or a folder
// its figures are left out. -clock=thread times by the thread's processor time instead of the
// wall clock (the default), so that on a busy machine the time the thread waits for a
// processor is not counted. -passes=N (2 to 20, default 2) makes N passes: the figures called
// the second pass's are then, pair by pair, the least time of passes 2 to N, which a busy
// machine disturbs less.
#include "BenchMain.h"
#include "BenchTiming.h"
#include "MapRoadPoints.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/AStarRouter.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/Route.h"
#include "routing/TECHRouter.h"
#include "routing/TurnExpandedCompactRouter.h"
#include "routing/TurnExpandedRouter.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#ifdef GALDRIMON_BENCH_ROUTINO
#include "RoutinoPeer.h"
#endif

using namespace Galdrimon;

namespace
{

using TClock = std::chrono::steady_clock;

// Microseconds from a fixed start: the wall clock's, or the thread's processor time.
double Now(bool threadClock)
{
    if (!threadClock)
        return std::chrono::duration<double, std::micro>(TClock::now().time_since_epoch()).count();
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

struct TKind
{
    std::string name;
    std::string path;
    std::unique_ptr<CMap> map;
    std::vector<CMapDataBase*> open;
    std::unique_ptr<Router::CRouter> router;
    double madeMicroseconds = 0;
};

std::unique_ptr<Router::CRouter> MakeRouter(const std::string& kind, CMap& map, const std::vector<CMapDataBase*>& open)
{
    CMapDataBase& first = *open.front();
    if (kind == "a")
        return std::make_unique<AStar::CRouter>(map, open, true, nullptr, nullptr);
    if (kind == "t")
        return std::make_unique<CTurnExpandedRouter>(map, open, std::vector<CString>{}, nullptr, true);
    if (kind == "tc")
        return std::make_unique<CTurnExpandedCompactRouter>(map, first);
    if (kind == "c")
    {
        const int32_t type = first.SectionLookup(KSectionRouteContractionHierarchy).length > 0
                                 ? KSectionRouteContractionHierarchy
                                 : KSectionRouteContractionHierarchyStandAlone;
        return std::make_unique<Router::CContractionHierarchyRouter>(map, open, type);
    }
    if (kind == "tech")
        return std::make_unique<Router::CTECHRouter>(map, open, KSectionRouteTurnExpandedContractionHierarchy);
    throw TResult(KErrorInvalidArgument);
}

/*
One timed whole route: both points attached, FindPath, and the route built; the time of the
search alone goes to searched (microseconds). A function of its own, never inlined, so that
callgrind can count the timed routes alone (--toggle-collect='*TimedWholeRoute*').
*/
[[gnu::noinline]] std::unique_ptr<CRoute> TimedWholeRoute(Router::CRouter& router, const TRoutePoint& start,
                                                          const TRoutePoint& end, bool threadClock, double& searched,
                                                          double& whole)
{
    const double began = Now(threadClock);
    router.FindPath(start, end, 0, nullptr, nullptr);
    searched = Now(threadClock) - began;
    std::unique_ptr<CRoute> route = router.CreateRoute();
    whole = Now(threadClock) - began;
    return route;
}

// The route as text: every figure in full precision, so that any change shows.
void Dump(FILE* out, const std::string& kind, size_t pair, const CRoute& route, const CMap& map)
{
    std::fprintf(out, "%s %zu distance=%.17g time=%.17g segments=%zu\n", kind.c_str(), pair, route.Distance(),
                 route.Time(), route.Segments().size());
    for (const auto& s : route.Segments())
    {
        const TTurn& t = s->turn;
        uint64_t hash = 1469598103934665603ull;
        for (const TPoint& p : s->path.Points())
            for (int32_t v : {p.x, p.y})
                hash = (hash ^ uint32_t(v)) * 1099511628211ull;
        std::fprintf(out,
                     "  '%s' '%s' type=%x max=%g d=%.17g t=%.17g tt=%.17g sec=%d r=%d | turn %d c=%d rb=%d exit=%d "
                     "ch=%d l=%d r=%d a=%.17g in=%.17g out=%.17g ns=%d ol=%d '%s' '%s' | %zu points %016" PRIx64 "\n",
                     s->name.ToUtf8().c_str(), s->ref.ToUtf8().c_str(), s->type, s->maxspeed, s->distance, s->time,
                     s->turntime, s->section, int(s->restricted), int(t.type), int(t.continue_), int(t.roundabout),
                     t.exit, t.choices, t.left_ways, t.right_ways, t.angle, t.in_direction, t.out_direction,
                     int(t.near_straight_rival), int(t.onto_lesser_road), t.junction_name.ToUtf8().c_str(),
                     t.junction_ref.ToUtf8().c_str(), s->path.Points().size(), hash);
    }
    std::fprintf(out, "%s\n", route.InstructionsAsText(map, nullptr, true, true).ToUtf8().c_str());
}

bool Option(const char* arg, const char* name, std::string& value)
{
    const size_t n = std::strlen(name);
    if (std::strncmp(arg, name, n) != 0)
        return false;
    value = arg + n;
    return true;
}

int Run(int argc, char** argv)
{
    size_t pairs = 1000;
    uint32_t seed = 1;
    double area[4] = {-180, -90, 180, 90};
    bool hasArea = false;
    std::string routinoFolder, dumpPath;
    bool threadClock = false;
    int passes = 2;
    std::vector<TKind> kinds;
    for (int i = 1; i < argc; i++)
    {
        std::string value;
        if (Option(argv[i], "-pairs=", value))
            pairs = size_t(std::atol(value.c_str()));
        else if (Option(argv[i], "-seed=", value))
            seed = uint32_t(std::atol(value.c_str()));
        else if (Option(argv[i], "-area=", value))
        {
            if (std::sscanf(value.c_str(), "%lf,%lf,%lf,%lf", &area[0], &area[1], &area[2], &area[3]) != 4)
                throw TResult(KErrorInvalidArgument);
            hasArea = true;
        }
        else if (Option(argv[i], "-routino=", value))
            routinoFolder = value;
        else if (Option(argv[i], "-dump=", value))
            dumpPath = value;
        else if (Option(argv[i], "-clock=", value) && (value == "wall" || value == "thread"))
            threadClock = value == "thread";
        else if (Option(argv[i], "-passes=", value) && std::atoi(value.c_str()) >= 2 && std::atoi(value.c_str()) <= 20)
            passes = std::atoi(value.c_str());
        else if (const char* equals = std::strchr(argv[i], '='); equals && argv[i][0] != '-')
        {
            TKind kind;
            kind.name.assign(argv[i], size_t(equals - argv[i]));
            kind.path = equals + 1;
            kinds.push_back(std::move(kind));
        }
        else
        {
            std::fprintf(stderr, "usage: whole_route_bench [-pairs=N] [-seed=N] [-area=w,s,e,n] [-routino=<folder>] "
                                 "[-dump=<file>] [-clock=wall|thread] [-passes=N] <a|t|tc|c|tech>=<map.qvf1>...\n");
            return 15;
        }
    }
    if (kinds.empty())
        throw TResult(KErrorInvalidArgument);

    CType1MapDataAccessor accessor;
    for (TKind& kind : kinds)
    {
        kind.map = std::make_unique<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{
            std::shared_ptr<CMapDataBase>(accessor.OpenFile(CString(kind.path.c_str())))});
        kind.open = kind.map->MapDataBases();
        const auto began = TClock::now();
        kind.router = MakeRouter(kind.name, *kind.map, kind.open);
        kind.madeMicroseconds = Microseconds(began);
    }
#ifdef GALDRIMON_BENCH_ROUTINO
    std::unique_ptr<CRoutino> routino;
    if (!routinoFolder.empty())
        routino = std::make_unique<CRoutino>(routinoFolder);
#endif

    // The pairs: points on the first map's roads open to a car (within the area when one is
    // given), kept where routino routes them; each router's refusals among them are counted
    // and its timings taken over the pairs it routes.
    const auto candidates = MapRoadPairs(kinds.front().open, pairs * (routinoFolder.empty() ? 1 : 3), seed,
                                         TRouteProfile(), hasArea ? area : nullptr);
    using TPair = TMapRoadPair;
    std::vector<TPair> chosen;
    const auto point = [](const TKind& kind, double x, double y) {
        TRoutePoint p;
        p.point = kind.open.front()->DegreesToMapPointInt(x, y);
        return p;
    };
    for (const TPair& p : candidates)
    {
        if (chosen.size() >= pairs)
            break;
#ifdef GALDRIMON_BENCH_ROUTINO
        if (routino && !routino->Route(p.x0, p.y0, p.x1, p.y1))
            continue;
#endif
        chosen.push_back(p);
    }
    // routed[k][i]: router k routes pair i.
    std::vector<std::vector<bool>> routed(kinds.size(), std::vector<bool>(chosen.size(), true));
    for (size_t k = 0; k < kinds.size(); k++)
    {
        size_t refused = 0;
        for (size_t i = 0; i < chosen.size(); i++)
        {
            const TPair& p = chosen[i];
            try
            {
                kinds[k].router->FindPath(point(kinds[k], p.x0, p.y0), point(kinds[k], p.x1, p.y1), 0, nullptr,
                                          nullptr);
            }
            catch (const TResult&)
            {
                routed[k][i] = false;
                refused++;
            }
        }
        std::printf("%-8s refuses %zu of the %zu pairs\n", kinds[k].name.c_str(), refused, chosen.size());
    }
    std::printf("%zu pairs on the roads%s (%zu drawn)\n", chosen.size(),
                routinoFolder.empty() ? "" : " that routino routes", candidates.size());

    // Fresh routers for the timed passes, so that the first pass starts with empty caches.
    for (TKind& kind : kinds)
    {
        kind.router.reset();
        const auto began = TClock::now();
        kind.router = MakeRouter(kind.name, *kind.map, kind.open);
        kind.madeMicroseconds = Microseconds(began);
    }
    FILE* dump = dumpPath.empty() ? nullptr : std::fopen(dumpPath.c_str(), "w");
    if (!dumpPath.empty() && !dump)
        throw TResult(KErrorIo);
    for (size_t k = 0; k < kinds.size(); k++)
    {
        TKind& kind = kinds[k];
        // Routino's routes timed again just before each router's, so that the two figures of
        // a ratio come from the same few seconds of a machine whose load may change.
        std::vector<double> peerTimes;
#ifdef GALDRIMON_BENCH_ROUTINO
        if (routino)
        {
            TFigures first, second;
            peerTimes.assign(chosen.size(), 1e300);
            for (int pass = 0; pass < passes; pass++)
                for (size_t i = 0; i < chosen.size(); i++)
                {
                    if (!routed[k][i])
                        continue;
                    const TPair& p = chosen[i];
                    const double began = Now(threadClock);
                    routino->Route(p.x0, p.y0, p.x1, p.y1);
                    const double us = Now(threadClock) - began;
                    if (pass == 0)
                        first.Add(us);
                    else
                        peerTimes[i] = std::min(peerTimes[i], us);
                }
            second.values.clear();
            for (size_t i = 0; i < chosen.size(); i++)
                if (routed[k][i])
                    second.Add(peerTimes[i]);
            std::printf("%-8s %-34s p50 %8.1f  p95 %8.1f | second pass p50 %8.1f  p95 %8.1f\n", "routino",
                        "two waypoints and the route", first.Quantile(0.5), first.Quantile(0.95),
                        second.Quantile(0.5), second.Quantile(0.95));
        }
#endif
        TFigures first, second, ratios, searches;
        std::vector<double> bestWhole(chosen.size(), 1e300), bestSearch(chosen.size(), 1e300);
        for (int pass = 0; pass < passes; pass++)
            for (size_t i = 0; i < chosen.size(); i++)
            {
                if (!routed[k][i])
                    continue;
                const TPair& p = chosen[i];
                double searched = 0, us = 0;
                const std::unique_ptr<CRoute> route = TimedWholeRoute(
                    *kind.router, point(kind, p.x0, p.y0), point(kind, p.x1, p.y1), threadClock, searched, us);
                if (pass == 0)
                    first.Add(us);
                else
                {
                    bestWhole[i] = std::min(bestWhole[i], us);
                    bestSearch[i] = std::min(bestSearch[i], searched);
                }
                if (pass == 1 && dump)
                    Dump(dump, kind.name, i, *route, *kind.map);
            }
        TFigures peer;
        for (size_t i = 0; i < chosen.size(); i++)
        {
            if (!routed[k][i])
                continue;
            second.Add(bestWhole[i]);
            searches.Add(bestSearch[i]);
            if (i < peerTimes.size())
            {
                ratios.Add(bestWhole[i] / std::max(peerTimes[i], 1e-9));
                peer.Add(peerTimes[i]);
            }
        }
        std::printf("%-8s made in %8.1f ms; whole route  p50 %8.1f  p95 %8.1f | second pass p50 %8.1f  p95 %8.1f\n",
                    kind.name.c_str(), kind.madeMicroseconds / 1000, first.Quantile(0.5), first.Quantile(0.95),
                    second.Quantile(0.5), second.Quantile(0.95));
        std::printf("%-8s second pass: attaching and search alone p50 %8.1f  p95 %8.1f, route building %.0f %% of "
                    "the time\n",
                    kind.name.c_str(), searches.Quantile(0.5), searches.Quantile(0.95),
                    100 * (1 - searches.Mean() / std::max(second.Mean(), 1e-9)));
        if (!ratios.values.empty())
        {
            std::printf("%-8s / routino, second pass: p50 %.3f  p95 %.3f; pair by pair p50 %.3f  p95 %.3f\n",
                        kind.name.c_str(), second.Quantile(0.5) / peer.Quantile(0.5),
                        second.Quantile(0.95) / peer.Quantile(0.95), ratios.Quantile(0.5), ratios.Quantile(0.95));
        }
    }
    if (dump && std::fclose(dump) != 0)
        throw TResult(KErrorIo);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    return RunReportingFailures(Run, argc, argv);
}
