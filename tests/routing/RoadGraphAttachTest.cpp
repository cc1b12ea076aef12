// Attaching route points to the road graph and removing them again, and arc costs.
#include "ContourText.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MemoryMapDataBase.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

using Galdrimon::Test::ThrownCode;

constexpr uint32_t KUnclassifiedRoad = 0x400;

// Each test adds its roads first and then calls Build, because the graph is made from what the
// database holds at that moment and the profiles are compiled from the graph.
class RoadGraphAttach : public testing::Test
{
protected:
    void SetUp() override
    {
        m_db = std::make_unique<CMemoryMapDataBase>();
        m_db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
    }
    // The identifier is thrown away, since the tests find nodes by position and arcs by index.
    void AddRoad(const std::string& points, uint32_t roadWord = KUnclassifiedRoad)
    {
        uint64_t id = 0;
        m_db->InsertObject(KMapObjectLine, CString("road/minor"), Galdrimon::Test::MakeOutline(points), CString(),
                           roadWord, id, false);
    }
    // The graph, with both profiles compiled for its road types.
    std::unique_ptr<CRoadGraph> Build()
    {
        auto graph = std::make_unique<CRoadGraph>(std::vector<CMapDataBase*>{m_db.get()}, false, nullptr, true, nullptr,
                                                  nullptr);
        // The profiles need the graph's list of extended road types, so they can only be compiled
        // once it exists. A test must call Build before it uses m_car or m_walker, and a second
        // Build would compile both for the newer graph.
        m_car.Compile(TRouteProfile(), nullptr, false, graph->ExtendedRoadTypes());
        m_walker.Compile(TRouteProfile(TRouteProfile::KWalk), nullptr, false, graph->ExtendedRoadTypes());
        return graph;
    }
    // A heading left at its zero default stands for no heading. The distance of 50 keeps the
    // points 12 and 20 units from a road within reach, while the one at 5000,5000 finds none.
    static TWaypointLocation Point(int32_t x, int32_t y, TPoint heading = TPoint())
    {
        TWaypointLocation p;
        p.point = TPoint(x, y);
        p.heading = heading;
        p.match.max_road_distance = 50;
        return p;
    }
    // Only an exact match of both coordinates counts; a position without a node gives
    // KNoRoadGraphIndex, so callers check for it before using the result as an index.
    static uint32_t NodeAt(const CRoadGraph& graph, int32_t x, int32_t y)
    {
        for (size_t i = 0; i < graph.Nodes().size(); i++)
            if (graph.Nodes()[i].x == x && graph.Nodes()[i].y == y)
                return uint32_t(i);
        return KNoRoadGraphIndex;
    }
    // Copies the arc indices of each node in their order. Comparing two such copies shows a
    // changed number of nodes as well as an arc added, lost or moved within a node's list.
    static std::vector<std::vector<uint32_t>> ArcLists(const CRoadGraph& graph)
    {
        std::vector<std::vector<uint32_t>> lists;
        for (const TRoadNode& node : graph.Nodes())
        {
            lists.emplace_back();
            for (size_t i = 0; i < node.arcs.Size(); i++)
                lists.back().push_back(node.arcs[i]);
        }
        return lists;
    }

    // Graphs get a plain pointer to this database. As a member of the fixture it outlives the
    // graphs that are local to a test.
    std::unique_ptr<CMemoryMapDataBase> m_db;
    TCompiledProfile m_car;
    TCompiledProfile m_walker;
};

} // namespace

