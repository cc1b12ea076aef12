// bench-library: framework
// Simulated drives with the navigator over a compiled map:
//
//   navigate_bench [-profile=car|walk|bike] [-language=L] [-speed=KMH] [-interval=S]
//                  [-noise=M] [-seed=N] [-simulate=OUT.gpx] [-route=OUT.gpx]
//                  MAP (TRACK.gpx | LON,LAT...)
//
// A navigator with the A* router routes through the points (degrees), or between the two ends
// of the first track of a GPX file. The fixes are the track's points, or else points every S
// seconds (default 1) at KMH (default 30) along the route, carrying that speed and the
// route's course, each moved sideways by up to M metres (default 0; uniform, seeded by N);
// -simulate writes them as a GPX track. Fix i has the time i x S.
//
// Output (tab-separated per fix): "state N" at each change of the navigation state;
// "fix I ACCEPTED STATE SECONDS_LEFT TURN_TYPE TURN_METRES TEXT" per fix (ACCEPTED 0 or 1,
// the first turn last reported); at the end "route METRES SECONDS SEGMENTS". -route writes the
// route as GPX. On stderr, the fixes per second of Navigate. A failure prints "error: " and
// the result text on standard error and exits with the result code (15 for a bad command
// line; 1 for codes that do not fit an exit status).
#include "base/FileInputStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/GpxTrack.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "base/XmlReader.h"
#include "routing/RoadObjects.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TOptions
{
    std::string profile = "car";
    std::string language;
    double speed = 30;
    double interval = 1;
    double noise = 0;
    uint32_t seed = 0;
    std::string simulate;
    std::string route;
    std::string map;
    std::string track;
    std::vector<std::pair<double, double>> points;
};

[[noreturn]] void Usage(const std::string& problem)
{
    std::fprintf(stderr,
                 "error: %s\n"
                 "usage: navigate_bench [-profile=car|walk|bike] [-language=L] [-speed=KMH] [-interval=S]\n"
                 "                      [-noise=M] [-seed=N] [-simulate=OUT.gpx] [-route=OUT.gpx]\n"
                 "                      MAP (TRACK.gpx | LON,LAT...)\n",
                 problem.c_str());
    std::exit(int(KErrorInvalidArgument));
}

// A whole number text; false for anything else.
bool ParseNumber(const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod(text, &end);
    return end != text && *end == 0 && std::isfinite(value);
}

bool ParsePoint(const std::string& text, std::pair<double, double>& point)
{
    const size_t comma = text.find(',');
    if (comma == std::string::npos)
        return false;
    return ParseNumber(text.substr(0, comma).c_str(), point.first) &&
           ParseNumber(text.substr(comma + 1).c_str(), point.second) && std::fabs(point.first) <= 180 &&
           std::fabs(point.second) <= 90;
}

TOptions ParseCommandLine(int argc, char** argv)
{
    TOptions options;
    std::vector<std::string> rest;
    for (int i = 1; i < argc; i++)
    {
        const std::string arg = argv[i];
        const auto value = [&](const char* name) -> const char* {
            const size_t n = std::strlen(name);
            return arg.compare(0, n, name) == 0 ? arg.c_str() + n : nullptr;
        };
        const auto number = [&](const char* v, double low, double high) {
            double x = 0;
            if (!ParseNumber(v, x) || x < low || x > high)
                Usage("bad value in " + arg);
            return x;
        };
        if (const char* v = value("-profile="))
        {
            options.profile = v;
            if (options.profile != "car" && options.profile != "walk" && options.profile != "bike")
                Usage("unknown profile " + arg);
        }
        else if (const char* v = value("-language="))
            options.language = v;
        else if (const char* v = value("-speed="))
            options.speed = number(v, 0.1, 1000);
        else if (const char* v = value("-interval="))
            options.interval = number(v, 0.01, 3600);
        else if (const char* v = value("-noise="))
            options.noise = number(v, 0, 10000);
        else if (const char* v = value("-seed="))
            options.seed = uint32_t(number(v, 0, 4294967295.0));
        else if (const char* v = value("-simulate="))
            options.simulate = v;
        else if (const char* v = value("-route="))
            options.route = v;
        else if (arg.size() > 1 && arg[0] == '-' && !(arg[1] >= '0' && arg[1] <= '9') && arg[1] != '.')
            Usage("unknown option " + arg);
        else
            rest.push_back(arg);
    }
    if (rest.size() < 2)
        Usage("a map and a track or at least two points are needed");
    options.map = rest[0];
    if (rest.size() == 2 && rest[1].find(',') == std::string::npos)
        options.track = rest[1];
    else
    {
        for (size_t i = 1; i < rest.size(); i++)
        {
            std::pair<double, double> point;
            if (!ParsePoint(rest[i], point))
                Usage("not a point: " + rest[i]);
            options.points.push_back(point);
        }
        if (options.points.size() < 2)
            Usage("at least two points are needed");
    }
    return options;
}

// Prints each change of state, keeps the first turn reported last.
class CPrintingObserver : public MNavigatorObserver
{
public:
    void OnState(TNavigationState state) override { std::printf("state %u\n", unsigned(state)); }
    void OnTurns(const TTurnInstruction& first, const TTurnInstruction*, const TTurnInstruction*) override
    {
        turn = first;
    }
    TTurnInstruction turn;
};

