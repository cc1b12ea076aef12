/*
 * Decodes PNG and JPEG fixtures through CBitmap and compares type, size and pixel bytes with
 * values computed by formula or read from PNM files. Bytes go from ReadFile into a stream that
 * serves them in small pieces, then to the decoder, while DecodeError turns a thrown TResult into
 * a code that can be compared. Other tests patch header bytes in memory to announce huge sizes or
 * cut the data short. The writing tests build a synthetic premultiplied image, write it as RGBA
 * and as indexed PNG, and read it back with this decoder and with outside tools. The 32-bit
 * comparisons rely on the memory order alpha, blue, green, red, with colours premultiplied by
 * Scale.
 */
#include "TemporaryFolder.h"

#include "base/Crc.h"
#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "graphics/Bitmap.h"
#include "graphics/Palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

namespace Galdrimon
{
namespace
{

const std::string KImages = std::string(GALDRIMON_TEST_DATA) + "/images/";

// Returns the whole fixture as bytes. The check is an EXPECT because gtest's ASSERT macros need a
// void function, so a missing file records a failure and still returns an empty vector to the
// caller.
std::vector<uint8_t> ReadFile(const std::string& name)
{
    std::ifstream file(KImages + name, std::ios::binary);
    EXPECT_TRUE(file.good()) << name;
    // The empty braces make a default istreambuf_iterator, which is the end-of-stream mark.
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// A memory stream that hands out its bytes in small chunks, as file streams do.
class TChunkedStream : public MInputStream
{
public:
    // The chunk must be above 0: with 0, Read would return empty pieces without moving on, and the
    // end would not be reached.
    TChunkedStream(std::vector<uint8_t> bytes, size_t chunk) : m_bytes(std::move(bytes)), m_chunk(chunk) {}
    // Lends a pointer into m_bytes instead of copying, so the data is valid only while the stream
    // lives. The last piece may be shorter: 12 bytes in chunks of 5 come as 5, 5 and 2, and the
    // read after that throws.
    void Read(const uint8_t*& data, size_t& length) override
    {
        if (m_position >= m_bytes.size())
            throw TResult(KErrorEndOfData);
        data = m_bytes.data() + m_position;
        length = std::min(m_chunk, m_bytes.size() - m_position);
        m_position += length;
    }
    bool EndOfData() const override { return m_position >= m_bytes.size(); }
    void Seek(int64_t position) override { m_position = size_t(position); }
    int64_t Position() const override { return int64_t(m_position); }
    int64_t Size() const override { return int64_t(m_bytes.size()); }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_chunk;
    size_t m_position = 0;
};

// The default chunk of 5 is shorter than the 8-byte PNG signature, so even recognising the format
// has to work across several reads.
CBitmap Decode(const std::vector<uint8_t>& bytes, size_t chunk = 5)
{
    TChunkedStream stream(bytes, chunk);
    return CBitmap::ReadFromStream(stream);
}

// Returns 0 when decoding succeeds, so a case that should fail but doesn't shows up as a mismatch
// with its expected code. Exceptions other than TResult pass through.
uint32_t DecodeError(const std::vector<uint8_t>& bytes, size_t chunk = 5)
{
    try
    {
        Decode(bytes, chunk);
    }
    catch (const TResult& e)
    {
        return e.Code();
    }
    return 0;
}

// Premultiplies one channel, rounding as the expected bytes require: 200 at alpha 128 is (25600 +
// 255) >> 8 = 100. Alpha 0 gives 0 for any channel value up to 255, and the shortcut for 255
// agrees with what the formula would give.
uint8_t Scale(uint32_t x, uint32_t alpha)
{
    return alpha == 255 ? uint8_t(x) : uint8_t((x * alpha + 255) >> 8);
}

TEST(Image, PngColourTypesAndDepths)
{
    // One alpha for each of the ten columns, with the extremes 0, 1, 254 and 255 among them, where
    // rounding mistakes show first.
    const uint8_t alphas[] = {128, 255, 0, 1, 64, 200, 16, 17, 254, 100};
    // The expected bytes of pixel (x, y) of each fixture, per its bitmap type.
    using TExpected = std::function<std::vector<uint8_t>(int, int)>;
    // The sample x + 3y wraps at the depth's range and is stretched to 0..255 by 255, 85 or 17. At
    // 4 bits, pixel (9, 2) holds 15 and must decode to 15 * 17 = 255. The 16-bit fixture shares
    // the 8-bit formula, since it is decoded to one byte per pixel.
    const TExpected grey[] = {
        [](int x, int y) { return std::vector<uint8_t>{uint8_t(((x + 3 * y) % 2) * 255)}; },
        [](int x, int y) { return std::vector<uint8_t>{uint8_t(((x + 3 * y) % 4) * 85)}; },
        [](int x, int y) { return std::vector<uint8_t>{uint8_t(((x + 3 * y) % 16) * 17)}; },
        [](int x, int y) { return std::vector<uint8_t>{uint8_t((x + 3 * y) % 256)}; },
    };
    const TExpected rgb = [](int x, int y) { return std::vector<uint8_t>{255, 30, uint8_t(20 + y), uint8_t(10 + x)}; };
    const TExpected rgba = [&](int x, int y) {
        const uint32_t a = alphas[x];
        return std::vector<uint8_t>{uint8_t(a), Scale(50, a), Scale(uint32_t(100 + y), a), Scale(200, a)};
    };
    // Grey with alpha becomes 32-bit colour: the premultiplied grey is repeated in all three
    // colour channels.
    const TExpected greyAlpha = [&](int x, int) {
        const uint32_t a = alphas[x];
        const uint8_t g = Scale(uint32_t(90 + x), a);
        return std::vector<uint8_t>{uint8_t(a), g, g, g};
    };
    const struct
    {
        const char* name;
        uint32_t type;
        TExpected expected;
    } cases[] = {
        {"grey1.png", KBitmapTypeMono8Bit, grey[0]},       {"grey2.png", KBitmapTypeMono8Bit, grey[1]},
        {"grey4.png", KBitmapTypeMono8Bit, grey[2]},       {"grey8.png", KBitmapTypeMono8Bit, grey[3]},
        {"grey16.png", KBitmapTypeMono8Bit, grey[3]},      {"rgb8.png", KBitmapTypeColor32Bit, rgb},
        {"rgb16.png", KBitmapTypeColor32Bit, rgb},         {"rgba8.png", KBitmapTypeColor32Bit, rgba},
        {"rgba16.png", KBitmapTypeColor32Bit, rgba},       {"greyalpha8.png", KBitmapTypeColor32Bit, greyAlpha},
        {"greyalpha16.png", KBitmapTypeColor32Bit, greyAlpha},
        {"palette8.png", KBitmapTypePalette8Bit, [](int x, int y) { return std::vector<uint8_t>{uint8_t((x + y) % 4)}; }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CBitmap bitmap = Decode(ReadFile(c.name));
        // Type and size are asserted before pixels are touched, because the loops below index rows
        // by the fixed size of 10 by 3.
        ASSERT_EQ(bitmap.Type(), c.type);
        ASSERT_EQ(bitmap.Width(), 10);
        ASSERT_EQ(bitmap.Height(), 3);
        const int32_t bytes = bitmap.BytesPerPixel();
        // Rows must be packed without padding, at 10 or 40 bytes here.
        EXPECT_EQ(bitmap.RowBytes(), 10 * bytes);
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 10; x++)
            {
                const uint8_t* p = bitmap.Row(y) + x * bytes;
                EXPECT_EQ(std::vector<uint8_t>(p, p + bytes), c.expected(x, y)) << x << "," << y;
            }
    }

    // RGBA (200, 100, 50, 128) is stored as 128, 25, 50, 100.
    const CBitmap rgbaImage = Decode(ReadFile("rgba8.png"));
    EXPECT_EQ(std::vector<uint8_t>(rgbaImage.Pixels(), rgbaImage.Pixels() + 4), (std::vector<uint8_t>{128, 25, 50, 100}));
    // 4 PLTE and 2 tRNS entries: entries 2 and 3 are opaque; the others premultiplied.
    const CBitmap indexed = Decode(ReadFile("palette8.png"));
    ASSERT_TRUE(indexed.Palette());
    EXPECT_EQ(indexed.Palette()->Colors(), (std::vector<TColor>{TColor::FromRgba(128, 0, 0, 128), TColor(0),
                                                                 TColor::FromRgba(0, 0, 255), TColor::FromRgba(10, 20, 30)}));

    // The value 10x + y differs when the axes are swapped, 31 at (3, 1) but 13 at (1, 3), so a
    // pixel put in the wrong place by an interlace pass is noticed.
    const CBitmap interlaced = Decode(ReadFile("interlaced.png"));
    ASSERT_EQ(interlaced.Width(), 5);
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 5; x++)
            EXPECT_EQ(interlaced.Row(y)[x], 10 * x + y);
}

TEST(Image, Failures)
{
    std::vector<uint8_t> png = ReadFile("rgb8.png");
    std::vector<uint8_t> jpeg = ReadFile("colour.jpg");
    // The short cases mark where recognition ends and decoding begins: FF D8 alone is an unknown
    // format, while FF D8 FF is taken for a JPEG and fails inside its decoder. The cases copy
    // their bytes here, so changing png afterwards doesn't affect them.
    const struct
    {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t code;
    } cases[] = {
        {"JPEG start without a marker", {0xFF, 0xD8, 0x00, 0x11, 0x22}, KErrorUnknownDataFormat},
        {"two bytes", {0xFF, 0xD8}, KErrorUnknownDataFormat},
        {"nothing", {}, KErrorUnknownDataFormat},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'p', 'n', 'g'}, KErrorUnknownDataFormat},
        {"truncated PNG", std::vector<uint8_t>(png.begin(), png.begin() + long(png.size() / 2)), KErrorReadPng},
        {"PNG signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), KErrorReadPng},
        {"2-bit palette", ReadFile("palette2.png"), KErrorUnimplemented},
        {"CMYK JPEG", ReadFile("cmyk.jpg"), KErrorUnimplemented},
        {"JPEG markers only", {0xFF, 0xD8, 0xFF}, KErrorReadJpeg},
        {"JPEG cut inside its header", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 100), KErrorReadJpeg},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DecodeError(c.bytes), c.code);
    }
    // A corrupted PNG checksum fails too.
    png[30] ^= 0x55;
    // The IHDR checksum occupies bytes 29 to 32, after 8 of signature, 4 of length, 4 of type and
    // 13 of data, so the changed byte is its second.
    EXPECT_EQ(DecodeError(png), KErrorReadPng);

    // An empty stream handed straight to the JPEG decoder.
    TMemoryInputStream empty(nullptr, 0);
    // ReadJpeg skips the format detection, which reports an empty stream as an unknown format
    // above; called directly, it has to report its own error.
    try
    {
        CBitmap::ReadJpeg(empty);
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& e)
    {
        EXPECT_EQ(e.Code(), KErrorReadJpeg);
    }
}

