#include "compiler/DegreeTiles.h"

#include <cmath>
#include <cstdlib>
#include <fmt/format.h>

namespace Galdrimon
{

namespace
{

// size × floor((value + offset) / size) - offset, saturating at the 32-bit range.
int32_t SnapOne(double value, int32_t offset, int32_t size)
{
    double cell = std::floor((value + offset) / size);
    if (!(cell == cell))
        return -offset;
    double corner = cell * size - offset;
    if (corner <= INT32_MIN)
        return INT32_MIN;
    if (corner >= INT32_MAX)
        return INT32_MAX;
    return int32_t(corner);
}

} // namespace

TDegreeSquare SnapToDegreeGrid(double longitude, double latitude, int32_t size)
{
    if (size < 1)
        size = 1;
    return {SnapOne(longitude, 180, size), SnapOne(latitude, 90, size)};
}

CString MakeDegreeTileName(int32_t x, int32_t y, int32_t size)
{
    // Absolute values as 64-bit so that INT32_MIN cannot overflow.
    int64_t ax = std::llabs(int64_t(x));
    int64_t ay = std::llabs(int64_t(y));
    std::string name = fmt::format("{}{:02d}{}{:03d}", y >= 0 ? 'N' : 'S', ay, x >= 0 ? 'E' : 'W', ax);
    if (size >= 2)
        name += fmt::format("_{}x{}", size, size);
    return CString(name.c_str(), name.size());
}

bool SplitAtAntimeridian(const TRect& rect, TRect& first, TRect& second)
{
    second = TRect();
    if (rect.maxX <= KDegrees180)
    {
        first = rect;
        return false;
    }
    if (rect.minX <= KDegrees180)
    {
        first = TRect(rect.minX, rect.minY, KDegrees180, rect.maxY);
        second = TRect(-KDegrees180, rect.minY, int32_t(rect.maxX - KDegrees360), rect.maxY);
        return true;
    }
    first = TRect(int32_t(rect.minX - KDegrees360), rect.minY, int32_t(rect.maxX - KDegrees360), rect.maxY);
    return true;
}

} // namespace Galdrimon
