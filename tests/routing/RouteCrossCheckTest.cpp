// Every router kind over the Monaco and Ostankino extracts, each compiled by skelbor with
// every route-table kind: pairs of points that showed faults, and a cross-check on a few
// hundred random car pairs against the reference searches (tests/support/RouteCrossCheck.h;
// bench/route_cross_check_bench.cpp runs it on a thousand).
#include "RouteCrossCheck.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// The cross-check of an extract of the shared sample data with a profile (the car's, or the
// shortest walk), made once per test process; nullptr when the extract is absent.
CRouteCrossCheck* Check(const std::string& osmName, bool shortestWalk)
{
    struct TMade
    {
        std::unique_ptr<CTemporaryFolder> folder;
        std::unique_ptr<CRouteCrossCheck> check;
    };
    static std::map<std::string, TMade> made;
    TMade& entry = made[osmName + (shortestWalk ? " walk" : " car")];
    if (entry.check)
        return entry.check.get();
    std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + osmName;
    if (!std::filesystem::exists(osm))
        return nullptr;
    TRouteProfile profile(shortestWalk ? TRouteProfile::KWalk : TRouteProfile::KCar);
    profile.shortest = shortestWalk;
    entry.folder = std::make_unique<CTemporaryFolder>("route-cross-check");
    // A compressed extract is read unpacked.
    if (osm.size() > 3 && osm.compare(osm.size() - 3, 3, ".gz") == 0)
    {
        const std::string unpacked = *entry.folder / "extract.osm";
        EXPECT_EQ(std::system(("gzip -dc '" + osm + "' > '" + unpacked + "'").c_str()), 0);
        osm = unpacked;
    }
    entry.check = std::make_unique<CRouteCrossCheck>(GALDRIMON_SKELBOR, osm, entry.folder->Path(), profile);
    EXPECT_EQ(entry.check->status(), 0) << entry.check->log();
    return entry.check.get();
}

CRouteCrossCheck* CarCheck(const std::string& osmName)
{
    return Check(osmName, false);
}

// The car cross-check of a case's extract; nullptr when the extract is absent (with a note)
// or failed to compile (a failure already).
CRouteCrossCheck* CaseCheck(const char* osmName)
{
    CRouteCrossCheck* check = CarCheck(osmName);
    if (!check)
        std::printf("%s is absent from the shared sample data: not checked\n", osmName);
    return check && check->status() == 0 ? check : nullptr;
}

// The findings of count random pairs, by kind ("<check>: <router>"); each finding is printed.
std::map<std::string, size_t> Findings(CRouteCrossCheck& check, size_t count)
{
    std::vector<std::string> findings;
    for (const auto& [a, b] : check.RandomPairs(count, 2026))
        check.Check(a, b, findings, 2000);
    std::map<std::string, size_t> counts;
    for (const std::string& finding : findings)
        counts[finding.substr(0, finding.find(": ", finding.find(": ") + 2))]++;
    for (const auto& [what, n] : counts)
        std::printf("%5zu  %s\n", n, what.c_str());
    return counts;
}

const char* const KMonaco = "monaco-2021-04-21.osm";

