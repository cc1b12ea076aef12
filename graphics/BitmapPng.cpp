// Reading and writing PNG images through libpng, and recognising PNG and JPEG data.
//
// libpng reports errors by a long jump back to the setjmp of the function that called
// it. Each function that sets the jump point therefore holds only trivially destructible
// locals; buffers live in the caller.
#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/InputStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/BitmapBuilder.h"
#include "graphics/Palette.h"

#include <png.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace Galdrimon
{

namespace
{

// Decoded images larger than this many bytes are refused (rows are addressed by 32-bit
// row bytes).
constexpr uint64_t KMaxImageBytes = uint64_t(INT32_MAX);

// libpng requires that its error handler does not return. The jump lands in the setjmp of
// whichever function below set it last, and that function returns false.
[[noreturn]] void PngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which would print the warning.
void PngWarning(png_structp, png_const_charp)
{
}

// An exception must not unwind through libpng's C frames, so it is caught here and turned into a
// libpng error. A short read is an error as well, since libpng counts on getting exactly length
// bytes.
void PngRead(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<TDataInputStream*>(png_get_io_ptr(png));
    size_t copied = 0;
    bool failed = false;
    try
    {
        stream->Read(data, length, copied);
    }
    catch (...)
    {
        failed = true;
    }
    // Raised after the catch block has ended, because a long jump out of the handler would skip
    // the clean-up of the caught exception.
    if (failed || copied < length)
        png_error(png, "error reading from stream");
}

// Carries what PngReadHeader learns to the caller, and the caller's buffers to PngReadPixels. The
// vectors are held by pointer so that a long jump does not pass over their destructors.
struct TPngDecode
{
    uint32_t width = 0;
    uint32_t height = 0;
    // As the file states it, before the transforms: it stays 16 for an image that is decoded to 8
    // bits.
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
    // Size of a row as libpng delivers it after the transforms. It can differ from bitmapRowBytes:
    // RGB arrives with 3 bytes a pixel and is stored with 4.
    size_t decodedRowBytes = 0;
    uint32_t bitmapType = 0;
    int64_t bitmapRowBytes = 0;
    // Filled by the caller between the two steps.
    std::vector<uint8_t>* storage = nullptr;
    // rowBuffer serves images that are not interlaced, rowPointers interlaced ones; the other one
    // stays empty.
    std::vector<uint8_t>* rowBuffer = nullptr;
    std::vector<uint8_t*>* rowPointers = nullptr;
    // An error code for a format that cannot be decoded, or 0. When it is set, the row sizes above
    // are not filled in.
    uint32_t unsupported = 0;
};

// Converts one decoded row into bitmap bytes.
void ConvertPngRow(const TPngDecode& d, const uint8_t* source, uint8_t* target)
{
    switch (d.colorType)
    {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        std::memcpy(target, source, d.width);
        break;
    case PNG_COLOR_TYPE_RGB:
        for (uint32_t x = 0; x < d.width; x++, source += 3, target += 4)
        {
            // The bitmap's order is alpha, blue, green, red, the reverse of PNG's red, green,
            // blue, alpha. Images without alpha become opaque.
            target[0] = 255;
            target[1] = source[2];
            target[2] = source[1];
            target[3] = source[0];
        }
        break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        for (uint32_t x = 0; x < d.width; x++, source += 2, target += 4)
        {
            const uint32_t a = source[1];
            // Bitmaps hold premultiplied colour. Grey 200 at alpha 128 becomes (25600 + 255) >> 8
            // = 100, and at alpha 0 any value becomes 0. Unpremultiply undoes exactly this
            // formula, so the two must change together.
            const uint8_t g = a == 255 ? source[0] : uint8_t((source[0] * a + 255) >> 8);
            target[0] = uint8_t(a);
            target[1] = target[2] = target[3] = g;
        }
        break;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        for (uint32_t x = 0; x < d.width; x++, source += 4, target += 4)
        {
            const uint32_t a = source[3];
            auto scale = [a](uint32_t v) { return a == 255 ? uint8_t(v) : uint8_t((v * a + 255) >> 8); };
            target[0] = uint8_t(a);
            target[1] = scale(source[2]);
            target[2] = scale(source[1]);
            target[3] = scale(source[0]);
        }
        break;
    }
}

// Step 1: the header and the transforms. Returns false after a libpng error.
bool PngReadHeader(png_structp png, png_infop info, TPngDecode& d)
{
    // Every function that calls into libpng sets its own jump point, as one set in a function that
    // has returned can no longer be jumped to.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_info(png, info);
    png_uint_32 width = 0, height = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &d.bitDepth, &d.colorType, &interlace, nullptr, nullptr);
    d.width = width;
    d.height = height;
    d.interlaced = interlace != PNG_INTERLACE_NONE;
    switch (d.colorType)
    {
    case PNG_COLOR_TYPE_GRAY:
        d.bitmapType = KBitmapTypeMono8Bit;
        if (d.bitDepth < 8)
            png_set_expand_gray_1_2_4_to_8(png);
        break;
    case PNG_COLOR_TYPE_PALETTE:
        d.bitmapType = KBitmapTypePalette8Bit;
        // Packed indexes of 1, 2 or 4 bits are not unpacked but reported as unsupported.
        if (d.bitDepth != 8)
            d.unsupported = KErrorUnimplemented;
        break;
    case PNG_COLOR_TYPE_RGB:
    case PNG_COLOR_TYPE_GRAY_ALPHA:
    case PNG_COLOR_TYPE_RGB_ALPHA:
        d.bitmapType = KBitmapTypeColor32Bit;
        if (d.bitDepth < 8)
            d.unsupported = KErrorUnimplemented;
        break;
    default:
        d.unsupported = KErrorUnimplemented;
        break;
    }
    // Counts as success because the size is already known: ReadImageSize can still report it,
    // while ReadPng checks the field and throws.
    if (d.unsupported)
        return true;
    // Reduces 16-bit channels to their high byte, so that ConvertPngRow can rely on 8 bits a
    // channel.
    png_set_strip_16(png);
    if (d.interlaced)
        png_set_interlace_handling(png);
    // Must follow the transforms and precede png_get_rowbytes, which would otherwise give the row
    // size of the untransformed data.
    png_read_update_info(png, info);
    d.decodedRowBytes = png_get_rowbytes(png, info);
    d.bitmapRowBytes = PackedRowBytes(d.bitmapType, d.width);
    return true;
}

// Step 2: the pixels, row by row (appended to the storage as they arrive, so that a
// truncated image costs no more than its data) or, when interlaced, the whole image.
bool PngReadPixels(png_structp png, TPngDecode& d)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    if (d.interlaced)
    {
        // libpng runs through all the interlace passes itself, and each pass adds pixels to rows
        // already begun. The whole decoded image must therefore exist before any row is converted.
        // The storage has its full size here and is written by position, not appended to.
        png_read_image(png, d.rowPointers->data());
        for (uint32_t y = 0; y < d.height; y++)
            ConvertPngRow(d, (*d.rowPointers)[y], d.storage->data() + size_t(y) * size_t(d.bitmapRowBytes));
    }
    else
        for (uint32_t y = 0; y < d.height; y++)
        {
            png_read_row(png, d.rowBuffer->data(), nullptr);
            const size_t start = d.storage->size();
            d.storage->resize(start + size_t(d.bitmapRowBytes));
            ConvertPngRow(d, d.rowBuffer->data(), d.storage->data() + start);
        }
    return true;
}

