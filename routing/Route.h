// CRoute: the result of routing that the navigator keeps, shows and words instructions
// from: segments (one stretch of one road each, with the turn at its start), the whole
// path, the totals, the roads continuing beyond both ends and the profile it was made with.
// TRouteWaypointSet: the points a journey must pass, as callers give them.
#pragma once

#include "base/Abbreviation.h"
#include "base/Result.h"
#include "geometry/Contour.h"
#include "routing/LocationMatchParam.h"
#include "routing/RouteProfile.h"
#include "routing/Turn.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CProjection;
class MInputStream;
class MOutputStream;
namespace Router
{
class MRoutingMap;
}
struct TRouteNearestPoint;

// The road beyond one end of a route, up to the nearest junction.
struct TRoadContinuation
{
    CContour contour;
    // Road words of the first and last road objects along it.
    uint32_t first_road_word = 0;
    uint32_t last_road_word = 0;
    // Metres.
    double length = 0;
};

struct TRouteSegment
{
    // The road word of the segment's road; 0x400 when the road object is not known.
    uint32_t type = 0x400;
    // Km/h; 0 for none.
    double maxspeed = 0;
    CString name;
    CString ref;
    // Metres.
    double distance = 0;
    // Seconds, the turn time included.
    double time = 0;
    // Seconds spent at junctions: the turn at the segment's start and the waits (a traffic
    // light, say) at the junctions of the roads merged into it, so that time - turntime is
    // the time of driving the segment's roads.
    double turntime = 0;
    // The part of turntime spent at the junctions merged into the segment, not at its start
    // (kept while a route is assembled; not written).
    double merged_turntime = 0;
    COnCurveContour path;
    // Leg number, 0 for the first leg.
    int32_t section = 0;
    TTurn turn;
    // The segment uses roads closed to the vehicle.
    bool restricted = false;
};

class CRoute
{
public:
    // No segments, the car profile, scale 1.
    CRoute() = default;
    CRoute(const TRouteProfile& profile, double scale) : m_scale(scale), m_profile(profile) {}
    /*
    A route read from route XML (RouteXml.h) with the projection of its map: the scale is
    1 / 2^n for a projection of 2^n map units per metre, the profile starts as the car
    profile. Throws 10 for an element out of place or a point without lat or lon, 13 for a
    point that the map's 32-bit coordinates cannot hold, the XML code of a syntax error and
    the stream's codes.
    */
    CRoute(MInputStream& stream, const CProjection& projection);

    // Writes the route as route XML, points in degrees through the projection. Every failure
    // is returned (a thrown code as it is, exhausted memory 2, anything else 1), never thrown.
    TResult WriteAsXml(MOutputStream& stream, const CProjection& projection) const;
    // Writes the route's whole path as a GPX 1.1 document with one route; failures as for
    // WriteAsXml.
    TResult WriteAsGpx(MOutputStream& stream, const CProjection& projection) const;

    /*
    The route as readable text in a language (see InstructionPhraseTable; null for English):
    "start => end" when both are described, the total distance and duration, then one line
    per instruction, each stamped with the elapsed time "[hh:mm:ss]", with the description of
    each later leg's start between legs; no line break at the end. Start, end and leg starts
    are described with DescribeRoutePoint through the map; road names are abbreviated with
    the map's dictionary of the language when abbreviate is set. An empty route gives an
    empty text. Throws 2 when memory runs out, and what the map's searches throw.
    */
    CString InstructionsAsText(const Router::MRoutingMap& map, const char* language, bool metric,
                               bool abbreviate) const;
    // Describes a point of the route (map coordinates) for the text; an empty text leaves
    // the description out.
    using TPointDescriber = std::function<CString(const TPoint& point)>;
    // The same text with the abbreviation dictionary (may be null) and the point describer
    // given directly.
    CString InstructionsAsText(const TAbbreviationDictionary* abbreviations, const char* language, bool metric,
                               bool abbreviate, const TPointDescriber& describe) const;

    // A deep copy.
    std::unique_ptr<CRoute> Copy() const;
    // A copy of the segments that are not restricted, with totals and path made from them;
    // each continuation is kept only when the segment at its end is not restricted.
    std::unique_ptr<CRoute> CopyWithoutRestrictedSegments() const;
    // Removes the segments, totals and path; with resetProfile the profile becomes the car
    // profile. The continuations and scale stay.
    void Clear(bool resetProfile);
    // Appends copies of the other route's segments, all of its path and its totals.
    void Append(const CRoute& other);

    // --- Positions on the route (RoutePosition.h); each returns the segment found or -1 ---

    /*
    The position on the segments of section firstSection or later nearest a point (map
    coordinates), weighing its distance from the point in metres against how far its
    distance along the route lies from previousDistance (metres; a position behind it
    counting double), so that a vehicle's position moves on along a route that passes a
    place twice.
    */
    int32_t NearestPoint(const TPointFP& point, int32_t firstSection, double previousDistance,
                         TRouteNearestPoint& result) const;
    // The position at a distance in metres along the route (held within the route).
    int32_t PointAtDistance(double metres, TRouteNearestPoint& result) const;
    // The position at a time in seconds along the route (held within the route).
    int32_t PointAtTime(double seconds, TRouteNearestPoint& result) const;

    std::vector<std::unique_ptr<TRouteSegment>>& Segments() { return m_segments; }
    const std::vector<std::unique_ptr<TRouteSegment>>& Segments() const { return m_segments; }
    double Distance() const { return m_distance; }
    double Time() const { return m_time; }
    void SetDistance(double distance) { m_distance = distance; }
    void SetTime(double time) { m_time = time; }
    COnCurveContour& Path() { return m_path; }
    const COnCurveContour& Path() const { return m_path; }
    double Scale() const { return m_scale; }
    void SetScale(double scale) { m_scale = scale; }
    TRoadContinuation& StartContinuation() { return m_startContinuation; }
    const TRoadContinuation& StartContinuation() const { return m_startContinuation; }
    TRoadContinuation& EndContinuation() { return m_endContinuation; }
    const TRoadContinuation& EndContinuation() const { return m_endContinuation; }
    const TRouteProfile& Profile() const { return m_profile; }
    TRouteProfile& Profile() { return m_profile; }
    void SetProfile(const TRouteProfile& profile) { m_profile = profile; }

private:
    std::vector<std::unique_ptr<TRouteSegment>> m_segments;
    double m_distance = 0;
    double m_time = 0;
    COnCurveContour m_path;
    double m_scale = 1.0;
    TRoadContinuation m_startContinuation;
    TRoadContinuation m_endContinuation;
    TRouteProfile m_profile;
};

// One point a journey passes.
struct TRouteWaypoint
{
    double x = 0;
    double y = 0;
    // Heading vector; both 0 for none.
    double heading_x = 0;
    double heading_y = 0;
    TLocationMatchParam match;
};

class TRouteWaypointSet
{
public:
    TRouteWaypointSet() = default;
    // From points given as x, y pairs.
    TRouteWaypointSet(const std::vector<double>& points, int32_t coordinateType, const TLocationMatchParam& match);
    // From strided arrays of x and y values (stride in bytes).
    TRouteWaypointSet(const double* x, const double* y, size_t strideInBytes, size_t count, int32_t coordinateType,
                      const TLocationMatchParam& match);
    // From an array of count points, each x then y.
    TRouteWaypointSet(const double* points, size_t count, int32_t coordinateType, const TLocationMatchParam& match);

    // The coordinate type of the points: degrees, display pixels or map units.
    int32_t coordinate_type = 0;
    std::vector<TRouteWaypoint> waypoints;
};

} // namespace Galdrimon
