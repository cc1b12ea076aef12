// Navigation through the framework along the car routes of a peer router (routino) on the
// Monaco map: routes made from its GPX tracks keep to them, and trips driven along its tracks
// arrive, rerouting wherever a track leaves the trip's route; the recorded track is GPX 1.1
// by the schema. Skipped when the extract, planetsplitter or routino-router is missing.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapDataBase.h"
#include "routing/RoutePosition.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

const char KTagging[] = "/usr/share/routino/tagging.xml";

// Trips across the built-up part of Monaco, in degrees: start and end.
const double KTrips[][4] = {
    {7.4165, 43.7290, 7.4250, 43.7380}, // Fontvieille to the casino
    {7.4250, 43.7380, 7.4330, 43.7460}, // the casino to Larvotto
    {7.4330, 43.7460, 7.4200, 43.7350}, // Larvotto to La Condamine
};

bool ProgramInstalled(const char* name)
{
    return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The track points of a GPX document, in degrees (longitude, latitude).
std::vector<TPointFP> TrackPoints(const std::string& gpx)
{
    std::vector<TPointFP> points;
    static const std::regex point("<trkpt lat=\"([-0-9.]+)\" lon=\"([-0-9.]+)\"");
    for (auto i = std::sregex_iterator(gpx.begin(), gpx.end(), point); i != std::sregex_iterator(); ++i)
        points.emplace_back(std::stod((*i)[2]), std::stod((*i)[1]));
    return points;
}

class FrameworkPeerTracks : public ::testing::Test
{
protected:
    // The peer's database is built once, its tracks read, and its folder removed at once.
    static void SetUpTestSuite()
    {
        if (Galdrimon::Test::MonacoParam().MapFileName.ToUtf8().empty())
        {
            skipReason = "the Monaco extract is not available";
            return;
        }
        if (!ProgramInstalled("planetsplitter") || !ProgramInstalled("routino-router") ||
            !std::filesystem::exists(KTagging))
        {
            skipReason = "planetsplitter or routino-router is not installed";
            return;
        }
        Galdrimon::Test::CTemporaryFolder folder("peer-tracks");
        const std::string osm = Galdrimon::Test::MonacoOsmFile();
        const std::string split = "planetsplitter --dir='" + folder.Path() + "' --tagging=" + KTagging + " '" + osm +
                                  "' >/dev/null 2>&1";
        if (std::system(split.c_str()) != 0)
        {
            skipReason = "planetsplitter failed";
            return;
        }
        for (const auto& trip : KTrips)
        {
            char command[1024];
            std::snprintf(command, sizeof command,
                          "routino-router --dir='%s' --transport=motorcar --quickest --output-gpx-track "
                          "--output-stdout --lon1=%.6f --lat1=%.6f --lon2=%.6f --lat2=%.6f > '%s' 2>/dev/null",
                          folder.Path().c_str(), trip[0], trip[1], trip[2], trip[3], (folder / "track.gpx").c_str());
            const std::string gpx = std::system(command) == 0 ? ReadFile(folder / "track.gpx") : std::string();
            tracks.push_back(gpx);
        }
    }
    static void TearDownTestSuite() { tracks.clear(); }

    void SetUp() override
    {
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        TResult code;
        framework = CFramework::Create(code, Galdrimon::Test::MonacoParam());
        ASSERT_TRUE(framework) << code.Code();
        observer = std::make_shared<Galdrimon::Test::CStateRecorder>();
        framework->AddObserver(observer);
    }

    // Ground metres from a map point to the route.
    double MetresFromRoute(const CRoute& route, const TPoint& p) const
    {
        TRouteNearestPoint nearest;
        if (route.NearestPoint(TPointFP(p.x, p.y), 0, 0, nearest) < 0)
            return 1e300;
        return framework->Map()->MapDataBases().front()->DistanceInMetres(
            p, TPoint(int32_t(std::lround(nearest.x)), int32_t(std::lround(nearest.y))));
    }

    TPoint MapPoint(const TPointFP& degrees) const
    {
        double x = degrees.x, y = degrees.y;
        framework->Map()->ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeMap);
        return TPoint(int32_t(std::lround(x)), int32_t(std::lround(y)));
    }

    static std::string skipReason;
    static std::vector<std::string> tracks;
    std::unique_ptr<CFramework> framework;
    std::shared_ptr<Galdrimon::Test::CStateRecorder> observer;
};

std::string FrameworkPeerTracks::skipReason;
std::vector<std::string> FrameworkPeerTracks::tracks;