// Frees the libpng structures on every way out, exceptions included. Either pointer may still be
// null if creation failed half way.
struct TPngReadStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~TPngReadStructs() { png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr); }
};

} // namespace

namespace
{

enum class TImageKind
{
    KPng,
    KJpeg
};

// The kind of the image data, from its first bytes; throws 11 for any other data. The
// stream is left at its start.
TImageKind RecogniseImage(MInputStream& stream)
{
    TDataInputStream data(stream);
    uint8_t signature[8] = {};
    size_t copied = 0;
    try
    {
        data.Read(signature, 8, copied);
    }
    catch (const TResult& error)
    {
        // Data shorter than 8 bytes is not a failure of its own: it may still pass the JPEG test
        // below, which needs 3 bytes, or else ends as an unknown format. Other errors go on to the
        // caller.
        if (error.Code() != KErrorEndOfData)
            throw;
    }
    static const uint8_t KPngSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    // The decoders check the signature themselves, so they must see it again.
    stream.Seek(0);
    if (copied == 8 && std::memcmp(signature, KPngSignature, 8) == 0)
        return TImageKind::KPng;
    if (copied >= 3 && signature[0] == 0xFF && signature[1] == 0xD8 && signature[2] == 0xFF)
        return TImageKind::KJpeg;
    throw TResult(KErrorUnknownDataFormat);
}

} // namespace

