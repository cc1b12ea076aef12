// Time and distance matrices of the TECH router from stored hub labels: a small network
// compiled by skelbor (a two-way road, a one-way road running back along it, a link between
// them), bad tables, and the Monaco extract against the router's own routes.
#include "TECHSmallMap.h"
#include "ThrownCode.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/Route.h"
#include "routing/TECHRouter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;
using Router::CTECHRouter;
using Router::CTECHRouterForProfile;

namespace
{

constexpr uint32_t KNone = 0xFFFFFFFF;

using TOpenMap = TOpenTECHMap;

/*
A two-way residential road west to east from (0, 0) to (1000, 0) (metres), a link north from
its east end to (1000, 300), and a one-way road from there back west to (0, 300). Compiled
with -route=tech, with or without hub labels, into the folder.
*/
std::string CompileSmallNetwork(const CTemporaryFolder& folder, bool labels)
{
    TTECHOsmText osm;
    const int n[] = {osm.Node(0, 0), osm.Node(500, 0), osm.Node(1000, 0), osm.Node(1000, 300), osm.Node(500, 300),
                     osm.Node(0, 300)};
    // Names keep the compiler from joining the ways into one line.
    osm.Way({n[0], n[1], n[2]}, {{"highway", "residential"}, {"name", "A"}});
    osm.Way({n[2], n[3]}, {{"highway", "residential"}, {"name", "C"}});
    osm.Way({n[3], n[4], n[5]}, {{"highway", "residential"}, {"oneway", "yes"}, {"name", "B"}});
    return CompileTECHOsm(folder, labels ? "labels" : "plain", osm.Text(),
                          labels ? "-route=tech -hublabels=yes" : "-route=tech");
}

TPoint At(CMapDataBase& db, double x, double y)
{
    return TECHPointAt(db, x, y);
}

TRoutePoint RoutePoint(const TPoint& at)
{
    TRoutePoint point;
    point.point = at;
    return point;
}

struct TCell
{
    uint32_t time;
    uint32_t distance;
};

TCell Cell(const std::vector<uint32_t>& matrix, size_t ends, size_t k, size_t l)
{
    return {matrix.at(2 * (k * ends + l)), matrix.at(2 * (k * ends + l) + 1)};
}

// The route the router finds between two points, as (time, distance); none when unconnected.
std::optional<std::pair<double, double>> RouteBetween(CTECHRouter& router, const TPoint& a, const TPoint& b)
{
    TRoutePoint start, end;
    start.point = a;
    end.point = b;
    if (ThrownCode([&] { router.FindPath(start, end, 0, nullptr, nullptr); }) != 0)
        return std::nullopt;
    CRoute route;
    router.AppendPathToRoute(route);
    return std::make_pair(route.Time(), route.Distance());
}

// Every cell of the matrix between the points against the route between the same two points:
// reached where the route is, within 2 % (and 5 m) of its length (with exactLength within 1 m)
// and 10 % (and 5 s) of its time.
void ExpectCellsAreTheRoutes(CTECHRouter& router, const std::vector<TPoint>& points, bool exactLength = false)
{
    std::vector<uint32_t> matrix;
    router.TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());
    for (size_t k = 0; k < points.size(); k++)
        for (size_t l = 0; l < points.size(); l++)
        {
            if (k == l)
                continue;
            SCOPED_TRACE(testing::Message() << k << " to " << l);
            const TCell cell = Cell(matrix, points.size(), k, l);
            const auto route = RouteBetween(router, points[k], points[l]);
            EXPECT_EQ(cell.distance != KNone, route.has_value());
            if (!route || cell.distance == KNone)
                continue;
            EXPECT_NEAR(double(cell.distance), route->second, exactLength ? 1 : 0.02 * route->second + 5);
            EXPECT_NEAR(double(cell.time), route->first, 0.1 * route->first + 5);
        }
}

} // namespace

// The points of the small network: two beside the two-way road, two beside the one-way road,
// one 500 metres from every road.
struct TSmallPoints
{
    explicit TSmallPoints(CMapDataBase& db) :
        a1(At(db, 200, -20)), a2(At(db, 700, -20)), b1(At(db, 200, 320)), b2(At(db, 700, 320)), far(At(db, 500, 800))
    {
    }
    TPoint a1, a2, b1, b2, far;
};

