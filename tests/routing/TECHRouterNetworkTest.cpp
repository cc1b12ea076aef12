// The TECH router on small networks compiled by skelbor (private roads, a single turn, a
// banned turn that sends the route round a block) and on the Ostankino extract's turn
// restrictions.
#include "TECHSmallMap.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "routing/Junction.h"
#include "routing/Route.h"
#include "routing/TurnExpandedRouter.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CTECHRouterForProfile;

namespace
{

TRoutePoint RoutePoint(const TPoint& at)
{
    TRoutePoint point;
    point.point = at;
    return point;
}

// The length of the route found between two points (metres), none when not connected.
std::optional<double> RouteLength(Router::CTECHRouter& router, const TPoint& a, const TPoint& b)
{
    if (ThrownCode([&] { router.FindPath(RoutePoint(a), RoutePoint(b), 0, nullptr, nullptr); }) != 0)
        return std::nullopt;
    CRoute route;
    router.AppendPathToRoute(route);
    return route.Distance();
}

} // namespace

TEST(TECHRouterNetwork, PrivateRoadUsableAtTheEndsOnly)
{
    // A private service road between two public roads, and a public detour round it.
    const CTemporaryFolder folder("tech-network");
    TTECHOsmText osm;
    const int w = osm.Node(0, 0), a = osm.Node(300, 0), b = osm.Node(600, 0), e = osm.Node(900, 0);
    const int c = osm.Node(300, 300), d = osm.Node(600, 300);
    osm.Way({w, a}, {{"highway", "residential"}});
    osm.Way({a, b}, {{"highway", "service"}, {"access", "private"}});
    osm.Way({b, e}, {{"highway", "residential"}});
    osm.Way({a, c, d, b}, {{"highway", "residential"}});
    for (const char* options : {"-route=tech", "-route=tech -hublabels=yes"})
    {
        SCOPED_TRACE(options);
        TOpenTECHMap open(CompileTECHOsm(folder, "private", osm.Text(), options));
        const auto at = [&](double x, double y) { return TECHPointAt(open.db, x, y); };
        const struct
        {
            const char* what;
            TPoint from, to;
            double length;
        } cases[] = {
            {"between public roads the detour", at(100, -20), at(800, -20), 20 + 200 + 900 + 200 + 20},
            {"from the private road", at(450, -20), at(800, -20), 20 + 150 + 200 + 20},
            {"to the private road", at(100, -20), at(450, -20), 20 + 200 + 150 + 20},
        };
        for (const auto& k : cases)
        {
            SCOPED_TRACE(k.what);
            const std::optional<double> length = RouteLength(open.router, k.from, k.to);
            ASSERT_TRUE(length.has_value());
            EXPECT_NEAR(*length, k.length, 5);
        }
    }
}

TEST(TECHRouterNetwork, OneArcPathUnpacksToFourNodes)
{
    // Two roads meeting at a corner: the path between points on them takes one stored turn.
    const CTemporaryFolder folder("tech-network");
    TTECHOsmText osm;
    const int a = osm.Node(0, 0), b = osm.Node(300, 0), c = osm.Node(300, 300);
    osm.Way({a, b}, {{"highway", "residential"}, {"name", "A"}});
    osm.Way({b, c}, {{"highway", "residential"}, {"name", "B"}});
    TOpenTECHMap open(CompileTECHOsm(folder, "corner", osm.Text(), "-route=tech"));
    CTECHRouterForProfile& r = open.router.Current();
    open.router.FindPath(RoutePoint(TECHPointAt(open.db, 100, -20)), RoutePoint(TECHPointAt(open.db, 320, 200)), 0,
                         nullptr, nullptr);
    // Access node, start piece, end piece, access node.
    const auto& path = r.Path();
    ASSERT_EQ(path.size(), 4u);
    EXPECT_EQ(path.front()->id, r.AccessNodes().first);
    EXPECT_EQ(path.back()->id, r.AccessNodes().second);
    // Each point split both nodes of its road; the path leaves the start's after-piece and
    // enters the end's before-piece.
    const auto splits = r.Splits();
    ASSERT_EQ(splits.size(), 4u);
    int64_t left = 0, entered = 0;
    for (const auto& split : splits)
    {
        if (split[1] == path[1]->id)
            left = split[2];
        if (split[0] == path[2]->id)
            entered = split[2];
    }
    ASSERT_GT(left, 0);
    ASSERT_GT(entered, 0);
    // The one arc between the pieces is a stored turn of the nodes split.
    bool turn = false;
    for (int64_t arc : r.GetNode(left, false)->out_arcs)
        turn = turn || r.GetArc(arc, false)->to == entered;
    EXPECT_TRUE(turn);
    CRoute route;
    open.router.AppendPathToRoute(route);
    EXPECT_NEAR(route.Distance(), 20 + 200 + 200 + 20, 5);
}

