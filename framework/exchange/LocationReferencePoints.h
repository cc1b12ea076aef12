// The location reference points (LRPs) of a route: its start continuation, segments and end
// continuation walked in order, one LRP at the start of every piece and every 15 km along
// it, and a last LRP at the end. Distances and bearings are measured on the ground (WGS84
// geodesics between the points converted to degrees).
#pragma once

#include "framework/exchange/OpenLrEncoder.h"

#include <cstdint>
#include <vector>

namespace Galdrimon
{

class MContour;
class CRoute;

namespace OpenLR
{

struct TLocationReferencePoint
{
    // Degrees.
    TDegreePoint position;
    int32_t frc = 7;
    int32_t fow = 3;
    // Degrees clockwise from north, in 0 .. 360.
    double bearing = 0;
    // Degrees, looking back 20 m along the path from the position (for the last LRP of a
    // location that ends here).
    double back_bearing = 0;
    // Metres along the path to the next LRP (0 for the last).
    double distance = 0;
    bool last = false;
};

// FRC and FOW of a road word.
void RoadClass(uint32_t roadWord, int32_t& frc, int32_t& fow);

/*
The LRPs of a route, ending with one last LRP at the end of the last piece with any length.
Throws 10 for a segment path of fewer than 2 points or a route without any length, and the
converter's code when a point cannot be converted to degrees.
*/
std::vector<TLocationReferencePoint> RouteLrps(const CRoute& route, const TPointConverter& converter);

// The ground distance in metres along the route's walked pieces (as RouteLrps walks them)
// of the position nearest a map point.
double GroundDistanceAlong(const CRoute& route, const TPoint& point, const TPointConverter& converter);

} // namespace OpenLR
} // namespace Galdrimon
