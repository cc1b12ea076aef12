/*
 * Blends up to four samples around a position, dividing the weighted sum by the weight actually
 * collected so that missing neighbours don't pull the result.
 */
#include "mapdata/HeightSampling.h"

#include <cmath>

namespace Galdrimon
{

double SampleHeightBilinear(const uint8_t* samples, int32_t width, int32_t height, size_t rowStride, size_t step,
                            double x, double y, size_t offset, int32_t noData)
{
    // Negated so that a NaN coordinate also gives noData; what passes fits the casts below, where
    // truncation equals floor.
    if (!(x >= 0 && y >= 0 && x < double(width) && y < double(height)))
        return noData;
    const int32_t column = int32_t(x);
    const int32_t row = int32_t(y);
    const double fx = column + 1 < width ? x - column : 0;
    const double fy = row + 1 < height ? y - row : 0;
    auto sample = [&](int32_t c, int32_t r)
    {
        const uint8_t* p = samples + 2 * (offset + size_t(r) * rowStride + size_t(c) * step);
        return int32_t(int16_t(uint16_t(p[0] << 8 | p[1])));
    };

    double sum = 0;
    double weight = 0;
    auto mix = [&](int32_t c, int32_t r, double w)
    {
        // Returning before the read matters: in the last column fx is 0, so column + 1 is never
        // fetched from outside the grid.
        if (w <= 0)
            return;
        const int32_t value = sample(c, r);
        if (value == noData)
            return;
        sum += value * w;
        weight += w;
    };
    mix(column, row, (1 - fx) * (1 - fy));
    mix(column + 1, row, fx * (1 - fy));
    mix(column, row + 1, (1 - fx) * fy);
    mix(column + 1, row + 1, fx * fy);
    // With 10 at the left, noData at the right, fx 0.25 and fy 0, sum is 7.5 and weight 0.75,
    // giving 10.
    return weight > 0 ? sum / weight : double(noData);
}

} // namespace Galdrimon
