/*
 * Writes text to stdout and flushes at once, so that a failure delayed by buffering still raises
 * CCommandError here.
 */
#include "galdrimon/StandardOutput.h"

#include "galdrimon/CommandLine.h"

#include <cstdio>

namespace Galdrimon::Program
{

void WriteStandardOutput(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
        throw CCommandError(KErrorIo, "cannot write to standard output");
}

} // namespace Galdrimon::Program
