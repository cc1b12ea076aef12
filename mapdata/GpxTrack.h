// A recorded track (positions in degrees with their times) and its GPX 1.1 form.
#pragma once

#include <vector>

namespace Galdrimon
{

class MOutputStream;

// One recorded position: degrees, and the time in seconds since 1970-01-01 00:00:00 UTC
// (0 for none).
struct TTrackPoint
{
    double longitude = 0;
    double latitude = 0;
    double time = 0;
};

// A track: segments (runs of positions without a gap), each in recorded order.
using TTrackSegments = std::vector<std::vector<TTrackPoint>>;

/*
Writes the track as a GPX 1.1 document with one trk element holding one trkseg per segment:
each position as a trkpt with lat and lon written with at most 10 significant digits
("%.10g"; a longitude is taken into -180 to below 180, one that rounds to 180 written as
-180), and, when its time is not 0, a time element in UTC (the same text whatever the
machine's time zone). A position whose coordinates are not finite numbers or whose latitude
lies beyond a pole is left out, as is the time element of a time that is not finite or falls
outside the years 1 to 9999: the schema admits neither. Throws the codes of the stream.
*/
void WriteGpxTrack(const TTrackSegments& track, MOutputStream& output);

} // namespace Galdrimon
