// fuzz-library: graphics
// Reads hostile bytes as the serial form of a bitmap. The first byte chooses the byte
// order and the chunk size of the source. A failure must be result 10 (or 2 when memory
// runs out). A bitmap read must write a form that reads back to the same bitmap: written
// again, it gives the same bytes (the input itself may differ, as varints may be longer
// than needed). The whole-bitmap operations must run on it.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Rect.h"
#include "graphics/Bitmap.h"

#include "ChunkedInputStream.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool littleEndian = data[0] & 1;
    const size_t chunk = (data[0] >> 1) % 8;
    std::vector<uint8_t> bytes(data + 1, data + size);
    Test::TChunkedInputStream stream(bytes, {chunk ? chunk : bytes.size() + 1});
    TDataInputStream in(stream);
    in.SetLittleEndian(littleEndian);
    TResult result;
    const CBitmap bitmap = CBitmap::ReadFromDataStream(result, in);
    if (result.Code() != 0)
    {
        if (result.Code() != KErrorCorrupt && result.Code() != KErrorNoMemory)
            std::abort();
        if (!bitmap.IsEmpty())
            std::abort();
        return 0;
    }
    // Written, read back and written again: the two writes are the same.
    CMemoryOutputStream first;
    TDataOutputStream writer(first);
    writer.SetLittleEndian(littleEndian);
    if (bitmap.Write(writer).Code() != 0)
        std::abort();
    TMemoryInputStream again(first.Data().data(), int64_t(first.Data().size()));
    TDataInputStream reader(again);
    reader.SetLittleEndian(littleEndian);
    const CBitmap reread = CBitmap::ReadFromDataStream(result, reader);
    if (result.Code() != 0 || reader.Position() != int64_t(first.Data().size()))
        std::abort();
    CMemoryOutputStream second;
    TDataOutputStream rewriter(second);
    rewriter.SetLittleEndian(littleEndian);
    if (reread.Write(rewriter).Code() != 0 || second.Data() != first.Data())
        std::abort();

    const uint32_t w = uint32_t(bitmap.Width()), h = uint32_t(bitmap.Height());
    bitmap.PixelColor(w, h);
    bitmap.PixelColor(w / 2, 0);
    const int64_t pixels = int64_t(std::max(w, 1u)) * int64_t(std::max(h, 1u));
    if (int64_t(bitmap.RowBytes()) * bitmap.Height() <= 65536 && pixels <= (int64_t(1) << 20))
    {
        TRect rect;
        bitmap.Trim(rect, true, true, true, true);
        bitmap.Crop(TRect(1, 1, int32_t(w) - 1, int32_t(h)));
        bitmap.AddBorder(2);
        bitmap.Blur(false, 1.5);
        bitmap.Blur(true, 3);
        bitmap.ExpandPalette();
        bitmap.Palettize();
    }
    return 0;
}
