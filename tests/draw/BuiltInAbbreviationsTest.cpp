/*
 * Loads the built-in table into two empty dictionaries and checks sample rows in lower, title and
 * upper case. A rule about length is then checked over the whole abbreviation dictionary, and the
 * title-case words are checked by key, rule and total size. At the end the same dictionary is
 * handed to Abbreviate, so that the data is also seen at work on a street name.
 */
#include "draw/BuiltInAbbreviations.h"

#include <gtest/gtest.h>

#include <string>

using namespace Galdrimon;

TEST(BuiltInAbbreviations, EveryRowInThreeCasesFirstLanguageWins)
{
    TAbbreviationDictionary abbreviations;
    TCaseDictionary titleCaseWords;
    LoadBuiltInAbbreviations(abbreviations, titleCaseWords);

    struct TCase
    {
        const char* word;
        const char* abbreviation;
        int32_t position;
    };
    // The literals with a sharp s are split before the "e" because a hex escape takes as many hex
    // digits as follow it, and "e" would count as one.
    const TCase cases[] = {
        {"avenue", "ave", KAbbreviateLastWord}, // English before French
        {"Avenue", "Ave", KAbbreviateLastWord},
        {"AVENUE", "AVE", KAbbreviateLastWord},
        {"rue", "r.", KAbbreviateFirstWord},
        {"Rue", "R.", KAbbreviateFirstWord},
        {"autopista", "auto.", KAbbreviateAnywhere}, // Spanish before Catalan, the same row
        {"stra\xC3\x9F" "e", "str.", KAbbreviateAnywhere},
        {"Stra\xC3\x9F" "e", "Str.", KAbbreviateAnywhere},
        {"S\xC3\xB8ndre", "Sdr", KAbbreviateAnywhere},
        {"saint", "st", KAbbreviateFirstWord}, // not the French "st."
        {"lotissement", "lot.", KAbbreviateAnywhere},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.word);
        CString word;
        word.SetUtf8(c.word);
        const auto it = abbreviations.find(word);
        ASSERT_NE(it, abbreviations.end());
        EXPECT_EQ(it->second.abbreviation.ToUtf8(), c.abbreviation);
        EXPECT_EQ(it->second.position, c.position);
    }
    // Abbreviations never make a word longer, in any of the three cases.
    for (const auto& [word, entry] : abbreviations)
        EXPECT_LE(entry.abbreviation.Length(), word.Length()) << word.ToUtf8();

    for (const auto& [word, rule] : {std::pair{"of", KCaseRuleLower}, std::pair{"OF", KCaseRuleLower},
                                     std::pair{"within", KCaseRuleLower}, std::pair{"US", KCaseRuleUnchanged},
                                     std::pair{"XII", KCaseRuleUnchanged}})
    {
        CString key;
        key.SetUtf8(word);
        const auto it = titleCaseWords.find(key);
        ASSERT_NE(it, titleCaseWords.end()) << word;
        EXPECT_EQ(it->second, rule) << word;
    }
    // The total is 64. "of" and "OF" above are separate keys, so one word can take two entries.
    EXPECT_EQ(titleCaseWords.size(), 25u * 2 + 14u);

    // The first and the last word are shortened by their position rules, while "Park" in the
    // middle stays as it is.
    CString street(u"North Park Avenue");
    Abbreviate(street, abbreviations);
    EXPECT_EQ(street.ToUtf8(), "N Park Ave");
}
