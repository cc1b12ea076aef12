// The turn-expanded route tables skelbor appends to the Monaco map: the graph (-route=t)
// against the A* graph of the same map and the graph built from its roads, and the compact
// table (-route=tc) with its route layer.
#include "SkelborMonaco.h"

#include "base/FileInputStream.h"
#include "geometry/Geodesy.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/RoadGraph.h"
#include "routing/RouteProfile.h"
#include "routing/TurnExpandedCompactGraph.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <tuple>
#include <vector>

using namespace Galdrimon;

namespace
{

// Sorts the names because directory iteration has no set order. The tests compare the result with
// a complete list, so one extra file in the folder fails them just as a missing one does.
std::vector<std::string> FolderNames(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Feeds the contour to GeodesicLength point by point, converting map coordinates to degrees; a
// null pointer ends the sequence. The returned pointer refers to one local variable that the next
// call overwrites, so a point holds only until the following one is asked for.
double ContourLength(const CMapDataBase& database, const TContour& contour)
{
    size_t k = 0;
    TPoint2<double> degrees;
    return GeodesicLength([&]() -> const TPoint2<double>* {
        if (k >= contour.PointCount())
            return nullptr;
        degrees = database.MapPointToDegrees(contour.XY(k++));
        return &degrees;
    });
}

} // namespace

TEST(TurnExpandedRouteTable, MonacoGraphMatchesTheRoadsOfTheMap)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap("-route=t");
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    // No side file, no temporary file left.
    EXPECT_EQ(FolderNames(std::filesystem::path(map).parent_path()), std::vector<std::string>({"log.txt", "map.qvf1"}));

    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    // The A* graph of the same map (as its A* table would store it). Arcs by (object, first
    // point): point count and length.
    CRoadGraph graph({&database}, false, nullptr, true, nullptr, nullptr);
    // An object can be split into several arcs, so the object id alone is no key; the index of the
    // arc's first point tells them apart.
    std::map<std::pair<uint64_t, uint32_t>, std::pair<uint32_t, uint32_t>> arcs;
    for (const TRoadArc& arc : graph.Arcs())
        arcs[{arc.object_id, arc.first_point}] = {arc.point_count, arc.length};

    ASSERT_GT(database.SectionLookup(KSectionRouteTurnExpanded).position, 0u);
    Galdrimon::Test::TDataBaseRoutingMap routingMap({&database});
    // The two routers differ only in the last argument: true takes the graph stored in the map,
    // false builds it from the roads.
    CTurnExpandedRouter stored(routingMap, {&database}, {}, nullptr, true);
    CTurnExpandedRouter built(routingMap, {&database}, {}, nullptr, false);
    const size_t n = stored.StoredNodeCount();
    // Two nodes per arc, one for each direction, numbered as neighbours: i and i ^ 1 are the same
    // stretch driven opposite ways, for example 6 and 7.
    ASSERT_EQ(n, 2 * arcs.size());
    ASSERT_EQ(n, built.StoredNodeCount());

    // One node pair per arc of the A* graph, and the turns onto every other way leaving a
    // node's end junction.
    std::map<std::pair<int32_t, int32_t>, std::set<uint32_t>> leaving;
    // A node's position is the junction it starts from, so this groups nodes by the junction they
    // leave.
    for (uint32_t i = 0; i < n; i++)
        leaving[{stored.Nodes()[i].position.x, stored.Nodes()[i].position.y}].insert(i);
    std::set<std::pair<uint64_t, uint32_t>> seen;
    for (uint32_t i = 0; i < n; i++)
    {
        SCOPED_TRACE(i);
        const CRoadNode& node = stored.Nodes()[i];
        const auto arc = arcs.find({node.object_id, uint32_t(node.first_position)});
        ASSERT_NE(arc, arcs.end());
        // Both positions are inclusive: first 4 and last 7 make 4 points.
        EXPECT_EQ(uint32_t(node.last_position) - uint32_t(node.first_position) + 1, arc->second.first);
        EXPECT_EQ(node.length, arc->second.second);
        // The junctions in degrees, which the searches' lower bounds start from.
        EXPECT_EQ(node.position, built.Nodes()[i].position);
        EXPECT_EQ(node.longitude, built.Nodes()[i].longitude);
        EXPECT_EQ(node.latitude, built.Nodes()[i].latitude);
        if (i % 2 == 0)
        {
            // Even nodes stand for their pairs. There are as many pairs as arcs, so if no arc is
            // seen twice, each one is covered exactly once.
            EXPECT_TRUE(seen.insert(arc->first).second);
        }
        // The opposite node starts where this one ends, so its position is this node's end
        // junction.
        const TPoint end = stored.Nodes()[i ^ 1].position;
        std::set<uint32_t> expected = leaving[{end.x, end.y}];
        // Turning straight back onto the same stretch is not among the stored turns. At a dead end
        // this leaves the expected set empty. On a loop that ends where it starts, node i itself
        // stays expected.
        expected.erase(i ^ 1);
        std::set<uint32_t> targets;
        for (size_t t = 0; t < node.turns.Size(); t++)
            targets.insert(stored.Turns()[node.turns[t]].to);
        EXPECT_EQ(targets, expected);
    }

