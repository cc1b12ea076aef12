#include "draw/Stroking.h"

namespace Galdrimon
{

void StrokeToEnvelope(CEnvelope& envelope, const MPath& path, const TStrokeParameters& style, const TClipRegion* clip)
{
    StrokePath(envelope, path, style, clip);
}

void StrokePathWithStyle(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip)
{
    StrokeContourSides(envelope, contour, width, clip);
}

} // namespace Galdrimon
