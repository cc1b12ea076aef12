/*
 * Checks that Transliterate rewrites Cyrillic and Greek text in Latin letters, in place. A table
 * covers the letter rules and the effect of the locale; a second test passes a case dictionary, a
 * read-only view and a buffer too small for the result.
 */
#include "base/Transliteration.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

namespace
{

std::string Transliterated(const char* utf8, const char* locale = nullptr)
{
    CString text(utf8);
    Transliterate(text, nullptr, locale);
    return text.ToUtf8();
}

} // namespace

TEST(Transliterate, Words)
{
    struct TCase
    {
        const char* source;
        const char* locale;
        const char* expected;
    };
    // Position and case decide some spellings: Μπ gives B at the start of a word but mp inside
    // Λάμπα, and Щ gives SHCH in an all-capital word. Greek is still converted under "de",
    // Cyrillic is not, and a Cyrillic word there leaves the Greek beside it unchanged too.
    const TCase cases[] = {
        {"Москва", nullptr, "Moskva"},
        {"Ельцин", nullptr, "Yel'tsin"},
        {"ЩУКА", nullptr, "SHCHUKA"},
        {"улица Ёлкина", "ru", "ulitsa Yolkina"},
        {"Объект", "ru_RU", "Ob\"ekt"},
        {"проспект Мира, 12", nullptr, "prospekt Mira, 12"},
        {"Я", nullptr, "YA"},
        {"Дьяков", nullptr, "D'yakov"},
        {"Αθήνα", nullptr, "Athīna"},
        {"ΕΥΡΩΠΗ", nullptr, "EURŌPĪ"},
        {"Μπάρα", nullptr, "Bára"},
        {"Λάμπα", nullptr, "Lámpa"},
        {"Άγγελος", nullptr, "Ángelos"},
        {"Ντίνα Αντώνης", "el", "Dína Antōnīs"},
        {"Ευβοίας", "de", "Euvoías"},
        // Latin text, digits and punctuation stay; other letters are dropped by the Russian
        // rules and stop everything under another locale.
        {"Park Avenue 5-7, O'Neill", nullptr, "Park Avenue 5-7, O'Neill"},
        {"Москва 北京", nullptr, "Moskva "},
        {"Москва", "de", "Москва"},
        {"Αθήνα Москва", "de", "Αθήνα Москва"},
        {"", nullptr, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(Transliterated(c.source, c.locale), c.expected);
    }
}

TEST(Transliterate, TitleCaseDictionaryAndReadOnlyText)
{
    TCaseDictionary dictionary;
    // The key is the Latin spelling, the form the word has after transliteration.
    dictionary.emplace(CString("Moskva"), KCaseRuleUnchanged);
    CString text("Москва");
    Transliterate(text, &dictionary, "ru");
    EXPECT_EQ(text.ToUtf8(), "Moskva");

    const std::u16string source = u"Москва";
    TText view(source);
    Transliterate(view);
    EXPECT_EQ(view.ToUtf16String(), source);

    // A fixed-capacity text keeps what fits.
    TTextBuffer<4> buffer(u"Щука");
    Transliterate(buffer);
    // Щ alone becomes four letters, which fill the capacity of 4, so "uka" is lost.
    EXPECT_EQ(buffer.ToUtf8(), "Shch");
}
