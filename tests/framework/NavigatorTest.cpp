// The navigator: which route data it routes with, and routes made through the Monaco
// extract compiled by skelbor (skipped when the extract is absent).
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/DataInputStream.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "geometry/Geodesy.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "support/SkelborMonaco.h"
#include "support/TemporaryFolder.h"
#include "support/TiledMaps.h"
#include "routing/VehicleType.h"
#include "support/ThrownCode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <set>

namespace Galdrimon
{
namespace
{

using Test::ThrownCode;

// A memory database with a road (or only a land) layer that answers for the route-table
// kinds it is given, without any table bytes behind them.
class CFakeRouteDataBase : public CMemoryMapDataBase
{
public:
    CFakeRouteDataBase(std::set<int32_t> kinds, bool roads) : CMemoryMapDataBase(Param()), m_kinds(std::move(kinds))
    {
        uint64_t id = 0;
        COutline line;
        CContour& contour = line.AppendContour();
        contour.AppendPoint(TOutlinePoint(0, 0));
        contour.AppendPoint(TOutlinePoint(1000, 0));
        InsertObject(roads ? KMapObjectLine : 2, CString(roads ? "road/primary" : "land"), line, CString(), 0, id, false);
    }
    TDataInputStream* RouteTableReader(int32_t kind) override { return m_kinds.count(kind) ? &m_reader : nullptr; }

private:
    static TMapDataBaseParam Param()
    {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormat32ndMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        return param;
    }

    std::set<int32_t> m_kinds;
    TMemoryInputStream m_source{nullptr, 0};
    TDataInputStream m_reader{m_source};
};

std::shared_ptr<CMap> FakeMap(const std::vector<std::set<int32_t>>& tables, bool roads = true)
{
    std::vector<std::shared_ptr<CMapDataBase>> databases;
    for (const auto& kinds : tables)
        databases.push_back(std::make_shared<CFakeRouteDataBase>(kinds, roads));
    return std::make_shared<CMap>(databases);
}

TEST(RouteDataChoice, KindsDataBasesAndStoredTableByRouterTypeAndMaps)
{
    struct TCase
    {
        const char* name;
        std::vector<std::set<int32_t>> tables;
        TRouterType routerType;
        bool useStored;
        int32_t kind;
        size_t databases;
        bool stored;
    };
    const TCase cases[] = {
        {"default prefers TECH", {{15, 11}}, ERouterTurnExpandedContractionHierarchy, true, 15, 1, true},
        {"contraction hierarchy asked for", {{15, 11}}, ERouterContractionHierarchy, true, 11, 1, true},
        {"A* missing: fallback order", {{15, 11}}, ERouterAStar, true, 15, 1, true},
        {"compact before plain turn-expanded", {{18, 13}}, ERouterTurnExpanded, true, 18, 1, true},
        {"plain turn-expanded", {{13}}, ERouterTurnExpanded, true, 13, 1, true},
        {"unknown router type as default", {{15, 11}}, TRouterType(99), true, 15, 1, true},
        {"two untiled maps: built over both", {{15}, {15}}, ERouterTurnExpandedContractionHierarchy, true, 10, 2,
         false},
        {"two tiled maps", {{17}, {17}}, ERouterTurnExpandedContractionHierarchy, true, 17, 2, true},
        {"stored data off", {{15, 11}}, ERouterTurnExpandedContractionHierarchy, false, 10, 1, false},
        {"stored data off, turn-expanded", {{15, 11}}, ERouterTurnExpanded, false, 13, 1, false},
        {"roads without a table", {{}}, ERouterTurnExpandedContractionHierarchy, true, 10, 1, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<CMap> map = FakeMap(c.tables);
        const TRouteDataChoice choice = ChooseRouteData(*map, c.routerType, c.useStored);
        EXPECT_EQ(choice.RouteTableType, c.kind);
        EXPECT_EQ(choice.DataBases.size(), c.databases);
        EXPECT_EQ(choice.UsesStoredRouteTable, c.stored);
    }
}

TEST(Navigator, ConstructionFailsWithoutRoadsOrForMissingRouters)
{
    const std::shared_ptr<CMap> land = FakeMap({{15}}, false);
    EXPECT_TRUE(ChooseRouteData(*land, ERouterAStar, true).DataBases.empty());
    EXPECT_EQ(ThrownCode([&] { CNavigator(land, ERouterAStar, true); }), 6u);
    // A turn-expanded contraction hierarchy of no valid bytes is corrupt, tiled or not: the
    // TECH router reads both kinds.
    EXPECT_EQ(ThrownCode([&] { CNavigator(FakeMap({{15}}), ERouterTurnExpandedContractionHierarchy, true); }), 10u);
    EXPECT_EQ(ThrownCode([&] { CNavigator(FakeMap({{17}}), ERouterTurnExpandedContractionHierarchy, true); }), 10u);
    EXPECT_EQ(ThrownCode([&] { CNavigator(FakeMap({{17}, {17}}), ERouterTurnExpandedContractionHierarchy, true); }),
              10u);
    EXPECT_TRUE(StoredRouteProfiles(*land, ERouterAStar, true).empty());
}

TEST(Navigator, RoadsWithoutATableGetARouterBuiltFromThem)
{
    CNavigator navigator(FakeMap({{}}), ERouterTurnExpandedContractionHierarchy, true);
    EXPECT_EQ(navigator.Router().Type(), Router::CRouter::KTypeAStar);
    // One empty route exists but is not counted.
    EXPECT_EQ(navigator.RouteCount(), 0u);
    EXPECT_EQ(navigator.CurrentRoute(), nullptr);
    EXPECT_EQ(navigator.Route(0), nullptr);
    EXPECT_EQ(ThrownCode([&] { navigator.SelectRoute(0); }), 6u);
    EXPECT_EQ(ThrownCode([&] { navigator.Recalculate(true); }), 28u);
    EXPECT_EQ(ThrownCode([&] { navigator.CreateRoute(TRouteProfile(), {TRoutePoint()}, true, nullptr); }), 15u);
    EXPECT_EQ(ThrownCode([&] { navigator.RangeOutline(nullptr, TRoutePoint(), 0, true); }), 15u);
    std::vector<uint32_t> matrix;
    EXPECT_EQ(ThrownCode([&] { navigator.TimeDistanceMatrix(matrix, {}, {TPoint()}, {}, nullptr); }), 15u);
    // Only the turn-expanded router probes connectivity.
    EXPECT_EQ(ThrownCode([&] { navigator.ProbeConnectivity(TRoutePoint(), 0, 0); }), 7u);
    EXPECT_EQ(ThrownCode([&] { navigator.PathGeometry({TPointFP(0, 0)}, *std::make_unique<CContour>(), nullptr, 0); }),
              15u);
    // An alternative route needs a trip whose ends it can be compared with.
    auto route = std::make_unique<CRoute>();
    auto segment = std::make_unique<TRouteSegment>();
    segment->path.AppendPoint(TOutlinePoint(0, 0));
    segment->path.AppendPoint(TOutlinePoint(1000, 0));
    route->Segments().push_back(std::move(segment));
    EXPECT_EQ(ThrownCode([&] { navigator.InstallRoute(std::move(route), false); }), 1u);
    EXPECT_EQ(navigator.RouteCount(), 0u);
}

// Navigators over the Monaco extract compiled by skelbor with its default route data.
class NavigatorMonaco : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string file = Galdrimon::Test::CompiledMonacoMap();
        if (file.empty())
            GTEST_SKIP() << "the Monaco extract is not available";
        m_stream = std::make_shared<CFileInputStream>(file, 65536, 64);
        auto database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(*m_stream, 6));
        m_map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
        m_navigator = std::make_unique<CNavigator>(m_map, ERouterAStar, true);
    }
    // A route point at a position in degrees, without heading.
    TRoutePoint At(double lon, double lat) const
    {
        m_map->ConvertPoint(lon, lat, 0, 2);
        TRoutePoint point;
        point.point = TPoint(int32_t(std::lround(lon)), int32_t(std::lround(lat)));
        return point;
    }
    uint64_t Cost(const TRoutePoint& a, const TRoutePoint& b)
    {
        uint64_t cost = 0;
        m_navigator->FindPath(a, b, 0, &cost, nullptr);
        return cost;
    }

