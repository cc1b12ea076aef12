#include "platform/ProcessStatus.h"

#include <cerrno>
#include <cstdio>
#include <limits>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace Galdrimon::Platform
{

bool ProcessHasEnded(int64_t processId) noexcept
{
    // 0 and negative ids name process groups for kill(), never one process.
    if (processId <= 0 || processId > std::numeric_limits<pid_t>::max())
        return false;
    // Signal 0 checks that the process exists without sending anything. A zombie (ended, not
    // yet waited for) still counts as existing, which errs on the side of keeping.
    return ::kill(pid_t(processId), 0) == -1 && errno == ESRCH;
}

uint64_t ResidentBytes() noexcept
{
#if defined(__linux__)
    // The second number of statm: the resident pages.
    FILE* file = std::fopen("/proc/self/statm", "r");
    if (!file)
        return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(file, "%llu %llu", &size, &resident);
    std::fclose(file);
    const long page = ::sysconf(_SC_PAGESIZE);
    return read == 2 && page > 0 ? uint64_t(resident) * uint64_t(page) : 0;
#else
    return 0;
#endif
}

} // namespace Galdrimon::Platform
