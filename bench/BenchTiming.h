// The best of several timed runs, for the benchmarks that time with the steady clock.
#pragma once

#include <algorithm>
#include <chrono>
#include <limits>

namespace Galdrimon
{

// The shortest time in seconds that one of the runs of function took.
template <class TFunction>
double BestSeconds(int runs, TFunction&& function)
{
    double best = std::numeric_limits<double>::max();
    for (int i = 0; i < runs; ++i)
    {
        const auto start = std::chrono::steady_clock::now();
        function();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

} // namespace Galdrimon
