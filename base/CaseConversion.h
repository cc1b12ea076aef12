// Letter-case conversion of whole texts: lower, upper and title case (with a dictionary of
// words that keep their own case), and sentence case. The mappings of single code points
// are in CharacterData.h.
//
// Every operation changes a writable string in place and does nothing to a string that is
// not writable (a TText). A conversion may lengthen the text (ß becomes SS); a fixed-capacity
// string then keeps what fits. Only std::bad_alloc is thrown, when a CString cannot grow.
#pragma once

#include "base/String.h"

#include <cstdint>
#include <map>

namespace Galdrimon
{

// The letter case that SetCase applies.
enum TLetterCase : int
{
    KLetterCaseNone = 0,
    KLetterCaseLower = 1,
    KLetterCaseUpper = 2,
    KLetterCaseTitle = 3
};

// Orders strings unit for unit (case-sensitively); a proper prefix sorts first. Transparent,
// so a dictionary keyed by CString can be searched with any MString, such as a TText view.
struct TUnitOrder
{
    using is_transparent = void;
    bool operator()(const MString& a, const MString& b) const;
};

// The rules of the case dictionary used by title case.
enum : int32_t
{
    KCaseRuleLower = 1,    // written in lower case, except as the first word of the text
    KCaseRuleUnchanged = 2 // left as it is
};

// The words that title case treats specially, found as written (case-sensitively), each
// with its rule; any other rule converts the word normally. Owned by the caller.
using TCaseDictionary = std::map<CString, int32_t, TUnitOrder>;

// Whether a unit belongs to a word for case conversion and abbreviation: apostrophes (' and
// U+2019), colons, the Latin letters up to U+017F, and from U+0180 on every letter or mark.
// Digits, spaces, the ASCII and Latin-1 punctuation and symbols (U+005B to U+0060, U+007B to
// U+00BF) and everything else end a word.
bool IsWordUnit(char16_t u);

// Converts the text to the letter case: none leaves it alone; lower and upper map every
// letter of every word; title case writes the first letter of each word in title case and
// the rest in lower case (the first three when the second is an apostrophe: O'Neill), except
// for the words of the dictionary, which may be null. A word that follows a digit directly
// goes on a number and gets no capital (5th, 21st).
//
// Words are runs of letters, marks, apostrophes (' and U+2019) and colons; digits, spaces,
// punctuation and symbols separate words and are not changed.
void SetCase(MString& text, TLetterCase letterCase, const TCaseDictionary* dictionary = nullptr);

// When the first unit is a lower-case letter (category Ll), replaces it by its title-case
// form, provided that form is a single unit.
void SetSentenceCase(MString& text);

} // namespace Galdrimon
