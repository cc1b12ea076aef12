// The order of attribute sets (code lists of the string table) used when line pieces are
// merged: pieces can be joined only when their attribute sets compare equal.
#pragma once

#include <cstdint>

namespace Galdrimon
{

/*
Compares two code lists (element 0 the count n, then n 32-bit entries; null for none):
none equals none and comes before any list; otherwise the entries are compared as unsigned
bytes in little-endian order over the length of the shorter list, and on equality the
shorter list comes first. Returns a negative number, 0 or a positive number.
*/
int CodeListCompare(const uint32_t* a, const uint32_t* b);

} // namespace Galdrimon
