// CFramework's traffic messages: the message writers over the framework's conversions,
// roads and routes.
#include "framework/Framework.h"

#include "framework/exchange/TrafficMessage.h"

namespace Galdrimon
{

namespace
{

// Connects the framework to the traffic message writers. A location is written with the whole
// framework at hand, while the two route forms need only a point converter, which passes each
// point to the framework's ConvertPoint.
OpenLR::TPointConverter Converter(const CFramework& framework)
{
    // Captures the framework by reference, so the converter must not outlive it. Coordinates are
    // changed in place.
    return [&framework](double& x, double& y, int32_t from, int32_t to) { return framework.ConvertPoint(x, y, from, to); };
}

} // namespace

TResult CFramework::WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info,
                                             const TLocationRef& location)
{
    // The namespace must be spelled out: the plain name would find this member function first.
    return Galdrimon::WriteTrafficMessageAsXml(output, info, location, *this);
}

TResult CFramework::WriteLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                                 const CRoute& route)
{
    return Galdrimon::WriteLineTrafficMessageAsXml(output, info, id, route, Converter(*this));
}

TResult CFramework::WriteClosedLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info,
                                                       const MString& id, const CRoute& route)
{
    return Galdrimon::WriteClosedLineTrafficMessageAsXml(output, info, id, route, Converter(*this));
}

} // namespace Galdrimon
