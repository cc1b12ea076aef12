// A monotonic high-resolution clock for time limits, in place of a platform counter.
#pragma once

#include <cstdint>

namespace Galdrimon::Platform
{

// The current value of the counter in ticks, and the number of ticks per second.
int64_t PerformanceCounter();
int64_t PerformanceFrequency();

// Seconds elapsed since a counter value.
double SecondsSince(int64_t start);

} // namespace Galdrimon::Platform
