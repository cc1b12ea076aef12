#include "SkelborMonaco.h"
#include "StreetGridOsm.h"
#include "TemporaryFolder.h"
#include "RouteTableDataBase.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyRouter.h"
#include "routing/RoadObjects.h"
#include "routing/Route.h"
#include "routing/RouteFlags.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <queue>
#include <random>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CContractionHierarchyRouter;
using Router::CContractionHierarchyRouterForProfile;

namespace
{

// Writes the shortest profile of a vehicle as a profile file for skelbor.
void WriteShortestProfile(const std::filesystem::path& file, int32_t vehicle)
{
    TRouteProfile profile(vehicle);
    profile.shortest = true;
    CMemoryOutputStream xml;
    EXPECT_EQ(profile.WriteAsXml(xml), TResult());
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(xml.Data().data()),
                                                std::streamsize(xml.Data().size()));
}

// A map compiled with the car profile (0) and a shortest profile of the given vehicle (1); the
// profile file is written for the compilation and removed again.
std::string CompiledWithShortestProfile(const std::string& osm, const std::string& route,
                                        int32_t vehicle = TRouteProfile::KWalk)
{
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) /
                                         ("profile-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "shortest.xml";
    WriteShortestProfile(file, vehicle);
    const std::string map = CompiledSampleMap(osm, "-route=" + route + " -routeprofile=car," + file.string());
    std::filesystem::remove_all(folder);
    return map;
}

// One map file open with a contraction-hierarchy router over it.
struct TOpenMap
{
    TOpenMap(const std::string& path, int32_t type)
        : stream(path, 65536, 64), db(stream, 6), map({&db}), router(map, {&db}, type)
    {
    }
    CFileInputStream stream;
    CType1MapDataBase db;
    TDataBaseRoutingMap map;
    CContractionHierarchyRouter router;
};

// The stored standard arcs of the selected profile (found through its arc layer), with a
// plain Dijkstra over their costs: the reference the router's searches are compared with.
class CStoredArcGraph
{
public:
    CStoredArcGraph(TOpenMap& open, const std::string& layer)
    {
        CContractionHierarchyRouterForProfile& r = open.router.Current();
        Router::TMapQuery query;
        query.layers.push_back(CString(layer));
        std::vector<std::unique_ptr<CMapObject>> objects;
        Router::FindInDataBases({&open.db}, query, objects);
        for (const auto& object : objects)
        {
            const auto arc = r.ReadArc(object->IntegerAttribute(), false);
            EXPECT_FALSE(arc->shortcut);
            const uint32_t oneWay = arc->route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
            if (arc->cost == KImpassable)
                continue;
            if (oneWay != KRouteFlagOneWayBackward)
                m_out[arc->start_node].push_back({arc->end_node, arc->cost});
            if (oneWay != KRouteFlagOneWayForward)
                m_out[arc->end_node].push_back({arc->start_node, arc->cost});
            const size_t index = m_arcs.size();
            m_arcs.push_back(arc);
            if (oneWay != KRouteFlagOneWayBackward)
                m_leaving[arc->start_node].push_back(2 * index);
            if (oneWay != KRouteFlagOneWayForward)
                m_leaving[arc->end_node].push_back(2 * index + 1);
            for (uint64_t node : {arc->start_node, arc->end_node})
                if (!m_position.count(node))
                {
                    const auto record = r.ReadNode(node, false);
                    m_position[node] = TPoint(record->x, record->y);
                }
        }
    }

    uint64_t Cost(uint64_t from, uint64_t to) const
    {
        std::map<uint64_t, uint64_t> best{{from, 0}};
        using TItem = std::pair<uint64_t, uint64_t>;
        std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
        open.push({0, from});
        while (!open.empty())
        {
            const auto [cost, node] = open.top();
            open.pop();
            if (cost != best[node])
                continue;
            if (node == to)
                return cost;
            if (auto out = m_out.find(node); out != m_out.end())
                for (const auto& [next, arcCost] : out->second)
                    if (auto known = best.find(next); known == best.end() || cost + arcCost < known->second)
                    {
                        best[next] = cost + arcCost;
                        open.push({cost + arcCost, next});
                    }
        }
        return UINT64_MAX;
    }

