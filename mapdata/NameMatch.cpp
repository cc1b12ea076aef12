#include "mapdata/NameMatch.h"

#include "base/CharacterData.h"
#include "base/StringConversion.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "mapdata/MapObject.h"

#include <algorithm>

namespace Galdrimon
{

bool IsAsciiDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

bool IsWordChar(char16_t unit)
{
    if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= 0xC0 && unit <= 0x17F) ||
        unit == u'\'' || unit == u':' || unit == 0x2019)
        return true;
    return unit > 0x17F && (CharCategory(unit) & (KCategoryLetter | KCategoryMark)) != 0;
}

bool IsWordBoundary(const MString& text, size_t position)
{
    if (position == 0 || position >= text.Length())
        return true;
    const char16_t a = text[position - 1];
    const char16_t b = text[position];
    if (IsAsciiDigit(a))
        return !IsAsciiDigit(b);
    if (IsAsciiDigit(b))
        return true;
    return !(IsWordChar(a) && IsWordChar(b));
}

namespace
{

bool IsNameKey(const MString& key)
{
    const std::u16string_view k = key.View();
    return k.empty() || k == u"ref" || k == u"int_name" || k == u"alt_name" || k == u"addr:housename" ||
           k == u"addr:housenumber" || k.starts_with(u"name:");
}

// The first run of ASCII digits as a number (held below 10^15); 0 without one.
int64_t FirstNumber(std::u16string_view text)
{
    const auto start = std::find_if(text.begin(), text.end(), IsAsciiDigit);
    int64_t number = 0;
    for (auto i = start; i != text.end() && IsAsciiDigit(*i); ++i)
        number = std::min<int64_t>(number * 10 + (*i - u'0'), 999999999999999);
    return number;
}

// Edit distance at most maxDistance between the two texts, compared as the searches compare
// them (ignoring symbols and white space, folding accents and case).
bool FuzzyNameMatch(const MString& text, const MString& name, int maxDistance)
{
    TUtf16ToUtf32 first(text.Text(), text.Length());
    TUtf16ToUtf32 second(name.Text(), name.Length());
    TFoldingIterator foldedFirst(first, KStringMatchLoose);
    TFoldingIterator foldedSecond(second, KStringMatchLoose);
    return FuzzyMatch(foldedFirst, foldedSecond, maxDistance);
}

// Whether the text has the form of a house-number range that holds the number: optional
// spaces, a number, an optional hyphen, a number, optional spaces; both numbers not zero.
bool RangeHolds(std::u16string_view text, int64_t number)
{
    size_t i = 0;
    const auto spaces = [&] {
        while (i < text.size() && text[i] == u' ')
            i++;
    };
    const auto read = [&](int64_t& value) {
        const size_t start = i;
        value = 0;
        while (i < text.size() && IsAsciiDigit(text[i]))
            value = std::min<int64_t>(value * 10 + (text[i++] - u'0'), 999999999999999);
        return i > start;
    };
    int64_t first = 0, second = 0;
    spaces();
    if (!read(first))
        return false;
    if (i < text.size() && text[i] == u'-')
        i++;
    if (!read(second))
        return false;
    spaces();
    return i == text.size() && first != 0 && second != 0 && first <= number && number <= second;
}

} // namespace

int32_t CMapObject::NameMatchQuality(const MString& text) const
{
    if (text.IsEmpty())
        return KNameMatchNone;
    const int64_t number = FirstNumber(text.View());
    const int maxDistance = text.Length() < 7 ? 1 : 2;
    int32_t result = KNameMatchNone;
    size_t position = 0;
    TText key;
    TText value;
    while (result < KNameMatchWord && NextStringAttribute(position, key, value))
    {
        // An empty value names nothing (it would match any short text approximately).
        if (value.IsEmpty() || !IsNameKey(key))
            continue;
        int64_t end = -1;
        const int64_t start = Find(value, text, KStringMatchLoose, &end);
        if (start == 0 && end == int64_t(value.Length()))
            return KNameMatchWhole;
        if (start >= 0)
        {
            const size_t p = size_t(start);
            const size_t e = size_t(end);
            if (IsWordBoundary(value, p) && IsWordBoundary(value, e))
                result = std::max<int32_t>(result, KNameMatchWord);
            else
            {
                // A text that starts or ends in the middle of a number of the value is no match.
                const bool cutsNumberAtStart = p > 1 && IsAsciiDigit(value[p - 1]) && IsAsciiDigit(value[p]);
                const bool cutsNumberAtEnd =
                    e < value.Length() && IsAsciiDigit(value[e - 1]) && IsAsciiDigit(value[e]);
                if (!cutsNumberAtStart && !cutsNumberAtEnd)
                    result = std::max<int32_t>(result, KNameMatchPart);
            }
        }
        if (number == 0 && result < KNameMatchApproximate)
        {
            if (FuzzyNameMatch(text, value, maxDistance))
                result = KNameMatchApproximate;
        }
        else if (result == KNameMatchWord)
            return KNameMatchWord;
        // Words of the value. A house-number range is also tried on the whole value, since
        // the hyphen of "10-12" separates words.
        if (number != 0 && RangeHolds(value.View(), number))
            result = KNameMatchWord;
        TTextTokenizer words(value, u" -':;/", nullptr, true);
        for (TText word = words.Next(); !word.IsEmpty(); word = words.Next())
        {
            if (Compare(word, text, KStringMatchLoose) == 0)
                result = KNameMatchWord;
            else if (number == 0)
            {
                if (result < KNameMatchApproximate && FuzzyNameMatch(text, word, maxDistance))
                    result = KNameMatchApproximate;
            }
            else if (RangeHolds(word.View(), number))
                result = KNameMatchWord;
        }
    }
    return result;
}

int32_t NameMatchFlags(const CMapObject& object, const MString& text, bool& partial, bool& approximate)
{
    const int32_t quality = object.NameMatchQuality(text);
    partial = quality == KNameMatchNone || quality == KNameMatchPart || quality == KNameMatchWord;
    approximate = quality == KNameMatchNone || quality == KNameMatchApproximate;
    return quality;
}

} // namespace Galdrimon
