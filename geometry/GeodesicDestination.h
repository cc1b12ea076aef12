// The end point of a geodesic of given azimuth and length on the WGS84 ellipsoid.
#pragma once

#include "geometry/Point.h"

namespace Galdrimon
{

// The point reached from `start` (longitude, latitude in degrees) by travelling `distance`
// metres along the geodesic that leaves it at `azimuth` degrees clockwise from north. The
// result is (longitude, latitude) in degrees.
TPointFP GeodesicDestination(const TPointFP& start, double azimuth, double distance);

} // namespace Galdrimon