    /*
    The cost of the cheapest way that makes no turn the arcs' restriction lists ban and
    never turns back along the arc it arrived by: Dijkstra over arcs travelled one way
    (state 2a from arc a's start node, 2a + 1 from its end node).
    */
    uint64_t CostObeyingBans(uint64_t from, uint64_t to) const
    {
        if (from == to)
            return 0;
        const auto head = [&](size_t state)
        { return state & 1 ? m_arcs[state / 2]->start_node : m_arcs[state / 2]->end_node; };
        std::vector<uint64_t> best(2 * m_arcs.size(), UINT64_MAX);
        using TItem = std::pair<uint64_t, size_t>;
        std::priority_queue<TItem, std::vector<TItem>, std::greater<TItem>> open;
        const auto enter = [&](size_t state, uint64_t cost)
        {
            if (cost < best[state])
            {
                best[state] = cost;
                open.push({cost, state});
            }
        };
        if (auto out = m_leaving.find(from); out != m_leaving.end())
            for (size_t state : out->second)
                enter(state, m_arcs[state / 2]->cost);
        while (!open.empty())
        {
            const auto [cost, state] = open.top();
            open.pop();
            if (cost != best[state])
                continue;
            const uint64_t node = head(state);
            if (node == to)
                return cost;
            const auto& in = *m_arcs[state / 2];
            if (auto out = m_leaving.find(node); out != m_leaving.end())
                for (size_t next : out->second)
                    if (next / 2 != state / 2 &&
                        !CContractionHierarchyRouterForProfile::TurnBanned(in, *m_arcs[next / 2]))
                        enter(next, cost + m_arcs[next / 2]->cost);
        }
        return UINT64_MAX;
    }

    // Nodes where three or more arcs meet, by their record's position.
    std::vector<uint64_t> Junctions() const
    {
        std::map<uint64_t, size_t> degree;
        for (const auto& [node, out] : m_out)
            for (const auto& [next, cost] : out)
                degree[node]++, degree[next]++;
        std::vector<uint64_t> junctions;
        for (const auto& [node, count] : degree)
            if (count >= 6)
                junctions.push_back(node);
        return junctions;
    }
    TPoint Position(uint64_t node) const { return m_position.at(node); }

private:
    std::map<uint64_t, std::vector<std::pair<uint64_t, uint32_t>>> m_out;
    std::vector<std::shared_ptr<const CContractionHierarchyRouterForProfile::TArc>> m_arcs;
    // The arcs that may be left from each node, as states of CostObeyingBans.
    std::map<uint64_t, std::vector<size_t>> m_leaving;
    std::map<uint64_t, TPoint> m_position;
};

double Distance(const TPoint& a, const TPoint& b)
{
    return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
}

TRoutePoint PointAt(const TPoint& p)
{
    TRoutePoint point;
    point.point = p;
    return point;
}

