#include "platform/HardwareThreads.h"

#include <sched.h>

#include <thread>

namespace Galdrimon::Platform
{

uint32_t HardwareThreadCount()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
    {
        const int count = CPU_COUNT(&set);
        if (count > 0)
            return uint32_t(count);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count ? count : 1;
}

} // namespace Galdrimon::Platform
