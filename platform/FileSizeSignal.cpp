#include "platform/FileSizeSignal.h"

#include <csignal>
#include <ctime>

#include <pthread.h>

namespace Galdrimon::Platform
{

namespace
{

sigset_t FileSizeSignalSet() noexcept
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGXFSZ);
    return set;
}

bool FileSizeSignalPending() noexcept
{
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

} // namespace

TFileSizeSignalHold::TFileSizeSignalHold() noexcept
{
    const sigset_t set = FileSizeSignalSet();
    sigset_t previous;
    sigemptyset(&previous);
    if (::pthread_sigmask(SIG_BLOCK, &set, &previous) != 0 || sigismember(&previous, SIGXFSZ) == 1)
        return;
    m_blocked = true;
    m_wasPending = FileSizeSignalPending();
}

TFileSizeSignalHold::~TFileSizeSignalHold()
{
    if (!m_blocked)
        return;
    const sigset_t set = FileSizeSignalSet();
    // The signal that a write beyond the limit raised, already reported by the write's
    // failure, must not end the process once it is unblocked.
    if (!m_wasPending)
    {
        const struct timespec none = {0, 0};
        while (FileSizeSignalPending() && ::sigtimedwait(&set, nullptr, &none) == SIGXFSZ)
        {
        }
    }
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

} // namespace Galdrimon::Platform
