// The two-letter country code of an English country name, for the address step's country
// boundaries. A copy of the country table of the address search, kept here until that
// table is merged; then CountryNameToCode takes its place.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

// The lower-case ISO 3166 code of a country or territory name (compared in lower case),
// or an empty text when the name is unknown.
CString CountryCodeOfName(const MString& name);

} // namespace Galdrimon
