#include "routing/TileCode.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

uint16_t TileCode(double longitude, double latitude, int32_t size)
{
    const int32_t n = std::max<int32_t>(size, 1);
    const int32_t columns = std::max<int32_t>(360 / n, 1);
    const int32_t rows = std::max<int32_t>(180 / n, 1);
    const auto cell = [n](double value, int32_t count) {
        const double index = std::floor(value / n);
        return int32_t(std::clamp(std::isnan(index) ? 0.0 : index, 0.0, double(count - 1)));
    };
    const int32_t column = cell(longitude + 180, columns);
    const int32_t row = cell(latitude + 90, rows);
    return uint16_t(n * (row * 360 + column) + 181);
}

namespace
{

// Degrees (about a metre): a position's way through the map's projection and back may move
// it by a few ten-millionths of a degree.
constexpr double KGridLineTolerance = 1e-5;

} // namespace

uint16_t WrittenTileCode(double longitude, double latitude, int32_t size, const std::set<uint16_t>& written)
{
    const uint16_t own = TileCode(longitude, latitude, size);
    if (written.count(own))
        return own;
    const double n = std::max<int32_t>(size, 1);
    // Whether a coordinate (degrees from the grid's origin) lies on a line of the grid, or just
    // east or north of it, with a square to its west or south.
    const auto onGridLine = [n](double offset) {
        return offset >= n && offset - std::floor(offset / n) * n < KGridLineTolerance;
    };
    const bool west = onGridLine(longitude + 180), south = onGridLine(latitude + 90);
    for (const auto& [dx, dy] : {std::pair{west, false}, {false, south}, {west, south}})
    {
        if (!dx && !dy)
            continue;
        const uint16_t closed = TileCode(longitude - (dx ? n / 2 : 0), latitude - (dy ? n / 2 : 0), size);
        if (written.count(closed))
            return closed;
    }
    return own;
}

} // namespace Galdrimon