// Routes between random junctions cost what the plain Dijkstra finds.
// viewBudget: when not 0, the router's arc views are held to that many bytes.
void CompareWithDijkstra(TOpenMap& open, size_t pairs, size_t viewBudget = 0)
{
    open.router.SelectStoredProfile(1);
    if (viewBudget)
        open.router.Current().SetArcViewBudget(viewBudget);
    ASSERT_TRUE(open.router.Profile().shortest);
    CStoredArcGraph graph(open, "_route1");
    const std::vector<uint64_t> junctions = graph.Junctions();
    ASSERT_GT(junctions.size(), 100u);
    std::mt19937 random(51);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    size_t routed = 0;
    for (size_t i = 0; i < pairs; i++)
    {
        const uint64_t a = junctions[pick(random)], b = junctions[pick(random)];
        const uint64_t expected = graph.Cost(a, b);
        SCOPED_TRACE(testing::Message() << "from node " << a << " to " << b);
        uint64_t cost = 0;
        const uint32_t result = ThrownCode(
            [&] { open.router.FindPath(PointAt(graph.Position(a)), PointAt(graph.Position(b)), 0, &cost, nullptr); });
        if (expected == UINT64_MAX)
        {
            EXPECT_EQ(result, uint32_t(KErrorRouteStartAndEndNotConnected));
            continue;
        }
        ASSERT_EQ(result, 0u);
        // A point within 5 m of both ends of a short arc takes its start node.
        const auto [from, to] = open.router.Current().AttachedNodes();
        EXPECT_LE(Distance(graph.Position(from), graph.Position(a)) * open.router.Scale(), 5.0);
        EXPECT_LE(Distance(graph.Position(to), graph.Position(b)) * open.router.Scale(), 5.0);
        EXPECT_EQ(cost, graph.Cost(from, to));
        routed++;
    }
    EXPECT_GT(routed, pairs / 2);
}

// The same for a profile with turn bans: the cost of the route found is that of a Dijkstra
// that obeys them (the plain one's where no ban is in the way). Prints the counts.
void CompareWithDijkstraObeyingBans(TOpenMap& open, size_t pairs)
{
    open.router.SelectStoredProfile(1);
    CStoredArcGraph graph(open, "_route1");
    const std::vector<uint64_t> junctions = graph.Junctions();
    std::mt19937 random(51);
    std::uniform_int_distribution<size_t> pick(0, junctions.size() - 1);
    size_t routed = 0, offPlain = 0, offBans = 0, dearer = 0, unconnected = 0, missed = 0;
    for (size_t i = 0; i < pairs; i++)
    {
        const uint64_t a = junctions[pick(random)], b = junctions[pick(random)];
        SCOPED_TRACE(testing::Message() << "from node " << a << " to " << b);
        uint64_t cost = 0;
        const uint32_t result = ThrownCode(
            [&] { open.router.FindPath(PointAt(graph.Position(a)), PointAt(graph.Position(b)), 0, &cost, nullptr); });
        if (result != 0)
        {
            EXPECT_EQ(result, uint32_t(KErrorRouteStartAndEndNotConnected));
            unconnected++;
            const bool found = graph.CostObeyingBans(a, b) != UINT64_MAX;
            EXPECT_FALSE(found) << "not connected, though a way obeying the bans exists";
            missed += found ? 1 : 0;
            continue;
        }
        const auto [from, to] = open.router.Current().AttachedNodes();
        const uint64_t plain = graph.Cost(from, to), obeying = graph.CostObeyingBans(from, to);
        // A cheaper route would make a banned turn or turn back along a road; a dearer one
        // missed a way.
        EXPECT_EQ(cost, obeying);
        routed++;
        offPlain += cost != plain ? 1 : 0;
        offBans += cost != obeying ? 1 : 0;
        dearer += cost > obeying + obeying / 100 ? 1 : 0;
    }
    std::printf("%zu routes: %zu cost other than the plain Dijkstra's, %zu than the one obeying turn bans "
                "(%zu more than 1 %% dearer); %zu not connected, %zu of them by the Dijkstra obeying bans\n",
                routed, offPlain, offBans, dearer, unconnected, unconnected - missed);
    EXPECT_GT(routed, pairs / 4);
}

} // namespace

TEST(ContractionHierarchyRouter, ShortestWalkingRoutesCostWhatADijkstraOverTheStoredArcsFinds)
{
    const std::string path = CompiledWithShortestProfile("monaco-2021-04-21.osm", "cs");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    for (const std::string& file : {path, path + ".cs"})
    {
        SCOPED_TRACE(file);
        ASSERT_TRUE(std::filesystem::exists(file));
        TOpenMap open(file, KSectionRouteContractionHierarchyStandAlone);
        EXPECT_EQ(open.router.Type(), 3);
        EXPECT_EQ(open.router.StoredProfileCount(), 2);
        CompareWithDijkstra(open, 150);
    }
}

