// The road graph built from road objects: where nodes and arcs come from, heights and
// gradients, traffic lights, the rewriting of mandatory turns, and the same graph and table
// however many threads build it.
#include "ContourText.h"
#include "HeightTestDataBase.h"
#include "SkelborMonaco.h"

#include "base/FileInputStream.h"
#include "base/MemoryArena.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "geometry/Geodesy.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/TerrainHeightLookup.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/AStarRouteTable.h"
#include "routing/RoadGraph.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;
using Galdrimon::Test::CHeightDataBase;

namespace
{

constexpr uint32_t KUnclassifiedRoad = 0x400;

// The "_R" attribute text of one restriction entry.
CString RestrictionText(uint32_t value)
{
    CString text;
    text.SetAttribute("_R", CString(std::u16string{char16_t(1 + value / 32768 * 2), char16_t(value % 32768 * 2)}));
    return text;
}

std::shared_ptr<CProjection> Mercator()
{
    return std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters));
}

class RoadGraph : public testing::Test
{
protected:
    void SetUp() override { Reset(); }
    void Reset()
    {
        m_db = std::make_unique<CMemoryMapDataBase>();
        m_db->SetProjection(Mercator());
    }

    void AddRoad(const std::string& points, uint32_t roadWord = KUnclassifiedRoad, const CString& attributes = CString(),
                 const char* layer = "road/minor")
    {
        uint64_t id = 0;
        m_db->InsertObject(KMapObjectLine, CString(layer), Galdrimon::Test::MakeOutline(points), attributes, roadWord, id, false);
    }
    void AddPoint(const char* layer, const std::string& point, uint32_t attribute, int32_t type = KMapObjectPoint)
    {
        uint64_t id = 0;
        m_db->InsertObject(type, CString(layer), Galdrimon::Test::MakeOutline(point), CString(), attribute, id, false);
    }
    std::unique_ptr<CRoadGraph> Build(std::vector<CMapDataBase*> more = {})
    {
        std::vector<CMapDataBase*> databases{m_db.get()};
        databases.insert(databases.end(), more.begin(), more.end());
        return std::make_unique<CRoadGraph>(databases, false, nullptr, true, nullptr, nullptr);
    }

    std::unique_ptr<CMemoryMapDataBase> m_db;
};

