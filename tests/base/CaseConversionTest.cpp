/*
 * Checks case conversion of text in place: whole strings to lower, upper or title case, and the
 * first letter alone for sentence case. Two tests are tables of input and expected text that go
 * through Converted. The others call the conversion directly, on strings that cannot grow or be
 * written, on malformed UTF-16 and on a long text that doubles in length.
 */
#include "base/CaseConversion.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// Converts a fresh CString, so the literal stays untouched and the text has room to grow, as when
// a sharp s becomes SS. A null dictionary gives plain title case.
std::u16string Converted(const char16_t* text, TLetterCase letterCase, const TCaseDictionary* dictionary = nullptr)
{
    CString s(text);
    SetCase(s, letterCase, dictionary);
    return s.ToUtf16String();
}

} // namespace

TEST(SetCase, LowerUpperAndTitle)
{
    struct Case
    {
        const char16_t* text;
        TLetterCase letterCase;
        const char16_t* expected;
    };
    // A letter that grows must not disturb what follows it: in the row with two words, the second
    // starts one unit later in the result than in the input. An apostrophe starts a new word, but
    // the digits of "5th" do not. The value 7 expects the text back unchanged, like
    // KLetterCaseNone.
    const Case cases[] = {
        {u"Straße", KLetterCaseUpper, u"STRASSE"},
        {u"straße straße", KLetterCaseUpper, u"STRASSE STRASSE"},
        {u"ßß", KLetterCaseUpper, u"SSSS"},
        {u"\u00C0\u00C9\u00D7\u00F7", KLetterCaseLower, u"\u00E0\u00E9\u00D7\u00F7"},
        {u"\u00E0\u00E9\u00D7\u00F7", KLetterCaseUpper, u"\u00C0\u00C9\u00D7\u00F7"},
        {u"Hello, World 42!", KLetterCaseLower, u"hello, world 42!"},
        {u"Hello, World 42!", KLetterCaseUpper, u"HELLO, WORLD 42!"},
        {u"\u00FF", KLetterCaseUpper, u"\u0178"},                 // beyond the Latin-1 fast path
        {u"abc\u0430\u0431\u0432", KLetterCaseUpper, u"ABC\u0410\u0411\u0412"},
        {u"\u041C\u041E\u0421\u041A\u0412\u0410", KLetterCaseLower, u"\u043C\u043E\u0441\u043A\u0432\u0430"},
        {u"\u0130stanbul", KLetterCaseLower, u"istanbul"},
        {u"\u5317\u4EACabc", KLetterCaseUpper, u"\u5317\u4EACABC"}, // CJK passed over
        {u"\u01C4EMAL", KLetterCaseLower, u"\u01C6emal"},
        {u"isle of man", KLetterCaseTitle, u"Isle Of Man"},
        {u"l'\u00E9t\u00E9", KLetterCaseTitle, u"L'\u00C9t\u00E9"},
        {u"o'", KLetterCaseTitle, u"O'"},
        {u"o'neill", KLetterCaseTitle, u"O'Neill"},
        {u"o\u2019neill", KLetterCaseTitle, u"O\u2019Neill"},
        {u"HELLO WORLD", KLetterCaseTitle, u"Hello World"},
        {u"\u01C6ungla", KLetterCaseTitle, u"\u01C5ungla"},
        {u"saint-\u00E9tienne", KLetterCaseTitle, u"Saint-\u00C9tienne"},
        {u"\u0441\u0430\u043D\u043A\u0442", KLetterCaseTitle, u"\u0421\u0430\u043D\u043A\u0442"},
        {u"5th avenue 21st", KLetterCaseTitle, u"5th Avenue 21st"}, // no capital after a number
        {u"MIXED", KLetterCaseNone, u"MIXED"},
        {u"", KLetterCaseUpper, u""},
        {u"ab", TLetterCase(7), u"ab"},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(testing::Message() << CString(t.text).ToUtf8() << " case " << int(t.letterCase));
        EXPECT_EQ(Converted(t.text, t.letterCase), t.expected);
    }
}

