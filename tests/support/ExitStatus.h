// The status of a child process as waitpid gives it, in words for test messages.
#pragma once

#include <cstring>
#include <string>

#include <sys/wait.h>

namespace Galdrimon::Test
{

// "exit status <n>", "signal <name>" or "status <raw value>".
inline std::string DescribeExitStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

} // namespace Galdrimon::Test
