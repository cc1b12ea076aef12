// Reading JPEG images through libjpeg. Errors end the decoding by a long jump back to the
// setjmp of the function that called libjpeg, which holds only trivially destructible
// locals; buffers live in the caller.
#include "base/InputStream.h"
#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapBuilder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

namespace Galdrimon
{

namespace
{

constexpr uint64_t KMaxImageBytes = uint64_t(INT32_MAX);

struct TJpegError
{
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<TJpegError*>(info->err)->jump, 1);
}

void JpegOutputMessage(j_common_ptr)
{
}

// A source manager over an input stream's chunks. A stream that ends after some data is
// completed with an end-of-image marker, so that a truncated image ends cleanly.
struct TJpegSource
{
    jpeg_source_mgr manager;
    MInputStream* stream;
    bool started;
    bool ended; // the end-of-image marker at the end of the data was handed out
};

const JOCTET KEndOfImage[2] = {0xFF, JPEG_EOI};

void JpegInitSource(j_decompress_ptr)
{
}

void JpegTermSource(j_decompress_ptr)
{
}

boolean JpegFillInputBuffer(j_decompress_ptr info)
{
    auto* source = reinterpret_cast<TJpegSource*>(info->src);
    const uint8_t* data = nullptr;
    size_t length = 0;
    bool failed = false;
    try
    {
        if (!source->stream->EndOfData())
            source->stream->Read(data, length);
    }
    catch (...)
    {
        failed = true;
        length = 0;
    }
    if (length == 0)
    {
        if (!source->started || failed)
            ERREXIT(info, JERR_INPUT_EMPTY);
        source->manager.next_input_byte = KEndOfImage;
        source->manager.bytes_in_buffer = 2;
        source->ended = true;
        return TRUE;
    }
    source->started = true;
    source->manager.next_input_byte = data;
    source->manager.bytes_in_buffer = length;
    return TRUE;
}

void JpegSkipInputData(j_decompress_ptr info, long count)
{
    if (count < 1)
        return;
    auto* source = reinterpret_cast<TJpegSource*>(info->src);
    size_t n = size_t(count);
    while (n > source->manager.bytes_in_buffer)
    {
        n -= source->manager.bytes_in_buffer;
        JpegFillInputBuffer(info);
        // The end-of-image marker supplied at the end is not skipped over.
        if (source->manager.next_input_byte == KEndOfImage)
            return;
    }
    source->manager.next_input_byte += n;
    source->manager.bytes_in_buffer -= n;
}

struct TJpegDecode
{
    jpeg_decompress_struct info;
    TJpegError error;
    TJpegSource source;
    bool created = false;
    uint32_t failure = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    int components = 0;
    std::vector<uint8_t>* storage = nullptr;
};

// The header alone, for the image's size.
bool JpegReadSize(TJpegDecode& d)
{
    if (setjmp(d.error.jump))
        return false;
    jpeg_create_decompress(&d.info);
    d.created = true;
    d.info.src = &d.source.manager;
    jpeg_read_header(&d.info, TRUE);
    d.width = d.info.image_width;
    d.height = d.info.image_height;
    return true;
}

bool JpegStart(TJpegDecode& d)
{
    if (!JpegReadSize(d))
        return false;
    // A jump target of its own: the one above is gone once JpegReadSize has returned.
    if (setjmp(d.error.jump))
        return false;
    jpeg_start_decompress(&d.info);
    d.width = d.info.output_width;
    d.height = d.info.output_height;
    d.components = d.info.output_components;
    return true;
}

// Rows are read until the image's end, or, for an image of one scan whose data runs out,
// until the rows the last data reached are out: libjpeg would make every later row from no
// data, which for a short stream declaring a huge image is nearly all of the work. Those rows
// are left to the caller to fill. (An image of several scans has read all its data before
// the first row comes out.)
bool JpegReadRows(TJpegDecode& d, size_t rowBytes)
{
    if (setjmp(d.error.jump))
        return false;
    JSAMPARRAY buffer = (*d.info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&d.info), JPOOL_IMAGE,
                                                    JDIMENSION(d.width * uint32_t(d.components)), 1);
    const bool oneScan = !jpeg_has_multiple_scans(&d.info);
    // The row group being decoded when the data ended and the one after it, for the
    // upsampler's context, still come out whole.
    const JDIMENSION margin = JDIMENSION(2 * d.info.max_v_samp_factor * DCTSIZE);
    JDIMENSION lastRow = d.info.output_height;
    while (d.info.output_scanline < d.info.output_height)
    {
        if (oneScan && d.source.ended && lastRow == d.info.output_height)
            lastRow = std::min(d.info.output_height, d.info.output_scanline + margin);
        if (d.info.output_scanline >= lastRow)
            return true; // jpeg_destroy_decompress ends the unfinished decompression
        if (jpeg_read_scanlines(&d.info, buffer, 1) != 1)
            continue;
        const size_t start = d.storage->size();
        d.storage->resize(start + rowBytes);
        uint8_t* target = d.storage->data() + start;
        const uint8_t* source = buffer[0];
        if (d.components == 1)
            std::memcpy(target, source, d.width);
        else
            for (uint32_t x = 0; x < d.width; x++, source += 3, target += 3)
            {
                target[0] = source[2];
                target[1] = source[1];
                target[2] = source[0];
            }
    }
    jpeg_finish_decompress(&d.info);
    return true;
}

