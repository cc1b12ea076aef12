// Every router kind against an independent reference router that reads the OpenStreetMap
// file itself (tests/support/ReferenceCrossCheck.h), on the shared sample extracts, with
// the car, walk, shortest-car and shortest-walk profiles; and the reference's own reading of
// one-way, access and restriction tags on small fixtures.
#include "ReferenceCrossCheck.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A small OpenStreetMap file: nodes "id lon lat" on a line each, then ways and relations
// as XML text.
std::string OsmFile(const CTemporaryFolder& folder, const std::string& nodes, const std::string& rest)
{
    std::string text = "<?xml version='1.0' encoding='UTF-8'?>\n<osm version='0.6'>\n";
    std::istringstream lines(nodes);
    for (std::string id, lon, lat; lines >> id >> lon >> lat;)
        text += "<node id='" + id + "' lon='" + lon + "' lat='" + lat + "'/>\n";
    text += rest + "</osm>\n";
    const std::string path = folder / "fixture.osm";
    std::ofstream(path) << text;
    return path;
}

// A square of side by side junctions 0.0005 degrees apart, its south-west corner at lon0 and
// lat0 (node ids from first, row by row), joined by a way along each row and column of the
// highway type (way ids from way on).
void SquareOfRoads(std::string& nodes, std::string& ways, int64_t& way, int64_t first, double lon0, int side,
                   const char* highway, double lat0 = 44.0)
{
    const auto id = [&](int i, int j) { return first + i * side + j; };
    for (int i = 0; i < side; i++)
        for (int j = 0; j < side; j++)
            nodes += std::to_string(id(i, j)) + " " + std::to_string(lon0 + 0.0005 * j) + " " +
                     std::to_string(lat0 + 0.0005 * i) + "\n";
    for (int line = 0; line < side; line++)
        for (const bool row : {true, false})
        {
            ways += "<way id='" + std::to_string(way++) + "'>";
            for (int k = 0; k < side; k++)
                ways += "<nd ref='" + std::to_string(row ? id(line, k) : id(k, line)) + "'/>";
            ways += std::string("<tag k='highway' v='") + highway + "'/></way>\n";
        }
}

// A square of 9 by 9 junctions of residential roads (nodes 2000 on, ways 100 on) whose west
// side's middle junction, node 2036 at (7.006, 44.002), is where the tests' spurs start.
void ResidentialSquareWithWestSpur(std::string& nodes, std::string& ways)
{
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 2000, 7.006, 9, "residential");
}

// The cheapest reference route's metres between two positions, -1 when there is none.
double ReferenceMetres(const std::string& osm, const TRouteProfile& profile, double lon1, double lat1, double lon2,
                       double lat2)
{
    const COsmRoadData data(osm);
    const CReferenceRoadNetwork network(data, profile);
    const CReferenceRouter router(network);
    const auto a = router.Joins(lon1, lat1), b = router.Joins(lon2, lat2);
    if (a.empty() || b.empty())
        return -1;
    const auto route = router.Find(a, b, TTurnModel::KJunction);
    return route.Found() ? route.metres : -1;
}

// Compiles a small map into every router kind and routes the pairs with each, on the profiles
// named (indexes into CheckedProfiles): the reference routes `routed` of the pairs, and every
// kind meets every threshold against it.
void ExpectEveryKindAgrees(const CTemporaryFolder& folder, const std::string& osm, const std::vector<size_t>& profiles,
                           const std::vector<CReferenceCrossCheck::TPair>& pairs, size_t routed)
{
    CReferenceCrossCheck check(GALDRIMON_SKELBOR, osm, folder.Path());
    ASSERT_EQ(check.status(), 0) << check.log();
    const auto checked = CheckedProfiles();
    for (const size_t p : profiles)
    {
        SCOPED_TRACE(checked[p].name);
        const CReferenceRoadNetwork network(check.Osm(), checked[p].profile);
        const CReferenceRouter reference(network);
        const auto figures = check.Run(p, pairs, reference);
        ASSERT_EQ(figures.size(), check.Maps().size());
        for (size_t k = 0; k < figures.size(); k++)
        {
            EXPECT_EQ(figures[k].reference_routed, routed);
            EXPECT_TRUE(figures[k].Met()) << check.Maps()[k]->kind.name << ": " << figures[k].Text();
        }
    }
}

} // namespace

