#include "SkelborMonaco.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/Route.h"
#include "routing/TECHRouter.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <queue>
#include <random>
#include <set>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CTECHRouter;
using Router::CTECHRouterForProfile;

namespace
{

// One map file open with a TECH router over it.
struct TOpenMap
{
    explicit TOpenMap(const std::string& path)
        : stream(path, 65536, 64), db(stream, 6), map({&db}), router(map, {&db}, KSectionRouteTurnExpandedContractionHierarchy)
    {
    }
    CFileInputStream stream;
    CType1MapDataBase db;
    TDataBaseRoutingMap map;
    CTECHRouter router;
};

// Every stored turn arc (no shortcuts) of the selected profile by its start node, found by
// walking the records from the nodes that the road layer names.
std::map<int64_t, std::vector<std::shared_ptr<const CTECHRouterForProfile::TArc>>>
StoredTurnArcs(TOpenMap& open, const std::string& layer)
{
    CTECHRouterForProfile& r = open.router.Current();
    Router::TMapQuery query;
    query.layers.push_back(CString(layer));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    std::vector<int64_t> stack;
    for (const auto& object : objects)
    {
        const std::string text = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
        const size_t comma = text.find(',');
        stack.push_back(std::stoll(text));
        if (comma != std::string::npos && std::stoll(text.substr(comma + 1)) != 0)
            stack.push_back(std::stoll(text.substr(comma + 1)));
    }
    std::set<int64_t> seen, arcsSeen;
    std::map<int64_t, std::vector<std::shared_ptr<const CTECHRouterForProfile::TArc>>> out;
    while (!stack.empty())
    {
        const int64_t id = stack.back();
        stack.pop_back();
        if (id == 0 || !seen.insert(id).second)
            continue;
        const auto node = r.GetNode(id, false);
        for (const auto* list : {&node->out_arcs, &node->in_arcs})
            for (int64_t arcId : *list)
            {
                const auto arc = r.GetArc(arcId, false);
                stack.push_back(arc->from);
                stack.push_back(arc->to);
                if (arc->first == 0 && arcsSeen.insert(arcId).second)
                    out[arc->from].push_back(arc);
            }
    }
    return out;
}

// A plain Dijkstra from the start's access node to the end's over the stored turn arcs and
// the router's virtual arcs of its last search, entering a node costs the node.
uint64_t PlainDijkstra(CTECHRouterForProfile& r,
                       const std::map<int64_t, std::vector<std::shared_ptr<const CTECHRouterForProfile::TArc>>>& out)
{
    const auto splits = r.Splits();
    // The stored node whose turn arcs a node leaves by: a split node's after-piece.
    const auto origin = [&](int64_t id) {
        while (id < 0)
        {
            int64_t next = 0;
            for (const auto& split : splits)
                if (split[1] == id)
                    next = split[2];
            if (next == 0)
                return int64_t(0);
            id = next;
        }
        return id;
    };
    const auto [from, to] = r.AccessNodes();
    // A point attached at a junction is reached from the stored pieces there by arcs that
    // only the point's access node lists.
    std::map<int64_t, std::vector<std::shared_ptr<const CTECHRouterForProfile::TArc>>> intoEnd;
    for (int64_t arcId : r.GetNode(to, false)->in_arcs)
        if (const auto arc = r.GetArc(arcId, false); arc->from > 0)
            intoEnd[arc->from].push_back(arc);
    std::map<int64_t, uint64_t> cost{{from, 0}};
    std::priority_queue<std::pair<uint64_t, int64_t>, std::vector<std::pair<uint64_t, int64_t>>, std::greater<>> queue;
    queue.push({0, from});
    while (!queue.empty())
    {
        const auto [c, u] = queue.top();
        queue.pop();
        if (c != cost[u])
            continue;
        if (u == to)
            return c;
        std::vector<std::shared_ptr<const CTECHRouterForProfile::TArc>> arcs;
        for (int64_t arcId : r.GetNode(u, false)->out_arcs)
            if (arcId < 0)
                arcs.push_back(r.GetArc(arcId, false));
        if (const int64_t real = origin(u); real != 0)
            if (auto found = out.find(real); found != out.end())
                arcs.insert(arcs.end(), found->second.begin(), found->second.end());
        if (auto found = intoEnd.find(u); found != intoEnd.end())
            arcs.insert(arcs.end(), found->second.begin(), found->second.end());
        for (const auto& arc : arcs)
        {
            const int64_t v = r.Redirect(arc->to, true);
            const auto node = r.GetNode(v, false);
            if (r.Restricted(*node))
                continue;
            const uint64_t w = c + arc->turn_cost + node->cost;
            auto [found, added] = cost.emplace(v, w);
            if (added || w < found->second)
            {
                found->second = w;
                queue.push({w, v});
            }
        }
    }
    return UINT64_MAX;
}

// Route points in the middle of random segments of the roads of a layer.
std::vector<TWaypointLocation> RandomRoadPoints(CMapDataBase& db, const std::string& layer, size_t count,
                                                uint32_t seed)
{
    Router::TMapQuery query;
    query.layers.push_back(CString(layer));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&db}, query, objects);
    std::mt19937 random(seed);
    std::vector<TWaypointLocation> points;
    while (points.size() < count && !objects.empty())
    {
        const CMapObject& object = *objects[random() % objects.size()];
        const TContour contour = object.ContourAt(0);
        if (contour.PointCount() < 2)
            continue;
        const size_t k = random() % (contour.PointCount() - 1);
        TWaypointLocation point;
        point.point = TPoint((contour.XY(k).x + contour.XY(k + 1).x) / 2, (contour.XY(k).y + contour.XY(k + 1).y) / 2);
        points.push_back(point);
    }
    return points;
}