struct TJpegGuard
{
    TJpegDecode& d;
    ~TJpegGuard()
    {
        if (d.created)
            jpeg_destroy_decompress(&d.info);
    }
};

// Error handling and the source over the stream.
void JpegSetUp(TJpegDecode& d, MInputStream& stream)
{
    std::memset(&d.info, 0, sizeof d.info);
    d.info.err = jpeg_std_error(&d.error.manager);
    d.error.manager.error_exit = JpegErrorExit;
    d.error.manager.output_message = JpegOutputMessage;
    std::memset(&d.source.manager, 0, sizeof d.source.manager);
    d.source.manager.init_source = JpegInitSource;
    d.source.manager.fill_input_buffer = JpegFillInputBuffer;
    d.source.manager.skip_input_data = JpegSkipInputData;
    d.source.manager.resync_to_restart = jpeg_resync_to_restart;
    d.source.manager.term_source = JpegTermSource;
    d.source.stream = &stream;
    d.source.started = false;
    d.source.ended = false;
}

} // namespace

void CBitmap::ReadJpegSize(MInputStream& stream, uint32_t& width, uint32_t& height)
{
    TJpegDecode d;
    JpegSetUp(d, stream);
    TJpegGuard guard{d};
    if (!JpegReadSize(d))
        throw TResult(KErrorReadJpeg);
    width = d.width;
    height = d.height;
}

CBitmap CBitmap::ReadJpeg(MInputStream& stream)
{
    TJpegDecode d;
    JpegSetUp(d, stream);
    TJpegGuard guard{d};

    if (!JpegStart(d))
        throw TResult(KErrorReadJpeg);
    if (d.components != 1 && d.components != 3)
        throw TResult(KErrorUnimplemented);
    // Refused by the header, as PNG images are, before a row is decoded.
    if (int64_t(d.width) * int64_t(d.height) > KMaxBitmapPixels)
        throw TResult(KErrorOverflow);
    const uint32_t type = d.components == 1 ? KBitmapTypeMono8Bit : KBitmapTypeColor24Bit;
    const int64_t rowBytes = PackedRowBytes(type, d.width);
    if (uint64_t(rowBytes) * d.height > KMaxImageBytes)
        throw TResult(KErrorReadJpeg);
    std::vector<uint8_t> storage;
    storage.reserve(std::min<size_t>(size_t(rowBytes) * d.height, size_t(1) << 24));
    d.storage = &storage;
    if (!JpegReadRows(d, size_t(rowBytes)))
        throw TResult(KErrorReadJpeg);
    storage.resize(size_t(rowBytes) * d.height, 0);
    return TBitmapBuilder::Make(type, int32_t(d.width), int32_t(d.height), int32_t(rowBytes), nullptr, std::move(storage));
}

} // namespace Galdrimon
