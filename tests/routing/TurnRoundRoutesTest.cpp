// Routes every router kind must find alike over a small map compiled by skelbor with every
// route-table kind (tests/data/route/turnaround.osm): a car that may only go on by turning
// round a one-way loop, and a point far along a long road.
#include "EveryKindMaps.h"
#include "RouterKinds.h"

#include "routing/Route.h"

#include <gtest/gtest.h>

#include <memory>
#include <span>
#include <string>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{
// A route between two points and its length on the map.
struct TDrive
{
    const char* what;
    double lon1, lat1, lon2, lat2;
    double metres;
};

// Every router kind routes each drive, within the given share of its length.
void ExpectEveryKindDrives(const CEveryKindMaps& maps, std::span<const TDrive> drives, double tolerance)
{
    for (const TDrive& c : drives)
    {
        SCOPED_TRACE(c.what);
        for (size_t kind = 0; kind < RouterKinds().size(); kind++)
        {
            SCOPED_TRACE(RouterKinds()[kind].name);
            uint32_t code = 0;
            const std::unique_ptr<CRoute> route = maps.Route(kind, c.lon1, c.lat1, c.lon2, c.lat2, code);
            EXPECT_EQ(code, 0u);
            if (route)
            {
                EXPECT_NEAR(route->Distance(), c.metres, tolerance * c.metres);
            }
        }
    }
}
} // namespace

/*
Each route's length in every kind, against what driving it measures on the map.
- The contraction hierarchies dropped a way that comes back to the node it leaves, and made
  no shortcut that comes back to the node it began at: from the Zufahrt, whose only turn leads
  away from the end, they answered 61.
- They split the arc a point lies on into two virtual halves that each cost the whole arc, so
  that the route left the point by whichever end suited the rest of the way: 2.4 km over the
  Langer Weg and the Ostweg instead of 1.14 km over the Nordweg.
- A point 2 m from a junction stands at the junction, but the way into (out of) it is the
  road the point lies on, and the turn onto (off) that road obeys the bans there. The
  contraction hierarchies let a route end at the junction by any road: from the Zufahrt to
  just west of node 2 they turned left there (111 m), and from just south of node 2 they went
  straight on west.
*/
TEST(TurnRoundRoutes, EveryKindFindsTheLegalWayAndLeavesAPointByTheNearerEnd)
{
    const CEveryKindMaps maps("turn-round-routes", std::string(GALDRIMON_TEST_DATA) + "/route/turnaround.osm");
    // The route's metres, within 3 %.
    const TDrive cases[] = {
        // 111 m up the Zufahrt, 160 m east, 305 m round the Schleife, 280 m west.
        {"round the one-way loop", 7.0020, 43.9990, 7.0005, 44.0000, 856},
        // 100 m west along the Langer Weg, then the Nordweg.
        {"from near one end of a long road", 7.10125, 44.0100, 7.1110, 44.0150, 1140},
        // 2 m west of node 2 on the Hafenweg: round the Schleife and back past node 2.
        {"to just beyond a junction the turn there bans", 7.0020, 43.9990, 7.001975, 44.0000, 738},
        // 2 m south of node 2 on the Zufahrt, bound west: the same way round.
        {"from just before a junction the turn there bans", 7.0020, 43.999982, 7.0005, 44.0000, 747},
    };
    ExpectEveryKindDrives(maps, cases, 0.03);
}

namespace
{

// Routes a fixture of tests/data/route/ from one point to another with A* and each
// contraction-hierarchy kind (the tiled one too): A* drives about `metres`, each hierarchy as far
// as A*.
void ExpectHierarchiesDriveAsFarAsAStar(const char* fixture, const char* folderName, TPoint2<double> from,
                                        TPoint2<double> to, double metres)
{
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/" + fixture;
    CTemporaryFolder folder(folderName);
    const char* const kinds[] = {"a", "c", "cs", "ct1"};
    double aStarMetres = 0;
    for (const char* kind : kinds)
    {
        SCOPED_TRACE(kind);
        const std::string map = std::string(kind) + ".qvf1";
        ASSERT_EQ(RunSkelborIn(folder, "-route=" + std::string(kind) + " '" + osm + "' " + map), 0)
            << FileContents(folder / "log.txt");
        TOpenMaps maps({folder / map});
        std::unique_ptr<Router::CRouter> router = MakeRouterForTable(*maps.map, maps.list);
        TRoutePoint start, end;
        start.point = maps.list[0]->DegreesToMapPointInt(from.x, from.y);
        end.point = maps.list[0]->DegreesToMapPointInt(to.x, to.y);
        std::unique_ptr<CRoute> route;
        ASSERT_EQ(ThrownCode([&] {
                      router->FindPath(start, end, 0, nullptr, nullptr);
                      route = router->CreateRoute();
                  }),
                  0u);
        ASSERT_TRUE(route);
        if (aStarMetres == 0)
        {
            EXPECT_NEAR(route->Distance(), metres, 20);
            aStarMetres = route->Distance();
        }
        else
            EXPECT_NEAR(route->Distance(), aStarMetres, 0.01 * aStarMetres);
    }
}

} // namespace

/*
A start on a one-way road whose only turn leads onto a short road to a ring of two roads: the
way on turns round the ring and comes back along the short road. The contraction hierarchies'
searches kept one state per node and arrival restriction list, the cheaper of the two arrivals
at the ring's far end (both along the Ringstrasse), and found only a U-turn at the ring's near
junction: 452 m against A*'s 1.1 km, at a cost of their own 2.6 times that of the way round.
*/
TEST(TurnRoundRoutes, ContractionHierarchiesGoRoundARingTheSearchesReachAlongOneRoad)
{
    // 81 m along the Einbahnweg, 33 m, 302 m out, 341 m back, 33 m, 20 m, 286 m north.
    ExpectHierarchiesDriveAsFarAsAStar("turnround_ring.osm", "turn-round-ring", {7.0030, 43.9999}, {7.0030, 44.0025},
                                       1096);
}

