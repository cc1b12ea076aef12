#include "base/Transliteration.h"

#include "base/CharacterData.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Galdrimon
{

namespace
{

// U+0410 to U+042F; the lower-case letters U+0430 to U+044F give the same in lower case.
constexpr const char16_t* KCyrillic[32] = {
    u"A", u"B", u"V",  u"G",  u"D",  u"E",    u"ZH", u"Z", u"I",  u"Y", u"K", u"L",  u"M",  u"N",  u"O",  u"P",
    u"R", u"S", u"T",  u"U",  u"F",  u"KH",   u"TS", u"CH", u"SH", u"SHCH", u"\"", u"Y", u"'", u"E", u"YU", u"YA"};

// U+0386 to U+03CE; empty for the unassigned code points (and U+0387, a punctuation mark
// that never stands inside a word).
constexpr char16_t KGreekFirst = 0x0386;
constexpr char16_t KGreekLast = 0x03CE;
constexpr const char16_t* KGreek[KGreekLast - KGreekFirst + 1] = {
    u"\u00C1", u":", u"\u00C9", u"\u012A", u"\u00CD", u"", u"\u00D3", u"", u"\u00DD", u"\u014C", // 0386-038F
    u"\u00EF",                                                                                   // 0390 ΐ
    u"A", u"V", u"G", u"D", u"E", u"Z", u"\u012A", u"TH", u"I", u"K", u"L", u"M", u"N", u"X", u"O", // 0391-039F
    u"P", u"R", u"", u"S", u"T", u"Y", u"F", u"CH", u"PS", u"\u014C",                               // 03A0-03A9
    u"\u00CF", u"\u0178",                                                                           // 03AA-03AB
    u"\u00E1", u"\u00E9", u"\u012B", u"\u00ED", u"\u00FF",                                          // 03AC-03B0
    u"a", u"v", u"g", u"d", u"e", u"z", u"\u012B", u"th", u"i", u"k", u"l", u"m", u"n", u"x", u"o", // 03B1-03BF
    u"p", u"r", u"s", u"s", u"t", u"y", u"f", u"ch", u"ps", u"\u014D",                              // 03C0-03C9
    u"\u00EF", u"\u00FF", u"\u00F3", u"\u00FD", u"\u014D"};                                          // 03CA-03CE

bool IsLetter(char16_t u) { return (CharCategory(u) & KCategoryLetter) != 0; }

// Units that every locale keeps as they are.
bool PassesThrough(char16_t u)
{
    return u < 0x0250 || (u >= 0x0300 && u <= 0x036F) || (u >= 0x1E00 && u <= 0x1EFF) ||
           (u >= 0x2C60 && u <= 0x2C7F) || (u >= 0xA720 && u <= 0xA7FF) || (u >= 0xFF00 && u <= 0xFF5E) ||
           !(CharCategory(u) & (KCategoryLetter | KCategoryMark));
}

bool IsUpperGreek(char16_t u) { return u < 0x03B0; }

// One upper- or lower-case Latin letter, following the case of a Greek letter.
char16_t InCaseOf(char16_t greek, char16_t upper) { return IsUpperGreek(greek) ? upper : char16_t(upper + 32); }

bool IsGreekVowelBeforeUpsilon(char16_t u)
{
    return u == 0x0391 || u == 0x0395 || u == 0x039F || u == 0x03B1 || u == 0x03B5 || u == 0x03BF;
}

bool IsGreek(char16_t u, char16_t upper) { return u == upper || u == upper + 0x20; }

// The case pattern of a word from its first two letters.
TLetterCase CasePattern(const char16_t* word, size_t n)
{
    size_t i = 0;
    while (i < n && !IsLetter(word[i]))
        i++;
    if (i == n)
        return KLetterCaseNone;
    const uint32_t first = CharCategory(word[i]);
    if (first == KCategoryLl)
        return KLetterCaseLower;
    if (first == KCategoryLt)
        return KLetterCaseTitle;
    if (first != KCategoryLu)
        return KLetterCaseNone;
    size_t j = i + 1;
    while (j < n && !IsLetter(word[j]))
        j++;
    if (j == n || CharCategory(word[j]) == KCategoryLu)
        return KLetterCaseUpper;
    if (CharCategory(word[j]) == KCategoryLl)
        return KLetterCaseTitle;
    return KLetterCaseNone;
}

// Gives a transliterated word the case pattern of its source. The word is taken as one
// word even where its letters include units that separate words elsewhere (ъ gives a
// double quote), and title case raises only its first letter (Ob"ekt, D'yakov). A title-case
// word that the dictionary keeps as it is stays unchanged.
void ApplyCasePattern(CString& word, TLetterCase pattern, const TCaseDictionary* dictionary)
{
    if (pattern == KLetterCaseNone)
        return;
    if (pattern == KLetterCaseTitle && dictionary)
    {
        const auto found = dictionary->find(word);
        if (found != dictionary->end() && found->second == KCaseRuleUnchanged)
            return;
    }
    char16_t* units = word.WritableText();
    if (pattern == KLetterCaseUpper)
    {
        SetCase(word, KLetterCaseUpper);
        return;
    }
    for (size_t i = 0; i < word.Length(); i++)
        units[i] = char16_t(ToLowerCase(units[i]));
    if (pattern != KLetterCaseTitle)
        return;
    for (size_t i = 0; i < word.Length(); i++)
        if (IsLetter(units[i]))
        {
            int title[2];
            if (ToTitleCase(units[i], title) == 1 && title[0] <= 0xFFFF)
                units[i] = char16_t(title[0]);
            break;
        }
}

// Transliterates the Greek letter at word[i] (and the next one for the digraphs) onto out;
// returns the number of units consumed.
size_t TransliterateGreek(const char16_t* word, size_t n, size_t i, size_t firstLetter, std::u16string& out)
{
    const char16_t u = word[i];
    const char16_t next = i + 1 < n ? word[i + 1] : 0;
    const bool afterVowel = i > 0 && IsGreekVowelBeforeUpsilon(word[i - 1]);
    if (IsGreek(u, 0x03A5)) // Υ
    {
        out += InCaseOf(u, afterVowel ? 'U' : 'Y');
        return 1;
    }
    if (u == 0x038E || u == 0x03CD) // Ύ ύ
    {
        const bool upper = u == 0x038E;
        out += afterVowel ? (upper ? u'\u00DA' : u'\u00FA') : (upper ? u'\u00DD' : u'\u00FD');
        return 1;
    }
    if (IsGreek(u, 0x039C) && IsGreek(next, 0x03A0)) // μπ
    {
        if (i == firstLetter)
            out += InCaseOf(u, 'B');
        else
        {
            out += InCaseOf(u, 'M');
            out += InCaseOf(next, 'P');
        }
        return 2;
    }
    if (IsGreek(u, 0x039D) && IsGreek(next, 0x03A4)) // ντ
    {
        if (i == firstLetter)
            out += InCaseOf(u, 'D');
        else
        {
            out += InCaseOf(u, 'N');
            out += InCaseOf(next, 'T');
        }
        return 2;
    }
    if (IsGreek(u, 0x0393) && (IsGreek(next, 0x0393) || IsGreek(next, 0x039A) || IsGreek(next, 0x039E) ||
                               IsGreek(next, 0x03A7))) // γγ γκ γξ γχ
    {
        out += InCaseOf(u, 'N');
        out += KGreek[next - KGreekFirst];
        return 2;
    }
    out += KGreek[u - KGreekFirst];
    return 1;
}

} // namespace

void Transliterate(MString& text, const TCaseDictionary* dictionary, const char* locale)
{
    if (!text.IsWritable() || text.IsEmpty())
        return;
    const bool russian = !locale || std::strncmp(locale, "ru", 2) == 0;
    const char16_t* units = text.Text();
    const size_t length = text.Length();
    std::u16string result;
    result.reserve(length + length / 2);
    CString word;
    std::u16string buffer;
    for (size_t i = 0; i < length;)
    {
        if (!IsWordUnit(units[i]))
        {
            result += units[i++];
            continue;
        }
        size_t end = i + 1;
        while (end < length && IsWordUnit(units[end]))
            end++;
        const char16_t* w = units + i;
        const size_t n = end - i;
        size_t firstLetter = 0;
        while (firstLetter < n && !IsLetter(w[firstLetter]))
            firstLetter++;

        buffer.clear();
        for (size_t j = 0; j < n;)
        {
            const char16_t u = w[j];
            if (PassesThrough(u))
            {
                buffer += u;
                j++;
            }
            else if (u >= KGreekFirst && u <= KGreekLast)
                j += TransliterateGreek(w, n, j, firstLetter, buffer);
            else if (!russian)
                return; // a letter of another script: the text stays as it was
            else
            {
                if (u >= 0x0410 && u <= 0x044F)
                {
                    const bool lower = u >= 0x0430;
                    const char16_t index = char16_t(u - (lower ? 0x0430 : 0x0410));
                    if (index == 5 && j == firstLetter) // Е at the start reads Ye
                        buffer += lower ? u'y' : u'Y';
                    for (const char16_t* s = KCyrillic[index]; *s; s++)
                        buffer += lower && *s >= 'A' && *s <= 'Z' ? char16_t(*s + 32) : *s;
                }
                else if (u == 0x0401)
                    buffer += u"YO";
                else if (u == 0x0451)
                    buffer += u"yo";
                j++;
            }
        }
        // A word that was Latin already keeps its own case (O'Neill, McDonald).
        if (buffer.size() == n && std::equal(buffer.begin(), buffer.end(), w))
            result.append(w, n);
        else
        {
            word.Set(buffer.data(), buffer.size());
            ApplyCasePattern(word, CasePattern(w, n), dictionary);
            result.append(word.Text(), word.Length());
        }
        i = end;
    }
    text.Replace(0, length, result.data(), result.size());
}

} // namespace Galdrimon
