// The order in which found objects are shown: best match first.
#pragma once

#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class MPath;
struct TMapObjectGroup;

// The ranking key of a found object, smaller first: 0, 256, 512, 2048 or 4096 for a name
// match quality (CMapObject::NameMatchQuality) of 4, 3, 2, 1 or 0 against the text (0 for an
// empty text), plus 510 minus twice the feature category, plus, with a location, the square
// root of the distance from the location's centroid to the object's centroid in metres
// (coordinate units times unitSize), at most 255. Keys below 1024 mean that the name matched
// as a whole value, a whole word or approximately.
int32_t FoundObjectKey(const CMapObject& object, const MString& text, const MPath* location, double unitSize);

// Gives every object from `start` on its ranking key in its extra value (sign-extended) and
// sorts them by it, smallest first; objects of equal keys keep their order. A boundary or
// road whose label is that of a place among them (letter case, accents, symbols and white
// space aside) gets a key just above the place's, so that a town comes before the boundary
// and the streets named after it. The objects before `start` are left alone.
void SortFoundObjects(std::vector<std::unique_ptr<CMapObject>>& objects, const MString& text, size_t start,
                      const MPath* location, double unitSize);

// Sorts by extra value read as a signed 64-bit number, smallest first.
void KeySortFoundObjects(std::span<std::unique_ptr<CMapObject>> objects);

/*
Whether a comes before b in house-number order. Each has a text, its label or else its
"addr:housename", and a number, its "addr:housenumber" read as a decimal integer from its
start (an optional '-' and digits: "12-14" is 12, "-3" is -3, "-x" is 0); a value absent,
empty or starting with neither a digit nor '-' is 2147483647, after every numbered house.
Objects with a text come before those without; then the lower number; then the text in
code-unit order, a proper prefix first ("10" before "10a").
*/
bool CompareHouseNumbers(const CMapObject& a, const CMapObject& b);
void SortByHouseNumber(std::span<std::unique_ptr<CMapObject>> objects);

// By display text in code-unit order (a proper prefix first), then by the extra value of the
// first object. A group without objects counts as the smallest key.
void SortGroupsByText(std::span<TMapObjectGroup> groups);
// By the extra value (signed) of each group's first object.
void SortGroupsByFirstKey(std::span<TMapObjectGroup> groups);

} // namespace Galdrimon