/*
The contraction hierarchies dropped the loop's shortcut from node 2 to node 4 because the short
road between them was cheaper, though a car that takes it cannot turn back along it to node 2:
from the Uferstrasse they found no way round and drove the Ostring, 1.99 km against A*'s
1.21 km. Each contraction-hierarchy kind (the tiled one too) drives as far as A*.
*/
TEST(TurnRoundRoutes, ContractionHierarchiesTurnRoundALoopWhoseEndHasAShortWayBack)
{
    // 160 m along the Uferstrasse, 710 m round the loop, 11 m back, 333 m north.
    ExpectHierarchiesDriveAsFarAsAStar("turnround_spur.osm", "turn-round-spur", {7.0020, 44.0000}, {7.0040, 44.0030},
                                       1212);
}

/*
Both points on one street of a block of one-way streets, the end behind the start: the way
leaves the street, goes round the block and comes back onto it. In TECH's graph that is a
way from the street's node back to itself; the contraction made no shortcut from a node back
to itself, so once the block's other streets were contracted below the street the way round
was lost: the street contracted last found no route (61). Every kind drives round the block.
*/
TEST(TurnRoundRoutes, EveryKindGoesRoundTheBlockBackOntoTheStreetItStartedOn)
{
    const CEveryKindMaps maps("one-way-block", std::string(GALDRIMON_TEST_DATA) + "/route/oneway_block.osm");
    // The block's streets: 320 m east and west, 334 m north and south, 1,307 m round.
    // Each street's metres: a quarter of the street to its end, the other three streets, a
    // quarter onto it, within 2 %.
    const TDrive cases[] = {
        {"Suedgasse", 7.0030, 44.0000, 7.0010, 44.0000, 1147},
        {"Ostgasse", 7.0040, 44.00225, 7.0040, 44.00075, 1140},
        {"Nordgasse", 7.0010, 44.0030, 7.0030, 44.0030, 1147},
        {"Westgasse", 7.0000, 44.00075, 7.0000, 44.00225, 1140},
    };
    ExpectEveryKindDrives(maps, cases, 0.02);
}

/*
A way to the end that comes back to a junction along the road by which a cheaper way reaches
it: from the Anfahrt the car drives the long one-way Bogenstrasse to the Querweg and back
south past the end of the Suedweg onto the Ostweg. Contracting the Bogenstrasse's middle node,
the hierarchies took the way by the Zubringer, the Suedweg and the Querweg north for a witness,
though it reaches node 4 along the road the way on leaves by, and the car on it may not turn
onto the Ostweg at node 6 (only_straight_on): they found no route (61). Each kind drives as far
as A*.
*/
TEST(TurnRoundRoutes, ContractionHierarchiesKeepAWayWhoseWitnessCannotTurnWhereTheWayOnLeavesIt)
{
    // 240 m along the Anfahrt, 1.31 km along the Bogenstrasse, 111 m south, 320 m east.
    ExpectHierarchiesDriveAsFarAsAStar("banned_behind_witness.osm", "banned-behind-witness", {6.9990, 44.0000},
                                       {7.0180, 43.9990}, 1980);
}

/*
A point beyond the tip of a divided road, where its one-way carriageways meet and the U-turn
between them is banned, lies as near the inbound carriageway as the outbound one: the tip is
each one's nearest point. A* joins the point to the tip itself, free to leave by either road.
The contraction hierarchies split the arc there, so a point joined to the inbound carriageway
stood on it and reached the tip only along it, where the one way on is the banned turn: no
route (61). Each fork's carriageways come in the other order, so that either way of breaking
the tie is met.
*/
TEST(TurnRoundRoutes, ContractionHierarchiesLeaveAPointBeyondADividedRoadsTipByEitherRoad)
{
    struct TCase
    {
        double lon, lat, metres;
    };
    // 162 m along the outbound carriageway and 160 m east, from 40 m beyond the tip (over the
    // point's line to it) or 7 m beyond it (where the route starts at the tip).
    const TCase cases[] = {
        {6.9995, 44.0000, 362},
        {6.9995, 44.0100, 362},
        {6.99991, 44.0000, 322},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.lon << "," << c.lat);
        ExpectHierarchiesDriveAsFarAsAStar("divided_road_tip.osm", "divided-road-tip", {c.lon, c.lat}, {7.0040, c.lat},
                                           c.metres);
    }
}

/*
A car barred from a turn must turn round by a ring three junctions beyond the ban, each side of
the ring some 1.2 km. Contraction kept a ring only where its rules for short ways near a ban
asked for it: one side stood for the other as a witness, and the way round was lost (61). Each
junction with a banned turn now gets its cheapest ways round as loops before contraction.
*/
TEST(TurnRoundRoutes, ContractionHierarchiesTurnRoundByARingFarBeyondABan)
{
    // 80 m along the Zufahrt, 480 m along the Rampe, 2.39 km round the ring, 480 m back, 111 m
    // north.
    ExpectHierarchiesDriveAsFarAsAStar("turnround_far_ring.osm", "turn-round-far-ring", {7.0010, 44.0000},
                                       {7.0020, 44.0010}, 3543);
}