int Run(const TOptions& options)
{
    // Opened through the engine, as the library opens maps: a missing file gives 63.
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::vector<std::shared_ptr<CMapDataBase>> databases{engine->OpenMapDataBase(CString(options.map.c_str()))};
    auto map = std::make_shared<CMap>(databases, engine);
    CMapDataBase& db = *databases.front();
    if (!db.Projection())
        throw TResult(KErrorNoProjection);

    std::vector<TRoutePoint> waypoints;
    std::vector<TPoint> trackPoints;
    if (!options.track.empty())
    {
        CFileInputStream stream(options.track, 65536, 4);
        TGpxData gpx;
        TXmlErrorLocation where;
        ReadGpx(gpx, *db.Projection(), stream, where);
        if (gpx.tracks.empty() || gpx.tracks.front().points.size() < 2)
            throw TResult(KErrorInvalidArgument);
        trackPoints = gpx.tracks.front().points;
        for (const TPoint& p : {trackPoints.front(), trackPoints.back()})
        {
            TRoutePoint point;
            point.point = p;
            waypoints.push_back(point);
        }
    }
    else
        for (const auto& [lon, lat] : options.points)
        {
            TRoutePoint point;
            point.point = db.DegreesToMapPointInt(lon, lat);
            waypoints.push_back(point);
        }

    CNavigator navigator(map, ERouterAStar, true);
    CPrintingObserver observer;
    navigator.SetObserver(&observer);
    navigator.SetLocale(options.language);
    const int32_t profileType = options.profile == "walk" ? TRouteProfile::KWalk
                                : options.profile == "bike" ? TRouteProfile::KBicycle
                                                            : TRouteProfile::KCar;
    navigator.SetMainRouteProfile(TRouteProfile(profileType));
    navigator.SetWaypoints(waypoints);
    const CRoute& route = *navigator.CurrentRoute();

    // The fixes: the track's points, or points along the route.
    std::vector<TNavigationData> fixes;
    TTrackSegments simulated(1);
    if (!trackPoints.empty())
        for (size_t i = 0; i < trackPoints.size(); i++)
        {
            const TPointFP degrees = db.MapPointToDegrees(trackPoints[i]);
            TNavigationData fix;
            fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid;
            fix.Longitude = degrees.x;
            fix.Latitude = degrees.y;
            fix.Time = double(i) * options.interval;
            fixes.push_back(fix);
        }
    else
    {
        std::mt19937 random(options.seed);
        std::uniform_real_distribution<double> sideways(-options.noise, options.noise);
        const double step = options.speed / 3.6 * options.interval;
        for (size_t i = 0;; i++)
        {
            const double along = std::min(double(i) * step, route.Distance());
            TRouteNearestPoint at;
            route.PointAtDistance(along, at);
            const TPoint p(int32_t(std::lround(at.x)), int32_t(std::lround(at.y)));
            const double unitsPerMetre =
                1000 / std::max(1e-9, db.DistanceInMetres(p, TPoint(p.x + 1000, p.y)));
            const double offset = options.noise > 0 ? sideways(random) * unitsPerMetre : 0;
            const TPoint moved(int32_t(std::lround(at.x - std::sin(at.heading) * offset)),
                               int32_t(std::lround(at.y + std::cos(at.heading) * offset)));
            const TPointFP degrees = db.MapPointToDegrees(moved);
            TNavigationData fix;
            fix.Validity = TNavigationData::KPositionValid | TNavigationData::KTimeValid |
                           TNavigationData::KSpeedValid | TNavigationData::KCourseValid;
            fix.Longitude = degrees.x;
            fix.Latitude = degrees.y;
            fix.Time = double(i) * options.interval;
            fix.Speed = options.speed;
            fix.Course = PointAzimuth(db, at.x, at.y, at.x + 1000 * std::cos(at.heading),
                                      at.y + 1000 * std::sin(at.heading), 2);
            fixes.push_back(fix);
            simulated.front().push_back({degrees.x, degrees.y, fix.Time});
            if (along >= route.Distance())
                break;
        }
    }

    double navigateSeconds = 0;
    for (size_t i = 0; i < fixes.size(); i++)
    {
        const auto start = std::chrono::steady_clock::now();
        const CNavigator::TNavigateResult result = navigator.Navigate(fixes[i], true);
        navigateSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("fix\t%zu\t%d\t%u\t%.0f\t%d\t%.0f\t%s\n", i, result.Accepted ? 1 : 0,
                    unsigned(navigator.NavigationState()), navigator.TimeToDestination(), int(observer.turn.turn.type),
                    observer.turn.distance, observer.turn.text.ToUtf8().c_str());
    }
    const CRoute& last = *navigator.CurrentRoute();
    std::printf("route %.0f %.0f %zu\n", last.Distance(), last.Time(), last.Segments().size());
    if (navigateSeconds > 0)
        std::fprintf(stderr, "navigate: %.0f fixes/s\n", double(fixes.size()) / navigateSeconds);

    if (!options.simulate.empty() && trackPoints.empty())
    {
        CFileOutputStream out(options.simulate);
        WriteGpxTrack(simulated, out);
        out.Close();
    }
    if (!options.route.empty())
    {
        CFileOutputStream out(options.route);
        if (const TResult result = last.WriteAsGpx(out, *db.Projection()))
            throw result;
        out.Close();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const TOptions options = ParseCommandLine(argc, argv);
    uint32_t code = CatchResult([&] { Run(options); });
    if (code == 0)
        return 0;
    std::fprintf(stderr, "error: %s\n", ErrorText(code).c_str());
    return code < 256 ? int(code) : 1;
}
