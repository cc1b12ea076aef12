// The character database: general category, bidirectional class, simple case mappings
// and mirror images of the code points U+0000 to U+FFFF, with the white-space and
// letter tests built on them.
//
// Code points are plain ints, as delivered by the code-point iterators. Any int is
// accepted: negative values and values above U+FFFF (including values above U+10FFFF)
// have the category Cn and the bidirectional class ON, no case mapping and no mirror.
// Every function here is pure, reads only constant tables, and is safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// General categories, one bit each, as returned by CharCategory.
enum : uint32_t
{
    KCategoryLu = 1u << 0,
    KCategoryLl = 1u << 1,
    KCategoryLt = 1u << 2,
    KCategoryLm = 1u << 3,
    KCategoryLo = 1u << 4,
    KCategoryMn = 1u << 5,
    KCategoryMc = 1u << 6,
    KCategoryMe = 1u << 7,
    KCategoryNd = 1u << 8,
    KCategoryNl = 1u << 9,
    KCategoryNo = 1u << 10,
    KCategoryPc = 1u << 11,
    KCategoryPd = 1u << 12,
    KCategoryPs = 1u << 13,
    KCategoryPe = 1u << 14,
    KCategoryPi = 1u << 15,
    KCategoryPf = 1u << 16,
    KCategoryPo = 1u << 17,
    KCategorySm = 1u << 18,
    KCategorySc = 1u << 19,
    KCategorySk = 1u << 20,
    KCategorySo = 1u << 21,
    KCategoryZs = 1u << 22,
    KCategoryZl = 1u << 23,
    KCategoryZp = 1u << 24,
    KCategoryCc = 1u << 25,
    KCategoryCf = 1u << 26,
    KCategoryCs = 1u << 27,
    KCategoryCo = 1u << 28,
    KCategoryCn = 1u << 29,

    KCategoryLetter = 0x1F,       // Lu, Ll, Lt, Lm, Lo
    KCategoryMark = 0xE0,         // Mn, Mc, Me
    KCategoryNumber = 0x700,      // Nd, Nl, No
    KCategoryLetterOrDigit = 0x71F,
    KCategorySeparator = KCategoryZs | KCategoryZl | KCategoryZp
};

// Bidirectional classes, one bit each, as returned by BidiClass.
enum : uint32_t
{
    KBidiL = 1u << 0,
    KBidiLRE = 1u << 1,
    KBidiLRO = 1u << 2,
    KBidiR = 1u << 3,
    KBidiAL = 1u << 4,
    KBidiRLE = 1u << 5,
    KBidiRLO = 1u << 6,
    KBidiPDF = 1u << 7,
    KBidiEN = 1u << 8,
    KBidiES = 1u << 9,
    KBidiET = 1u << 10,
    KBidiAN = 1u << 11,
    KBidiCS = 1u << 12,
    KBidiNSM = 1u << 13,
    KBidiBN = 1u << 14,
    KBidiB = 1u << 15,
    KBidiS = 1u << 16,
    KBidiWS = 1u << 17,
    KBidiON = 1u << 18
};

// The general-category bit of c (Cn above U+FFFF).
uint32_t CharCategory(int c);

// The bidirectional-class bit of c (ON above U+FFFF).
uint32_t BidiClass(int c);

// The simple lower-case mapping of c: always one code point (c itself when it has none).
int ToLowerCase(int c);

// The upper-case mapping of c, written to result; returns the number of code points
// written, 1 or 2 (U+00DF becomes S, S). c itself when it has no mapping.
int ToUpperCase(int c, int result[2]);

// The title-case mapping of c, written to result; returns the number of code points.
// The Latin digraphs U+01C4 to U+01F3 map to their title-case forms (U+01C5, U+01C8,
// U+01CB, U+01F2); everything else maps as ToUpperCase.
int ToTitleCase(int c, int result[2]);

// The mirror image of c in right-to-left text (c itself when it has none).
int MirrorChar(int c);

// True for letters and numbers (categories L and N); false above U+FFFF.
bool IsLetterOrDigit(int c);

// True for tab to carriage return, space, U+0085, U+00A0 and the separator categories
// (Zs, Zl, Zp) from U+1680 on; false above U+FFFF.
bool IsWhitespace(int c);

// Reverse an array of UTF-16 units or of code points in place.
void ReverseUnits(char16_t* units, size_t count);
void ReverseCodePoints(int* points, size_t count);

namespace CharacterData
{

// One record of the database. category: the category bit, with KLowerCaseFlag when
// caseDelta gives the lower-case mapping (lower = cp + caseDelta); otherwise caseDelta
// gives the upper-case mapping (upper = cp - caseDelta), 0 meaning none. mirrorDelta: the
// mirror image is cp + mirrorDelta.
struct TCharacterRecord
{
    uint32_t category;
    int32_t caseDelta;
    uint32_t bidiClass;
    int32_t mirrorDelta;
};

constexpr uint32_t KLowerCaseFlag = 0x40000000;

// Records 0 to 29 are the plain records: category bit n for record n, class L, no deltas.
constexpr uint32_t KPlainRecordCount = 30;
constexpr uint32_t KTitleCaseRecord = 2;

// The generated tables (CharacterDataTables.cpp). The record index of a code point cp up
// to U+FFFF is KStage2[KStage1[cp >> 8] + (cp & 0xFF)].
extern const uint16_t KStage1[256];
extern const uint8_t KStage2[];
extern const TCharacterRecord KRecords[];
extern const uint32_t KRecordCount;
extern const uint32_t KStage2Size;

// The base letters of U+00C0 to U+017F (see FoldAccent).
extern const uint16_t KAccentFold[192];

// The record index of c (the plain Cn record above U+FFFF or below 0).
uint32_t RecordIndex(int c);

} // namespace CharacterData

} // namespace Galdrimon
