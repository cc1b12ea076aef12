/*
 * Translates in two directions: ErrorText turns a code into English, and CurrentExceptionCode
 * turns a caught exception into a code. ErrorText chooses by numeric range: general codes index
 * one table, XML codes are unpacked into a table index, line and column, SQLite codes are shown by
 * number, and the rest are reported as unknown. CatchResult in the header relies on
 * CurrentExceptionCode to end an exception at a public edge.
 */
#include "base/Result.h"

#include <exception>
#include <new>

#include <fmt/format.h>

namespace Galdrimon
{

// Indexed directly by the code, so the order must follow the enum in Result.h. An entry too many
// does not compile, but one too few does and leaves a null pointer at the end, from which
// ErrorText cannot build a string.
static const char* const GeneralText[KGeneralErrorCount] = {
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
    "unused error code 58",
    "routing failed: no roads found near start of route",
    "routing failed: no roads found near end of route",
    "routing failed: start and end not connected",
    "unsupported XML parser feature requested",
    "map file was not found",
    "font file was not found",
    "style sheet was not found"};

// Indexed by the XML error number, starting at 0. KErrorXmlLast has to match the last entry, since
// it is the only bound on the index.
static const char* const XmlText[] = {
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
    "can't change feature once parsing"};

std::string ErrorText(uint32_t code)
{
    if (code < KGeneralErrorCount)
        return GeneralText[code];
    // The two limits confine the number below to 0 through 26 (0x2A - 0x10), exactly the entries
    // of XmlText.
    if (code >= KErrorXmlBase && code <= KErrorXmlLast)
    {
        uint32_t number = (code - KErrorXmlBase) >> 24;
        return fmt::format("XML error: {} at line {}, column {}", XmlText[number], code & 0xFFFF, (code >> 16) & 0xFF);
    }
    // The upper 16 bits must match exactly, leaving the lower 16 for the SQLite code: 0x30000005
    // gives "SQLite error 5".
    if ((code & 0xFFFF0000) == KErrorSqliteBase)
        return fmt::format("SQLite error {}", code & 0xFFFF);
    return fmt::format("unknown error code {}", code);
}

uint32_t CurrentExceptionCode() noexcept
{
    try
    {
        // Rethrows the exception being handled so that the handlers below can sort it by type.
        // With no exception in flight this ends the program.
        throw;
    }
    catch (const TResult& result)
    {
        // A TResult thrown with code 0 comes back as 0, which a caller of CatchResult cannot tell
        // from success.
        return result.Code();
    }
    catch (const std::bad_alloc&)
    {
        return KErrorNoMemory;
    }
    catch (...)
    {
        // Catches whatever is left, so nothing escapes this noexcept function.
        return KErrorGeneral;
    }
}

} // namespace Galdrimon