TEST(ContractionHierarchyRouter, ShortestCarRoutesCostWhatADijkstraOverTheStoredArcsFinds)
{
    for (const char* osm : {"monaco-2021-04-21.osm", "moscow-ostankino-small.osm"})
    {
        SCOPED_TRACE(osm);
        const std::string path = CompiledWithShortestProfile(osm, "c", TRouteProfile::KCar);
        if (path.empty())
        {
            std::printf("%s is absent from the shared sample data: not checked\n", osm);
            continue;
        }
        TOpenMap open(path, KSectionRouteContractionHierarchy);
        CompareWithDijkstraObeyingBans(open, 300);
    }
}

TEST(ContractionHierarchyRouter, StreetGridRoutesCostWhatADijkstraOverTheStoredArcsFinds)
{
    // The larger grid has its first levels contracted region by region.
    for (const int size : {24, 48})
    {
        SCOPED_TRACE(size);
        CTemporaryFolder folder("ch-grid");
        std::ofstream(folder / "grid.osm") << StreetGridOsm(size);
        WriteShortestProfile(folder / "shortest.xml", TRouteProfile::KCar);
        const std::string map = folder / "grid.qvf1";
        const std::string command = "'" + std::string(GALDRIMON_SKELBOR) + "' -route=c -routeprofile=car,'" +
                                    (folder / "shortest.xml") + "' '" + (folder / "grid.osm") + "' '" + map +
                                    "' 2> '" + (folder / "log.txt") + "'";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        TOpenMap open(map, KSectionRouteContractionHierarchy);
        CompareWithDijkstra(open, 200);
        // Views of a few nodes at a time, dropped again and again while searches go on.
        TOpenMap small(map, KSectionRouteContractionHierarchy);
        CompareWithDijkstra(small, 200, 4096);
    }
}

TEST(ContractionHierarchyRouter, StartAndEndOnOneArcGoAlongIt)
{
    const std::string path = CompiledWithShortestProfile("monaco-2021-04-21.osm", "cs");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TOpenMap open(path, KSectionRouteContractionHierarchyStandAlone);
    CContractionHierarchyRouterForProfile& r = open.router.Current();
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    // Long straight-ish arcs travelled along their direction: points at a quarter and three
    // quarters of the way, far from both ends.
    size_t tried = 0;
    for (const auto& object : objects)
    {
        const TContour line = object->ContourAt(0);
        if (line.PointCount() != 2 || tried >= 20)
            continue;
        const TPoint a = line.XY(0), b = line.XY(1);
        if (Distance(a, b) * open.router.Scale() < 80)
            continue;
        const auto arc = r.ReadArc(object->IntegerAttribute(), false);
        if ((arc->route_flags & KRouteFlagOneWayBackward) || arc->cost == KImpassable)
            continue;
        tried++;
        SCOPED_TRACE(testing::Message() << "arc " << arc->position);
        const TPoint start(a.x + (b.x - a.x) / 4, a.y + (b.y - a.y) / 4);
        const TPoint end(a.x + 3 * (b.x - a.x) / 4, a.y + 3 * (b.y - a.y) / 4);
        uint64_t cost = 0;
        open.router.FindPath(PointAt(start), PointAt(end), 0, &cost, nullptr);
        // Only the attachments' own arcs: the end split one of the start's halves.
        for (const auto& element : r.Path())
            EXPECT_LT(element.arc->position, CContractionHierarchyRouterForProfile::KVirtualArcs);
        // Half the arc, and so half its cost: each virtual piece costs its share by length.
        EXPECT_NEAR(double(cost), arc->cost / 2.0, 2.0);
        // The virtual arcs are measured when the path's geometry is loaded: between the two
        // points lies about half the arc.
        r.LoadPathGeometry();
        double metres = 0;
        for (const auto& element : r.Path())
            metres += element.arc->distance;
        const double length = Distance(a, b) * open.router.Scale();
        EXPECT_GT(metres, 0.3 * length);
        EXPECT_LT(metres, 0.7 * length);

        // Heading along the road the route goes straight on; heading back it turns round,
        // or goes round a block, at a price.
        TRoutePoint ahead = PointAt(start), back = PointAt(start);
        ahead.heading = TPoint(b.x - a.x, b.y - a.y);
        back.heading = TPoint(a.x - b.x, a.y - b.y);
        uint64_t aheadCost = 0, backCost = 0;
        open.router.FindPath(ahead, PointAt(end), 0, &aheadCost, nullptr);
        EXPECT_NEAR(double(aheadCost), arc->cost / 2.0, 2.0);
        const uint32_t result = ThrownCode([&] { open.router.FindPath(back, PointAt(end), 0, &backCost, nullptr); });
        if (result == 0)
        {
            EXPECT_GT(backCost, aheadCost);
        }
    }
    EXPECT_GT(tried, 5u);
}

