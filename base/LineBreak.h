// The positions at which a text may be broken into lines.
//
// A break position i lies before unit i. A text may be broken before a space, after a
// hyphen, a line feed or a line or paragraph separator (U+2028, U+2029), between two CJK
// ideographs (U+3400 to U+9FA5), and at its end; never at its start.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

// Whether the text may be broken before unit i: false at 0 and beyond the length, true at
// the length.
bool IsLineBreakPosition(const MString& text, size_t i);

// The first break position at or after i (never 0; the length when nothing comes earlier),
// or -1 when i is past the end.
int64_t NextLineBreak(const MString& text, size_t i);

// The last break position at or before i (scanning down to 1), or -1 when there is none.
int64_t PreviousLineBreak(const MString& text, size_t i);

} // namespace Galdrimon
