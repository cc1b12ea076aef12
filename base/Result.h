// Result codes: the one 32-bit code through which every fallible operation reports
// failure. Inner code throws a TResult by value; public edges catch it and return the
// code. 0 means success.
#pragma once

#include <cstdint>
#include <string>

namespace Galdrimon
{

// The general codes. Their texts are given by ErrorText.
enum : uint32_t
{
    KErrorNone = 0,
    KErrorGeneral = 1,
    KErrorNoMemory = 2,
    KErrorEndOfData = 3,
    KErrorTextUnmodifiable = 4,
    KErrorTextTruncated = 5,
    KErrorNotFound = 6,
    KErrorUnimplemented = 7,
    KErrorInvalidOutline = 8,
    KErrorIo = 9,
    KErrorCorrupt = 10,
    KErrorUnknownDataFormat = 11,
    KErrorNoInverse = 12,
    KErrorProjectionOverflow = 13,
    KErrorCancel = 14,
    KErrorInvalidArgument = 15,
    KErrorUnknownVersion = 16,
    KErrorOverflow = 17,
    KErrorOverlap = 18,
    KErrorParallelLines = 19,
    KErrorPathTooShort = 20,
    KErrorPathTurnTooTight = 21,
    KErrorNoPalette = 22,
    KErrorDuplicate = 23,
    KErrorNoProjection = 24,
    KErrorPaletteFull = 25,
    KErrorInvalidDashArray = 26,
    KErrorNoCentralPath = 27,
    KErrorNoRoute = 28,
    KErrorZoomLimitReached = 29,
    KErrorAlreadyProjected = 30,
    KErrorConditionsTooDeeplyNested = 31,
    KErrorNullFont = 32,
    KErrorInternetIo = 33,
    KErrorDivideByZero = 34,
    KErrorTransformFailed = 35,
    KErrorReadPng = 36,
    KErrorReadJpeg = 37,
    KErrorNoIntersection = 38,
    KErrorInterrupted = 39,
    KErrorIncompatibleMaps = 40,
    KErrorEncryptionKeyTooShort = 41,
    KErrorNoEncryptionKey = 42,
    KErrorEmergencyMessage = 43,
    KErrorAlertMessage = 44,
    KErrorCriticalMessage = 45,
    KErrorErrorMessage = 46,
    KErrorWarningMessage = 47,
    KErrorNoticeMessage = 48,
    KErrorInfoMessage = 49,
    KErrorDebugMessage = 50,
    KErrorNotNavigating = 51,
    KErrorFrameworkObjectDoesNotExist = 52,
    KErrorFrameworkObjectAlreadyExists = 53,
    KErrorNotTransliterable = 54,
    KErrorWritePng = 55,
    KErrorReadOnlyMapDataBase = 56,
    KErrorProjection = 57,
    KErrorUnassigned58 = 58,
    KErrorNoRoadsNearStartOfRoute = 59,
    KErrorNoRoadsNearEndOfRoute = 60,
    KErrorRouteStartAndEndNotConnected = 61,
    KErrorXmlFeatureNotSupported = 62,
    KErrorMapFileNotFound = 63,
    KErrorFontFileNotFound = 64,
    KErrorStyleSheetNotFound = 65,
    KGeneralErrorCount = 66,

    // Packed XML parser errors: (0x10 + error number) << 24 | (column & 0xFF) << 16 | (line & 0xFFFF).
    KErrorXmlBase = 0x10000000,
    KErrorXmlLast = 0x2AFFFFFF,
    // SQLite errors: KErrorSqliteBase | SQLite result code.
    KErrorSqliteBase = 0x30000000
};

class TResult
{
public:
    constexpr TResult() = default;
    constexpr TResult(uint32_t code) : m_code(code) {}
    constexpr uint32_t Code() const { return m_code; }
    constexpr explicit operator bool() const { return m_code != 0; }
    constexpr bool operator==(const TResult&) const = default;

private:
    uint32_t m_code = 0;
};

// The English text of any result code.
std::string ErrorText(uint32_t code);
inline std::string ErrorText(TResult result) { return ErrorText(result.Code()); }

// Builds the packed code of an XML parser error.
constexpr uint32_t XmlErrorCode(uint32_t errorNumber, uint32_t column, uint32_t line)
{
    return KErrorXmlBase + (errorNumber << 24) + ((column & 0xFF) << 16) + (line & 0xFFFF);
}

// The code of the exception being handled: a TResult gives its code, std::bad_alloc
// gives 2 and anything else 1. Call only inside a catch block.
uint32_t CurrentExceptionCode() noexcept;

// Runs f, turning any exception it throws into a result code (0 when it returns).
template <class F>
uint32_t CatchResult(F&& f) noexcept
{
    try
    {
        f();
        return 0;
    }
    catch (...)
    {
        return CurrentExceptionCode();
    }
}

} // namespace Galdrimon
