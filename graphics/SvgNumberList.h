// Number lists and point lists of SVG attributes ("viewBox", the "x" and "dx" lists of text,
// the "points" of polylines and polygons).
#pragma once

#include "base/String.h"

#include <vector>

namespace Galdrimon
{

class MWritableContour;

// Numbers separated by blanks (space, tab, CR, LF) or commas: "0 0 10 10" and "0,0,10,10"
// both give four numbers. Throws TResult 10 ("corrupt") for a comma at the start or after
// another comma and for an item that is not wholly a number (units are not allowed); a
// trailing comma is accepted and an empty text gives an empty list.
std::vector<double> ParseSvgNumberList(const MString& text);

// Appends the pairs "x,y" or "x y" of text to the contour as on-curve points in 64ths of a
// user unit (round(value x 64), halves away from zero). Pairs are separated by blanks; a comma
// may stand only between the x and the y of one pair, so "0,0,10,10" is an error. Throws
// TResult 10 ("corrupt") for an item that is not wholly a number, a pair without its y, a
// misplaced comma or a coordinate beyond the 32-bit range in 64ths; the points of the pairs
// before the error stay in the contour.
void ParseSvgPoints(const MString& text, MWritableContour& contour);

} // namespace Galdrimon