TEST(TECHRouterNetwork, BannedTurnSendsTheRouteRoundTheBlock)
{
    // A dead-end road from the south meets the main road where turning left (west) is
    // banned; the destination lies west. The only legal way turns right, goes round the
    // block east and comes back through the junction.
    const CTemporaryFolder folder("tech-network");
    TTECHOsmText osm;
    const int south = osm.Node(0, -100), o = osm.Node(0, 0), west = osm.Node(-200, 0), e1 = osm.Node(100, 0),
              e2 = osm.Node(200, 0), ne = osm.Node(200, 100), nw = osm.Node(100, 100);
    const int up = osm.Way({south, o}, {{"highway", "residential"}});
    const int left = osm.Way({west, o}, {{"highway", "residential"}});
    osm.Way({o, e1}, {{"highway", "residential"}});
    osm.Way({e1, e2}, {{"highway", "residential"}});
    osm.Way({e2, ne, nw, e1}, {{"highway", "residential"}});
    osm.Restriction(up, o, left, "no_left_turn");
    for (const char* options : {"-route=tech", "-route=tech -hublabels=yes"})
    {
        SCOPED_TRACE(options);
        TOpenTECHMap open(CompileTECHOsm(folder, "block", osm.Text(), options));
        const std::optional<double> length =
            RouteLength(open.router, TECHPointAt(open.db, 0, -50), TECHPointAt(open.db, -150, 0));
        ASSERT_TRUE(length.has_value());
        EXPECT_NEAR(*length, 50 + 100 + 100 + 300 + 100 + 150, 5);
        // The other way the turn is allowed.
        const std::optional<double> back =
            RouteLength(open.router, TECHPointAt(open.db, -150, 0), TECHPointAt(open.db, 0, -50));
        ASSERT_TRUE(back.has_value());
        EXPECT_NEAR(*back, 150 + 50, 5);
    }
}

TEST(TECHRouterNetwork, OstankinoCarRoutesMakeNoBannedTurn)
{
    const std::string path = CompiledSampleMap("moscow-ostankino-api-unordered.osm", "-route=tech");
    if (path.empty())
        GTEST_SKIP() << "the Ostankino extract is absent";
    TOpenTECHMap open(path);
    // The turn-expanded graph of the same roads names the banned turns: by the end points of
    // the pieces in their direction of travel.
    CTurnExpandedRouter te(open.map, {&open.db}, std::vector<CString>{}, nullptr);
    ASSERT_EQ(te.SetProfile(open.router.Profile(), true), TResult());
    std::map<std::pair<std::pair<int32_t, int32_t>, std::pair<int32_t, int32_t>>, uint32_t> nodeByEnds;
    const auto key = [](const TPoint& first, const TPoint& last) {
        return std::make_pair(std::make_pair(first.x, first.y), std::make_pair(last.x, last.y));
    };
    for (uint32_t n = 0; n < te.StoredNodeCount(); n++)
    {
        const std::vector<TOutlinePoint> line = te.NodeGeometry(n);
        if (line.size() >= 2)
            nodeByEnds[key(TPoint(line.front().x, line.front().y), TPoint(line.back().x, line.back().y))] = n;
    }
    std::set<std::pair<uint32_t, uint32_t>> banned;
    std::vector<std::pair<uint32_t, uint32_t>> bannedPairs;
    for (size_t t = 0; t < te.StoredTurnCount(); t++)
    {
        const TRoadNodeTurn& turn = te.Turns()[t];
        if ((turn.flags & KTurnRestricted) && te.Nodes()[turn.from].object_id != te.Nodes()[turn.to].object_id)
        {
            banned.insert({turn.from, turn.to});
            bannedPairs.push_back({turn.from, turn.to});
        }
    }
    ASSERT_GT(bannedPairs.size(), 20u);
    const auto middle = [&](uint32_t node) {
        const std::vector<TOutlinePoint> line = te.NodeGeometry(node);
        const size_t k = (line.size() - 1) / 2;
        return TPoint((line[k].x + line[k + 1].x) / 2, (line[k].y + line[k + 1].y) / 2);
    };
    CTECHRouterForProfile& r = open.router.Current();
    // The stored node a path node stands for: virtual pieces lead back to the node split.
    const auto stored = [&](int64_t id) {
        for (size_t level = 0; id < 0 && level < 8; level++)
            for (const auto& split : r.Splits())
                if (split[0] == id || split[1] == id)
                {
                    id = split[2];
                    break;
                }
        return id;
    };
    size_t routes = 0, checked = 0;
    for (const auto& [from, to] : bannedPairs)
    {
        if (ThrownCode([&, from = from, to = to] {
                open.router.FindPath(RoutePoint(middle(from)), RoutePoint(middle(to)), 0, nullptr, nullptr);
            }) != 0)
            continue;
        routes++;
        int64_t previous = -1;
        for (const auto& node : r.Path())
        {
            const int64_t id = stored(node->id);
            if (id <= 0)
                continue;
            const auto real = r.GetNode(id, false);
            std::unique_ptr<CMapObject> object = open.db.LoadObject(uint64_t(real->road_object));
            ASSERT_TRUE(object);
            const TContour line = object->ContourAt(0);
            TPoint first = line.XY(0), last = line.XY(line.PointCount() - 1);
            if (real->flags & CTECHRouterForProfile::KReverse)
                std::swap(first, last);
            const auto found = nodeByEnds.find(key(first, last));
            if (found == nodeByEnds.end())
            {
                previous = -1;
                continue;
            }
            if (previous >= 0 && uint32_t(previous) != found->second)
            {
                checked++;
                EXPECT_FALSE(banned.count({uint32_t(previous), found->second}))
                    << "banned turn from node " << previous << " to " << found->second;
            }
            previous = found->second;
        }
    }
    EXPECT_GT(routes, bannedPairs.size() / 2);
    EXPECT_GT(checked, routes);
}

