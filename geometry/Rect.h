// Rectangles of 32-bit integers (TRect) and of doubles (TRectFP).
//
// Whether the maximum edges belong to a rectangle depends on the operation: ClipLine and
// the path tests IsInsideRect and ClipKind count points on them as inside; Intersects does
// not count rectangles that only touch; the contour rectangle tests treat a rectangle as
// half-open (minimum included, maximum excluded). A rectangle is empty when a minimum is
// not less than its maximum.
#pragma once

#include "geometry/Point.h"

#include <cstdint>

namespace Galdrimon
{

struct TRect;

// A rectangle of doubles.
struct TRectFP
{
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;

    constexpr TRectFP() = default;
    constexpr TRectFP(double minX, double minY, double maxX, double maxY) : minX(minX), minY(minY), maxX(maxX), maxY(maxY) {}
    constexpr TRectFP(const TRect& rect);

    constexpr bool IsEmpty() const { return !(minX < maxX) || !(minY < maxY); }
    constexpr double Width() const { return maxX - minX; }
    constexpr double Height() const { return maxY - minY; }
    constexpr bool operator==(const TRectFP&) const = default;

    // The four values rounded half away from zero. Values beyond the 32-bit range
    // saturate (NaN gives 0).
    TRect Rounded() const;

    // Clips the segment a-b to the rectangle, edges included. Returns false when the
    // rectangle is empty or the segment misses it. When both outputs are given they receive
    // the clipped ends (an end inside the rectangle is passed through unchanged).
    bool ClipLine(const TPointFP& a, const TPointFP& b, TPointFP* clippedA = nullptr, TPointFP* clippedB = nullptr) const;
};

// A rectangle of 32-bit integers. A default rectangle is all zeros.
struct TRect
{
    int32_t minX = 0;
    int32_t minY = 0;
    int32_t maxX = 0;
    int32_t maxY = 0;

    constexpr TRect() = default;
    constexpr TRect(int32_t minX, int32_t minY, int32_t maxX, int32_t maxY) : minX(minX), minY(minY), maxX(maxX), maxY(maxY) {}
    // Each value is limited to the 32-bit range and rounded half away from zero (NaN gives 0).
    explicit TRect(const TRectFP& rect);

    // The unbounded rectangle: callers that receive it skip clipping altogether.
    static constexpr TRect Unbounded() { return TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX); }
    constexpr bool IsUnbounded() const { return *this == Unbounded(); }

    constexpr bool IsEmpty() const { return minX >= maxX || minY >= maxY; }
    // Width and height in 64 bits: the unbounded rectangle is 2^32 - 1 wide.
    constexpr int64_t Width() const { return int64_t(maxX) - minX; }
    constexpr int64_t Height() const { return int64_t(maxY) - minY; }
    constexpr bool operator==(const TRect&) const = default;

    // Union with another rectangle. An empty argument changes nothing; an empty rectangle
    // becomes the argument.
    void Combine(const TRect& other);
    // Extends the rectangle to take in the point. Works on any rectangle, including the
    // inverted start value (INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN).
    void Combine(const TPoint& point);
    // In place: larger minima, smaller maxima. The result may be empty; it is not normalised.
    void Intersection(const TRect& other);
    // True when the interiors overlap: rectangles that only touch do not intersect.
    constexpr bool Intersects(const TRect& other) const
    {
        return minX < other.maxX && other.minX < maxX && minY < other.maxY && other.minY < maxY;
    }
    // True when the point lies on the line of one of the four edges.
    constexpr bool PointOnEdgeLine(const TPoint& point) const
    {
        return point.x == minX || point.x == maxX || point.y == minY || point.y == maxY;
    }
    // Clips the segment a-b as TRectFP::ClipLine does. When both outputs are given, the
    // clipped ends are rounded half away from zero; otherwise only the result is computed.
    bool ClipLine(const TPoint& a, const TPoint& b, TPoint* clippedA = nullptr, TPoint* clippedB = nullptr) const;
    // The rectangle given an area when it has none (a point, a horizontal or vertical line),
    // so that it meets the rectangles it touches: when its width or its height is not
    // positive, both maxima grow by one unit; with flatAxesOnly, only the maximum of an axis
    // whose minimum equals its maximum grows. A maximum of INT32_MAX stays and its minimum
    // shrinks by one instead; an axis from INT32_MIN to INT32_MAX already has all the extent
    // there is and stays as it is. A rectangle with an area is returned unchanged.
    constexpr TRect Thickened(bool flatAxesOnly = false) const
    {
        const bool flat = minX >= maxX || minY >= maxY;
        TRect rect = *this;
        if (flatAxesOnly ? minX == maxX : flat)
        {
            if (rect.maxX < INT32_MAX)
                ++rect.maxX;
            else if (rect.minX > INT32_MIN)
                --rect.minX;
        }
        if (flatAxesOnly ? minY == maxY : flat)
        {
            if (rect.maxY < INT32_MAX)
                ++rect.maxY;
            else if (rect.minY > INT32_MIN)
                --rect.minY;
        }
        return rect;
    }
};

constexpr TRectFP::TRectFP(const TRect& rect) : minX(rect.minX), minY(rect.minY), maxX(rect.maxX), maxY(rect.maxY) {}

} // namespace Galdrimon
