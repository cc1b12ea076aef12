// fuzz-library: geometry
//
// A .prj (WKT) text from arbitrary bytes: parsed, queried and translated into PROJ
// parameters, from which a projection is built as the image and shapefile readers do. Any
// outcome other than a result code is a fault.
#include "base/Result.h"
#include "geometry/PrjFile.h"
#include "geometry/Projection.h"

#include <cstddef>
#include <cstdint>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CatchResult([&] {
        const CPrjFile prj(reinterpret_cast<const char*>(data), size);
        prj.FindNode("PROJCS|GEOGCS|DATUM");
        prj.Extension(nullptr, "PROJ4");
        prj.Authority("DATUM");
        int32_t zone;
        bool north;
        prj.GetUtmZone(zone, north);
        prj.Parameter("central_meridian", 0);
        CString proj;
        prj.GetProj4(proj);
        const CProjection projection(proj);
        CatchResult([&] { projection.DegreesToMapPointInt(TPoint(65536 * 10, 65536 * 50)); });
    });
    return 0;
}