/*
The reference's reading of the tags, on a square of four roads 0.001 degrees (about 111 m
north-south, 80 m east-west at latitude 44) a side, nodes 1 to 4 anticlockwise from the
south-west, with a start on the south side and an end on the north side. The roads round the
west side (1-4) and the east side (2-3) are the same length, so a closed or one-way side
shows in the metres of the route.
*/
TEST(ReferenceRoadNetwork, ReadsOneWayAccessAndRestrictions)
{
    const std::string nodes = "1 7.000 44.000\n2 7.001 44.000\n3 7.001 44.001\n4 7.000 44.001\n";
    const auto way = [](int id, int a, int b, const std::string& tags)
    {
        return "<way id='" + std::to_string(id) + "'><nd ref='" + std::to_string(a) + "'/><nd ref='" +
               std::to_string(b) + "'/>" + tags + "</way>\n";
    };
    const auto tag = [](const char* k, const char* v) { return std::string("<tag k='") + k + "' v='" + v + "'/>"; };
    const std::string residential = tag("highway", "residential");
    struct TCase
    {
        const char* what;
        // The west side's tags (the others are plain residential roads) and any relations.
        std::string west, relations;
        bool walk;
        // Whether the route goes round the west side (else the east side or none).
        bool west_side;
    };
    const TCase cases[] = {
        {"two-way roads: either side, the first found", residential, "", false, true},
        {"a path is closed to cars", tag("highway", "path"), "", false, false},
        // A path is a track to cars, which the car profile uses only at the ends of a route.
        {"a path opened to motor vehicles is still a track", tag("highway", "path") + tag("motor_vehicle", "yes"), "",
         false, false},
        {"a private road is closed to cars", residential + tag("access", "private"), "", false, false},
        {"a later key opens it again", residential + tag("access", "private") + tag("motor_vehicle", "yes"), "",
         false, true},
        {"a footway is open to walkers", tag("highway", "footway"), "", true, true},
        {"access=no with foot=yes is open to walkers", residential + tag("access", "no") + tag("foot", "yes"), "",
         true, true},
        {"oneway=-1 runs from 4 to 1: closed to cars going north", residential + tag("oneway", "-1"), "", false,
         false},
        {"oneway=yes runs from 1 to 4: open going north", residential + tag("oneway", "yes"), "", false, true},
        {"walkers ignore one-way rules", residential + tag("oneway", "-1"), "", true, true},
        // The turn from the south side onto the west side at node 1 is banned; the relation's
        // other from way (the north side) does not reach node 1.
        {"a ban with two from ways binds the one through its node", residential,
         "<relation id='20'><member type='way' ref='12' role='from'/><member type='way' ref='10' role='from'/>"
         "<member type='node' ref='1' role='via'/><member type='way' ref='13' role='to'/>" +
             tag("type", "restriction") + tag("restriction", "no_right_turn") + "</relation>\n",
         false, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTemporaryFolder folder("reference-network");
        const std::string osm = OsmFile(folder, nodes,
                                        way(10, 1, 2, residential) + way(11, 2, 3, residential) +
                                            way(12, 3, 4, residential) + way(13, 1, 4, c.west) + c.relations);
        const TRouteProfile profile(c.walk ? TRouteProfile::KWalk : TRouteProfile::KCar);
        const COsmRoadData data(osm);
        const CReferenceRoadNetwork network(data, profile);
        const CReferenceRouter router(network);
        // Start a fifth of the way along the south side, end a fifth of the way along the
        // north side from its west end: the west side is shorter by 1.2 side lengths.
        const auto a = router.Joins(7.0002, 44.0), b = router.Joins(7.0002, 44.001);
        ASSERT_FALSE(a.empty() || b.empty());
        const auto route = router.Find(a, b, TTurnModel::KNone);
        ASSERT_TRUE(route.Found());
        EXPECT_EQ(route.metres < 200, c.west_side) << route.metres;
    }
}

/*
Which roads the reference opens to a traveller where the map's reading of the tags differs from
the plain keys: a footway, cycleway, bridleway or steps carries no access keys (closed to motor
vehicles, open to walkers whatever the keys say); a pedestrian road is closed to motor vehicles
by its road type, while walkers obey its keys.
*/
TEST(ReferenceRoadNetwork, ReadsAccessAsTheMapKeepsIt)
{
    struct TCase
    {
        const char* what;
        std::string tags;
        bool walk;
        bool open;
    };
    const TCase cases[] = {
        {"a residential road, to a car", "<tag k='highway' v='residential'/>", false, true},
        {"a pedestrian road with access=permissive, to a car",
         "<tag k='highway' v='pedestrian'/><tag k='access' v='permissive'/>", false, false},
        {"a footway with foot=no, to a walker", "<tag k='highway' v='footway'/><tag k='foot' v='no'/>", true, true},
        {"a pedestrian road with foot=no, to a walker", "<tag k='highway' v='pedestrian'/><tag k='foot' v='no'/>",
         true, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTemporaryFolder folder("reference-network");
        const COsmRoadData data(OsmFile(folder, "1 7.000 44.000\n2 7.001 44.000\n",
                                        "<way id='10'><nd ref='1'/><nd ref='2'/>" + c.tags + "</way>\n"));
        const CReferenceRoadNetwork network(data, TRouteProfile(c.walk ? TRouteProfile::KWalk : TRouteProfile::KCar));
        ASSERT_EQ(network.Edges().size(), 1u);
        EXPECT_EQ(network.OpenEitherWay(0), c.open);
    }
}

/*
Two only_* restrictions of one arriving way at one node name together the exits allowed.
Way 10 arrives from the south at node 2, where ways 11 (north) and 12 (east) and 13 (west)
leave; relations allow only 11 and 12, so going west to the end on 13 must go round (here
there is no way round: no route).
*/
TEST(ReferenceRoadNetwork, OnlyRestrictionsOfOneWayAtOneNodeNameTheExitsAllowed)
{
    const std::string nodes = "1 7.000 43.999\n2 7.000 44.000\n3 7.000 44.001\n4 7.001 44.000\n5 6.999 44.000\n";
    const std::string ways = "<way id='10'><nd ref='1'/><nd ref='2'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='11'><nd ref='2'/><nd ref='3'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='12'><nd ref='2'/><nd ref='4'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='13'><nd ref='2'/><nd ref='5'/><tag k='highway' v='residential'/></way>\n";
    const auto only = [](int id, int to)
    {
        return "<relation id='" + std::to_string(id) +
               "'><member type='way' ref='10' role='from'/><member type='node' ref='2' role='via'/>"
               "<member type='way' ref='" +
               std::to_string(to) +
               "' role='to'/><tag k='type' v='restriction'/><tag k='restriction' v='only_straight_on'/></relation>\n";
    };
    CTemporaryFolder folder("reference-network");
    const std::string osm = OsmFile(folder, nodes, ways + only(20, 11) + only(21, 12));
    const TRouteProfile car(TRouteProfile::KCar);
    struct TCase
    {
        const char* what;
        double lon, lat;
        bool routed;
    };
    const TCase cases[] = {{"north, allowed", 7.000, 44.0005, true},
                           {"east, allowed", 7.0005, 44.000, true},
                           {"west, not allowed", 6.9995, 44.000, false}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReferenceMetres(osm, car, 7.000, 43.9995, c.lon, c.lat) > 0, c.routed);
    }
    // Walkers are bound by no turn restriction.
    EXPECT_GT(ReferenceMetres(osm, TRouteProfile(TRouteProfile::KWalk), 7.000, 43.9995, 6.9995, 44.000), 0);
    // A start on way 10 a metre before node 2 stands at the node, but it is still on way 10:
    // leaving west turns from it, and so does leaving east, a turn the junction rule charges
    // in the search and in the judging of a route alike.
    EXPECT_LT(ReferenceMetres(osm, car, 7.000, 43.99999, 6.9995, 44.000), 0);
    const COsmRoadData data(osm);
    const CReferenceRoadNetwork network(data, car);
    const CReferenceRouter router(network);
    const auto starts = router.Joins(7.000, 43.99999), ends = router.Joins(7.0005, 44.000);
    const auto turning = router.Find(starts, ends, TTurnModel::KJunction);
    EXPECT_GT(turning.cost, router.Find(starts, ends, TTurnModel::KNone).cost);
    const auto laid = router.Lay({{7.000, 43.99999}, {7.000, 44.000}, {7.0005, 44.000}}, starts, ends);
    EXPECT_NEAR(router.Judge(laid, TTurnModel::KJunction).cost, turning.cost, 1);
}

/*
Where the reference joins points and what of a route's path it takes for the line from a point
to its road, at latitude 60 (a map metre is half a metre on the ground). A residential road runs
east from node 1 through node 5, 2.2 m on, to node 2; footways go north from nodes 1 and 5.
*/
TEST(ReferenceRouter, JoinsPointsAndLaysTheirLinesAsTheRoutersDo)
{
    CTemporaryFolder folder("reference-network");
    const std::string osm =
        OsmFile(folder, "1 10.000 60.000\n5 10.00004 60.000\n2 10.002 60.000\n3 10.000 60.0001\n6 10.00004 60.0005\n",
                "<way id='10'><nd ref='1'/><nd ref='5'/><nd ref='2'/><tag k='highway' v='residential'/></way>\n"
                "<way id='11'><nd ref='1'/><nd ref='3'/><tag k='highway' v='footway'/></way>\n"
                "<way id='12'><nd ref='5'/><nd ref='6'/><tag k='highway' v='footway'/></way>\n");
    const COsmRoadData data(osm);
    const CReferenceRoadNetwork network(data, TRouteProfile(TRouteProfile::KCar));
    const CReferenceRouter router(network);
    struct TCase
    {
        const char* what;
        double lon, lat;
        // Where the point joins (degrees), lon < 0 for nowhere.
        double join_lon, join_lat;
    };
    const TCase cases[] = {
        // 100 map metres of reach are 50 m on the ground here.
        {"78 m north of the road: out of reach", 10.001, 60.0007, -1, -1},
        {"33 m north of the road: within reach", 10.001, 60.0003, 10.001, 60.000},
        // Measured on the map, as the routers measure it: 49.98 m on a sphere of the mean
        // radius, whose 100 cos(latitude) is 50 m, but 100.08 map metres (the Ostankino
        // download's car 37.6084188,55.8237054 to 37.5894472,55.8055911, whose end the routers
        // joined to the private road it lies on, the reference to a road 100.08 map metres off).
        {"100.08 map metres north of the road: out of reach", 10.001, 60.0004495, -1, -1},
        {"99.97 map metres north of the road: within reach", 10.001, 60.000449, 10.001, 60.000},
        // 1.7 m from node 1 and 0.6 m from node 5, both within 5 map metres.
        {"between two junctions 2.2 m apart: at the nearer", 10.00003, 60.000, 10.00004, 60.000},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto joins = router.Joins(c.lon, c.lat);
        if (c.join_lon < 0)
        {
            EXPECT_TRUE(joins.empty());
            continue;
        }
        ASSERT_FALSE(joins.empty());
        const auto [lon, lat] = router.Position(joins.front());
        EXPECT_LT(CReferenceRoadNetwork::Metres(lon, lat, c.join_lon, c.join_lat), 0.1);
    }
    // A car route from the end of the footway at node 3, 11 m north of node 1, joins the road at
    // node 1: its line to the road lies along the footway and is no piece of the route.
    const auto starts = router.Joins(10.000, 60.0001), ends = router.Joins(10.001, 60.000);
    ASSERT_FALSE(starts.empty() || ends.empty());
    const std::vector<std::pair<double, double>> path{{10.000, 60.0001}, {10.000, 60.000}, {10.00004, 60.000},
                                                      {10.001, 60.000}};
    const auto laid = router.Lay(path, starts, ends);
    ASSERT_FALSE(laid.runs.empty());
    EXPECT_EQ(network.WayId(laid.runs.front().edge), 10);
    EXPECT_NEAR(laid.connector_metres[0], 11.1, 0.2);
    EXPECT_NEAR(router.Judge(laid, TTurnModel::KJunction).cost, router.Find(starts, ends, TTurnModel::KJunction).cost, 1);
    // A route from node 1 to a point on the road 1.1 m beyond node 5, where it stands: the
    // stretch from node 5 to the point is its line to the road, costed by neither.
    const auto from = router.Joins(10.000, 60.000), to = router.Joins(10.00006, 60.000);
    ASSERT_FALSE(from.empty() || to.empty());
    const auto toPoint = router.Lay({{10.000, 60.000}, {10.00004, 60.000}, {10.00006, 60.000}}, from, to);
    EXPECT_NEAR(toPoint.connector_metres[1], 1.1, 0.1);
    EXPECT_NEAR(router.Judge(toPoint, TTurnModel::KNone).cost, router.Find(from, to, TTurnModel::KNone).cost, 1);
    // A route that ends 2 cm back along its road (its end rounded to the map's units) turns
    // round nowhere.
    const auto to2 = router.Joins(10.0005, 60.000);
    ASSERT_FALSE(to2.empty());
    const auto roundedEnd = router.Lay({{10.000, 60.000}, {10.00004, 60.000}, {10.0005, 60.000}, {10.0004997, 60.000}},
                                       from, to2);
    ASSERT_FALSE(roundedEnd.runs.empty());
    EXPECT_TRUE(roundedEnd.runs.back().forward);
    EXPECT_NEAR(router.Judge(roundedEnd, TTurnModel::KJunction).cost, router.Find(from, to2, TTurnModel::KJunction).cost,
                1);
    // A route from node 2 west whose split point, rounded, lies 0.6 m beyond its end point
    // comes back that far to the point: its line, not a U-turn on the road.
    const auto east = router.Joins(10.002, 60.000), back = router.Joins(10.00051, 60.000);
    ASSERT_FALSE(east.empty() || back.empty());
    const auto turnedBack = router.Lay({{10.002, 60.000}, {10.0005, 60.000}, {10.00051, 60.000}}, east, back);
    EXPECT_LT(router.Judge(turnedBack, TTurnModel::KJunction).cost,
              1.05 * router.Find(east, back, TTurnModel::KJunction).cost);
}

/*
A point 5 map metres from a junction within a few centimetres (5 cm on the ground) stands at
the junction and stays on its road, a join for each: the routers measure in whole map units
(3 cm), which may put it on either side of the limit. Here, at 60 degrees north, 5 map metres
are 2.5 m on the ground, from node 5 east along the road.
*/
TEST(ReferenceRouter, APointFiveMetresFromAJunctionStandsThereAndStaysOnItsRoad)
{
    CTemporaryFolder folder("reference-five-metres");
    const std::string osm =
        OsmFile(folder, "1 10.000 60.000\n5 10.00004 60.000\n2 10.002 60.000\n6 10.00004 60.0005\n",
                "<way id='10'><nd ref='1'/><nd ref='5'/><nd ref='2'/><tag k='highway' v='residential'/></way>\n"
                "<way id='12'><nd ref='5'/><nd ref='6'/><tag k='highway' v='footway'/></way>\n");
    const COsmRoadData data(osm);
    const CReferenceRoadNetwork network(data, TRouteProfile(TRouteProfile::KWalk));
    const CReferenceRouter router(network);
    // Degrees of longitude in a map metre.
    const double metre = 1 / 111319.49;
    struct TCase
    {
        double map_metres;
        bool at_junction, on_road;
    };
    const TCase cases[] = {{4.8, true, false}, {4.98, true, true}, {5.02, true, true}, {5.2, false, true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.map_metres);
        const double lon = 10.00004 + c.map_metres * metre;
        bool atJunction = false, onRoad = false;
        for (const auto& join : router.Joins(lon, 60.000))
        {
            const auto [x, y] = router.Position(join);
            atJunction = atJunction || CReferenceRoadNetwork::Metres(x, y, 10.00004, 60.000) < 0.01;
            onRoad = onRoad || CReferenceRoadNetwork::Metres(x, y, lon, 60.000) < 0.01;
        }
        EXPECT_EQ(atJunction, c.at_junction);
        EXPECT_EQ(onRoad, c.on_road);
    }
}

/*
An island is counted in junctions. West, a square of 7 by 7 junctions of service roads 0.0005
degrees apart (49 junctions, 84 pieces of road); east, a square of 9 by 9 junctions of
residential roads (81 junctions); a path, which a car may use only at the ends of a route,
joins the middle of the first's east side to the middle of the second's west side, 0.003
degrees (240 m) long. A car start on the path 32 m from the service roads joins the path,
since the service roads are a small island, and drives it to the residential roads; to an end
on the service roads it drives the path's 32 m onto them. Every router kind routes both as the
reference does (the contraction hierarchies found an island only when their search ran out, and
for the second pair joined the start to the service roads by its line, as their search meets
the end there).
*/
TEST(ReferenceCrossCheck, AnIslandIsCountedInJunctions)
{
    CTemporaryFolder folder("reference-island");
    std::string nodes, ways;
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 1000, 7.0, 7, "service");
    SquareOfRoads(nodes, ways, way, 2000, 7.006, 9, "residential");
    // From the east side's middle junction of the service roads (node 1000 + 3 * 7 + 6) to
    // the west side's middle junction of the residential roads (node 2000 + 4 * 9).
    ways += "<way id='99'><nd ref='1027'/><nd ref='2036'/><tag k='highway' v='path'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    // The path runs east from 7.003 at latitude 44.0015 (the island's middle row); the end
    // lies on the residential square's middle row.
    const CReferenceCrossCheck::TPair pair{7.0034, 44.0015, 7.0082, 44.002};
    // The second pair ends on the service roads' middle row.
    const CReferenceCrossCheck::TPair onIsland{7.0034, 44.0015, 7.0012, 44.0015};
    ExpectEveryKindAgrees(folder, osm, {0}, {pair, onIsland}, 2);
}

