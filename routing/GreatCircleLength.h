#pragma once

#include "geometry/Point.h"

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

class CMapDataBase;
class TContour;

// A map point in degrees with the cosine and sine of its latitude: what a great-circle step
// needs of each end.
struct TGreatCirclePoint
{
    TPointFP degrees;
    double cosLatitude = 0;
    double sinLatitude = 0;
};

TGreatCirclePoint GreatCirclePoint(const CMapDataBase& database, const TPoint& point);

// The great-circle distance in metres between two points on a sphere of radius 6378137 m.
double GreatCircleStep(const TGreatCirclePoint& from, const TGreatCirclePoint& to);

// The lengths of stretches of roads, each the points first to last of a contour: the sum of
// the great-circle steps between consecutive points (converted to degrees by the database), 0
// for fewer than two points. A stretch that starts at the point where the one before it ended
// (the next arc of a road) takes that point's values rather than converting it again: half
// the conversions of a road cut into two-point arcs, and the same lengths to the bit.
class CGreatCircleLengths
{
public:
    explicit CGreatCircleLengths(const CMapDataBase& database) : m_database(database) {}

    // `road` names the contour: the points of one road number never change while in use.
    double Stretch(const TContour& contour, uint32_t road, size_t first, size_t last);

private:
    const CMapDataBase& m_database;
    TGreatCirclePoint m_last;
    uint32_t m_lastRoad = 0xFFFFFFFF;
    size_t m_lastPoint = 0;
};

} // namespace Galdrimon
