// The drawing code's stroke entry points. The stroking itself is geometry's (TStroker in
// geometry/Stroker.h); these are the calls through which graphics contexts, the drawing pass
// and path labels stroke lines.
#pragma once

#include "geometry/Stroker.h"

namespace Galdrimon
{

// Clears both paths of the envelope and strokes every contour of the path into it with the
// style's line shape, each contour finished with caps; the envelope's outline path is then
// the outline to fill. A clip region whose rectangle is unbounded counts as none.
void StrokeToEnvelope(CEnvelope& envelope, const MPath& path, const TStrokeParameters& style,
                      const TClipRegion* clip = nullptr);

// The two borders of a line of the given width (pixels) along the contour, with round joins
// and no caps: contour 0 of the envelope's outline path runs along one side, contour 1 along
// the other in reverse order (StrokeContourSides).
void StrokePathWithStyle(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip = nullptr);

} // namespace Galdrimon
