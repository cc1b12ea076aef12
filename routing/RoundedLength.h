// The geodesic length of a road's points in whole metres, as routes store it, without
// solving the geodesic problem where the chord bounds of the compiler's road graph settle it.
#pragma once

#include "geometry/Point.h"

#include <vector>

namespace Galdrimon
{

class CMapDataBase;

/*
The geodesic length in metres of the polyline through the points (map coordinates of the
database), rounded half away from zero: PROJ's geodesic length rounded, taken from the chord
bounds of TGeodesicLengthBounds whenever both bounds round alike (which, over roads, is
nearly always), else from the geodesic itself. 0 for fewer than two points.
*/
double RoundedGeodesicLength(const CMapDataBase& database, const std::vector<TPoint>& points);

} // namespace Galdrimon
