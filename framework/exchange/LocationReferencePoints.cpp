/*
 * Turns a route into reference points measured on the ground, and finds how far along the same
 * walk a map point lies. Pieces lists the paths to walk, and CGroundPath measures each one,
 * keeping map points, degrees and cumulative metres under the same index. RouteLrps and
 * GroundDistanceAlong both take their walk from Pieces, so a distance from one can be compared
 * with the steps of the other. The pieces point into the route, which must stay alive and
 * unchanged meanwhile.
 */
#include "framework/exchange/LocationReferencePoints.h"

#include "geometry/Geodesy.h"
#include "geometry/Path.h"
#include "routing/Route.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace Galdrimon::OpenLR
{

namespace
{

constexpr double KLongestStep = 15000;
constexpr double KBearingSpan = 20;

// One piece of the walk: a path, its road word, and whether it is a continuation (whose
// LRPs after the first carry no road class).
struct TPiece
{
    const MContour* path = nullptr;
    uint32_t road_word = 0;
    bool continuation = false;
};

// A path measured on the ground: its map points, their degrees and the cumulative ground
// distance at each.
class CGroundPath
{
public:
    CGroundPath(const MContour& path, const TPointConverter& converter) : m_converter(converter)
    {
        for (size_t i = 0; i < path.PointCount(); i++)
        {
            TOutlinePoint p = path.PointAt(i);
            m_map.emplace_back(double(p.x), double(p.y));
            m_degrees.push_back(ToDegrees(m_map.back()));
            m_along.push_back(i == 0 ? 0.0
                                     : m_along.back() + GreatCircleDistance(m_degrees[i - 1].x, m_degrees[i - 1].y,
                                                                            m_degrees[i].x, m_degrees[i].y));
        }
    }

    double Length() const { return m_along.empty() ? 0 : m_along.back(); }

    // The point (degrees) at a ground distance, held within the path.
    TDegreePoint At(double distance) const
    {
        distance = std::clamp(distance, 0.0, Length());
        // Finds the first vertex beyond the distance, so vertices repeated at one distance are
        // passed over and span is above 0. With distances 0, 100 and 300, a distance of 150 gives
        // i = 2 and f = 50 / 200 = 0.25.
        size_t i = size_t(std::upper_bound(m_along.begin(), m_along.end(), distance) - m_along.begin());
        if (i >= m_along.size())
            return m_degrees.back();
        if (i == 0)
            return m_degrees.front();
        double span = m_along[i] - m_along[i - 1];
        double f = span > 0 ? (distance - m_along[i - 1]) / span : 0;
        if (f <= 0)
            return m_degrees[i - 1];
        // Interpolates in map units and converts afterwards, so the point lies on the straight map
        // line between the vertices.
        TDegreePoint a = m_map[i - 1], b = m_map[i];
        return ToDegrees(TDegreePoint(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f));
    }

    // The ground distance along the path of the position nearest a map point, and the
    // squared map distance to it.
    double Nearest(const TDegreePoint& point, double& squaredDistance) const
    {
        squaredDistance = std::numeric_limits<double>::infinity();
        double best = 0;
        for (size_t i = 0; i + 1 < m_map.size(); i++)
        {
            TDegreePoint a = m_map[i], b = m_map[i + 1];
            double dx = b.x - a.x, dy = b.y - a.y, len2 = dx * dx + dy * dy;
            // f is the nearest position as a share of the edge, held to its ends; a zero-length
            // edge uses its start. The same share of the edge's ground length then gives metres.
            double f = len2 > 0 ? std::clamp(((point.x - a.x) * dx + (point.y - a.y) * dy) / len2, 0.0, 1.0) : 0;
            double ex = a.x + dx * f - point.x, ey = a.y + dy * f - point.y;
            if (ex * ex + ey * ey < squaredDistance)
            {
                squaredDistance = ex * ex + ey * ey;
                best = m_along[i] + (m_along[i + 1] - m_along[i]) * f;
            }
        }
        if (m_map.size() == 1)
        {
            double ex = m_map[0].x - point.x, ey = m_map[0].y - point.y;
            squaredDistance = ex * ex + ey * ey;
        }
        return best;
    }

private:
    TDegreePoint ToDegrees(TDegreePoint p) const
    {
        if (TResult r = m_converter(p.x, p.y, 2, 0))
            throw r;
        return p;
    }

    const TPointConverter& m_converter;
    std::vector<TDegreePoint> m_map;
    std::vector<TDegreePoint> m_degrees;
    std::vector<double> m_along;
};

double Bearing(const TDegreePoint& from, const TDegreePoint& to)
{
    if (from.x == to.x && from.y == to.y)
        return 0;
    double a = GreatCircleAzimuth(from.x, from.y, to.x, to.y);
    if (a < 0)
        a += 360;
    return a;
}

std::vector<TPiece> Pieces(const CRoute& route)
{
    std::vector<TPiece> pieces;
    const auto& segments = route.Segments();
    // Continuations are added inside the loop, so a route without segments gives no pieces even
    // when it has continuations.
    for (size_t s = 0; s < segments.size(); s++)
    {
        if (segments[s]->path.PointCount() < 2)
            throw TResult(KErrorCorrupt);
        if (s == 0 && route.StartContinuation().length > 0)
            pieces.push_back({&route.StartContinuation().contour, route.StartContinuation().last_road_word, true});
        pieces.push_back({&segments[s]->path, segments[s]->type, false});
        if (s + 1 == segments.size() && route.EndContinuation().length > 0)
            pieces.push_back({&route.EndContinuation().contour, route.EndContinuation().first_road_word, true});
    }
    return pieces;
}

} // namespace

void RoadClass(uint32_t roadWord, int32_t& frc, int32_t& fow)
{
    switch (roadWord & 0xF80)
    {
    case 0x100: frc = 0; fow = 1; break;
    case 0x200: frc = 1; fow = 2; break;
    case 0x280: frc = 2; fow = 3; break;
    case 0x300: frc = 3; fow = 3; break;
    case 0x380: frc = 4; fow = 3; break;
    case 0x400: frc = 5; fow = 3; break;
    case 0x480: frc = 6; fow = 3; break;
    default: frc = 7; fow = 3; break;
    }
    // These bits override the form set by the class: 0x304 gives FRC 3 and FOW 4, 0x340 gives FRC
    // 3 and FOW 6. With both set, 0x4 wins.
    if (roadWord & 0x4)
        fow = 4;
    else if (roadWord & 0x40)
        fow = 6;
}

std::vector<TLocationReferencePoint> RouteLrps(const CRoute& route, const TPointConverter& converter)
{
    std::vector<TLocationReferencePoint> lrps;
    // The last piece with any length, to close the sequence even when the pieces after it
    // have none.
    std::optional<CGroundPath> lastWithLength;
    int32_t lastFrc = 7, lastFow = 3;
    for (const TPiece& piece : Pieces(route))
    {
        CGroundPath path(*piece.path, converter);
        double m = path.Length();
        if (!(m > 0))
            continue;
        int32_t frc, fow;
        RoadClass(piece.road_word, frc, fow);
        // A piece of 40,000 m gives LRPs at 0, 15,000 and 30,000 with distances 15,000, 15,000 and
        // 10,000. Stepping starts afresh in each piece, so no step spans two pieces.
        for (double l = 0; l < m;)
        {
            double o = std::min(m, l + KLongestStep);
            double b = std::min(o, l + KBearingSpan);
            TLocationReferencePoint lrp;
            lrp.position = path.At(l);
            lrp.frc = frc;
            lrp.fow = fow;
            lrp.bearing = Bearing(lrp.position, path.At(b));
            // Past the start l is at least 15,000, so looking back 20 m stays within the piece. At
            // its start the bearing is reversed instead: 270 becomes 90.
            lrp.back_bearing = l > 0 ? Bearing(lrp.position, path.At(l - KBearingSpan))
                                     : std::fmod(lrp.bearing + 180, 360);
            lrp.distance = o - l;
            lrps.push_back(lrp);
            // Taken before a continuation's class is blanked, so the closing LRP repeats the class
            // of the LRP just before it.
            lastFrc = frc;
            lastFow = fow;
            if (piece.continuation)
            {
                frc = 7;
                fow = 0;
            }
            l = o;
        }
        // The copy must outlive this turn of the loop. The reference member rules out assignment,
        // hence emplace.
        lastWithLength.emplace(path);
    }
    if (!lastWithLength)
        throw TResult(KErrorCorrupt);
    double m = lastWithLength->Length();
    TLocationReferencePoint last;
    last.position = lastWithLength->At(m);
    last.frc = lastFrc;
    last.fow = lastFow;
    last.bearing = Bearing(last.position, lastWithLength->At(m - KBearingSpan));
    last.back_bearing = last.bearing;
    last.last = true;
    lrps.push_back(last);
    return lrps;
}

double GroundDistanceAlong(const CRoute& route, const TPoint& point, const TPointConverter& converter)
{
    double before = 0, best = 0, bestSquared = std::numeric_limits<double>::infinity();
    for (const TPiece& piece : Pieces(route))
    {
        CGroundPath path(*piece.path, converter);
        double squared;
        double along = path.Nearest(TDegreePoint(point.x, point.y), squared);
        if (squared < bestSquared)
        {
            bestSquared = squared;
            best = before + along;
        }
        // Added whether or not this piece was nearer. After a first piece of 1200 m, a nearest
        // position 300 m into the second gives 1500.
        before += path.Length();
    }
    return best;
}

} // namespace Galdrimon::OpenLR