TEST_F(RoadGraph, NodesComeFromSharedPointsAndEnds)
{
    const struct
    {
        const char* name;
        std::vector<std::string> roads;
        size_t nodes;
        size_t arcs;
        size_t loops;
    } cases[] = {
        {"roads crossing without a shared point", {"0,-100 0,100", "-100,0 100,0"}, 4, 2, 0},
        {"a closed loop touching nothing", {"0,0 100,0 100,100 0,0"}, 1, 1, 1},
        {"a duplicated consecutive point", {"0,0 100,0 100,0 200,0"}, 3, 2, 0},
        {"a side road ending inside a main road", {"0,0 100,0 200,0", "100,0 100,100"}, 4, 3, 0},
        {"a road of one repeated point", {"0,0 0,0"}, 1, 0, 0},
        {"no roads", {}, 0, 0, 0},
        {"roads of one point only", {"5,5", "7,7"}, 0, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        for (const std::string& road : c.roads)
            AddRoad(road);
        const auto graph = Build();
        EXPECT_EQ(graph->Nodes().size(), c.nodes);
        ASSERT_EQ(graph->Arcs().size(), c.arcs);
        size_t loops = 0;
        for (const TRoadArc& arc : graph->Arcs())
        {
            loops += arc.start_node == arc.end_node;
            EXPECT_GT(arc.length, 0u);
            EXPECT_GE(arc.point_count, 2u);
        }
        EXPECT_EQ(loops, c.loops);
    }
}

TEST_F(RoadGraph, ArcsKnowTheirStretchLengthAndHeadings)
{
    // A main road east with a side road north from its middle point.
    AddRoad("0,0 1000,0 2000,0");
    AddRoad("1000,0 1000,500");
    const auto graph = Build();
    ASSERT_EQ(graph->Arcs().size(), 3u);
    const TRoadArc& second = graph->Arcs()[1];
    EXPECT_EQ(second.first_point, 1u);
    EXPECT_EQ(second.point_count, 2u);
    // The geodesic length of the stretch, in metres, rounded.
    const TPointFP a = m_db->MapPointToDegrees(TPoint(1000, 0));
    const TPointFP b = m_db->MapPointToDegrees(TPoint(2000, 0));
    EXPECT_EQ(second.length, uint32_t(std::lround(GreatCircleDistance(a.x, a.y, b.x, b.y))));
    EXPECT_FLOAT_EQ(second.start_heading, 0);
    EXPECT_FLOAT_EQ(second.end_heading, 0);
    const TRoadArc& side = graph->Arcs()[2];
    EXPECT_FLOAT_EQ(side.start_heading, float(M_PI / 2));
    // Every arc is listed at both its nodes; the side road's node has three arcs.
    size_t references = 0;
    for (const TRoadNode& node : graph->Nodes())
        references += node.arcs.Size();
    EXPECT_EQ(references, 6u);
    // The node list is sorted by position and the arcs' types are the shared list's.
    ASSERT_TRUE(graph->UsesExtendedTypes());
    for (const TRoadArc& arc : graph->Arcs())
        EXPECT_EQ((*graph->ExtendedRoadTypes())[arc.flags].flags & KRouteFlagRoadTypeMask, uint32_t(KRouteUnclassified));
}

TEST_F(RoadGraph, RoadsOfMoreThan65535Points)
{
    // A long road with a side road leaving it at point 66,000.
    COutline road;
    CContour& contour = road.AppendContour();
    for (int32_t i = 0; i < 70000; i++)
        contour.AppendPoint(TOutlinePoint(i * 10, 0));
    uint64_t id = 0;
    m_db->InsertObject(KMapObjectLine, CString("road/minor"), road, CString(), KUnclassifiedRoad, id, false);
    AddRoad("660000,0 660000,100");
    const auto graph = Build();
    ASSERT_EQ(graph->Arcs().size(), 3u);
    EXPECT_EQ(graph->Arcs()[0].first_point, 0u);
    EXPECT_EQ(graph->Arcs()[0].point_count, 66001u);
    EXPECT_EQ(graph->Arcs()[1].first_point, 66000u);
    EXPECT_EQ(graph->Arcs()[1].point_count, 4000u);
}

TEST_F(RoadGraph, HeadingsOfAStretchTravelledBackwards)
{
    // Points every metre: the headings are measured over 10 metres.
    const TPoint corner[] = {{0, 0}, {1, 0}, {2, 0}, {20, 0}, {20, 5}, {20, 30}};
    CContour contour;
    for (const TPoint& p : corner)
        contour.AppendPoint(TOutlinePoint(p));
    const TContour view = contour.ContourAt(0);
    float start = 0, end = 0;
    ArcHeadings(view, 0, 6, 100, false, start, end);
    EXPECT_FLOAT_EQ(start, 0);
    EXPECT_FLOAT_EQ(end, float(M_PI / 2));
    ArcHeadings(view, 0, 6, 100, true, start, end);
    EXPECT_FLOAT_EQ(start, float(-M_PI / 2));
    EXPECT_FLOAT_EQ(end, float(M_PI));
    ArcHeadings(view, 2, 1, 100, false, start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 0);
}

TEST(RoadGraphValues, GradientClasses)
{
    const struct
    {
        int32_t from;
        int32_t to;
        double length;
        uint32_t gradientClass;
    } cases[] = {
        {100, 145, 1000, 2}, // 4.5 per cent: up2
        {100, 90, 1000, 4},  // exactly -1 per cent: down0
        {0, 10, 1000, 0},    {0, 11, 1000, 1},   {0, 81, 1000, 3},  {0, -11, 1000, 5},
        {0, -41, 1000, 6},   {0, -81, 1000, 7},  {KUnknownHeight, 10, 1000, 0},
        {0, 10, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        EXPECT_EQ(GradientClass(c.from, c.to, c.length), c.gradientClass);
    }
}

TEST(RoadGraphValues, BackwardFlagsAndTurnedHeadings)
{
    // The downhill bit flips whatever the direction rule.
    EXPECT_EQ(BackwardRouteFlags(0x109), 0x100289u);
    EXPECT_EQ(BackwardRouteFlags(0x209), 0x189u);
    EXPECT_EQ(BackwardRouteFlags(0x9 | 0x20), 0xA9u);
    EXPECT_FLOAT_EQ(TurnedHeading(-1), -1 + 3.1415927f);
    EXPECT_FLOAT_EQ(TurnedHeading(1), 1 - 3.1415927f);
    EXPECT_FLOAT_EQ(TurnedHeading(0), -3.1415927f);
    const char16_t units[] = {3, 10, 1};
    EXPECT_EQ(ParseTurnRestrictions(CString(units, 3)), std::vector<uint32_t>({32768 + 5}));
}

TEST_F(RoadGraph, CurvePointsAreAnInvalidOutline)
{
    AddRoad("0,0 50,50q 100,0");
    try
    {
        Build();
        FAIL() << "no error";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorInvalidOutline);
    }
}

TEST_F(RoadGraph, NoDatabasesIsAnInvalidArgument)
{
    EXPECT_THROW(CRoadGraph({}, false, nullptr, true, nullptr, nullptr), TResult);
}

TEST_F(RoadGraph, TrafficLightsMarkOnlyNodesTheyStandOn)
{
    const uint32_t trafficSignals = PackOsmType('t', 'r', 'f');
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0 300,0");
    AddPoint("amenity/minor", "100,0", trafficSignals);
    // One unit off a node, on a road's interior point, a line, and another kind of point.
    AddPoint("amenity/minor", "301,0", trafficSignals);
    AddPoint("amenity/minor", "200,0", trafficSignals);
    AddPoint("amenity/minor", "0,0 1,1", trafficSignals, KMapObjectLine);
    AddPoint("amenity/minor", "0,0", PackOsmType('c', 'a', 'f'));
    const auto graph = Build();
    ASSERT_EQ(graph->Nodes().size(), 3u);
    for (const TRoadNode& node : graph->Nodes())
    {
        SCOPED_TRACE(node.x);
        EXPECT_EQ(bool(node.flags & TRoadNode::KTrafficLight), node.x == 100);
    }
}

TEST_F(RoadGraph, MandatoryTurnBecomesProhibitions)
{
    // Four roads meet at the origin; the one from the west must turn onto the one to the east,
    // which keeps the restriction as a plain member (role 4, in no ban).
    const uint32_t id = 5;
    AddRoad("-100,0 0,0", KUnclassifiedRoad | 0x8, RestrictionText(id << 3 | 4));
    AddRoad("0,0 100,0", KUnclassifiedRoad | 0x8, RestrictionText(id << 3 | 6));
    AddRoad("0,0 0,100");
    AddRoad("0,0 0,-100");
    const auto graph = Build();
    ASSERT_EQ(graph->Arcs().size(), 4u);
    const auto listOf = [&](const char* which, const TRoadArc& arc) -> std::vector<uint32_t> {
        SCOPED_TRACE(which);
        if (arc.restriction_list == 0)
            return {};
        EXPECT_LE(arc.restriction_list, graph->RestrictionLists().size());
        return graph->RestrictionLists()[arc.restriction_list - 1];
    };
    std::vector<std::vector<uint32_t>> lists;
    for (const TRoadArc& arc : graph->Arcs())
    {
        const TRoadNode& start = graph->Nodes()[arc.start_node];
        const TRoadNode& end = graph->Nodes()[arc.end_node];
        if (start.x == -100)
            EXPECT_EQ(listOf("from", arc), std::vector<uint32_t>({id << 3}));
        else if (end.x == 100)
            EXPECT_EQ(listOf("to", arc), std::vector<uint32_t>({id << 3 | 4}));
        else
            EXPECT_EQ(listOf("others", arc), std::vector<uint32_t>({id << 3 | 2}));
    }
}

TEST_F(RoadGraph, SummitIsANodeOnlyWithHeights)
{
    AddRoad("0,0 500,0 1000,0 1500,0 2000,0");
    {
        const auto graph = Build();
        EXPECT_EQ(graph->Nodes().size(), 2u);
        EXPECT_FALSE(graph->HasHeights());
    }
    CHeightDataBase heights({0, 100, 0});
    const auto graph = Build({&heights});
    EXPECT_TRUE(graph->HasHeights());
    ASSERT_EQ(graph->Nodes().size(), 3u);
    ASSERT_EQ(graph->Arcs().size(), 2u);
    // 100 m up over the first kilometre, down over the second: steeper than 8 per cent.
    const auto& types = *graph->ExtendedRoadTypes();
    EXPECT_EQ(types[graph->Arcs()[0].flags].flags & KRouteFlagGradientMask, 3u << KRouteFlagGradientShift);
    EXPECT_EQ(types[graph->Arcs()[1].flags].flags & KRouteFlagGradientMask, 7u << KRouteFlagGradientShift);
    // A valley is a node as well; a steady climb is not.
    CHeightDataBase valley({100, 0, 100});
    EXPECT_EQ(Build({&valley})->Nodes().size(), 3u);
    CHeightDataBase climb({0, 50, 100});
    EXPECT_EQ(Build({&climb})->Nodes().size(), 2u);
}

TEST_F(RoadGraph, WrittenWithoutExtendedTypesSectionTwelveHoldsOnlyCountsAndLights)
{
    AddRoad("0,0 100,0");
    AddRoad("100,0 200,0");
    AddPoint("amenity/minor", "0,0", PackOsmType('t', 'r', 'f'));
    AddPoint("amenity/minor", "200,0", PackOsmType('t', 'r', 'f'));
    auto graph = Build();
    graph->UseRouteFlags();
    CMemoryOutputStream stream;
    uint64_t tail = 0;
    graph->Write(stream, tail);
    const std::vector<uint8_t>& bytes = stream.Data();
    ASSERT_LT(tail, bytes.size());
    // 0, two arcs, two lights: node 0 (gap 0) and node 2 (gap 1).
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(tail), bytes.end()),
              std::vector<uint8_t>({0, 2, 2, 0, 1}));
    // The layer names close section 10: one, "road/minor".
    const std::string tailOf10(bytes.begin() + std::ptrdiff_t(tail) - 12, bytes.begin() + std::ptrdiff_t(tail));
    EXPECT_EQ(tailOf10, std::string("\x01\x0Aroad/minor"));
}

