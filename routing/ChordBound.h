// The searches' lower bound of the way left to the end: the straight line through the earth
// (a chord) between two points of a sphere whose radius is the least radius of curvature of
// the WGS 84 ellipsoid (that of its meridians at the equator, a (1 - e^2)). Taking each
// point's latitude and longitude onto that sphere never lengthens a line, so the great circle
// on it, and the chord shorter still, never exceed the distance on the ellipsoid, nor so any
// road. (A sphere of the equatorial radius overstates north-south distances by up to 0.7 %.)
// Each point is kept as its unit vector, worked out once, so that a bound costs a square root
// instead of the cosine and arc cosine of a great circle; for points 50 km apart chord and
// great circle differ by less than 0.2 m.
#pragma once

#include <cmath>

namespace Galdrimon
{

// The sphere of the bound: 6378137 (1 - 0.00669437999014) metres, rounded down.
constexpr double KChordBoundRadius = 6335439;

struct TUnitVector
{
    double x = 0;
    double y = 0;
    double z = 0;
};

inline TUnitVector UnitVectorOf(double longitudeRadians, double latitudeRadians)
{
    const double c = std::cos(latitudeRadians);
    return {c * std::cos(longitudeRadians), c * std::sin(longitudeRadians), std::sin(latitudeRadians)};
}

// The chord between two points on the sphere of the bound, in metres.
inline double ChordMetres(const TUnitVector& a, const TUnitVector& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz) * KChordBoundRadius;
}

} // namespace Galdrimon
