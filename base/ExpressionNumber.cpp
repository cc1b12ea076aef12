/*
 * Reads a text as the number an expression calculates with, choosing the format by its first
 * units: decimal, hexadecimal after 0x or #, three lower-case ASCII letters packed into an
 * integer, or a road-type word. The decimal and hexadecimal helpers report whether they used up
 * the whole text, and ParseExpressionNumber turns a leftover into 0 or an exception depending on
 * lenient. Texts of no known form give 0 in either mode.
 */
#include "base/ExpressionNumber.h"

#include "base/CharacterData.h"
#include "base/NumberParsing.h"

#include <array>

namespace Galdrimon
{

namespace
{

bool IsDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsLowerAsciiLetter(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

// A hexadecimal 32-bit integer that must fill the whole text (leftover units make it
// unreadable).
bool ReadHexInt32(const char16_t* units, size_t n, double& value)
{
    size_t consumed = 0;
    int32_t v = ParseInt32(units, n, &consumed, 16);
    value = v;
    return consumed == n;
}

// A decimal number that fills the whole text, read again, when it does not, without spaces
// and thousands separators (a comma followed by 3, 7, 11, ... further units).
bool ReadDecimal(const char16_t* units, size_t n, double& value)
{
    const char16_t* end = nullptr;
    value = ParseDouble(units, n, &end);
    if (end == units + n)
        return true;

    CString copy;
    for (size_t i = 0; i < n; i++)
    {
        char16_t c = units[i];
        // The count runs over the original text, spaces included. In "1,234,567" the commas have 7
        // and 3 units after them and are dropped; in "1,5" the comma has 1 and stays, so the text
        // remains unreadable.
        if (c == u' ' || (c == u',' && (n - 1 - i) % 4 == 3))
            continue;
        copy.Append(c);
    }
    // Nothing was dropped, so a second parse would stop at the same place.
    if (copy.Length() == n)
        return false;
    value = ParseDouble(copy.Text(), copy.Length(), &end);
    return end == copy.Text() + copy.Length();
}

} // namespace

double ParseExpressionNumber(const char16_t* units, size_t n, bool lenient)
{
    n = TextLength(units, n);
    if (n == 0)
        return 0;

    char16_t first = units[0];
    double value = 0;
    bool whole = true;
    if (first == u'-' || first == u'.' || IsDecimalDigit(first))
    {
        if (n > 2 && first == u'0' && (units[1] == u'x' || units[1] == u'X'))
            whole = ReadHexInt32(units + 2, n - 2, value);
        else
            whole = ReadDecimal(units, n, value);
    }
    else if (first == u'#')
        whole = ReadHexInt32(units + 1, n - 1, value);
    else if (n == 3 && IsLowerAsciiLetter(units[0]) && IsLowerAsciiLetter(units[1]) && IsLowerAsciiLetter(units[2]))
    {
        // Five bits a letter, from bit 31 down: "abc" gives 1 << 22 plus 2 << 17, that is 4456448.
        // A first letter from q onwards sets bit 31, so the signed result is negative.
        uint32_t code = (uint32_t(units[0] - u'a') << 27) | (uint32_t(units[1] - u'a') << 22) |
                        (uint32_t(units[2] - u'a') << 17);
        return int32_t(code);
    }
    else if (n >= 5)
        return RoadTypeFromName(units, n);
    else
        return 0;

    if (whole)
        return value;
    if (!lenient)
        throw TResult(KErrorCorrupt);
    // The part read before the leftover, still in value, is deliberately not returned.
    return 0;
}

uint32_t RoadTypeFromName(const char16_t* units, size_t n)
{
    n = TextLength(units, n);
    if (n <= 4)
        return 0;

    auto lower = [units](size_t i) -> char16_t {
        const char16_t unit = units[i];
        // Road-type words are ASCII: only other letters need the character database.
        if (unit < 0x80)
            return unit >= u'A' && unit <= u'Z' ? char16_t(unit + 32) : unit;
        int c = ToLowerCase(unit);
        // A lower-case form beyond 16 bits becomes 0, which equals no letter of the words below.
        return c <= 0xFFFF ? char16_t(c) : char16_t(0);
    };
    std::array<char16_t, 5> head;
    for (size_t i = 0; i < 5; i++)
        head[i] = lower(i);
    auto headIs = [&head](const char16_t* word) {
        for (size_t i = 0; i < 5; i++)
            if (head[i] != word[i])
                return false;
        return true;
    };
    // More than 8 units keeps the five-unit head and the suffix from overlapping. "motorway_link"
    // gives 320, "motorway" 256.
    bool link = n > 8 && lower(n - 4) == u'l' && lower(n - 3) == u'i' && lower(n - 2) == u'n' && lower(n - 1) == u'k';

    struct TRoadWord
    {
        const char16_t* head;
        uint32_t value;
        uint32_t linkValue;
    };
    static constexpr TRoadWord KRoadWords[] = {
        {u"motor", 256, 320},   {u"trunk", 512, 576},   {u"prima", 640, 704},   {u"secon", 768, 832},
        {u"terti", 896, 960},   {u"uncla", 1024, 1024}, {u"resid", 1152, 1152}, {u"track", 1280, 1280},
        {u"servi", 1792, 1792}, {u"vehic", 2048, 2048}, {u"passe", 2304, 2304}, {u"pedes", 2560, 2560},
    };
    // Only the first five letters decide, whatever follows them; rows with two equal values ignore
    // the link suffix.
    for (const TRoadWord& word : KRoadWords)
        if (headIs(word.head))
            return link ? word.linkValue : word.value;

    if (headIs(u"other"))
    {
        // The eight classes of other roads; their order in the type field is not that of
        // their digits.
        static constexpr uint32_t KOtherRoadTypes[8] = {3584, 3712, 3648, 3776, 3840, 3968, 3904, 4032};
        // The digit is the last unit, wherever the word ends: "other3" gives 3776, while plain
        // "other" falls through to 0.
        char16_t last = units[n - 1];
        if (last >= u'0' && last <= u'7')
            return KOtherRoadTypes[last - u'0'];
    }
    return 0;
}

} // namespace Galdrimon
