// Traffic messages: what a stretch of road or an area is blocked or slowed to, and for which
// vehicles, with the place as an OpenLR XML location reference, in one small XML document.
#pragma once

#include "base/String.h"
#include "framework/exchange/LocationRef.h"
#include "framework/exchange/OpenLrEncoder.h"

#include <cstdint>

namespace Galdrimon
{

class CFramework;
class CRoute;
class MOutputStream;

struct TTrafficInfo
{
    // Vehicle-type flags in the bit layout of TVehicleType::access_flags.
    uint32_t vehicle_types = 0;
    // Km/h: 0 or less is blocked; from 255 on, no restriction.
    double speed = 255;

    // Writes the "TrafficInfo" element. Throws the stream's codes.
    void WriteAsXml(MOutputStream& output) const;
};

/*
Write a "GaldrimonTrafficMessage" document: the traffic information, then the location
inside a "Location" element. On a failure the code is returned and what was written stays:
the message's start tag, the traffic information and "<Location>" come before the location,
whose open elements are closed. Return the code of a thrown TResult, 2 for exhausted memory,
1 for anything else, 0 on success.
*/
TResult WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const TLocationRef& location,
                                 const OpenLR::TPointConverter& converter);
// With lines and points along lines routed on the framework's maps.
TResult WriteTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const TLocationRef& location,
                                 CFramework& framework);
TResult WriteLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                     const CRoute& route, const OpenLR::TPointConverter& converter);
TResult WriteClosedLineTrafficMessageAsXml(MOutputStream& output, const TTrafficInfo& info, const MString& id,
                                           const CRoute& route, const OpenLR::TPointConverter& converter);

} // namespace Galdrimon
