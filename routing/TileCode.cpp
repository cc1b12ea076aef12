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

} // namespace Galdrimon
