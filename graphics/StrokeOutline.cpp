/*
 * Passes StrokePath only the TStrokeParameters part of the style; envelope, path and clip go
 * through unchanged.
 */
#include "graphics/StrokeOutline.h"

#include "geometry/Stroker.h"

namespace Galdrimon
{

void StrokeToEnvelope(CEnvelope& envelope, const MPath& path, const TStrokeStyle& style, const TClipRegion* clip)
{
    StrokePath(envelope, path, static_cast<const TStrokeParameters&>(style), clip);
}

} // namespace Galdrimon
