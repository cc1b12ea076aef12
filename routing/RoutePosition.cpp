/*
 * Finds positions on a route, from a point nearby or from a distance or time travelled, and words
 * a route point for display. Both searches walk the segments in order, keeping the distance e and
 * time f of those already passed, and fill the same result record. Within a segment they spread
 * distance and time evenly along the path, so a wait at the junction, which is part of the
 * segment's time, is spread too. The heading is set last, from the segment and line that were
 * found.
 */
#include "routing/RoutePosition.h"

#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/Route.h"
#include "routing/RoutingMap.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The heading of the path line at the result's line index.
void SetHeading(const COnCurveContour& path, TRouteNearestPoint& result)
{
    // The heading stays 0 when the line has no end point or both its points coincide. Otherwise it
    // is in radians, measured from the x axis towards the y axis.
    result.heading = 0;
    const auto& points = path.Points();
    if (result.line < 0 || size_t(result.line) + 1 >= points.size())
        return;
    const TPoint a = points[size_t(result.line)], b = points[size_t(result.line) + 1];
    // Converting to double before subtracting keeps the difference of two far-apart coordinates
    // from overflowing.
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    if (dx != 0 || dy != 0)
        result.heading = std::atan2(dy, dx);
}

// The position a distance (byTime false) or a time along the route.
int32_t PointAlong(const CRoute& route, double target, bool byTime, TRouteNearestPoint& result)
{
    result = TRouteNearestPoint();
    const auto& segments = route.Segments();
    if (segments.empty())
        return -1;
    // A target before the start or past the end is held at that end of the route.
    target = std::clamp(target, 0.0, byTime ? route.Time() : route.Distance());
    double e = 0, f = 0;
    for (size_t i = 0; i < segments.size(); i++)
    {
        const TRouteSegment& s = *segments[i];
        const double before = byTime ? f : e;
        const double amount = byTime ? s.time : s.distance;
        // A target exactly on a boundary stays at the end of the earlier segment. The last segment
        // is never skipped, so rounding in the sums cannot carry a target past the end without a
        // result.
        if (before + amount < target && i + 1 < segments.size())
        {
            e += s.distance;
            f += s.time;
            continue;
        }
        // With segments of 100 m in 10 s and 300 m in 20 s, the time 15 passes the first and gives
        // m = 5 / 20 = 0.25 in the second: segment_distance is 75 and distance 175. A segment with
        // no amount gives its start.
        const double m = amount > 0 ? (target - before) / amount : 0;
        result.segment = int32_t(i);
        result.segment_distance = m * s.distance;
        result.segment_time = m * s.time;
        result.distance = e + result.segment_distance;
        result.time = f + result.segment_time;
        int32_t line = 0;
        const TPointFP p = s.path.PointAtDistance(m * s.path.Length(), 0, &line);
        result.line = std::max(line, 0);
        result.x = p.x;
        result.y = p.y;
        SetHeading(s.path, result);
        return result.segment;
    }
    return -1;
}

} // namespace

int32_t CRoute::NearestPoint(const TPointFP& point, int32_t firstSection, double previousDistance,
                             TRouteNearestPoint& result) const
{
    result = TRouteNearestPoint();
    double e = 0, f = 0;
    double best = DBL_MAX;
    for (size_t i = 0; i < m_segments.size(); i++)
    {
        const TRouteSegment& s = *m_segments[i];
        // Segments of earlier sections cannot win but still count in e and f, so the result is
        // measured from the start of the route.
        if (s.section >= firstSection)
        {
            TPointFP nearest;
            double along = 0;
            int32_t line = -1;
            const double d =
                s.path.PointCount() ? s.path.DistanceToPoint(point, &nearest, &along, nullptr, &line) : DBL_MAX;
            if (d == DBL_MAX)
                continue;
            const double length = s.path.Length();
            const double o = length > 0 ? along / length : 0;
            const double u = o * s.distance;
            // Scores a candidate by its distance from the route plus a thousandth of its jump from
            // previousDistance, doubled for going back. This settles places the route passes
            // twice: from 5000, a spot at 5200 and 3 off scores 3.2 and beats one at 3000 and 1
            // off, which scores 4 + 1 = 5.
            double v = std::fabs(e + u - previousDistance) / 1000;
            if (previousDistance > e + u)
                v *= 2;
            v += d * m_scale;
            // On equal scores the later segment wins, so a point at a junction can be placed at
            // the start of the next segment, where PointAtDistance would stay on the earlier one.
            if (v <= best)
            {
                best = v;
                result.segment = int32_t(i);
                result.line = std::max(line, 0);
                result.x = nearest.x;
                result.y = nearest.y;
                result.distance_from_route = d * m_scale;
                result.distance = e + u;
                result.segment_distance = u;
                result.segment_time = o * s.time;
                result.time = f + result.segment_time;
            }
        }
        e += s.distance;
        f += s.time;
    }
    if (result.segment >= 0)
        SetHeading(m_segments[size_t(result.segment)]->path, result);
    return result.segment;
}

int32_t CRoute::PointAtDistance(double metres, TRouteNearestPoint& result) const
{
    return PointAlong(*this, metres, false, result);
}

int32_t CRoute::PointAtTime(double seconds, TRouteNearestPoint& result) const
{
    return PointAlong(*this, seconds, true, result);
}

// Prefers the label of the nearest labelled waypoint and falls back to the address. The result is
// empty if neither exists, and InstructionsAsText then leaves out its line naming start and end.
CString DescribeRoutePoint(const Router::MRoutingMap& map, const std::string& language, const TPoint& point)
{
    (void)language;
    const std::vector<CMapDataBase*> databases = map.MapDataBases();
    const double unit = databases.empty() || !databases.front() ? 1 : databases.front()->PointUnitSize();
    // With a unit size of 0.5 this reaches 50 units each way; without a database the unit counts
    // as 1.
    const int64_t r = int64_t(25 / unit);
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    Router::TMapQuery query;
    query.layers = {CString("pushpin waypoint")};
    // The sums are made in 64 bits and then clamped, so a point near the edge of the coordinate
    // range gets a smaller box instead of one that wraps round. The box is square, so its corners
    // lie about 1.4 times r away.
    query.clip = TRect(clamp(int64_t(point.x) - r), clamp(int64_t(point.y) - r), clamp(int64_t(point.x) + r),
                       clamp(int64_t(point.y) + r));
    std::vector<std::unique_ptr<CMapObject>> found;
    map.Find(query, found);
    const CMapObject* nearest = nullptr;
    double best = DBL_MAX;
    for (const auto& object : found)
    {
        if (object->Label().IsEmpty())
            continue;
        const double d = object->DistanceToPoint(TPointFP(point.x, point.y));
        if (d < best)
        {
            best = d;
            nearest = object.get();
        }
    }
    if (nearest)
        return CString(nearest->Label());
    CString street;
    if (map.GetAddressAtPoint(point, street))
        return street;
    return CString();
}

// The caller owns the returned geometry, which is built from the route's whole path in map
// coordinates.
std::unique_ptr<TGeometry> MakeRouteCopyPath(const CRoute& route)
{
    return std::make_unique<TGeometry>(route.Path(), KCoordTypeMap, false);
}

} // namespace Galdrimon
