#include "base/Result.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Galdrimon;

TEST(ErrorText, TableXmlSqliteAndUnknownCodes)
{
    struct Case
    {
        uint32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "no error"},
        {10, "corrupt"},
        {57, "error in the PROJ.4 library other than overflow"},
        {65, "style sheet was not found"},
        {66, "unknown error code 66"},
        {0x140C012C, "XML error: invalid token at line 300, column 12"},
        {XmlErrorCode(4, 300, 70000), "XML error: invalid token at line 4464, column 44"},
        {XmlErrorCode(0, 5, 3), "XML error: style sheet invalid at line 3, column 5"},
        {XmlErrorCode(26, 1, 1), "XML error: can't change feature once parsing at line 1, column 1"},
        {0x2B000000, "unknown error code 721420288"},
        {0x2FFFFFFF, "unknown error code 805306367"},
        {0x30000000 | 19, "SQLite error 19"},
        {0x30000000 + 0x10000, "unknown error code 805371904"},
        {0xFFFFFFFF, "unknown error code 4294967295"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << std::hex << c.code;
}

TEST(CatchResult, MapsExceptionsToCodes)
{
    EXPECT_EQ(CatchResult([] {}), 0u);
    EXPECT_EQ(CatchResult([] { throw TResult(KErrorCorrupt); }), 10u);
    EXPECT_EQ(CatchResult([] { throw std::bad_alloc(); }), 2u);
    EXPECT_EQ(CatchResult([] { throw std::runtime_error("x"); }), 1u);
}