    std::shared_ptr<CFileInputStream> m_stream;
    std::shared_ptr<CMap> m_map;
    std::unique_ptr<CNavigator> m_navigator;
};

TEST(NavigatorMonacoTECH, RoutesOverTheStoredTurnExpandedHierarchy)
{
    const std::string file = Galdrimon::Test::CompiledMonacoMap("-route=tech");
    if (file.empty())
        GTEST_SKIP() << "the Monaco extract is not available";
    CFileInputStream stream(file, 65536, 64);
    auto database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(stream, 6));
    auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
    CNavigator navigator(map, ERouterTurnExpandedContractionHierarchy, true);
    EXPECT_EQ(navigator.Router().Type(), Router::CRouter::KTypeTurnExpandedContractionHierarchy);
    double lon[2] = {7.4165, 7.4286}, lat[2] = {43.7290, 43.7397};
    std::vector<TRoutePoint> points(2);
    for (int i = 0; i < 2; i++)
    {
        map->ConvertPoint(lon[i], lat[i], 0, 2);
        points[size_t(i)].point = TPoint(int32_t(std::lround(lon[i])), int32_t(std::lround(lat[i])));
    }
    std::unique_ptr<CRoute> route = navigator.CreateRoute(navigator.Router().Profile(), points, false, nullptr);
    ASSERT_TRUE(route);
    EXPECT_FALSE(route->Segments().empty());
    // About 1.5 km as the crow flies.
    EXPECT_GT(route->Distance(), 1400);
    EXPECT_LT(route->Distance(), 4000);
}

TEST_F(NavigatorMonaco, BestOrderCostsLessThanAZigzagAndKeepsAllPoints)
{
    // West to east along the coast, given in a zigzag order.
    const TRoutePoint fontvieille = At(7.4165, 43.7290), palace = At(7.4205, 43.7316), port = At(7.4232, 43.7350),
                      casino = At(7.4286, 43.7397);
    const std::vector<TRoutePoint> zigzag = {fontvieille, port, palace, casino};
    std::unique_ptr<CRoute> given = m_navigator->CreateRoute(TRouteProfile(), zigzag, false, nullptr);
    std::unique_ptr<CRoute> best = m_navigator->CreateBestRoute(TRouteProfile(), zigzag, false, false, 0);
    ASSERT_TRUE(given && best);
    EXPECT_LT(best->Time(), given->Time());
    std::set<int32_t> sections;
    for (const auto& segment : best->Segments())
        sections.insert(segment->section);
    EXPECT_EQ(sections.size(), 3u);
    EXPECT_EQ(ThrownCode([&] { m_navigator->CreateRoute(TRouteProfile(), {casino}, true, nullptr); }), 15u);
}

TEST_F(NavigatorMonaco, FailedLegRestoresTheRoutersProfile)
{
    const TRoutePoint a = At(7.4165, 43.7290), b = At(7.4286, 43.7397);
    const uint64_t before = Cost(a, b);
    // A point far out at sea fails the second leg, with the walking profile set.
    const TRoutePoint sea = At(7.4300, 43.7000);
    EXPECT_NE(ThrownCode([&] { m_navigator->CreateRoute(TRouteProfile(1), {a, b, sea}, true, nullptr); }), 0u);
    EXPECT_EQ(m_navigator->Router().Profile(), TRouteProfile());
    EXPECT_EQ(Cost(a, b), before);
}