// Either decoder starts from the rewound stream; the reader that RecogniseImage used is gone by
// then.
CBitmap CBitmap::ReadFromStream(MInputStream& stream)
{
    if (RecogniseImage(stream) == TImageKind::KJpeg)
        return ReadJpeg(stream);
    TDataInputStream data(stream);
    return ReadPng(data);
}

namespace
{

// The reader's structures over the stream; throws 36 when libpng cannot make them.
void StartPngRead(TPngReadStructs& s, TDataInputStream& stream)
{
    // The handlers go in at creation, so that no later error reaches libpng's default ones.
    s.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
    if (!s.png)
        throw TResult(KErrorReadPng);
    s.info = png_create_info_struct(s.png);
    if (!s.info)
        throw TResult(KErrorReadPng);
    // libpng keeps only the address of the stream, which must therefore outlive the reading.
    png_set_read_fn(s.png, &stream, PngRead);
}

} // namespace

void CBitmap::ReadImageSize(MInputStream& stream, uint32_t& width, uint32_t& height)
{
    if (RecogniseImage(stream) == TImageKind::KJpeg)
    {
        ReadJpegSize(stream, width, height);
        return;
    }
    // Declared before the structures that point to it, and so destroyed after them.
    TDataInputStream data(stream);
    TPngReadStructs s;
    StartPngRead(s, data);
    // The header alone: the chunks up to the first image data, nothing decoded.
    TPngDecode d;
    // d.unsupported is not looked at, so the size is also given for images that ReadPng refuses.
    if (!PngReadHeader(s.png, s.info, d))
        throw TResult(KErrorReadPng);
    width = d.width;
    height = d.height;
}

