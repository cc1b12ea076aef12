/*
 * Checks how numbers at the start of a text are read as integers, doubles and lengths in metres.
 * The tables pair a text with the value and the count of characters used, since parsing stops
 * quietly at the first character that does not fit and the count is how a caller notices. The
 * integer and double tables run through both the byte and the UTF-16 forms, which must agree.
 */
#include "base/String.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Galdrimon;

// Digits are taken while they are valid in the radix: "1012" in radix 2 stops at the 2 and gives
// 5. A lone minus sign counts as consumed although the value is 0. The values fit 32 bits, so one
// table serves both widths.
TEST(MString, ToIntegers)
{
    struct Case
    {
        const char16_t* text;
        int radix;
        int64_t value;
        size_t consumed;
    };
    const Case cases[] = {
        {u"-1f", 16, -31, 3},
        {u"12a", 10, 12, 2},
        {u"-", 10, 0, 1},
        {u"", 10, 0, 0},
        {u"x", 10, 0, 0},
        {u"+5", 10, 0, 0},     // no '+'
        {u" 5", 10, 0, 0},     // no white space
        {u"--5", 10, 0, 1},
        {u"FFff", 16, 0xFFFF, 4},
        {u"1012", 2, 5, 3},
        {u"007", 8, 7, 3},
        {u"2147483647", 10, 2147483647, 10},
        {u"-2147483648", 10, -2147483648LL, 11},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(TText(c.text).ToUtf8());
        // 99 matches no row's count, so a call that leaves the count unwritten shows; it is set
        // again before the later calls for the same reason.
        size_t consumed = 99;
        EXPECT_EQ(TText(c.text).ToInt32(c.radix, &consumed), c.value);
        EXPECT_EQ(consumed, c.consumed);
        consumed = 99;
        EXPECT_EQ(TText(c.text).ToInt64(c.radix, &consumed), c.value);
        EXPECT_EQ(consumed, c.consumed);
        const std::string bytes = TText(c.text).ToUtf8();
        consumed = 99;
        // The length size_t(-1) means up to the terminating zero. Here the count comes before the
        // radix, the reverse of the member functions' order.
        EXPECT_EQ(ToInt32(bytes.c_str(), size_t(-1), &consumed, c.radix), c.value);
        EXPECT_EQ(consumed, c.consumed);
    }
    EXPECT_EQ(TText(u"12").ToInt32(), 12);  // consumed may be omitted
}

