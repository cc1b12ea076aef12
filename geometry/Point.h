// Points: integer map points, points of doubles and outline points that carry a curve
// kind, with the one rounding rule by which doubles become integer coordinates.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

namespace Galdrimon
{

// Rounds half away from zero: adds 0.5 to a non-negative value or subtracts 0.5 from a
// negative one, then truncates toward zero. The result is still a double.
inline double RoundHalfAway(double value)
{
    return value >= 0 ? std::trunc(value + 0.5) : std::trunc(value - 0.5);
}

// Truncates toward zero to a 32-bit integer. Values beyond the 32-bit range saturate at its
// ends and NaN gives 0, so that no double, however wild, causes undefined behaviour.
inline int32_t TruncateToInt32(double value)
{
    if (value >= 2147483647.0)
        return INT32_MAX;
    if (value <= -2147483648.0)
        return INT32_MIN;
    if (value != value)
        return 0;
    return static_cast<int32_t>(value);
}

// Rounds half away from zero to a 32-bit integer, saturating like TruncateToInt32.
inline int32_t RoundToInt32(double value)
{
    return TruncateToInt32(RoundHalfAway(value));
}

// A point of two coordinates of type T. TPoint (32-bit integers) holds map and display
// coordinates; TPoint2<double> holds intermediate results. An integer point converts to
// a point of doubles implicitly; the way back rounds (Rounded).
template <class T>
struct TPoint2
{
    T x{};
    T y{};

    constexpr TPoint2() = default;
    constexpr TPoint2(T x, T y) : x(x), y(y) {}
    template <class U>
        requires(std::is_floating_point_v<T> && std::is_integral_v<U>)
    constexpr TPoint2(const TPoint2<U>& other) : x(T(other.x)), y(T(other.y))
    {
    }

    constexpr bool operator==(const TPoint2&) const = default;

    // The point rounded half away from zero to integers, saturating at the 32-bit range.
    TPoint2<int32_t> Rounded() const
        requires std::is_floating_point_v<T>
    {
        return TPoint2<int32_t>(RoundToInt32(x), RoundToInt32(y));
    }
};

using TPoint = TPoint2<int32_t>;
using TPointFP = TPoint2<double>;

// Arithmetic on points of doubles (integer points would overflow; convert them first).
constexpr TPointFP operator+(const TPointFP& a, const TPointFP& b) { return {a.x + b.x, a.y + b.y}; }
constexpr TPointFP operator-(const TPointFP& a, const TPointFP& b) { return {a.x - b.x, a.y - b.y}; }
constexpr TPointFP operator*(const TPointFP& a, double f) { return {a.x * f, a.y * f}; }
constexpr TPointFP operator*(double f, const TPointFP& a) { return {a.x * f, a.y * f}; }
constexpr double Dot(const TPointFP& a, const TPointFP& b) { return a.x * b.x + a.y * b.y; }
// The z component of the cross product a x b: positive when b lies anticlockwise of a
// (with y pointing up).
constexpr double Cross(const TPointFP& a, const TPointFP& b) { return a.x * b.y - a.y * b.x; }
// Named apart from MPath::Length, which would hide a free Length inside path members.
inline double VectorLength(const TPointFP& a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double Distance(const TPointFP& a, const TPointFP& b) { return VectorLength(b - a); }

// Point kinds of outline points.
enum : int32_t
{
    KOnCurvePoint = 0,
    // A run of quadratic control points implies an on-curve point midway between each
    // neighbouring pair.
    KQuadraticControlPoint = 1,
    // Cubic control points come in pairs between two on-curve points.
    KCubicControlPoint = 2
};

// A point of an outline: integer coordinates and a kind. Stored as 12-byte records; a
// plain TPoint read as an outline point is on-curve.
struct TOutlinePoint : TPoint
{
    int32_t type = KOnCurvePoint;

    constexpr TOutlinePoint() = default;
    constexpr TOutlinePoint(int32_t x, int32_t y, int32_t type = KOnCurvePoint) : TPoint(x, y), type(type) {}
    constexpr TOutlinePoint(const TPoint& point, int32_t type = KOnCurvePoint) : TPoint(point), type(type) {}

    constexpr bool IsOnCurve() const { return type == KOnCurvePoint; }
    constexpr bool operator==(const TOutlinePoint&) const = default;
};

static_assert(sizeof(TPoint) == 8 && sizeof(TOutlinePoint) == 12, "point records are block-copied");

} // namespace Galdrimon