TEST(TECHMatrix, CellsOfASmallNetwork)
{
    const CTemporaryFolder folder("tech-matrix");
    TOpenMap open(CompileSmallNetwork(folder, true));
    ASSERT_TRUE(open.router.Table().HubLabels());
    const TSmallPoints p(open.db);
    const std::vector<TPoint> starts{p.a1, p.b1, p.a2, p.far}, ends{p.a2, p.b2, p.a1, p.b1};
    std::vector<uint32_t> matrix;
    open.router.TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    ASSERT_EQ(matrix.size(), 2 * 4 * 4u);

    // Distances in metres: 20 of access line at each end, then along the roads.
    const struct
    {
        const char* what;
        size_t k, l;
        uint32_t distance;
    } cases[] = {
        {"along the two-way road", 0, 0, 540},
        {"along the two-way road backwards", 2, 2, 540},
        {"round to the one-way road", 0, 1, 1440},
        {"round to the far end of the one-way road", 0, 3, 1940},
        {"one point as start and end", 2, 0, 0},
        {"one point as start and end of the one-way road", 1, 3, 0},
        {"one-way road, end behind the start", 1, 1, KNone},
        {"one-way road into a dead end", 1, 0, KNone},
        {"500 metres from every road", 3, 0, KNone},
        {"500 metres from every road", 3, 1, KNone},
        {"500 metres from every road", 3, 2, KNone},
        {"500 metres from every road", 3, 3, KNone},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const TCell cell = Cell(matrix, ends.size(), c.k, c.l);
        if (c.distance == KNone || c.distance == 0)
        {
            EXPECT_EQ(cell.distance, c.distance);
            EXPECT_EQ(cell.time, c.distance);
            continue;
        }
        EXPECT_NEAR(double(cell.distance), double(c.distance), 3);
        // The router's own route agrees: same length, and a time that differs only by the
        // access lines' speed, the turns onto and off them and rounding.
        const auto route = RouteBetween(open.router, starts[c.k], ends[c.l]);
        ASSERT_TRUE(route.has_value());
        EXPECT_NEAR(double(cell.distance), route->second, 3);
        EXPECT_NEAR(double(cell.time), route->first, 0.1 * route->first + 10);
        EXPECT_GT(cell.time, 0u);
    }
    // Along one road: both access times plus the difference of the times from the road's
    // start, and the same difference backwards.
    CTECHRouterForProfile& r = open.router.Current();
    const Router::TTECHMatrixPoint g = r.MakeMatrixPoint(RoutePoint(p.a1)), h = r.MakeMatrixPoint(RoutePoint(p.a2));
    EXPECT_EQ(g.road, h.road);
    EXPECT_NEAR(double(g.access_distance), 20, 1);
    EXPECT_EQ(Cell(matrix, 4, 0, 0).time, g.access_time + h.access_time + h.time_from_start - g.time_from_start);
    EXPECT_EQ(Cell(matrix, 4, 2, 2).time, g.access_time + h.access_time + g.time_to_end - h.time_to_end);
    EXPECT_EQ(g.time_from_start + g.time_to_end, h.time_from_start + h.time_to_end);
    EXPECT_NEAR(double(g.distance_from_start), 200, 1);
    EXPECT_NEAR(double(h.distance_to_end), 300, 1);

    // Three starts and two ends: twelve values, start 2 and end 1 at indices 10 and 11.
    std::vector<uint32_t> small;
    open.router.TimeDistanceMatrix(small, {p.a1, p.b1, p.a2}, {p.a2, p.b2}, TLocationMatchParam());
    ASSERT_EQ(small.size(), 12u);
    const auto route = RouteBetween(open.router, p.a2, p.b2);
    ASSERT_TRUE(route.has_value());
    EXPECT_NEAR(double(small[11]), route->second, 3);
    EXPECT_NEAR(double(small[11]), 20 + 300 + 300 + 300 + 20, 3);
    EXPECT_NEAR(double(small[10]), route->first, 0.1 * route->first + 10);
    // Through the base router the same numbers.
    std::vector<uint32_t> again;
    static_cast<Router::CRouter&>(open.router).TimeDistanceMatrix(again, {p.a1, p.b1, p.a2}, {p.a2, p.b2},
                                                                  TLocationMatchParam());
    EXPECT_EQ(again, small);
    // No points, no cells.
    open.router.TimeDistanceMatrix(small, {}, {p.a1}, TLocationMatchParam());
    EXPECT_TRUE(small.empty());
}

