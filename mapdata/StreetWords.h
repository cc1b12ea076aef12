// Street words: abbreviated street words and the full words they stand for, so that a
// street searched as "High St" is also found as "High Street".
#pragma once

#include "base/String.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Galdrimon
{

// Where an abbreviation may stand in a word.
enum TStreetWordRule : int32_t
{
    KStreetWordWhole = 0,        // the abbreviation is the whole word
    KStreetWordWholeOrEnd = 1,   // the whole word or the end of a longer word ("Hauptstr")
    KStreetWordEndOfLonger = 2   // only the end of a longer word
};

// An abbreviation and its full word, both lower case.
struct TStreetWord
{
    std::u16string_view abbreviation;
    std::u16string_view fullWord;
    int32_t rule;
};

// The 29 street words, in the order in which they are tried.
extern const std::array<TStreetWord, 29> KStreetWords;

// The text in lower case with every abbreviated street word written out: "St Mary's Rd"
// gives "street mary's road", "Hauptstr" "hauptstraße", "5th Ave" "5th avenue". Words are
// the runs of word characters (IsWordChar); every other unit is copied as it is. Each word
// takes the first street word whose rule it meets, or stays as it is.
CString NormalizeStreetName(const MString& text);

} // namespace Galdrimon
