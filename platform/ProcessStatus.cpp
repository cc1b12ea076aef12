#include "platform/ProcessStatus.h"

#include <cerrno>
#include <limits>

#include <signal.h>
#include <sys/types.h>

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

} // namespace Galdrimon::Platform