TEST(TECHMatrix, WithoutLabelsOnlyCellsOnOneRoad)
{
    const CTemporaryFolder folder("tech-matrix");
    TOpenMap plain(CompileSmallNetwork(folder, false));
    TOpenMap labelled(CompileSmallNetwork(folder, true));
    ASSERT_FALSE(plain.router.Table().HubLabels());
    const TSmallPoints p(plain.db);
    const std::vector<TPoint> points{p.a1, p.a2, p.b1, p.b2};
    std::vector<uint32_t> without, with;
    plain.router.TimeDistanceMatrix(without, points, points, TLocationMatchParam());
    labelled.router.TimeDistanceMatrix(with, points, points, TLocationMatchParam());
    ASSERT_EQ(without.size(), with.size());
    for (size_t k = 0; k < 4; k++)
        for (size_t l = 0; l < 4; l++)
        {
            SCOPED_TRACE(testing::Message() << k << " to " << l);
            const TCell a = Cell(without, 4, k, l), b = Cell(with, 4, k, l);
            // The first two points share a road, and so do the last two.
            if (k / 2 == l / 2)
            {
                EXPECT_EQ(a.time, b.time);
                EXPECT_EQ(a.distance, b.distance);
            }
            else
            {
                EXPECT_EQ(a.time, KNone);
                EXPECT_EQ(a.distance, KNone);
                // From the two-way road round to the one-way road; the one-way road ends
                // in a dead end.
                EXPECT_EQ(b.distance == KNone, k >= 2);
            }
        }
    // Along the one-way road only with its direction.
    EXPECT_NE(Cell(without, 4, 3, 2).distance, KNone);
    EXPECT_EQ(Cell(without, 4, 2, 3).distance, KNone);
    EXPECT_EQ(Cell(without, 4, 0, 0).distance, 0u);
    EXPECT_TRUE(plain.router.Current().ReadHubLabels(plain.router.Current().MakeMatrixPoint(RoutePoint(p.a1)).road).first.empty());
}

TEST(TECHMatrix, PointsOnOneSpotOfARoad)
{
    // Two points either side of the two-way road at the same place along it: the way from
    // one to the other is both access lines.
    const CTemporaryFolder folder("tech-matrix");
    TOpenMap open(CompileSmallNetwork(folder, false));
    const TPoint left = At(open.db, 400, -20), right = At(open.db, 400, 20);
    std::vector<uint32_t> matrix;
    open.router.TimeDistanceMatrix(matrix, {left, right}, {right, left}, TLocationMatchParam());
    CTECHRouterForProfile& r = open.router.Current();
    const auto g = r.MakeMatrixPoint(RoutePoint(left)), h = r.MakeMatrixPoint(RoutePoint(right));
    ASSERT_EQ(g.road, h.road);
    ASSERT_EQ(g.distance_from_start, h.distance_from_start);
    EXPECT_EQ(Cell(matrix, 2, 0, 0).distance, g.access_distance + h.access_distance);
    EXPECT_EQ(Cell(matrix, 2, 0, 0).time, g.access_time + h.access_time);
    EXPECT_EQ(Cell(matrix, 2, 1, 1).distance, g.access_distance + h.access_distance);
}

/*
Both points on one street of a block of one-way streets (tests/data/route/oneway_block.osm), the
end behind the start: the route drives on round the block and comes back onto the street. The
labels hold no way from a node back to itself and the cell was "no route"; it is the route's.
*/
TEST(TECHMatrix, EndBehindTheStartOnAOneWayStreetIsTheRouteRoundTheBlock)
{
    const CTemporaryFolder folder("tech-matrix");
    std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/oneway_block.osm");
    const std::string osm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TOpenMap open(CompileTECHOsm(folder, "block", osm, "-route=tech -hublabels=yes"));
    ASSERT_TRUE(open.router.Table().HubLabels());
    const auto at = [&](double lon, double lat) { return open.db.DegreesToMapPointInt(lon, lat); };
    // A quarter and three quarters along each street; each start's end lies behind it.
    const std::vector<TPoint> starts{at(7.0030, 44.0000), at(7.0040, 44.00225), at(7.0010, 44.0030),
                                     at(7.0000, 44.00075)},
                              ends{at(7.0010, 44.0000), at(7.0040, 44.00075), at(7.0030, 44.0030),
                                   at(7.0000, 44.00225)};
    std::vector<uint32_t> matrix;
    open.router.TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    // A matrix leaves the router's own search as it was: a path, or none after a reset.
    const auto last = RouteBetween(open.router, starts[1], ends[2]);
    ASSERT_TRUE(last.has_value());
    open.router.TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    CRoute after;
    open.router.AppendPathToRoute(after);
    EXPECT_EQ(after.Distance(), last->second);
    open.router.ResetSearch(TRoutePoint(), TRoutePoint(), 0);
    open.router.TimeDistanceMatrix(matrix, starts, ends, TLocationMatchParam());
    CRoute none;
    open.router.AppendPathToRoute(none);
    EXPECT_TRUE(none.Segments().empty());
    for (size_t k = 0; k < starts.size(); k++)
    {
        SCOPED_TRACE(k);
        const auto route = RouteBetween(open.router, starts[k], ends[k]);
        ASSERT_TRUE(route.has_value());
        // Round the block: about 1,140 m.
        EXPECT_GT(route->second, 1100);
        const TCell cell = Cell(matrix, ends.size(), k, k);
        EXPECT_NEAR(double(cell.distance), route->second, 1);
        EXPECT_NEAR(double(cell.time), route->first, 1);
    }
}

