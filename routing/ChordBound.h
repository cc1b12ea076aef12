// The searches' lower bound of the way left to the end: the straight line through the earth
// between two points on a sphere of the WGS 84 equatorial radius (a chord), which is never
// longer than the great circle between them, nor so than any road. Each point is kept as its
// unit vector, worked out once, so that a bound costs a square root instead of the cosine and
// arc cosine of the great circle; for points 50 km apart the two differ by less than 0.2 m.
#pragma once

#include <cmath>

namespace Galdrimon
{

// The sphere of the bound: the WGS 84 equatorial radius, in metres.
constexpr double KChordBoundRadius = 6378137;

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