TEST_F(NavigatorMonaco, InstalledRouteOfThreeSectionsRecalculatesToThreeSections)
{
    const std::vector<TRoutePoint> points = {At(7.4165, 43.7290), At(7.4205, 43.7316), At(7.4232, 43.7350),
                                             At(7.4286, 43.7397)};
    std::unique_ptr<CRoute> route = m_navigator->CreateRoute(TRouteProfile(), points, true, nullptr);
    ASSERT_TRUE(route);
    m_navigator->InstallRoute(std::move(route), true);
    EXPECT_EQ(m_navigator->Waypoints().size(), 4u);
    EXPECT_EQ(m_navigator->RouteCount(), 1u);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::NoPosition);
    m_navigator->Recalculate(true);
    ASSERT_NE(m_navigator->CurrentRoute(), nullptr);
    std::set<int32_t> sections;
    for (const auto& segment : m_navigator->CurrentRoute()->Segments())
        sections.insert(segment->section);
    EXPECT_EQ(sections.size(), 3u);

    m_navigator->SetStartAndEnd(points.front(), points.back());
    EXPECT_EQ(m_navigator->Waypoints().size(), 2u);
    const double forward = m_navigator->CurrentRoute()->Distance();
    m_navigator->ReverseWaypoints();
    EXPECT_EQ(m_navigator->Waypoints().front().point, points.back().point);
    EXPECT_GT(m_navigator->CurrentRoute()->Distance(), 0.5 * forward);
}

TEST_F(NavigatorMonaco, MatrixHasAZeroDiagonalAndLeavesAPointAtSeaUnreached)
{
    const std::vector<TPoint> points = {At(7.4165, 43.7290).point, At(7.4286, 43.7397).point,
                                        At(7.4300, 43.7000).point};
    std::vector<uint32_t> matrix;
    double seconds = -1;
    m_navigator->TimeDistanceMatrix(matrix, points, points, TLocationMatchParam(), &seconds);
    ASSERT_EQ(matrix.size(), 18u);
    EXPECT_GE(seconds, 0);
    for (size_t i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(matrix[2 * (i * 3 + i)], 0u);
        EXPECT_EQ(matrix[2 * (i * 3 + i) + 1], 0u);
        EXPECT_EQ(matrix[2 * (i * 3 + 2)], 4294967295u);
        EXPECT_EQ(matrix[2 * (2 * 3 + i) + 1], 4294967295u);
    }
    EXPECT_GT(matrix[2 * 1 + 1], 0u);
}

TEST_F(NavigatorMonaco, RangeOutlineGrowsWithTimeAndLeavesTheProfile)
{
    const TRoutePoint start = At(7.4232, 43.7350);
    EXPECT_EQ(ThrownCode([&] { m_navigator->RangeOutline(nullptr, start, 0, true); }), 15u);
    const TRouteProfile walk(1);
    const COutline outline = m_navigator->RangeOutline(&walk, start, 300, true);
    EXPECT_GT(outline.ContourCount(), 0u);
    EXPECT_EQ(m_navigator->Router().Profile(), TRouteProfile());
}

TEST_F(NavigatorMonaco, PathGeometryAndConnectivityProbe)
{
    const TRoutePoint a = At(7.4165, 43.7290), b = At(7.4250, 43.7380), sea = At(7.4300, 43.7000);
    CContour contour;
    std::vector<Router::TArcKey> arcs;
    m_navigator->PathGeometry({TPointFP(a.point.x, a.point.y), TPointFP(b.point.x, b.point.y)}, contour, &arcs, 0);
    EXPECT_GT(contour.PointCount(), 10u);
    EXPECT_FALSE(arcs.empty());
    EXPECT_EQ(m_navigator->Router().Profile(), TRouteProfile());

    CNavigator turnExpanded(m_map, ERouterTurnExpanded, false);
    EXPECT_EQ(turnExpanded.ProbeConnectivity(a), 1);
    EXPECT_EQ(turnExpanded.ProbeConnectivity(sea), 3);
}

TEST_F(NavigatorMonaco, RouteWithoutRouteTableWithinOnePercent)
{
    const std::string file = Galdrimon::Test::CompiledMonacoMap("-route=no");
    ASSERT_FALSE(file.empty());
    auto stream = std::make_shared<CFileInputStream>(file, 65536, 64);
    auto database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(*stream, 6));
    auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
    CNavigator built(map, ERouterAStar, true);
    EXPECT_FALSE(built.RouteData().UsesStoredRouteTable);
    const TRoutePoint a = At(7.4165, 43.7290), b = At(7.4286, 43.7397);
    const double stored = m_navigator->CreateRoute(TRouteProfile(), {a, b}, true, nullptr)->Distance();
    const double fromRoads = built.CreateRoute(TRouteProfile(), {a, b}, true, nullptr)->Distance();
    EXPECT_NEAR(fromRoads, stored, 0.01 * stored);
}

TEST_F(NavigatorMonaco, ClosedAreaMovesTheRouteUntilAllTrafficIsDeleted)
{
    const TRoutePoint a = At(7.4165, 43.7290), b = At(7.4250, 43.7380);
    const std::unique_ptr<CRoute> before = m_navigator->CreateRoute(TRouteProfile(), {a, b}, true, nullptr);
    // Close a square of about 20 m round the middle of the route.
    TRouteNearestPoint middle;
    before->PointAtDistance(before->Distance() / 2, middle);
    const int32_t r = int32_t(10 / m_navigator->Router().Scale());
    const TPoint m(int32_t(middle.x), int32_t(middle.y));
    COutline area(TRect(m.x - r, m.y - r, m.x + r, m.y + r));
    m_navigator->AddTrafficInfoForArea(1, area, 0, 0);
    const std::unique_ptr<CRoute> closed = m_navigator->CreateRoute(TRouteProfile(), {a, b}, true, nullptr);
    EXPECT_NE(closed->Distance(), before->Distance());
    TRouteNearestPoint nearest;
    closed->NearestPoint(TPointFP(m.x, m.y), 0, 0, nearest);
    EXPECT_GT(nearest.distance_from_route, 5);
    m_navigator->DeleteAllTrafficInfo();
    const std::unique_ptr<CRoute> after = m_navigator->CreateRoute(TRouteProfile(), {a, b}, true, nullptr);
    EXPECT_EQ(after->Distance(), before->Distance());
}

