/*
 * Formats a time as a UTC calendar date and applies that to the running program's file.
 */
#include "draw/BuildDate.h"

#include "platform/ProgramFile.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace Galdrimon
{

std::string DateText(int64_t seconds)
{
    using namespace std::chrono;
    // floor rounds down before 1970 too: -1 gives 1969-12-31, where truncation would give
    // 1970-01-01.
    const sys_days day = floor<days>(sys_seconds(std::chrono::seconds(seconds)));
    const year_month_day date(day);
    char text[32];
    std::snprintf(text, sizeof text, "%4d-%02u-%02u", int(date.year()), unsigned(date.month()), unsigned(date.day()));
    return text;
}

std::string BuildDateText()
{
    std::string path;
    try
    {
        path = Platform::GetProgramFilePath();
    }
    catch (const std::length_error&)
    {
    }
    return DateText(Platform::FileModificationTime(path));
}

} // namespace Galdrimon