/*
A point 40 m beyond the tip of a divided road (tests/data/route/divided_road_tip.osm), where its
one-way carriageways meet with the turn between them banned: the tip is its nearest road point,
where a route stands, free to leave by the outbound carriageway. The matrix joined it to the
carriageway it picked, and from the inbound one's end the labels lead nowhere: its cells were
left to single routes. It now stands at the tip, as start and as end, on either fork (the
carriageways come in the other order there).
*/
TEST(TECHMatrix, APointAtADividedRoadsTipStandsThereAsARouteDoes)
{
    const CTemporaryFolder folder("tech-matrix");
    std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/divided_road_tip.osm");
    const std::string osm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    TOpenMap open(CompileTECHOsm(folder, "tip", osm, "-route=tech -hublabels=yes"));
    ASSERT_TRUE(open.router.Table().HubLabels());
    const auto at = [&](double lon, double lat) { return open.db.DegreesToMapPointInt(lon, lat); };
    for (const double lat : {44.0000, 44.0100})
    {
        SCOPED_TRACE(lat);
        const TPoint tip = at(6.9995, lat), far = at(7.0040, lat);
        Router::TTECHMatrixPoint joined = open.router.Current().MakeMatrixPoint(RoutePoint(tip));
        EXPECT_TRUE(joined.at_junction);
        open.router.Current().ReadJunctionPieces(joined);
        ASSERT_EQ(joined.leaving.size(), 1u);
        EXPECT_EQ(joined.reaching.size(), 1u);
        // The labels lead on from the outbound carriageway to the far point's road.
        const Router::TTECHMatrixPoint end = open.router.Current().MakeMatrixPoint(RoutePoint(far));
        EXPECT_NE(MergeHubLabels(joined.leaving[0].label, end.forward_labels.second).time, KNone);
        std::vector<uint32_t> matrix;
        open.router.TimeDistanceMatrix(matrix, {tip, far}, {tip, far}, TLocationMatchParam());
        for (const auto& [k, l] : {std::pair<size_t, size_t>{0, 1}, {1, 0}})
        {
            const auto route = RouteBetween(open.router, k == 0 ? tip : far, l == 0 ? tip : far);
            ASSERT_TRUE(route.has_value());
            const TCell cell = Cell(matrix, 2, k, l);
            EXPECT_NEAR(double(cell.distance), route->second, 0.02 * route->second + 5);
            EXPECT_NEAR(double(cell.time), route->first, 0.1 * route->first + 5);
        }
    }
}

