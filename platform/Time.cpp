#include "platform/Time.h"

#include <ctime>

namespace Galdrimon::Platform
{

int64_t CurrentTime() { return int64_t(std::time(nullptr)); }

size_t FormatLocalTime(char* buffer, size_t size, const char* format, int64_t time)
{
    if (!buffer || size == 0)
        return 0;
    buffer[0] = 0;
    if (!format)
        return 0;
    std::time_t t = std::time_t(time);
    std::tm local{};
    // localtime_r, unlike localtime, keeps no shared state, so callers on several threads
    // do not overwrite each other's result.
    if (!localtime_r(&t, &local))
        return 0;
    size_t length = std::strftime(buffer, size, format, &local);
    if (length == 0)
        buffer[0] = 0; // strftime leaves the buffer undefined when the text does not fit
    return length;
}

} // namespace Galdrimon::Platform
