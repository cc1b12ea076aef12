// The stroke outline builder of graphics contexts: a path and a stroke style to the closed
// contours whose non-zero union is the widened line. The stroking itself is geometry's
// TStroker (geometry/Stroker.h); this is the entry through which contexts, the drawing pass
// and path labels hand it a TStrokeStyle.
#pragma once

#include "graphics/Paint.h"

namespace Galdrimon
{

class CEnvelope;
class MPath;
class TClipRegion;

// Clears both paths of the envelope and strokes every contour of the path (1/64 pixel) into
// it with the style's width, cap, join and miter limit (the dash array is not used), each
// open contour finished with caps; the envelope's outline path is then the outline to fill.
// With a clip region whose rectangle is not unbounded, contours that need clipping are first
// cut to that rectangle. Closed contours of at most 2 points and open ones of 1 add nothing.
void StrokeToEnvelope(CEnvelope& envelope, const MPath& path, const TStrokeStyle& style,
                      const TClipRegion* clip = nullptr);

} // namespace Galdrimon
