// Small writers of JSON text for the program's GeoJSON and error answers.
#pragma once

#include <string>
#include <string_view>

namespace Galdrimon::Program
{

// The UTF-8 text as a JSON string, quotes included: '"', '\\' and control characters are
// escaped; other characters pass unchanged. Invalid UTF-8 is passed through as it is.
std::string JsonString(std::string_view text);

// A number as JSON with at most the given digits after the point (trailing zeros and a
// trailing point dropped); inf and nan, which JSON cannot hold, give null.
std::string JsonNumber(double value, int decimals);

} // namespace Galdrimon::Program
