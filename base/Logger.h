// The program's logger. Every message has a level (0 emergency to 7 debug) and a result code
// and is written as one line on standard error, decorated by the logger's settings:
//
//     <prefix>[; <time>][; <code text>][; [<code>,0x<code in hex>]]: <message>
//
// The ": " is left out when the prefix style, the time stamp and the code style are all off.
// A message of level 0 to 3 (emergency, alert, critical, error) ends the program with its code
// as exit status, whether or not the maximum level lets it be printed.
#pragma once

#include "base/Result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

namespace Galdrimon
{

// The levels of log messages.
enum : int
{
    KLogEmergency = 0,
    KLogAlert = 1,
    KLogCritical = 2,
    KLogError = 3,
    KLogWarning = 4,
    KLogNotice = 5,
    KLogInfo = 6,
    KLogDebug = 7
};

// The default code of a level (43 emergency message ... 50 debug message); levels outside
// 0 to 7 have the code of the nearer end of that range.
uint32_t LogLevelCode(int level);

/*
A message logger writing to standard error.

Messages are formatted by the printf conventions. A message given without any argument is
printed literally, so composed texts holding '%' are safe to pass as the format:
Info("100% done") prints "100% done". Arguments must be numbers, enums or pointers (strings
are passed as zero-terminated UTF-8, e.g. CString::ToUtf8().c_str()).

Error always ends the program through the runtime's normal exit (at-exit handlers run, C
streams are flushed, no stack unwinding). The exit status is the message's code. A code of 0
is replaced by the level's default code (printed as such), and a code whose low 8 bits are 0,
which the operating system would report as success, exits with the level's default code, so
that a failed run never ends with status 0.

The logger takes no lock and writes each line with one write; callers logging from several
threads serialise their calls.
*/
class TLogger
{
public:
    // The settings of the program's logger at start: level names, code texts, no time stamp,
    // time format "%c", maximum level 6 (info).
    TLogger() = default;

    // Logs a message at any level with a code.
    template <class... A>
    void Log(int level, TResult code, const char* format, A... args)
    {
        static_assert((IsFormatArgument<A> && ...), "log arguments must be numbers, enums or pointers");
        uint32_t value = code.Code();
        // An error that carries no code is logged and ends the program as one of its level.
        if (value == 0 && level < KLogWarning)
            value = LogLevelCode(level);
        if (level <= m_maxLevel)
        {
            if constexpr (sizeof...(A) == 0)
                WriteLine(level, value, format);
            else
                WriteLine(level, value, FormatMessage(format, args...).c_str());
        }
        if (level < KLogWarning)
            Exit(level, value);
    }

    // Logs at error level (3) with the default code 46, or with a caller's code, and ends
    // the program.
    template <class... A>
    [[noreturn]] void Error(const char* format, A... args)
    {
        Log(KLogError, KErrorErrorMessage, format, args...);
        Exit(KLogError, KErrorErrorMessage);
    }
    template <class... A>
    [[noreturn]] void Error(TResult code, const char* format, A... args)
    {
        Log(KLogError, code, format, args...);
        Exit(KLogError, code.Code());
    }

    // Log at warning (4), notice (5), info (6) and debug (7) level, with the level's default
    // code or a caller's code.
    template <class... A>
    void Warning(const char* format, A... args)
    {
        Log(KLogWarning, KErrorWarningMessage, format, args...);
    }
    template <class... A>
    void Warning(TResult code, const char* format, A... args)
    {
        Log(KLogWarning, code, format, args...);
    }
    template <class... A>
    void Notice(const char* format, A... args)
    {
        Log(KLogNotice, KErrorNoticeMessage, format, args...);
    }
    template <class... A>
    void Notice(TResult code, const char* format, A... args)
    {
        Log(KLogNotice, code, format, args...);
    }
    template <class... A>
    void Info(const char* format, A... args)
    {
        Log(KLogInfo, KErrorInfoMessage, format, args...);
    }
    template <class... A>
    void Info(TResult code, const char* format, A... args)
    {
        Log(KLogInfo, code, format, args...);
    }
    template <class... A>
    void Debug(const char* format, A... args)
    {
        Log(KLogDebug, KErrorDebugMessage, format, args...);
    }
    template <class... A>
    void Debug(TResult code, const char* format, A... args)
    {
        Log(KLogDebug, code, format, args...);
    }

    // A literal 0 as the code would otherwise be taken for a null format; write TResult(0)
    // or KErrorNone.
    template <class... A>
    void Error(std::nullptr_t, A...) = delete;
    template <class... A>
    void Warning(std::nullptr_t, A...) = delete;
    template <class... A>
    void Notice(std::nullptr_t, A...) = delete;
    template <class... A>
    void Info(std::nullptr_t, A...) = delete;
    template <class... A>
    void Debug(std::nullptr_t, A...) = delete;

    // The settings. Each setter returns the previous value.
    // Prefix style: 0 none, 1 the level's number, 2 its name, 3 both as "number(name)".
    int SetPrefixStyle(int style) { return Exchange(m_prefixStyle, style); }
    // Code style: 0 none, 1 "[decimal,0xhex]", 2 the code's text, 3 both.
    int SetCodeStyle(int style) { return Exchange(m_codeStyle, style); }
    bool SetTimeStamp(bool on) { return Exchange(m_timeStamp, on); }
    // Swaps the strftime format of time stamps with the given one and returns the old one.
    std::string SetTimeFormat(std::string format)
    {
        m_timeFormat.swap(format);
        return format;
    }
    // The highest level printed (signed comparison: a negative maximum prints nothing).
    int SetMaxLevel(int level) { return Exchange(m_maxLevel, level); }

    int PrefixStyle() const { return m_prefixStyle; }
    int CodeStyle() const { return m_codeStyle; }
    bool TimeStamp() const { return m_timeStamp; }
    const std::string& TimeFormat() const { return m_timeFormat; }
    int MaxLevel() const { return m_maxLevel; }

    // The line that Log prints for a message already formatted, newline included.
    std::string FormatLine(int level, uint32_t code, const char* message) const;
    // A message formatted as Log formats it (the format itself when a conversion fails).
    static std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

private:
    template <class T>
    static constexpr bool IsFormatArgument =
        std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>;

    template <class T>
    static T Exchange(T& field, T value)
    {
        T old = field;
        field = value;
        return old;
    }

    void WriteLine(int level, uint32_t code, const char* message) const;
    [[noreturn]] static void Exit(int level, uint32_t code);

    int m_prefixStyle = 2;
    int m_codeStyle = 2;
    bool m_timeStamp = false;
    std::string m_timeFormat = "%c";
    int m_maxLevel = KLogInfo;
};

// The program's one logger, built before main and destroyed at exit.
extern TLogger Logger;

} // namespace Galdrimon