// Goes in two steps around the allocation: the header gives the sizes, the limits are checked, the
// buffers are made here, and only then are pixels decoded. The buffers belong to this function, so
// they are freed normally when PngReadPixels reports an error.
CBitmap CBitmap::ReadPng(TDataInputStream& stream)
{
    TPngReadStructs s;
    StartPngRead(s, stream);

    TPngDecode d;
    if (!PngReadHeader(s.png, s.info, d))
        throw TResult(KErrorReadPng);
    if (d.unsupported)
        throw TResult(d.unsupported);
    // An image larger than a bitmap may be is refused by its header, before a row is decoded
    // (a few kilobytes of compressed zeros can announce gigabytes of pixels).
    if (int64_t(d.width) * int64_t(d.height) > KMaxBitmapPixels)
        throw TResult(KErrorOverflow);
    // Multiplied in 64 bits. The later casts of the width, height and row bytes to int32_t depend
    // on this check.
    if (uint64_t(d.bitmapRowBytes) * d.height > KMaxImageBytes || d.width > uint32_t(INT32_MAX) ||
        d.height > uint32_t(INT32_MAX))
        throw TResult(KErrorReadPng);

    std::vector<uint8_t> storage, rowBuffer;
    std::vector<uint8_t*> rowPointers;
    std::vector<uint8_t> image;
    if (d.interlaced)
    {
        // An interlaced image needs both the result and a full decoded copy, since its rows are
        // not finished until the last pass.
        storage.assign(size_t(d.bitmapRowBytes) * d.height, 0);
        image.assign(d.decodedRowBytes * d.height, 0);
        rowPointers.resize(d.height);
        for (uint32_t y = 0; y < d.height; y++)
            rowPointers[y] = image.data() + size_t(y) * d.decodedRowBytes;
    }
    else
    {
        rowBuffer.assign(d.decodedRowBytes, 0);
        // At most 16 MiB are reserved up front, whatever the header says; beyond that the storage
        // grows with the rows that really arrive.
        storage.reserve(std::min<size_t>(size_t(d.bitmapRowBytes) * d.height, size_t(1) << 24));
    }
    d.storage = &storage;
    d.rowBuffer = &rowBuffer;
    d.rowPointers = &rowPointers;
    if (!PngReadPixels(s.png, d))
        throw TResult(KErrorReadPng);

    std::shared_ptr<CPalette> palette;
    if (d.colorType == PNG_COLOR_TYPE_PALETTE)
    {
        png_colorp entries = nullptr;
        int count = 0;
        // In a PNG the palette and its alphas come before the image data, so both are known by
        // now. An image without entries keeps a null palette. The entries belong to the info
        // structure and are copied before it is destroyed.
        if (png_get_PLTE(s.png, s.info, &entries, &count) && count > 0)
        {
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            png_get_tRNS(s.png, s.info, &alphas, &alphaCount, nullptr);
            std::vector<TColor> colors;
            for (int i = 0; i < count; i++)
            {
                // The alpha list may be shorter than the palette, or absent; the remaining entries
                // are opaque.
                TColor c = TColor::FromRgba(entries[i].red, entries[i].green, entries[i].blue,
                                            alphas && i < alphaCount ? alphas[i] : 255);
                c.Premultiply();
                colors.push_back(c);
            }
            palette = CPalette::CreateShared(std::move(colors));
        }
    }
    return TBitmapBuilder::Make(d.bitmapType, int32_t(d.width), int32_t(d.height), int32_t(d.bitmapRowBytes),
                                std::move(palette), std::move(storage));
}

// ---------------------------------------------------------------------------------------
// Writing

namespace
{

// The counterpart of PngRead: exceptions of the stream are held back here and become a libpng
// error once the catch block has ended.
void PngWrite(png_structp png, png_bytep data, size_t length)
{
    auto* stream = static_cast<TDataOutputStream*>(png_get_io_ptr(png));
    bool failed = false;
    try
    {
        stream->Write(data, length);
    }
    catch (...)
    {
        failed = true;
    }
    if (failed)
        png_error(png, "error writing to stream");
}

// Does nothing, but must be passed to libpng: given a null flush function, it would use its own,
// which takes the stream pointer for a C FILE.
void PngFlush(png_structp)
{
}

// A premultiplied byte back to straight colour: x divided by alpha / 255, truncated, or
// one more when only that premultiplies back to x, so that reading the image gives back
// the same pixels.
inline uint8_t Unpremultiply(uint32_t x, uint32_t alpha)
{
    if (alpha == 255)
        return uint8_t(x);
    // The colour is lost at alpha 0, and the division below would have a zero divisor.
    if (alpha == 0)
        return 0;
    // The limit of 255 matters when a colour byte is larger than its alpha: 200 at alpha 100 would
    // give 510.
    const uint32_t s = std::min<uint32_t>(255, uint32_t(x / (alpha / 255.0)));
    // For x = 199 and alpha = 200 the division gives 253, which premultiplies to 50855 >> 8 = 198.
    // The next value gives 51055 >> 8 = 199, so 254 is returned.
    if (((s * alpha + 255) >> 8) != x && s < 255 && (((s + 1) * alpha + 255) >> 8) == x)
        return uint8_t(s + 1);
    return uint8_t(s);
}

// What PngWriteImage needs, prepared by WritePng so that the function with the jump point owns no
// buffers. The bitmap and the row buffer are borrowed and must outlive the call.
struct TPngEncode
{
    const CBitmap* bitmap = nullptr;
    bool indexed = false;
    png_color plte[256];
    png_byte trns[256];
    int colorCount = 0;
    std::vector<uint8_t>* rowBuffer = nullptr;
};

bool PngWriteImage(png_structp png, png_infop info, TPngEncode& e)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    const CBitmap& b = *e.bitmap;
    png_set_IHDR(png, info, png_uint_32(b.Width()), png_uint_32(b.Height()), 8,
                 e.indexed ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (e.indexed)
    {
        // Both tables have colorCount entries, so every palette entry gets its alpha.
        png_set_PLTE(png, info, e.plte, e.colorCount);
        png_set_tRNS(png, info, e.trns, e.colorCount, nullptr);
    }
    png_write_info(png, info);
    for (int32_t y = 0; y < b.Height(); y++)
    {
        const uint8_t* source = b.Row(y);
        if (e.indexed)
        {
            // An index row already has the form that 8-bit palette PNG data needs, so it goes out
            // without a copy, and the row buffer stays unused.
            png_write_row(png, source);
            continue;
        }
        uint8_t* target = e.rowBuffer->data();
        for (int32_t x = 0; x < b.Width(); x++, source += 4, target += 4)
        {
            // Turns alpha, blue, green, red into PNG's order and back to straight colour, the
            // reverse of what ConvertPngRow does.
            const uint32_t a = source[0];
            target[0] = Unpremultiply(source[3], a);
            target[1] = Unpremultiply(source[2], a);
            target[2] = Unpremultiply(source[1], a);
            target[3] = uint8_t(a);
        }
        png_write_row(png, e.rowBuffer->data());
    }
    png_write_end(png, nullptr);
    return true;
}

struct TPngWriteStructs
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~TPngWriteStructs() { png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr); }
};

} // namespace

