/*
 * Reads the steady clock in nanoseconds, so only differences between values mean anything.
 */
#include "platform/PerformanceCounter.h"

#include <chrono>

namespace Galdrimon::Platform
{

int64_t PerformanceCounter()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t PerformanceFrequency() { return 1000000000; }

// A difference of 1500000000 ticks gives 1.5.
double SecondsSince(int64_t start) { return double(PerformanceCounter() - start) / double(PerformanceFrequency()); }

} // namespace Galdrimon::Platform