/*
Points whose cells came out otherwise than their routes, each on a small map of its own:
- oneway_end_junction.osm: points a few metres before a junction on its roads stand at the
  junction, as a route's points do. The matrix joined each to its road: a car bound for the
  point on the long one-way street drove round to its start and the whole street, 1,890 m from
  the two-way street against the route's 420 m, or 2,260 m from the point on the other street
  3 m away; the two on different streets are the route's pair, the farther kept on its street.
  A route draws no line to a junction within 10 m, and the cells now count none either.
- island_behind_private_road.osm: two small networks of open streets joined only by a private
  road. A route between points by open streets of the two has none, while the labels, made
  with the roads closed to the car open, drove the private road (980 m); from and to a point by
  the private road, whose route opens it, the cells are the routes'.
- oneway_behind_closed_passage.osm: a one-way street that only a passage closed to cars leads
  into. No route comes to a point beside it, where the labels came through the passage (626 m);
  from it, and to and from a point by the passage, the cells are the routes'.
*/
TEST(TECHMatrix, PointsAtJunctionsIslandsAndTrapsAreReachedAsRoutesReachThem)
{
    struct TCase
    {
        const char* file;
        std::vector<std::pair<double, double>> points;
    };
    const TCase cases[] = {
        {"oneway_end_junction", {{7.0050, 43.9998}, {7.0100, 44.000027}, {7.009962, 44.0000}}},
        {"island_behind_private_road", {{7.0050, 43.9998}, {7.0125, 44.0032}, {7.0102, 44.0015}, {7.0148, 44.0050}}},
        {"oneway_behind_closed_passage", {{7.0030, 43.9998}, {7.0075, 44.0022}, {7.0052, 44.0010}}},
    };
    const CTemporaryFolder folder("tech-matrix");
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/route/" + c.file + ".osm");
        const std::string osm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TOpenMap open(CompileTECHOsm(folder, c.file, osm, "-route=tech -hublabels=yes"));
        ASSERT_TRUE(open.router.Table().HubLabels());
        std::vector<TPoint> points;
        for (const auto& [lon, lat] : c.points)
            points.push_back(open.db.DegreesToMapPointInt(lon, lat));
        ExpectCellsAreTheRoutes(open.router, points, true);
    }
}

/*
Monaco points at junctions: 7.4232075,43.7405965 stands at the start of a one-way road, reached
at that junction by one open piece only, from which no route comes (the labels, made with the
roads closed to the car open, reach the road by a turn onto it: the matrix gave cells where no
route is); 7.4150762,43.7330950 lies a few metres before the end of a long one-way road.
*/
TEST(TECHMatrix, MonacoPointsAtJunctionsJoinAsRoutesDo)
{
    const std::string path = CompiledMonacoMap("-route=tech -hublabels=yes");
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    const auto at = [&](double lon, double lat) { return open.db.DegreesToMapPointInt(lon, lat); };
    ExpectCellsAreTheRoutes(open.router,
                            {at(7.4249861, 43.7370513), at(7.4232075, 43.7405965), at(7.4150762, 43.7330950)});
}

namespace
{

size_t VarintLength(uint64_t value)
{
    size_t n = 1;
    while (value >= 0x80)
    {
        value >>= 7;
        n++;
    }
    return n;
}

// A copy of the map with bytes replaced at a position.
std::string Patched(const CTemporaryFolder& folder, const std::string& path, const std::string& name,
                    int64_t position, const std::string& bytes)
{
    const std::string copy = folder / name;
    std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
    std::fstream file(copy, std::ios::in | std::ios::out | std::ios::binary);
    file.seekp(position);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return copy;
}

} // namespace