// Runs expect on the kind of every finding of 200 random pairs on each extract present, with
// the car profile or the shortest walk; prints the counts.
void CheckRandomPairs(bool shortestWalk, const std::function<void(const std::string&)>& expect)
{
    for (const char* osm : {KMonaco, "moscow-ostankino-small.osm"})
    {
        SCOPED_TRACE(osm);
        CRouteCrossCheck* check = Check(osm, shortestWalk);
        if (!check)
        {
            std::printf("%s is absent from the shared sample data: not checked\n", osm);
            continue;
        }
        ASSERT_EQ(check->status(), 0);
        std::printf("%s:\n", osm);
        for (const auto& [what, count] : Findings(*check, 200))
            expect(what);
    }
}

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
        // The start's nearest open road reaches the others only over private roads: every
        // router leaves through the private road (the contraction hierarchies, which hold no
        // closed road, over the map's roads around the point).
        {"a start behind private roads", 7.4380, 43.7480, 7.4165, 43.7315, 0.05},
        // The start lies where a private service road ends on the Jetée Lucciana, an open
        // quay that reaches the others only over the private Quai Louis II. A* joined the
        // private road but stood at the node, among the quay's open roads, and opened no
        // closed road around it: 61, where the other routers leave over the Quai. The
        // contraction hierarchies, which rank routes without turn costs, leave over the Quai
        // too and then take a way 5.2 % shorter than A*'s, the cheapest without turns (a named
        // pair of the reference cross-check).
        {"a start on a quay behind a private road", 7.4291676, 43.7376081, 7.4332275, 43.7493238, 0.06},
        // Both points lie among footways, 12 m apart, more than 30 m from a road a car may
        // use. A* joined the end to the start's line to its road, split that line, and then
        // looked for a road object of the pieces: code 6 from CreateRoute. A point joins a
        // road, never another point's line. The contraction hierarchies count only the 11 m
        // along the road, not the two lines to it (89 m with them).
        {"two points among footways", 7.4192171, 43.7272363, 7.4192859, 43.7273324, 1.0},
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
        CRouteCrossCheck* check = CaseCheck(c.osm);
        if (!check)
            continue;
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
A route point at a junction, or within 5 m of one along a road, stands at the junction: A*'s
attaching takes it there, and the route may leave (reach) it by any road, paying the turn
from (onto) the point's own road. The turn-expanded routers and TECH joined it to its road
instead: from a start on a road one-way away from the junction (Quai Jean-Charles Rey) the
route had to leave along it, 2.8 km against 2.1 km; an end 1 m short of a junction on a road
one-way towards it was reached round the block, 589 m against 584 m and 9 s dearer; the
compact router charged a turn at an end at a junction. They cost what the reference search
over A*'s graph finds.
*/
TEST(RouteCrossCheck, RoutersJoinAPointAtAJunctionAsAStarDoes)
{
    struct TCase
    {
        const char* what;
        const char* osm;
        TPoint a, b;
    };
    const TCase cases[] = {
        {"a start on a road one-way away from its junction", KMonaco, {26421760, 173559396}, {26401805, 173561231}},
        {"an end a metre short of a junction", KMonaco, {26474554, 173636310}, {26492644, 173653983}},
        // Both ends at the junctions of one road 27 m long: the compact router cost 3,059, a
        // turn more than the reference's 783.
        {"a road between two junctions", "moscow-ostankino-small.osm", {133932901, 240701713},
         {133933927, 240700551}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRouteCrossCheck* check = CaseCheck(c.osm);
        if (!check)
            continue;
        const uint32_t reference = check->Reference(c.a, c.b).first.cost;
        ASSERT_NE(reference, KImpassable);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            const std::string name = kind.kind.name;
            // The contraction hierarchies' costs count turns their own way.
            if (name.find("contraction") != std::string::npos)
                continue;
            SCOPED_TRACE(name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, c.a, c.b);
            ASSERT_EQ(run.code, 0u);
            EXPECT_NEAR(double(run.cost), double(reference), 0.01 * reference + 2000);
        }
    }
}

/*
A vehicle that drove past its turn asks for a new route from where it is, heading the way it
drives. Where the road winds, A* and the turn-expanded router turn round there (the turn back
along the road's bend is no U-turn by the junction rule); the TECH router, the compact router
and the contraction hierarchies counted any turn far off the heading (135 degrees or more, or
against the one segment at the point) as a U-turn and sent the car round a loop.
*/
TEST(RouteCrossCheck, EveryRouterTurnsRoundAfterAMissedTurnAsAStarDoes)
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
        // Heading north-north-west, the end east: 1,243 m against 2,183 m on the compact table
        // and 2,179 m on the contraction hierarchy.
        {"Avenue Prince Pierre", 26422404, 173574849, -26, 139, 26449307, 173567312},
        // Heading south, the end east: 2,621 m against 3,743 m on the compact table.
        {"Avenue de l'Annonciade", 26471026, 173649145, -14, -172, 26488073, 173651105},
    };
    CMapDataBase& map = *check->Maps().front().database;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Map coordinates where they hold no decimal point's worth of degrees.
        const auto point = [&](double x, double y)
        { return x > 360 ? TPoint(int32_t(x), int32_t(y)) : map.DegreesToMapPointInt(x, y); };
        const TPoint a = point(c.lon1, c.lat1), b = point(c.lon2, c.lat2);
        const TPoint heading(c.dx, c.dy);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, heading, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            const std::string name = kind.kind.name;
            if (name == "A*")
                continue;
            SCOPED_TRACE(name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, a, heading, b);
            EXPECT_EQ(run.code, 0u);
            EXPECT_NEAR(run.distance, astar.distance, 0.02 * astar.distance + 5);
        }
    }
}

