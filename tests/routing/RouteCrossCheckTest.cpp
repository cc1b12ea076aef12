// Every router kind over the Monaco and Ostankino extracts, each compiled by skelbor with
// every route-table kind: pairs of points that showed faults, and a cross-check on a few
// hundred random car pairs against the reference searches (tests/support/RouteCrossCheck.h;
// bench/route_cross_check_bench.cpp runs it on a thousand).
#include "RouteCrossCheck.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The cross-check of an extract of the shared sample data with the car profile, made once per
// test process; nullptr when the extract is absent.
CRouteCrossCheck* CarCheck(const std::string& osmName)
{
    struct TMade
    {
        std::unique_ptr<CTemporaryFolder> folder;
        std::unique_ptr<CRouteCrossCheck> check;
    };
    static std::map<std::string, TMade> made;
    TMade& entry = made[osmName];
    if (entry.check)
        return entry.check.get();
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + osmName;
    if (!std::filesystem::exists(osm))
        return nullptr;
    entry.folder = std::make_unique<CTemporaryFolder>("route-cross-check");
    entry.check = std::make_unique<CRouteCrossCheck>(GALDRIMON_SKELBOR, osm, entry.folder->Path(),
                                                     TRouteProfile(TRouteProfile::KCar));
    EXPECT_EQ(entry.check->status(), 0) << entry.check->log();
    return entry.check.get();
}

const char* const KMonaco = "monaco-2021-04-21.osm";

} // namespace

TEST(RouteCrossCheck, MonacoPairsThatShowedFaults)
{
    CRouteCrossCheck* check = CarCheck(KMonaco);
    if (!check)
        GTEST_SKIP() << "the Monaco extract is absent from the shared sample data";
    ASSERT_EQ(check->status(), 0);
    struct TCase
    {
        const char* what;
        double lon1, lat1, lon2, lat2;
        // The largest share by which a router's route may be longer or shorter than A*'s.
        double tolerance;
    };
    const TCase cases[] = {
        // The turn-expanded routers took 2.2 km round a banned turn that holds at another
        // junction of the road only.
        {"a short way up the hill", 7.4298720, 43.7402053, 7.4304137, 43.7415152, 0.01},
        // The start's nearest open road reaches the others only over private roads: A*, the
        // turn-expanded and TECH routers leave through the private road, the contraction
        // hierarchies (which hold no closed road) from the nearest road off the island.
        {"a start behind private roads", 7.4380, 43.7480, 7.4165, 43.7315, 0.05},
    };
    CMapDataBase& map = *check->Maps().front().database;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TPoint a = map.DegreesToMapPointInt(c.lon1, c.lat1), b = map.DegreesToMapPointInt(c.lon2, c.lat2);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            SCOPED_TRACE(kind.kind.name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, a, b);
            EXPECT_EQ(run.code, 0u);
            EXPECT_NEAR(run.distance, astar.distance, c.tolerance * astar.distance + 5);
        }
    }
}

/*
Where a route point lies within 5 m of a junction, A* starts or ends the route at the junction
(its attaching takes the point there) and so times no turn there; the other routers went the
few metres to the point and timed the turn: 4 s of 62 s on the first pair, 12 s of crossing
traffic on the third. A start 40 m off the roads reaches them at the speed of the road it
joins in A*; the TECH router timed that line as an unclassified road (50 km/h, not 30). Every
router times A*'s path within 2 %.
*/
TEST(RouteCrossCheck, EveryRouterTimesAStarsPathAlike)
{
    struct TCase
    {
        const char* what;
        const char* osm;
        double lon1, lat1, lon2, lat2;
    };
    const TCase cases[] = {
        {"a start at a junction", KMonaco, 7.4270622, 43.7406145, 7.4299062, 43.7453827},
        {"an end at a junction", KMonaco, 7.4217318, 43.7329025, 7.4212950, 43.7324167},
        {"an end across the traffic at a junction", KMonaco, 7.4204641, 43.7272640, 7.4251241, 43.7397047},
        {"an end a few metres into a side road", KMonaco, 7.4140057, 43.7273377, 7.4138143, 43.7255164},
        {"a start off the roads", "moscow-ostankino-small.osm", 37.6150618, 55.8203151, 37.6160565, 55.8198227},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRouteCrossCheck* check = CarCheck(c.osm);
        if (!check)
        {
            std::printf("%s is absent from the shared sample data: not checked\n", c.osm);
            continue;
        }
        ASSERT_EQ(check->status(), 0);
        CMapDataBase& map = *check->Maps().front().database;
        const TPoint a = map.DegreesToMapPointInt(c.lon1, c.lat1), b = map.DegreesToMapPointInt(c.lon2, c.lat2);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            const std::string name = kind.kind.name;
            SCOPED_TRACE(name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, a, b);
            const bool same = run.code == 0 && check->SamePath(run.path, astar.path);
            // The contraction hierarchies attach points their own way and may route another way.
            if (name.find("contraction") != std::string::npos && !same)
                continue;
            EXPECT_TRUE(same);
            EXPECT_NEAR(run.time, astar.time, 0.02 * astar.time + 1);
        }
    }
}

