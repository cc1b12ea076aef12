// CreateVoronoiAreas: the Voronoi cell around each of a stream of point objects, as polygon
// map objects carrying the point objects' attributes. The compiler's address step builds
// its postcode areas with it.
//
// This is a plain construction, to be replaced by the sweep-line Voronoi generator: each
// cell is the bounding box of the sites (rounded outwards to whole units and widened by 10
// units on every side) cut by the half-plane of every other site that can reach it. Sites
// are taken in the order of their y, then x; of several objects at the same point only the
// first in that order gets a cell.
#pragma once

#include "mapdata/MapObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

class MPath;

// Yields the next point object, or null at the end. The objects must live until
// CreateVoronoiAreas returns; it uses the first point of each one's first contour (objects
// without a point are skipped).
using TVoronoiSource = std::function<const CMapObject*()>;

// Appends one polygon (type 2) per distinct site to `out`, in site order: layer `layer`,
// identifier 0, the extra value, the site object's integer attribute and its string
// attributes (its code list shared when it keeps one, else a copy of its attribute text).
// The contours are the cell's outline with corners rounded to whole units (halves away
// from zero), intersected with `clip` when one is given (which may leave no contour).
// The source is consumed and released before the call returns. Objects appended before a
// failure (a thrown result code) stay in `out`.
void CreateVoronoiAreas(std::vector<std::unique_ptr<CMapObject>>& out, TVoronoiSource source, const TLayerName& layer,
                        const MPath* clip, uint64_t extraValue);

} // namespace Galdrimon
