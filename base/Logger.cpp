#include "base/Logger.h"

#include "platform/Time.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace Galdrimon
{

TLogger Logger;

static const char* const LevelName[] = {"emergency", "alert", "critical", "error",
                                        "warning",   "notice", "info",    "debug"};

static bool IsLevel(int level) { return level >= KLogEmergency && level <= KLogDebug; }

uint32_t LogLevelCode(int level)
{
    if (level < KLogEmergency)
        level = KLogEmergency;
    else if (level > KLogDebug)
        level = KLogDebug;
    return KErrorEmergencyMessage + uint32_t(level);
}

std::string TLogger::FormatMessage(const char* format, ...)
{
    char small[512];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(small, sizeof(small), format, args);
    va_end(args);
    if (length < 0)
        return std::string(format); // an invalid conversion: show the format rather than nothing
    if (size_t(length) < sizeof(small))
        return std::string(small, size_t(length));
    std::string text(size_t(length), '\0');
    va_start(args, format);
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    return text;
}

std::string TLogger::FormatLine(int level, uint32_t code, const char* message) const
{
    std::string line;
    switch (m_prefixStyle)
    {
    case 1:
        line = fmt::format("{}", level);
        break;
    case 2:
        line = IsLevel(level) ? std::string(LevelName[level]) : fmt::format("{}", level);
        break;
    case 3:
        line = IsLevel(level) ? fmt::format("{}({})", level, LevelName[level]) : fmt::format("{}", level);
        break;
    default:
        break;
    }
    if (m_timeStamp)
    {
        // strftime needs a bounded buffer; a format whose text is longer than it shows the
        // time in a fixed form instead of losing it.
        char time[64];
        if (Platform::FormatLocalTime(time, sizeof(time), m_timeFormat.c_str()) == 0 && !m_timeFormat.empty())
            Platform::FormatLocalTime(time, sizeof(time), "%Y-%m-%d %H:%M:%S");
        line += "; ";
        line += time;
    }
    bool levelCode = code >= KErrorEmergencyMessage && code <= KErrorDebugMessage;
    if ((m_codeStyle == 2 || m_codeStyle == 3) && !levelCode)
    {
        line += "; ";
        line += ErrorText(code);
    }
    if (m_codeStyle == 1 || m_codeStyle == 3)
        line += fmt::format("; [{},0x{:x}]", int32_t(code), code);
    if (m_prefixStyle != 0 || m_timeStamp || m_codeStyle != 0)
        line += ": ";
    if (message)
        line += message;
    line += '\n';
    return line;
}

void TLogger::WriteLine(int level, uint32_t code, const char* message) const
{
    // One write per line keeps lines whole when another process shares standard error.
    // The result is ignored: there is nowhere left to report a failure to log.
    std::string line = FormatLine(level, code, message);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void TLogger::Exit(int level, uint32_t code)
{
    // The operating system keeps only the low 8 bits of the status; a code that would come
    // out as 0 (success) ends the program with the level's code instead.
    if ((code & 0xFF) == 0)
        code = LogLevelCode(level);
    std::exit(int(code));
}

} // namespace Galdrimon
