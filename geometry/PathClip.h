// Clipping of whole paths to rectangles and regions, boolean operations, the intersection
// test of two paths and offsets. Boolean operations, the intersection test and MPath::Offset
// run on ClipperLib (Clipper 6); MPath::OffsetOutline on the stroker. The path operations
// themselves are members of MPath (geometry/Path.h); this header holds what stands beside
// them. Coordinates pass to ClipperLib unchanged (no scaling) and come back truncated to
// 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

#include "geometry/Path.h"

namespace ClipperLib
{
class Clipper;
}

namespace Galdrimon
{

// ClipperLib's boolean operation codes, passed through unchanged by MPath::Clip.
enum TClipOperation : int32_t
{
    KClipIntersection = 0,
    KClipUnion = 1,
    KClipDifference = 2,
    KClipExclusiveOr = 3
};

// ClipperLib's poly types as ClipperAddPath takes them.
enum : int32_t
{
    KClipperSubject = 0,
    KClipperClip = 1
};

// Adds the path's contours to a clipper as one poly type. Open contours of fewer than 2
// points and closed ones of fewer than 3 are skipped; open contours of 2 or more points are
// counted in openCount and skipped for the clip type (ClipperLib accepts no open clip
// paths). Point types are ignored. Throws ClipperLib::clipperException for coordinates
// outside ClipperLib's range.
void ClipperAddPath(ClipperLib::Clipper& clipper, const MPath& path, int32_t polyType, size_t* openCount = nullptr);

} // namespace Galdrimon
