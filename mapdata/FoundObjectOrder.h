// The order in which found objects are shown: best match first.
#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class MPath;

// The ranking key of a found object, smaller first: 0, 256, 512, 2048 or 4096 for a name
// match quality (CMapObject::NameMatchQuality) of 4, 3, 2, 1 or 0 against the text (0 for an
// empty text), plus 510 minus twice the feature category, plus, with a location, the square
// root of the distance from the location's centroid to the object's centroid in metres
// (coordinate units times unitSize), at most 255. Keys below 1024 mean that the name matched
// as a whole value, a whole word or approximately.
int32_t FoundObjectKey(const CMapObject& object, const MString& text, const MPath* location, double unitSize);

// Gives every object from `start` on its ranking key in its extra value (sign-extended) and
// sorts them by it, smallest first; objects of equal keys keep their order. The objects
// before `start` are left alone.
void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                      const MPath* location, double unitSize);

} // namespace Galdrimon
