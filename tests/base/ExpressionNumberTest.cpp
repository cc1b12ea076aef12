/*
 * Checks how text becomes a number, first by general parsing and then by road name. Each row of
 * the number table is parsed leniently and then strictly, and both calls must agree unless the row
 * expects strict parsing to throw. Rows share no state, so their order does not matter.
 */
#include "base/ExpressionNumber.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

struct TNumberCase
{
    const char* text;
    double lenient;
    // The strict reading, or nothing when strict reading throws 10.
    bool strictThrows;
};

TEST(ExpressionNumber, ParseExpressionNumber_Table)
{
    // Three lowercase letters pack into 32 bits as offsets from a, shifted by 27, 22 and 17: abc
    // gives (1 << 22) | (2 << 17) = 4456448. In rai, r is 17 and sets the top bit, so the signed
    // result is negative.
    const TNumberCase cases[] = {
        {"", 0, false},
        {"12", 12, false},
        {"-2.5", -2.5, false},
        {".5", 0.5, false},
        {"1e5", 100000, false},
        {"0x10", 16, false},
        {"0XfF", 255, false},
        {"0xFFFFFFFF", -1, false},
        {"#10", 16, false},
        {"#FFFFFFFF", -1, false},
        {"#", 0, false},
        {"abc", 4456448, false},
        {"rai", -2012217344, false},
        {"abcd", 0, false},
        {"ab", 0, false},
        {"Abc", 0, false},
        {"hello", 0, false},
        {"motorway", 256, false},
        {"1,000", 1000, false},
        {"1,234,567", 1234567, false},
        {"1 000", 1000, false},
        {"12 ", 12, false},
        {"12,34", 0, true},
        {"12abc", 0, true},
        {"1.5.3", 0, true},
        {"0x", 0, true},
        {"0x1g", 0, true},
        {"#12g", 0, true},
        {"-", 0, true},
        {"1e999", HUGE_VAL, false},
    };
    for (const TNumberCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        CString text(c.text);
        EXPECT_EQ(ParseExpressionNumber(text, true), c.lenient);
        if (c.strictThrows)
            EXPECT_THROW(ParseExpressionNumber(text, false), TResult);
        else
            EXPECT_EQ(ParseExpressionNumber(text, false), c.lenient);
    }
}

TEST(ExpressionNumber, ParseExpressionNumber_StrictThrowsCorrupt)
{
    // EXPECT_THROW would check only the exception's type, so the result is caught here to compare
    // its code.
    try
    {
        ParseExpressionNumber(CString("12abc"), false);
        FAIL() << "no exception";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorCorrupt);
    }
}

TEST(ExpressionNumber, RoadTypeFromName_Table)
{
    // A link adds 64, as in primary 640 and primary_link 704, but unclassified_link stays at 1024.
    // For other0 to other7 the digit's bits, lowest first, add 128, 64 and 256 to 3584: other5 is
    // 3584 + 128 + 256 = 3968. Unknown names give 0.
    const struct
    {
        const char* text;
        uint32_t value;
    } cases[] = {
        {"Motorway_Link", 320},
        {"motorway", 256},
        {"motor", 256},
        {"motorwaylink", 320},
        {"motorlink", 320},
        {"Trunk", 512},
        {"trunk_link", 576},
        {"primary", 640},
        {"primary_link", 704},
        {"secondary_link", 832},
        {"tertiary", 896},
        {"tertiary_link", 960},
        {"unclassified", 1024},
        {"unclassified_link", 1024},
        {"residential", 1152},
        {"track", 1280},
        {"service", 1792},
        {"vehicular", 2048},
        {"passenger", 2304},
        {"pedestrian", 2560},
        {"other0", 3584},
        {"other1", 3712},
        {"other2", 3648},
        {"other3", 3776},
        {"otherroad3", 3776},
        {"other4", 3840},
        {"other5", 3968},
        {"other6", 3904},
        {"other7", 4032},
        {"other", 0},
        {"other8", 0},
        {"moto", 0},
        {"road", 0},
        {"footway", 0},
        {"", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(RoadTypeFromName(CString(c.text)), c.value);
    }
}

} // namespace
} // namespace Galdrimon