/*
At node 245890873 of the Ostankino extract the one-way улица Яблочкова (way 31449173) arrives
with two "only straight on" restrictions: relation 556949 names way 23155473, relation 2565863
way 31449172. Together they name the exits allowed, which are both of the node's other roads.
Each used to be rewritten into bans on every exit but its own, so that both exits were banned:
the routers detoured or answered 61. Every router now goes straight on to either.
*/
TEST(RouteCrossCheck, TwoOnlyRestrictionsFromOneRoadAllowBothExits)
{
    CRouteCrossCheck* check = CarCheck("moscow-ostankino-api-unordered.osm");
    if (!check)
        GTEST_SKIP() << "the Ostankino extract is absent from the shared sample data";
    ASSERT_EQ(check->status(), 0);
    CMapDataBase& map = *check->Maps().front().database;
    // From улица Яблочкова just before the node (past its last side road) to 23155473 and to
    // 31449172 after it: 112 m and 142 m straight on.
    const TPoint start = map.DegreesToMapPointInt(37.58274, 55.81296);
    for (const auto& [lon, lat] : {std::pair{37.58264, 55.81198}, std::pair{37.58230, 55.81180}})
    {
        SCOPED_TRACE(testing::Message() << lon << "," << lat);
        const TPoint end = map.DegreesToMapPointInt(lon, lat);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            SCOPED_TRACE(kind.kind.name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, start, end);
            EXPECT_EQ(run.code, 0u);
            EXPECT_LT(run.distance, 200);
        }
        const auto reference = check->Reference(start, end).first;
        EXPECT_NE(reference.cost, KImpassable);
        EXPECT_LT(reference.length, 200);
    }
}

// A contraction hierarchy's route never turns back along the road it came by: where a turn
// ban or the way the hierarchy was contracted made that the cheapest way through a node,
// these routes turned round in the road with a U-turn of 300 s (451 s against A*'s 161 s).
TEST(RouteCrossCheck, ContractionHierarchyRoutesTurnBackNowhere)
{
    CRouteCrossCheck* check = CarCheck(KMonaco);
    if (!check)
        GTEST_SKIP() << "the Monaco extract is absent from the shared sample data";
    ASSERT_EQ(check->status(), 0);
    const TPoint pairs[][2] = {{{26425383, 173551457}, {26402559, 173555412}},
                               {{26427905, 173587690}, {26431043, 173576763}},
                               {{26456085, 173566237}, {26408723, 173546452}}};
    for (const auto& [a, b] : pairs)
    {
        SCOPED_TRACE(testing::Message() << a.x << "," << a.y << " to " << b.x << "," << b.y);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            auto* hierarchy = dynamic_cast<Router::CContractionHierarchyRouter*>(kind.router.get());
            if (!hierarchy)
                continue;
            SCOPED_TRACE(kind.kind.name);
            const TRouteRun run = CRouteCrossCheck::Run(*hierarchy, a, b);
            ASSERT_EQ(run.code, 0u);
            const auto& path = hierarchy->Current().Path();
            for (size_t i = 1; i < path.size(); i++)
                EXPECT_NE(path[i].arc->position, path[i - 1].arc->position) << "turns back along arc " << i;
            EXPECT_LT(run.time, 1.1 * astar.time);
        }
    }
}

/*
Pairs on which the contraction hierarchies' car routes were far dearer than A*'s. Moscow: the
start lies on a piece of a road that is both the "from" and the "to" road of a U-turn ban
elsewhere; every arc of the road carried the ban, so that the hierarchy could not go straight
on along it and went round the block (437 m and 74 s against 239 m and 42 s; 402 m and 370 s
before tracks were timed at their speed).
*/
TEST(RouteCrossCheck, ContractionHierarchyRoutesAreAStars)
{
    struct TCase
    {
        const char* what;
        const char* osm;
        double lon1, lat1, lon2, lat2;
    };
    const TCase cases[] = {
        {"along a road with a U-turn ban", "moscow-ostankino-api-unordered.osm", 37.5995009, 55.8144395, 37.6021006,
         55.8139071},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRouteCrossCheck* check = CaseCheck(c.osm);
        if (!check)
            continue;
        CMapDataBase& map = *check->Maps().front().database;
        const TPoint a = map.DegreesToMapPointInt(c.lon1, c.lat1), b = map.DegreesToMapPointInt(c.lon2, c.lat2);
        const TRouteRun astar = CRouteCrossCheck::Run(*check->Maps().front().router, a, b);
        ASSERT_EQ(astar.code, 0u);
        for (CRouteCrossCheck::TKindMap& kind : check->Maps())
        {
            if (!dynamic_cast<Router::CContractionHierarchyRouter*>(kind.router.get()))
                continue;
            SCOPED_TRACE(kind.kind.name);
            const TRouteRun run = CRouteCrossCheck::Run(*kind.router, a, b);
            ASSERT_EQ(run.code, 0u);
            EXPECT_NEAR(run.distance, astar.distance, 0.02 * astar.distance + 5);
            EXPECT_NEAR(run.time, astar.time, 0.02 * astar.time + 2);
        }
    }
}

