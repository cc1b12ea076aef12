// Joining the pieces of a road among found objects: a road is usually stored as many line
// objects, one per stretch between junctions, and a search for its name finds every stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Galdrimon
{

class CMapObject;

// One vertex of a line taking part in the merge, and the line's index in the vector.
struct TVertexRecord
{
    int32_t x = 0;
    int32_t y = 0;
    size_t object = 0;
};

// Sorts vertex records by x, then y (signed); the object index takes no part, so records of
// one point come in no fixed order.
void SortVertexRecords(std::span<TVertexRecord> records);

/*
Joins, among the objects from `start` on, the lines of one contour (in any layer) that are
the same feature (CMapObject::IsSameFeature: same layer, type and type key, and the same
label or "ref") and share a vertex - an end or any point in the middle, with equal
coordinates - directly or through a chain of such pieces. Every pair of records at one point
is tried, so two pieces of a street still join where a third road passes through the same
point.

Each group becomes one new object in the place of its first member: the layer, identifier,
type, projection and extra value of that member, its integer attribute (reduced to the road
type, MapObjectTypeKey, in "road/" layers), one contour per member in vector order, the
attributes on which the members agree (a key whose non-empty values differ is left out) and
"_merged" with the number of members. So a merged object keeps the rank of its best-placed
piece, ahead of the objects ranked between its pieces; the other objects keep their places
(the rest closing up) and their extra values, whatever the caller keeps there (ranking keys,
address ranks). Objects before `start` are untouched. Throws only when memory runs out.
*/
void MergeRoadObjects(std::vector<std::unique_ptr<CMapObject>>& objects, size_t start = 0);

} // namespace Galdrimon