// Images whose headers announce more than KMaxBitmapPixels pixels are refused by the header,
// with the code of a bitmap too large, before a row is decoded: a grey PNG of 40,000 by
// 40,000 pixels (whose data, a few rows here, would be read row by row into 1.6 GB; the real
// ones, all zeros, compress to 1.5 MB) and a colour JPEG of the same size.
TEST(Image, ImagesBeyondThePixelLimitRefusedByTheirHeaders)
{
    // Writes the value most significant byte first, as both formats store numbers: 40000 is 9C 40
    // in two bytes and 00 00 9C 40 in four.
    const auto bigEndian = [](std::vector<uint8_t>& bytes, size_t at, uint32_t value, int size) {
        for (int i = 0; i < size; i++)
            bytes[at + size_t(i)] = uint8_t(value >> (8 * (size - 1 - i)));
    };
    // The IHDR chunk's width and height, and its checksum made again.
    std::vector<uint8_t> png = ReadFile("grey8.png");
    ASSERT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    bigEndian(png, 16, 40000, 4);
    bigEndian(png, 20, 40000, 4);
    uint32_t table[KCrc32TableSize];
    // The checksum covers the chunk's type and data, 4 + 13 = 17 bytes from offset 12. Left stale,
    // it would make the file fail as a damaged PNG instead of reaching the size limit.
    bigEndian(png, 29, Crc32(MakeCrc32Table(table), 0, png.data() + 12, 17), 4);
    // The height and width in the JPEG's start-of-frame marker.
    std::vector<uint8_t> jpeg = ReadFile("colour.jpg");
    // The search starts behind the two-byte start-of-image marker. Within the frame segment, 2
    // bytes of marker, 2 of length and 1 of precision put the height at offset 5 and the width at
    // 7, hence the bound of frame + 9.
    size_t frame = 2;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0))
        frame++;
    ASSERT_LT(frame + 9, jpeg.size());
    bigEndian(jpeg, frame + 5, 40000, 2);
    bigEndian(jpeg, frame + 7, 40000, 2);
    for (const std::vector<uint8_t>* image : {&png, &jpeg})
    {
        EXPECT_EQ(DecodeError(*image), KErrorOverflow);
        // The header alone still tells the size.
        TChunkedStream stream(*image, 5);
        uint32_t width = 0, height = 0;
        CBitmap::ReadImageSize(stream, width, height);
        EXPECT_EQ(width, 40000u);
        EXPECT_EQ(height, 40000u);
    }
}

