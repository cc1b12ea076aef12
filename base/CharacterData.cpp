/*
 * Answers questions about a code point by turning it into a record index through a two-stage table
 * and reading fields of the constant record found there. The case mappings test the index first,
 * since plain records carry no deltas. Title case settles the Latin digraphs itself and hands
 * everything else to the upper-case mapping.
 */
#include "base/CharacterData.h"

#include <algorithm>

namespace Galdrimon
{

using namespace CharacterData;

namespace
{

// Keeps the flag out of returned categories, so that callers can compare one for equality, as
// SetSentenceCase does with KCategoryLl.
constexpr uint32_t KCategoryMask = ~KLowerCaseFlag;

inline bool InTable(int c)
{
    // The cast turns negative values into huge ones, so one comparison rejects both ends.
    return static_cast<uint32_t>(c) <= 0xFFFF;
}

inline const TCharacterRecord& Record(int c)
{
    return KRecords[RecordIndex(c)];
}

// True when index is the plain title-case record and c one of the Latin digraphs
// U+01C5, U+01C8, U+01CB, U+01F2, whose upper and lower forms are their neighbours.
inline bool IsTitleDigraph(uint32_t index, int c)
{
    return index == KTitleCaseRecord && c <= 0x01F2;
}

} // namespace

uint32_t CharacterData::RecordIndex(int c)
{
    if (!InTable(c))
        return KPlainRecordCount - 1;
    const uint32_t cp = static_cast<uint32_t>(c);
    return KStage2[KStage1[cp >> 8] + (cp & 0xFF)];
}

uint32_t CharCategory(int c)
{
    return Record(c).category & KCategoryMask;
}

uint32_t BidiClass(int c)
{
    // The fallback record has class L, so ON must be returned before the lookup.
    if (!InTable(c))
        return KBidiON;
    return Record(c).bidiClass;
}

int ToLowerCase(int c)
{
    const uint32_t index = RecordIndex(c);
    if (index >= KPlainRecordCount)
    {
        const TCharacterRecord& record = KRecords[index];
        if (record.category & KLowerCaseFlag)
            return c + record.caseDelta;
        return c;
    }
    if (IsTitleDigraph(index, c))
        return c + 1;
    return c;
}

int ToUpperCase(int c, int result[2])
{
    if (c == 0xDF)
    {
        result[0] = 'S';
        result[1] = 'S';
        return 2;
    }
    const uint32_t index = RecordIndex(c);
    result[0] = c;
    if (index >= KPlainRecordCount)
    {
        const TCharacterRecord& record = KRecords[index];
        // With the flag set, the delta leads to lower case; subtracting it would turn 'A' (65)
        // into '!' (33).
        if (!(record.category & KLowerCaseFlag))
            result[0] = c - record.caseDelta;
    }
    else if (IsTitleDigraph(index, c))
        result[0] = c - 1;
    return 1;
}

int ToTitleCase(int c, int result[2])
{
    // The digraph triples upper, title, lower: U+01C4 to U+01CC and U+01F1 to U+01F3.
    if ((c >= 0x01C4 && c <= 0x01CC) || (c >= 0x01F1 && c <= 0x01F3))
    {
        // Rounds down to the triple's upper-case form: U+01C9 has offset 5, rounded to 3, giving
        // U+01C7 and the title form U+01C8.
        const int first = c <= 0x01CC ? 0x01C4 + (c - 0x01C4) / 3 * 3 : 0x01F1;
        result[0] = first + 1;
        return 1;
    }
    return ToUpperCase(c, result);
}

int MirrorChar(int c)
{
    if (!InTable(c))
        return c;
    return c + Record(c).mirrorDelta;
}

bool IsLetterOrDigit(int c)
{
    return (CharCategory(c) & KCategoryLetterOrDigit) != 0;
}

bool IsWhitespace(int c)
{
    // Tab to carriage return and U+0085 are controls, which the separator test below would miss.
    if (c < 0x1680)
        return (c >= 9 && c <= 13) || c == ' ' || c == 0x85 || c == 0xA0;
    return (CharCategory(c) & KCategorySeparator) != 0;
}

void ReverseUnits(char16_t* units, size_t count)
{
    if (units)
        std::reverse(units, units + count);
}

void ReverseCodePoints(int* points, size_t count)
{
    if (points)
        std::reverse(points, points + count);
}

} // namespace Galdrimon
