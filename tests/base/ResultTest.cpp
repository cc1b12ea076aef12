/*
 * Checks the texts of the error codes and how results and exceptions turn into codes. One 32-bit
 * number covers three families: small general codes, XML errors packed with their line and column,
 * and SQLite errors with their own number. ErrorText tells them apart by range, so the tests probe
 * the first and last code of the ranges and their neighbours. The last part throws results and
 * standard exceptions and checks the code that comes back.
 */
#include "base/Result.h"

#include <new>
#include <stdexcept>

#include <gtest/gtest.h>

using namespace Galdrimon;

// Every text of the general table, as logs and users see it.
TEST(ErrorText, EveryGeneralCode)
{
    // The index is the code, so the order is part of the check. With the size given, a text too
    // many does not compile, and a missing one leaves a null pointer at the end, whose code then
    // fails the search for "58" below.
    const char* const texts[KGeneralErrorCount] = {
        "no error",
        "general error",
        "out of memory",
        "end of data",
        "unmodifiable text",
        "text truncated",
        "not found",
        "unimplemented",
        "invalid outline",
        "i/o error",
        "corrupt",
        "unknown data format",
        "transform has no inverse",
        "projection overflow",
        "notification to cancel an asynchronous operation",
        "invalid function parameter",
        "unable to handle this data version",
        "fixed-point arithmetic overflow",
        "graphics objects overlap",
        "lines are parallel and do not intersect",
        "text drawn along a path is too long for it",
        "text drawn along a path has a turn that is too tight",
        "no palette provided for a bitmap needing one",
        "attempt to insert a duplicate object into a set",
        "no projection available",
        "palette is full",
        "invalid dash array for drawing strokes",
        "central path for polygon could not be created",
        "no route available",
        "map zoom limit reached",
        "cannot project map object: it is already projected",
        "style sheet conditions too deeply nested",
        "null font used to draw text",
        "internet i/o error",
        "divide by zero",
        "transform failed",
        "reading a PNG bitmap failed",
        "reading a JPEG bitmap failed",
        "object did not intersect specified region",
        "operation interrupted",
        "map projections or resolutions are incompatible",
        "encryption key is too short",
        "no encryption key has been set",
        "emergency message",
        "alert message",
        "critical message",
        "error message",
        "warning message",
        "notice message",
        "information message",
        "debug message",
        "not navigating; function not available",
        "framework object does not exist",
        "framework object already exists",
        "string was not transliterable",
        "writing a bitmap to PNG format failed",
        "attempt to write to a read-only map database",
        "error in the PROJ.4 library other than overflow",
        nullptr,  // unassigned: any text but the "unknown" one
        "routing failed: no roads found near start of route",
        "routing failed: no roads found near end of route",
        "routing failed: start and end not connected",
        "unsupported XML parser feature requested",
        "map file was not found",
        "font file was not found",
        "style sheet was not found",
    };
    for (uint32_t code = 0; code < KGeneralErrorCount; code++)
    {
        SCOPED_TRACE(code);
        if (texts[code])
            EXPECT_EQ(ErrorText(code), texts[code]);
        else
            EXPECT_NE(ErrorText(code).find("58"), std::string::npos);
    }
}

// Every XML error number, and the edges of the packed XML and SQLite ranges.
TEST(ErrorText, XmlNumbersAndRangeEdges)
{
    // Indexed by the XML error number, 0 to 26, the first argument of XmlErrorCode.
    const char* const xmlTexts[] = {
        "style sheet invalid",
        "no memory",
        "syntax",
        "no elements",
        "invalid token",
        "unclosed token",
        "partial char",
        "tag mismatch",
        "duplicate attribute",
        "junk after doc element",
        "param entity ref",
        "undefined entity",
        "recursive entity ref",
        "async entity",
        "bad char ref",
        "binary entity ref",
        "attribute external entity ref",
        "misplaced xml pi",
        "unknown encoding",
        "incorrect encoding",
        "unclosed cdata section",
        "external entity handling",
        "not standalone",
        "unexpected state",
        "entity declared in pe",
        "feature requires xml dtd",
        "can't change feature once parsing",
    };
    for (uint32_t number = 0; number < std::size(xmlTexts); number++)
    {
        SCOPED_TRACE(number);
        // The column is passed before the line, while the text names the line first; the different
        // values 7 and 9 would expose a swap.
        EXPECT_EQ(ErrorText(XmlErrorCode(number, 7, 9)),
                  std::string("XML error: ") + xmlTexts[number] + " at line 9, column 7");
    }
    // The last XML code has the highest number, 26, with the column's 8 bits and the line's 16
    // bits all set.
    EXPECT_EQ(ErrorText(KErrorXmlLast), "XML error: can't change feature once parsing at line 65535, column 255");
    // One below the first XML code, 0x0FFFFFFF, belongs to no family and is shown as a plain
    // decimal number.
    EXPECT_EQ(ErrorText(KErrorXmlBase - 1), "unknown error code 268435455");
    EXPECT_EQ(ErrorText(KErrorSqliteBase | 0xFFFF), "SQLite error 65535");
    EXPECT_EQ(ErrorText(KErrorSqliteBase), "SQLite error 0");
    EXPECT_EQ(ErrorText(KErrorSqliteBase - 1), "unknown error code 805306367");
}

// A result is true when it holds an error, so 0 is false. Equality goes by the code, and the full
// 32 bits are kept.
TEST(TResult, ValueSemantics)
{
    EXPECT_FALSE(TResult());
    EXPECT_FALSE(TResult(KErrorNone));
    EXPECT_TRUE(TResult(KErrorEndOfData));
    EXPECT_EQ(TResult(KErrorCorrupt), TResult(10));
    EXPECT_NE(TResult(KErrorCorrupt), TResult(KErrorIo));
    EXPECT_EQ(TResult(0xFFFFFFFF).Code(), 0xFFFFFFFFu);
    EXPECT_EQ(ErrorText(TResult(KErrorNotFound)), "not found");
    try
    {
        throw TResult(KErrorUnknownVersion);
    }
    catch (...)
    {
        // The handler names no object, so the code is taken from the exception being handled; the
        // call therefore belongs inside the catch block.
        EXPECT_EQ(CurrentExceptionCode(), 16u);
    }
}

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
    // A failure prints the code in hexadecimal, where the packed fields can be read off.
    for (const auto& c : cases)
        EXPECT_EQ(ErrorText(c.code), c.text) << std::hex << c.code;
}

// A function that returns normally gives 0 and a thrown TResult gives its own code. std::bad_alloc
// is told apart as 2, out of memory, while a std::runtime_error becomes 1, the general error, and
// its message is not part of the result.
TEST(CatchResult, MapsExceptionsToCodes)
{
    EXPECT_EQ(CatchResult([] {}), 0u);
    EXPECT_EQ(CatchResult([] { throw TResult(KErrorCorrupt); }), 10u);
    EXPECT_EQ(CatchResult([] { throw std::bad_alloc(); }), 2u);
    EXPECT_EQ(CatchResult([] { throw std::runtime_error("x"); }), 1u);
}