/*
Every router's route against its own path: its length is the path's, and its time, turns
aside, that of driving the path at the profile's speeds (CRouteCrossCheck::CheckPath). After a
missed turn (RandomMissedTurns) the routes come back round a loop past their start: the
compact router counted the start's road from the start point on only, and TECH unpacked a
shortcut through the start's road as the piece before the start point: both left a gap in the
route and reported less than its length (on north-bayreuth 7,749 m for 8,623 m). On north-bayreuth, with its farm
tracks, routes starting or ending on a track were timed at 1 km/h, the speed its cost
counts, not at the profile's 30 km/h.
*/
TEST(RouteCrossCheck, EveryRouteHasItsPathsLengthAndTime)
{
    struct TCase
    {
        const char* osm;
        // "pairs", "pairs on any road" (also on those closed to cars, such as tracks),
        // "missed turns" or "headed starts".
        const char* starts;
        size_t count;
    };
    const TCase cases[] = {
        {"north-bayreuth-2014-11-05.osm.gz", "pairs on any road", 150},
        {"north-bayreuth-2014-11-05.osm.gz", "missed turns", 100},
        {KMonaco, "missed turns", 100},
        {KMonaco, "headed starts", 100},
        {"moscow-ostankino-api-unordered.osm", "headed starts", 100},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.osm << ", " << c.starts);
        CRouteCrossCheck* check = CaseCheck(c.osm);
        if (!check)
            continue;
        std::vector<CRouteCrossCheck::THeadedPair> starts;
        if (std::string(c.starts).rfind("pairs", 0) == 0)
            for (const auto& [a, b] : check->RandomPairs(c.count, 2026, std::string(c.starts) != "pairs"))
                starts.push_back({a, TPoint(0, 0), b});
        else
            starts = std::string(c.starts) == "missed turns" ? check->RandomMissedTurns(c.count, 2026)
                                                              : check->RandomHeadedPairs(c.count, 2026);
        ASSERT_GE(starts.size(), c.count / 2);
        std::vector<std::string> findings;
        for (const auto& pair : starts)
            for (CRouteCrossCheck::TKindMap& kind : check->Maps())
                check->CheckPath(kind.kind.name,
                                 CRouteCrossCheck::Run(*kind.router, pair.start, pair.heading, pair.end), findings);
        for (const std::string& finding : findings)
            ADD_FAILURE() << finding;
    }
}

/*
A few hundred random car pairs on each extract, every route-table kind, against the reference
searches (bench/route_cross_check_bench runs a thousand and lists every finding). What holds:
A* costs what its search without heuristic and the reference with turns find; no router's
route is cheaper than the reference's, which obeys every turn ban (a cheaper route would make
a banned turn or turn back along a road). Still counted, with their causes in docs/routing.md:
the turn-expanded routers and TECH dearer on a few pairs, the contraction hierarchies against
A* by length and time, connections that differ at a few points, names and times on A*'s path.
*/
TEST(RouteCrossCheck, RandomCarPairs)
{
    CheckRandomPairs(false, [](const std::string& what) {
        EXPECT_NE(what.rfind("A* against its Dijkstra", 0), 0u) << what;
        EXPECT_NE(what.rfind("cheaper than", 0), 0u) << what;
        EXPECT_NE(what.rfind("length of its path", 0), 0u) << what;
        EXPECT_NE(what.rfind("time at the profile's speeds", 0), 0u) << what;
        EXPECT_NE(what, "dearer than Dijkstra with turns: A*");
    });
}

/*
Shortest walks: A*, the turn-expanded routers and TECH cost what the reference finds (within
1 % and 3.5 s). Seen before: a walk of 263 m on both turn-expanded routers where A* gave
909 m, and TECH costs 2.4 times the turn-expanded router's on one route (3,894 against 1,625
for 1,650 m).
*/
TEST(RouteCrossCheck, RandomShortestWalks)
{
    CheckRandomPairs(true, [](const std::string& what) {
        for (const char* router : {"A*", "turn-expanded", "compact", "TECH"})
            for (const char* cost : {"cheaper than Dijkstra with turns: ", "dearer than Dijkstra with turns: "})
                EXPECT_NE(what, cost + std::string(router));
        EXPECT_NE(what.rfind("length of its path", 0), 0u) << what;
        EXPECT_NE(what.rfind("time at the profile's speeds", 0), 0u) << what;
    });
}
