// Drawing positions are kept in 1/64 pixel; labels, icons and boxes need whole pixels. The
// rounding is done in 64 bits: views along the horizon put points at the very ends of the
// 32-bit range, where adding the half pixel first would overflow.
#pragma once

#include "geometry/Point.h"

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

} // namespace Galdrimon
