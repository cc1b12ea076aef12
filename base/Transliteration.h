// Transliteration of Greek and Russian Cyrillic text into Latin letters, used to give map
// labels an English name.
//
// The text is rewritten word by word (words as SetCase finds them); the units between
// words are kept. Each word keeps its case pattern: all lower case, all upper case, or
// title case (the first letter upper, the next lower), taken from its first two letters
// before transliteration, and is treated as one word when its case is set (so ъ, which
// gives a double quote, does not start a new word). Latin letters, combining marks, digits
// and punctuation pass through unchanged, and a word that was Latin already keeps its own
// case (O'Neill).
//
// Russian rules (with no locale, or one beginning "ru"): the letters U+0410 to U+044F go
// through a fixed table (Щ SHCH, Ж ZH, ь an apostrophe, ъ a double quote), Е at the start
// of a word reads Ye, Ё and ё give YO and yo, and any other letter (Chinese, say) is
// dropped. Under any other locale a letter that is neither Latin nor Greek leaves the
// whole text as it was: the caller compares the result with the input to see whether
// anything was transliterated.
//
// Greek (under any locale): a fixed table (Θ TH, Η Ī, Ω Ō) with the digraph rules: αυ, ευ
// and ου give au, eu and ou; μπ and ντ at the start of a word give b and d; γγ, γκ, γξ and
// γχ give ng, nk, nx and nch.
#pragma once

#include "base/CaseConversion.h"
#include "base/String.h"

namespace Galdrimon
{

// Transliterates a writable text in place, as described above. dictionary, when given,
// names title-case words that are kept as they are (KCaseRuleUnchanged); locale is a language code or
// null. Reports nothing; does nothing to a text that is not writable. A fixed-capacity
// text keeps what fits.
void Transliterate(MString& text, const TCaseDictionary* dictionary = nullptr, const char* locale = nullptr);

} // namespace Galdrimon
