// TNearestRoadInfo: the road of a map nearest a point, as CMap::FindNearestRoad finds it for
// a vehicle's position.
#pragma once

#include "base/String.h"
#include "geometry/Contour.h"
#include "geometry/Point.h"

#include <cstdint>

namespace Galdrimon
{

struct TNearestRoadInfo
{
    // The road object's integer attribute (road type, one-way bits 0x30 ...).
    uint32_t RoadType = 0;
    // Km/h; 0 when the road has none.
    double MaxSpeed = 0;
    CString Name;
    CString Ref;
    // The nearest point of the road, map units of the first database.
    TPoint NearestPoint;
    // Metres from the point to the road.
    double Distance = 0;
    // Degrees: the compass direction of the road at the nearest point, along the direction
    // vector.
    double Direction = 0;
    // Map units: the direction of travel at the nearest point.
    TPointFP DirectionVector;
    // The road's first contour, in the permitted direction of a one-way road.
    CContour Path;
    bool OneWay = false;
};

} // namespace Galdrimon