    // Routes cost what the graph built from the roads gives.
    std::mt19937 random(49);
    // The bounds are inclusive, hence n - 1. The fixed seed repeats the same picks on each run,
    // and the second profile continues the sequence rather than restarting it.
    std::uniform_int_distribution<uint32_t> pick(0, uint32_t(n - 1));
    for (const TRouteProfile& profile : {TRouteProfile(), TRouteProfile(TRouteProfile::KWalk)})
    {
        ASSERT_EQ(stored.SetProfile(profile, true), TResult());
        ASSERT_EQ(built.SetProfile(profile, true), TResult());
        int found = 0;
        for (int k = 0; k < 40; k++)
        {
            TRoutePoint start, end;
            start.point = stored.Nodes()[pick(random)].position;
            end.point = stored.Nodes()[pick(random)].position;
            // Both costs start at 0, so they are defined for the comparison below even when a
            // search throws.
            uint64_t a = 0, b = 0;
            bool failedA = false, failedB = false;
            try
            {
                built.FindPath(start, end, 0, &a, nullptr);
            }
            catch (const TResult&)
            {
                // A thrown TResult counts as "no route" and is compared as an outcome of its own;
                // an exception of another type would still fail the test.
                failedA = true;
            }
            try
            {
                stored.FindPath(start, end, 0, &b, nullptr);
            }
            catch (const TResult&)
            {
                failedB = true;
            }
            EXPECT_EQ(failedB, failedA) << k;
            EXPECT_EQ(b, a) << k;
            found += failedA ? 0 : 1;
        }
        // At least 31 of the 40 searches must succeed, otherwise two graphs that both find nothing
        // would pass.
        EXPECT_GT(found, 30);
    }
}

TEST(TurnExpandedRouteTable, MonacoCompactTableAndItsRouteLayer)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap("-route=tc");
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    EXPECT_EQ(FolderNames(std::filesystem::path(map).parent_path()), std::vector<std::string>({"log.txt", "map.qvf1"}));
    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    ASSERT_GE(database.LayerIndex(CString("_route")), 0);
    Galdrimon::Test::TDataBaseRoutingMap routingMap({&database});
    // Built from the roads, as the reference for the compact table read below.
    CTurnExpandedRouter router(routingMap, {&database}, {}, nullptr, false);
    CTurnExpandedCompactGraph graph;
    graph.Read(database, CString("_route"));
    const size_t n = router.StoredNodeCount();
    ASSERT_GT(n, 1000u);
    ASSERT_EQ(graph.NodeCount(), n);

    // The same nodes and turns.
    for (uint32_t i = 0; i < n; i++)
    {
        SCOPED_TRACE(i);
        const CRoadNode& node = router.Nodes()[i];
        // The compact node holds the end junction, while the router's node holds its start; hence
        // the comparison with the opposite node.
        ASSERT_EQ(TPoint(graph.Nodes()[i].x, graph.Nodes()[i].y), router.Nodes()[i ^ 1].position);
        EXPECT_EQ(graph.NodeRoadType(i), node.road_type_index);
        const uint32_t first = graph.Nodes()[i].first_turn;
        // A node's turns run from its first_turn up to that of the next node: 10 and 13 mean turns
        // 10, 11 and 12. The last node reads the entry at index n, one past the real nodes. A
        // wrong count stops here, before the loop indexes by it.
        ASSERT_EQ(graph.Nodes()[i + 1].first_turn - first, node.turns.Size());
        for (size_t t = 0; t < node.turns.Size(); t++)
        {
            // Turns are compared place by place, so their order must agree too, not just the set
            // of targets.
            const TRoadNodeTurn& turn = router.Turns()[node.turns[t]];
            EXPECT_TRUE(graph.Turns()[first + t].to == turn.to && graph.Turns()[first + t].access == turn.access &&
                        graph.Turns()[first + t].flags == turn.flags);
        }
    }

    // Pair k's route object runs from node 2k+1's stored point to node 2k's, with the pair's length.
    std::set<uint64_t> positions;
    for (size_t k = 0; k < n / 2; k++)
    {
        SCOPED_TRACE(k);
        const auto& pair = graph.Pairs()[k];
        // No two pairs may share a route object.
        EXPECT_TRUE(positions.insert(pair.object_position).second);
        const std::unique_ptr<CMapObject> object = database.LoadObject(pair.object_position);
        ASSERT_TRUE(object);
        EXPECT_EQ(*object->LayerName(), CString("_route"));
        ASSERT_EQ(object->ContourCount(), 1u);
        const TContour contour = object->ContourAt(0);
        ASSERT_GE(contour.PointCount(), 2u);
        EXPECT_EQ(contour.XY(0), TPoint(graph.Nodes()[2 * k + 1].x, graph.Nodes()[2 * k + 1].y));
        EXPECT_EQ(contour.XY(contour.PointCount() - 1), TPoint(graph.Nodes()[2 * k].x, graph.Nodes()[2 * k].y));
        // The length is measured again from the object's own points, with a tolerance of 1.0
        // either way.
        EXPECT_NEAR(ContourLength(database, contour), double(pair.length), 1.0);
    }

    // The route layer finds every object, at the position the table holds.
    std::vector<std::unique_ptr<CMapObject>> found;
    database.FindInLayer(CString("_route"), TRect::Unbounded(), found);
    std::set<uint64_t> foundPositions;
    for (const auto& object : found)
        foundPositions.insert(object->Id());
    // Equality works both ways: the search misses no object of the table, and the layer holds none
    // that the table does not know.
    EXPECT_EQ(foundPositions, positions);
}
