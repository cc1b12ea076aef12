// fuzz-library: mapdata
// Loads hostile bytes as a GPX document into a memory database. A failure must be one of
// the reader's codes and insert nothing; a success inserts one object per element with
// points, every object with points.
#include "base/MemoryStream.h"
#include "base/Result.h"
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
    const uint32_t parseCode = CatchResult([&] { ReadGpx(parsed, *db.Projection(), stream); });

    TMemoryInputStream whole(bytes.data(), int64_t(bytes.size()));
    const uint32_t code = CatchResult([&] { db.LoadGpx(whole); });
    const bool known = code == 0 || code == KErrorCorrupt || code == KErrorProjectionOverflow ||
                       code == KErrorNoMemory || (code >= KErrorXmlBase && code <= KErrorXmlLast) ||
                       code == KErrorUnimplemented;
    if (!known || code != parseCode)
        std::abort();
    if (code)
    {
        if (db.ObjectCount() != 0)
            std::abort();
        return 0;
    }
    size_t withPoints = 0;
    for (const auto* list : {&parsed.waypoints, &parsed.tracks, &parsed.routes})
        for (const TGpxEntry& entry : *list)
            withPoints += !entry.points.empty();
    if (db.ObjectCount() != withPoints)
        std::abort();
    for (const auto& [id, object] : db.Store()->objects)
        if (object->IsEmpty())
            std::abort();
    return 0;
}
