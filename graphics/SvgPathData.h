// Reading of SVG path data ("M10,20 L30 40 Z" and the like) into outlines, as used by path
// icons and the SVG interpreter.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

class COutline;

// Appends the contours of SVG path data to the outline. Coordinates become 32-bit integers
// in units of 1/scale of a user unit (round(value x scale), halves away from zero): 64 gives
// 64ths. Points keep their kinds (on-curve, quadratic or cubic control points). A contour of
// fewer than two points is dropped; "Z" closes a contour and repeats its first point. Arcs
// keep the fractions of their radii; radii too small to join the arc's ends are scaled up
// in proportion until they do, and a zero radius gives a straight line. Nothing happens for
// scale 0.
//
// Throws 10 ("corrupt") for malformed data: a number before any command, a missing or
// unreadable argument, a number directly after "Z", or an unknown letter. The contours
// finished before the error stay in the outline.
void ParseSvgPathData(COutline& outline, const MString& text, double scale);

} // namespace Galdrimon