TEST_F(RoadGraph, OneThreadAndSeveralBuildAndWriteTheSameGraph)
{
    // A grid of crossing roads large enough to be built and written in many slices: two road
    // layers inserted alternately (so that the roads come in no order of their identifiers),
    // several road words, and restriction lists on some roads.
    constexpr int KLines = 120;
    for (int line = 0; line < KLines; line++)
        for (const bool across : {true, false})
        {
            std::string points;
            for (int k = 0; k <= KLines; k++)
                points += (across ? std::to_string(k * 100) + "," + std::to_string(line * 100)
                                  : std::to_string(line * 100) + "," + std::to_string(k * 100)) +
                          " ";
            const bool restricted = line % 7 == 3;
            const uint32_t word = (line % 3 == 0 ? 0x300u : KUnclassifiedRoad) | (restricted ? 0x8 : 0);
            AddRoad(points, word, restricted ? RestrictionText(uint32_t(line) << 3 | (across ? 4 : 6)) : CString(),
                    line % 2 ? "road/major" : "road/minor");
        }
    // The points are sorted in parts, fewer with one thread (four) than with three or eight
    // (seven).
    const uint32_t threadCounts[] = {1, 8, 3};
    std::vector<uint8_t> tables[3];
    size_t arcs[3] = {0, 0, 0};
    for (size_t t = 0; t < 3; t++)
    {
        CThreadPool::Shared().SetSize(threadCounts[t]);
        const auto graph = Build();
        uint64_t tail = 0;
        CMemoryOutputStream stream;
        graph->Write(stream, tail);
        tables[t] = stream.Data();
        arcs[t] = graph->Arcs().size();
        for (size_t i = 1; i < graph->Arcs().size(); i++)
            ASSERT_LE(graph->Arcs()[i - 1].object_id, graph->Arcs()[i].object_id);
    }
    CThreadPool::Shared().SetSize(0);
    // Every point of every road is a crossing or an end: 120 arcs a road.
    EXPECT_EQ(arcs[0], size_t(2 * KLines * KLines));
    for (size_t t = 1; t < 3; t++)
    {
        SCOPED_TRACE(threadCounts[t]);
        EXPECT_EQ(arcs[t], arcs[0]);
        EXPECT_TRUE(tables[0] == tables[t]) << "the tables differ";
    }
}

