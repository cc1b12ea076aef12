// Ordnance Survey national grid references: two letters naming a 100-km square of the
// British national grid, then optionally the easting and the northing within it, both with
// the same number of digits (TG 514 131). Points in degrees go through the shared British
// grid projection (CreateBritishGridProjection), whose map units are grid metres.
//
// Letters: the first names the 500-km square (S, T in the south row, N, O, then H, J), the
// second one of the 25 squares of 100 km within it ("ABCDEFGHJKLMNOPQRSTUVWXYZ", no I), in
// rows of five from the north-west corner. The digits are the leading digits of the 5-digit
// offset in metres within the 100-km square, cut (not rounded).
//
// All functions may be called from any thread.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

// The reference of a point given as (longitude, latitude) with that many digits for each of
// easting and northing (held to 0 to 5). Empty for a longitude outside -10 to 4 or a latitude
// outside 49 to 62 (not a number included) and where BritishGridReferenceFromGridPoint gives
// none. Throws the projection's codes.
CString BritishGridReferenceFromDegrees(const TPointFP& degrees, int32_t digits);

// The reference of a point in grid metres. Empty outside 0 <= easting < 700,000 and
// 0 <= northing < 1,300,000 (a coordinate that is not a number included) and in the squares
// off the land the grid serves: SA, SB, SF, SG, SL, NQ, NV and TW.
CString BritishGridReferenceFromGridPoint(const TPointFP& point, int32_t digits);

// The square a reference denotes, in grid metres (south-west corner and side 10^(5 - n) for
// n digits each). Spaces are ignored and letters may be of either case. Not a reference:
// all four values -1.
TRectFP BritishGridReferenceToRect(const MString& text);

// The centre of that square in grid metres; (-1, -1) when the text is not a reference.
TPointFP BritishGridReferenceToGridPoint(const MString& text);

// The centre of that square in degrees (longitude, latitude); (0, 0) when the text is not a
// reference. Throws the projection's codes.
TPointFP BritishGridReferenceToDegrees(const MString& text);

} // namespace Galdrimon