std::string CompiledTECHMonaco()
{
    return CompiledMonacoMap("-route=tech");
}

// Monaco with the car profile (0) and a shortest walking profile (1) stored; the profile
// file is written for the compilation and removed again.
std::string CompiledTECHMonacoWithWalking()
{
    const CTemporaryFolder folder("tech-router-profile");
    const std::string file = folder / "walk.xml";
    {
        TRouteProfile walk(TRouteProfile::KWalk);
        walk.shortest = true;
        CMemoryOutputStream xml;
        EXPECT_EQ(walk.WriteAsXml(xml), TResult());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(xml.Data().data()),
                                                    std::streamsize(xml.Data().size()));
    }
    return CompiledMonacoMap("-route=tech -routeprofile=car," + file);
}

} // namespace

TEST(TECHRouter, MonacoFindPathEqualsPlainDijkstraOverTheStoredTurnArcs)
{
    const std::string path = CompiledTECHMonacoWithWalking();
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    EXPECT_EQ(open.router.Type(), 4);
    ASSERT_EQ(open.router.StoredProfileCount(), 2);
    for (int32_t profile : {0, 1})
    {
        SCOPED_TRACE(profile);
        open.router.SelectStoredProfile(profile);
        const std::string layer = profile == 0 ? "_route" : "_route1";
        const auto out = StoredTurnArcs(open, layer);
        ASSERT_FALSE(out.empty());
        const auto points = RandomRoadPoints(open.db, layer, 120, 154);
        CTECHRouterForProfile& r = open.router.Current();
        size_t routed = 0;
        for (size_t i = 0; i + 1 < points.size(); i += 2)
        {
            SCOPED_TRACE(i);
            uint64_t cost = 0;
            std::array<uint8_t, 32> record{};
            const uint32_t code =
                ThrownCode([&] { open.router.FindPath(points[i], points[i + 1], 0, &cost, &record); });
            const uint64_t expected = PlainDijkstra(r, out);
            if (code != 0)
            {
                EXPECT_EQ(code, 61u);
                EXPECT_EQ(expected, UINT64_MAX);
                continue;
            }
            routed++;
            EXPECT_EQ(cost, expected);
            // The path runs from the start's access node to the end's.
            ASSERT_GE(r.Path().size(), 3u);
            EXPECT_EQ(r.Path().front()->id, r.AccessNodes().first);
            EXPECT_EQ(r.Path().back()->id, r.AccessNodes().second);
            CRoute route;
            open.router.AppendPathToRoute(route);
            EXPECT_FALSE(route.Segments().empty());
        }
        EXPECT_GT(routed, 40u);
    }
}