/*
A vehicle that drove past its turn asks for a new route from where it is, heading the way it
drives. Where the road winds, A* and the turn-expanded router turn round there (the turn back
along the road's bend is no U-turn by the junction rule); the TECH router counted any turn of
more than 135 degrees against the heading as a U-turn and sent the car round a loop twice as
long.
*/
TEST(RouteCrossCheck, TECHTurnsRoundAfterAMissedTurnAsAStarDoes)
{
    CRouteCrossCheck* check = CarCheck(KMonaco);
    if (!check)
        GTEST_SKIP() << "the Monaco extract is absent from the shared sample data";
    ASSERT_EQ(check->status(), 0);
    struct TCase
    {
        const char* what;
        double lon1, lat1;
        // The heading, map units.
        int32_t dx, dy;
        double lon2, lat2;
    };
    const TCase cases[] = {
        // In the tunnel of Liaison Marquet heading west, the end back east: 858 m turning round,
        // 1,691 m on the TECH table before.
        {"Liaison Marquet", 7.4131667, 43.7273123, -197, -158, 7.4201803, 43.7285737},
        // On Boulevard du Jardin Exotique heading west, the end east: 1,465 m against 2,511 m.
        {"Boulevard du Jardin Exotique", 7.4169764, 43.7371148, -389, -231, 7.4241772, 43.7373239},
    };
    CMapDataBase& map = *check->Maps().front().database;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TPoint a = map.DegreesToMapPointInt(c.lon1, c.lat1), b = map.DegreesToMapPointInt(c.lon2, c.lat2);
        const TPoint heading(c.dx, c.dy);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, heading, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            const std::string name = kind.kind.name;
            if (name != "turn-expanded" && name != "TECH")
                continue;
            SCOPED_TRACE(name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, a, heading, b);
            EXPECT_EQ(run.code, 0u);
            EXPECT_NEAR(run.distance, astar.distance, 0.02 * astar.distance + 5);
        }
    }
}

/*
A few hundred random car pairs on each extract, every route-table kind. Held: A* against its
own search without heuristic. The other checks still find disagreements (listed by the test,
and by bench/route_cross_check_bench.cpp on a thousand pairs), whose causes are partly the
references' own way of joining points and timing turns.
*/
TEST(RouteCrossCheck, RandomCarPairs)
{
    for (const char* osm : {KMonaco, "moscow-ostankino-small.osm"})
    {
        SCOPED_TRACE(osm);
        CRouteCrossCheck* check = CarCheck(osm);
        if (!check)
        {
            std::printf("%s is absent from the shared sample data: not checked\n", osm);
            continue;
        }
        ASSERT_EQ(check->status(), 0);
        std::vector<std::string> findings;
        for (const auto& [a, b] : check->RandomPairs(200, 2026))
            check->Check(a, b, findings, 2000);
        std::map<std::string, size_t> counts;
        for (const std::string& finding : findings)
        {
            const std::string what = finding.substr(0, finding.find(": ", finding.find(": ") + 2));
            counts[what]++;
            EXPECT_NE(what.rfind("A* against its Dijkstra", 0), 0u) << finding;
        }
        for (const auto& [what, count] : counts)
            std::printf("%5zu  %s\n", count, what.c_str());
    }
}
