// Routes from GPX and route XML over the Monaco map: a line the route follows, a detour the
// direct route cuts off, documents without a usable line, and route XML after GPX fails.
#include "FrameworkTestSupport.h"

#include "base/MemoryStream.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "routing/RoutePosition.h"
#include "support/ThrownCode.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace Galdrimon
{
namespace
{

// Each test gets its own framework over the Monaco map from SetUp, so a route installed by one
// test is not counted by another. The helpers turn degrees into map points, points into a route, a
// route into a line and a line into GPX text. Lines taken from computed routes lie on the map's
// own roads, so a test knows which way the line goes.
class RouteFromGpx : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TFrameworkParam param = Galdrimon::Test::MonacoParam();
        // An empty map file name skips the test instead of failing it. The skip and the assertion
        // below both leave SetUp early, and gtest then does not run the test body, so the tests
        // use framework and navigator without checking for null.
        if (param.MapFileName.ToUtf8().empty())
            GTEST_SKIP() << "the Monaco extract is not available";
        TResult code;
        framework = CFramework::Create(code, param);
        ASSERT_TRUE(framework) << code.Code();
        navigator = &framework->EnsureNavigator();
    }

    TPoint MapPoint(double longitude, double latitude) const
    {
        // ConvertPoint writes its result over its arguments: after the call longitude holds the
        // map x and latitude the map y. Both are rounded to the nearest unit, since a plain cast
        // would cut toward zero.
        framework->Map()->ConvertPoint(longitude, latitude, KCoordTypeDegrees, KCoordTypeMap);
        return TPoint(int32_t(std::lround(longitude)), int32_t(std::lround(latitude)));
    }

    std::unique_ptr<CRoute> Route(const std::vector<TPoint>& points)
    {
        std::vector<TRoutePoint> routePoints;
        for (const TPoint& p : points)
        {
            routePoints.emplace_back();
            routePoints.back().point = p;
        }
        return navigator->CreateRoute(TRouteProfile(), routePoints, true, nullptr);
    }

    // The route's path points in order, without repeats.
    static std::vector<TPoint> PathPoints(const CRoute& route)
    {
        std::vector<TPoint> points;
        for (const auto& segment : route.Segments())
            for (size_t i = 0; i < segment->path.PointCount(); i++)
            {
                const TPoint p = segment->path.PointAt(i);
                // Only a point equal to the one just before it is dropped. Segments A,B and B,C
                // give A,B,C, but a line that comes back to A later keeps the second A.
                if (points.empty() || points.back().x != p.x || points.back().y != p.y)
                    points.push_back(p);
            }
        return points;
    }

    // A GPX document with the points as a track (or route) in degrees.
    std::string Gpx(const std::vector<TPoint>& points, const char* element, const char* pointElement) const
    {
        std::string text = "<?xml version=\"1.0\"?>\n<gpx version=\"1.1\" creator=\"test\" "
                           "xmlns=\"http://www.topografix.com/GPX/1/1\">\n<";
        text += element;
        text += ">";
        // Track points need a trkseg around them, while route points stand directly inside rte.
        if (std::string(element) == "trk")
            text += "<trkseg>";
        for (const TPoint& p : points)
        {
            // Copies in double, because ConvertPoint overwrites what it is given. Afterwards y is
            // the latitude and x the longitude, hence the swapped order in the format call. Eight
            // decimals of a degree are about a millimetre on the ground, so the text hardly moves
            // the points.
            double x = p.x, y = p.y;
            framework->Map()->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDegrees);
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "<%s lat=\"%.8f\" lon=\"%.8f\"/>", pointElement, y, x);
            text += buffer;
        }
        if (std::string(element) == "trk")
            text += "</trkseg>";
        text += "</";
        text += element;
        text += "></gpx>\n";
        return text;
    }

    std::unique_ptr<CFramework> framework;
    CNavigator* navigator = nullptr;
};