// A route point with a heading beside a one-way arc: the heading matches the arc only along
// the travel its arc record allows, whatever number the arc's layer object carries (there
// the integer attribute is the arc's position, not a road word). Points 4 m to either side
// of the middle of the car profile's straight one-way arcs, heading with the allowed travel
// and against it, join the arc the scoring gives with the record's one-way bits.
TEST(ContractionHierarchyRouter, HeadingsMeetOneWayArcsAsTheirRecordsAllow)
{
    const std::string path = CompiledWithShortestProfile("monaco-2021-04-21.osm", "cs");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TOpenMap open(path, KSectionRouteContractionHierarchyStandAlone);
    CContractionHierarchyRouterForProfile& r = open.router.Current();
    const double scale = open.router.Scale();
    Router::TMapQuery all;
    all.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, all, objects);
    // The one-way code of the scoring (0x10 along the points, 0x20 against, 0 either way).
    const auto oneWayOf = [&](const CMapObject& object) -> uint32_t {
        const auto arc = r.ReadArc(object.IntegerAttribute(), false);
        const uint32_t bits = arc->route_flags & (KRouteFlagOneWayForward | KRouteFlagOneWayBackward);
        if (bits != KRouteFlagOneWayForward && bits != KRouteFlagOneWayBackward)
            return 0;
        const auto start = r.ReadNode(arc->start_node, false);
        const bool fromStart = object.ContourAt(0).XY(0) == TPoint(start->x, start->y);
        return (bits == KRouteFlagOneWayForward) == fromStart ? 0x10 : 0x20;
    };
    const TPoint far = objects.front()->ContourAt(0).XY(0);
    size_t tried = 0, telling = 0;
    for (const auto& object : objects)
    {
        const TContour line = object->ContourAt(0);
        if (line.PointCount() != 2 || tried >= 240)
            continue;
        const TPoint a = line.XY(0), b = line.XY(1);
        const double length = Distance(a, b);
        const uint32_t oneWay = oneWayOf(*object);
        if (length * scale < 30 || oneWay == 0 || r.ReadArc(object->IntegerAttribute(), false)->cost == KImpassable)
            continue;
        // Along the allowed travel, and against it; on the left and the right.
        const TPoint allowed = oneWay == 0x10 ? TPoint(b.x - a.x, b.y - a.y) : TPoint(a.x - b.x, a.y - b.y);
        const double side = 4 / scale / length;
        const struct
        {
            const char* name;
            TPoint heading;
            double offset;
        } cases[] = {
            {"along, left", allowed, side},
            {"along, right", allowed, -side},
            {"against, left", TPoint(-allowed.x, -allowed.y), side},
            {"against, right", TPoint(-allowed.x, -allowed.y), -side},
        };
        for (const auto& c : cases)
        {
            tried++;
            SCOPED_TRACE(testing::Message() << "arc " << object->IntegerAttribute() << ", " << c.name);
            TRoutePoint start;
            start.point = TPoint(int32_t(std::lround((a.x + b.x) / 2.0 - (b.y - a.y) * c.offset)),
                                 int32_t(std::lround((a.y + b.y) / 2.0 + (b.x - a.x) * c.offset)));
            start.heading = c.heading;
            TLocationMatchParam match = start.match;
            match.Normalize();
            const int32_t radius = int32_t(match.max_road_distance / scale);
            TWaypointLocation location = start;
            location.match = match;
            Router::TMapQuery near;
            near.layers.push_back(CString("_route"));
            near.clip = TRect(start.point.x - radius, start.point.y - radius, start.point.x + radius,
                              start.point.y + radius);
            std::vector<std::unique_ptr<CMapObject>> candidates;
            Router::FindInDataBases({&open.db}, near, candidates);
            // The arc the point should join, and the one it would join with the layer's
            // integer attributes taken as road words.
            uint64_t expected = 0, byAttribute = 0;
            double best = DBL_MAX, bestByAttribute = DBL_MAX;
            for (const auto& candidate : candidates)
            {
                const double score = NearestPointOnRoad(location, *candidate, oneWayOf(*candidate), scale, nullptr);
                if (score <= best && score < DBL_MAX)
                    best = score, expected = candidate->IntegerAttribute();
                const double wrong =
                    NearestPointOnRoad(location, *candidate, candidate->IntegerAttribute(), scale, nullptr);
                if (wrong <= bestByAttribute && wrong < DBL_MAX)
                    bestByAttribute = wrong, byAttribute = candidate->IntegerAttribute();
            }
            ASSERT_NE(expected, 0u);
            telling += byAttribute != expected;
            ThrownCode([&] { open.router.FindPath(start, PointAt(far), 0, nullptr, nullptr); });
            ASSERT_FALSE(r.SplitArcs().empty());
            EXPECT_EQ(r.SplitArcs().front(), expected);
        }
    }
    EXPECT_GT(tried, 100u);
    // Cases where the layer's numbers would choose another arc, so that the rule is tested.
    EXPECT_GT(telling, 0u);
}

