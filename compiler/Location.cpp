#include "compiler/Location.h"

#include "compiler/FileArguments.h"
#include "geometry/Projection.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Galdrimon
{

namespace
{

// Rounds half away from zero into 32 bits; throws 13 outside that range.
int32_t RoundChecked(double value)
{
    double r = std::round(value);
    if (!(r >= INT32_MIN && r <= INT32_MAX))
        throw TResult(KErrorProjectionOverflow);
    return int32_t(r);
}

// Appends the points of the edge from a towards b (b itself excluded): a, then a point at
// every multiple of the interval strictly between them along the edge's longer axis.
void AppendDensifiedEdge(std::vector<TPoint>& points, TPoint a, TPoint b, int64_t interval)
{
    points.push_back(a);
    int64_t dx = int64_t(b.x) - a.x;
    int64_t dy = int64_t(b.y) - a.y;
    bool alongX = std::llabs(dx) >= std::llabs(dy);
    int64_t from = alongX ? a.x : a.y;
    int64_t to = alongX ? b.x : b.y;
    if (from == to)
        return;
    int64_t step = to > from ? interval : -interval;
    // The first multiple of the interval beyond from in the direction of to.
    int64_t floorMultiple = (from >= 0 ? from / interval : -((-from + interval - 1) / interval)) * interval;
    int64_t m = step > 0 ? floorMultiple + interval : (floorMultiple == from ? from - interval : floorMultiple);
    for (; step > 0 ? m < to : m > to; m += step)
    {
        double t = double(m - from) / double(to - from);
        TPoint p;
        if (alongX)
        {
            p.x = int32_t(m);
            p.y = RoundChecked(a.y + t * double(dy));
        }
        else
        {
            p.x = RoundChecked(a.x + t * double(dx));
            p.y = int32_t(m);
        }
        points.push_back(p);
    }
}

} // namespace

TRect LocationMapRect(const CProjection& projection, double longitude, double latitude, double widthKm,
                      double heightKm)
{
    TPoint centre(RoundChecked(longitude * KExtentUnitsPerDegree), RoundChecked(latitude * KExtentUnitsPerDegree));
    TPoint mapCentre = projection.DegreesToMapPointInt(centre);
    double unitsPerMetre = projection.MapUnitsPerMetre();
    int64_t halfWidth = RoundChecked(widthKm * 500 * unitsPerMetre);
    int64_t halfHeight = RoundChecked(heightKm * 500 * unitsPerMetre);
    return TRect(RoundChecked(double(mapCentre.x - halfWidth)), RoundChecked(double(mapCentre.y - halfHeight)),
                 RoundChecked(double(mapCentre.x + halfWidth)), RoundChecked(double(mapCentre.y + halfHeight)));
}

TRect LocationExtent(const CProjection& projection, const TRect& mapRect)
{
    const TPoint corners[4] = {{mapRect.minX, mapRect.minY},
                               {mapRect.maxX, mapRect.minY},
                               {mapRect.maxX, mapRect.maxY},
                               {mapRect.minX, mapRect.maxY}};
    std::vector<TPoint> points;
    for (int i = 0; i < 4; i++)
        AppendDensifiedEdge(points, corners[i], corners[(i + 1) % 4], 512);
    points.push_back(corners[0]);

    TRect extent(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (const TPoint& p : points)
        extent.Combine(projection.MapPointToFixedDegrees(p));
    return extent;
}

} // namespace Galdrimon
