// fuzz-library: geometry
//
// The body of a projection section (precision header and zero-terminated PROJ string) and a
// stored transform, read from arbitrary bytes. Any outcome other than a result code is a fault.
#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "geometry/Transform.h"

#include <cstddef>
#include <cstdint>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CatchResult([&] {
        TMemoryInputStream input(data, int64_t(size));
        TDataInputStream stream(input);
        const CProjection projection(stream);
        // Convert a few points through whatever was read.
        for (const TPoint point : {TPoint(0, 0), TPoint(INT32_MAX, INT32_MIN), TPoint(65536 * 10, 65536 * 50)})
        {
            CatchResult([&] { projection.DegreesToMapPointInt(point); });
            CatchResult([&] { projection.MapPointToFixedDegrees(point); });
        }
    });
    CatchResult([&] {
        TMemoryInputStream input(data, int64_t(size));
        TDataInputStream stream(input);
        TTransform transform;
        transform.Read(stream);
        TPoint point(12345, -6789);
        transform.TransformPoint(point);
        TRect rect(-10, -10, 10, 10);
        transform.TransformRect(rect);
        CatchResult([&] { transform.Invert(); });
        transform.Decompose();
    });
    return 0;
}
