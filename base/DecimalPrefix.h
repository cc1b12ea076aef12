// Strict reading of a decimal number at the front of a text, as the names of temporary files
// carry process ids and counters.
#pragma once

#include <cstdint>
#include <string_view>

namespace Galdrimon
{

// A decimal number as std::to_string writes a non-negative one (no sign, no leading zero, 1
// to 18 digits) taken from the front of text, which is advanced past it; false otherwise
// (text and number then say nothing).
bool TakeDecimalNumber(std::string_view& text, int64_t& number);

} // namespace Galdrimon
