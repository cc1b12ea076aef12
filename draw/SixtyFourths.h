// Drawing positions are kept in 1/64 pixel; labels, icons and boxes need whole pixels. Both
// conversions are done in 64 bits: views along the horizon put points at the very ends of the
// 32-bit range, where adding the half pixel or multiplying by 64 would overflow. Whole pixels
// beyond what 1/64 pixel can hold saturate at the 32-bit limits.
#pragma once

#include "geometry/Point.h"

#include <algorithm>
#include <cstdint>

namespace Galdrimon
{

inline int32_t PixelFromSixtyFourths(int32_t value)
{
    return int32_t((int64_t(value) + 32) >> 6);
}

inline TPoint PixelFromSixtyFourths(const TPoint& p)
{
    return TPoint(PixelFromSixtyFourths(p.x), PixelFromSixtyFourths(p.y));
}

inline int32_t SixtyFourthsFromPixel(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value * 64, INT32_MIN, INT32_MAX));
}

inline TPoint SixtyFourthsFromPixel(const TPoint& p)
{
    return TPoint(SixtyFourthsFromPixel(p.x), SixtyFourthsFromPixel(p.y));
}

} // namespace Galdrimon
