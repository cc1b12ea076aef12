// Small writers of JSON text for the program's GeoJSON and error answers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Galdrimon::Program
{

// The UTF-8 text as a JSON string, quotes included: '"', '\\' and control characters are
// escaped; other characters pass unchanged. Each byte that is not part of a well-formed UTF-8
// character (a request's undecodable text echoed in a message) becomes U+FFFD.
std::string JsonString(std::string_view text);

// The length of the well-formed UTF-8 sequence that starts at text[i] (overlong forms,
// surrogates and values beyond U+10FFFF are not); 0 when there is none.
size_t Utf8SequenceLength(std::string_view text, size_t i);

// A number as JSON with at most the given digits after the point (trailing zeros and a
// trailing point dropped); inf and nan, which JSON cannot hold, give null.
std::string JsonNumber(double value, int decimals);

} // namespace Galdrimon::Program