// Values too large are reduced modulo 2^32 or 2^64 while the digits are still consumed: 2^64 + 1
// gives 1, and 2^31 read as int32_t becomes the minimum.
TEST(MString, ToIntegersWrapWithoutOverflowTest)
{
    EXPECT_EQ(TText(u"4294967296").ToInt32(), 0);
    EXPECT_EQ(TText(u"2147483648").ToInt32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(TText(u"4294967295").ToUint32(), 0xFFFFFFFFu);
    EXPECT_EQ(TText(u"4294967297").ToUint32(), 1u);
    EXPECT_EQ(TText(u"4294967296").ToInt64(), 4294967296LL);
    EXPECT_EQ(TText(u"18446744073709551617").ToInt64(), 1);
    size_t consumed = 99;
    EXPECT_EQ(TText(u"-5").ToUint32(10, &consumed), 0u);  // no sign
    EXPECT_EQ(consumed, 0u);
    const std::u16string longDigits(100000, u'9');
    // 10^100000 is a multiple of 2^64, so taking 1 away leaves all 64 bits set.
    EXPECT_EQ(TText(longDigits).ToInt64(10, &consumed), int64_t(uint64_t(0) - 1));  // 10^100000 - 1 mod 2^64
    EXPECT_EQ(consumed, 100000u);
}

// Unlike the integer parsers, this one skips leading white space and accepts a plus sign. An
// exponent without digits is left unread, so "1e+" uses 1 character, and a text without digits
// uses none, not even its white space.
TEST(ParseDouble, Texts)
{
    struct Case
    {
        std::string text;
        double value;
        size_t read;
    };
    const Case cases[] = {
        {"  -1.5e3x", -1500, 8},
        {"1e", 1, 1},
        {"1e+", 1, 1},
        {"1E-2", 0.01, 4},
        {"2.5E+1", 25, 6},
        {".", 0, 0},
        {"-", 0, 0},
        {"", 0, 0},
        {"  x", 0, 0},
        {".5", 0.5, 2},
        {"5.", 5, 2},
        {"+7", 7, 2},
        {"1.2.3", 1.2, 3},
        {"\t\n\v\f\r 3", 3, 7},
        {"123456789012345678", 123456789012345678.0, 18},
        {"1234567890123456789999", 1.234567890123456789e21, 22},  // digits past 18 only scale
        {"0.000000000000000000001234", 1.234e-21, 26},           // leading zeros are not significant
        {"00000000000000000000042", 42, 23},
        {"1.00000000000000000000009", 1, 25},
        {"0e999", 0, 5},
        {"1e-999", 0, 6},
        {"1e99999999999999999999", std::numeric_limits<double>::infinity(), 22},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        const double value = ParseDouble(c.text.data(), c.text.size(), &end);
        EXPECT_DOUBLE_EQ(value, c.value);
        EXPECT_EQ(size_t(end - c.text.data()), c.read);

        // The texts are ASCII, so the UTF-16 form has as many units as the bytes and the same
        // counts apply.
        const std::u16string units = CString(c.text).ToUtf16String();
        const char16_t* unitEnd = nullptr;
        EXPECT_DOUBLE_EQ(ParseDouble(units.data(), units.size(), &unitEnd), c.value);
        EXPECT_EQ(size_t(unitEnd - units.data()), c.read);
        size_t consumed = 99;
        EXPECT_DOUBLE_EQ(TText(units).ToDouble(&consumed), c.value);
        EXPECT_EQ(consumed, c.read);
    }
}

TEST(ParseDouble, SignsAndRange)
{
    // Zero and minus zero compare equal, so the sign bit is tested instead; a lone "-" keeps its
    // sign even without digits.
    EXPECT_TRUE(std::signbit(ParseDouble("-", size_t(-1), nullptr)));
    EXPECT_TRUE(std::signbit(ParseDouble("-0", size_t(-1), nullptr)));
    EXPECT_FALSE(std::signbit(ParseDouble("+.", size_t(-1), nullptr)));

    errno = 0;
    EXPECT_EQ(ParseDouble("1e999", size_t(-1), nullptr), std::numeric_limits<double>::infinity());
    EXPECT_EQ(errno, ERANGE);
    errno = 0;
    EXPECT_EQ(ParseDouble("-1e999", size_t(-1), nullptr), -std::numeric_limits<double>::infinity());
    // A successful parse is expected to leave errno at 0, so the value from the overflow above has
    // to be cleared first.
    errno = 0;
    EXPECT_DOUBLE_EQ(ParseDouble("1e308", size_t(-1), nullptr), 1e308);
    EXPECT_EQ(errno, 0);

    // Every kept digit counts, rounded once to the nearest double, down to the subnormals.
    const char* const exact[] = {"5e-324", "2.2250738585072014e-308", "1e-50", "1.7976931348623157e308",
                                 "123456789012345678", "0.30000000000000004", "43.7384", "-7.4246158",
                                 // Either side of the mantissas and powers of ten that are doubles exactly.
                                 "9007199254740992", "9007199254740993", "900719925474099.3", "9007199254740991e22",
                                 "9007199254740991e23", "1e22", "1e23", "1e-22", "1e-23", "4.35e-22", "0.1",
                                 "48.0889328", "11.1329080", "-179.9999999", "3.0000000000000004"};
    for (const char* text : exact)
    {
        SCOPED_TRACE(text);
        // EXPECT_EQ demands the same double, where EXPECT_DOUBLE_EQ allows 4 units in the last
        // place. 9007199254740993 is 2^53 + 1, halfway between two doubles, and must round to the
        // even one, 2^53.
        EXPECT_EQ(ParseDouble(text, size_t(-1), nullptr), std::strtod(text, nullptr));
    }
    EXPECT_EQ(ParseDouble("1e-999", size_t(-1), nullptr), 0.0);

    // A length stops the parser even without a terminating zero.
    const char digits[] = {'1', '2', '3'};
    const char* end = nullptr;
    EXPECT_EQ(ParseDouble(digits, 2, &end), 12);
    EXPECT_EQ(end, digits + 2);
    EXPECT_EQ(ParseDouble(digits, 0, &end), 0);
    EXPECT_EQ(end, digits);
}

// Parts are added up: "5ft3in" is 5 * 0.3048 + 3 * 0.0254 = 1.6002. A bare number counts as
// metres, but one followed by an unknown unit counts for nothing, so "1km 2 parsecs" stops after 3
// characters.
TEST(MString, ToMetres)
{
    struct Case
    {
        const char16_t* text;
        double metres;
        size_t consumed;
    };
    const Case cases[] = {
        {u"1km500m", 1500, 7},
        {u"5ft3in", 1.6002, 6},
        {u"10 furlongs", 0, 0},
        {u"12", 12, 2},
        {u"12.5 m", 12.5, 6},
        {u"3 mi", 3 * 1609.344, 4},
        {u"2nmi", 3704, 4},
        {u"6'2\"", 6 * 0.3048 + 2 * 0.0254, 4},
        {u"1_km", 1000, 4},
        {u"1 KM", 0, 0},          // units are case-sensitive
        {u"1km 2 parsecs", 1000, 3},
        {u"", 0, 0},
        {u"m", 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(TText(c.text).ToUtf8());
        size_t consumed = 99;
        // The sums of products may round differently from the expected constants, hence the
        // tolerance.
        EXPECT_NEAR(TText(c.text).ToMetres(&consumed), c.metres, 1e-9);
        EXPECT_EQ(consumed, c.consumed);
    }
}
