#include "mapdata/GpxTrack.h"

#include "base/OutputStream.h"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <iterator>
#include <string>

namespace Galdrimon
{

namespace
{

constexpr char KGpxStart[] =
    "<gpx creator='Galdrimon' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
    "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
    "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 http://www.topografix.com/GPX/1/1/gpx.xsd'>\n";

// Appends the time element of a time in seconds since 1970-01-01 00:00:00 UTC. The time is
// taken as UTC as it stands: no local time enters, so the text does not depend on the
// machine's time zone.
void AppendTime(fmt::memory_buffer& buffer, double time)
{
    // Years 1 to 9999 lie within +-2.6e11 seconds; beyond, the time is no xsd:dateTime.
    if (!std::isfinite(time) || std::fabs(time) > 3e11)
        return;
    const std::time_t seconds = std::time_t(std::trunc(time));
    std::tm calendar{};
    if (!gmtime_r(&seconds, &calendar) || calendar.tm_year + 1900 < 1 || calendar.tm_year + 1900 > 9999)
        return;
    char text[80];
    const size_t length = std::strftime(text, sizeof(text), "<time>%Y-%m-%dT%H:%M:%SZ</time>\n", &calendar);
    buffer.append(text, text + length);
}

// The coordinates as the schema takes them: latitude -90 to 90 and longitude from -180 to
// below 180, each with at most 10 significant digits. A longitude that those digits round up
// to 180 (179.99999999996) is the same meridian as -180, which is written instead. False for
// a position that has no such form (not a number, or a latitude beyond a pole).
bool FormatCoordinates(fmt::memory_buffer& buffer, double longitude, double latitude)
{
    if (!std::isfinite(longitude) || !std::isfinite(latitude))
        return false;
    const std::string latitudeText = fmt::format("{:.10g}", latitude);
    if (std::fabs(std::stod(latitudeText)) > 90)
        return false;
    longitude = std::remainder(longitude, 360.0);
    std::string longitudeText = fmt::format("{:.10g}", longitude);
    if (std::stod(longitudeText) >= 180)
        longitudeText = fmt::format("{:.10g}", longitude - 360);
    fmt::format_to(std::back_inserter(buffer), "<trkpt lat='{}' lon='{}'>\n", latitudeText, longitudeText);
    return true;
}

} // namespace

void WriteGpxTrack(const TTrackSegments& track, MOutputStream& output)
{
    fmt::memory_buffer buffer;
    const auto flush = [&] {
        output.Write(buffer.data(), buffer.size());
        buffer.clear();
    };
    buffer.append(std::string_view(KGpxStart));
    buffer.append(std::string_view("<trk>\n"));
    for (const std::vector<TTrackPoint>& segment : track)
    {
        buffer.append(std::string_view("<trkseg>\n"));
        for (const TTrackPoint& point : segment)
        {
            if (!FormatCoordinates(buffer, point.longitude, point.latitude))
                continue;
            if (point.time != 0)
                AppendTime(buffer, point.time);
            buffer.append(std::string_view("</trkpt>\n"));
            if (buffer.size() >= 65536)
                flush();
        }
        buffer.append(std::string_view("</trkseg>\n"));
    }
    buffer.append(std::string_view("</trk>\n</gpx>\n"));
    flush();
}

} // namespace Galdrimon
