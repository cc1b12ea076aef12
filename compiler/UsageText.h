// The help texts of Skelbor: a short one for the h option and a long one for help.
#pragma once

#include <vector>

namespace Galdrimon
{

// The messages of the short (shortText set) or long help, in order; each is one log line,
// some holding line ends and tabs.
std::vector<const char*> UsageMessages(bool shortText);

// Prints the short or long help through the logger at info level, each message as its bare
// text (no level prefix, code or time stamp), and ends the program with status 0. A maximum
// log level below info hides the text.
[[noreturn]] void PrintUsage(bool shortText);

} // namespace Galdrimon