// The pixels of a binary PNM file (P5 or P6).
std::vector<uint8_t> PnmPixels(const std::string& name, int& width, int& height)
{
    // Width and height are outputs. The header must be plain, without comment lines, and end
    // within the first 64 bytes, or the extraction fails and the position is lost.
    const std::vector<uint8_t> bytes = ReadFile(name);
    std::string header(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 64));
    std::istringstream in(header);
    std::string magic;
    int maximum = 0;
    in >> magic >> width >> height >> maximum;
    // Exactly one whitespace byte separates the maximum from the pixels. Skipping more could
    // swallow a pixel whose value happens to be a whitespace code.
    const size_t start = size_t(in.tellg()) + 1;
    return std::vector<uint8_t>(bytes.begin() + long(start), bytes.end());
}

TEST(Image, JpegMatchesReferenceDecoder)
{
    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = PnmPixels("colour.ppm", width, height);
    // The decoded pixels must not depend on where the reads split the data, be it inside a marker
    // or hardly at all.
    for (size_t chunk : {size_t(3), size_t(64), size_t(100000)})
    {
        SCOPED_TRACE(chunk);
        CBitmap colour;
        // Catching the error here puts its code into the failure message, and FAIL leaves the test
        // before the empty bitmap is used.
        try
        {
            colour = Decode(ReadFile("colour.jpg"), chunk);
        }
        catch (const TResult& e)
        {
            FAIL() << "code " << e.Code();
        }
        ASSERT_EQ(colour.Type(), KBitmapTypeColor24Bit);
        ASSERT_EQ(colour.Width(), width);
        ASSERT_EQ(colour.Height(), height);
        // The 24-bit bitmap stores blue, green, red and the PPM file red, green, blue, so 2 - c
        // reverses the channels: c = 0 reads the third byte of the PPM pixel.
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                for (int c = 0; c < 3; c++)
                    ASSERT_EQ(colour.Row(y)[3 * x + c], rgb[size_t((y * width + x) * 3 + 2 - c)]) << x << "," << y;
    }
    const std::vector<uint8_t> levels = PnmPixels("grey.pgm", width, height);
    const CBitmap grey = Decode(ReadFile("grey.jpg"), 1);
    ASSERT_EQ(grey.Type(), KBitmapTypeMono8Bit);
    ASSERT_EQ(grey.Width(), width);
    for (int y = 0; y < height; y++)
        EXPECT_EQ(std::vector<uint8_t>(grey.Row(y), grey.Row(y) + width),
                  std::vector<uint8_t>(levels.begin() + y * width, levels.begin() + (y + 1) * width));

    // A JPEG stream that ends after its header, part way through the image data, is
    // completed with an end-of-image marker.
    const std::vector<uint8_t> jpeg = ReadFile("colour.jpg");
    const uint8_t scan[] = {0xFF, 0xDA};
    const auto start = std::search(jpeg.begin(), jpeg.end(), std::begin(scan), std::end(scan));
    ASSERT_NE(start, jpeg.end());
    // The cut falls 40 bytes after the start-of-scan marker begins. Only the size is checked, as
    // most pixels have no data behind them.
    const CBitmap truncated = Decode(std::vector<uint8_t>(jpeg.begin(), start + 40));
    EXPECT_EQ(truncated.Width(), 24);
    EXPECT_EQ(truncated.Height(), 16);
}