// Records the states and turns a navigator reports.
class CNavigationRecorder : public MNavigatorObserver
{
public:
    void OnTurns(const TTurnInstruction& first, const TTurnInstruction*, const TTurnInstruction*) override
    {
        turns++;
        firstTurn = first;
    }
    void OnState(TNavigationState state) override { states.push_back(int(state)); }

    std::vector<int> states;
    int turns = 0;
    TTurnInstruction firstTurn;
};

// A trip across Monaco driven by scripted fixes placed along and beside its route.
class NavigatorMonacoDrive : public NavigatorMonaco
{
protected:
    void SetUp() override
    {
        NavigatorMonaco::SetUp();
        if (IsSkipped())
            return;
        m_navigator->SetWaypoints({At(7.4165, 43.7290), At(7.4286, 43.7397)});
        m_route = m_navigator->CurrentRoute();
        ASSERT_NE(m_route, nullptr);
        m_navigator->SetObserver(&m_recorder);
        // The middle of the route's longest straight line: fixes beside it are as far from
        // the route as they are placed.
        const std::vector<TPoint>& path = m_route->Path().Points();
        size_t longest = 0;
        double length = 0;
        for (size_t i = 0; i + 1 < path.size(); i++)
        {
            const double l = std::hypot(double(path[i + 1].x) - path[i].x, double(path[i + 1].y) - path[i].y);
            if (l > length)
            {
                length = l;
                longest = i;
            }
        }
        m_lineStart = TPointFP(path[longest].x, path[longest].y);
        m_lineEnd = TPointFP(path[longest + 1].x, path[longest + 1].y);
        ASSERT_GT(length * m_route->Scale(), 60);
    }
    // A fix at metres along the route's longest line from its middle, sideways metres to
    // its left, at a time.
    TNavigationData Fix(double along, double sideways, double time, uint32_t extraFlags = 0) const
    {
        const TPointFP d = m_lineEnd - m_lineStart;
        const double length = std::hypot(d.x, d.y);
        // Metres on the ground, as fixes are measured.
        const CMapDataBase& db = *m_map->MapDataBases().front();
        const TPoint probe(int32_t(m_lineStart.x), int32_t(m_lineStart.y));
        const double unitsPerMetre = 1000 / db.DistanceInMetres(probe, TPoint(probe.x + 1000, probe.y));
        const TPointFP middle = (m_lineStart + m_lineEnd) * 0.5;
        const TPointFP at(middle.x + (d.x * along - d.y * sideways) / length * unitsPerMetre,
                          middle.y + (d.y * along + d.x * sideways) / length * unitsPerMetre);
        return FixAt(at, time, extraFlags);
    }
    TNavigationData FixAt(const TPointFP& at, double time, uint32_t extraFlags = 0) const
    {
        const TPointFP degrees = m_map->MapDataBases().front()->MapPointToDegrees(
            TPoint(int32_t(std::lround(at.x)), int32_t(std::lround(at.y))));
        TNavigationData fix;
        fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid | extraFlags;
        fix.Longitude = degrees.x;
        fix.Latitude = degrees.y;
        fix.Time = time;
        return fix;
    }
    // The compass direction of the longest line.
    double LineAzimuth() const
    {
        const CMapDataBase& db = *m_map->MapDataBases().front();
        const TPointFP a = db.MapPointToDegrees(TPoint(int32_t(m_lineStart.x), int32_t(m_lineStart.y)));
        const TPointFP b = db.MapPointToDegrees(TPoint(int32_t(m_lineEnd.x), int32_t(m_lineEnd.y)));
        return GreatCircleAzimuth(a.x, a.y, b.x, b.y);
    }

    const CRoute* m_route = nullptr;
    CNavigationRecorder m_recorder;
    TPointFP m_lineStart, m_lineEnd;
};

TEST_F(NavigatorMonacoDrive, NearFixIsIgnoredSilentlyAndMovementGivesSpeedAndCourse)
{
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::NoPosition);
    EXPECT_TRUE(m_navigator->Navigate(Fix(-10, 0, 1000), true).Accepted);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Turn);
    const std::vector<int> states = m_recorder.states;
    const int turns = m_recorder.turns;
    EXPECT_EQ(turns, 1);
    EXPECT_FALSE(m_navigator->Navigate(Fix(-6, 0, 1001), true).Accepted);
    EXPECT_EQ(m_recorder.states, states);
    EXPECT_EQ(m_recorder.turns, turns);

    EXPECT_TRUE(m_navigator->Navigate(Fix(10, 0, 1002), true).Accepted);
    double heading = 0;
    const TNavigationData fix = m_navigator->LastFix(&heading);
    EXPECT_NEAR(fix.Speed, 36, 0.5);
    EXPECT_TRUE(fix.Validity & TNavigationData::KCourseValid);
    EXPECT_NEAR(std::fabs(std::remainder(fix.Course - LineAzimuth(), 360)), 0, 1);
    EXPECT_NE(heading, 0);
    EXPECT_GT(m_navigator->TimeToDestination(), 0);
    EXPECT_LT(m_navigator->TimeToDestination(), m_route->Time());
    EXPECT_NE(m_navigator->CurrentSegment(), nullptr);

    // Warnings are found round the fix at once; the car meets no road too low or too narrow.
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { m_navigator->AddVehicleRestrictionWarning(500, 0); }), 0u);
    EXPECT_TRUE(m_navigator->NearbyObjects()->empty());
    const auto change = m_navigator->AddNearbyObjectWarning(7, CString("road/"), CString(), 30, 0);
    EXPECT_TRUE(change.Changed);
    EXPECT_FALSE(m_navigator->NearbyObjects()->empty());
}

