// Street-word abbreviation: the built-in per-language word tables, and shortening the words
// of a text through a dictionary built from them (Avenue becomes Ave), for labels that do not
// fit and for the abbreviated forms the text index records.
//
// A language record holds its code, its table of (word, abbreviation, position rule) rows
// in lower case, and for English two word lists for title case: small words that stay lower
// case and words that keep their case. Records, in order: en, ca, da, de, es, fr.
//
// Callers build the dictionary (draw/BuiltInAbbreviations.h does it for the built-in tables):
// an ordered map from a word, compared unit for unit, to its abbreviation and rule.
#pragma once

#include "base/CaseConversion.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>

namespace Galdrimon
{

// Where in a text a word may be abbreviated.
enum : int32_t
{
    KAbbreviateAnywhere = 0,
    KAbbreviateFirstWord = 1,
    KAbbreviateLastWord = 2
};

struct TAbbreviationRow
{
    const char* word;         // UTF-8, lower case
    const char* abbreviation; // UTF-8
    int32_t position;         // KAbbreviate...
};

struct TAbbreviationLanguage
{
    const char* code;
    std::span<const TAbbreviationRow> rows;
    // Words title case leaves in lower case (except as the first word); English only.
    std::span<const char* const> smallWords;
    // Words title case leaves as they are; English only.
    std::span<const char* const> keepCaseWords;
};

struct TAbbreviation
{
    CString abbreviation;
    int32_t position = KAbbreviateAnywhere;
};

using TAbbreviationDictionary = std::map<CString, TAbbreviation, TUnitOrder>;

// The built-in record of a language code, matched exactly ("en" matches, "en_GB" does not);
// null for a null, empty or one-letter code and for a language without a record.
const TAbbreviationLanguage* FindAbbreviationTable(const char* code);

// The built-in records in their order.
std::span<const TAbbreviationLanguage> AbbreviationLanguages();

// Abbreviates the words of the text in place. Words are found as SetCase finds them; a word
// of at least three units found exactly in the dictionary is replaced by its abbreviation
// when its rule allows: anywhere, as the first word of the text, or as the last (only
// separating units follow it). Everything else keeps its place. An entry whose abbreviation
// is longer than its word is not applied, so the text never grows. Nothing happens on a
// string that is not writable.
void Abbreviate(MString& text, const TAbbreviationDictionary& dictionary);

} // namespace Galdrimon