TEST_F(RouteFromGpx, TrackFollowedWithinThirtyFiveMetresInOneSection)
{
    const std::unique_ptr<CRoute> direct = Route({MapPoint(7.4165, 43.7290), MapPoint(7.4250, 43.7380)});
    const std::vector<TPoint> track = PathPoints(*direct);
    ASSERT_GT(track.size(), 10u);
    const std::string gpx = Gpx(track, "trk", "trkpt");
    const std::unique_ptr<CRoute> route = navigator->CreateRouteFromXml(TRouteProfile(), CString(gpx.c_str()));
    ASSERT_NE(route, nullptr);
    ASSERT_FALSE(route->Segments().empty());
    // Section 0 throughout means a single section, however many points the track has.
    for (const auto& segment : route->Segments())
        EXPECT_EQ(segment->section, 0);
    // A negative result from NearestPoint counts as a miss, just like a distance of 35 or more.
    // One point in twenty may miss: of 40 track points, 38 must be near.
    size_t near = 0;
    for (const TPoint& p : track)
    {
        TRouteNearestPoint nearest;
        if (route->NearestPoint(TPointFP(p.x, p.y), 0, 0, nearest) >= 0 && nearest.distance_from_route < 35)
            near++;
    }
    EXPECT_GE(double(near), 0.95 * double(track.size()));
    // The track of the shortest route is followed whole at once: the route from it is that
    // route again.
    TRouteProfile shortest;
    // The track is made with the shortest profile but read back with the default one, so the equal
    // segment count and length below must come from following the track.
    shortest.shortest = true;
    std::vector<TRoutePoint> ends(2);
    ends[0].point = track.front();
    ends[1].point = track.back();
    const std::unique_ptr<CRoute> between = navigator->CreateRoute(shortest, ends, true, nullptr);
    const std::vector<TPoint> shortestTrack = PathPoints(*between);
    const std::unique_ptr<CRoute> again =
        navigator->CreateRouteFromXml(TRouteProfile(), CString(Gpx(shortestTrack, "trk", "trkpt").c_str()));
    EXPECT_EQ(again->Segments().size(), between->Segments().size());
    EXPECT_DOUBLE_EQ(again->Distance(), between->Distance());
    // The navigator's own routes are left alone.
    EXPECT_EQ(navigator->RouteCount(), 0u);
}

TEST_F(RouteFromGpx, DetourSplitAtItsMiddleAndSnappedToARoad)
{
    const TPoint a = MapPoint(7.4165, 43.7290);
    const TPoint b = MapPoint(7.4250, 43.7380);
    const TPoint detour = MapPoint(7.4240, 43.7300);
    const std::unique_ptr<CRoute> direct = Route({a, b});
    std::vector<TPoint> line = PathPoints(*Route({a, detour}));
    const std::vector<TPoint> back = PathPoints(*Route({detour, b}));
    // The second leg starts where the first one ends, so its first point is left out to keep the
    // join from appearing twice.
    line.insert(line.end(), back.begin() + 1, back.end());
    ASSERT_GT(line.size(), 4u);

    // The whole line (end index one past its last point) against the direct route.
    const TTrackSection whole{line.front(), line.back(), 0, line.size(), false};
    std::vector<TTrackSection> pieces;
    framework->Map()->MatchTrackSection("en", *direct, TRouteProfile(), line, whole, pieces);
    // The direct route does not pass the detour, so the line must come back divided.
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.front().start, whole.start);
    EXPECT_EQ(pieces.back().end, whole.end);
    EXPECT_EQ(pieces.back().endIndex, line.size());
    // The pieces must cover the line without gap or overlap. For a line of 9 points, pieces 0 to 4
    // and 4 to 9 pass, while 0 to 4 and 5 to 9 do not.
    for (size_t i = 0; i < pieces.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_FALSE(pieces[i].done);
        if (i > 0)
        {
            EXPECT_EQ(pieces[i].start, pieces[i - 1].end);
            EXPECT_EQ(pieces[i].startIndex, pieces[i - 1].endIndex);
        }
    }

    // The line against its own route comes back whole and done.
    const std::unique_ptr<CRoute> following = Route({a, detour, b});
    // Emptied so that the count below is of this call's pieces alone.
    pieces.clear();
    framework->Map()->MatchTrackSection("en", *following, TRouteProfile(), line, whole, pieces);
    ASSERT_EQ(pieces.size(), 1u);
    EXPECT_EQ(pieces.front(), (TTrackSection{whole.start, whole.end, 0, line.size(), true}));

    // The route from the line passes the detour.
    const std::string gpx = Gpx(line, "rte", "rtept");
    // The stream is given a pointer into gpx, so the text is a named local that outlives it.
    TMemoryInputStream stream(gpx.data(), int64_t(gpx.size()));
    const std::unique_ptr<CRoute> route = navigator->CreateRouteFromGpx(TRouteProfile(), stream);
    TRouteNearestPoint nearest;
    // The middle is taken by index, not by distance. The assertion ends the test when no nearest
    // point is found, so nearest is not read unfilled.
    ASSERT_GE(route->NearestPoint(TPointFP(line[line.size() / 2].x, line[line.size() / 2].y), 0, 0, nearest), 0);
    EXPECT_LT(nearest.distance_from_route, 35);
    for (const auto& segment : route->Segments())
        EXPECT_EQ(segment->section, 0);
}

