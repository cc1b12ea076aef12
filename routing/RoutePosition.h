// Positions on routes (CRoute::NearestPoint, PointAtDistance and PointAtTime), the words
// that describe a route point, and a route's path as a geometry.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "mapdata/Geometry.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Galdrimon
{

class CRoute;

namespace Router
{
class MRoutingMap;
}

// A position on a route.
struct TRouteNearestPoint
{
    // The route segment; -1 when none was found.
    int32_t segment = -1;
    // The line (pair of consecutive points) of the segment's path on which the position lies.
    int32_t line = 0;
    // Map coordinates.
    double x = 0;
    double y = 0;
    // Metres from the point searched for (0 for searches by distance or time).
    double distance_from_route = 0;
    // Metres along the whole route and along the segment.
    double distance = 0;
    double segment_distance = 0;
    // Seconds along the whole route and along the segment.
    double time = 0;
    double segment_time = 0;
    // Direction of the path line at the position, radians anticlockwise from the map's x
    // axis; 0 when the line has no following point or no length.
    double heading = 0;
};

/*
The words for a route point (map coordinates) used at the start and end of a route and of
its sections: the label of the nearest "pushpin waypoint" object within 25 metres that has
one, else the street at the point from the map's address lookup; empty when neither is
known. The map's codes pass on.
*/
CString DescribeRoutePoint(const Router::MRoutingMap& map, const std::string& language, const TPoint& point);

// Every contour of the route's path as an open geometry in map coordinates.
std::unique_ptr<TGeometry> MakeRouteCopyPath(const CRoute& route);

} // namespace Galdrimon
