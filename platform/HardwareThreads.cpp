#include "platform/HardwareThreads.h"

#include <sched.h>

#include <atomic>
#include <thread>

namespace Galdrimon::Platform
{

namespace
{

uint32_t CountHardwareThreads()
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

} // namespace

uint32_t HardwareThreadCount()
{
    // Asked for by every parallel step (a compile asks a few hundred times), and each
    // question is a system call: the answer of the first is kept. Threads racing on the
    // first call all store the same count.
    static std::atomic<uint32_t> known{0};
    uint32_t count = known.load(std::memory_order_relaxed);
    if (count == 0)
    {
        count = CountHardwareThreads();
        known.store(count, std::memory_order_relaxed);
    }
    return count;
}

} // namespace Galdrimon::Platform
