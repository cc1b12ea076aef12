/*
 * Copies the built-in language tables into two dictionaries, one for abbreviations and one for
 * title-case exceptions. Insertion is by try_emplace throughout, so entries the caller already
 * holds, and those of languages earlier in the list, stay as they are.
 */
#include "draw/BuiltInAbbreviations.h"

namespace Galdrimon
{

void LoadBuiltInAbbreviations(TAbbreviationDictionary& abbreviations, TCaseDictionary& titleCaseWords)
{
    for (const char* code : {"en", "es", "fr", "de", "ca", "da"})
    {
        const TAbbreviationLanguage* language = FindAbbreviationTable(code);
        if (!language)
            continue;
        for (const TAbbreviationRow& row : language->rows)
        {
            CString word;
            word.SetUtf8(row.word);
            CString abbreviation;
            abbreviation.SetUtf8(row.abbreviation);
            // Word and abbreviation change case together: a row street, st would also give Street,
            // St and STREET, ST. Forms that coincide are entered once.
            for (const TLetterCase letterCase : {KLetterCaseNone, KLetterCaseTitle, KLetterCaseUpper})
            {
                CString key = word;
                CString value = abbreviation;
                SetCase(key, letterCase);
                SetCase(value, letterCase);
                abbreviations.try_emplace(std::move(key), TAbbreviation{std::move(value), row.position});
            }
        }
        for (const char* small : language->smallWords)
        {
            CString word;
            word.SetUtf8(small);
            // Passed without a move, as the word is still needed for its upper-case form.
            titleCaseWords.try_emplace(word, KCaseRuleLower);
            SetCase(word, KLetterCaseUpper);
            titleCaseWords.try_emplace(std::move(word), KCaseRuleLower);
        }
        for (const char* kept : language->keepCaseWords)
        {
            CString word;
            word.SetUtf8(kept);
            titleCaseWords.try_emplace(std::move(word), KCaseRuleUnchanged);
        }
    }
}

} // namespace Galdrimon