// With palette set, a 32-bit bitmap is first reduced by Palettize and an 8-bit palette bitmap is
// written as it is. Without it only 32-bit bitmaps are accepted.
void CBitmap::WritePng(TResult& result, MOutputStream& stream, bool palette) const
{
    result = CatchResult([&] {
        if (m_type != KBitmapTypeColor32Bit && !(palette && m_type == KBitmapTypePalette8Bit))
            throw TResult(KErrorUnimplemented);
        if (IsEmpty())
            throw TResult(KErrorWritePng);
        // Declared out here because source may point to it until the image is written.
        CBitmap reduced;
        const CBitmap* source = this;
        if (palette && m_type == KBitmapTypeColor32Bit)
        {
            reduced = Palettize();
            source = &reduced;
        }
        TPngEncode e;
        e.bitmap = source;
        e.indexed = palette;
        if (palette)
        {
            const CPalette* p = source->m_palette.get();
            if (!p || p->Size() == 0)
                throw TResult(KErrorWritePng);
            // Limited to the size of the tables in TPngEncode.
            e.colorCount = int(std::min<size_t>(p->Size(), 256));
            for (int i = 0; i < e.colorCount; i++)
            {
                const TColor c = p->Colors()[size_t(i)];
                const uint32_t a = c.Alpha();
                // Palette colours are premultiplied like pixels, while PNG stores straight colour
                // with the alpha apart.
                e.plte[i].red = Unpremultiply(c.Red(), a);
                e.plte[i].green = Unpremultiply(c.Green(), a);
                e.plte[i].blue = Unpremultiply(c.Blue(), a);
                e.trns[i] = png_byte(a);
            }
        }
        std::vector<uint8_t> rowBuffer(palette ? 0 : size_t(m_width) * 4);
        e.rowBuffer = &rowBuffer;

        TDataOutputStream data(stream);
        TPngWriteStructs s;
        s.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngError, PngWarning);
        if (!s.png)
            throw TResult(KErrorWritePng);
        s.info = png_create_info_struct(s.png);
        if (!s.info)
            throw TResult(KErrorWritePng);
        // From here on libpng holds the address of data, which is declared before s and so
        // outlives it.
        png_set_write_fn(s.png, &data, PngWrite, PngFlush);
        if (!PngWriteImage(s.png, s.info, e))
            throw TResult(KErrorWritePng);
    });
}

} // namespace Galdrimon
