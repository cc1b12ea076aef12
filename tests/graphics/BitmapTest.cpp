#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Outline.h"
#include "graphics/Bitmap.h"
#include "graphics/GreyRaster.h"
#include "graphics/PaintServer.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace Galdrimon
{
namespace
{

TEST(Bitmap, EmptyAndSized)
{
    const CBitmap empty;
    EXPECT_EQ(empty.Type(), KBitmapTypeMono8Bit);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_EQ(empty.RowBytes(), 0);
    EXPECT_EQ(empty.BitsPerPixel(), 8);
    EXPECT_EQ(empty.Pixels(), nullptr);
    EXPECT_EQ(empty.Palette(), nullptr);

    struct
    {
        uint32_t type;
        int32_t width, height, rowBytes, expectedRowBytes;
    } cases[] = {
        {KBitmapTypeMono16Bit, 3, 2, 0, 6},   {KBitmapTypeMono1Bit, 9, 1, 0, 2},
        {KBitmapTypeColor24Bit, 2, 2, 8, 8},  {KBitmapTypeMono8Bit, -4, 3, 0, 0},
        {KBitmapTypeColor32Bit, 5, 0, 0, 20},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        const CBitmap bitmap(c.type, c.width, c.height, c.rowBytes);
        EXPECT_EQ(bitmap.RowBytes(), c.expectedRowBytes);
        EXPECT_EQ(bitmap.Width(), c.width > 0 ? c.width : 0);
        EXPECT_EQ(bitmap.BitsPerPixel(), int32_t(c.type & 0x3F));
        const size_t size = size_t(bitmap.RowBytes()) * size_t(bitmap.Height());
        for (size_t i = 0; i < size; i++)
            EXPECT_EQ(bitmap.Pixels()[i], 0);
    }
}

TEST(Bitmap, MoveLeavesSourceEmpty)
{
    CBitmap source(KBitmapTypeMono16Bit, 4, 3);
    source.Pixels()[source.RowBytes() * 2 + 1] = 7;
    CBitmap copy = source;
    CBitmap moved = std::move(source);
    EXPECT_EQ(moved.Width(), 4);
    EXPECT_EQ(moved.Pixels()[moved.RowBytes() * 2 + 1], 7);
    EXPECT_EQ(copy.Pixels()[copy.RowBytes() * 2 + 1], 7);
    EXPECT_EQ(source.Width(), 0);
    EXPECT_EQ(source.Height(), 0);
    EXPECT_EQ(source.RowBytes(), 0);
    EXPECT_EQ(source.Pixels(), nullptr);
    EXPECT_EQ(source.Type(), KBitmapTypeMono16Bit);
    source = std::move(moved);
    EXPECT_EQ(source.Height(), 3);
    EXPECT_EQ(moved.Pixels(), nullptr);
}

TEST(Bitmap, CopiesOwnTheirPixels)
{
    // Large enough for storage straight from the system, which comes zeroed untouched.
    CBitmap large(KBitmapTypeColor32Bit, 700, 500);
    const uint8_t* pixels = large.Pixels();
    const size_t size = size_t(large.RowBytes()) * size_t(large.Height());
    EXPECT_EQ(std::count(pixels, pixels + size, 0), std::ptrdiff_t(size));
    large.Row(499)[2799] = 9;
    CBitmap copy(KBitmapTypeMono8Bit, 2, 2);
    copy = large;
    const CBitmap& self = copy;
    copy = self;
    ASSERT_EQ(copy.Width(), 700);
    EXPECT_NE(copy.Pixels(), large.Pixels());
    EXPECT_EQ(copy.Row(499)[2799], 9);
    copy.Row(0)[0] = 5;
    large.Row(499)[2799] = 1;
    EXPECT_EQ(large.Row(0)[0], 0);
    EXPECT_EQ(copy.Row(499)[2799], 9);
    // An empty bitmap copies to one without storage.
    copy = CBitmap();
    EXPECT_EQ(copy.Pixels(), nullptr);
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

CBitmap Grey(int32_t width, int32_t height, std::initializer_list<uint8_t> bytes, int32_t rowBytes = 0)
{
    CBitmap bitmap(KBitmapTypeMono8Bit, width, height, rowBytes);
    size_t i = 0;
    for (uint8_t b : bytes)
        bitmap.Pixels()[i++] = b;
    return bitmap;
}

std::vector<uint8_t> Bytes(const CBitmap& bitmap)
{
    const uint8_t* p = bitmap.Pixels();
    return p ? std::vector<uint8_t>(p, p + size_t(bitmap.RowBytes()) * size_t(bitmap.Height())) : std::vector<uint8_t>();
}

TEST(Bitmap, PackedRowBytes)
{
    EXPECT_EQ(CBitmap(KBitmapTypeMono1Bit, 10, 1).RowBytes(), 2);
    EXPECT_EQ(CBitmap(KBitmapTypeColor24Bit, 10, 1).RowBytes(), 30);
}

TEST(Bitmap, PixelReaders)
{
    CBitmap mono(KBitmapTypeMono1Bit, 16, 1);
    mono.Pixels()[0] = 0x80;
    mono.Pixels()[1] = 0x01;
    for (uint32_t x = 0; x < 16; x++)
        EXPECT_EQ(mono.PixelColor(x, 0).value, x == 0 || x == 15 ? 0xFF000000u : 0u) << x;
    EXPECT_EQ(mono.PixelColor(16, 0).value, 0xFF000000u); // wraps to pixel 0
    EXPECT_EQ(mono.PixelColor(0, 5).value, 0xFF000000u);

    CBitmap levels(KBitmapTypeMono16Bit, 2, 1);
    const uint8_t levelBytes[] = {0xFF, 0xFF, 0x01, 0x01};
    std::copy(std::begin(levelBytes), std::end(levelBytes), levels.Pixels());
    EXPECT_EQ(levels.PixelColor(0, 0).value, 0xFF000000u);
    EXPECT_EQ(levels.PixelColor(1, 0).value, 0x01000000u);

    CBitmap words(KBitmapTypeColor16Bit, 3, 1);
    const uint8_t wordBytes[] = {0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00};
    std::copy(std::begin(wordBytes), std::end(wordBytes), words.Pixels());
    EXPECT_EQ(words.PixelColor(0, 0), TColor::FromRgba(255, 0, 0));
    EXPECT_EQ(words.PixelColor(1, 0), TColor::FromRgba(0, 255, 0));
    EXPECT_EQ(words.PixelColor(2, 0), TColor::FromRgba(0, 0, 255));

    CBitmap rgb(KBitmapTypeColor24Bit, 1, 1);
    rgb.Pixels()[0] = 30, rgb.Pixels()[1] = 20, rgb.Pixels()[2] = 10;
    EXPECT_EQ(rgb.PixelColor(0, 0), TColor::FromRgba(10, 20, 30));
    CBitmap rgba(KBitmapTypeColor32Bit, 1, 1);
    rgba.Pixels()[0] = 128, rgba.Pixels()[1] = 25, rgba.Pixels()[2] = 50, rgba.Pixels()[3] = 100;
    EXPECT_EQ(rgba.PixelColor(0, 0), TColor::FromRgba(100, 50, 25, 128));
    EXPECT_EQ(Grey(1, 1, {77}).PixelColor(3, 3).value, 0x4D000000u);

    CBitmap indexed(KBitmapTypePalette8Bit, 2, 1, 0, CPalette::CreateShared({TColor(0x11223344)}));
    indexed.Pixels()[1] = 1;
    EXPECT_EQ(indexed.PixelColor(0, 0).value, 0x11223344u);
    EXPECT_EQ(indexed.PixelColor(1, 0).value, 0u); // index equal to the palette size
    EXPECT_EQ(CBitmap().PixelColor(0, 0).value, 0u);
}

TEST(Bitmap, BlurKernels)
{
    // A single pixel of 255 spreads as the product of the kernel with itself.
    struct
    {
        bool smooth;
        double radius;
        std::vector<int> kernel;
    } cases[] = {
        {false, 1.0, {85, 85, 85}},          {false, 1.5, {33, 63, 63, 63, 33}}, {false, 0, {64, 127, 64}},
        {false, 2.0, {51, 51, 51, 51, 51}}, {true, 1, {3, 249, 3}},             {true, 2, {2, 50, 151, 50, 2}},
        {true, 7, {1, 6, 25, 58, 75, 58, 25, 6, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        const CBitmap blurred = Grey(1, 1, {255}).Blur(c.smooth, c.radius);
        const int32_t n = int32_t(c.kernel.size());
        ASSERT_EQ(blurred.Width(), n);
        ASSERT_EQ(blurred.Height(), n);
        for (int32_t y = 0; y < n; y++)
            for (int32_t x = 0; x < n; x++)
            {
                int v = ((255 * c.kernel[size_t(x)] >> 8) * c.kernel[size_t(y)]) >> 8;
                if (v > 0 && v < 255)
                    v = std::min(255, 6 * v);
                EXPECT_EQ(blurred.Row(y)[x], v) << x << "," << y;
            }
    }
    // 84 after the horizontal pass, 27 after the vertical one, times 6.
    EXPECT_EQ(Bytes(Grey(1, 1, {255}).Blur(false, 1.0)), std::vector<uint8_t>(9, 162));
    // Only grey bitmaps without a palette are blurred.
    const CBitmap colour(KBitmapTypeColor32Bit, 2, 2);
    EXPECT_EQ(colour.Blur(false, 3).Width(), 2);
}

TEST(Bitmap, CropTrimAndBorders)
{
    const CBitmap grey = Grey(4, 3, {0, 0, 0, 0, 0, 5, 6, 0, 0, 0, 7, 0});
    TRect rect;
    const CBitmap trimmed = grey.Trim(rect, true, true, true, true);
    EXPECT_EQ(rect, TRect(1, 1, 3, 3));
    EXPECT_EQ(Bytes(trimmed), (std::vector<uint8_t>{5, 6, 0, 7}));
    grey.Trim(rect, false, true, true, false);
    EXPECT_EQ(rect, TRect(0, 1, 3, 3));
    EXPECT_TRUE(Grey(3, 3, {}).Trim(rect, true, true, true, true).IsEmpty());
    EXPECT_EQ(rect, TRect());

    EXPECT_EQ(Bytes(grey.Crop(TRect(1, 1, 3, 9))), (std::vector<uint8_t>{5, 6, 0, 7}));
    EXPECT_TRUE(grey.Crop(TRect(5, 0, 9, 9)).IsEmpty());

    // 1-bit crops and borders shift the bits: pixel 0 of the result is the rectangle's
    // first pixel.
    CBitmap mono(KBitmapTypeMono1Bit, 16, 2);
    mono.Pixels()[0] = 0b00110000;
    mono.Pixels()[1] = 0b10000000;
    mono.Pixels()[2] = 0b11111111;
    const CBitmap cropped = mono.Crop(TRect(3, 0, 11, 1));
    EXPECT_EQ(cropped.Width(), 8);
    EXPECT_EQ(Bytes(cropped), (std::vector<uint8_t>{0b10000100}));
    const CBitmap bordered = mono.AddBorder(3);
    EXPECT_EQ(bordered.Width(), 22);
    EXPECT_EQ(bordered.Height(), 8);
    for (uint32_t y = 0; y < 8; y++)
        for (uint32_t x = 0; x < 22; x++)
        {
            const bool inside = x >= 3 && x < 19 && y >= 3 && y < 5;
            EXPECT_EQ(bordered.PixelColor(x, y), inside ? mono.PixelColor(x - 3, y - 3) : TColor(0)) << x << "," << y;
        }

    CBitmap colour(KBitmapTypeColor32Bit, 1, 1);
    colour.Pixels()[0] = 9;
    const CBitmap framed = colour.AddBorder(2);
    EXPECT_EQ(framed.Width(), 5);
    EXPECT_EQ(framed.Row(2)[8], 9);
    EXPECT_EQ(framed.PixelColor(0, 0).value, 0u);
    EXPECT_EQ(Bytes(grey.AddBorder(-1)), Bytes(grey));
}

TEST(Bitmap, Palettes)
{
    CBitmap indexed(KBitmapTypePalette8Bit, 3, 1, 0, CPalette::CreateShared({TColor(0), TColor(0x80102030)}));
    indexed.Pixels()[1] = 1;
    indexed.Pixels()[2] = 7;
    const CBitmap expanded = indexed.ExpandPalette();
    EXPECT_EQ(expanded.Type(), KBitmapTypeColor32Bit);
    EXPECT_EQ(Bytes(expanded), (std::vector<uint8_t>{0, 0, 0, 0, 0x80, 0x10, 0x20, 0x30, 0, 0, 0, 0}));

    // 255 distinct colours are kept exactly, in order of first appearance.
    CBitmap colours(KBitmapTypeColor32Bit, 300, 1);
    for (int32_t x = 0; x < 300; x++)
    {
        uint8_t* p = colours.Row(0) + 4 * x;
        p[0] = x == 7 ? 0 : 255;
        p[3] = uint8_t(x % 255);
        p[2] = 17;
    }
    const CBitmap exact = colours.Palettize();
    ASSERT_EQ(exact.Type(), KBitmapTypePalette8Bit);
    ASSERT_EQ(exact.Palette()->Size(), 256u);
    EXPECT_EQ(exact.Palette()->Colors()[0].value, 0u);
    EXPECT_EQ(exact.Row(0)[7], 0);
    for (uint32_t x = 0; x < 300; x++)
    {
        if (x != 7)
        {
            EXPECT_EQ(exact.PixelColor(x, 0), colours.PixelColor(x, 0)) << x;
        }
    }

    // One more colour switches to the octree. The first pixel stops at a node that later
    // pixels extend below it: it still gets an opaque colour of its own branch.
    CBitmap many(KBitmapTypeColor32Bit, 321, 1);
    uint8_t* p = many.Row(0);
    p[0] = 255; // alpha, blue, green, red = 255, 0, 0, 0
    for (int32_t i = 0; i < 320; i++)
    {
        uint8_t* q = p + 4 * (i + 1);
        q[0] = 255;
        q[2] = uint8_t(i / 64);
        q[3] = uint8_t(0x40 + i % 64);
    }
    const CBitmap reduced = many.Palettize();
    ASSERT_EQ(reduced.Type(), KBitmapTypePalette8Bit);
    EXPECT_LE(reduced.Palette()->Size(), 256u);
    EXPECT_EQ(reduced.Palette()->Colors()[0].value, 0u);
    for (int32_t x = 0; x < 321; x++)
    {
        ASSERT_NE(reduced.Row(0)[x], 0) << x;
        EXPECT_EQ(reduced.PixelColor(uint32_t(x), 0).Alpha(), 255u);
    }
    EXPECT_EQ(colours.Palettize().Width(), 300);
    EXPECT_EQ(Grey(1, 1, {3}).Palettize().Type(), KBitmapTypeMono8Bit);
}

TEST(Bitmap, SerialForm)
{
    const CBitmap grey = Grey(2, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 4);
    CMemoryOutputStream out;
    TDataOutputStream data(out);
    EXPECT_EQ(grey.Write(data).Code(), 0u);
    EXPECT_EQ(out.Data(), (std::vector<uint8_t>{8, 2, 2, 4, 1, 2, 3, 4, 5, 6, 7, 8, 0}));

    // A palette bitmap round trip, in both byte orders; map palettes may hold more than
    // 256 colours.
    std::vector<TColor> longPalette(300, TColor(0x11223344));
    longPalette[1] = TColor(0x80102030);
    for (bool littleEndian : {false, true})
    {
        CBitmap indexed(KBitmapTypePalette8Bit, 300, 2, 0, CPalette::CreateShared(longPalette));
        indexed.Pixels()[299] = 1;
        CMemoryOutputStream buffer;
        TDataOutputStream writer(buffer);
        writer.SetLittleEndian(littleEndian);
        ASSERT_EQ(indexed.Write(writer).Code(), 0u);
        TMemoryInputStream input(buffer.Data().data(), int64_t(buffer.Data().size()));
        TDataInputStream reader(input);
        reader.SetLittleEndian(littleEndian);
        TResult result(1);
        const CBitmap read = CBitmap::ReadFromDataStream(result, reader);
        ASSERT_EQ(result.Code(), 0u);
        EXPECT_EQ(read.Type(), indexed.Type());
        EXPECT_EQ(read.Width(), 300);
        EXPECT_EQ(read.RowBytes(), 300);
        EXPECT_EQ(Bytes(read), Bytes(indexed));
        ASSERT_TRUE(read.Palette());
        EXPECT_EQ(read.Palette()->Colors(), indexed.Palette()->Colors());
    }

    // Short data and headers that are not a bitmap's are corrupt.
    const std::vector<uint8_t> bad[] = {
        {8, 2, 2, 4, 1, 2, 3},                // fewer pixel bytes than announced
        {8, 2, 2},                             // header cut short
        {},                                    // nothing
        {5, 2, 2, 4, 1, 2, 3, 4, 5, 6, 7, 8, 0}, // unknown type
        {32 | 64, 2, 1, 7, 1, 2, 3, 4, 5, 6, 7, 0}, // row bytes below the packed row
        {8, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, // sizes beyond 32 bits
        {8, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0x7F, 1}, // 2^54 bytes announced
        {8, 1, 1, 1, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2, 3, 4}, // 2^32 - 1 colours announced
        {8, 1, 1, 1, 9, 2, 0, 0, 0, 0},         // palette cut short
        {8, 2, 1, 5, 1, 2, 3, 4, 5, 0},         // row bytes beyond the padding to 4
        {8, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0, 0},          // no width, 2^31 - 1 rows
        {8, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0},          // no rows, 2^31 - 1 row bytes
        {8, 0x81, 0x80, 0x40, 0, 0x81, 0x80, 0x40, 0},       // 2^20 + 1 wide, no rows
    };
    for (const auto& bytes : bad)
    {
        SCOPED_TRACE(testing::PrintToString(bytes));
        TMemoryInputStream input(bytes.data(), int64_t(bytes.size()));
        TDataInputStream reader(input);
        TResult result;
        const CBitmap read = CBitmap::ReadFromDataStream(result, reader);
        EXPECT_EQ(result.Code(), KErrorCorrupt);
        EXPECT_TRUE(read.IsEmpty());
    }
}

TEST(Bitmap, SerialFormWritesRowsPaddedToFourBytesAtMost)
{
    // Padding the reader would refuse is left out; padding up to 4 bytes is kept.
    for (int32_t rowBytes : {9, 4})
    {
        SCOPED_TRACE(rowBytes);
        CBitmap grey(KBitmapTypeMono8Bit, 2, 2, rowBytes);
        grey.Row(0)[1] = 5;
        grey.Row(1)[0] = 6;
        CMemoryOutputStream out;
        TDataOutputStream writer(out);
        ASSERT_EQ(grey.Write(writer).Code(), 0u);
        TMemoryInputStream input(out.Data().data(), int64_t(out.Data().size()));
        TDataInputStream reader(input);
        TResult result;
        const CBitmap read = CBitmap::ReadFromDataStream(result, reader);
        ASSERT_EQ(result.Code(), 0u);
        EXPECT_EQ(read.RowBytes(), 4);
        EXPECT_EQ(read.Width(), 2);
        EXPECT_EQ(read.Height(), 2);
        EXPECT_EQ(read.PixelColor(1, 0), grey.PixelColor(1, 0));
        EXPECT_EQ(read.PixelColor(0, 1), grey.PixelColor(0, 1));
    }
}

TEST(Bitmap, SizesBeyondTheLimitsAreRefused)
{
    // None of these allocates: each is refused with 17 before its storage is asked for.
    const std::function<void()> cases[] = {
        [] { CBitmap(KBitmapTypeMono8Bit, 1 << 20, 1 << 20); },                 // 2^40 pixels
        [] { CBitmap(KBitmapTypeColor32Bit, 1 << 15, 1 << 15); },               // 4 GiB
        [] { CBitmap(KBitmapTypeMono8Bit, 0, 1 << 20, INT32_MAX); },            // 2 PiB of row padding
        [] { CBitmap(KBitmapTypeMono8Bit, 0, INT32_MAX - 1).AddBorder(1); },    // a side beyond 32 bits
        [] { CBitmap(KBitmapTypeColor32Bit, 0, 1 << 30).AddBorder(1); },        // 2^31 pixels
        [] { CBitmap(KBitmapTypeMono8Bit, 0, 1 << 30).Blur(false, 3); },        // 6 x 2^30 pixels
        [] { CBitmap(KBitmapTypeMono8Bit, 0, 0, INT32_MAX - 1).AddBorder(2); }, // row bytes beyond 32 bits
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(CatchResult(cases[i]), uint32_t(KErrorOverflow));
    }

    // A bitmap without pixels blurs to its border of zeros without going over its rows.
    const CBitmap blurred = CBitmap(KBitmapTypeMono8Bit, 0, 1 << 20).Blur(false, 3);
    EXPECT_EQ(blurred.Width(), 6);
    EXPECT_EQ(blurred.Height(), (1 << 20) + 6);
    EXPECT_EQ(blurred.Row(blurred.Height() / 2)[3], 0);
}

TEST(Bitmap, FillPathGreyAndClipToPath)
{
    CBitmap mono(KBitmapTypeMono1Bit, 4, 4);
    const COutline square(TRect(64, 64, 192, 192));
    try
    {
        mono.FillPathGrey(square, TColor(0xFFFFFFFF));
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorInvalidArgument);
    }

    // A half-transparent white still writes 255; opaque red writes its grey level 76.
    CBitmap grey(KBitmapTypeMono8Bit, 4, 4);
    EXPECT_EQ(grey.FillPathGrey(square, TColor(0x80FFFFFF)).Code(), 0u);
    EXPECT_EQ(Bytes(grey), (std::vector<uint8_t>{0, 0, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 0, 0, 0}));
    grey.FillPathGrey(COutline(TRect(0, 0, 64, 64)), TColor(0xFF0000FF));
    EXPECT_EQ(grey.Row(0)[0], 76);
    CBitmap one(KBitmapTypeMono8Bit, 1, 1);
    one.FillPathGrey(COutline(TRect(-640, -640, 640, 640)), TColor(0xFFFFFFFF));
    EXPECT_EQ(one.Row(0)[0], 255);
    // Half a pixel at weight 128 blends white into 0 to 128.
    CBitmap halfCovered(KBitmapTypeMono8Bit, 1, 1);
    halfCovered.FillPathGrey(COutline(TRect(0, 0, 32, 64)), TColor(0xFFFFFFFF));
    EXPECT_EQ(halfCovered.Row(0)[0], 128);

    // Clipping a grey bitmap: pixels covered by half or more keep their value, the rest
    // become 0, and the result is trimmed.
    CBitmap source(KBitmapTypeMono8Bit, 6, 4);
    for (size_t i = 0; i < 24; i++)
        source.Pixels()[i] = uint8_t(10 + i);
    TRect rect;
    const CBitmap clipped = source.ClipToPath(COutline(TRect(64 + 20, 64, 64 * 4 + 40, 64 * 3)), rect);
    EXPECT_EQ(rect, TRect(1, 1, 5, 3));
    EXPECT_EQ(Bytes(clipped), (std::vector<uint8_t>{17, 18, 19, 20, 23, 24, 25, 26}));
    EXPECT_TRUE(source.ClipToPath(COutline(TRect(6400, 6400, 7000, 7000)), rect).IsEmpty());
    EXPECT_EQ(rect, TRect());
    // Other types keep the path's bounds, each edge moved 63/64 pixel outward before
    // rounding down.
    CBitmap colour(KBitmapTypeColor24Bit, 6, 4);
    EXPECT_EQ(colour.ClipToPath(COutline(TRect(64 + 20, 64, 64 * 4 + 40, 64 * 3)), rect).Width(), 5);
    EXPECT_EQ(rect, TRect(0, 0, 5, 3));
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

TEST(GreyRaster, BlendingAndPaintServers)
{
    // Weight 128: white into 0 and black into 255 both give 128.
    EXPECT_EQ(BlendGrey(0, 255, 128), 128);
    EXPECT_EQ(BlendGrey(255, 0, 128), 128);
    EXPECT_EQ(BlendGrey(17, 200, 255), 200);

    // Spans through a paint server: each pixel takes the grey of the server's colour,
    // weighted by its alpha and the coverage; the raster's own alpha plays no part.
    CBitmap bitmap(KBitmapTypeMono8Bit, 4, 1);
    const TRect clip(0, 0, 4, 1);
    CRampGradient ramp;
    const TColorRange ranges[] = {{0, 2, TColor(0xFFFFFFFF)}, {2, 4, TColor(0x80FFFFFF)}};
    ramp.SetColorRanges(ranges, 2);
    T8BitRaster raster(bitmap.Pixels(), bitmap.RowBytes(), &clip, 0, 0, &ramp);
    const TSpan spans[] = {{0, 1, 255}, {1, 2, 128}, {3, 1, 255}};
    raster.DrawSpans(0, 3, spans);
    // Premultiplied half-transparent white is grey 128 at alpha 128.
    EXPECT_EQ(Bytes(bitmap), (std::vector<uint8_t>{255, 128, 32, 64}));

    // Without a server: the grey at the raster's alpha times the coverage.
    CBitmap plain(KBitmapTypeMono8Bit, 3, 1);
    T8BitRaster grey(plain.Pixels(), plain.RowBytes(), &clip, 200, 128);
    const TSpan full[] = {{0, 3, 255}};
    grey.DrawSpans(0, 1, full);
    EXPECT_EQ(Bytes(plain), (std::vector<uint8_t>(3, 100)));

    // The z-level test: a covered pixel reaching the level is a hit.
    T8BitTestZRaster test(plain.Pixels(), plain.RowBytes(), &clip, 101);
    test.DrawSpans(0, 1, full);
    EXPECT_FALSE(test.Hit());
    T8BitTestZRaster hit(plain.Pixels(), plain.RowBytes(), &clip, 100);
    hit.DrawSpans(0, 1, full);
    EXPECT_TRUE(hit.Hit());
}

} // namespace
} // namespace Galdrimon