TEST(TECHRouter, BothEndsOnOneRoadSplitAPieceAgain)
{
    const std::string path = CompiledTECHMonaco();
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    const auto out = StoredTurnArcs(open, "_route");
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    CTECHRouterForProfile& r = open.router.Current();
    size_t tried = 0;
    for (const auto& object : objects)
    {
        const TContour contour = object->ContourAt(0);
        if (contour.PointCount() < 4 || tried == 10)
            continue;
        // A road closed to cars (a private one) is joined only where no open road is near.
        const std::string nodes = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
        if (r.Restricted(*r.GetNode(std::stoll(nodes), false)))
            continue;
        // Points within 5 m of a junction stand at the junction and split nothing.
        const auto metres = [&](const TPoint& p, const TPoint& q)
        { return std::hypot(double(p.x) - q.x, double(p.y) - q.y) * r.Scale(); };
        const TPoint first = contour.XY(0), last = contour.XY(contour.PointCount() - 1);
        if (std::min({metres(contour.XY(1), first), metres(contour.XY(1), last),
                      metres(contour.XY(contour.PointCount() - 2), first),
                      metres(contour.XY(contour.PointCount() - 2), last)}) <= 5)
            continue;
        tried++;
        TWaypointLocation a, b;
        a.point = contour.XY(1);
        b.point = contour.XY(contour.PointCount() - 2);
        for (const auto& ends : {std::pair{a, b}, std::pair{b, a}})
        {
            // Plain references: a lambda below takes them (clang 14 captures no structured binding).
            const TWaypointLocation& start = ends.first;
            const TWaypointLocation& end = ends.second;
            uint64_t cost = 0;
            const uint32_t code = ThrownCode([&] { open.router.FindPath(start, end, 0, &cost, nullptr); });
            if (code == 0)
            {
                EXPECT_EQ(cost, PlainDijkstra(r, out));
                // Each end split the road's nodes: the second split a piece of the first.
                bool again = false;
                for (const auto& split : r.Splits())
                    again = again || split[2] < 0;
                EXPECT_TRUE(again);
            }
            else
                EXPECT_EQ(code, 61u);
        }
    }
    EXPECT_EQ(tried, 10u);
}

TEST(TECHRouter, RoutesCostAsTheTurnExpandedRouters)
{
    const std::string path = CompiledTECHMonaco();
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    CTurnExpandedRouter reference(open.map, {&open.db}, std::vector<CString>(), nullptr, false, nullptr);
    ASSERT_EQ(reference.SetProfile(open.router.Profile(), true), TResult());
    const auto points = RandomRoadPoints(open.db, "_route", 200, 7);
    size_t compared = 0, differ = 0;
    for (size_t i = 0; i + 1 < points.size(); i += 2)
    {
        uint64_t tech = 0, turnExpanded = 0;
        const uint32_t a = ThrownCode([&] { open.router.FindPath(points[i], points[i + 1], 0, &tech, nullptr); });
        const uint32_t b = ThrownCode([&] { reference.FindPath(points[i], points[i + 1], 0, &turnExpanded, nullptr); });
        if (a != 0 || b != 0)
            continue;
        compared++;
        // The access arcs of the TECH router cost a cross-traffic term on a major road when the
        // point lies on the far side of it, which the other router does not count.
        const double gap = std::abs(double(tech) - double(turnExpanded));
        if (gap > 0.01 * double(turnExpanded))
        {
            differ++;
            EXPECT_LE(gap, 0.01 * double(turnExpanded) + 2.0 * open.router.CompiledProfile().cross_traffic_turn_cost)
                << tech << " against " << turnExpanded;
        }
    }
    std::cout << compared << " routes compared, " << differ << " differ by more than 1 %\n";
    EXPECT_GT(compared, 50u);
    EXPECT_LE(differ, compared / 5);
}

TEST(TECHRouter, BadInputGivesCodes)
{
    const std::string path = CompiledTECHMonaco();
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    {
        SCOPED_TRACE("no table");
        const std::string plain = CompiledMonacoMap("-route=no");
        CFileInputStream stream(plain, 65536, 8);
        CType1MapDataBase db(stream, 6);
        TDataBaseRoutingMap map({&db});
        EXPECT_EQ(ThrownCode([&] { CTECHRouter(map, {&db}, KSectionRouteTurnExpandedContractionHierarchy); }), 7u);
        EXPECT_EQ(ThrownCode([&] { CTECHRouter(map, {}, KSectionRouteTurnExpandedContractionHierarchy); }), 15u);
    }
    TOpenMap open(path);
    EXPECT_EQ(ThrownCode([&] { open.router.SelectStoredProfile(open.router.StoredProfileCount()); }), 6u);
    EXPECT_EQ(ThrownCode([&] { open.router.SelectStoredProfile(0); }), 0u);
    {
        MWritableContour* none = nullptr;
        EXPECT_EQ(ThrownCode([&] { open.router.AppendPathGeometry(*none, nullptr); }), 7u);
    }
    {
        SCOPED_TRACE("version above 3");
        const int64_t section = int64_t(open.db.SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).position);
        const CTemporaryFolder folder("tech-router");
        const std::string patched = folder / "map.qvf1";
        std::filesystem::copy_file(path, patched);
        {
            std::fstream file(patched, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(section);
            file.put(char(4));
        }
        CFileInputStream stream(patched, 65536, 8);
        CType1MapDataBase db(stream, 6);
        TDataBaseRoutingMap map({&db});
        EXPECT_EQ(ThrownCode([&] { CTECHRouter(map, {&db}, KSectionRouteTurnExpandedContractionHierarchy); }), 16u);
    }
}

