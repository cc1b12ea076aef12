// The abbreviation dictionary and title-case words the drawing engine starts with, built
// from the built-in language tables (base/Abbreviation.h). The map compiler fills maps of its
// own with them for the text index.
#pragma once

#include "base/Abbreviation.h"
#include "base/CaseConversion.h"

namespace Galdrimon
{

// For the languages "en", "es", "fr", "de", "ca", "da" in that order, enters every table row
// three times: as written, in title case and in upper case (word and abbreviation alike).
// English adds its small words (as written and in upper case, rule KCaseRuleLower) and its
// words that keep their case (rule KCaseRuleUnchanged) to the title-case words. Nothing
// present is replaced, so the first language that defines a word wins.
void LoadBuiltInAbbreviations(TAbbreviationDictionary& abbreviations, TCaseDictionary& titleCaseWords);

} // namespace Galdrimon