// The two roads share 100,0, which splits the first one there, so the untouched graph has three
// arcs. The cases run on one graph, and each relies on the clean-up of the one before it.
TEST_F(RoadGraphAttach, SnapSplitOrConnect)
{
    AddRoad("0,0 100,0 200,0");
    AddRoad("100,0 100,100");
    const auto graph = Build();
    // Taken before anything is attached: it is what the clean-up must restore, and its size is the
    // number of permanent nodes.
    const auto before = ArcLists(*graph);
    const uint32_t middle = NodeAt(*graph, 100, 0);
    ASSERT_NE(middle, KNoRoadGraphIndex);
    // The field records is the number of temporary records after attaching: none when an existing
    // node serves, two when a new node is needed. The position in attached is not compared in the
    // heading case, so it is left empty there.
    struct TCase
    {
        const char* name;
        TWaypointLocation point;
        bool onNode;
        size_t records;
        bool headingConnector;
        TPoint attached;
    } cases[] = {
        {"on a node", Point(100, 0), true, 0, false, {100, 0}},
        {"3 m from a node without heading", Point(97, 0), true, 0, false, {100, 0}},
        {"3 m from a node with a heading", Point(97, 0, {1024, 0}), false, 2, true, {}},
        {"12 m from the road", Point(50, 12), false, 2, false, {50, 12}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool headingConnector = false;
        const uint32_t node = graph->Attach(c.point, m_car, false, true, headingConnector);
        EXPECT_EQ(graph->TemporaryRecordCount(), c.records);
        EXPECT_EQ(headingConnector, c.headingConnector);
        if (c.onNode)
            EXPECT_EQ(node, middle);
        else
        {
            // Temporary nodes come after the permanent ones, so an index at or past the old count
            // means a new node.
            EXPECT_GE(node, before.size());
            if (!c.headingConnector)
            {
                EXPECT_EQ(graph->Nodes()[node].x, c.attached.x);
                EXPECT_EQ(graph->Nodes()[node].y, c.attached.y);
            }
        }
        if (c.records)
        {
            // The connector (the last arc) is usable both ways.
            const uint32_t connector = uint32_t(graph->Arcs().size() - 1);
            const TRoadArc& arc = graph->Arcs()[connector];
            // AddArcCost adds to the variable it is given, and its node argument is the end from
            // which the arc is entered. Passing the start node and then the end node therefore
            // tests both directions.
            uint32_t forward = 0, backward = 0;
            graph->AddArcCost(forward, m_car, connector, arc.start_node, false);
            graph->AddArcCost(backward, m_car, connector, arc.end_node, false);
            EXPECT_NE(forward, KImpassable);
            EXPECT_NE(backward, KImpassable);
            EXPECT_EQ(graph->SplitPoints().size(), 1u);
        }
        // Without this the next case would start with leftover arcs, and both its record count and
        // its comparison with the first lists would be off.
        graph->RemoveTemporaryObjects();
        EXPECT_EQ(ArcLists(*graph), before);
        EXPECT_EQ(graph->Arcs().size(), 3u);
    }
}

TEST_F(RoadGraphAttach, ConnectorBesideOneWayRoadIsUsableBothWays)
{
    AddRoad("0,0 100,0 200,0", KUnclassifiedRoad | KRoadOneWayForward);
    const auto graph = Build();
    bool headingConnector = false;
    const uint32_t node = graph->Attach(Point(50, 20), m_car, false, true, headingConnector);
    const uint32_t connector = uint32_t(graph->Arcs().size() - 1);
    // The connector starts at the attached point, so entering it from its start node below means
    // leaving the point, and from its end node arriving there.
    EXPECT_EQ(graph->Arcs()[connector].start_node, node);
    // Its extended road type is its own reverse, and the profile knows its cost.
    ASSERT_TRUE(graph->UsesExtendedTypes());
    // While the graph uses extended types, an arc's flags field holds an index into the type list
    // and not the flags themselves, hence the range check before it is used.
    const uint32_t type = graph->Arcs()[connector].flags;
    ASSERT_LT(type, graph->ExtendedRoadTypes()->size());
    EXPECT_EQ((*graph->ExtendedRoadTypes())[type].reverse_index, type);
    EXPECT_EQ((*graph->ExtendedRoadTypes())[type].flags & 0x100300, 0u);
    // Build compiled the profile before the connector existed. Equal sizes show that after
    // attaching there is still one cost entry for each type, so the connector's type can be looked
    // up.
    EXPECT_EQ(m_car.extended_type_costs.size(), graph->ExtendedRoadTypes()->size());
    uint32_t out = 0, in = 0;
    graph->AddArcCost(out, m_car, connector, graph->Arcs()[connector].start_node, false);
    graph->AddArcCost(in, m_car, connector, graph->Arcs()[connector].end_node, false);
    EXPECT_NE(out, KImpassable);
    EXPECT_NE(in, KImpassable);
}

TEST_F(RoadGraphAttach, OneWayArcBackward)
{
    AddRoad("0,0 100,0", KUnclassifiedRoad | KRoadOneWayForward);
    auto graph = Build();
    ASSERT_EQ(graph->Arcs().size(), 1u);
    // The same graph is tested in both forms. The extended types must come first, because
    // UseRouteFlags changes the graph in place for the second pass.
    for (bool routeFlags : {false, true})
    {
        SCOPED_TRACE(routeFlags);
        if (routeFlags)
            graph->UseRouteFlags();
        const TRoadArc& arc = graph->Arcs()[0];
        // Starting from 5 tells adding from overwriting: a passable arc must end above 5, while an
        // impassable one must give exactly KImpassable and not that value plus 5.
        uint32_t car = 5, walker = 5, forward = 5;
        // Entering from the end node means travelling against the one-way direction, which is
        // closed to the car but open to the walker.
        graph->AddArcCost(car, m_car, 0, arc.end_node, false);
        graph->AddArcCost(walker, m_walker, 0, arc.end_node, false);
        graph->AddArcCost(forward, m_car, 0, arc.start_node, false);
        EXPECT_EQ(car, KImpassable);
        EXPECT_NE(walker, KImpassable);
        EXPECT_GT(walker, 5u);
        EXPECT_NE(forward, KImpassable);
        EXPECT_GT(forward, 5u);
    }
}

TEST_F(RoadGraphAttach, BadInput)
{
    AddRoad("0,0 100,0");
    const auto graph = Build();
    bool headingConnector = false;
    // The fourth argument tells a start point from an end point, and here it decides which of the
    // two errors is thrown.
    EXPECT_EQ(ThrownCode([&] { graph->Attach(Point(5000, 5000), m_car, false, true, headingConnector); }),
              uint32_t(KErrorNoRoadsNearStartOfRoute));
    EXPECT_EQ(ThrownCode([&] { graph->Attach(Point(5000, 5000), m_car, false, false, headingConnector); }),
              uint32_t(KErrorNoRoadsNearEndOfRoute));
    // A stretch needs two points to have anything between them to split. This damages the arc for
    // good, so it comes after the other checks on the graph.
    graph->Arcs()[0].point_count = 1;
    EXPECT_EQ(ThrownCode([&] { graph->SplitArcAtPoint(0, TPoint(50, 0), m_car); }), uint32_t(KErrorInvalidArgument));
}

// The road runs east, and the heading of -1008,178 points about 10 degrees off due west. The start
// node lands on the road itself at 51,0, one unit east of the point's own x of 50.
TEST_F(RoadGraphAttach, HeadingAgainstTheRoadPutsTheConnectorAhead)
{
    AddRoad("0,0 200,0");
    const auto graph = Build();
    bool headingConnector = false;
    // Heading nearly against the direction of digitisation, 3 m beside the road.
    const uint32_t node = graph->Attach(Point(50, 3, {-1008, 178}), m_car, false, true, headingConnector);
    EXPECT_TRUE(headingConnector);
    EXPECT_EQ(graph->Nodes()[node].x, 51);
    EXPECT_EQ(graph->Nodes()[node].y, 0);
    // An end point gets no heading connector.
    graph->RemoveTemporaryObjects();
    // The first call left this true. It is cleared by hand so that the check below depends on the
    // second call alone.
    headingConnector = false;
    // The point and heading are the same as before and only the start argument differs, so the
    // node staying at x 50 instead of 51 comes from its being an end point.
    const uint32_t end = graph->Attach(Point(50, 3, {-1008, 178}), m_car, false, false, headingConnector);
    EXPECT_FALSE(headingConnector);
    EXPECT_EQ(graph->Nodes()[end].x, 50);
}
