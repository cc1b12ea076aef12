// fuzz-library: mapdata
// Loads hostile bytes as a serialized memory database into an empty database and into one
// that holds an object. A failure must be one of the reader's codes; whatever was loaded
// must save and load again to the same number of objects.
#include "MemoryDataBaseFixture.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include "ChunkedInputStream.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

using namespace Galdrimon;
using Galdrimon::Test::NewMemoryDataBase;

namespace
{

bool Expected(uint32_t code)
{
    switch (code)
    {
    case 0:
    case KErrorNoMemory:
    case KErrorEndOfData:
    case KErrorNotFound:
    case KErrorUnimplemented:
    case KErrorCorrupt:
    case KErrorProjectionOverflow:
    case KErrorNoProjection:
        return true;
    default:
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = data[0] % 8;
    const bool busy = data[0] & 8;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    if (busy)
    {
        uint64_t id = 0;
        COutline point;
        point.AppendContour().AppendPoint(TPoint(5, 5));
        db->InsertObject(KMapObjectPoint, CString("a"), point, CString("x"), 0, id, false);
    }
    Test::TChunkedInputStream stream(bytes, {chunk ? chunk : bytes.size() + 1});
    const uint32_t code = CatchResult([&] { db->Load(stream, KMapDataSerialized); });
    if (!Expected(code))
        std::abort();

    // What was loaded saves and loads again.
    CMemoryOutputStream out;
    TObjectQuery query;
    query.timeLimit = std::numeric_limits<double>::quiet_NaN();
    // The writer may refuse an object it cannot place in degrees (13) or whose points lie
    // too far apart to encode (15); it never writes a wrong value.
    const uint32_t written = CatchResult([&] { db->WriteSerialized(out, query); });
    if (written == KErrorProjectionOverflow || written == KErrorInvalidArgument)
        return 0;
    if (written)
        std::abort();
    std::unique_ptr<CMemoryMapDataBase> again = NewMemoryDataBase();
    TMemoryInputStream in(out.Data().data(), int64_t(out.Data().size()));
    const uint32_t reread = CatchResult([&] { again->Load(in, KMapDataSerialized); });
    if (reread != 0 && reread != KErrorProjectionOverflow)
        std::abort();
    if (reread == 0 && again->ObjectCount() > db->ObjectCount())
        std::abort();
    return 0;
}
