// The galdrimon program's command-line readers.
#include "galdrimon/CommandLine.h"

#include <gtest/gtest.h>

#include <functional>

using namespace Galdrimon;
using namespace Galdrimon::Program;

namespace
{

// The false marks "night" as an option without a value, so "--night=yes" is refused below. The
// one-letter "o" is written "-o out.png" or "-oout.png", while "--o=out.png" is refused.
const std::vector<TOptionSpec> KOptions{{"size"}, {"night", false}, {"o"}};

// Gives 0 when f returns normally, so one comparison covers both success and the expected code.
// Only CCommandError is caught; another exception type leaves the function and fails the test.
uint32_t FailureCode(const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const CCommandError& error)
    {
        EXPECT_NE(std::string(error.what()), "");
        return error.Code();
    }
    return 0;
}

} // namespace

TEST(ProgramCommandLine, Parse_SplitsOptionsFromArguments)
{
    // "-7.5,43.7" must stay an argument although it starts with a dash, or western longitudes
    // could not be given. After "--" nothing is an option, so the second "--night" is positional
    // too.
    const CCommandLine line({"a.qvf1", "-7.5,43.7", "--size=9x9", "--night", "-o", "out.png", "--", "--night"},
                            KOptions);
    EXPECT_EQ(line.Positional(), (std::vector<std::string>{"a.qvf1", "-7.5,43.7", "--night"}));
    EXPECT_EQ(line.Value("size"), "9x9");
    EXPECT_EQ(line.Value("night"), "");
    EXPECT_EQ(line.Value("o"), "out.png");
    EXPECT_FALSE(line.Help());
    EXPECT_EQ(CCommandLine({"-oout.png"}, KOptions).Value("o"), "out.png");
    EXPECT_TRUE(CCommandLine({"x", "--help"}, KOptions).Help());
}

TEST(ProgramCommandLine, Parse_RefusesBadOptions)
{
    const std::vector<std::vector<std::string>> cases{
        {"--colour=red"}, {"--size"}, {"--night=yes"}, {"--size=1x1", "--size=2x2"}, {"-o"}, {"-x"}, {"--o=out.png"},
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.front());
        EXPECT_EQ(FailureCode([&] { CCommandLine line(args, KOptions); }), KErrorInvalidArgument);
    }
}

TEST(ProgramCommandLine, Numbers_AreReadStrictly)
{
    struct TCase
    {
        const char* text;
        bool good;
        double value;
    };
    // The whole text must be a finite number: "12abc" has a good start but a bad rest, and "1e999"
    // is too large for a double.
    const TCase cases[] = {
        {"12.5", true, 12.5}, {"-0.25", true, -0.25}, {"+3", true, 3},  {"1e3", true, 1000}, {"", false, 0},
        {"12abc", false, 0},  {"1,2", false, 0},      {"nan", false, 0}, {"inf", false, 0},   {"1e999", false, 0},
        {" 1", false, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        double value = 0;
        const uint32_t code = FailureCode([&] { value = ParseNumber(c.text, "x"); });
        EXPECT_EQ(code == 0, c.good);
        if (c.good)
        {
            EXPECT_EQ(value, c.value);
        }
    }
}

TEST(ProgramCommandLine, PointsAndSizes_AreChecked)
{
    const TLonLat point = ParseLonLat("-7.42,43.73", "p");
    EXPECT_EQ(point.lon, -7.42);
    EXPECT_EQ(point.lat, 43.73);
    EXPECT_EQ(ParseImageSize("640x480", "s"), (std::pair<int32_t, int32_t>{640, 480}));
    // Both bounds belong to the range: 21 is accepted here with the limit 21, and 22 is refused
    // below.
    EXPECT_EQ(ParseInteger("21", 0, 21, "z"), 21);
    for (const auto& bad : {"181,0", "0,-91", "1", "1,2,3", "1,", ",1", "1,2x"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FailureCode([&] { ParseLonLat(bad, "p"); }), KErrorInvalidArgument);
    }
    // Zero and negative sides, a missing or third side and a side of 8193 must be refused, not
    // clamped.
    for (const auto& bad : {"0x10", "10x0", "10", "x", "8193x1", "10x10x10", "-5x5"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FailureCode([&] { ParseImageSize(bad, "s"); }), KErrorInvalidArgument);
    }
    for (const auto& bad : {"22", "-1", "1.5", "99999999999999999999"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(FailureCode([&] { ParseInteger(bad, 0, 21, "z"); }), KErrorInvalidArgument);
    }
}
