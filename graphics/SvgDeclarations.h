// Declaration lists as written in "style" attributes and label markup: "name:value;name:value",
// with an optional ";" at the end.
#pragma once

#include "base/String.h"

#include <vector>

namespace Galdrimon
{
namespace Svg
{

// Splits text into name, value, name, value, ... Tokens are separated by space, tab, carriage
// return and line feed, and ":" and ";" are tokens of their own (no quoting), so a value is
// one token: a value with white space in it, a declaration without a value or name, or two
// declarations without ";" between them is KErrorCorrupt (10). The views point into text and
// are valid while it is unchanged.
std::vector<TText> SplitStyleDeclarations(const MString& text);

} // namespace Svg
} // namespace Galdrimon
