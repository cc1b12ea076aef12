/*
 * Tests a position by the units on either side; both searches step through the text applying that
 * test.
 */
#include "base/LineBreak.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

bool IsIdeograph(char16_t u)
{
    return u >= 0x3400 && u <= 0x9FA5;
}

} // namespace

bool IsLineBreakPosition(const MString& text, size_t i)
{
    const size_t length = text.Length();
    if (i == 0 || i > length)
        return false;
    // Must precede the read of units[i], which would lie past the text.
    if (i == length)
        return true;
    const char16_t* units = text.Text();
    const char16_t before = units[i - 1];
    const char16_t at = units[i];
    if (at == ' ')
        return true;
    if (before == '-' || before == '\n' || before == 0x2028 || before == 0x2029)
        return true;
    return IsIdeograph(before) && IsIdeograph(at);
}

int64_t NextLineBreak(const MString& text, size_t i)
{
    if (i > text.Length())
        return -1;
    // In "ab cd", 0 gives 2 and 3 gives 5; an empty text gives -1.
    for (size_t j = std::max<size_t>(i, 1); j <= text.Length(); j++)
        if (IsLineBreakPosition(text, j))
            return int64_t(j);
    return -1;
}

int64_t PreviousLineBreak(const MString& text, size_t i)
{
    // Stopping at 1 keeps the unsigned j from wrapping below 0.
    for (size_t j = std::min(i, text.Length()); j >= 1; j--)
        if (IsLineBreakPosition(text, j))
            return int64_t(j);
    return -1;
}

} // namespace Galdrimon
