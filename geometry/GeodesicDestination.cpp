/*
 * Solves the direct geodesic problem through PROJ, which takes and returns latitude first, while
 * points keep longitude in x and latitude in y.
 */
#include "geometry/GeodesicDestination.h"

#include "geometry/Geodesy.h"

#include "geometry/ProjFunctions.h"

namespace Galdrimon
{

TPointFP GeodesicDestination(const TPointFP& start, double azimuth, double distance)
{
    double latitude = 0;
    double longitude = 0;
    Proj().geod_direct(&Wgs84Geodesic(), start.y, start.x, azimuth, distance, &latitude, &longitude, nullptr);
    return TPointFP(longitude, latitude);
}

} // namespace Galdrimon
