// Routes from outside: a GPX route or track followed over the map's roads, and route XML
// documents read as they stand.
#include "framework/navigator/Navigator.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/XmlReader.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/MapDataBase.h"

#include <algorithm>
#include <utility>

namespace Galdrimon
{

namespace
{

// Passes of splitting the line where the route strays from it.
constexpr int KMaxPasses = 8;
// The block cache of a route file.
constexpr size_t KFileBlockSize = 65536;
constexpr size_t KFileBlockCount = 32;

TRoutePoint RoutePointAt(const TPoint& point)
{
    TRoutePoint routePoint;
    routePoint.point = point;
    return routePoint;
}

} // namespace

std::unique_ptr<CRoute> CNavigator::CreateRouteFromGpx(const TRouteProfile& profile, MInputStream& stream)
{
    const std::shared_ptr<CProjection>& projection = FirstDataBase().Projection();
    if (!projection)
        throw TResult(KErrorNoProjection);
    TGpxData gpx;
    TXmlErrorLocation errorLocation;
    ReadGpx(gpx, *projection, stream, errorLocation);

    TRouteProfile working = profile;
    const std::vector<TPoint>* line = nullptr;
    if (!gpx.routes.empty())
        line = &gpx.routes.front().points;
    else if (!gpx.tracks.empty())
    {
        line = &gpx.tracks.front().points;
        // A dense recorded track is followed best by the shortest paths between its parts.
        working.shortest = true;
    }
    if (!line || line->size() < 2)
        throw TResult(KErrorNotFound);
    const std::vector<TPoint>& t = *line;

    // The router stays on the working profile for the whole operation: every route below
    // uses it, and switching profiles per route would recompile it and throw away the
    // router's cache of junction roads each time.
    struct TProfileHold
    {
        Router::CRouter& router;
        TRouteProfile saved;
        bool held = false;
        ~TProfileHold()
        {
            try
            {
                if (held)
                    router.SetProfile(saved, false);
            }
            catch (...)
            {
                // A destructor must not throw; route making sets its profile anew each time.
            }
        }
    } hold{*m_router, m_router->Profile()};
    hold.held = m_router->ProfileIsChangeable() && m_router->SetProfile(working, false).Code() == 0;

    std::vector<TTrackSection> sections = {TTrackSection{t.front(), t.back(), 0, t.size(), false}};
    std::unique_ptr<CRoute> wholeRoute;
    TTrackSection wholeSection{};
    std::vector<std::pair<TPoint, TPoint>> unroutable;
    for (int pass = 0; pass < KMaxPasses; pass++)
    {
        std::vector<TTrackSection> next;
        for (const TTrackSection& section : sections)
        {
            if (section.done)
            {
                next.push_back(section);
                continue;
            }
            // A section the router could not route is kept whole; routing it again in a later
            // pass would fail the same way.
            const std::pair<TPoint, TPoint> ends(section.start, section.end);
            if (std::find(unroutable.begin(), unroutable.end(), ends) != unroutable.end())
            {
                next.push_back(section);
                continue;
            }
            std::unique_ptr<CRoute> route;
            try
            {
                route = CreateRoute(working, {RoutePointAt(section.start), RoutePointAt(section.end)}, true, nullptr);
            }
            catch (const TResult&)
            {
                unroutable.push_back(ends);
                next.push_back(section);
                continue;
            }
            const size_t before = next.size();
            m_map->MatchTrackSection(m_locale, *route, working, t, section, next);
            // A section followed whole keeps its route: when it stays the only section, that
            // route is the one through the waypoints below.
            if (next.size() == before + 1 && next.back().done && next.back().start == section.start &&
                next.back().end == section.end)
            {
                wholeRoute = std::move(route);
                wholeSection = next.back();
            }
        }
        const bool unchanged = next.size() == sections.size();
        sections = std::move(next);
        if (unchanged)
            break;
    }

    std::unique_ptr<CRoute> route;
    if (sections.size() == 1 && wholeRoute && sections.front() == wholeSection)
        route = std::move(wholeRoute);
    else
    {
        std::vector<TRoutePoint> waypoints = {RoutePointAt(sections.front().start)};
        for (const TTrackSection& section : sections)
            waypoints.push_back(RoutePointAt(section.end));
        route = CreateRoute(working, waypoints, true, nullptr);
    }
    // One leg: the split points shape the route, they are no destinations.
    for (auto& segment : route->Segments())
        segment->section = 0;
    return route;
}

std::unique_ptr<CRoute> CNavigator::CreateRouteFromXml(const TRouteProfile& profile, const MString& text)
{
    if (text.Length() == 0)
        throw TResult(KErrorInvalidArgument);
    const std::string utf8 = text.ToUtf8();
    std::unique_ptr<MInputStream> stream;
    if (utf8.front() == '<')
        stream = std::make_unique<TMemoryInputStream>(utf8.data(), int64_t(utf8.size()));
    else
        stream = std::make_unique<CFileInputStream>(utf8, KFileBlockSize, KFileBlockCount);
    try
    {
        return CreateRouteFromGpx(profile, *stream);
    }
    catch (const TResult& result)
    {
        if (result.Code() != KErrorCorrupt)
            throw;
    }
    stream->Seek(0);
    return std::make_unique<CRoute>(*stream, *FirstDataBase().Projection());
}

void CNavigator::ReadRoute(const MString& text, bool replace)
{
    const CRoute* current = m_currentRoute ? m_currentRoute : (m_routes.empty() ? nullptr : m_routes.front().get());
    const TRouteProfile profile = current ? current->Profile() : TRouteProfile();
    InstallRoute(CreateRouteFromXml(profile, text), replace);
}

} // namespace Galdrimon
