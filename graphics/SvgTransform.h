// Transform lists of SVG attributes: "translate(10) scale(2) rotate(45)" and the like.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

class TTransform;

// Reads a list of transforms ("matrix" with 6 arguments a, b, c, d, tx, ty; "translate" with
// 1 or 2; "scale" with 1 or 2; "rotate" with 1 or 3, in degrees; "skewX" and "skewY" with 1)
// and puts each before the transform, in turn: after "translate(10) scale(2)" points are
// scaled first, then translated, and then transformed as before. A "rotate" without a centre
// turns about (centreX, centreY). Transforms are separated by blanks (space, tab, CR, LF);
// arguments by blanks or commas.
//
// Throws TResult 10 ("corrupt") for an unknown name, a wrong number of arguments, an argument
// that is not wholly a number, a missing "(" or ")" or a comma between transforms; the
// transforms read before the error have been applied.
void ParseSvgTransform(TTransform& transform, const MString& text, double centreX, double centreY);

} // namespace Galdrimon