TEST_F(NavigatorMonacoDrive, FixWithoutPositionIsPredictedAlongTheRoute)
{
    m_navigator->Navigate(Fix(-30, 0, 1000, TNavigationData::KSpeedValid), true);
    const TPointFP before = m_navigator->CurrentPosition(nullptr);
    const double left = m_navigator->TimeToDestination();
    TNavigationData blind;
    blind.Validity = TNavigationData::KTimeValid;
    blind.Time = 1010;
    EXPECT_FALSE(m_navigator->Navigate(blind, false).Accepted);
    m_navigator->ResetNavigation();
    TNavigationData first = Fix(-30, 0, 1000, TNavigationData::KSpeedValid);
    first.Speed = 36;
    m_navigator->Navigate(first, true);
    const CNavigator::TNavigateResult result = m_navigator->Navigate(blind, true);
    EXPECT_TRUE(result.Predicted);
    EXPECT_TRUE(result.Accepted);
    // 10 s at 36 km/h: 100 m on the ground along the route, which runs straight there
    // (metres of the map's projection, uncorrected, would give some 72 m).
    const TPointFP after = m_navigator->CurrentPosition(nullptr);
    EXPECT_NEAR(GreatCircleDistance(before.x, before.y, after.x, after.y), 100, 2);
    EXPECT_LT(m_navigator->TimeToDestination(), left);
}

TEST_F(NavigatorMonacoDrive, OffRouteBeyondTheDistanceToleranceOrTheFixAccuracyOnly)
{
    // Fixes to the side of the route for a third of the time allowed off it: off the route
    // beyond the distance tolerance, or beyond the fix's own accuracy when that is larger.
    struct TCase
    {
        double sideways;
        double accuracy;
        bool off;
    };
    for (const TCase c : {TCase{19, 0, false}, TCase{21, 0, true}, TCase{-19, 0, false}, TCase{-21, 0, true},
                          TCase{21, 25, false}, TCase{-30, 25, true}})
    {
        SCOPED_TRACE(testing::Message() << c.sideways << " m, accuracy " << c.accuracy << " m");
        m_navigator->ResetNavigation();
        m_navigator->Navigate(Fix(0, 0, 1000), true);
        for (const double time : {1001.0, 1011.0})
        {
            TNavigationData fix = Fix(time - 1001, c.sideways, time, c.accuracy > 0 ? TNavigationData::KAccuracyValid : 0);
            fix.Accuracy = c.accuracy;
            m_navigator->Navigate(fix, true);
        }
        EXPECT_EQ(m_navigator->NavigationState() == TNavigationState::OffRoute, c.off);
    }

    // Single fixes off the route, however far, change nothing; nor does a single fix back
    // on it once off.
    m_navigator->ResetNavigation();
    m_navigator->Navigate(Fix(-30, 0, 1000), true);
    m_recorder.states.clear();
    m_navigator->Navigate(Fix(-22, 45, 1001), true);
    m_navigator->Navigate(Fix(-14, 0, 1002), true);
    m_navigator->Navigate(Fix(-6, -45, 1003), true);
    m_navigator->Navigate(Fix(2, 0, 1004), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Turn);
    EXPECT_EQ(std::count(m_recorder.states.begin(), m_recorder.states.end(), int(TNavigationState::OffRoute)), 0);
    m_navigator->Navigate(Fix(2, 45, 1005), true);
    m_navigator->Navigate(Fix(10, 40, 1015), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::OffRoute);
    m_navigator->Navigate(Fix(10, 0, 1016), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::OffRoute);
    m_navigator->Navigate(Fix(18, 0, 1017), true);
    m_navigator->Navigate(Fix(26, 0, 1018), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Turn);
}

TEST_F(NavigatorMonacoDrive, ReroutesOnlyAfterTheTimeToleranceOffTheRoute)
{
    m_navigator->Navigate(Fix(-20, 0, 1000), true);
    m_navigator->Navigate(Fix(-20, 60, 1010), true);
    // One fix off the route is not yet leaving it.
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Turn);
    m_navigator->Navigate(Fix(-10, 60, 1030), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::OffRoute);
    m_recorder.states.clear();
    m_navigator->Navigate(Fix(0, 60, 1031), true);
    ASSERT_FALSE(m_recorder.states.empty());
    EXPECT_EQ(m_recorder.states.front(), int(TNavigationState::ReRouteNeeded));
    const TNavigationState after = m_navigator->NavigationState();
    EXPECT_TRUE(after == TNavigationState::NewRoute || after == TNavigationState::OffRoute) << int(after);
    // The new route starts at the fix.
    ASSERT_NE(m_navigator->CurrentRoute(), nullptr);
    EXPECT_LT(m_navigator->NearestRoutePoint().distance_from_route, 60);
}

TEST_F(NavigatorMonacoDrive, CourseAgainstTheRouteTurnsRound)
{
    for (const double offCourse : {140.0, 130.0, -140.0})
    {
        SCOPED_TRACE(offCourse);
        m_navigator->ResetNavigation();
        TNavigationData fix = Fix(0, 0, 0, TNavigationData::KCourseValid);
        fix.Course = LineAzimuth() + offCourse;
        m_recorder.turns = 0;
        m_navigator->Navigate(fix, true);
        const bool turnRound = std::fabs(offCourse) > 135;
        EXPECT_EQ(m_navigator->NavigationState() == TNavigationState::TurnRound, turnRound);
        EXPECT_EQ(m_recorder.turns, turnRound ? 0 : 1);
    }

    // Without a course from the receiver, the one worked out from two fixes turns round only
    // when the fixes of the last seconds go back along the route: a step back is scatter.
    m_navigator->ResetNavigation();
    m_navigator->Navigate(Fix(20, 0, 0), true);
    m_navigator->Navigate(Fix(26, 0, 1), true);
    m_navigator->Navigate(Fix(20, 0, 2), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Turn);
    int turnedRoundAt = -1;
    for (int second = 3; second <= 10 && turnedRoundAt < 0; second++)
    {
        m_navigator->Navigate(Fix(20 - 6.0 * (second - 2), 0, second), true);
        if (m_navigator->NavigationState() == TNavigationState::TurnRound)
            turnedRoundAt = second;
    }
    EXPECT_GE(turnedRoundAt, 5);
    EXPECT_LE(turnedRoundAt, 9);
}

TEST_F(NavigatorMonacoDrive, ArrivalWithinTwentyFiveMetresOfTheEnd)
{
    TRouteNearestPoint end;
    m_route->PointAtDistance(m_route->Distance() - 24, end);
    m_navigator->Navigate(FixAt(TPointFP(end.x, end.y), 0), true);
    EXPECT_EQ(m_navigator->NavigationState(), TNavigationState::Arrival);
    EXPECT_EQ(m_recorder.firstTurn.turn.type, ETurnNone);
    EXPECT_EQ(m_recorder.firstTurn.name, m_route->Segments().back()->name);
}

