// The navigator's routes shown as objects of the default writable map, the position on the
// route, route output as route XML or GPX, and distance and time texts in the locale.
#include "framework/Framework.h"

#include "base/MemoryStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/MapDataBase.h"
#include "framework/FrameworkNavigator.h"
#include "framework/navigator/Navigator.h"
#include "routing/InstructionText.h"
#include "routing/RoutePosition.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace Galdrimon
{

namespace
{

// Keeps two separate sets of objects in the data set. DisplayRoute and DeleteRoutes manage the
// route objects through the identifiers in m_routeDisplayIds, and DisplayRoute removes the earlier
// ones before it inserts new ones. ShowRoutePosition has its own point and line, whose identifiers
// it passes in again on each call. The distance and time texts serve callers and also become
// attributes of the displayed routes. Route output goes through one helper, into a partial file
// that is renamed or into memory. Failures inside DisplayRoute and DeleteRoutes come back as
// result codes, while ShowRoutePosition throws them.
constexpr uint32_t KRouteDisplayAttribute = 0x4000;
constexpr uint32_t KRoutePositionAttribute = 0x7000;
// The route index is added to KRouteDisplayAttribute, so 16 routes use 0x4000 to 0x400F and
// waypoints reach at most 0x4010, well below the value for the position. Check this distance
// before raising the limit.
constexpr size_t KMaxDisplayedRoutes = 16;

CString DecimalText(uint64_t value)
{
    return CString(std::to_string(value));
}

// Writes the route in the file type with the projection of the map's first database.
TResult WriteRouteAs(const CRoute& route, MOutputStream& stream, const CMap& map, int32_t fileType)
{
    // With several databases the projection of the first one counts. No database gives 6, and a
    // database without a projection gives 24.
    const std::vector<CMapDataBase*> databases = map.MapDataBases();
    if (databases.empty())
        return TResult(6);
    const std::shared_ptr<CProjection>& projection = databases.front()->Projection();
    if (!projection)
        return TResult(24);
    // Everything that is not route XML is written as GPX here, so callers must reject other file
    // types first, as WriteRoute and WriteRouteToString do.
    return fileType == KFileTypeRouteXml ? route.WriteAsXml(stream, *projection) : route.WriteAsGpx(stream, *projection);
}

} // namespace

bool CFramework::LocaleIsMetric() const
{
    // The comparison is exact: these three locales are non-metric, and any other, such as "en_AU"
    // or "de", is metric.
    return !(m_locale == "en" || m_locale == "en_GB" || m_locale == "en_US");
}

// The text is added behind what the string already holds; DistanceToString gets a bare distance by
// starting with a new string.
void CFramework::AppendDistanceText(CString& text, double metres, bool metric, bool abbreviate) const
{
    CInstructionTextBuilder builder(m_map->Abbreviations(m_locale), m_locale.c_str(), metric, abbreviate, true);
    builder.AppendDistance(metres);
    text.Append(builder.Text());
}

void CFramework::AppendTimeText(CString& text, double seconds) const
{
    // Unlike for distances, the caller has no say in units or abbreviation: both flags are fixed
    // here, and only the locale and the map's abbreviations vary.
    CInstructionTextBuilder builder(m_map->Abbreviations(m_locale), m_locale.c_str(), true, false, true);
    builder.AppendTime(seconds);
    text.Append(builder.Text());
}

CString CFramework::DistanceToString(double metres, bool metric, bool abbreviate) const
{
    CString text;
    AppendDistanceText(text, metres, metric, abbreviate);
    return text;
}

CString CFramework::TimeToString(double seconds) const
{
    CString text;
    AppendTimeText(text, seconds);
    return text;
}

CString CFramework::InstructionsAsText(const CRoute& route)
{
    return route.InstructionsAsText(*m_map, m_locale.c_str(), LocaleIsMetric(), false);
}

// The old objects go before anything is checked, so a call that returns 28 because there is no
// navigator or current route still clears the display. Hiding returns 0 even when nothing was
// shown.
TResult CFramework::DisplayRoute(bool show)
{
    uint64_t deleted = 0;
    if (!m_routeDisplayIds.empty())
    {
        // A failed deletion is not reported: the objects may have gone with their map.
        (void)m_dataSet->DeleteObjects(0, m_routeDisplayIds.data(), m_routeDisplayIds.size(), deleted, CString());
        // The identifiers are forgotten whether or not the deletion worked, so no later call tries
        // them again.
        m_routeDisplayIds.clear();
        if (deleted)
            m_drawn = 0;
    }
    const CNavigator* navigator = m_navigator ? m_navigator->navigator.get() : nullptr;
    if (!show || !navigator || !navigator->CurrentRoute())
    {
        // Hiding is announced only if something was really deleted; hiding a second time stays
        // silent.
        if (deleted)
            ObjectsChanged();
        return TResult(show ? 28 : 0);
    }
    return TResult(CatchResult([&] {
        const std::vector<TRoutePoint>& waypoints = navigator->Waypoints();
        const bool ends = waypoints.size() >= 2;
        const TPoint start = ends ? waypoints.front().point : TPoint(0, 0);
        const TPoint end = ends ? waypoints.back().point : TPoint(0, 0);
        // An identifier is recorded only after its insertion succeeded, and a failure throws out
        // of the whole display. Objects made before the failure stay listed, so the next
        // DisplayRoute or DeleteRoutes removes them.
        const auto insertPoint = [&](const char* layer, const TPoint& point, const CString& attributes,
                                     uint32_t integer) {
            uint64_t id = 0;
            const TResult code = m_dataSet->InsertPointObject(0, CString(layer), point, attributes, integer, id, false);
            if (code.Code())
                throw code;
            m_routeDisplayIds.push_back(id);
        };
        insertPoint("route-start", start, CString(), KRouteDisplayAttribute);
        insertPoint("route-end", end, CString(), KRouteDisplayAttribute);

        const bool metric = LocaleIsMetric();
        // Counts skipped routes too, so that waypoints get the value after the last route index.
        // With three routes the routes have 0x4000 to 0x4002 and the waypoints 0x4003, even if the
        // second route has an empty path.
        size_t examined = 0;
        for (size_t i = 0; i < navigator->RouteCount() && i < KMaxDisplayedRoutes; i++, examined++)
        {
            const CRoute* route = navigator->Route(i);
            if (!route || route->Path().PointCount() == 0)
                continue;
            CString attributes = DecimalText(i);
            attributes.SetAttribute(CString("_route:time"), TimeToString(route->Time()));
            attributes.SetAttribute(CString("_route:distance"), DistanceToString(route->Distance(), metric, true));
            attributes.SetAttribute(CString("_route:profile_number"), DecimalText(i));
            attributes.SetAttribute(CString("_route:profile_name"), CString(route->Profile().name));
            uint64_t id = 0;
            const TResult code = m_dataSet->InsertMapObject(0, CString("route"), route->Path(), attributes,
                                                            KRouteDisplayAttribute + uint32_t(i), id, false);
            if (code.Code())
                throw code;
            m_routeDisplayIds.push_back(id);
        }
        // The first and last waypoints are already shown as start and end; of four waypoints this
        // takes numbers 1 and 2. Writing j + 1 on the left avoids size() - 1, which would wrap
        // round for an empty list.
        for (size_t j = 1; j + 1 < waypoints.size(); j++)
        {
            CString attributes;
            attributes.SetAttribute(CString("_route:waypoint_number"), DecimalText(j));
            insertPoint("waypoint", waypoints[j].point, attributes, KRouteDisplayAttribute + uint32_t(examined));
        }
        // The first entry of m_routeProfiles is the main profile. SetStyleVariable sends its own
        // style notice if the map reports a change, apart from the object notice below.
        SetStyleVariable(CString("ROUTE_PROFILE"),
                         CString(m_routeProfiles.empty() ? std::string() : m_routeProfiles.front().name));
        ObjectsChanged();
    }));
}

// Throws its result codes, so a caller that must not throw has to catch them. The vector is an
// offset in map units from the point, not a second position.
void CFramework::ShowRoutePosition(const TPoint& point, const TPoint& vector)
{
    CString attributes;
    const CRoute* current = CurrentRoute();
    if (current)
        attributes.SetAttribute(CString("_route:profile_name"), CString(current->Profile().name));
    TResult code = m_dataSet->InsertPointObject(0, CString("route-position"), point, attributes,
                                                KRoutePositionAttribute, m_routePositionId, true);
    if (code.Code())
        throw code;
    TPoint direction = vector;
    if (direction.x == 0 && direction.y == 0 && m_routeVectorId != 0)
    {
        // Keep the last direction shown; when that object has gone (its map was replaced or
        // it was deleted), there is no direction and a new object is made.
        TResult loaded;
        std::unique_ptr<CMapObject> previous = m_dataSet->LoadMapObject(0, m_routeVectorId, loaded);
        // Only the shape inserted below, one contour of two points, can give a direction. Any
        // other shape leaves the direction at zero but keeps the identifier.
        if (!previous || loaded.Code())
            m_routeVectorId = 0;
        else if (previous->ContourCount() == 1 && previous->ContourAt(0).PointCount() == 2)
        {
            // An old line from (100, 200) to (130, 160) gives the direction (30, -40); at the new
            // position (500, 500) the line then ends at (530, 460).
            const auto contour = previous->ContourAt(0);
            const TOutlinePoint a = contour.PointAt(0);
            const TOutlinePoint b = contour.PointAt(1);
            direction = TPoint(b.x - a.x, b.y - a.y);
        }
    }
    // The far end in 64 bits: a point and vector near the limits of the map's coordinates
    // give 17 rather than a wrapped line.
    const int64_t endX = int64_t(point.x) + direction.x;
    const int64_t endY = int64_t(point.y) + direction.y;
    // For example, x = 2147483000 with a direction of 1000 gives 2147484000, which is above
    // INT32_MAX.
    if (endX < INT32_MIN || endX > INT32_MAX || endY < INT32_MIN || endY > INT32_MAX)
        throw TResult(17);
    COnCurveContour line;
    line.Points().push_back(point);
    line.Points().push_back(TPoint(int32_t(endX), int32_t(endY)));
    code = m_dataSet->InsertMapObject(0, CString("route-vector"), line, attributes, KRoutePositionAttribute,
                                      m_routeVectorId, true);
    if (code.Code())
        throw code;
    ObjectsChanged();
}

// The navigator forgets its routes before the notice is sent, so observers that ask for routes
// find none. The display is cleared even without a navigator; the position point and its line are
// not touched.
TResult CFramework::DeleteRoutes()
{
    return TResult(CatchResult([&] {
        if (m_navigator && m_navigator->navigator)
            m_navigator->navigator->ClearRoutesAndWaypoints();
        if (!m_routeDisplayIds.empty())
        {
            uint64_t deleted = 0;
            (void)m_dataSet->DeleteObjects(0, m_routeDisplayIds.data(), m_routeDisplayIds.size(), deleted,
                                           CString());
            m_routeDisplayIds.clear();
        }
        ObjectsChanged();
    }));
}

TResult CFramework::ViewRoute(uint64_t index, int32_t margin, int32_t minScaleDenominator)
{
    // An index without a route leaves the view as it is and counts as success.
    const CRoute* route = Route(index);
    if (!route)
        return TResult();
    std::unique_ptr<TGeometry> path;
    // Copying the path can throw, for instance when memory runs out, so it is done under
    // CatchResult and the view changes only once the copy is complete.
    const TResult code(CatchResult([&] { path = MakeRouteCopyPath(*route); }));
    if (code.Code())
        return code;
    return path ? SetView(*path, margin, minScaleDenominator) : TResult();
}

TResult CFramework::WriteRoute(const CRoute& route, const MString& fileName, int32_t fileType)
{
    if (fileType != KFileTypeRouteXml && fileType != KFileTypeGpx)
        return TResult(7);
    // The route goes to a file beside the target, which replaces it only when complete: a
    // failed write leaves an existing file as it was.
    const std::string target = fileName.ToUtf8();
    if (target.empty())
        return TResult(15);
    // The process number and the counter keep writers of the same target apart, between processes
    // and between threads. Process 412 writing "a.gpx" first uses "a.gpx.partial-412-1". The name
    // stays in the target's directory, so the rename does not cross file systems.
    static std::atomic<uint64_t> serial{0};
    const std::string partial = target + ".partial-" + std::to_string(getpid()) + "-" + std::to_string(++serial);
    uint32_t opened = 0;
    std::unique_ptr<CFileOutputStream> file = CFileOutputStream::New(opened, partial);
    if (!file)
        return TResult(opened ? opened : 6);
    TResult code = WriteRouteAs(route, *file, *m_map, fileType);
    // Closing counts as part of the writing: a code thrown here keeps the partial file from
    // replacing the target.
    if (!code.Code())
        code = TResult(CatchResult([&] { file->Close(); }));
    // The stream is destroyed before the file is renamed or removed.
    file.reset();
    std::error_code error;
    if (!code.Code())
    {
        std::filesystem::rename(partial, target, error);
        if (error)
            code = TResult(9);
    }
    // The removal has its own error, which is ignored so that the caller gets the code of the step
    // that failed first.
    if (code.Code())
        std::filesystem::remove(partial, error);
    return code;
}

TResult CFramework::WriteRouteToString(const CRoute& route, std::string& text, int32_t fileType)
{
    text.clear();
    if (fileType != KFileTypeRouteXml && fileType != KFileTypeGpx)
        return TResult(7);
    CMemoryOutputStream stream;
    TResult code;
    const TResult thrown(CatchResult([&] { code = WriteRouteAs(route, stream, *m_map, fileType); }));
    // The text takes whatever reached the stream, even after a failure, so it is complete only
    // when the returned code is 0.
    text.assign(stream.Data().begin(), stream.Data().end());
    // After a throw, code was never assigned and still says success, so the thrown code must be
    // looked at first.
    return thrown.Code() ? thrown : code;
}

} // namespace Galdrimon