TEST(Image, JpegDataEndingEarlyInATallImage)
{
    // The colour image declared 4000 rows tall, its data ending after the first 16: the
    // rows the data reached are decoded, the rows far past them are left blank rather than
    // made by the decoder from no data (which, for an image declared huge, took the time).
    std::vector<uint8_t> jpeg = ReadFile("colour.jpg");
    const uint8_t frame[] = {0xFF, 0xC0};
    const auto sof = std::search(jpeg.begin(), jpeg.end(), std::begin(frame), std::end(frame));
    ASSERT_NE(sof, jpeg.end());
    ASSERT_EQ(sof[5] * 256 + sof[6], 16); // the height, after the length and the precision
    // 4000 splits into 15 and 160, as 15 * 256 + 160 = 4000. JPEG headers carry no checksum, so
    // nothing else needs updating.
    sof[5] = 4000 >> 8;
    sof[6] = 4000 & 0xFF;
    ASSERT_EQ(jpeg[jpeg.size() - 1], 0xD9);
    jpeg.resize(jpeg.size() - 2); // no end-of-image marker
    const CBitmap tall = Decode(jpeg, 64);
    ASSERT_EQ(tall.Height(), 4000);
    ASSERT_EQ(tall.Width(), 24);

    int width = 0, height = 0;
    const std::vector<uint8_t> rgb = PnmPixels("colour.ppm", width, height);
    // Rows 12 to 99 are compared with nothing, so the test doesn't fix the exact row where decoded
    // content gives way to blank.
    for (int y = 0; y < 12; y++)
        for (int x = 0; x < width; x++)
            for (int c = 0; c < 3; c++)
                ASSERT_EQ(tall.Row(y)[3 * x + c], rgb[size_t((y * width + x) * 3 + 2 - c)]) << x << "," << y;
    for (int y = 100; y < 4000; y++)
        ASSERT_EQ(std::count(tall.Row(y), tall.Row(y) + 3 * width, 0), 3 * width) << y;
}

