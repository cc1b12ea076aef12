// Parsing of integers and decimal numbers out of the start of a text.
//
// These parsers are lenient: they read as much of a number as is there and say how much
// they read; they never throw and never fail. Callers that need strict parsing check the
// count of units read against the text's length.
#pragma once

#include "base/StringConversion.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// Integer at the start of a text, in the given radix (2 to 16; digits 0-9, A-F, a-f).
// The signed forms take one optional leading '-' (no '+', no white space); the unsigned
// form takes no sign. Parsing stops at the first unit that is no digit of the radix.
// Arithmetic wraps in the result's width without any overflow test. consumed (may be null)
// receives the number of units read, the '-' included: "-" gives 0 with 1 consumed, a text
// without digits 0 with 0 consumed. n = -1: zero-terminated.
int32_t ParseInt32(const char16_t* units, size_t n, size_t* consumed, int radix = 10);
int64_t ParseInt64(const char16_t* units, size_t n, size_t* consumed, int radix = 10);
uint32_t ParseUint32(const char16_t* units, size_t n, size_t* consumed, int radix = 10);

// The same 32-bit signed parser over 8-bit text.
int32_t ToInt32(const char* bytes, size_t n, size_t* consumed, int radix = 10);

// Decimal number at the start of a text (n = -1: zero-terminated). Leading white space
// (9 to 13 and 32) is skipped, then one optional sign; the mantissa is a run of digits with
// at most one '.', of which the first 18 digits count; an exponent is read only when 'E' or
// 'e' is followed by an optional sign and at least one digit. A text without mantissa
// digits gives 0 (negative zero after '-') and nothing read. The decimal exponent is capped
// at +-511, setting errno to ERANGE when capped (so 1e999 gives infinity). end (may be null)
// receives the position after the last unit read, or the start when nothing was read.
double ParseDouble(const char16_t* units, size_t n, const char16_t** end);
double ParseDouble(const char* bytes, size_t n, const char** end);

} // namespace Galdrimon