TEST(SetCase, TitleCaseDictionary)
{
    TCaseDictionary dictionary;
    dictionary.emplace(CString("of"), KCaseRuleLower);
    dictionary.emplace(CString("USA"), KCaseRuleUnchanged);
    dictionary.emplace(CString("mcD"), 5); // any other rule converts normally
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    };
    // The first word gets its capital even if its rule says lower case, so "of mice" gives "Of
    // Mice" while "isle of man" keeps the small "of". The unchanged rule holds at both ends of a
    // text, as the two rows with "USA" show.
    const Case cases[] = {
        {u"isle of man", u"Isle of Man"},
        {u"of mice", u"Of Mice"},
        {u"OF MICE", u"Of Mice"}, // the lookup uses the word as written
        {u"tour of the USA", u"Tour of The USA"},
        {u"USA of", u"USA of"},
        {u"mcD", u"Mcd"},
    };
    for (const Case& t : cases)
    {
        SCOPED_TRACE(CString(t.text).ToUtf8());
        EXPECT_EQ(Converted(t.text, KLetterCaseTitle, &dictionary), t.expected);
    }
    // A view can be looked up without a copy.
    EXPECT_NE(dictionary.find(TText(u"of")), dictionary.end());
}

TEST(SetCase, FixedAndReadOnlyStrings)
{
    const char16_t original[] = u"stra\u00DFe";
    TText view(original);
    // A view over constant text has nowhere to put the result, so the call returns with the text
    // as it was.
    SetCase(view, KLetterCaseUpper);
    EXPECT_EQ(view.ToUtf16String(), u"stra\u00DFe");

    // A fixed buffer keeps what fits of the longer text.
    TTextBuffer<6> buffer(u"stra\u00DFe");
    // The result STRASSE needs 7 units and the buffer holds 6, so the final E is dropped.
    SetCase(buffer, KLetterCaseUpper);
    EXPECT_EQ(buffer.ToUtf16String(), u"STRASS");

    TTextBuffer<16> roomy(u"stra\u00DFe");
    SetCase(roomy, KLetterCaseUpper);
    EXPECT_EQ(roomy.ToUtf16String(), u"STRASSE");
}

TEST(SetCase, MalformedUtf16AndLongTexts)
{
    // Lone surrogates and unassigned units are no letters: they separate words untouched.
    const char16_t odd[] = {'a', 0xD800, 'b', 0xDC00, 0xFFFF, 0x0378, 'c', 0xDBFF, 0};
    for (TLetterCase letterCase : {KLetterCaseLower, KLetterCaseUpper, KLetterCaseTitle})
    {
        CString s(odd);
        SetCase(s, letterCase);
        // Asserted, not just expected, so that the indexing below cannot run past a shorter
        // string.
        ASSERT_EQ(s.Length(), 8u);
        EXPECT_EQ(s[1], 0xD800);
        EXPECT_EQ(s[3], 0xDC00);
        EXPECT_EQ(s[7], 0xDBFF);
    }
    // Every unit growing still costs linear time.
    CString many;
    // Each sharp s turns into two letters, 100000 units into 200000. Moving the rest of the text
    // once per letter would take quadratic time.
    for (int i = 0; i < 100000; i++)
        many.Append(char16_t(0xDF));
    SetCase(many, KLetterCaseUpper);
    ASSERT_EQ(many.Length(), 200000u);
    EXPECT_EQ(many[0], 'S');
    EXPECT_EQ(many[199999], 'S');
}

TEST(SetSentenceCase, FirstLowerCaseLetterOnly)
{
    struct Case
    {
        const char16_t* text;
        const char16_t* expected;
    };
    // Nothing beyond the start of the text is considered: "1st" does not become "1St". A first
    // letter whose title-case form would change the length is left as it is.
    const Case cases[] = {
        {u"turn left", u"Turn left"},
        {u"Turn left", u"Turn left"},
        {u"\u00E9tage", u"\u00C9tage"},
        {u"\u01C6ungla", u"\u01C5ungla"},
        {u"\u00DFa", u"\u00DFa"}, // its title-case form is two letters
        {u"1st", u"1st"},
        {u"", u""},
    };
    for (const Case& t : cases)
    {
        CString s(t.text);
        SetSentenceCase(s);
        EXPECT_EQ(s.ToUtf16String(), t.expected) << s.ToUtf8();
    }
    // As with SetCase, a view over constant text comes back unchanged.
    TText view(u"abc");
    SetSentenceCase(view);
    EXPECT_EQ(view.ToUtf16String(), u"abc");
}
