// The extent of OpenStreetMap data in 2^-21 degree (x longitude, y latitude).
#pragma once

#include "geometry/Rect.h"

namespace Galdrimon
{

/*
Adds an object's bounding rectangle to an extent (TRect::Combine). A rectangle of zero width
or height (a point, a line along a meridian or a parallel) first grows by one unit on that
axis (TRect::Thickened), so that files of points still have an extent and are found by
searches within it.
*/
void AddToOsmExtent(TRect& extent, TRect box);

} // namespace Galdrimon