/*
A one-way road leading to a dead end is no island. A square of 9 by 9 junctions of residential
roads (81 junctions); from the middle of its west side a one-way residential road runs 120 m
west to a dead end, and a path (closed to cars, joined to nothing) runs beside it 11 m
north. A car start between them, nearer the path, joins the one-way road, which reaches the
square's junctions: no route leaves it. The contraction hierarchies took the road for a small
island, as their search from it ran out after a few records, and joined the start to the
square's west side, 60 m away, routing it.
*/
TEST(ReferenceCrossCheck, AOneWayDeadEndIsNoIsland)
{
    CTemporaryFolder folder("reference-dead-end");
    std::string nodes, ways;
    ResidentialSquareWithWestSpur(nodes, ways);
    nodes += "1 7.0045 44.002\n2 7.0045 44.0021\n3 7.0058 44.0021\n";
    ways += "<way id='98'><nd ref='2036'/><nd ref='1'/><tag k='highway' v='residential'/>"
            "<tag k='oneway' v='yes'/></way>\n";
    ways += "<way id='99'><nd ref='2'/><nd ref='3'/><tag k='highway' v='path'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.0052, 44.00207, 7.0082, 44.002};
    ExpectEveryKindAgrees(folder, osm, {0}, {pair}, 0);
}

/*
A point near a dead end stands on its road, not at the dead end: only a junction of roads
draws it. From the middle of the west side of a square of 9 by 9 junctions of residential
roads, a residential road runs 80 m west to a dead end. The start lies on it 3.3 map metres
short of the dead end, the end on the square's middle row 40 m east of the side: every router
stood the start at the dead end and routed from there, back past the start (2 % dearer).
*/
TEST(ReferenceCrossCheck, APointNearADeadEndStaysOnItsRoad)
{
    CTemporaryFolder folder("reference-near-dead-end");
    std::string nodes, ways;
    ResidentialSquareWithWestSpur(nodes, ways);
    nodes += "1 7.005 44.002\n";
    ways += "<way id='98'><nd ref='2036'/><nd ref='1'/><tag k='highway' v='residential'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.00503, 44.002, 7.0065, 44.002};
    std::vector<size_t> profiles(CheckedProfiles().size());
    for (size_t p = 0; p < profiles.size(); p++)
        profiles[p] = p;
    ExpectEveryKindAgrees(folder, osm, profiles, {pair}, 1);
}

/*
The same where the road bends back towards its start: from node 2036 the spur runs 80 m west,
44 m north and 64 m back east to a dead end, and a point on its last piece 3.3 map metres short
of the dead end lies beyond the dead end as seen along the straight line from node 2036, which
is all A*, the turn-expanded and the compact routers measured from: they stood the start (the
turn-expanded router the end too) at the dead end and routed past the point.
*/
TEST(ReferenceCrossCheck, APointNearTheDeadEndOfABentRoadStaysOnItsRoad)
{
    CTemporaryFolder folder("reference-near-bent-dead-end");
    std::string nodes, ways;
    ResidentialSquareWithWestSpur(nodes, ways);
    nodes += "1 7.005 44.002\n2 7.005 44.0024\n3 7.0058 44.0024\n";
    ways += "<way id='98'><nd ref='2036'/><nd ref='1'/><nd ref='2'/><nd ref='3'/>"
            "<tag k='highway' v='residential'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair out{7.00577, 44.0024, 7.0058, 44.002}, in{7.0058, 44.002, 7.00577, 44.0024};
    std::vector<size_t> profiles(CheckedProfiles().size());
    for (size_t p = 0; p < profiles.size(); p++)
        profiles[p] = p;
    ExpectEveryKindAgrees(folder, osm, profiles, {out, in}, 2);
}

/*
A closed road may meet an open one beyond the roads first read around a point. A private
service road runs from 55 m south of a car end 600 m north, 80 m east and 430 m back south,
ending 190 m from the end; where it turns east, a residential road 30 m long joins it to the
south-west corner of a square of 9 by 9 junctions of residential roads. The end's restricted
area, reading the roads within 400 m of it first, got none of the residential roads and so no
junction there, and no node of its walk came near the edge of what was read: the contraction
hierarchies found no exit and answered 61. Every router kind routes it as the reference does.
*/
TEST(ReferenceCrossCheck, AJunctionBeyondTheRoadsReadFirstIsFound)
{
    CTemporaryFolder folder("reference-far-junction");
    std::string nodes, ways;
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 2000, 7.0, 9, "residential", 44.0057);
    nodes += "1 7.0 43.9995\n2 7.0 44.0054\n3 7.001 44.0054\n4 7.001 44.0015\n";
    ways += "<way id='98'><nd ref='1'/><nd ref='2'/><nd ref='3'/><nd ref='4'/><tag k='highway' v='service'/>"
            "<tag k='access' v='private'/></way>\n";
    ways += "<way id='99'><nd ref='2'/><nd ref='2000'/><tag k='highway' v='residential'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.0022, 44.0077, 7.0, 44.0};
    ExpectEveryKindAgrees(folder, osm, {0}, {pair}, 1);
}

/*
A point stands at the nearest junction of the map within 5 map metres, whichever roads a route
table holds. A residential road runs east along latitude 44; a service road leaves it north at
node 2, and a footway crosses the service road at node 10, 4.5 m north of node 2. The end lies
on the service road 3 m north of node 2 and 1.5 m from node 10: it stands at node 10. The
tables that hold only the roads a car may use have no node there and stood the car's end at
node 2, leaving out the service road and the turn onto it.
*/
TEST(ReferenceCrossCheck, APointStandsAtTheNearestJunctionOfTheMap)
{
    CTemporaryFolder folder("reference-junction");
    const std::string osm =
        OsmFile(folder,
                "1 7.0000 44.0\n2 7.0010 44.0\n3 7.0020 44.0\n10 7.0010 44.0000405\n11 7.0010 44.0004\n"
                "20 7.0009 44.0000405\n21 7.0011 44.0000405\n",
                "<way id='100'><nd ref='1'/><nd ref='2'/><nd ref='3'/><tag k='highway' v='residential'/></way>\n"
                "<way id='101'><nd ref='2'/><nd ref='10'/><nd ref='11'/><tag k='highway' v='service'/></way>\n"
                "<way id='102'><nd ref='20'/><nd ref='10'/><nd ref='21'/><tag k='highway' v='footway'/></way>\n");
    const CReferenceCrossCheck::TPair pair{7.0003, 44.0, 7.0010, 44.000027};
    std::vector<size_t> profiles(CheckedProfiles().size());
    for (size_t p = 0; p < profiles.size(); p++)
        profiles[p] = p;
    ExpectEveryKindAgrees(folder, osm, profiles, {pair}, 1);
}

/*
A point as near two junctions within a few centimetres stands at either: the routers measure
in whole map units, the reference on the ground, and each may find the other junction the
nearer. A one-way primary road runs east through node 2; a one-way residential road leaves it
north, and 5.5 m up a footway crosses it at node 4. The start lies between them on the side
road, 2.793 m from node 2 and 2.750 m from node 4 on the ground, node 2 the nearer by a quarter
of a map unit: the routers stand it at node 2 and drive east to the end, 38 m, where the
reference stood it at node 4 and went round by the side road and a square of streets north
(344 m; on the Monaco extract, Rue Terrazzani, every route 0.86 of the reference's cost). A
route is held to the reference's cheapest from the junction it starts at.
*/
TEST(ReferenceCrossCheck, APointAsNearTwoJunctionsStandsAtEither)
{
    CTemporaryFolder folder("reference-junction-tie");
    std::string nodes = "1 7.4197171 43.7323987\n2 7.4203389 43.7322395\n3 7.4212208 43.7320944\n"
                        "4 7.4203584 43.7322873\n5 7.4203508 43.732266\n6 7.4202234 43.7326573\n"
                        "7 7.4202584 43.7322973\n8 7.4204584 43.7322773\n";
    std::string ways =
        "<way id='1'><nd ref='1'/><nd ref='2'/><nd ref='3'/><tag k='highway' v='primary'/>"
        "<tag k='oneway' v='yes'/></way>\n"
        "<way id='2'><nd ref='2'/><nd ref='5'/><nd ref='4'/><nd ref='6'/><tag k='highway' v='residential'/>"
        "<tag k='oneway' v='yes'/></way>\n"
        "<way id='3'><nd ref='7'/><nd ref='4'/><nd ref='8'/><tag k='highway' v='footway'/></way>\n"
        "<way id='4'><nd ref='6'/><nd ref='1002'/><tag k='highway' v='residential'/></way>\n"
        "<way id='5'><nd ref='1000'/><nd ref='1'/><tag k='highway' v='residential'/></way>\n"
        "<way id='6'><nd ref='1004'/><nd ref='3'/><tag k='highway' v='residential'/></way>\n";
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 1000, 7.4190, 9, "residential", 43.7330);
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.4203496, 43.7322634, 7.4208, 43.7321636};
    ExpectEveryKindAgrees(folder, osm, {0}, {pair}, 1);
}