TEST_F(RoadGraph, NodesInTheOrderOfTheirPositionsHoweverThePointsLie)
{
    // Enough points for them to be ordered in several parts, lying on a few vertical lines
    // (many equal x values, the same ones everywhere among the points) and, in one case, a
    // few more on a grid of their own to the west. Each line is covered twice by roads that
    // end where the next begin, so that every point on it is a node.
    struct TCase
    {
        const char* name;
        std::vector<int32_t> lines;
        int32_t roadsPerLine;
        bool grid;
    };
    const TCase cases[] = {
        {"all on one x", {-300}, 300, false},
        {"three x values and a small grid", {-5, 0, 7}, 100, true},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        size_t expectedNodes = 0;
        for (const int32_t x : c.lines)
        {
            for (int32_t road = 0; road < c.roadsPerLine; road++)
            {
                std::string points;
                for (int32_t k = 0; k < 60; k++)
                    points += std::to_string(x) + "," + std::to_string((road * 59 + k) * 100) + " ";
                AddRoad(points);
                AddRoad(points, 0x300);
            }
            expectedNodes += size_t(c.roadsPerLine) * 59 + 1;
        }
        if (c.grid)
        {
            for (int32_t line = 0; line < 10; line++)
            {
                std::string across, along;
                for (int32_t k = 0; k < 10; k++)
                {
                    across += std::to_string(-100000 + k * 1000) + "," + std::to_string(line * 1000) + " ";
                    along += std::to_string(-100000 + line * 1000) + "," + std::to_string(k * 1000) + " ";
                }
                AddRoad(across);
                AddRoad(along);
            }
            expectedNodes += 100;
        }
        std::vector<uint8_t> first;
        for (const uint32_t threads : {1u, 8u})
        {
            SCOPED_TRACE(threads);
            CThreadPool::Shared().SetSize(threads);
            const auto graph = Build();
            const std::vector<TRoadNode>& nodes = graph->Nodes();
            ASSERT_EQ(nodes.size(), expectedNodes);
            for (size_t i = 1; i < nodes.size(); i++)
                ASSERT_LT(std::make_pair(nodes[i - 1].x, nodes[i - 1].y), std::make_pair(nodes[i].x, nodes[i].y)) << i;
            uint64_t tail = 0;
            CMemoryOutputStream stream;
            graph->Write(stream, tail);
            if (first.empty())
                first = stream.Data();
            else
                EXPECT_TRUE(stream.Data() == first) << "the tables differ";
        }
        CThreadPool::Shared().SetSize(0);
    }
}

