// GPX documents: ReadGpx parses one into waypoints, tracks and routes in a projection's map
// units; CMapDataBase::LoadGpx (declared with the database) turns them into map objects of
// the layers "gpx/wpt", "gpx/trk" and "gpx/rte", whose elevations, when the document gives
// any, go into the attribute "_ele" (ElevationAttribute).
#pragma once

#include "base/String.h"
#include "geometry/Point.h"

#include <limits>
#include <vector>

namespace Galdrimon
{

class CProjection;
class MInputStream;
struct TXmlErrorLocation;

// One "wpt" element: its point in map units, its elevation in metres (the number of its
// first "ele" element; NaN without one, or when that is no number) and the text of its
// first "name" element (empty without one).
struct TGpxWaypoint
{
    TPoint point;
    CString name;
    double elevation = std::numeric_limits<double>::quiet_NaN();
};

// One "trk" or "rte" element: its points in map units in document order, their elevations
// (one per point, as for a waypoint) and the text of its first "name" element.
struct TGpxTrack
{
    std::vector<TPoint> points;
    std::vector<double> elevations;
    CString name;
};

struct TGpxData
{
    std::vector<TGpxWaypoint> waypoints;
    // One entry per "trk" element with points: the "trkpt" points of all its "trkseg"
    // elements, joined.
    std::vector<TGpxTrack> tracks;
    // One entry per "rte" element with "rtept" points.
    std::vector<TGpxTrack> routes;
};

/*
Reads a whole GPX document (the stream from position 0) and converts every point from its
"lat" and "lon" attributes (decimal degrees) through the projection to map units, rounded half
away from zero. A UTF-8 byte-order mark is skipped. Element names are compared exactly as
written, prefix included ("gpx:gpx" is not "gpx"); other elements and attributes are ignored.

Throws 15 for an empty stream; 10 for a document that is not well formed (errorLocation then
receives column -1, line -1 and the byte offset of the error, the byte-order mark counted),
for elements nested more than 1000 deep (the parser descends by recursion),
for a first element that is not "gpx" or no element at all, and for a wpt, trkpt or rtept
without both attributes or with one that is not a number; 13 for a point the map units cannot
hold; and the codes of the stream and the projection. The three lists are emptied first and
hold what was read before a failure.
*/
void ReadGpx(TGpxData& result, const CProjection& projection, MInputStream& stream, TXmlErrorLocation& errorLocation);

/*
The elevations of an object's points as the string attribute "_ele" holds them: one decimal
number of metres per point of its first contour, separated by commas, empty for a point
without one (NaN), each the shortest text that reads back as the same double.
ParseElevationAttribute gives them back: empty when the text does not hold exactly `count`
entries or an entry is neither empty nor a number, so that an attribute that does not fit its
object's points is not used.
*/
CString ElevationAttribute(const std::vector<double>& elevations);
std::vector<double> ParseElevationAttribute(const MString& text, size_t count);

} // namespace Galdrimon
