// Where labels are tried, as plain computations that the drawer's placement runs: the offsets
// of the search along a path, the places beside an icon or point, and the line along which a
// polygon's label is searched.
#pragma once

#include "geometry/Contour.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

// The offsets at which one layout of a label of width w is tried along a path of length L,
// starting at the middle (path position 0), one fifth (1) or four fifths (2) of the path, less
// half the label. A centred label then goes outward alternately, one label width plus a pixel
// at a time, toward the end and toward the start; a label at the start goes toward the end and
// then back from one fifth toward the start; a label at the end the other way round. A path
// of length 0 gives the one offset 0.
class TPathLabelSearch
{
public:
    TPathLabelSearch(double pathLength, double labelWidth, int32_t pathPosition);

    // The next offset, false when this layout has no more.
    bool Next(double& offset);
    // Moves on after a failed attempt at the offset Next gave.
    void Failed(double offset);

private:
    double m_length;
    double m_width;
    bool m_centre;
    bool m_zeroLength;
    double m_down;
    double m_up;
    bool m_towardStart;
    bool m_startReached = false;
    bool m_endReached = false;
    bool m_done = false;
};

// One place beside a rectangle: the label origin (left end of its baseline, pixels) and,
// when a pointer is drawn, the pointer triangle (1/64 pixel, its apex toward the rectangle).
struct TLabelPlace
{
    TPoint origin;
    std::array<TPoint, 3> triangle{};
    bool hasTriangle = false;
};

// The places tried for a label (width, ascent, descent) beside a rectangle (pixels; empty for
// a bare point) in order: right, left, above, below, then above and below shifted a quarter
// and three quarters of the label width. triangleSize above 0 keeps that gap and makes
// pointers to the anchor (1/64 pixel); pointOnly gives the one place centred on the point
// (used without a pointer). An up vector other than (0, 1) turns the places with it.
std::vector<TLabelPlace> LabelPlacesBesideRect(double width, double ascent, double descent, const TRect& rect,
                                               const TPoint& anchor, int32_t triangleSize, bool pointOnly,
                                               const TPointFP& up);

// The line along which a polygon label is searched: the candidate from p0 to p1 (1/64 pixel)
// extended by extra at both ends, the extension limited so that the line is at most factor
// times the candidate's length.
CContour MakePolygonLabelLine(const TPoint& p0, const TPoint& p1, double extra, double factor);

} // namespace Galdrimon