TEST(ContractionHierarchyRouter, CarRoutesMakeNoBannedTurn)
{
    const std::string path = CompiledSampleMap("moscow-ostankino-api-unordered.osm", "-route=c");
    if (path.empty())
        GTEST_SKIP() << "the Ostankino extract is not available";
    TOpenMap open(path, KSectionRouteContractionHierarchy);
    CContractionHierarchyRouterForProfile& r = open.router.Current();
    // Points on the road layer's arcs, spread over the map.
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    ASSERT_GT(objects.size(), 50u);
    std::mt19937 random(7);
    std::uniform_int_distribution<size_t> pick(0, objects.size() - 1);
    size_t routes = 0, restricted = 0;
    for (int i = 0; i < 300; i++)
    {
        const TContour a = objects[pick(random)]->ContourAt(0), b = objects[pick(random)]->ContourAt(0);
        uint64_t cost = 0;
        const uint32_t result = ThrownCode([&] {
            open.router.FindPath(PointAt(a.XY(a.PointCount() / 2)), PointAt(b.XY(b.PointCount() / 2)), 0, &cost,
                                 nullptr);
        });
        if (result == KErrorRouteStartAndEndNotConnected)
            continue;
        ASSERT_EQ(result, 0u);
        routes++;
        r.LoadPathGeometry();
        const auto& path = r.Path();
        for (size_t k = 1; k < path.size(); k++)
        {
            SCOPED_TRACE(testing::Message() << "route " << i << " arc " << k);
            EXPECT_FALSE(r.TurnBanned(*path[k - 1].arc, *path[k].arc));
            restricted += path[k].arc->restriction_list != 0;
            // Each element leaves from where the one before arrived.
            ASSERT_FALSE(path[k].geometry.empty());
            EXPECT_EQ(path[k - 1].geometry.back(), path[k].geometry.front());
        }
    }
    EXPECT_GT(routes, 150u);
    EXPECT_GT(restricted, 0u) << "no route passed an arc with turn restrictions";

    // Routes become route segments; the geometry comes only with the route.
    CRoute route(open.router.Profile(), open.router.Scale());
    open.router.AppendPathToRoute(route);
    EXPECT_FALSE(route.Segments().empty());
    CContour points;
    EXPECT_EQ(ThrownCode([&] { open.router.AppendPathGeometry(points, nullptr); }), uint32_t(KErrorUnimplemented));
    // A shortcut has no geometry of its own.
    bool shortcutSeen = false;
    for (size_t k = 0; k < objects.size() && !shortcutSeen; k++)
        for (uint64_t reference : r.ReadNode(r.ReadArc(objects[k]->IntegerAttribute(), false)->start_node, false)->arcs)
            if (const auto arc = r.ReadArc(reference, false); arc->shortcut && !shortcutSeen)
            {
                EXPECT_EQ(ThrownCode([&] { r.ArcGeometry(*arc); }), uint32_t(KErrorInvalidArgument));
                shortcutSeen = true;
            }
    EXPECT_TRUE(shortcutSeen);
    // Flags with a low byte are not for this router.
    EXPECT_EQ(ThrownCode([&] {
                  open.router.FindPath(PointAt(objects[0]->ContourAt(0).XY(0)), PointAt(objects[1]->ContourAt(0).XY(0)),
                                       1, nullptr, nullptr);
              }),
              uint32_t(KErrorUnimplemented));
}

