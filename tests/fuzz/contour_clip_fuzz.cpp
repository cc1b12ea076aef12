// fuzz-library: geometry
// Contours of arbitrary coordinates and point types through the rectangle clips, the
// boolean operations, flattening, clean-up, simplification and the stroker: none may
// crash, hang or grow without bound.
//
// Input: a rectangle (four little-endian 32-bit integers), a flag byte (bit 0: closed),
// then points of 9 bytes each (x, y as little-endian 32-bit integers, a type byte taken
// modulo 4 so that invalid types occur too).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/ClipRegion.h"
#include "geometry/ContourClip.h"
#include "geometry/Outline.h"
#include "geometry/Stroker.h"

using namespace Galdrimon;

namespace
{

int32_t ReadInt32(const uint8_t* p)
{
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    int32_t result;
    std::memcpy(&result, &v, 4);
    return result;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 17)
        return 0;
    const TRect rect(ReadInt32(data), ReadInt32(data + 4), ReadInt32(data + 8), ReadInt32(data + 12));
    const bool closed = data[16] & 1;
    CContour contour;
    contour.SetClosed(closed);
    for (size_t offset = 17; offset + 9 <= size && contour.PointCount() < 256; offset += 9)
        contour.Points().push_back(
            TOutlinePoint(ReadInt32(data + offset), ReadInt32(data + offset + 4), data[offset + 8] % 4));

    COutline clipped;
    contour.ClipToRect(clipped, rect);
    contour.ClipToRegion(TClipRegion(rect));
    COutline other(rect);
    contour.Clip(data[16] >> 1 & 3, other);
    contour.Intersects(other);
    contour.Flatten(data[16] & 0x80 ? 0 : 16);
    contour.CleanedUpOutline();
    CContour copy(contour);
    copy.Simplify(100);
    CEnvelope envelope;
    StrokeContourSides(envelope, contour, 1 + (data[16] >> 3 & 15), nullptr);
    const TClipRegion region(rect);
    StrokePath(envelope, contour, TStrokeParameters{2, data[16] >> 1 & 3, data[16] >> 3 & 1, 2}, &region);
    return 0;
}