/*
Of two open roads as near a point within a few centimetres, one on a small island, the point
joins the other. A walker's end lies 6.58 m from a primary road in a tunnel and 7 mm farther
from a sidewalk above it, and a few millimetres from a road closed to walkers that goes on
from the tunnel road's end; the tunnel road reaches nothing else open to walkers, the
sidewalk leads to a square of 9 by 9 junctions of residential roads. The routers, measuring
in whole map units, found the sidewalk the nearer and routed over it; the reference found
the tunnel road, judged it an island and joined the closed road alone, from which no way
leads out (on the Monaco extract, Avenue des Spélugues, every walk 0.83 of the reference's
cost by the closed ramp).
*/
TEST(ReferenceCrossCheck, APointJoinsTheRoadAsNearOffAnIsland)
{
    CTemporaryFolder folder("reference-island-tie");
    std::string nodes = "1 7.4298033 43.7398715\n2 7.429872 43.7402053\n3 7.4299959 43.7404774\n"
                        "4 7.4298198 43.7402966\n5 7.4298165 43.7402694\n6 7.4298230 43.7404000\n";
    std::string ways =
        "<way id='1'><nd ref='1'/><nd ref='2'/><tag k='highway' v='primary'/><tag k='tunnel' v='yes'/>"
        "<tag k='layer' v='-1'/></way>\n"
        "<way id='2'><nd ref='2'/><nd ref='3'/><tag k='highway' v='primary_link'/><tag k='foot' v='no'/>"
        "<tag k='tunnel' v='yes'/><tag k='layer' v='-1'/><tag k='oneway' v='yes'/></way>\n"
        "<way id='3'><nd ref='1008'/><nd ref='5'/><nd ref='4'/><nd ref='6'/><tag k='highway' v='footway'/></way>\n";
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 1000, 7.4250, 9, "residential", 43.7400);
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.42725, 43.7420, 7.4298976, 43.7402614};
    ExpectEveryKindAgrees(folder, osm, {1, 3}, {pair}, 1);
}

/*
A point nearer a closed road than an island's open road lies by the closed road, not on the
island, and joins the nearest open road off the islands within reach, as it would with no
island near. A path (closed to cars) runs 240 m west from the middle of the west side of a
square of 9 by 9 junctions of residential roads; a square of 3 by 3 junctions of service roads
joined to nothing (a small island) lies north of its east end. A car point on the path 40 m
from the residential roads and 22 m from the island's corner joins the residential roads,
from either end of the route.
*/
TEST(ReferenceCrossCheck, APointByAClosedRoadJoinsTheOpenRoadBeyondAnIsland)
{
    CTemporaryFolder folder("reference-island-beyond");
    std::string nodes, ways;
    ResidentialSquareWithWestSpur(nodes, ways);
    int64_t way = 300;
    SquareOfRoads(nodes, ways, way, 3000, 7.0045, 3, "service", 44.0022);
    nodes += "1 7.003 44.002\n";
    ways += "<way id='99'><nd ref='1'/><nd ref='2036'/><tag k='highway' v='path'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair in{7.0082, 44.0021, 7.0055, 44.0020}, out{7.0055, 44.0020, 7.0082, 44.0021};
    ExpectEveryKindAgrees(folder, osm, {0, 2}, {in, out}, 2);
    // The reference joins the point to the residential roads, not the path.
    const COsmRoadData data(osm);
    const CReferenceRoadNetwork network(data, CheckedProfiles()[0].profile);
    const CReferenceRouter router(network);
    for (const auto& join : router.Joins(7.0055, 44.0020))
        EXPECT_FALSE(join.restricted);
}

/*
Two points off the roads that join their road at one place: the route is the two points'
lines. From the middle of the west side of a square of 9 by 9 junctions of residential roads,
a road runs 80 m west to a dead end; both points lie beyond it, 33 and 40 m west of it. Every
router routes them over the dead end, 76 m of lines; the reference, leaving the lines out of
both costs, costs them nothing, and judged the routes' time against no road driven (time off)
and their cost of nothing beyond 10 % of its nothing. On a service road the turn-expanded
router timed the lines as an unclassified road (50 km/h where a car drives a service road at
30), as it times a line at the speed of the road next to it on the route, and there was none.
*/
TEST(ReferenceCrossCheck, ARouteOfTheTwoLinesAloneIsTimedAtItsRoadsSpeed)
{
    for (const char* highway : {"residential", "service"})
    {
        SCOPED_TRACE(highway);
        CTemporaryFolder folder("reference-lines-alone");
        std::string nodes, ways;
        ResidentialSquareWithWestSpur(nodes, ways);
        nodes += "1 7.005 44.002\n";
        ways += "<way id='98'><nd ref='2036'/><nd ref='1'/><tag k='highway' v='" + std::string(highway) +
                "'/></way>\n";
        const std::string osm = OsmFile(folder, nodes, ways);
        const CReferenceCrossCheck::TPair pair{7.0046, 44.0021, 7.0045, 44.0019};
        std::vector<size_t> profiles(CheckedProfiles().size());
        for (size_t p = 0; p < profiles.size(); p++)
            profiles[p] = p;
        ExpectEveryKindAgrees(folder, osm, profiles, {pair}, 1);
    }
}

/*
Two points at one junction on different roads: the route turns from the one onto the other
there. A road from the west (way 1) ends at node 10, where a road running north (way 2) and
one running south (way 3) begin; two roads round the west (ways 4 and 5) join their far ends.
The start lies on way 1 1.2 m west of node 10, the end on way 2 1 m north of it: both stand at
node 10. Every router kind answered a route without a path. Where the turn from way 1 onto
way 2 is banned for cars, the car goes round by the north.
*/
TEST(ReferenceCrossCheck, TwoPointsAtOneJunctionOnDifferentRoadsTurnThere)
{
    const std::string nodes = "1 7.000 44.001\n10 7.001 44.001\n2 7.001 44.002\n3 7.001 44.000\n"
                              "4 7.000 44.002\n5 7.000 44.000\n";
    const std::string ways = "<way id='1'><nd ref='1'/><nd ref='10'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='2'><nd ref='10'/><nd ref='2'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='3'><nd ref='10'/><nd ref='3'/><tag k='highway' v='residential'/></way>\n"
                             "<way id='4'><nd ref='1'/><nd ref='4'/><nd ref='2'/><tag k='highway' v='residential'/>"
                             "</way>\n"
                             "<way id='5'><nd ref='1'/><nd ref='5'/><nd ref='3'/><tag k='highway' v='residential'/>"
                             "</way>\n";
    const std::string ban = "<relation id='20'><member type='way' ref='1' role='from'/><member type='node' ref='10' "
                            "role='via'/><member type='way' ref='2' role='to'/><tag k='type' v='restriction'/>"
                            "<tag k='restriction' v='no_left_turn'/></relation>\n";
    struct TCase
    {
        const char* what;
        std::string relations;
        std::vector<size_t> profiles;
    };
    const TCase cases[] = {
        {"every profile turns at the junction", "", {0, 1, 2, 3}},
        {"a car banned from the turn goes round", ban, {0, 2}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CTemporaryFolder folder("reference-one-junction");
        const std::string osm = OsmFile(folder, nodes, ways + c.relations);
        const CReferenceCrossCheck::TPair pair{7.000985, 44.001, 7.001, 44.001009};
        ExpectEveryKindAgrees(folder, osm, c.profiles, {pair}, 1);
    }
}

/*
A closed road as near a point as an open road of a small island wins, within a few
centimetres. A walker's end lies 2 cm from where a tunnel closed to walkers begins at a
roundabout in the tunnel, open to walkers but reached only through the closed tunnel; the
tunnel leads 80 m west to the east side of a square of 9 by 9 junctions of residential roads.
In whole map units the roundabout lies 1.5 cm nearer than the tunnel: every router joined the
end to the roundabout, an island, and answered 61. On the Monaco extract (the Tunnel Aureglia
beginning at the Giratoire Aureglia, both a few millimetres from the end) the two were as near
in map units; the other routers took the tunnel, but the contraction hierarchies opened the
end's restricted area only for a closed road strictly nearer than the open one (61).
*/
TEST(ReferenceCrossCheck, AClosedRoadAsNearAsAnIslandsRoadWins)
{
    CTemporaryFolder folder("reference-closed-tie");
    std::string nodes = "1 7.005 44.002\n2 7.0055 44.0023\n3 7.0055 44.0017\n";
    std::string ways =
        "<way id='1'><nd ref='2'/><nd ref='1'/><nd ref='3'/><nd ref='2'/><tag k='highway' v='primary'/>"
        "<tag k='junction' v='roundabout'/><tag k='tunnel' v='yes'/><tag k='layer' v='-1'/></way>\n"
        "<way id='2'><nd ref='1'/><nd ref='1044'/><tag k='highway' v='primary'/><tag k='foot' v='no'/>"
        "<tag k='tunnel' v='yes'/><tag k='layer' v='-1'/></way>\n";
    int64_t way = 100;
    SquareOfRoads(nodes, ways, way, 1000, 7.0, 9, "residential");
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.00125, 44.002, 7.0049999, 44.0020002};
    ExpectEveryKindAgrees(folder, osm, {1, 3}, {pair}, 1);
}

/*
Two points of one island: a service road runs 320 m east from node 1 through node 2 to node 3
(an island: every road a car may use); a path, closed to cars, leaves it at node 2 and runs
55 m south and 80 m east to a dead end. A car start on the service road 120 m east of node 2
joins it; an end on the path's east piece, 55 m south of the service road, joins the path, the
island's road set aside, and the route drives the path from node 2. The contraction
hierarchies joined the end to the service road by a line: the start had split the road's arc,
the end joined one of its pieces, and whether a piece lies on an island was not asked (0.22 of
the reference's cost on the small Ostankino extract).
*/
TEST(ReferenceCrossCheck, APointBesideAnIslandsSplitRoadJoinsTheClosedRoad)
{
    CTemporaryFolder folder("reference-split-island");
    const std::string nodes = "1 7.000 44.000\n2 7.0015 44.000\n3 7.004 44.000\n4 7.0015 43.9995\n"
                              "5 7.0025 43.9995\n";
    const std::string ways = "<way id='1'><nd ref='1'/><nd ref='2'/><nd ref='3'/><tag k='highway' v='service'/></way>\n"
                             "<way id='2'><nd ref='2'/><nd ref='4'/><nd ref='5'/><tag k='highway' v='path'/></way>\n";
    const std::string osm = OsmFile(folder, nodes, ways);
    const CReferenceCrossCheck::TPair pair{7.003, 44.000, 7.0024, 43.9995};
    ExpectEveryKindAgrees(folder, osm, {0, 2}, {pair}, 1);
}

