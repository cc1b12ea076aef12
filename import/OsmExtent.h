// The extent of OpenStreetMap data in 2^-21 degree (x longitude, y latitude).
#pragma once

#include "geometry/Rect.h"

namespace Galdrimon
{

/*
Adds an object's bounding rectangle to an extent (TRect::Combine). A rectangle of zero width
or height (a point, a line along a meridian or a parallel) first grows by one unit at its
maximum edge, as the object table counts such boxes, so that files of points still have an
extent and are found by searches within it. At the 32-bit limit the box grows at its minimum
edge instead.
*/
void AddToOsmExtent(TRect& extent, TRect box);

} // namespace Galdrimon