// A straight colour stored premultiplied in a 32-bit bitmap.
void PutStraight(CBitmap& bitmap, int x, int y, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    uint8_t* p = bitmap.Row(y) + 4 * x;
    p[0] = uint8_t(a), p[1] = Scale(b, a), p[2] = Scale(g, a), p[3] = Scale(r, a);
}

// Every row and column runs through the 16 alphas 0, 17, up to 255. The 16 fully transparent
// pixels all collapse to zero, leaving at most 240 + 1 distinct colours, which fit a 256-entry
// palette; more colours would break the lossless indexed check.
CBitmap StraightTestImage()
{
    CBitmap bitmap(KBitmapTypeColor32Bit, 16, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            PutStraight(bitmap, x, y, uint32_t(16 * x), uint32_t(255 - 16 * y), uint32_t(7 * x + 3 * y), uint32_t(17 * ((x + y) % 16)));
    return bitmap;
}

TEST(Image, WritePng)
{
    const CBitmap image = StraightTestImage();
    CMemoryOutputStream out;
    // Starts at a nonzero code, so the 0 expected below proves that WritePng set it.
    TResult result(1);
    image.WritePng(result, out, false);
    ASSERT_EQ(result.Code(), 0u);
    // Read back: the straight colours written premultiply to the same pixels.
    const CBitmap back = Decode(out.Data());
    ASSERT_EQ(back.Type(), KBitmapTypeColor32Bit);
    for (int y = 0; y < 16; y++)
        EXPECT_EQ(std::vector<uint8_t>(back.Row(y), back.Row(y) + 64), std::vector<uint8_t>(image.Row(y), image.Row(y) + 64));

    // Indexed: lossless, entry 0 transparent black.
    CMemoryOutputStream indexedOut;
    image.WritePng(result, indexedOut, true);
    ASSERT_EQ(result.Code(), 0u);
    const CBitmap indexed = Decode(indexedOut.Data());
    ASSERT_EQ(indexed.Type(), KBitmapTypePalette8Bit);
    ASSERT_TRUE(indexed.Palette());
    EXPECT_EQ(indexed.Palette()->Colors()[0].value, 0u);
    const CBitmap expanded = indexed.ExpandPalette();
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            EXPECT_EQ(expanded.PixelColor(uint32_t(x), uint32_t(y)), image.PixelColor(uint32_t(x), uint32_t(y))) << x << "," << y;

    // Only 32-bit colour and palette bitmaps are written.
    CBitmap grey(KBitmapTypeMono8Bit, 2, 2);
    grey.WritePng(result, out, false);
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
    grey.WritePng(result, out, true);
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
    // A palette bitmap is refused too when the last argument asks for unindexed output.
    indexed.WritePng(result, out, false);
    EXPECT_EQ(result.Code(), KErrorUnimplemented);
}

TEST(Image, WrittenPngOpensInOtherReaders)
{
    // Missing tools skip the test instead of failing it. The interpreter is named by its full
    // path, so the one probed here is the one run later.
    if (std::system("command -v pngcheck >/dev/null 2>&1") != 0 ||
        std::system("/usr/bin/python3 -c 'import PIL' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pngcheck or Pillow (python3-pil) is not installed";
    const CBitmap image = StraightTestImage();
    const Galdrimon::Test::CTemporaryFolder directory("galdrimon-png");
    const std::string rgbaName = directory / "rgba.png", indexedName = directory / "indexed.png";
    for (const auto& [name, palette] : {std::pair{rgbaName, false}, std::pair{indexedName, true}})
    {
        TResult result(1);
        {
            CFileOutputStream file(name);
            image.WritePng(result, file, palette);
            // The file is closed and its stream gone before pngcheck opens it by name.
            file.Close();
        }
        ASSERT_EQ(result.Code(), 0u);
        EXPECT_EQ(std::system(("pngcheck -q " + name + " >/dev/null").c_str()), 0) << name;
    }
    // Pillow's reading of the RGBA file: within 1 of the un-premultiplied pixels where
    // alpha is 16 or more.
    const std::string listing = directory / "pixels.txt";
    // The script uses only single quotes, as the shell command wraps it in double quotes. It
    // prints pixels row by row, the order in which the loops below read them.
    const std::string script = "from PIL import Image\n"
                               "im = Image.open('" + rgbaName + "').convert('RGBA')\n"
                               "print(' '.join('%d,%d,%d,%d' % im.getpixel((x, y)) for y in range(16) for x in range(16)))\n";
    ASSERT_EQ(std::system(("/usr/bin/python3 -c \"" + script + "\" > " + listing).c_str()), 0);
    std::ifstream in(listing);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
        {
            int straight[4] = {};
            char comma;
            in >> straight[0] >> comma >> straight[1] >> comma >> straight[2] >> comma >> straight[3];
            const uint8_t* p = image.Row(y) + 4 * x; // alpha, blue, green, red
            EXPECT_EQ(straight[3], p[0]);
            // Stored bytes are too coarse at low alpha to recover a colour. In this image only
            // alpha 0 falls below 16, and skipping it also avoids a division by zero.
            if (p[0] < 16)
                continue;
            // The reference is the stored pixel, not the colour first put in: red 16 at alpha 17
            // is stored as 2, which reads back as 2 * 255 / 17 = 30.
            for (int c = 0; c < 3; c++)
                EXPECT_NEAR(straight[c], p[3 - c] * 255.0 / p[0], 1) << x << "," << y << " channel " << c;
        }
}

} // namespace
} // namespace Galdrimon
