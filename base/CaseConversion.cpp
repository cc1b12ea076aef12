#include "base/CaseConversion.h"

#include "base/CharacterData.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace Galdrimon
{

bool IsWordUnit(char16_t u)
{
    if (u < 'A')
        return u == '\'' || u == ':';
    if (u <= 'Z')
        return true;
    if (u < 'a')
        return false;
    if (u <= 'z')
        return true;
    if (u < 0xC0)
        return false;
    if (u <= 0x17F || u == 0x2019)
        return true;
    return (CharCategory(u) & (KCategoryLetter | KCategoryMark)) != 0;
}

namespace
{

// Lower-cases the leading run of units up to U+00FE in place, where only A to Z and U+00C0
// to U+00DE (but U+00D7) change. Returns where the run stopped.
size_t LowerLatin1(char16_t* text, size_t length)
{
    for (size_t i = 0; i < length; i++)
    {
        const char16_t u = text[i];
        if (u > 0xFE)
            return i;
        if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
            text[i] = char16_t(u + 32);
    }
    return length;
}

// Upper-cases the leading run of units up to U+00FE in place, passing over the caseless
// units U+2E00 to U+A63F (CJK and the like). Stops at U+00DF, which becomes two letters.
size_t UpperLatin1(char16_t* text, size_t length)
{
    for (size_t i = 0; i < length; i++)
    {
        const char16_t u = text[i];
        if (u >= 0x2E00 && u <= 0xA63F)
            continue;
        if (u > 0xFE || u == 0xDF)
            return i;
        if ((u >= 'a' && u <= 'z') || (u >= 0xE0 && u <= 0xFE && u != 0xF7))
            text[i] = char16_t(u - 32);
    }
    return length;
}

// Writes the converted units. Units that map to one unit are written in place over the
// unit they came from; from the first unit that maps to more (U+00DF becomes S, S) on, the
// rest of the text is gathered in a buffer and put in with one Replace at the end, so
// that the cost stays linear however many units grow.
class TCaseWriter
{
public:
    explicit TCaseWriter(MString& text) : m_text(text) {}

    void Write(size_t source, const int* mapped, int count)
    {
        if (!m_growing && count == 1 && mapped[0] >= 0 && mapped[0] <= 0xFFFF)
        {
            m_text.WritableText()[source] = char16_t(mapped[0]);
            return;
        }
        if (!m_growing)
        {
            m_growing = true;
            m_restStart = source;
        }
        for (int i = 0; i < count; i++)
            Append(mapped[i]);
    }

    // Passes over a unit that keeps its value.
    void Keep(size_t source)
    {
        if (m_growing)
            m_rest += m_text.Text()[source];
    }

    void Finish()
    {
        if (m_growing)
            m_text.Replace(m_restStart, m_text.Length(), m_rest.data(), m_rest.size());
    }

private:
    void Append(int c)
    {
        if (c >= 0x10000 && c <= 0x10FFFF)
        {
            m_rest += char16_t(0xD800 + ((c - 0x10000) >> 10));
            m_rest += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
        else
            m_rest += char16_t(c >= 0 && c <= 0xFFFF ? c : 0xFFFF);
    }

    MString& m_text;
    bool m_growing = false;
    size_t m_restStart = 0;
    std::u16string m_rest;
};

bool IsDigitUnit(char16_t u)
{
    return (CharCategory(u) & KCategoryNd) != 0;
}

void ConvertWords(MString& text, size_t i, TLetterCase letterCase, const TCaseDictionary* dictionary)
{
    TCaseWriter writer(text);
    const size_t length = text.Length();
    bool firstWord = true;
    while (i < length)
    {
        if (!IsWordUnit(text.Text()[i]))
        {
            writer.Keep(i++);
            continue;
        }
        size_t end = i + 1;
        while (end < length && IsWordUnit(text.Text()[end]))
            end++;
        TLetterCase wordCase = letterCase;
        size_t titleUnits = 0;
        bool keep = false;
        if (letterCase == KLetterCaseTitle)
        {
            int32_t rule = 0;
            if (dictionary)
            {
                const auto found = dictionary->find(TText(text.Text() + i, end - i));
                if (found != dictionary->end())
                    rule = found->second;
            }
            const bool first = firstWord;
            firstWord = false;
            wordCase = KLetterCaseLower;
            if (rule == KCaseRuleUnchanged)
                keep = true;
            else if (rule == KCaseRuleLower && !first)
                titleUnits = 0;
            else if (i > 0 && IsDigitUnit(text.Text()[i - 1]))
                titleUnits = 0; // the letters of 5th or 21st go on a number: no capital
            else
            {
                const char16_t second = end - i >= 3 ? text.Text()[i + 1] : 0;
                titleUnits = second == '\'' || second == 0x2019 ? 3 : 1;
            }
        }
        for (size_t j = i; j < end; j++)
        {
            const char16_t u = text.Text()[j];
            int mapped[2];
            int count = 1;
            if (keep)
            {
                writer.Keep(j);
                continue;
            }
            if (j - i < titleUnits)
                count = ToTitleCase(u, mapped);
            else if (wordCase == KLetterCaseUpper)
                count = ToUpperCase(u, mapped);
            else
                mapped[0] = ToLowerCase(u);
            writer.Write(j, mapped, count);
        }
        i = end;
    }
    writer.Finish();
}

} // namespace

bool TUnitOrder::operator()(const MString& a, const MString& b) const
{
    return a.View() < b.View();
}

void SetCase(MString& text, TLetterCase letterCase, const TCaseDictionary* dictionary)
{
    if (!text.IsWritable() || text.Length() == 0)
        return;
    size_t start = 0;
    switch (letterCase)
    {
    case KLetterCaseLower:
        start = LowerLatin1(text.WritableText(), text.Length());
        break;
    case KLetterCaseUpper:
        start = UpperLatin1(text.WritableText(), text.Length());
        break;
    case KLetterCaseTitle:
        break;
    default:
        return;
    }
    if (start < text.Length())
        ConvertWords(text, start, letterCase, dictionary);
}

void SetSentenceCase(MString& text)
{
    if (!text.IsWritable() || text.Length() == 0)
        return;
    const char16_t first = text.Text()[0];
    if (CharCategory(first) != KCategoryLl)
        return;
    int mapped[2];
    if (ToTitleCase(first, mapped) == 1 && mapped[0] <= 0xFFFF)
        text.WritableText()[0] = char16_t(mapped[0]);
}

} // namespace Galdrimon
