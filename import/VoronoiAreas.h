// Polygons round point objects: the Voronoi cell of each distinct point, optionally clipped
// to a path, carrying the point object's attributes. The compiler builds the areas of its
// address layers with it.
#pragma once

#include "geometry/Path.h"
#include "geometry/Rect.h"
#include "mapdata/MapObject.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace Galdrimon
{

// Yields the next point object, or null at the end. The objects stay the source's and must
// live until CreateVoronoiAreas returns.
using TNextPointObject = std::function<const CMapObject*()>;

/*
Reads every object of the source (the first point of its first contour) and appends to out,
for each distinct point in the order of the points' y, then x, one polygon object of the
layer: identifier 0, extraValue, the point object's integer attribute and attributes (its
code list when it has one, else a copy of its attribute text), and the point's Voronoi cell
rounded to whole map units (halves away from zero). The cells tile the box of the points
rounded outwards to whole units and widened by 10 on every side, grown to take in cover
when that is given and not empty: the outer cells then reach the edges of the area that
must be covered (a map's extent), which the points' own box may not. clip, when given,
cuts every cell (a cell that misses it gives an object without contours). An object
without a point is skipped. The source is taken over and destroyed before the call
returns; a thrown code leaves the objects appended so far in out.
*/
void CreateVoronoiAreas(std::vector<std::unique_ptr<CMapObject>>& out, TNextPointObject source, TLayerName layer,
                        const MPath* clip, uint64_t extraValue, const TRect* cover = nullptr);

} // namespace Galdrimon
