/*
 * Converts the points to degrees once and lets both the quick bounds and the exact geodesic read
 * that one array.
 */
#include "routing/RoundedLength.h"

#include "geometry/Geodesy.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

double RoundedGeodesicLength(const CMapDataBase& database, const std::vector<TPoint>& points)
{
    if (points.size() < 2)
        return 0;
    // Roads have few points: degrees on the stack for most, so that no route allocates here.
    constexpr size_t KOnStack = 64;
    TPoint2<double> onStack[KOnStack];
    std::vector<TPoint2<double>> onHeap;
    TPoint2<double>* degrees = onStack;
    if (points.size() > KOnStack)
    {
        onHeap.resize(points.size());
        degrees = onHeap.data();
    }
    TGeodesicLengthBounds bounds;
    for (size_t k = 0; k < points.size(); k++)
    {
        degrees[k] = database.MapPointToDegrees(points[k]);
        bounds.Add(degrees[k].x, degrees[k].y);
    }
    if (bounds.Bounded())
    {
        const double lower = RoundHalfAway(bounds.Lower());
        // The true length lies between the bounds, so equal rounding settles it: 120.6 and 121.3
        // both give 121, while 121.4 and 121.6 need the geodesic.
        if (lower == RoundHalfAway(bounds.Upper()))
            return lower;
    }
    size_t k = 0;
    // Each call hands out the next point; null after the last one ends the line.
    return RoundHalfAway(GeodesicLength([&]() -> const TPoint2<double>* {
        return k < points.size() ? &degrees[k++] : nullptr;
    }));
}

} // namespace Galdrimon