/*
A router keeps what it learns of a road between routes, and must keep only what holds for every
route. On Monaco, a car start on the one-way way 24668161 (no route leaves it in the extract)
made the turn-expanded router's walk from the start's own split of the road find a small
island, and it kept that answer for the roads the walk reached; the next route's end, 40.7 m
from the road and beside a closed footway, then joined the footway: 2.0 times the reference's
cost (alone, the end joins the road and the route is right).
*/
TEST(ReferenceCrossCheck, ARoutesIslandAnswerIsNotKeptForTheNext)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << "monaco-2021-04-21.osm is absent from the shared sample data";
    CTemporaryFolder folder("reference-island-kept");
    CReferenceCrossCheck check(GALDRIMON_SKELBOR, osm, folder.Path());
    ASSERT_EQ(check.status(), 0) << check.log();
    const CReferenceRoadNetwork network(check.Osm(), CheckedProfiles()[0].profile);
    const CReferenceRouter reference(network);
    const std::vector<CReferenceCrossCheck::TPair> pairs{{7.4260540, 43.7423119, 7.4190318, 43.7363989},
                                                          {7.4167659, 43.7314004, 7.4261129, 43.7427784}};
    const auto figures = check.Run(0, pairs, reference);
    for (size_t k = 0; k < figures.size(); k++)
    {
        EXPECT_EQ(figures[k].reference_routed, 1u);
        EXPECT_TRUE(figures[k].Met()) << check.Maps()[k]->kind.name << ": " << figures[k].Text();
    }
}

