// Local time and its formatting with an strftime format text.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon::Platform
{

// The current time in whole seconds since 1970-01-01 00:00:00 UTC.
int64_t CurrentTime();

// Formats a time (seconds since 1970 UTC) as local time with an strftime format into a
// caller's buffer of the given size (zero-terminated). Returns the number of bytes written
// before the terminator; 0 when the result does not fit, the time cannot be converted or the
// format yields no text, and the buffer then holds an empty text. Safe to call from several
// threads at once.
size_t FormatLocalTime(char* buffer, size_t size, const char* format, int64_t time);

// The same for the current time.
inline size_t FormatLocalTime(char* buffer, size_t size, const char* format)
{
    return FormatLocalTime(buffer, size, format, CurrentTime());
}

} // namespace Galdrimon::Platform
