// Conversion of whole outlines between fixed-point degrees and map units.
#include <cmath>

#include "geometry/Outline.h"
#include "geometry/Projection.h"

namespace Galdrimon
{

void COutline::ProjectFromDegrees(const CProjection& projection, int32_t shift)
{
    // Only the low five bits of the shift count: 16 gives a scale of 65536, while 32 gives 1.
    const double scale = std::ldexp(1.0, shift & 31);
    for (CContour& contour : m_contours)
        for (TOutlinePoint& p : contour.Points())
        {
            // With a shift of 16, a stored 98304 enters the projection as 1.5 degrees.
            const TPointFP map = projection.DegreesToMapPoint(TPointFP(p.x / scale, p.y / scale));
            p.x = RoundToInt32(map.x);
            p.y = RoundToInt32(map.y);
        }
}

void COutline::UnprojectToDegrees(const CProjection& projection, int32_t shift)
{
    const double scale = std::ldexp(1.0, shift & 31);
    for (CContour& contour : m_contours)
        for (TOutlinePoint& p : contour.Points())
        {
            // Only x and y are overwritten, so curve types survive. Should the projection throw,
            // the points already converted stay in degrees.
            const TPointFP degrees = projection.MapPointToDegrees(TPointFP(p));
            p.x = RoundToInt32(degrees.x * scale);
            p.y = RoundToInt32(degrees.y * scale);
        }
}

} // namespace Galdrimon
