// The drawing code's stroke entry points. The stroking itself is geometry's (TStroker in
// geometry/Stroker.h); graphics contexts stroke through StrokeToEnvelope
// (graphics/StrokeOutline.h), and the drawing pass and path labels take the two borders of
// a line from StrokePathWithStyle.
#pragma once

#include "geometry/Stroker.h"
#include "graphics/StrokeOutline.h"

namespace Galdrimon
{

// The two borders of a line of the given width (pixels) along the contour, with round joins
// and no caps: contour 0 of the envelope's outline path runs along one side, contour 1 along
// the other in reverse order (StrokeContourSides).
void StrokePathWithStyle(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip = nullptr);

} // namespace Galdrimon
