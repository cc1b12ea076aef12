// Densifying long segments before projection: a straight segment in degrees is curved in
// most projections, so wherever a segment crosses a line of a regular grid along its main
// direction a point is inserted, and the projection then bends the outline correctly.
#pragma once

#include "geometry/Contour.h"
#include "geometry/Path.h"
#include "mapdata/MapObject.h"
#include "mapdata/StringTable.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

// The builder's grid step: 2^14 units of 2^-21 degree, 1/128 degree.
constexpr int32_t KDensifyStep = 0x4000;

// True when some segment of some contour is longer than `step` in x or in y. Segments are
// taken as DensifyContour takes them.
bool NeedsDensifying(const MPath& path, bool polygon, int32_t step);

// Appends to `target` the densified points of `contour`.
//
// Segments: for a closed contour whose last point differs from its first, the closing
// segment comes first, followed by (0, 1), (1, 2) ...; otherwise they start with (0, 1).
// The contour of a polygon (`polygon`) is taken as closed whatever its flag, as the
// densified contour is closed: otherwise an open polygon contour would lose its first
// point. The contour of any other object first gets the start of its first segment. Each segment (S, E) then adds, when it is longer than `step` along its
// main axis (x when |dx| > |dy|, else y), a point at every multiple of `step` from S
// (inclusive) towards E (exclusive), interpolated and rounded half away from zero on the
// other axis, followed by E. A contour of fewer than two points adds nothing. `step` must
// be positive.
void DensifyContour(const MContour& contour, bool polygon, int32_t step, COnCurveContour& target);

// Replaces `object` by a densified copy when NeedsDensifying; otherwise leaves it as it is.
// The copy has the object's layer, type, extra value and integer attribute, identifier 0,
// the object's own code list (shared) or one the table makes from its attribute text, and
// one densified contour (closed for a polygon) per contour of two or more points.
void DensifyObject(CStringTable& strings, std::unique_ptr<CMapObject>& object, int32_t step);

} // namespace Galdrimon
