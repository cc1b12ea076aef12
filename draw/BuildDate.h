// The library's build date as text: the modification date of the running program's file.
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon
{

// The UTC calendar date of a time in seconds since 1970-01-01 00:00:00 UTC, as
// "YYYY-MM-DD".
std::string DateText(int64_t seconds);
// The date of the running program's file; "1970-01-01" when it cannot be examined.
std::string BuildDateText();

} // namespace Galdrimon
