// fuzz-library: base
// Text matching and case conversion on arbitrary UTF-16 and UTF-8: lone and reversed
// surrogates, unassigned units, truncated sequences and code points above U+10FFFF.
//
// Input: byte 0 picks the match method (low 6 bits) and the fuzzy distance (top 2 bits);
// the rest is split at its middle into a text and a pattern, each read as UTF-16 units
// (little-endian byte pairs) and as UTF-8 bytes.
#include "base/CaseConversion.h"
#include "base/CharacterData.h"
#include "base/LineBreak.h"
#include "base/StringMatch.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

namespace
{

CString Units(const uint8_t* data, size_t size)
{
    std::u16string units;
    for (size_t i = 0; i + 1 < size; i += 2)
        units += char16_t(data[i] | data[i + 1] << 8);
    return CString(units);
}

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const TStringMatchMethod method(uint16_t(data[0] & 0x3F));
    const int distance = data[0] >> 6;
    data++;
    size--;
    const size_t half = size / 2;
    const CString text = Units(data, half);
    const CString pattern = Units(data + half, size - half);
    const std::string utf8Text(reinterpret_cast<const char*>(data), half);
    const std::string utf8Pattern(reinterpret_cast<const char*>(data + half), size - half);

    const int result = Compare(text, pattern, method);
    Check(result >= -2 && result <= 2);
    Check(Compare(text, text, method) == 0);
    Compare(text, pattern);
    Compare(text, utf8Pattern.c_str(), utf8Pattern.size(), method);
    CompareIgnoringCase(text, utf8Pattern.c_str(), utf8Pattern.size());
    FuzzyMatchUtf8(utf8Text.c_str(), utf8Pattern.c_str(), distance);
    int64_t end = 0;
    const int64_t at = Find(text, pattern, method, &end);
    Check(at == -1 || (at >= 0 && end >= at && end <= int64_t(text.Length())));
    WildMatch(text, pattern);
    LayerNameMatch(text, utf8Pattern.c_str());

    for (TLetterCase letterCase : {KLetterCaseLower, KLetterCaseUpper, KLetterCaseTitle})
    {
        CString converted(text);
        SetCase(converted, letterCase);
        Check(converted.Length() >= text.Length());
        TTextBuffer<16> fixed(text);
        SetCase(fixed, letterCase);
    }
    CString sentence(text);
    SetSentenceCase(sentence);

    for (size_t i = 0; i <= text.Length() + 1; i++)
        IsLineBreakPosition(text, i);
    NextLineBreak(text, text.Length() / 2);
    PreviousLineBreak(text, text.Length() / 2);

    TUtf8ToUtf32 codePoints(utf8Text.c_str(), utf8Text.size());
    int c;
    while (!codePoints.Next(c))
    {
        int mapped[2];
        CharCategory(c);
        BidiClass(c);
        ToLowerCase(c);
        ToUpperCase(c, mapped);
        ToTitleCase(c, mapped);
        MirrorChar(c);
        FoldAccent(c);
    }
    return 0;
}