TEST_F(FrameworkPeerTracks, RoutesFromTheTracksKeepToThemInOneSection)
{
    CNavigator& navigator = framework->EnsureNavigator();
    for (size_t trip = 0; trip < tracks.size(); trip++)
    {
        SCOPED_TRACE(trip);
        const std::vector<TPointFP> points = TrackPoints(tracks[trip]);
        ASSERT_GT(points.size(), 10u) << "no track from routino-router";
        std::unique_ptr<CRoute> route;
        ASSERT_EQ(CatchResult([&] {
                      route = navigator.CreateRouteFromXml(TRouteProfile(), CString(tracks[trip].c_str()));
                  }),
                  0u);
        ASSERT_FALSE(route->Segments().empty());
        for (const auto& segment : route->Segments())
            EXPECT_EQ(segment->section, 0);
        size_t near = 0;
        for (const TPointFP& p : points)
            near += MetresFromRoute(*route, MapPoint(p)) < 35;
        EXPECT_GE(double(near), 0.95 * double(points.size())) << near << " of " << points.size();
    }
}

TEST_F(FrameworkPeerTracks, TripsDrivenAlongTheTracksArriveReroutingWhereTheyLeaveTheRoute)
{
    framework->StartTracking();
    double time = 1000;
    // With the navigator's own time off the route before rerouting, a track that leaves the
    // trip's route for a moment (routino turns round by a loop where our route turns in the
    // road) comes back onto it without a new route; with none, every time off the route
    // makes a new one.
    for (const int32_t tolerance : {TNavigatorParam().RouteTimeTolerance, 0})
        for (size_t trip = 0; trip < tracks.size(); trip++)
        {
            SCOPED_TRACE(::testing::Message() << "seconds off the route " << tolerance << ", trip " << trip);
            const std::vector<TPointFP> track = TrackPoints(tracks[trip]);
            ASSERT_GT(track.size(), 10u) << "no track from routino-router";
            framework->SetRouteTimeTolerance(tolerance);
            ASSERT_EQ(framework
                          ->StartNavigation(track.front().x, track.front().y, KCoordTypeDegrees, track.back().x,
                                            track.back().y, KCoordTypeDegrees)
                          .Code(),
                      0u);
            observer->states.clear();
            // Fixes one second apart at 30 km/h along the peer's track.
            for (const TPointFP& p : Galdrimon::Test::PointsAlong(track, 30 / 3.6))
                ASSERT_EQ(framework->Navigate(Galdrimon::Test::PositionFix(p, time++, 30)).Code(), 0u);
            const std::vector<int>& states = observer->states;
            ASSERT_FALSE(states.empty());
            EXPECT_EQ(states.back(), int(TNavigationState::Arrival)) << ::testing::PrintToString(states);
            if (tolerance != 0)
                continue;
            // Every time the vehicle leaves the route it is rerouted (4, then 5; the new
            // route's reset reports 1 between them) before it is back on a route.
            for (size_t i = 0; i < states.size(); i++)
                if (states[i] == int(TNavigationState::OffRoute))
                {
                    bool rerouting = false;
                    size_t j = i + 1;
                    for (; j < states.size() && (states[j] == int(TNavigationState::OffRoute) ||
                                                 states[j] == int(TNavigationState::ReRouteNeeded) ||
                                                 states[j] == int(TNavigationState::NoPosition));
                         j++)
                        rerouting = rerouting || states[j] == int(TNavigationState::ReRouteNeeded);
                    EXPECT_TRUE(rerouting && j < states.size() && states[j] == int(TNavigationState::NewRoute))
                        << "state " << i << " of " << ::testing::PrintToString(states);
                }
        }

    // The recorded track is GPX 1.1 by the schema.
    const std::string schema = std::string(GALDRIMON_SHARED_DATA) + "/gpx/gpx-1.1.xsd";
    if (!std::filesystem::exists(schema) || !ProgramInstalled("xmllint"))
        GTEST_SKIP() << "xmllint or the GPX schema is not available";
    Galdrimon::Test::CTemporaryFolder folder("peer-track-gpx");
    const std::string file = folder / "track.gpx";
    ASSERT_EQ(framework->WriteTrackAsGpx(CString(file.c_str())).Code(), 0u);
    const std::string written = ReadFile(file);
    size_t written_points = 0;
    for (size_t at = written.find("<trkpt "); at != std::string::npos; at = written.find("<trkpt ", at + 1))
        written_points++;
    EXPECT_GT(written_points, 100u);
    const std::string command = "xmllint --nonet --noout --schema '" + schema + "' '" + file + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << written.substr(0, 2000);
}

} // namespace
} // namespace Galdrimon
