// fuzz-library: mapdata
// Reads hostile bytes as a KML document into a memory database. A failure must be one of
// the reader's codes; whatever was read is then written as KML, which must read back without
// any failure (the writer leaves out what XML cannot hold), and reading and writing again
// keeps every placemark.
#include "MemoryDataBaseFixture.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "mapdata/KmlReader.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include "ChunkedInputStream.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace Galdrimon;
using Galdrimon::Test::NewMemoryDataBase;

namespace
{

std::string Written(CMapDataBase& db)
{
    CMemoryOutputStream out;
    WriteKml(db, out);
    return std::string(out.Data().begin(), out.Data().end());
}

size_t Placemarks(const std::string& text)
{
    size_t count = 0;
    for (size_t at = text.find("<Placemark>"); at != std::string::npos; at = text.find("<Placemark>", at + 1))
        ++count;
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const size_t chunk = data[0] % 8;
    const std::vector<uint8_t> bytes(data + 1, data + size);
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    Test::TChunkedInputStream stream(bytes, {chunk ? chunk : bytes.size() + 1});
    const uint32_t code = CatchResult([&] { ReadKml(*db, stream); });
    const bool known = code == 0 || code == KErrorUnimplemented || code == KErrorInvalidArgument ||
                       code == KErrorProjectionOverflow || code == KErrorNoMemory || code == KErrorEndOfData ||
                       (code >= KErrorXmlBase && code <= KErrorXmlLast);
    if (!known)
        std::abort();

    const std::string text = Written(*db);
    std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
    TMemoryInputStream in(text.data(), int64_t(text.size()));
    if (CatchResult([&] { ReadKml(*back, in); }) != 0 || Placemarks(Written(*back)) != Placemarks(text))
        std::abort();
    return 0;
}
