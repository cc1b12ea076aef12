/*
 * Checks the text a logger builds for a message and how the process ends after an error. The
 * formatting tests set up a local logger through MakeLogger and compare the string FormatLine
 * returns. The death tests use the global Logger in a child process, because an error message ends
 * the process that logs it. The level limit decides whether a line is shown, but not whether an
 * error exits.
 */
#include "base/Logger.h"

#include <cstdlib>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using namespace Galdrimon;
using testing::ExitedWithCode;
using testing::MatchesRegex;

namespace
{

// The defaults equal the logger's own initial settings, so {} in a table means an unchanged
// logger. Tests fill the members by position, so their order matters.
struct TSettings
{
    // 0 shows no level, 1 its number, 2 its name and 3 both, as in "3(error)".
    int prefixStyle = 2;
    // 0 shows no code, 1 its numbers, 2 its text and 3 both, as in "i/o error; [9,0x9]".
    int codeStyle = 2;
    bool timeStamp = false;
    const char* timeFormat = "%c";
};

TLogger MakeLogger(const TSettings& settings)
{
    TLogger logger;
    logger.SetPrefixStyle(settings.prefixStyle);
    logger.SetCodeStyle(settings.codeStyle);
    logger.SetTimeStamp(settings.timeStamp);
    logger.SetTimeFormat(settings.timeFormat);
    return logger;
}

} // namespace

// The first call of each setter reveals the initial value; a second call on the same setter shows
// that the first one was stored.
TEST(TLogger, InitialSettingsAndSettersReturnPreviousValues)
{
    TLogger logger;
    EXPECT_EQ(logger.SetPrefixStyle(0), 2);
    EXPECT_EQ(logger.SetCodeStyle(1), 2);
    EXPECT_EQ(logger.SetTimeStamp(true), false);
    EXPECT_EQ(logger.SetMaxLevel(3), 6);
    EXPECT_EQ(logger.SetTimeFormat("%H"), "%c");
    EXPECT_EQ(logger.SetTimeFormat("%c"), "%H");
    EXPECT_EQ(logger.SetPrefixStyle(2), 0);
    EXPECT_EQ(logger.SetMaxLevel(6), 3);
}

