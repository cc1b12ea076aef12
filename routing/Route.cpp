/*
 * Copies, filters, joins and empties routes, and fills waypoint lists from callers' arrays. A
 * route owns its segments through unique pointers, so segments taken from another route are cloned
 * and the two never share one. Segments, whole path and totals are stored separately and have to
 * be changed together.
 */
#include "routing/Route.h"

namespace Galdrimon
{

std::unique_ptr<CRoute> CRoute::Copy() const
{
    // The constructor carries over profile and scale; the other members are copied one by one, so
    // a member added to the class needs its own line here.
    auto copy = std::make_unique<CRoute>(m_profile, m_scale);
    copy->m_segments.reserve(m_segments.size());
    for (const auto& segment : m_segments)
        copy->m_segments.push_back(std::make_unique<TRouteSegment>(*segment));
    copy->m_distance = m_distance;
    copy->m_time = m_time;
    copy->m_path = m_path;
    copy->m_startContinuation = m_startContinuation;
    copy->m_endContinuation = m_endContinuation;
    return copy;
}

std::unique_ptr<CRoute> CRoute::CopyWithoutRestrictedSegments() const
{
    auto copy = std::make_unique<CRoute>(m_profile, m_scale);
    for (const auto& segment : m_segments)
    {
        if (segment->restricted)
            continue;
        auto& points = copy->m_path.Points();
        const auto& own = segment->path.Points();
        // For an empty path the offset stays 0, since begin() + 1 would pass its end.
        points.insert(points.end(), own.begin() + (copy->m_segments.empty() || own.empty() ? 0 : 1), own.end());
        copy->m_distance += segment->distance;
        copy->m_time += segment->time;
        copy->m_segments.push_back(std::make_unique<TRouteSegment>(*segment));
    }
    // Tests the ends of this route, not of the copy: once the first segment is dropped, the copy
    // starts farther on, where this continuation does not join.
    if (!m_segments.empty() && !m_segments.front()->restricted)
        copy->m_startContinuation = m_startContinuation;
    if (!m_segments.empty() && !m_segments.back()->restricted)
        copy->m_endContinuation = m_endContinuation;
    return copy;
}

void CRoute::Clear(bool resetProfile)
{
    m_segments.clear();
    m_distance = 0;
    m_time = 0;
    m_path.Clear();
    if (resetProfile)
        m_profile = TRouteProfile();
}

void CRoute::Append(const CRoute& other)
{
    m_segments.reserve(m_segments.size() + other.m_segments.size());
    for (const auto& segment : other.m_segments)
        m_segments.push_back(std::make_unique<TRouteSegment>(*segment));
    // The path is added whole, its first point included: A B followed by B C gives A B B C.
    m_path.Points().insert(m_path.Points().end(), other.m_path.Points().begin(), other.m_path.Points().end());
    m_distance += other.m_distance;
    m_time += other.m_time;
}

TRouteWaypointSet::TRouteWaypointSet(const std::vector<double>& points, int32_t coordinateType,
                                     const TLocationMatchParam& match)
    : TRouteWaypointSet(points.data(), points.size() / 2, coordinateType, match)
{
}

TRouteWaypointSet::TRouteWaypointSet(const double* x, const double* y, size_t strideInBytes, size_t count,
                                     int32_t coordinateType, const TLocationMatchParam& match)
    : coordinate_type(coordinateType)
{
    waypoints.reserve(count);
    // Byte pointers make the stride count bytes: for interleaved pairs y is x + 1 and the stride
    // 16, so point 2 is read 32 bytes in. Each address must be aligned for a double.
    const auto* xs = reinterpret_cast<const unsigned char*>(x);
    const auto* ys = reinterpret_cast<const unsigned char*>(y);
    for (size_t i = 0; i < count; i++)
    {
        TRouteWaypoint w;
        w.x = *reinterpret_cast<const double*>(xs + i * strideInBytes);
        w.y = *reinterpret_cast<const double*>(ys + i * strideInBytes);
        w.match = match;
        waypoints.push_back(w);
    }
}

TRouteWaypointSet::TRouteWaypointSet(const double* points, size_t count, int32_t coordinateType,
                                     const TLocationMatchParam& match)
    : coordinate_type(coordinateType)
{
    waypoints.reserve(count);
    // Reads 2 * count values; the headings stay (0, 0), meaning none.
    for (size_t i = 0; i < count; i++)
    {
        TRouteWaypoint w;
        w.x = points[2 * i];
        w.y = points[2 * i + 1];
        w.match = match;
        waypoints.push_back(w);
    }
}

} // namespace Galdrimon
