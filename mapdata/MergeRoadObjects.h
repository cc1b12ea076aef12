// Joining the pieces of a road among found objects: a road is usually stored as many line
// objects, one per stretch between junctions, and a search for its name finds every stretch.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMapObject;

// Joins, among the objects from `start` on, the lines of one contour in layers matching
// "road/" that are the same feature (CMapObject::IsSameFeature: same layer, type and road
// type, and the same label or "ref") and share an end point, directly or through a chain of
// such pieces. Each group becomes one new object in the place of its first member: the
// layer, identifier, type, integer attribute, projection and extra value of that member,
// one contour per member in group order, the attributes on which the members agree (a key
// whose values differ is left out) and "_merged" with the number of members. Other objects
// keep their places and are not changed; the order of the rest is kept. Throws only when
// memory runs out.
void MergeRoadObjects(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start = 0);

} // namespace Galdrimon
