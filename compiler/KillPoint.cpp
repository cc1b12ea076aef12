#include "compiler/KillPoint.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace Galdrimon
{

void KillPoint(const char* point) noexcept
{
    // Read at every call (a few dozen a run), so that a process forked by a test may set it.
    const char* setting = std::getenv("GALDRIMON_KILL_AT");
    if (!setting || !point)
        return;
    const char* hash = std::strrchr(setting, '#');
    const size_t length = hash ? size_t(hash - setting) : std::strlen(setting);
    if (length != std::strlen(point) || std::strncmp(setting, point, length) != 0)
        return;
    static std::atomic<long> passes = 0;
    if (passes.fetch_add(1) + 1 != (hash ? std::strtol(hash + 1, nullptr, 10) : 1))
        return;
    const char* signal = std::getenv("GALDRIMON_KILL_SIGNAL");
    std::raise(signal ? int(std::strtol(signal, nullptr, 10)) : SIGKILL);
}

} // namespace Galdrimon
