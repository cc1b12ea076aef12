// Timing with the steady clock for the benchmarks that time themselves.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace Galdrimon
{

// The seconds since start.
inline double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The shortest time in seconds that one of the runs of function took.
template <class TFunction>
double BestSeconds(int runs, TFunction&& function)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        function();
        best = std::min(best, Seconds(start));
    }
    return best;
}

} // namespace Galdrimon