TEST(ContractionHierarchyRouter, ReselectingAProfileKeepsItsCaches)
{
    const std::string path = CompiledWithShortestProfile("monaco-2021-04-21.osm", "c");
    if (path.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    TOpenMap open(path, KSectionRouteContractionHierarchy);
    const CContractionHierarchyRouterForProfile* first = &open.router.Current();
    open.router.SelectStoredProfile(0);
    EXPECT_EQ(&open.router.Current(), first);
    open.router.SelectStoredProfile(1);
    EXPECT_NE(&open.router.Current(), first);
    EXPECT_EQ(open.router.StoredProfileIndex(), 1);
    EXPECT_EQ(ThrownCode([&] { open.router.SelectStoredProfile(2); }), uint32_t(KErrorNotFound));
    EXPECT_EQ(open.router.StoredProfileIndex(), 1);
    // The map has no section 14.
    EXPECT_EQ(ThrownCode([&] {
                  CContractionHierarchyRouter other(open.map, {&open.db}, KSectionRouteContractionHierarchyStandAlone);
              }),
              uint32_t(KErrorUnimplemented));
}

namespace
{

// A section 14 of one table: header, profile, the bytes of its list of island arcs (none: a
// table written before the lists), next 0, no restriction lists, one node at offset `node`
// with one arc reference, and whatever follows.
std::vector<uint8_t> OneTable(uint32_t version, uint32_t nodeArc, bool withProfile = true,
                              const std::vector<uint8_t>& islands = {})
{
    CMemoryOutputStream xml;
    EXPECT_EQ(TRouteProfile(TRouteProfile::KCar).WriteAsXml(xml), TResult());
    std::vector<uint8_t> t;
    const auto u32 = [&](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8)
            t.push_back(uint8_t(v >> s));
    };
    const size_t profileLength = withProfile ? xml.Data().size() : 0;
    // restriction offset, layer offset, version, profile (a u32 length when long), next.
    const uint32_t restrictionOffset =
        uint32_t(4 + 4 + 1 + (profileLength > 254 ? 5 : 1) + profileLength + islands.size() + 4);
    u32(withProfile ? restrictionOffset : 4);
    u32(0);
    t.push_back(uint8_t(version));
    if (profileLength > 254)
    {
        t.push_back(255);
        u32(uint32_t(profileLength));
    }
    else
        t.push_back(uint8_t(profileLength));
    t.insert(t.end(), xml.Data().begin(), xml.Data().begin() + std::ptrdiff_t(profileLength));
    t.insert(t.end(), islands.begin(), islands.end());
    u32(0);
    t.push_back(0); // no restriction lists
    // The node: x 0, y 0, one arc.
    t.push_back(0);
    t.push_back(0);
    t.push_back(1);
    u32(nodeArc);
    return t;
}

std::vector<uint8_t> Truncated(std::vector<uint8_t> bytes, size_t size)
{
    bytes.resize(size);
    return bytes;
}

} // namespace

