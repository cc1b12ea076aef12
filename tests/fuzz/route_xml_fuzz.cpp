// fuzz-library: routing
// Feeds arbitrary bytes to the route-XML reader (the CRoute constructor over a stream), with
// Web Mercator in 1/32 metre as a compiled map has it. The first byte chooses the chunk size
// of the stream (1 to 256 bytes); the rest is the document. A route that is read must write
// itself out as route XML and GPX, and the route XML must read back with the same segments
// and points in each; every other outcome must be a result code: no crash, no hang, no
// unbounded memory.
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "routing/Route.h"

#include "ChunkedInputStream.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    static const CProjection projection(TCoordPrecision{0, 5}, CString(KDefaultWebMercatorParameters));
    const size_t chunk = size_t(data[0]) + 1;
    Test::TChunkedInputStream stream(std::vector<uint8_t>(data + 1, data + size), {chunk});
    std::unique_ptr<CRoute> route;
    if (CatchResult([&] { route = std::make_unique<CRoute>(stream, projection); }))
        return 0;

    CMemoryOutputStream gpx;
    if (route->WriteAsGpx(gpx, projection))
        std::abort();
    CMemoryOutputStream xml;
    if (route->WriteAsXml(xml, projection))
        std::abort();
    TMemoryInputStream again(xml.Data().data(), int64_t(xml.Data().size()));
    std::unique_ptr<CRoute> read;
    if (CatchResult([&] { read = std::make_unique<CRoute>(again, projection); }))
        std::abort();
    if (read->Segments().size() != route->Segments().size())
        std::abort();
    for (size_t i = 0; i < route->Segments().size(); i++)
        if (read->Segments()[i]->path.Points().size() != route->Segments()[i]->path.Points().size())
            std::abort();
    return 0;
}