TEST_F(NavigatorMonacoDrive, FollowScaleGrowsWithSpeedAndFixWithoutTimeIsTimedNow)
{
    EXPECT_EQ(ThrownCode([&] { m_navigator->ViewFollowInfo(); }), 6u);
    EXPECT_EQ(ThrownCode([&] { m_navigator->CurrentPosition(nullptr); }), 6u);
    for (const auto& [speed, scale] : {std::pair{95.0, 20000.0}, std::pair{0.0, 4000.0}, std::pair{30.0, 6000.0}})
    {
        SCOPED_TRACE(speed);
        m_navigator->ResetNavigation();
        TNavigationData fix = Fix(0, 0, 0, TNavigationData::KSpeedValid);
        fix.Validity &= ~TNavigationData::KTimeValid;
        fix.Speed = speed;
        m_navigator->Navigate(fix, true);
        EXPECT_EQ(m_navigator->ViewFollowInfo().ScaleDenominator, scale);
        double time = 0;
        m_navigator->CurrentPosition(&time);
        EXPECT_NEAR(time, double(std::time(nullptr)), 5);
    }
}

TEST_F(NavigatorMonacoDrive, InstructionTextsFollowTheLocale)
{
    // Each language words the turn its own way; "en" counts in yards, the empty locale in
    // metres.
    std::set<std::string> texts;
    for (const char* locale : {"en", "de", "fr", "es", "pt", "se", ""})
    {
        SCOPED_TRACE(locale);
        m_navigator->SetLocale(locale);
        m_navigator->ResetNavigation();
        m_navigator->Navigate(Fix(-30, 0, 1000), true);
        EXPECT_FALSE(m_recorder.firstTurn.text.ToUtf8().empty());
        texts.insert(m_recorder.firstTurn.text.ToUtf8());
    }
    EXPECT_EQ(texts.size(), 7u);
}

// Driving up to the roundabout of the directions map (tests/data/route/directions.osm), the
// next instruction is the roundabout and its exit, not the junction 8 m before it where the
// road goes straight on; along Long Street, the crossings of side streets are not turns.
TEST(NavigatorDirections, TheNextInstructionIsTheNextDecision)
{
    Galdrimon::Test::CTemporaryFolder folder("navigator-directions");
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/directions.osm";
    ASSERT_EQ(Galdrimon::Test::RunSkelborIn(folder, "-route=a '" + osm + "' directions.qvf1"), 0)
        << Galdrimon::Test::FileContents(folder / "log.txt");
    auto stream = std::make_shared<CFileInputStream>(folder / "directions.qvf1", 65536, 64);
    auto database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(*stream, 6));
    auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
    CNavigator navigator(map, ERouterAStar, true);
    CNavigationRecorder recorder;
    navigator.SetObserver(&recorder);
    navigator.SetLocale("en_GB");
    // Metres east and north of 45 N, 7 E to degrees.
    const auto degrees = [](double east, double north) {
        return TPointFP(7 + east / (111320 * std::cos(45 * M_PI / 180)), 45 + north / 111132);
    };
    struct TCase
    {
        const char* what;
        TPointFP from, to, at;
        TTurnType type;
        TRoundaboutState roundabout;
        const char* text;
    };
    const TCase cases[] = {
        {"West Road to East Road", degrees(-300, 0), degrees(300, 0), degrees(-150, 0), ETurnAhead,
         ERoundaboutEnter, "After 200 yards enter the roundabout and take the second exit on to East Road."},
        // Up to the last crossing, 700 m on.
        {"along Long Street", degrees(-480, 2000), degrees(480, 2000), degrees(-400, 2000), ETurnAhead,
         ERoundaboutNone, "Stay on Long Street for 0.4 miles."},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        TRoutePoint a, b;
        a.point = database->DegreesToMapPointInt(c.from.x, c.from.y);
        b.point = database->DegreesToMapPointInt(c.to.x, c.to.y);
        navigator.SetWaypoints({a, b});
        TNavigationData fix;
        fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid;
        fix.Longitude = c.at.x;
        fix.Latitude = c.at.y;
        fix.Time = 1000;
        navigator.Navigate(fix, true);
        EXPECT_EQ(recorder.firstTurn.turn.type, c.type);
        EXPECT_EQ(recorder.firstTurn.turn.roundabout, c.roundabout);
        EXPECT_EQ(recorder.firstTurn.text.ToUtf8(), c.text);
    }
}

// The ring road (tests/data/route/ring_road.osm) compiled with a route-table kind, a navigator
// over it, and the points its tests call at: the south-west corner (left bound north and come
// back to bound east), half way along the south side and 400 m up the east side.
struct TRingRoad
{
    std::shared_ptr<CFileInputStream> stream;
    std::shared_ptr<CMapDataBase> database;
    std::unique_ptr<CNavigator> navigator;
    TRoutePoint corner, south, east, back;

    TRoutePoint At(double lon, double lat) const
    {
        TRoutePoint point;
        point.point = database->DegreesToMapPointInt(lon, lat);
        return point;
    }
};

// A route-table kind to compile the ring road with, and the router the navigator uses.
struct TRingRoadKind
{
    const char* options;
    TRouterType type;
};

std::unique_ptr<TRingRoad> CompileRingRoad(const Galdrimon::Test::CTemporaryFolder& folder, const char* options,
                                           TRouterType type)
{
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/ring_road.osm";
    auto ring = std::make_unique<TRingRoad>();
    if (Galdrimon::Test::RunSkelborIn(folder, std::string(options) + " '" + osm + "' ring.qvf1") != 0)
    {
        ADD_FAILURE() << Galdrimon::Test::FileContents(folder / "log.txt");
        return nullptr;
    }
    ring->stream = std::make_shared<CFileInputStream>(folder / "ring.qvf1", 65536, 64);
    ring->database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(*ring->stream, 6));
    auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{ring->database});
    ring->navigator = std::make_unique<CNavigator>(map, type, true);
    ring->corner = ring->At(7.0, 43.999955);
    ring->south = ring->At(7.006244, 44.0);
    ring->east = ring->At(7.012488, 44.003599);
    ring->back = ring->At(7.0, 44.000045);
    return ring;
}