TEST(ContractionHierarchyRouter, BadTablesGiveTheirCodes)
{
    CMemoryMapDataBase empty;
    TDataBaseRoutingMap emptyMap({&empty});
    struct TCase
    {
        const char* what;
        std::vector<uint8_t> table;
        int32_t code;
    };
    const TCase cases[] = {
        {"no table of the kind", {}, KErrorUnimplemented},
        {"version above 3", OneTable(4, 0), KErrorUnknownDataFormat},
        {"no stored profile", OneTable(2, 0, false), KErrorNotFound},
        {"a table that ends early", Truncated(OneTable(2, 0), 20), KErrorCorrupt},
        {"a list of island arcs longer than its room", OneTable(2, 0, true, {2, 0, 0, 0, 40}), KErrorCorrupt},
        {"a list of island arcs", OneTable(2, 0, true, {1, 0, 0, 0, 40}), 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRouteTableDataBase db(c.table.empty() ? KSectionRouteAStar : KSectionRouteContractionHierarchyStandAlone,
                               c.table);
        TDataBaseRoutingMap map({&db});
        const uint32_t result = ThrownCode(
            [&] { CContractionHierarchyRouter router(map, {&db}, KSectionRouteContractionHierarchyStandAlone); });
        EXPECT_EQ(result, uint32_t(c.code));
    }
    EXPECT_EQ(ThrownCode([&] { CContractionHierarchyRouter router(emptyMap, {}, KSectionRouteContractionHierarchy); }),
              uint32_t(KErrorInvalidArgument));

    // A node whose arc lies outside the table's section: the arc is unreadable (61), and so
    // is a node beyond the section; nothing is read past its end.
    const std::vector<uint8_t> table = OneTable(2, 100000);
    CRouteTableDataBase db(KSectionRouteContractionHierarchyStandAlone, table);
    TDataBaseRoutingMap map({&db});
    CContractionHierarchyRouter router(map, {&db}, KSectionRouteContractionHierarchyStandAlone);
    EXPECT_EQ(router.StoredProfileCount(), 1);
    CContractionHierarchyRouterForProfile& r = router.Current();
    const uint64_t node = table.size() - 7;
    const auto record = r.ReadNode(node, false);
    ASSERT_EQ(record->arcs.size(), 1u);
    EXPECT_EQ(record->arcs[0], 100000u);
    EXPECT_EQ(r.ReadArc(100000, true), nullptr);
    EXPECT_EQ(ThrownCode([&] { r.ReadArc(100000, false); }), uint32_t(KErrorRouteStartAndEndNotConnected));
    EXPECT_EQ(ThrownCode([&] { r.ReadNode(table.size() - 2, false); }), uint32_t(KErrorRouteStartAndEndNotConnected));
    EXPECT_EQ(ThrownCode([&] { r.ReadNode(uint64_t(1) << 40, false); }), uint32_t(KErrorRouteStartAndEndNotConnected));
    // No road near the start.
    EXPECT_EQ(ThrownCode([&] { router.FindPath(PointAt(TPoint(0, 0)), PointAt(TPoint(5, 5)), 0, nullptr, nullptr); }),
              uint32_t(KErrorNoRoadsNearStartOfRoute));
}