/*
The cross-check over the shared extracts: for every router kind and the car, walk,
shortest-car and shortest-walk profiles, at least 99 % of the pairs within 1 % of the
reference's cheapest route under that router's cost model and none beyond 10 %; no route over
a road closed to its profile between its end roads; the same pairs routed by every kind as by
the reference; every route's time within 25 % of driving its roads at the profile's speeds.
The pair counts keep the whole check within a few minutes on one core;
bench/reference_cross_check_bench runs thousands.

Router kinds and profiles that still fail a threshold are listed in KKnownFailing with the
figures measured when they were listed: their figures are printed, not checked. Remove an
entry when its router is mended.
*/
TEST(ReferenceCrossCheck, EveryRouterKindAgreesWithTheReference)
{
    struct TMap
    {
        const char* osm;
        size_t pairs;
    };
    const TMap maps[] = {{"monaco-2021-04-21.osm", 80},
                         {"moscow-ostankino-small.osm", 80},
                         {"moscow-ostankino-api-unordered.osm", 80},
                         {"north-bayreuth-2014-11-05.osm.gz", 80}};
    // Pairs that showed a fault, each checked alone against the thresholds.
    struct TNamedPair
    {
        const char* osm;
        const char* profile;
        CReferenceCrossCheck::TPair pair;
        // skelbor's -route values of the kinds checked, separated by ", "; empty for every
        // kind not listed as known failing.
        const char* routes;
    };
    const TNamedPair KNamedPairs[] = {
        // Two points 1.3 cm apart: every router gives the empty route of one position, which
        // the check had counted as refused.
        {"moscow-ostankino-small.osm", "car", {37.5964880, 55.8097225, 37.5964882, 55.8097225}, ""},
        // Two points a metre or two apart in the middle of one piece of road: the end stood at
        // the start's split point, within 5 m of it, as at a junction. A* found the route a
        // single node and refused it, the contraction hierarchies routed it at no cost.
        {"moscow-ostankino-small.osm", "shortest car", {37.6038474, 55.8148092, 37.6038302, 55.8148003}, ""},
        {"moscow-ostankino-small.osm", "walk", {37.6165843, 55.8181775, 37.6165474, 55.8181771}, ""},
        // A start on a path closed to cars, 20 m from a service road of a small island (31
        // junctions, 34 pieces of road): the point joins the path. The turn-expanded routers
        // counted an island in their own nodes, each way along each piece, took the island for
        // none and joined the service road (0.64 of the reference's cost); the contraction
        // hierarchies found an island only where their search ran out, and it met the end on
        // the island.
        {"moscow-ostankino-small.osm", "car", {37.6075183, 55.8153392, 37.6034138, 55.8189371}, ""},
        // Two points on one piece of a road closed to cars, the end farther along: TECH split
        // the piece twice, and the route assembly, given both splits by the road's own points,
        // put in only the first, found no road along the piece between them and timed it as
        // a line at the speed of an unclassified road (11 s where its road takes 18 s).
        {"moscow-ostankino-small.osm", "car", {37.5992075, 55.8194217, 37.5975936, 55.8204331}, ""},
        // Another pair along that road: the end splits the piece that begins at the start's
        // split point, rounded to the map's units, and TECH cut it at its own nearest point to
        // the end, a unit from the split point recorded for the route assembly.
        {"moscow-ostankino-small.osm", "car", {37.5982984, 55.8199913, 37.6010930, 55.8182402}, ""},
        // A cheapest walk that passes a node twice over a loop of pieces a few centimetres
        // long, which cost nothing: TECH answered 10.
        {"north-bayreuth-2014-11-05.osm.gz", "shortest walk", {11.6027100, 49.9789620, 11.4898454, 49.9764020}, ""},
        // A start on a field path closed to cars: the route left over paths to an open track,
        // drove 29 m of it and went on over another closed path.
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5744063, 49.9712653, 11.5418979, 50.0229660}, "a, t, tc, tech"},
        // A start on a slip road whose only turn leads away from the end: the legal route goes
        // round a one-way loop and back past the slip road. The contraction hierarchies
        // dropped the loop and answered 61.
        {"monaco-2021-04-21.osm", "car", {7.4298145, 43.7429584, 7.4167574, 43.7318137}, "a, t, tc, c, cs, ct1, tech"},
        // The contraction hierarchies charged turn costs inside shortcuts and none at a node
        // their searches settle: this route cost 7.1 % more than the cheapest by its roads.
        {"monaco-2021-04-21.osm", "car", {7.4222323, 43.7349768, 7.4276173, 43.7411367}, "c, cs, ct1"},
        // Starts on roads closed to the profile with no open road within reach: the
        // contraction hierarchies, which hold no closed road, routed them from the nearest open
        // road by a line (2,570 m where the private service roads lead out in 511 m; a walk
        // from a closed footway 22 % dearer) instead of over the closed roads.
        {"moscow-ostankino-api-unordered.osm", "car", {37.5952541, 55.8056011, 37.5886760, 55.8063868}, "c, cs, ct1"},
        {"moscow-ostankino-api-unordered.osm", "walk", {37.5938991, 55.8066671, 37.5844443, 55.8044240}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest walk", {7.4379595, 43.7480670, 7.4356213, 43.7495372}, "c, cs, ct1"},
        // An end on a field path closed to cars, reached from the nearest open road instead:
        // 2.7 times the reference's cost.
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5286914, 50.0480022, 11.5210733, 50.0372967}, "c, cs, ct1"},
        // An end on a footway piece 4 m long, nearer its far node (1.5 m) than the junction
        // (2.8 m): the contraction hierarchies stood it at the first of the two nodes within
        // 5 m, the junction, and left out the piece (1.2 % cheaper than the reference).
        {"monaco-2021-04-21.osm", "walk", {7.4221241, 43.7309998, 7.4257167, 43.7311484}, "c, cs, ct1"},
        // A start where a private road ends on a quay whose open roads reach the rest only over
        // the private road: the route leaves over it.
        {"monaco-2021-04-21.osm", "car", {7.4291676, 43.7376081, 7.4332275, 43.7493238}, "c, cs, ct1"},
        // A turn banned by no_u_turn at node 1079045383: the legal way goes round a one-way
        // service road and back over 10 m of way 423632264. The contraction hierarchies took
        // those 10 m for a witness of the service road's shortcut, though a car that drives
        // them cannot turn back, and went round a longer loop (3 % dearer).
        {"monaco-2021-04-21.osm", "shortest car", {7.4179105, 43.7323006, 7.4276342, 43.7403100}, "c, cs, ct1"},
        // Points where two roads that do not meet pass within centimetres: an end where the
        // A 70's one-way bridge crosses the St 2183 (the bridge unreachable from the start), and
        // an end beyond a divided road's tip, 2 cm nearer the carriageway reached only by the
        // banned U-turn there. Every router joined the nearer road alone and answered 61.
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5614372, 50.0233279, 11.5577099, 50.0333507}, ""},
        {"monaco-2021-04-21.osm", "car", {7.4193142, 43.7378461, 7.4105705, 43.7308314}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4193142, 43.7378461, 7.4105705, 43.7308314}, ""},
        // Points just south of 50 degrees north on a track whose arc starts in the tile north of
        // the line: the tiled contraction hierarchy found no road near them (60, 59), as the
        // south tile's route layer held only the arcs starting in it.
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5198409, 49.9944803, 11.5193064, 49.9991592}, "ct1"},
        {"north-bayreuth-2014-11-05.osm.gz", "walk", {11.5184744, 49.9990212, 11.6035066, 50.0211115}, "ct1"},
        // An end 2 m beyond a junction on a road the only turn allowed there from the way in
        // leads away from: the legal route goes on, round a loop of four roads and back. The
        // contraction hierarchies first ended the route at the junction by the banned turn
        // (14 % cheaper by time, 23 % by length); then, with the ban kept, found no way round
        // the loop (4 % and 13 % dearer): contraction took a shortcut's restriction entries
        // from one of its ends for a ban at its other end, where a road of the loop met both.
        {"moscow-ostankino-api-unordered.osm", "car", {37.6259891, 55.8213438, 37.6154415, 55.8074696}, ""},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6259891, 55.8213438, 37.6154415, 55.8074696}, ""},
        // An end 3 m from a junction on a road that the turns there ban from the cheapest way
        // in: the contraction hierarchies stood the point at the junction and let the route
        // end there by any road, 24 % cheaper than the reference.
        {"monaco-2021-04-21.osm", "car", {7.4351453, 43.7480987, 7.4297859, 43.7435193}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4351453, 43.7480987, 7.4297859, 43.7435193}, "c, cs, ct1"},
        // A start on a one-way road whose only turn leads onto a short road to a ring of two
        // streets; back at the junction a car may only go straight on. The legal way turns
        // round the ring (the shortest car round a smaller ring of side streets one junction
        // on). Contraction took the ring's other side for a witness of the way out along one
        // side, though a car that comes back along it cannot drive it, and lost the ring: the
        // hierarchies answered 61.
        {"moscow-ostankino-api-unordered.osm", "car", {37.6190077, 55.8113612, 37.5932960, 55.8177320}, "c, cs, ct1"},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6190077, 55.8113612, 37.5932960, 55.8177320},
         "c, cs, ct1"},
        // A start on a one-way road whose only turn at the next junction is straight on
        // (only_straight_on at node 588155031): the route goes round the block and comes back
        // through that junction along a road the restriction bans as an exit. The hierarchies'
        // way round the block from the junction back to it held that road's entry as its own,
        // the turn onto it was taken for a banned one, and they went round a dearer block (1.12
        // of the reference's cost).
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.5925695, 55.8198218, 37.5884324, 55.8232148},
         "c, cs, ct1"},
        // A start on a one-way road whose turn onto the road to the end is banned (no_u_turn at
        // node 25177418): the legal route drives on 18 m, turns round by a one-way service road
        // beside the road and comes back. Contraction took the 16 m of road between the service
        // road's ends for a witness of it, and the hierarchies turned round by a loop 150 m on
        // (23 % dearer).
        {"monaco-2021-04-21.osm", "car", {7.4173482, 43.7297109, 7.4190674, 43.7364253}, "c, cs, ct1"},
        // Legal ways that turn round a small ring near the no_u_turn at node 1079045383: the
        // hierarchies went round another, 1.4 % and 1.3 % dearer.
        {"monaco-2021-04-21.osm", "shortest car", {7.4213990, 43.7343706, 7.4201034, 43.7319777}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4203245, 43.7337753, 7.4194805, 43.7319464}, "c, cs, ct1"},
        // A start on a one-way road leading away from the slip road the route needs, with no
        // ban near: the legal way turns round a ring of two short service ways and 15 m of an
        // avenue. Contraction took those 15 m for a witness of the way through the ring, and
        // the hierarchies drove on to dearer streets (12 % dearer).
        {"monaco-2021-04-21.osm", "car", {7.4303013, 43.7410351, 7.4194725, 43.7360266}, "c, cs, ct1"},
        // An end on a pedestrian road tagged access=permissive, which stays closed to cars: every
        // router joined it to the open road 8 m away, but the reference drove the last 57 m over
        // the pedestrian road and found every route 0.39 to 0.43 of its cost.
        {"monaco-2021-04-21.osm", "car", {7.4259410, 43.7389369, 7.4148998, 43.7282132}, ""},
        // Two points 16 m apart on a tunnel closed to walkers, with steps 23 m and a street 28 m
        // away: the contraction hierarchies joined the end to the start's line to its road and
        // routed the 16 m along the tunnel at no cost.
        {"monaco-2021-04-21.osm", "walk", {7.4131069, 43.7343567, 7.4132215, 43.7342392}, "c, cs, ct1"},
        // A start on a private track that meets a small island of open service roads 19 m
        // away and an open road 275 m away: the contraction hierarchies' area went on over the
        // island's open roads and left by its private one-way driveways (ways 159175445,
        // 159175455), closed roads that hang together with the track only through the island.
        {"monaco-2021-04-21.osm", "car", {7.4370752, 43.7474377, 7.4174535, 43.7304184}, "c, cs, ct1"},
        // An end on a private road that meets a small island's road 196 m away and, 275 m
        // beyond, a short road leading to the rest that lies wholly outside the 400 m of roads
        // the end's area read first. The area passed that junction as no node of its graph,
        // read no farther, and the hierarchies answered 61.
        {"monaco-2021-04-21.osm", "car", {7.4182296, 43.7326763, 7.4164397, 43.7234461}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4182296, 43.7326763, 7.4164397, 43.7234461}, "c, cs, ct1"},
        // A start on a one-way road leading to a dead end at the extract's edge: no route
        // leaves it. The contraction hierarchies took it for a small island, as their search ran
        // out after a few records, and joined the start to another road; the road reaches the
        // rest, one-way rules aside, and is no island.
        {"monaco-2021-04-21.osm", "car", {7.4260332, 43.7427168, 7.4158801, 43.7298170}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4260332, 43.7427168, 7.4158801, 43.7298170}, ""},
        // The contraction hierarchies' searches kept one state per node and arrival list, the
        // cheaper of two arrivals along different roads: where the way on turned back along that
        // road, the other was lost (3,188 m where 2,858 m is legal).
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6061097, 55.8078808, 37.5876078, 55.8062743},
         "c, cs, ct1"},
        // Ends a few metres along way 237961627 from node 257596597, reached only from way
        // 30037155 there (from way 49046998 only straight on is allowed): the way round the
        // block to node 1859365114, and back along way 30037155, lost its shortcut to a cheaper
        // witness that reaches node 1859365114 along way 30037155 from node 257596597. Node
        // 257596597 was contracted already, so no arc left back along that road and the turn
        // back was not asked about. The hierarchies went round a ring further off (2,331 m
        // against 2,168 m, and 1.054 of the cost from the east).
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6166522, 55.8205877, 37.6154723, 55.8067448},
         "c, cs, ct1"},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6321616, 55.8013844, 37.6154464, 55.8068722},
         "c, cs, ct1"},
        // A start a metre before a junction on a one-way road whose only turn there
        // (only_straight_on) leads away from the end: the reference stood it at the junction
        // and left by a banned turn (593 m, where the legal route drives 2,093 m).
        {"monaco-2021-04-21.osm", "car", {7.4297792, 43.7410368, 7.4286889, 43.7404326}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4297792, 43.7410368, 7.4286889, 43.7404326}, ""},
        // An end a metre before a junction on a one-way parking aisle leading into it: the
        // routers charge the turn onto the aisle there (a U-turn from the way in), the
        // reference charged none and found every route but the hierarchies' 18 % dearer.
        {"monaco-2021-04-21.osm", "car", {7.4320357, 43.7483857, 7.4341188, 43.7471445}, ""},
        // A start where two tunnels cross at different levels, equally near: the routers join
        // the lower one, and were held to the reference's cheaper route from the upper (12 %).
        {"monaco-2021-04-21.osm", "car", {7.4126394, 43.7271037, 7.4266619, 43.7378872}, ""},
        // A start 5 cm from a junction of a dual carriageway, nearer the way out (by 6 mm) than
        // the way in, which the routers join in whole map units: the U-turn from the way in is
        // banned, and every route leaves by a third road, showing neither. It was held to the
        // reference's route from the way out (1.15 of its cost; 1.21 for the shortest car).
        {"monaco-2021-04-21.osm", "car", {7.4238496, 43.7399000, 7.4188963, 43.7356148}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4238496, 43.7399000, 7.4188963, 43.7356148}, ""},
        // An end on a service road 1.5 m from its junction with a footway and 3.3 m from its
        // junction with a car road: TECH and the contraction hierarchies, whose tables hold no
        // footway, stood it at the car road's junction, 4.8 m sooner (0.84 of the reference).
        {"monaco-2021-04-21.osm", "car", {7.4169069, 43.7266017, 7.4173316, 43.7265008}, ""},
        // A start on a private service road whose first junction is with an open road of a
        // small island: every router goes on along the private road to the next open road, the
        // reference stopped its closed roads at the island and found no route.
        {"monaco-2021-04-21.osm", "car", {7.4178324, 43.7244090, 7.4135330, 43.7305094}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4178324, 43.7244090, 7.4135330, 43.7305094}, ""},
        // An end on a ferry line in the harbour, 70 m from the quay: a point joins no ferry.
        // The contraction hierarchies and TECH (and the reference) joined the ferry and routed
        // pairs the others refused; with a quay within reach (the second), the others ended
        // by the quay while the reference went out along the ferry.
        {"monaco-2021-04-21.osm", "walk", {7.4278000, 43.7407555, 7.4257132, 43.7352269}, ""},
        {"monaco-2021-04-21.osm", "shortest walk", {7.4277305, 43.7401956, 7.4265685, 43.7342557}, ""},
        // An end 4 mm from the lower tunnel of the Liaison Marquet (closed to walkers), 1.7 m
        // from a footway joined to nothing and 3.2 m from the open tunnel above. The footway's
        // island drew A*, the turn-expanded routers and the reference onto the closed tunnel
        // (161 m of it), where a point with no island near joins the open road within reach,
        // as the contraction hierarchies and TECH did (1.16 of the reference's cost).
        {"monaco-2021-04-21.osm", "walk", {7.4228958, 43.7368027, 7.4125316, 43.7276105}, ""},
        {"monaco-2021-04-21.osm", "shortest walk", {7.4228958, 43.7368027, 7.4125316, 43.7276105}, ""},
        // An end inside a road tunnel closed to walkers, with no open road within reach: the
        // route may walk the tunnel only from the first junction where an open road (a service
        // road) meets it. A* let the search reach that junction over the tunnel's next piece
        // too, from a road beyond it, 13 % cheaper than the rule allows.
        {"monaco-2021-04-21.osm", "walk", {7.4213829, 43.7371537, 7.4089884, 43.7316752}, ""},
        // An end on a private quay, whose open neighbour at its east end is a jetty of a small
        // island: the route may use only the closed roads that lead from the quay to an open
        // road off the island (west). A* spread the area it may use closed roads in over the
        // footways by the jetty, which a car never drives, and reached the private passages
        // beyond them: it came in from the tunnel over the passages and the jetty (0.54 of the
        // reference's cost, closed roads between its ends).
        {"monaco-2021-04-21.osm", "car", {7.4283158, 43.7380799, 7.4287642, 43.7375233}, ""},
        // An end where that quay meets the jetty: 0.04 mm from the quay and 5 cm from the
        // jetty, nearer the closed road than the island's by the 5 cm the routers take as near,
        // within what whole map units move it. Every router took it as nearer and joined the
        // tunnel road 60 m off (1,488 m); the reference took the two as near and drove the quay
        // (2,023 m), so every kind came out 0.51 of its cost. Either join stands.
        {"monaco-2021-04-21.osm", "car", {7.435338194, 43.748540047, 7.429110705, 43.737596276}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.435338194, 43.748540047, 7.429110705, 43.737596276}, ""},
        // A start on a private track (closed to walkers too) with no open road within reach,
        // and an end 89 m from the nearest road, beyond reach: every router answers "no road
        // near", but the contraction hierarchies, once the start's closed roads were opened,
        // looked for the end's road farther off, as for a point whose island is set aside, and
        // walked 3.4 km to it.
        {"monaco-2021-04-21.osm", "walk", {7.436822380, 43.747999579, 7.426266801, 43.734516786}, ""},
        {"monaco-2021-04-21.osm", "shortest walk", {7.436822380, 43.747999579, 7.426266801, 43.734516786}, ""},
        // An end 3 m before the junction of its open one-way road with an alley closed to
        // cars, on a road no route reaches: standing at the junction, the compact router opened
        // the closed roads there to the end as if its road were closed, and came in over the
        // alley where every other kind finds no route.
        {"monaco-2021-04-21.osm", "car", {7.4185660, 43.7374994, 7.4231771, 43.7406125}, ""},
        // A traffic light 15 m after the start, on the road the route goes on along: its 10 s
        // were in the first segment's time but not its turn time, so the route's time less its
        // turns was 28 s more than driving its roads.
        {"moscow-ostankino-api-unordered.osm", "car", {37.6208138, 55.8216004, 37.6250449, 55.8213113}, ""},
        // The turn-expanded router's split point, rounded to whole map units, lies a unit beyond
        // the end point, and its route ends with that unit back: the line to the point, which
        // the reference took for a U-turn on the road (1.68 times the cost).
        {"moscow-ostankino-api-unordered.osm", "car", {37.5907602, 55.8171840, 37.6198188, 55.8093566}, ""},
        // Both points on one piece of the one-way way 37998858, the end behind the start: the
        // route goes round the block and comes back onto the piece. TECH's contraction made no
        // shortcut from the piece's node back to itself, and its search went round a larger
        // loop through a higher node (1,020 m against 858 m, 1.6 times the reference's cost).
        {"moscow-ostankino-api-unordered.osm", "car", {37.6148489, 55.8089494, 37.6133954, 55.8094945}, ""},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.6148489, 55.8089494, 37.6133954, 55.8094945}, ""},
        // A route that must drive up a two-way road to a junction where only straight on is
        // allowed (relation 2777036, node 670054773), turn round a ring of four roads two
        // junctions on and come back down the same road. The ring's far node was contracted
        // with neighbours 7 levels up, beyond the levels where the ways kept for turning round
        // near a ban are asked for, its other side was taken for a witness, and the
        // hierarchies went 12.5 km round (1.98 times the reference's cost).
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5013622, 49.9810680, 11.4907981, 50.0377179}, "c, cs, ct1"},
        // Routes that come to a junction by one road and go on back along another, along
        // which the witness of a contraction reached that junction more cheaply; the witness
        // had come along those roads from a road whose turn, where the route leaves them, is
        // banned (only_straight_on at node 1690130866, the no_u_turn at node 21917586). The
        // hierarchies took the witness for the way and went round (1.51, 1.41 and 1.17 times
        // the reference's cost).
        {"monaco-2021-04-21.osm", "shortest car", {7.4133831, 43.7302353, 7.4220414, 43.7370185}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4302768, 43.7401014, 7.4238561, 43.7399025}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4293229, 43.7391751, 7.4242943, 43.7400814}, "c, cs, ct1"},
        // Ways round a banned turn that contraction lost: a ring 2.3 km round, 600 m on from an
        // only_straight_on (1.86 times the reference's cost); starts on the Avenue des Guelfes
        // before a banned U-turn, where a witness back through the Tunnel Pont Cadre makes the
        // banned turn (1.10, 1.14); a witness refused for its restriction lists that still
        // removed the way beside it (1.28, 1.07).
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.4930377, 50.0384094, 11.6056770, 50.0134148}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4187162, 43.7275696, 7.4363042, 43.7512390}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4186937, 43.7275191, 7.4267468, 43.7417531}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4189276, 43.7373194, 7.4174666, 43.7365974}, "c, cs, ct1"},
        {"north-bayreuth-2014-11-05.osm.gz", "shortest car", {11.4908499, 50.0378209, 11.4847748, 50.0276406},
         "c, cs, ct1"},
        // Ways round that come back through a node they passed: a car barred from the U-turn
        // at node 25177418 (no_u_turn) turns round by the one-way service ways 503702167 and
        // 177052556, whose ends lie 16 m apart on the road it leaves by and comes back along
        // (1.11 of the reference's cost); a shortest car at the end of the Avenue des Guelfes
        // turns round the ring of ways 503462473 and 214635114 (1.94). Contraction dropped a
        // shortcut the way needs (for the first, the one over the service ways) beside a
        // cheaper arc between the same nodes that reaches the far node by another road.
        {"monaco-2021-04-21.osm", "car", {7.4230783, 43.7329410, 7.4173416, 43.7297641}, "c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest car", {7.4178965, 43.7281769, 7.4188418, 43.7276149}, "c, cs, ct1"},
        // A start 2.6 m short of the dead end of a service alley (way 52573377): every router
        // stood it at the dead end, as at a junction, and walked back past it (1.2 % dearer).
        {"moscow-ostankino-small.osm", "walk", {37.6164917, 55.8184250, 37.6134854, 55.8186684}, ""},
        {"moscow-ostankino-small.osm", "shortest walk", {37.6164917, 55.8184250, 37.6134854, 55.8186684}, ""},
        // Two points beyond the end of a service road, whose route is their two lines alone:
        // judged time off and beyond 10 % of the reference's nothing, and the turn-expanded
        // router timed the lines as an unclassified road.
        {"monaco-2021-04-21.osm", "car", {7.4189823, 43.7259531, 7.4193843, 43.7259942}, ""},
        // An end 6.58 m from a tunnel road of an island and 7 mm farther from a sidewalk: the
        // reference joined the closed ramp below (every router 0.83 of its cost).
        {"monaco-2021-04-21.osm", "walk", {7.4294632, 43.7444140, 7.4298976, 43.7402614}, ""},
        // Ends where a tunnel closed to walkers meets a tunnel roundabout of an island, a few
        // millimetres (the hierarchies 61) and 1.7 cm apart (every router 61).
        {"monaco-2021-04-21.osm", "walk", {7.4343933, 43.7475682, 7.4181679, 43.7343531}, ""},
        {"monaco-2021-04-21.osm", "walk", {7.4132580, 43.7274002, 7.4166761, 43.7320100}, ""},
        // Points 5 map metres from a junction within a few centimetres, on whichever side of the
        // limit the routers' whole map units put them: an end 5.015 m before the end of its
        // one-way road, which no route reaches (every router stood it at the junction and
        // routed it, the reference found no route); a start 4.999 m after the start of its
        // one-way road (every router went on round the roundabout, 1.12 of the reference's cost
        // from the junction); a start on a small ring of footway 5.006 m from the junction
        // (every router left from the junction, 0.98 of the reference's cost).
        {"monaco-2021-04-21.osm", "car", {7.4170983, 43.7299351, 7.4174226, 43.7372897}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.4301794, 43.7411038, 7.4216774, 43.7319058}, ""},
        {"monaco-2021-04-21.osm", "walk", {7.4216196, 43.7272780, 7.4194896, 43.7273124}, ""},
        // Both points on one piece of road, the start 5 map metres from a junction within a few
        // centimetres: a route along that road alone starts where the end's join and its
        // length put it, at the point (held to the junction behind it, 0.977 of the cost).
        {"moscow-ostankino-api-unordered.osm", "walk", {37.5866699, 55.8124301, 37.5863302, 55.8134880}, ""},
        // An end in a road tunnel closed to walkers whose closed roads lead out through a
        // service road of a small island (way 503471323) and on through further tunnels to the
        // open roads: a route in by the tunnels crosses the island's road, as the reference's
        // does, and was judged to use closed roads between its open ones. The turn-expanded
        // router and TECH go round the island's road, 2 % dearer (not examined).
        {"monaco-2021-04-21.osm", "walk", {7.4314185, 43.7461279, 7.4168270, 43.7320961}, "a, tc, c, cs, ct1"},
        {"monaco-2021-04-21.osm", "shortest walk", {7.4314185, 43.7461279, 7.4168270, 43.7320961},
         "a, tc, c, cs, ct1"},
        // An end 4 cm from node 254516782 along way 503550462, as near (within 5 cm) the one-way
        // Avenue des Guelfes, from which the U-turn onto way 503550462 is banned there, and the
        // Tunnel Pont Cadre: the contraction hierarchies joined way 503550462 and came by the
        // tunnel, and were held to the cheapest route ending on the tunnel, which comes down the
        // avenue and turns onto the tunnel at the node (1.124 of that cost).
        {"monaco-2021-04-21.osm", "car", {7.4111029, 43.7316989, 7.4186861, 43.7274742}, ""},
        // An end on a private road, 100.08 map metres from the nearest open road: the reference
        // measured the reach in metres of a sphere of the mean radius at the extract's mean
        // latitude (56.176 m against 56.185 m) and joined it to the open road (every kind 0.93).
        {"moscow-ostankino-api-unordered.osm", "car", {37.6084188, 55.8237054, 37.5894472, 55.8055911}, ""},
        // A start where the Liaison Marquet's two tunnels cross (ways 503475655 and 220547251,
        // 7 cm apart on the ground): every router joined the upper one, nearer in the map's
        // whole units, and was held to the lower one's route round the loop (0.82 of its cost).
        {"monaco-2021-04-21.osm", "car", {7.4122904, 43.7272011, 7.4166238, 43.7312339}, ""},
        // An end 0.4 cm from a road closed to walkers and 7 cm from a footway, both off the
        // open roads of an island nearer still: it joins the closed road, as the routers take
        // a road after an island's only within 5 cm, and no route reaches it (the reference,
        // taking the footway as near by the map's units, routed it).
        {"monaco-2021-04-21.osm", "walk", {7.4297121, 43.7410228, 7.4292388, 43.7387852}, ""},
        // An end 1.5 mm from that one, 0.5 cm from the island's tunnel road and 7.2 cm from the
        // footway: the routers' whole units put the footway within 5 cm and every kind routed
        // the pair over it, which the reference, holding the end to the island, counted as
        // routed by no route of its own. Either answer stands.
        {"monaco-2021-04-21.osm", "walk", {7.4229065, 43.7323970, 7.4292377, 43.7387839}, ""},
        {"monaco-2021-04-21.osm", "shortest walk", {7.4229065, 43.7323970, 7.4292377, 43.7387839}, ""},
        // The other way round: a start on the Tunnel Sainte-Dévote (way 120062666, a small
        // island for walkers) and 4.1 cm on the ground from the Rue Louis Auréglia above (way
        // 159170540), 5.7 map centimetres: the routers' whole units held it to the island and
        // every kind refused the pair, which the reference routed from the street.
        {"monaco-2021-04-21.osm", "walk", {7.419921550225, 43.736706538177, 7.414586193850, 43.730666433770}, ""},
        // Likewise a start on a path of an island for walkers (way 167014923) and 3 cm on the
        // ground from the Tunnel Rocher Palais below (way 80378487, closed to walkers), whose
        // closed roads lead out: every kind held the start to the island and refused the pair.
        {"monaco-2021-04-21.osm", "walk", {7.418800784255, 43.731181137817, 7.419824247256, 43.733310274752}, ""},
        // Two points by the Rue Malbousquet (way 176337641), a small island for cars: the start
        // on it, the end 6.3 m from it and on a pedestrian tunnel below, so that the end joins
        // the Boulevard du Jardin Exotique 21 m off and no route leaves the start. The
        // contraction hierarchies' area for the end opened none (the rule joins an open road),
        // and they kept the end on the island and routed the 79 m along it.
        {"monaco-2021-04-21.osm", "car", {7.415782869962, 43.736602981914, 7.416043243343, 43.735928482222}, ""},
        {"monaco-2021-04-21.osm", "shortest car", {7.415782869962, 43.736602981914, 7.416043243343, 43.735928482222}, ""},
        // An end 0.04 cm from way 176800137, which no route reaches, and 5.7 cm from way
        // 254596489: every router refuses it, as it tries the next road only within 5 cm (the
        // reference, taking both as near by the map's units, found a route).
        {"monaco-2021-04-21.osm", "car", {7.4213038, 43.7323255, 7.4227278, 43.7376106}, ""},
        // A start 3.3 m before node 8356735873, where the one-way service way 899409586 ends and
        // the private one-way way 158189820 begins: it stands there, on its open road, and no
        // route leaves it. A* took the node for one whose roads are all closed and left over
        // the private road.
        {"monaco-2021-04-21.osm", "car", {7.4154168, 43.7264595, 7.4355790, 43.7484416}, ""},
        // A start on a track 2.1 m north of 50 degrees, where the tiled tables cut it: the
        // tiled kinds stood the start at the cut as at a junction and drove the 3.4 m back
        // through it (1.017 of the reference's cost).
        {"north-bayreuth-2014-11-05.osm.gz", "car", {11.5027179, 50.0000193, 11.5117318, 50.0384952}, ""},
        // Points that stand at one junction (node 588155063) on different one-way roads: a start
        // 2.5 m along Огородный проезд (way 237961628), which leads away from the node, and an
        // end 0.4 m before the end of the link (way 46137778) that leads into it. The farther,
        // the start, stays on its road, and every router goes round by the other carriageway
        // (120 m); the reference stood both at the node and turned there, 0 m against the
        // one-way rules (every kind 2.4 times its cost, the hierarchies' nothing).
        {"moscow-ostankino-small.osm", "car", {37.6062759, 55.8111335, 37.6062978, 55.8111140}, ""},
        {"moscow-ostankino-small.osm", "shortest car", {37.6062759, 55.8111335, 37.6062978, 55.8111140}, ""},
        // A walker's start 0.3 m east of node 1396710473 on a sidewalk, and an end 0.5 m north of
        // it on a footway: the end stays on its road, and the route is the 0.5 m piece of it
        // with the turn. The reference stood both at the node (every kind charging a turn 1.18
        // of its cost), and the contraction hierarchies left the piece, of no whole metre, out
        // of the route, a route without a path counted as refused.
        {"moscow-ostankino-small.osm", "walk", {37.6037280, 55.8181357, 37.6037220, 55.8181401}, ""},
        // Two points 0.6 m and 2.3 m along a service road from its junction with a tertiary
        // road (node 1559168459): both stand at the junction, and every router gives the route
        // of no path, which the check counted as refused.
        {"moscow-ostankino-small.osm", "car", {37.6134117, 55.8181402, 37.6134138, 55.8181249}, ""},
        // An end 2.83 m on the ground before node 305953199 along Огородный проезд (way
        // 46137786), one-way into the node from a dead end: 5.04 map metres, beyond the limit
        // where the routers stand it at the node, and no route reaches it along its road
        // (every router 61). The reference, at the limit within its 5 cm, stood it at the node
        // too and came by the road that ends there; the refusal stands.
        {"moscow-ostankino-small.osm", "car", {37.5984144, 55.8147013, 37.5943389, 55.8186880}, ""},
        // A start 0.7 m before node 248766320 on Огородный проезд (way 46137786), standing at
        // that junction, and an end 2.8 m before the next junction, node 588155044, 5 map metres
        // from it within a few centimetres: every router drives the 104 m between them, a run
        // along that piece of the way alone. The check found no place along the piece for the
        // start, which stands at its first node joined to the piece before, and held the route
        // to the end's join standing at node 588155044 (0.974 of that cost).
        {"moscow-ostankino-small.osm", "car", {37.5996400, 55.8153087, 37.6007429, 55.8145954}, ""},
        {"moscow-ostankino-small.osm", "shortest car", {37.5996400, 55.8153087, 37.6007429, 55.8145954}, ""},
        // Two points 1.1 m west and 0.3 m east of node 902738237, where a footway meets the
        // service alley 76595723 (closed to cars): the farther, the start, stays on its road,
        // and the route is the 1.1 m between it and the junction. The car tables hold no
        // footway, and the junction lies inside their arc of the alley: the contraction
        // hierarchies stood the start there and kept the end on its road (0.3 m), TECH stood
        // both there and gave the route of no path.
        {"moscow-ostankino-small.osm", "car", {37.6138128, 55.8186693, 37.6138359, 55.8186694}, ""},
        {"moscow-ostankino-small.osm", "shortest car", {37.6138128, 55.8186693, 37.6138359, 55.8186694}, ""},
        // Points 7 cm apart on one footway and 5 cm apart on one road: the routers' whole map
        // units made the first route 1.4 cm shorter (0.80 of the reference's cost) and the
        // second a line of no whole metre (its roads nothing, the reference 1.4 cost units).
        {"moscow-ostankino-api-unordered.osm", "walk", {37.5978458, 55.8098776, 37.5978469, 55.8098778}, ""},
        {"moscow-ostankino-small.osm", "car", {37.6040826, 55.8125415, 37.6040821, 55.8125418}, ""},
        // A start on the private service road 59110363, whose closed roads lead to node
        // 537984405, where the open service road 59110362 begins; the end, 31.9 m off, joins
        // that open road at the node. The turn-expanded, compact and TECH routers joined no
        // closed road to the end there, so the route left the node by the open road and came
        // back along it, 2.3 km round (8 to 13 times the reference's cost). The way back, from
        // that point to the private road, left the node by the open road alike (6 to 8.5 times).
        {"moscow-ostankino-api-unordered.osm", "car", {37.5933921, 55.8069675, 37.5894376, 55.8059889}, ""},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.5933921, 55.8069675, 37.5894376, 55.8059889}, ""},
        {"moscow-ostankino-api-unordered.osm", "car", {37.5894376, 55.8059889, 37.5933921, 55.8069675}, ""},
        {"moscow-ostankino-api-unordered.osm", "shortest car", {37.5894376, 55.8059889, 37.5933921, 55.8069675}, ""},
    };
    struct TKnown
    {
        const char* osm;
        // skelbor's -route value.
        const char* route;
        // The profiles failing, separated by ", ".
        const char* profiles;
        // Measured when listed (80 pairs a map and profile, seed 2026), the least and most of
        // its profiles.
        const char* figures;
    };
    // None at present: every kind meets every threshold.
    const std::vector<TKnown> KKnownFailing;
    const auto known = [&](const char* osm, const char* route, const std::string& profile) -> const TKnown*
    {
        for (const TKnown& k : KKnownFailing)
            if (std::string(k.osm) == osm && std::string(k.route) == route &&
                (", " + std::string(k.profiles) + ", ").find(", " + profile + ", ") != std::string::npos)
                return &k;
        return nullptr;
    };
    size_t present = 0;
    for (const TMap& m : maps)
    {
        SCOPED_TRACE(m.osm);
        const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + m.osm;
        if (!std::filesystem::exists(osm))
        {
            std::printf("%s is absent from the shared sample data: not checked\n", m.osm);
            continue;
        }
        present++;
        CTemporaryFolder folder("reference-cross-check");
        CReferenceCrossCheck check(GALDRIMON_SKELBOR, osm, folder.Path());
        ASSERT_EQ(check.status(), 0) << check.log();
        const auto profiles = CheckedProfiles();
        for (size_t p = 0; p < profiles.size(); p++)
        {
            SCOPED_TRACE(profiles[p].name);
            const CReferenceRoadNetwork network(check.Osm(), profiles[p].profile);
            const CReferenceRouter reference(network);
            for (const TNamedPair& n : KNamedPairs)
            {
                if (std::string(n.osm) != m.osm || std::string(n.profile) != profiles[p].name)
                    continue;
                SCOPED_TRACE(testing::Message() << "named pair " << n.pair.lon1 << "," << n.pair.lat1 << " -> "
                                                << n.pair.lon2 << "," << n.pair.lat2);
                const auto figures = check.Run(p, {n.pair}, reference);
                for (size_t k = 0; k < figures.size(); k++)
                {
                    const TRouterKind& kind = check.Maps()[k]->kind;
                    const bool listed = *n.routes == 0
                        ? !known(m.osm, kind.route, profiles[p].name)
                        : (", " + std::string(n.routes) + ", ").find(", " + std::string(kind.route) + ", ") !=
                              std::string::npos;
                    if (listed)
                    {
                        EXPECT_TRUE(figures[k].Met()) << kind.name << ": " << figures[k].Text();
                    }
                }
            }
            const auto pairs = CReferenceCrossCheck::Pairs(reference, m.pairs, 2026);
            const auto figures = check.Run(p, pairs, reference);
            for (size_t k = 0; k < figures.size(); k++)
            {
                const TRouterKind& kind = check.Maps()[k]->kind;
                SCOPED_TRACE(kind.name);
                const TKnown* isKnown = known(m.osm, kind.route, profiles[p].name);
                std::printf("%s, %s, %s: %s%s\n", m.osm, kind.name, profiles[p].name, figures[k].Text().c_str(),
                            isKnown ? ("\n    known failing, when listed: " + std::string(isKnown->figures)).c_str()
                                    : "");
                if (!isKnown)
                {
                    EXPECT_TRUE(figures[k].Met()) << figures[k].Text();
                }
            }
        }
    }
    if (present == 0)
        GTEST_SKIP() << "none of the extracts is in the shared sample data";
}
