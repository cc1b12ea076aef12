// GPX documents: ReadGpx parses one into waypoints, tracks and routes in a projection's map
// units; CMapDataBase::LoadGpx (declared with the database) turns them into map objects of
// the layers "gpx/wpt", "gpx/trk" and "gpx/rte".
#pragma once

#include "base/String.h"
#include "geometry/Point.h"

#include <vector>

namespace Galdrimon
{

class CProjection;
class MInputStream;

// One waypoint, track or route: its points in document order and the text of its "name"
// element (empty without one).
struct TGpxEntry
{
    std::vector<TPoint> points;
    CString name;
};

struct TGpxData
{
    // One entry per "wpt" element (one point each).
    std::vector<TGpxEntry> waypoints;
    // One entry per "trk" element: the "trkpt" points of all its "trkseg" elements, joined.
    std::vector<TGpxEntry> tracks;
    // One entry per "rte" element: its "rtept" points.
    std::vector<TGpxEntry> routes;
};

// Parses a GPX document (the rest of the stream) and converts every point from its "lat"
// and "lon" attributes through the projection to map units, rounded. Element names are
// compared without namespace prefixes. Throws the XML error code of a malformed document
// (error "syntax" at its line and column), 10 for a point without both attributes or with
// one that is not a number, 13 when a point falls outside the map units, and the stream's
// codes.
void ReadGpx(TGpxData& result, const CProjection& projection, MInputStream& stream);

} // namespace Galdrimon
