/*
 * Tests the abbreviation tables and the shortening of words in road names. The position cases run
 * against a dictionary built from the real English rows, so they depend on that table's contents
 * as well as on the algorithm. The later cases use small handmade dictionaries, each arranged so
 * that a single rule decides the result.
 */
#include "base/Abbreviation.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

// A dictionary of the English rows, as written and in title case.
TAbbreviationDictionary EnglishDictionary()
{
    TAbbreviationDictionary dictionary;
    // The table is used without a null check, so this helper needs the "en" language to exist.
    for (const TAbbreviationRow& row : FindAbbreviationTable("en")->rows)
        for (const TLetterCase letterCase : {KLetterCaseNone, KLetterCaseTitle})
        {
            CString word, abbreviation;
            word.SetUtf8(row.word);
            abbreviation.SetUtf8(row.abbreviation);
            SetCase(word, letterCase);
            SetCase(abbreviation, letterCase);
            // try_emplace keeps the entry already there, so when title case leaves a word
            // unchanged, or two rows share a word, the first one stands.
            dictionary.try_emplace(word, TAbbreviation{abbreviation, row.position});
        }
    return dictionary;
}

// Works on a CString because Abbreviate changes its text in place, which a view does not allow.
std::string Abbreviated(const char* text, const TAbbreviationDictionary& dictionary)
{
    CString s;
    s.SetUtf8(text);
    Abbreviate(s, dictionary);
    return s.ToUtf8();
}

} // namespace

TEST(Abbreviation, FindAbbreviationTable)
{
    struct TCase
    {
        const char* code;
        size_t rows;
        size_t smallWords;
        size_t keepCaseWords;
    };
    // The counts are exact, so adding or removing a table row or word means changing them here
    // too.
    for (const TCase& c : {TCase{"en", 56, 25, 14}, TCase{"ca", 9, 0, 0}, TCase{"da", 5, 0, 0},
                           TCase{"de", 22, 0, 0}, TCase{"es", 20, 0, 0}, TCase{"fr", 24, 0, 0}})
    {
        SCOPED_TRACE(c.code);
        const TAbbreviationLanguage* language = FindAbbreviationTable(c.code);
        // ASSERT ends the test here on null, before the pointer is used below.
        ASSERT_TRUE(language);
        EXPECT_STREQ(language->code, c.code);
        EXPECT_EQ(language->rows.size(), c.rows);
        EXPECT_EQ(language->smallWords.size(), c.smallWords);
        EXPECT_EQ(language->keepCaseWords.size(), c.keepCaseWords);
    }
    // Codes must match whole and in case: "e" is too short, "en_GB" too long and "EN" in the wrong
    // case.
    for (const char* code : {static_cast<const char*>(nullptr), "", "x", "e", "it", "en_GB", "EN"})
        EXPECT_FALSE(FindAbbreviationTable(code)) << (code ? code : "null");
    EXPECT_EQ(AbbreviationLanguages().size(), 6u);
    // The literal is split because a hex escape takes in every hex digit after it, and the "c" of
    // "cke" would be one.
    EXPECT_STREQ(FindAbbreviationTable("de")->rows[1].word, "br\xC3\xBC" "cke");
}

TEST(Abbreviation, WordsByTheirPositionRule)
{
    const TAbbreviationDictionary english = EnglishDictionary();
    // Spaces, doubled ones too, and punctuation come through unchanged. Lake is shortened both as
    // the first and as the last word.
    const std::pair<const char*, const char*> cases[] = {
        {"Park Avenue", "Park Ave"},
        {"Avenue Road", "Avenue Rd"},       // avenue only as the last word
        {"North Street", "N St"},           // north only as the first word
        {"Street North", "Street North"},
        {"Park Avenue,", "Park Ave,"},      // only separating units follow
        {"  Lake  View Road. ", "  L  View Rd. "},
        {"aVenue", "aVenue"},               // not in the dictionary in this case
        {"Go to 5 Lake", "Go to 5 L"},
        {"", ""},
        {"International", "Intl"},
        {"Mount St Helens Road", "Mt St Helens Rd"},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(Abbreviated(text, english), expected) << text;

    // Words of one or two units are never looked up.
    TAbbreviationDictionary shortWords;
    // The entry may apply anywhere and is shorter than its word, so only the word's length can
    // keep it from being used.
    shortWords.try_emplace(CString(u"ab"), TAbbreviation{CString(u"a"), KAbbreviateAnywhere});
    EXPECT_EQ(Abbreviated("ab cd", shortWords), "ab cd");
}

TEST(Abbreviation, TextNeverGrowsAndFixedTextIsLeftAlone)
{
    TAbbreviationDictionary dictionary;
    dictionary.try_emplace(CString(u"Road"), TAbbreviation{CString(u"Roadway"), KAbbreviateAnywhere});
    dictionary.try_emplace(CString(u"Lane"), TAbbreviation{CString(u"Ln"), KAbbreviateAnywhere});
    // Roadway is longer than Road, so both Roads stay, while the Lane between them is still
    // shortened.
    EXPECT_EQ(Abbreviated("Road Lane Road", dictionary), "Road Ln Road");

    const std::u16string units = u"Lane";
    TText view(units);
    // Ln would fit, but the call leaves a view's text as it is and does not throw.
    Abbreviate(view, dictionary);
    EXPECT_EQ(view.ToUtf16String(), u"Lane");
}
