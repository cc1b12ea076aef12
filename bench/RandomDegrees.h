// Random points in degrees for the benchmarks of coordinate conversions: longitudes in
// [-180, 180), latitudes in [-85, 85), the range Web Mercator covers.
#pragma once

#include <cstddef>
#include <random>
#include <vector>

namespace Galdrimon
{

// count points as longitude, latitude pairs one after another, drawn from the generator.
inline std::vector<double> RandomDegrees(std::mt19937_64& random, size_t count)
{
    std::uniform_real_distribution<double> longitude(-180, 180);
    std::uniform_real_distribution<double> latitude(-85, 85);
    std::vector<double> degrees(2 * count);
    for (size_t i = 0; i < count; i++)
    {
        degrees[2 * i] = longitude(random);
        degrees[2 * i + 1] = latitude(random);
    }
    return degrees;
}

} // namespace Galdrimon