TEST(TECHRouter, AccessArcsFollowTheRoadAndTheHeading)
{
    const std::string path = CompiledTECHMonaco();
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    CTECHRouterForProfile& r = open.router.Current();
    const int32_t uTurn = open.router.CompiledProfile().u_turn_cost;
    ASSERT_GT(uTurn, 0);
    const int32_t crossTraffic = open.router.CompiledProfile().cross_traffic_turn_cost;
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    // The costs of the start's access arcs after a search from a point on a road's segment,
    // by whether the piece entered runs against the road's points.
    const auto accessCosts = [&](const CMapObject& road, bool heading, double metresLeft = 0) {
        const TContour contour = road.ContourAt(0);
        TWaypointLocation start;
        start.point = TPoint((contour.XY(0).x + contour.XY(1).x) / 2, (contour.XY(0).y + contour.XY(1).y) / 2);
        if (metresLeft != 0)
        {
            const double dx = contour.XY(1).x - contour.XY(0).x, dy = contour.XY(1).y - contour.XY(0).y;
            const double units = metresLeft / r.Scale() / std::hypot(dx, dy);
            start.point = TPoint(int32_t(std::lround(start.point.x - dy * units)),
                                 int32_t(std::lround(start.point.y + dx * units)));
        }
        if (heading)
            start.heading = TPoint(contour.XY(1).x - contour.XY(0).x, contour.XY(1).y - contour.XY(0).y);
        TWaypointLocation end;
        end.point = objects.front()->ContourAt(0).XY(0);
        ThrownCode([&] { open.router.FindPath(start, end, 0, nullptr, nullptr); });
        std::map<bool, uint32_t> costs;
        for (int64_t arcId : r.GetNode(r.AccessNodes().first, false)->out_arcs)
        {
            const auto arc = r.GetArc(arcId, false);
            costs[(r.GetNode(arc->to, false)->flags & CTECHRouterForProfile::KReverse) != 0] = arc->turn_cost;
        }
        return costs;
    };
    size_t oneWay = 0, twoWay = 0, major = 0;
    for (const auto& object : objects)
    {
        const std::string nodes = object->StringAttributeInLanguage(CString("_p"), nullptr).ToUtf8();
        const bool both = nodes.find(',') != std::string::npos && nodes.substr(nodes.find(',') + 1) != "0";
        const TContour contour = object->ContourAt(0);
        // Long enough segments only, so that no other road lies nearer their middle.
        if (contour.PointCount() < 2 || std::hypot(double(contour.XY(1).x - contour.XY(0).x),
                                                   double(contour.XY(1).y - contour.XY(0).y)) * r.Scale() < 30)
            continue;
        if (both ? twoWay == 5 && (major == 5 || (object->IntegerAttribute() & 0x1F) >= 8) : oneWay == 5)
            continue;
        // A road closed to cars (a private one) is joined only where no open road is near.
        if (r.Restricted(*r.GetNode(std::stoll(nodes), false)))
            continue;
        SCOPED_TRACE(nodes);
        const auto without = accessCosts(*object, false);
        const auto with = accessCosts(*object, true);
        if (!both)
        {
            // A one-way road attaches through one piece.
            EXPECT_EQ(without.size(), 1u);
            oneWay++;
            continue;
        }
        ASSERT_EQ(without.size(), 2u);
        ASSERT_EQ(with.size(), 2u);
        // Without a heading neither piece costs anything; heading along the road's points, the
        // piece running against them costs a U-turn more (both cross a major road's traffic
        // from a point on its left).
        EXPECT_EQ(without.at(true), 0u);
        EXPECT_EQ(without.at(false), 0u);
        EXPECT_TRUE(with.at(false) == 0 || with.at(false) == uint32_t(crossTraffic)) << with.at(false);
        EXPECT_EQ(with.at(true), with.at(false) + uint32_t(uTurn));
        twoWay++;
        // A point 2 m beside a major road, on either side, without a heading: no cross-traffic
        // term either (one came with the left side, 12 s, whichever way the route went).
        if ((object->IntegerAttribute() & 0x1F) < 8 && major < 5)
        {
            for (const double side : {2.0, -2.0})
            {
                SCOPED_TRACE(side);
                const auto beside = accessCosts(*object, false, side);
                ASSERT_EQ(beside.size(), 2u);
                EXPECT_EQ(beside.at(false), 0u);
                EXPECT_EQ(beside.at(true), 0u);
            }
            major++;
        }
    }
    EXPECT_EQ(oneWay, 5u);
    EXPECT_EQ(twoWay, 5u);
}

