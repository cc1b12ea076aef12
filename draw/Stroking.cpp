/*
 * Hands its arguments unchanged to geometry's StrokeContourSides and adds no step.
 */
#include "draw/Stroking.h"

namespace Galdrimon
{

void StrokePathWithStyle(CEnvelope& envelope, const MContour& contour, double width, const TClipRegion* clip)
{
    StrokeContourSides(envelope, contour, width, clip);
}

} // namespace Galdrimon
