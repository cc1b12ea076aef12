// fuzz-library: mapdata
// Loads hostile bytes as a GPX document into a memory database. A failure must be one of
// the reader's codes and insert nothing; a success inserts one object per waypoint and per
// track and route with points.
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include "ChunkedInputStream.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = data[0] % 8;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    CMemoryMapDataBase db(param);

    Test::TChunkedInputStream stream(bytes, {chunk ? chunk : bytes.size() + 1});
    TGpxData parsed;
    TXmlErrorLocation location;
    const uint32_t parseCode = CatchResult([&] { ReadGpx(parsed, *db.Projection(), stream, location); });
    // Only a document that is not well formed has a location, and it lies inside it.
    if (location.byteIndex != -1 && (parseCode != KErrorCorrupt || location.byteIndex <= 0 ||
                                     location.byteIndex > int64_t(bytes.size())))
        std::abort();

    TMemoryInputStream whole(bytes.data(), int64_t(bytes.size()));
    const uint32_t code = CatchResult([&] { db.LoadGpx(whole); });
    const bool known = code == 0 || code == KErrorCorrupt || code == KErrorProjectionOverflow ||
                       code == KErrorNoMemory || code == KErrorInvalidArgument;
    if (!known || code != parseCode)
        std::abort();
    if (code)
    {
        if (db.ObjectCount() != 0)
            std::abort();
        return 0;
    }
    for (const auto* list : {&parsed.tracks, &parsed.routes})
        for (const TGpxTrack& track : *list)
            if (track.points.empty())
                std::abort();
    if (db.ObjectCount() != parsed.waypoints.size() + parsed.tracks.size() + parsed.routes.size())
        std::abort();
    for (const auto& [id, object] : db.Store()->objects)
        if (object->IsEmpty())
            std::abort();
    return 0;
}
