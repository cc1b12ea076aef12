/*
 * Writes a traffic message as XML: speed and vehicle types first, then the location. The public
 * functions differ just in how the location is produced; each hands that step as a callback to
 * WriteMessage, which writes the surrounding elements and turns exceptions into a result code.
 * Output goes straight to the stream, so a failure midway leaves a partial document behind.
 */
#include "framework/exchange/TrafficMessage.h"

#include "base/OutputStream.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"
#include "routing/VehicleType.h"

#include <fmt/format.h>

#include <cmath>
#include <functional>

namespace Galdrimon
{

void TTrafficInfo::WriteAsXml(MOutputStream& output) const
{
    // At most one attribute is written: speed 0 gives blocked='yes', 62.5 gives speed='62.5', and
    // 255 gives neither.
    std::string start = "<TrafficInfo";
    if (speed <= 0)
        start += " blocked='yes'";
    else if (speed < 255)
        start += fmt::format(" speed='{}'", speed);
    start += ">\n";
    output.Write(start.data(), start.size());
    TVehicleType vehicle;
    vehicle.access_flags = vehicle_types;
    TRouteProfile::WriteVehicleXml(output, vehicle, "vehicle");
    // The number is the byte length of the literal without its terminating null, here 14
    // characters and the newline. It must change with the text, as must those in WriteMessage.
    output.Write("</TrafficInfo>\n", 15);
}

namespace
{

TResult WriteMessage(MOutputStream& output, const TTrafficInfo& info, const std::function<void()>& location)
{
    // The callback runs inside CatchResult, before this function returns, so the lambdas may
    // capture their arguments by reference.
    return CatchResult(
        [&]
        {
            output.Write("<GaldrimonTrafficMessage>\n", 26);
            info.WriteAsXml(output);
            output.Write("<Location>", 10);
            location();
            output.Write("</Location></GaldrimonTrafficMessage>\n", 38);
        });
}

} // namespace

TResult WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const TLocationRef& location,
                                 const OpenLR::TPointConverter& converter)
{
    return WriteMessage(output, info, [&] { WriteOpenLrLocation(location, converter, output); });
}

TResult WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const TLocationRef& location,
                                 CFramework& framework)
{
    return WriteMessage(output, info, [&] { WriteOpenLrLocation(location, framework, output); });
}

TResult WriteLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                     const CRoute& route, const OpenLR::TPointConverter& converter)
{
    return WriteMessage(output, info, [&] { OpenLR::CXmlEncoder(converter, output, false).WriteLine(id, route); });
}

TResult WriteClosedLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                           const CRoute& route, const OpenLR::TPointConverter& converter)
{
    return WriteMessage(output, info,
                        [&] { OpenLR::CXmlEncoder(converter, output, false).WriteClosedLine(id, route); });
}

} // namespace Galdrimon
