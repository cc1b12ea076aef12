// Edit-distance matching of code-point sequences already in memory.
#pragma once

#include <span>

namespace Galdrimon
{

// FuzzyMatch (StringMatch.h) over two sequences of code points in memory, without reading
// them one by one: true when their optimal-string-alignment distance is at most
// maxDistance; below 1, the sequences must be equal.
bool FuzzyMatch(std::span<const int> first, std::span<const int> second, int maxDistance);

} // namespace Galdrimon