TEST(RoadGraphOfCompiledMap, RoadsReadOnThePoolGiveTheSameTable)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    // Read on this thread: a database over a stream it does not own is not copied.
    std::vector<uint8_t> expected;
    {
        CFileInputStream stream(map, 65536, 4);
        CType1MapDataBase database(stream, -1);
        WriteAStarRouteTable(database, {}, expected);
    }
    ASSERT_GT(expected.size(), 1000u);
    // Each layer through a copy, on one thread and on several.
    SetParallelRoadReadingBytes(0);
    for (const uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        CThreadPool::Shared().SetSize(threads);
        auto stream = std::make_unique<CFileInputStream>(map, 65536, 4);
        CType1MapDataBase database(*stream, -1);
        database.SetFileStream(std::move(stream));
        std::vector<uint8_t> table;
        WriteAStarRouteTable(database, {}, table);
        EXPECT_TRUE(table == expected) << "the tables differ";
    }
    CThreadPool::Shared().SetSize(0);
    SetParallelRoadReadingBytes(-1);
}

// Roads read on the pool with arenas are made in them, one per copy, and are the roads read
// as heap objects: the same identifiers, texts and points in the same order.
TEST(RoadGraphOfCompiledMap, RoadsReadOnThePoolInArenasAreTheHeapObjectsRoads)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    const auto describe = [](const std::vector<TRoadObject>& roads)
    {
        std::string text;
        for (const TRoadObject& road : roads)
        {
            text += std::to_string(road.object->Id()) + ' ' + road.object->StringAttributes().ToUtf8() + ':';
            const TContour contour = road.object->ContourAt(0);
            for (size_t i = 0; i < contour.PointCount(); i++)
                text += ' ' + std::to_string(contour.XY(i).x) + ',' + std::to_string(contour.XY(i).y);
            text += '\n';
        }
        return text;
    };
    SetParallelRoadReadingBytes(0);
    CThreadPool::Shared().SetSize(4);
    auto stream = std::make_unique<CFileInputStream>(map, 65536, 4);
    CType1MapDataBase database(*stream, -1);
    database.SetFileStream(std::move(stream));
    const Router::TStandardFilter filter;
    std::string read[2];
    for (const bool inArenas : {false, true})
    {
        SCOPED_TRACE(inArenas);
        std::vector<std::unique_ptr<CMemoryArena>> arenas;
        std::vector<std::unique_ptr<CMapDataBase>> readers;
        std::vector<TRoadObject> roads;
        size_t points = 0;
        FindRoadObjectsInRect({&database}, filter, roads, TRect(), points, nullptr, true, true, &readers,
                              inArenas ? &arenas : nullptr);
        ASSERT_GT(readers.size(), 1u);
        EXPECT_EQ(arenas.size(), inArenas ? readers.size() : 0u);
        size_t blocks = 0;
        for (const auto& arena : arenas)
            blocks += arena->BlockCount();
        EXPECT_EQ(blocks > 0, inArenas);
        read[inArenas] = describe(roads);
        roads.clear();
    }
    CThreadPool::Shared().SetSize(0);
    SetParallelRoadReadingBytes(-1);
    EXPECT_GT(read[0].size(), 10000u);
    EXPECT_TRUE(read[0] == read[1]) << "the roads differ";
}