// Bytes changed in the TECH table of tests/data/route/grid-tech.qvf1 (skelbor's map of
// tiles.osm with -route=tech -hublabels=yes -textindex=no) that a route across the grid
// reads: the same inputs are seeds of the fuzz target tech_route. Before the table was
// checked along the path, the first made the path's parent arcs lead round in a circle (the
// route grew its arc list without end, 250 MB in 20 s) and the second led off the search's
// records (std::out_of_range out of the router).
TEST(TECHRouter, CorruptTableAlongThePathGivesCode10)
{
    // Each case: the changed bytes (offset in the section, new value) and the route across
    // the grid that reads them, from and to (degrees).
    const struct
    {
        const char* name;
        std::vector<std::pair<size_t, uint8_t>> changes;
        std::array<double, 4> route;
    } cases[] = {
        {"parent arcs in a circle", {{4530, 12}, {4814, 127}}, {8.0025, 43.7035, 7.9975, 43.7005}},
        {"parent arc off the records", {{3901, 16}}, {7.9975, 43.7005, 8.0025, 43.7035}},
    };
    std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/grid-tech.qvf1", std::ios::binary);
    const std::vector<uint8_t> map{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(map.empty());
    int64_t section = 0;
    {
        TMemoryInputStream stream(map.data(), int64_t(map.size()));
        CType1MapDataBase db(stream, 6);
        section = int64_t(db.SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).position);
    }
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = map;
        for (const auto& [offset, value] : c.changes)
            bytes.at(size_t(section) + offset) = value;
        TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
        CType1MapDataBase db(stream, 6);
        TDataBaseRoutingMap routing({&db});
        CTECHRouter router(routing, {&db}, KSectionRouteTurnExpandedContractionHierarchy);
        TRoutePoint start, end;
        start.point = db.DegreesToMapPointInt(c.route[0], c.route[1]);
        end.point = db.DegreesToMapPointInt(c.route[2], c.route[3]);
        EXPECT_EQ(ThrownCode([&] { router.FindPath(start, end, 0, nullptr, nullptr); }), 10u);
    }
}

/*
Hub labels are made with the roads closed to the vehicle open, to serve matrices; routes never
use them. A table with labels used to keep those roads in its hierarchy too, so that its
routes ran through private roads and footways closed to the walk (on Monaco 39 walks over
closed ways, and routes where every other router finds none). The same pairs, with and
without labels, now give the same routes.
*/
TEST(TECHRouter, HubLabelsLeaveRoutesAsTheyAre)
{
    const std::string plain = CompiledMonacoMap("-route=tech -routeprofile=car,walk");
    const std::string labelled = CompiledMonacoMap("-route=tech -routeprofile=car,walk -hublabels=yes");
    if (plain.empty() || labelled.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap without(plain), with(labelled);
    for (int32_t profile : {0, 1})
    {
        SCOPED_TRACE(profile == 0 ? "car" : "walk");
        without.router.SelectStoredProfile(profile);
        with.router.SelectStoredProfile(profile);
        const auto points = RandomRoadPoints(with.db, profile == 0 ? "_route" : "_route1", 300, 91);
        size_t routed = 0;
        for (size_t i = 0; i + 1 < points.size(); i += 2)
        {
            SCOPED_TRACE(testing::Message() << points[i].point.x << "," << points[i].point.y << " to "
                                            << points[i + 1].point.x << "," << points[i + 1].point.y);
            uint64_t costWithout = 0, costWith = 0;
            const uint32_t codeWithout =
                ThrownCode([&] { without.router.FindPath(points[i], points[i + 1], 0, &costWithout, nullptr); });
            const uint32_t codeWith =
                ThrownCode([&] { with.router.FindPath(points[i], points[i + 1], 0, &costWith, nullptr); });
            ASSERT_EQ(codeWith, codeWithout);
            if (codeWith != 0)
                continue;
            routed++;
            EXPECT_EQ(costWith, costWithout);
            CRoute a, b;
            without.router.AppendPathToRoute(a);
            with.router.AppendPathToRoute(b);
            EXPECT_EQ(b.Path().Points(), a.Path().Points());
        }
        EXPECT_GT(routed, 100u);
    }
}
