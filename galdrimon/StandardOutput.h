// Writing a subcommand's answer to standard output.
#pragma once

#include <string>

namespace Galdrimon::Program
{

// Writes the text to standard output and flushes it. Throws CCommandError with code 9 when
// it cannot be written whole (a closed pipe, a full disk).
void WriteStandardOutput(const std::string& text);

} // namespace Galdrimon::Program
