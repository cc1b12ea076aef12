// For a child process that a test forks to run a program: the signals as at a terminal.
#pragma once

#include <csignal>

#include <sys/resource.h>

namespace Galdrimon::Test
{

// Interrupt, termination and file-size signals at their default actions and none blocked,
// whatever the test runner set, and no core file when a signal ends the program (kill tests
// end many). Call in the child, between fork and exec.
inline void UseDefaultSignalsWithoutCore()
{
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGXFSZ, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const struct rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
}

} // namespace Galdrimon::Test
