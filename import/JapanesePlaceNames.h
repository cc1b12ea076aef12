// The dictionary of Japanese place and station names used to transliterate Japanese names:
// each name written in kanji mapped to its Latin transliteration.
#pragma once

#include "base/String.h"

#include <map>

namespace Galdrimon
{

// Orders texts by their UTF-16 units.
struct TTextUnitLess
{
    bool operator()(const CString& a, const CString& b) const { return a.View() < b.View(); }
};

using TJapanesePlaceNames = std::map<CString, CString, TTextUnitLess>;

// Reads a JMnedict XML file (UTF-8 file name) and returns its place and station names.
// Reports its own failures; throws 7 while this build cannot read the dictionary.
TJapanesePlaceNames LoadJapanesePlaceNameDictionary(const std::string& fileName);

} // namespace Galdrimon