// The roads handed to a receiver one by one, in their parts' order, are the roads found: the
// same identifiers, texts and points in the same order, whether the layers are read side by
// side on the pool (a part each) or on the calling thread (one part).
TEST(RoadGraphOfCompiledMap, RoadsReceivedAreTheRoadsFound)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    const auto describe = [](const CMapObject& object)
    {
        std::string text = std::to_string(object.Id()) + ' ' + object.StringAttributes().ToUtf8() + ':';
        const TContour contour = object.ContourAt(0);
        for (size_t i = 0; i < contour.PointCount(); i++)
            text += ' ' + std::to_string(contour.XY(i).x) + ',' + std::to_string(contour.XY(i).y);
        return text + '\n';
    };
    using TDescribe = decltype(describe);
    struct TReceiver final : MRoadObjectReceiver
    {
        explicit TReceiver(const TDescribe& d) : text(d) {}
        void AddParts(size_t count) override { parts.resize(parts.size() + count); }
        void Receive(size_t part, CMapObject& object, CMapDataBase&) override { parts[part] += text(object); }
        const TDescribe& text;
        std::vector<std::string> parts;
    };
    auto stream = std::make_unique<CFileInputStream>(map, 65536, 4);
    CType1MapDataBase database(*stream, -1);
    database.SetFileStream(std::move(stream));
    const Router::TStandardFilter filter;
    std::string found;
    size_t foundPoints = 0;
    {
        std::vector<TRoadObject> roads;
        FindRoadObjectsInRect({&database}, filter, roads, TRect(), foundPoints, nullptr, true, true);
        for (const TRoadObject& road : roads)
            found += describe(*road.object);
    }
    ASSERT_GT(found.size(), 10000u);
    for (const bool onPool : {false, true})
    {
        SCOPED_TRACE(onPool);
        SetParallelRoadReadingBytes(onPool ? 0 : INT64_MAX);
        CThreadPool::Shared().SetSize(4);
        TReceiver receiver(describe);
        const size_t points =
            ReceiveRoadObjectsInRect({&database}, filter, receiver, TRect(), nullptr, true, true);
        EXPECT_EQ(points, foundPoints);
        EXPECT_EQ(receiver.parts.size() > 1, onPool);
        std::string received;
        for (const std::string& part : receiver.parts)
            received += part;
        EXPECT_TRUE(received == found) << "the roads differ";
    }
    CThreadPool::Shared().SetSize(0);
    SetParallelRoadReadingBytes(-1);
}

