// The location option: a centre in degrees and a size in kilometres of map units, turned
// into a rectangle of map units and an extent once a projection is known.
#pragma once

#include "geometry/Rect.h"

namespace Galdrimon
{

class CProjection;

// The rectangle of map units centred on the projected point (longitude, latitude, rounded
// to 2^-21 degree) that reaches width and height kilometres (each half rounded half away
// from zero) across. Throws 13 when the centre cannot be projected.
TRect LocationMapRect(const CProjection& projection, double longitude, double latitude, double widthKm,
                      double heightKm);

// The extent in 2^-21 degree of a rectangle of map units: its outline, with an extra point
// wherever an edge crosses a multiple of 512 map units, converted point by point, and the
// bounding rectangle of the result. Throws 13 when a point cannot be converted.
TRect LocationExtent(const CProjection& projection, const TRect& mapRect);

} // namespace Galdrimon
