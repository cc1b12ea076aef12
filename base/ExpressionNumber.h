// The reading of literals and texts as numbers in the expression language: decimal and
// hexadecimal numbers, colours, packed OpenStreetMap type codes and road-type words.
#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

// The number of a literal or of any text (n units, n = -1: zero-terminated):
// - an empty text gives 0;
// - a text starting with '-', '.' or a digit is a number: 0x or 0X and hexadecimal digits
//   as a 32-bit signed integer (so 0xFFFFFFFF is -1), otherwise a decimal number; when a
//   decimal number is not read whole, it is read again without spaces and without the
//   commas that separate thousands (1,234,567 gives 1234567; 12,34 stays unreadable);
// - # and hexadecimal digits is a colour read as a 32-bit signed integer (#FFFFFFFF is -1);
// - three lower-case ASCII letters are a packed type code: (c0 - 'a') << 27 |
//   (c1 - 'a') << 22 | (c2 - 'a') << 17 as a signed 32-bit number (negative from 'q' on);
// - a text of five units or more gives RoadTypeFromName;
// - anything else gives 0.
// A number or colour with units left over throws TResult 10 (corrupt) when lenient is
// false and gives 0 when it is true.
double ParseExpressionNumber(const char16_t* units, size_t n, bool lenient);
inline double ParseExpressionNumber(const MString& text, bool lenient)
{
    return ParseExpressionNumber(text.Text(), text.Length(), lenient);
}

// The road-type value (under the mask 0xFC0 of the integer attribute of road objects) of a
// road word such as motorway, Primary_Link or other3, or 0 when the text is none. Case is
// ignored; the first five units decide, and a trailing "link" (with or without an
// underscore before it) on a text longer than eight units selects the link type of
// motorways, trunk, primary, secondary and tertiary roads.
uint32_t RoadTypeFromName(const char16_t* units, size_t n);
inline uint32_t RoadTypeFromName(const MString& text)
{
    return RoadTypeFromName(text.Text(), text.Length());
}

} // namespace Galdrimon
