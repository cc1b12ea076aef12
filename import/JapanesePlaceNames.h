// The dictionary of Japanese place and station names used to give Japanese names their
// English form: each name written in kanji mapped to its Latin-script translation, read from
// a JMnedict XML file.
#pragma once

#include "base/CaseConversion.h"
#include "base/String.h"

#include <map>
#include <string>
#include <vector>

namespace Galdrimon
{

// Orders texts by their UTF-16 units, a text before every longer text that begins with it:
// the one ordering of maps keyed by CString.
using CStringLess = TUnitOrder;

using TJapanesePlaceNames = std::map<CString, CString, CStringLess>;

/*
Reads a JMnedict XML file (UTF-8 file name) and returns its place and station names: for
each entry whose first trans element has the name type "&place;" or "&station;" (the entity
reference as written, not expanded), the text of the first keb of its first k_ele mapped to
the text of the first trans_det of that trans; the first entry of a written form wins;
entries lacking any of these elements are skipped. Failures are logged as errors, which end
the program with code 46: "error parsing Japanese dictionary file '%s' at byte %lld" and
"Japanese dictionary has no <JMnedict> element"; a file that cannot be read ends it with
the read's code.
*/
TJapanesePlaceNames LoadJapanesePlaceNameDictionary(const std::string& fileName);

// The same over a document in memory (parsed in place, so its bytes change); returns the
// message that the loader would log, or an empty text after success.
std::string ParseJapanesePlaceNameDictionary(std::vector<char>& data, const std::string& fileName,
                                             TJapanesePlaceNames& names);

} // namespace Galdrimon