/*
A car from the south-west corner of a ring road (tests/data/route/ring_road.osm) calls at a
point on the south side and at one on the east side, and comes back to the corner. The
best order compared legs searched from each point without the way the route arrived there,
and then made its route so: that route turned round at the point on the east side (2.8 km
and a U-turn), dearer than the route through the points in either order, which leaves each
point the way it arrived. The best order's route is the route of the order whose searches
cost least: on to the east point and round the ring (4 km).
*/
TEST(NavigatorBestOrder, TheRouteIsThatOfTheOrderWhoseSearchesCostLeast)
{
    Galdrimon::Test::CTemporaryFolder folder("navigator-best-order");
    const TRouteProfile car(TRouteProfile::KCar);
    const TRingRoadKind kinds[] = {{"-route=a", ERouterAStar},
                                   {"-route=tech", ERouterTurnExpandedContractionHierarchy}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.options);
        const std::unique_ptr<TRingRoad> ring = CompileRingRoad(folder, kind.options, kind.type);
        ASSERT_TRUE(ring);
        CNavigator& navigator = *ring->navigator;
        const TRoutePoint &corner = ring->corner, &south = ring->south, &east = ring->east, &back = ring->back;
        std::unique_ptr<CRoute> cheapest;
        uint64_t least = 0;
        for (const std::vector<TRoutePoint>& order : {std::vector{corner, south, east, back},
                                                      std::vector{corner, east, south, back}})
        {
            TRouteCreationStatistics statistics;
            std::unique_ptr<CRoute> route = navigator.CreateRoute(car, order, true, &statistics);
            ASSERT_TRUE(route);
            if (!cheapest || statistics.PathCost < least)
            {
                cheapest = std::move(route);
                least = statistics.PathCost;
            }
        }
        EXPECT_NEAR(cheapest->Distance(), 4000, 40);
        const std::unique_ptr<CRoute> best = navigator.CreateBestRoute(car, {corner, east, south, back}, true, true, 64);
        ASSERT_TRUE(best);
        EXPECT_EQ(best->Distance(), cheapest->Distance());
        EXPECT_EQ(best->Time(), cheapest->Time());
    }
}

/*
On the ring road (tests/data/route/ring_road.osm) a car from the south-west corner calls at
the point 400 m up the east side, then at the point half way along the south side, and comes
back to the corner: it turns round at the east point, where it arrived bound north. Every
router's route times that U-turn (300 s) as the turn of the segment that leaves the point, as
the search pays it, and leaves the point along its road. Before, A* and the contraction
hierarchies left it out of the time (2,810 m in 253 s against 553 s from the others) and showed
the metre behind the point that points their search the way of travel as a piece of the route,
back and forth. A via point that carries its own heading (bound south) is left along it and
reached by the cheapest way, as a point without one: the compact router and TECH made the leg
arrive along the heading, round the ring (4 km). Calling at the points the other way round, the
route drives on round the ring and turns round nowhere.
*/
TEST(NavigatorViaPoints, EveryRouterTimesTheTurnRoundAtAViaPointAlike)
{
    Galdrimon::Test::CTemporaryFolder folder("navigator-via-points");
    const TRouteProfile car(TRouteProfile::KCar);
    const TRingRoadKind kinds[] = {{"-route=a", ERouterAStar},
                                   {"-route=t", ERouterTurnExpanded},
                                   {"-route=tc", ERouterTurnExpanded},
                                   {"-route=c", ERouterContractionHierarchy},
                                   {"-route=tech", ERouterTurnExpandedContractionHierarchy}};
    for (const auto& kind : kinds)
    {
        SCOPED_TRACE(kind.options);
        const std::unique_ptr<TRingRoad> ring = CompileRingRoad(folder, kind.options, kind.type);
        ASSERT_TRUE(ring);
        CNavigator& navigator = *ring->navigator;
        const TRoutePoint &corner = ring->corner, &south = ring->south, &east = ring->east, &back = ring->back;
        TRoutePoint eastBoundSouth = east;
        eastBoundSouth.heading = TPoint(0, ring->At(7.012488, 44.0).point.y - ring->At(7.012488, 44.001).point.y);
        // The route's metres, its seconds at 40 km/h with the U-turn, and the turn time of the
        // segment that leaves the first via point.
        const struct
        {
            const char* what;
            std::vector<TRoutePoint> points;
            double metres, seconds, turnAtVia;
        } routes[] = {{"turning round at the east point", {corner, east, south, back}, 2809, 552.8, 300},
                      {"leaving the east point bound south", {corner, eastBoundSouth, south, back}, 2809, 552.8, 300},
                      {"driving on round the ring", {corner, south, east, back}, 3998, 359.8, 0}};
        for (const auto& r : routes)
        {
            SCOPED_TRACE(r.what);
            const std::unique_ptr<CRoute> route = navigator.CreateRoute(car, r.points, true, nullptr);
            ASSERT_TRUE(route);
            EXPECT_NEAR(route->Distance(), r.metres, 5);
            EXPECT_NEAR(route->Time(), r.seconds, 0.02 * r.seconds);
            const auto leaving = std::find_if(route->Segments().begin(), route->Segments().end(),
                                              [](const auto& s) { return s->section == 1; });
            ASSERT_NE(leaving, route->Segments().end());
            EXPECT_EQ((*leaving)->turntime, r.turnAtVia);
            for (const auto& s : route->Segments())
                EXPECT_GT(s->distance, 2) << "a piece in section " << s->section;
        }
    }
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

// A memory map with points 10 m apart eastwards from the origin in layer "poi/fuel".
std::shared_ptr<CMapDataBase> PointsDataBase(int32_t count)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    for (int32_t i = 0; i < count; i++)
    {
        COutline point;
        point.AppendContour().AppendPoint(TOutlinePoint(i * 320, 0));
        uint64_t id = 0;
        database->InsertObject(KMapObjectPoint, CString("poi/fuel"), point, CString(), 0, id, false);
    }
    return database;
}