// The build reads every road once without keeping decoded records, and leaves the map's
// own setting as it found it; the table does not depend on it.
TEST(RoadGraphOfCompiledMap, BuildLeavesTheKeepingOfDecodedRecordsAsItWas)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    std::vector<uint8_t> tables[2];
    for (const bool keep : {true, false})
    {
        SCOPED_TRACE(keep);
        CFileInputStream stream(map, 65536, 4);
        CType1MapDataBase database(stream, -1);
        database.SetKeepDecodedRecords(keep);
        WriteAStarRouteTable(database, {}, tables[keep]);
        EXPECT_EQ(database.KeepsDecodedRecords(), keep);
    }
    ASSERT_GT(tables[0].size(), 1000u);
    EXPECT_TRUE(tables[0] == tables[1]) << "the tables differ";
}

TEST(RoadGraphOfCompiledMap, TableStreamedIsTheTableKeptInMemory)
{
    const std::string map = Galdrimon::Test::CompiledMonacoMap();
    if (map.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    std::vector<uint8_t> expected;
    uint64_t expectedTail = 0;
    {
        CFileInputStream stream(map, 65536, 4);
        CType1MapDataBase database(stream, -1);
        expectedTail = WriteAStarRouteTable(database, {}, expected);
    }
    ASSERT_GT(expected.size(), 1000u);
    // On one thread and on several (the table encoded in slices, the large ones passed on
    // as they are).
    for (const uint32_t threads : {1u, 8u})
    {
        SCOPED_TRACE(threads);
        CThreadPool::Shared().SetSize(threads);
        CFileInputStream stream(map, 65536, 4);
        CType1MapDataBase database(stream, -1);
        CMemoryOutputStream streamed;
        uint64_t size = 0;
        EXPECT_EQ(WriteAStarRouteTable(database, {}, streamed, size), expectedTail);
        EXPECT_EQ(size, uint64_t(expected.size()));
        EXPECT_TRUE(streamed.Data() == expected) << "the tables differ";
    }
    CThreadPool::Shared().SetSize(0);
}

} // namespace