TEST_F(RouteFromGpx, LineBesideTheRouteIsFollowedWithinThirtyFiveMetresOnTheGround)
{
    const std::unique_ptr<CRoute> route = Route({MapPoint(7.4165, 43.7290), MapPoint(7.4250, 43.7380)});
    const std::vector<TPoint> path = PathPoints(*route);
    ASSERT_GT(path.size(), 10u);
    const CMapDataBase& database = *framework->Map()->MapDataBases().front();
    // Map units north that make a metre on the ground here: about 1.4 in Web Mercator metres.
    const TPoint middle = path[path.size() / 2];
    // Measures 10000 map units northward in metres and inverts the ratio, at the middle of the
    // route because the scale changes with latitude.
    const double unitsPerMetre =
        10000.0 / database.DistanceInMetres(middle, TPoint(middle.x, middle.y + 10000));
    // Makes sure that map and ground metres really differ here. At a ratio of 1.4 the 30 metre
    // case lies 42 projected metres away, so a limit of 35 applied to projected distance would
    // wrongly refuse it.
    ASSERT_GT(unitsPerMetre * database.PointUnitSize(), 1.2);
    // The route's points moved north on the ground: no point of such a line is farther from
    // the route than the move.
    const struct
    {
        double metres;
        // The cases stay clear of the limit itself: 34 metres must be followed and 80 must not.
        bool followed;
    } cases[] = {{0, true}, {20, true}, {30, true}, {34, true}, {80, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.metres);
        std::vector<TPoint> line;
        for (const TPoint& p : path)
            line.emplace_back(p.x, int32_t(std::lround(p.y + c.metres * unitsPerMetre)));
        // The end index here is that of the last point, while the detour test passes one past it.
        // Both forms are accepted, and a followed line returns the index it was given.
        const TTrackSection whole{line.front(), line.back(), 0, line.size() - 1, false};
        std::vector<TTrackSection> pieces;
        ASSERT_EQ(Galdrimon::Test::ThrownCode([&] {
                      framework->Map()->MatchTrackSection("en", *route, TRouteProfile(), line, whole, pieces);
                  }),
                  0u);
        if (c.followed)
        {
            ASSERT_EQ(pieces.size(), 1u);
            EXPECT_EQ(pieces.front(), (TTrackSection{whole.start, whole.end, 0, line.size() - 1, true}));
        }
        else
        {
            EXPECT_GE(pieces.size(), 2u);
            for (const TTrackSection& piece : pieces)
                EXPECT_FALSE(piece.done);
        }
    }
}

TEST_F(RouteFromGpx, DocumentsWithoutAUsableLineAndRouteXml)
{
    const TPoint a = MapPoint(7.4165, 43.7290);
    // Two waypoints do not make a line, and neither does a track of one point; both end with the
    // same code. Empty text has a code of its own.
    const struct
    {
        const char* what;
        std::string text;
        uint32_t code;
    } cases[] = {
        {"waypoints only", "<gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
                               "<wpt lat=\"43.729\" lon=\"7.4165\"/><wpt lat=\"43.738\" lon=\"7.425\"/></gpx>",
         6},
        {"one-point track", Gpx({a}, "trk", "trkpt"), 6},
        {"empty text", "", 15},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Galdrimon::Test::ThrownCode(
                      [&] { navigator->CreateRouteFromXml(TRouteProfile(), CString(c.text.c_str())); }),
                  c.code);
    }
    // Any failure will do here; the particular code is left open.
    EXPECT_NE(Galdrimon::Test::ThrownCode(
                  [&] { navigator->CreateRouteFromXml(TRouteProfile(), CString("/nonexistent/route.xml")); }),
              0u);

    // Route XML is read after the GPX reader refuses it.
    const std::unique_ptr<CRoute> route = Route({a, MapPoint(7.4250, 43.7380)});
    CMemoryOutputStream output;
    const CProjection& projection = *framework->Map()->MapDataBases().front()->Projection();
    ASSERT_EQ(route->WriteAsXml(output, projection).Code(), 0u);
    const std::string xml(output.Data().begin(), output.Data().end());
    const std::unique_ptr<CRoute> read = navigator->CreateRouteFromXml(TRouteProfile(), CString(xml.c_str()));
    EXPECT_EQ(read->Segments().size(), route->Segments().size());

    // Read and installed through the framework.
    ASSERT_EQ(framework->ReadRoute(CString(xml.c_str()), true).Code(), 0u);
    // Exactly one route: those created above went to the caller without being installed, and only
    // ReadRoute added its own.
    EXPECT_EQ(navigator->RouteCount(), 1u);
    EXPECT_TRUE(framework->NavigationEnabled());
}

} // namespace
} // namespace Galdrimon