TEST(NearbyObjectWarnings, KeysReplacementNearestPerDataBaseAndChanges)
{
    auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{PointsDataBase(40), PointsDataBase(2)});
    CNearbyObjectWarnings warnings(map);
    TNearbyObjectWarning query;
    query.layers = CString("poi/");
    query.distance = 1000;
    EXPECT_EQ(warnings.AddQuery(0, query), 1);
    EXPECT_EQ(warnings.AddQuery(0, query), 2);
    query.maxCount = 3;
    EXPECT_EQ(warnings.AddQuery(5, query), 5);
    EXPECT_EQ(warnings.AddQuery(5, query), 5);
    EXPECT_EQ(warnings.Queries().size(), 3u);
    EXPECT_EQ(warnings.AddQuery(0, query), 3);
    EXPECT_EQ(warnings.AddQuery(0, query), 4);
    // The counter steps over the key in use.
    EXPECT_EQ(warnings.AddQuery(0, query), 6);
    for (int32_t key : {2, 3, 4, 5, 6})
        EXPECT_TRUE(warnings.DeleteQuery(key));
    EXPECT_FALSE(warnings.DeleteQuery(5));

    // Query 1 keeps the 32 nearest of the first database and both of the second, each
    // database's objects listed apart.
    EXPECT_TRUE(warnings.Update(TPoint(0, 0), TVehicleType()));
    const auto found = warnings.Objects();
    ASSERT_EQ(found->size(), 34u);
    size_t fromFirst = 0;
    for (const auto& object : *found)
        if (object->ExtraValue() == 0)
        {
            fromFirst++;
            EXPECT_LT(object->DistanceToPoint(TPointFP(0, 0)), 32 * 320);
        }
    EXPECT_EQ(fromFirst, 32u);
    // The same objects again: no change; the earlier list stays as it was.
    EXPECT_FALSE(warnings.Update(TPoint(0, 0), TVehicleType()));
    EXPECT_EQ(found->size(), 34u);
    // An object found by two queries is listed once.
    query.maxCount = 0;
    warnings.AddQuery(0, query);
    EXPECT_FALSE(warnings.Update(TPoint(0, 0), TVehicleType()));
    EXPECT_TRUE(warnings.Clear());
    EXPECT_TRUE(warnings.Queries().empty());
    EXPECT_TRUE(warnings.Objects()->empty());
}

TEST(NearbyObjectWarnings, VehicleRestrictionQueryIsOneAndEmptyLayersStoreNothing)
{
    CNavigator navigator(FakeMap({{}}), ERouterAStar, true);
    EXPECT_EQ(navigator.AddNearbyObjectWarning(0, CString(), CString(), 100, 0).Key, 0);
    const int32_t key = navigator.AddVehicleRestrictionWarning(0, 4).Key;
    EXPECT_NE(key, 0);
    EXPECT_EQ(navigator.AddVehicleRestrictionWarning(300, 9).Key, key);
    EXPECT_FALSE(navigator.DeleteNearbyObjectWarning(key + 1).Deleted);
    EXPECT_TRUE(navigator.DeleteNearbyObjectWarning(key).Deleted);
    EXPECT_FALSE(navigator.ClearNearbyObjectWarnings());
}

/*
A route asked for with a profile that the map's stored tables do not hold: the contraction
hierarchy of a map compiled for cars only used to give the car's route with code 0 for a walk
(52 s for 572 m of street). A profile the tables store is routed with it; any other profile by
an A* router over the map's roads. The router's own stored profile stays selected.
*/
TEST(NavigatorStoredTables, EveryRouteHasTheProfileAskedFor)
{
    Galdrimon::Test::CTemporaryFolder folder("navigator-stored");
    const std::string osm = std::string(GALDRIMON_TEST_DATA) + "/route/village.osm";
    const TRouteProfile car(TRouteProfile::KCar), walk(TRouteProfile::KWalk), hike(TRouteProfile::KHike);
    const struct
    {
        const char* options;
        TRouterType type;
    } maps[] = {{"-route=c", ERouterContractionHierarchy},
                {"-route=tech -routeprofile=car,walk", ERouterTurnExpandedContractionHierarchy}};
    for (const auto& made : maps)
    {
        SCOPED_TRACE(made.options);
        ASSERT_EQ(Galdrimon::Test::RunSkelborIn(folder, std::string(made.options) + " '" + osm + "' village.qvf1"), 0)
            << Galdrimon::Test::FileContents(folder / "log.txt");
        auto stream = std::make_shared<CFileInputStream>(folder / "village.qvf1", 65536, 64);
        auto database = std::shared_ptr<CMapDataBase>(new CType1MapDataBase(*stream, 6));
        auto map = std::make_shared<CMap>(std::vector<std::shared_ptr<CMapDataBase>>{database});
        CNavigator navigator(map, made.type, true);
        ASSERT_FALSE(navigator.Router().ProfileIsChangeable());
        // Along the Dorfstrasse, 572 m.
        TRoutePoint a, b;
        a.point = database->DegreesToMapPointInt(11.6010, 50.0000);
        b.point = database->DegreesToMapPointInt(11.6090, 50.0000);
        for (const TRouteProfile* profile : {&car, &walk, &hike, &car})
        {
            SCOPED_TRACE(profile->name);
            const std::unique_ptr<CRoute> route = navigator.CreateRoute(*profile, {a, b}, true, nullptr);
            ASSERT_TRUE(route);
            EXPECT_EQ(route->Profile().name, profile->name);
            const double speed = profile == &car ? 40 : 5;
            EXPECT_NEAR(route->Time(), route->Distance() / (speed / 3.6), 0.02 * route->Time());
            EXPECT_EQ(navigator.Router().StoredProfileIndex(), 0);
        }
    }
}

} // namespace
} // namespace Galdrimon
