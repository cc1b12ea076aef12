// The location of a traffic message, and its writing as an OpenLR XML document.
#pragma once

#include "base/String.h"
#include "framework/exchange/OpenLrEncoder.h"
#include "mapdata/Geometry.h"

#include <cstdint>

namespace Galdrimon
{

class CFramework;
class MOutputStream;

enum class TLocationRefType : int32_t
{
    Line = 0,
    GeoCoordinate = 1,
    PointAlongLine = 2,
    PointWithAccessPoint = 3,
    Circle = 4,
    Rectangle = 5,
    Polygon = 6,
    ClosedLine = 7
};

struct TLocationRef
{
    TLocationRefType type = TLocationRefType::Line;
    CString id;
    // Only the first contour's points and the coordinate type are used.
    TGeometry geometry;
    // Metres; circles only.
    double radius = 0;
    TSideOfRoad side_of_road = TSideOfRoad::OnRoadOrUnknown;
    TRoadOrientation orientation = TRoadOrientation::NoOrientationOrUnknown;
};

/*
Writes the location as an OpenLR XML document without declaration, lines and points along
lines routed on the framework's maps. Throws 15 when the points do not fit the kind (one
point for a geo-coordinate, point along line or circle, two for a point with access point or
rectangle, at least 3 for a polygon or closed line, 2 for a line) or a circle's radius is
not above 0; 7 for a type outside 0..7; and the encoder's codes.
*/
void WriteOpenLrLocation(const TLocationRef& location, CFramework& framework, MOutputStream& output);
// The same with the points converted by the converter; lines and points along lines, which
// need roads and routes, throw 7.
void WriteOpenLrLocation(const TLocationRef& location, OpenLR::TPointConverter converter, MOutputStream& output);

} // namespace Galdrimon