// Parts are joined by "; " and closed by ": ". Both styles at 0 leave the bare message, but a
// nonzero style with nothing to show still leaves the ": ", as a warning's own code does under {0,
// 2}.
TEST(TLogger, FormatLine_DecorationsByStyle)
{
    struct Case
    {
        TSettings settings;
        int level;
        // The numeric form is signed decimal, then hexadecimal, so 0x80000001 reads as
        // -2147483647.
        uint32_t code;
        const char* line;
    };
    const Case cases[] = {
        {{}, 4, KErrorWarningMessage, "warning: m\n"},
        {{}, 3, KErrorIo, "error; i/o error: m\n"},
        {{}, 3, XmlErrorCode(7, 5, 3), "error; XML error: tag mismatch at line 3, column 5: m\n"},
        // Level codes never show their text, but do show as numbers.
        {{2, 2}, 6, KErrorInfoMessage, "info: m\n"},
        {{2, 2}, 6, KErrorWarningMessage, "info: m\n"},
        {{2, 1}, 4, KErrorWarningMessage, "warning; [47,0x2f]: m\n"},
        {{3, 3}, 3, KErrorIo, "3(error); i/o error; [9,0x9]: m\n"},
        {{2, 1}, 3, 0x80000001, "error; [-2147483647,0x80000001]: m\n"},
        {{1, 0}, 5, KErrorNoticeMessage, "5: m\n"},
        {{0, 0}, 3, KErrorIo, "m\n"},
        {{0, 2}, 4, KErrorWarningMessage, ": m\n"},
        {{0, 2}, 4, KErrorCorrupt, "; corrupt: m\n"},
        // Levels outside 0 to 7 show as numbers.
        {{2, 0}, 9, KErrorDebugMessage, "9: m\n"},
        {{3, 0}, 9, KErrorDebugMessage, "9: m\n"},
        {{2, 0}, -1, KErrorDebugMessage, "-1: m\n"},
        {{7, 0}, 4, KErrorWarningMessage, ": m\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(MakeLogger(c.settings).FormatLine(c.level, c.code, "m"), c.line);
    }
}

// The year depends on the clock, hence the patterns. The time stands between the level and the
// code.
TEST(TLogger, FormatLine_TimeStamp)
{
    EXPECT_THAT(MakeLogger({0, 0, true, "%Y"}).FormatLine(4, KErrorWarningMessage, "m"),
                MatchesRegex("; [0-9]{4}: m\n"));
    EXPECT_THAT(MakeLogger({2, 2, true, "<%Y>"}).FormatLine(3, KErrorIo, "m"),
                MatchesRegex("error; <[0-9]{4}>; i/o error: m\n"));
    // A time text longer than the 64-byte buffer falls back to a fixed form.
    std::string longFormat(70, 'x');
    longFormat += "%Y";
    EXPECT_THAT(MakeLogger({0, 0, true, longFormat.c_str()}).FormatLine(4, KErrorWarningMessage, "m"),
                MatchesRegex("; [0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: m\n"));
    // An empty format gives an empty time text, not the fallback, and both separators remain.
    EXPECT_EQ(MakeLogger({0, 0, true, ""}).FormatLine(4, KErrorWarningMessage, "m"), "; : m\n");
}

// Every test below runs the logger in a child process and checks its whole standard error
// output and exit status.
using TLoggerDeathTest = testing::Test;

// The code's number becomes the exit status, 9 for an i/o error; without a code the level supplies
// it, 46 for an error.
TEST(TLoggerDeathTest, Error_PrintsCodeTextAndExitsWithCode)
{
    EXPECT_EXIT(Logger.Error(KErrorIo, "cannot write %s", "out.qvf1"), ExitedWithCode(9),
                "^error; i/o error: cannot write out.qvf1\n$");
    EXPECT_EXIT(Logger.Error("no input files"), ExitedWithCode(46), "^error: no input files\n$");
    EXPECT_EXIT(Logger.Log(KLogCritical, KErrorCorrupt, "bad %d", 7), ExitedWithCode(10),
                "^critical; corrupt: bad 7\n$");
}

// A status of 0 would tell the caller that the run succeeded. The parent sees the low 8 bits of
// the status, so 256 would arrive as 0.
TEST(TLoggerDeathTest, Error_WithoutCodeNeverExitsWithSuccess)
{
    // Code 0 is logged and exits as the level's own code.
    EXPECT_EXIT(Logger.Error(TResult(), "failed"), ExitedWithCode(46), "^error: failed\n$");
    EXPECT_EXIT(Logger.Log(KLogEmergency, KErrorNone, "failed"), ExitedWithCode(43), "^emergency: failed\n$");
    // A code whose status would read as 0 keeps its text but exits with the level's code.
    EXPECT_EXIT(Logger.Error(TResult(256), "failed"), ExitedWithCode(46),
                "^error; unknown error code 256: failed\n$");
    EXPECT_EXIT(Logger.Error(XmlErrorCode(7, 5, 3), "failed"), ExitedWithCode(3), "^error; XML error: tag mismatch");
}

// A message shows when its level number is at most the limit: limit 3 hides a warning, level 4,
// and shows an error, level 3. Limit 2 hides the error too, yet the exit status is still its code,
// 6.
TEST(TLoggerDeathTest, MaxLevel_HidesMessagesButErrorsStillExit)
{
    EXPECT_EXIT(
        {
            Logger.SetMaxLevel(3);
            Logger.Warning("hidden");
            Logger.Error(KErrorCorrupt, "shown");
        },
        ExitedWithCode(10), "^error; corrupt: shown\n$");
    EXPECT_EXIT(
        {
            Logger.SetMaxLevel(2);
            Logger.Error(KErrorNotFound, "hidden");
        },
        ExitedWithCode(6), "^$");
    EXPECT_EXIT(
        {
            Logger.Debug("hidden");
            Logger.Info("shown");
            std::exit(0);
        },
        ExitedWithCode(0), "^info: shown\n$");
}

// A text without further arguments is not treated as a format, so its %s and %n print as written.
TEST(TLoggerDeathTest, Message_FormatsArgumentsAndPrintsLoneTextLiterally)
{
    EXPECT_EXIT(
        {
            Logger.Warning("%d%% of %s", 50, "ways");
            Logger.Warning("100% %s %n done");
            Logger.Notice(KErrorCorrupt, "node %lld", 123456789012LL);
            std::exit(0);
        },
        ExitedWithCode(0), "^warning: 50% of ways\nwarning: 100% %s %n done\nnotice; corrupt: node 123456789012\n$");
    std::string longText(2000, 'a');
    EXPECT_EXIT(
        {
            Logger.Warning("<%s>", longText.c_str());
            std::exit(0);
        },
        ExitedWithCode(0), "^warning: <a{2000}>\n$");
}

// The values the setters return are put back afterwards, so the second line has its prefix again.
TEST(TLoggerDeathTest, HelpOutput_PlainLinesWithSettingsRestored)
{
    EXPECT_EXIT(
        {
            int prefix = Logger.SetPrefixStyle(0);
            int code = Logger.SetCodeStyle(0);
            bool time = Logger.SetTimeStamp(false);
            Logger.Info("usage: skelbor [options] inputs");
            Logger.SetPrefixStyle(prefix);
            Logger.SetCodeStyle(code);
            Logger.SetTimeStamp(time);
            Logger.Info("done");
            std::exit(0);
        },
        ExitedWithCode(0), "^usage: skelbor \\[options\\] inputs\ninfo: done\n$");
}