TEST(TECHMatrix, BadTablesGiveCodes)
{
    const CTemporaryFolder folder("tech-matrix");
    const std::string path = CompileSmallNetwork(folder, true);
    int64_t section = 0, labelField = 0, nodesText = -1;
    std::string text;
    TPoint a1, b1, b2;
    {
        TOpenMap open(path);
        const TSmallPoints p(open.db);
        a1 = p.a1;
        b1 = p.b1;
        b2 = p.b2;
        CTECHRouterForProfile& r = open.router.Current();
        EXPECT_EQ(ThrownCode([&] { r.MakeMatrixPoint(RoutePoint(p.far)); }), uint32_t(KErrorNoRoadsNearStartOfRoute));
        EXPECT_TRUE(r.ReadHubLabels(0).first.empty());
        EXPECT_TRUE(r.ReadHubLabels(0).second.empty());
        const Router::TTECHMatrixPoint point = r.MakeMatrixPoint(RoutePoint(p.a1));
        ASSERT_NE(point.forward_node, 0);
        ASSERT_NE(point.backward_node, 0);
        EXPECT_FALSE(point.forward_labels.first.empty());
        // The node record: object position, cost, flags, both arc lists, label position.
        const TTECHStoredNode node = open.router.Table().Node(0, uint64_t(point.forward_node));
        labelField = open.router.Table().BlockStart(0) + point.forward_node + 4 + int64_t(VarintLength(node.cost)) +
                     1 + int64_t(VarintLength(node.out_arcs.size()) + 4 * node.out_arcs.size()) +
                     int64_t(VarintLength(node.in_arcs.size()) + 4 * node.in_arcs.size());
        section = int64_t(open.db.SectionLookup(KSectionRouteTurnExpandedContractionHierarchy).position);
        text = std::to_string(point.forward_node) + "," + std::to_string(point.backward_node);
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nodesText = int64_t(bytes.find(text));
        ASSERT_NE(nodesText, -1);
        ASSERT_EQ(bytes.find(text, size_t(nodesText) + 1), std::string::npos);
    }
    const struct
    {
        const char* what;
        int64_t position;
        std::string bytes;
        uint32_t open, attach;
    } cases[] = {
        {"a label position of 0", labelField, std::string(4, '\0'), 0, uint32_t(KErrorCorrupt)},
        {"a road naming no node", nodesText, std::string(text.size(), '0'), 0, uint32_t(KErrorCorrupt)},
        {"a block chain shorter than its count", section + 5, std::string("\x00\x02", 2), uint32_t(KErrorCorrupt), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string copy = Patched(folder, path, "bad.qvf1", c.position, c.bytes);
        std::unique_ptr<TOpenMap> open;
        ASSERT_EQ(ThrownCode([&] { open = std::make_unique<TOpenMap>(copy); }), c.open);
        if (!open)
            continue;
        CTECHRouterForProfile& r = open->router.Current();
        EXPECT_EQ(ThrownCode([&] { r.MakeMatrixPoint(RoutePoint(a1)); }), c.attach);
        // The point's row and column stay at no route; the other cells are still made.
        std::vector<uint32_t> matrix;
        open->router.TimeDistanceMatrix(matrix, {a1, b2}, {a1, b1}, TLocationMatchParam());
        for (uint32_t value : {Cell(matrix, 2, 0, 0).time, Cell(matrix, 2, 0, 1).time, Cell(matrix, 2, 1, 0).time})
            EXPECT_EQ(value, KNone);
        EXPECT_NE(Cell(matrix, 2, 1, 1).time, KNone);
    }
}

TEST(TECHMatrix, MonacoCellsAgreeWithRoutes)
{
    const std::string path = CompiledMonacoMap("-route=tech -hublabels=yes");
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    TOpenMap open(path);
    // Points in the middle of random segments of the roads.
    Router::TMapQuery query;
    query.layers.push_back(CString("_route"));
    std::vector<std::unique_ptr<CMapObject>> objects;
    Router::FindInDataBases({&open.db}, query, objects);
    ASSERT_FALSE(objects.empty());
    std::mt19937 random(155);
    std::vector<TPoint> points;
    while (points.size() < 16)
    {
        const TContour contour = objects[random() % objects.size()]->ContourAt(0);
        const size_t k = random() % (contour.PointCount() - 1);
        points.push_back(TPoint((contour.XY(k).x + contour.XY(k + 1).x) / 2, (contour.XY(k).y + contour.XY(k + 1).y) / 2));
    }

    // A matrix leaves the path of the last search as it was.
    std::optional<std::pair<double, double>> before;
    for (size_t i = 1; i < points.size() && !before; i++)
        before = RouteBetween(open.router, points[0], points[i]);
    ASSERT_TRUE(before.has_value());
    std::vector<uint32_t> matrix;
    open.router.TimeDistanceMatrix(matrix, points, points, TLocationMatchParam());
    CRoute after;
    open.router.AppendPathToRoute(after);
    EXPECT_EQ(after.Distance(), before->second);

    size_t routed = 0, close = 0;
    for (size_t k = 0; k < points.size(); k++)
        for (size_t l = 0; l < points.size(); l++)
        {
            SCOPED_TRACE(testing::Message() << k << " to " << l);
            const TCell cell = Cell(matrix, points.size(), k, l);
            if (k == l)
            {
                EXPECT_EQ(cell.distance, 0u);
                continue;
            }
            // The labels are made with roads closed to the car open, which a route enters only
            // near its ends: a cell may join points that no route joins.
            const auto route = RouteBetween(open.router, points[k], points[l]);
            if (!route)
                continue;
            routed++;
            ASSERT_NE(cell.distance, KNone);
            // The cell follows the labels' cheapest path, the route the search's: equal in
            // all but the turn terms of the access arcs, which may pick another way.
            close += std::abs(double(cell.distance) - route->second) <= 0.02 * route->second + 5 &&
                     std::abs(double(cell.time) - route->first) <= 0.1 * route->first + 5;
        }
    std::cout << close << " of " << routed << " cells within 2 % of the route's length and 10 % of its time\n";
    EXPECT_GT(routed, 150u);
    EXPECT_GE(close, routed * 9 / 10);
}