// Route points near the roads of the Ostankino extract, joined through the in-memory index of
// the road layer and by searching the layer each time: the same roads, pieces and costs, or
// the same code.
TEST(TECHRouterNetwork, RoadIndexAttachesAsTheLayerSearch)
{
    const std::string path = CompiledSampleMap("moscow-ostankino-api-unordered.osm", "-route=tech");
    if (path.empty())
        GTEST_SKIP() << "the Ostankino extract is absent";
    TOpenTECHMap indexed(path), searched(path);
    searched.router.Current().SetUseRoadIndex(false);
    const TRect extent = indexed.db.Extent();
    uint64_t random = 53;
    const auto next = [&](int32_t low, int32_t high) {
        random = random * 6364136223846793005u + 1442695040888963407u;
        return low + int32_t((random >> 33) % uint64_t(int64_t(high) - low + 1));
    };
    size_t routed = 0;
    for (int i = 0; i < 60; i++)
    {
        const TPoint a(next(extent.minX, extent.maxX), next(extent.minY, extent.maxY));
        const TPoint b(next(extent.minX, extent.maxX), next(extent.minY, extent.maxY));
        SCOPED_TRACE(testing::Message() << "pair " << i);
        // Most points look for a road far away, some within the usual distance.
        TRoutePoint from = RoutePoint(a), to = RoutePoint(b);
        if (i % 4 != 0)
            from.match.max_road_distance = to.match.max_road_distance = 1000;
        uint64_t costs[2] = {0, 0};
        const uint32_t codes[2] = {
            ThrownCode([&] { indexed.router.FindPath(from, to, 0, &costs[0], nullptr); }),
            ThrownCode([&] { searched.router.FindPath(from, to, 0, &costs[1], nullptr); })};
        ASSERT_EQ(codes[0], codes[1]);
        if (codes[0] != 0)
            continue;
        routed++;
        EXPECT_EQ(costs[0], costs[1]);
        EXPECT_EQ(indexed.router.Current().Splits(), searched.router.Current().Splits());
        const auto& p0 = indexed.router.Current().Path();
        const auto& p1 = searched.router.Current().Path();
        ASSERT_EQ(p0.size(), p1.size());
        for (size_t k = 0; k < p0.size(); k++)
            EXPECT_EQ(p0[k]->id, p1[k]->id);
    }
    EXPECT_GT(routed, 1u);
}

TEST(TECHRouterNetwork, HeadingMeetsOneWayRoadsAsTheirDirectionAllows)
{
    // An eastbound one-way street and a two-way street 40 m north of it, joined at both ends.
    // A point between them, nearer the one-way street, heading west: the one-way street does
    // not run that way, so the point joins the two-way street and the route to a point on it
    // further west is short. Tables with hub labels give road objects route flags rather than
    // road words: they must read the one-way rule alike.
    const CTemporaryFolder folder("tech-network");
    TTECHOsmText osm;
    const int a = osm.Node(0, 0), b = osm.Node(600, 0), c = osm.Node(0, 40), d = osm.Node(600, 40);
    osm.Way({a, b}, {{"highway", "residential"}, {"oneway", "yes"}});
    osm.Way({c, d}, {{"highway", "residential"}});
    osm.Way({a, c}, {{"highway", "residential"}});
    osm.Way({b, d}, {{"highway", "residential"}});
    for (const char* options : {"-route=tech", "-route=tech -hublabels=yes"})
    {
        SCOPED_TRACE(options);
        TOpenTECHMap open(CompileTECHOsm(folder, "oneway", osm.Text(), options));
        const auto at = [&](double x, double y) { return TECHPointAt(open.db, x, y); };
        TRoutePoint start = RoutePoint(at(300, 15));
        const TPoint west = at(0, 15);
        start.heading = TPoint(west.x - start.point.x, west.y - start.point.y);
        start.match.heading_match_distance = 50;
        ASSERT_EQ(ThrownCode([&] { open.router.FindPath(start, RoutePoint(at(100, 60)), 0, nullptr, nullptr); }), 0u);
        CRoute route;
        open.router.AppendPathToRoute(route);
        // 25 m to the two-way street, 200 m along it, 20 m off it; through the one-way street
        // the route would go round the block (about 875 m).
        EXPECT_NEAR(route.Distance(), 25 + 200 + 20, 10);
    }
}
