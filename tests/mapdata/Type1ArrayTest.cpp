/*
 * Checks how array blocks are decoded into bitmaps with a contour and a transform, and how a cache
 * bounded by bytes keeps the decoded arrays. The tests assemble each block in memory, deflating
 * the samples where the kind calls for it, and pass it to a decoder helper that sets up a reader
 * with palettes, a box and a record end before it calls ReadGeometry. Good blocks are compared
 * sample by sample, and malformed ones by the result code they raise. The cache test wraps decoded
 * data in map objects and follows which ids survive each insertion, look-up and change of limit.
 */
#include "mapdata/Type1Array.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "graphics/Palette.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1MapFormat.h"

#include <gtest/gtest.h>

#include <zlib.h>

#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// An array block: kind, size (counted as the file does), S, W, H, palette index, data.
std::vector<uint8_t> Block(uint32_t kind, int32_t cellBytes, int32_t width, int32_t height,
                           const std::vector<uint8_t>& data, int64_t palette = -1, int64_t size = -1)
{
    std::vector<uint8_t> bytes;
    // Words go out with the high byte first. Negative arguments keep their two's complement bits,
    // so a width of -1 is written as FF FF FF FF.
    auto put = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    };
    put(kind);
    // Without an explicit size, the count covers the data plus the four bytes of a palette index,
    // but not the other header words. Passing a size lets a test write a count that contradicts
    // the data.
    put(uint32_t(size >= 0 ? size : int64_t(data.size()) + (palette >= 0 ? 4 : 0)));
    put(uint32_t(cellBytes));
    put(uint32_t(width));
    put(uint32_t(height));
    if (palette >= 0)
        put(uint32_t(palette));
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

std::vector<uint8_t> Deflated(const std::vector<uint8_t>& data)
{
    // compressBound gives the worst case, which compress needs as the capacity on entry. It then
    // overwrites size with the length really used, and the buffer is cut to that.
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    compress(out.data(), &size, data.data(), uLong(data.size()));
    out.resize(size);
    return out;
}

struct TArrayDecoder
{
    // Three palettes of different colours, so valid indices are 0 to 2.
    std::vector<std::shared_ptr<CPalette>> palettes = {CPalette::CreateShared({TColor(1)}),
                                                       CPalette::CreateShared({TColor(2)}),
                                                       CPalette::CreateShared({TColor(3)})};

    // Decodes a block as the record of box `box` holds it.
    std::shared_ptr<CType1ArrayData> Decode(const std::vector<uint8_t>& block, const TRect& box)
    {
        TMemoryInputStream stream(block.data(), int64_t(block.size()));
        TType1Reader reader(stream);
        reader.SetPalettes(palettes);
        reader.Record().box = box;
        // The block starts at stream position 0, so its length is also the position where the
        // record ends.
        reader.Record().end = int64_t(block.size());
        auto data = std::make_shared<CType1ArrayData>(MakeLayerName("terrain"), nullptr);
        data->ReadGeometry(reader);
        return data;
    }
};

std::vector<uint8_t> Samples(const CBitmap& bitmap)
{
    // Takes whole rows as stored, so any padding at the end of a row would show up in the
    // comparisons.
    return std::vector<uint8_t>(bitmap.Pixels(), bitmap.Pixels() + size_t(bitmap.RowBytes()) * bitmap.Height());
}

} // namespace

TEST(Type1Array, KindsAndSamples)
{
    TArrayDecoder decoder;
    const TRect box(1000, 2000, 3000, 6000);
    // Kind 1 stores differences: 5, 1, 255 are the samples 5, 6, 5.
    auto differences = decoder.Decode(Block(1, 1, 3, 1, Deflated({5, 1, 255})), box);
    // Stops the test here, as the next lines dereference the pointer. The third sample wraps
    // around in a byte: 6 + 255 = 261, which is 5.
    ASSERT_TRUE(differences->ArrayData());
    EXPECT_EQ(Samples(*differences->ArrayData()), (std::vector<uint8_t>{5, 6, 5}));
    EXPECT_EQ(differences->ArrayData()->Type(), KBitmapTypeMono8Bit);
    // The cost counts a fixed 320 bytes on top of the samples.
    EXPECT_EQ(differences->CacheBytes(), 3u + 320u);

    auto raw = decoder.Decode(Block(0, 2, 2, 1, {1, 2, 3, 4}), box);
    ASSERT_TRUE(raw->ArrayData());
    EXPECT_EQ(raw->ArrayData()->Type(), KBitmapTypeMono16Bit);
    EXPECT_EQ(raw->ArrayData()->Width(), 2);
    EXPECT_EQ(Samples(*raw->ArrayData()), (std::vector<uint8_t>{1, 2, 3, 4}));

    auto palette = decoder.Decode(Block(3, 1, 2, 2, Deflated({0, 1, 1, 0}), 2), box);
    ASSERT_TRUE(palette->ArrayData());
    EXPECT_EQ(palette->ArrayData()->Type(), KBitmapTypePalette8Bit);
    // Compares pointers: the bitmap shares the reader's palette instead of holding an equal one.
    EXPECT_EQ(palette->ArrayData()->Palette(), decoder.palettes[2]);
    EXPECT_EQ(Samples(*palette->ArrayData()), (std::vector<uint8_t>{0, 1, 1, 0}));

    // The rectangle contour and the pixel transform follow the box.
    auto large = decoder.Decode(Block(0, 1, 20, 40, std::vector<uint8_t>(800, 7)), box);
    const TContour contour = large->ContourAt(0);
    ASSERT_EQ(contour.PointCount(), 4u);
    EXPECT_TRUE(contour.IsClosed());
    EXPECT_EQ(contour.XY(0), TPoint(1000, 2000));
    EXPECT_EQ(contour.XY(2), TPoint(3000, 6000));
    // The box is 2000 by 4000 units for 20 by 40 pixels, so a pixel is 100 units each way and (10,
    // 10) lands at 1000 + 1000, 2000 + 1000.
    for (const auto& [pixel, expected] : {std::pair{TPoint(0, 0), TPoint(1000, 2000)},
                                          std::pair{TPoint(20, 40), TPoint(3000, 6000)},
                                          std::pair{TPoint(10, 10), TPoint(2000, 3000)}})
    {
        // TransformPoint changes its argument, hence the copy.
        TPoint p = pixel;
        large->ArrayTransform()->TransformPoint(p);
        EXPECT_EQ(p, expected);
    }
}

TEST(Type1Array, ArraysWithoutSamplesToPublish)
{
    TArrayDecoder decoder;
    // Three bytes a cell, or a box without width: the data is read, but no samples shown.
    auto wide = decoder.Decode(Block(1, 3, 2, 1, Deflated({1, 2, 3, 4, 5, 6})), TRect(0, 0, 10, 10));
    EXPECT_FALSE(wide->ArrayData());
    // The six bytes read still count towards the cache, although no bitmap is offered.
    EXPECT_EQ(wide->CacheBytes(), 6u + 320u);
    EXPECT_FALSE(decoder.Decode(Block(0, 1, 2, 1, {1, 2}), TRect(5, 0, 5, 10))->ArrayData());
    EXPECT_FALSE(decoder.Decode(Block(0, 1, 0, 0, {}), TRect(0, 0, 10, 10))->ArrayData());
}

TEST(Type1Array, BadBlocks)
{
    TArrayDecoder decoder;
    const TRect box(0, 0, 100, 100);
    struct TCase
    {
        const char* name;
        std::vector<uint8_t> block;
        uint32_t code;
    };
    std::vector<uint8_t> truncated = Block(0, 1, 10, 1, std::vector<uint8_t>(10));
    // The size word still says 10, but only 7 data bytes remain before the record's end.
    truncated.resize(truncated.size() - 3);
    const TCase cases[] = {
        {"unknown kind", Block(4, 1, 1, 1, {0}), KErrorUnimplemented},
        {"size not the samples", Block(0, 1, 10, 10, std::vector<uint8_t>(99)), KErrorCorrupt},
        // Raw samples with a palette must fill the array exactly as well.
        {"palette samples short", Block(2, 1, 10, 10, std::vector<uint8_t>(99), 0), KErrorCorrupt},
        {"palette samples long", Block(2, 1, 10, 10, std::vector<uint8_t>(101), 0), KErrorCorrupt},
        {"palette index past the list", Block(2, 1, 1, 1, {0}, 3), KErrorCorrupt},
        {"size without the palette index", Block(3, 1, 1, 1, {}, 0, 3), KErrorCorrupt},
        {"no cell bytes", Block(0, 0, 1, 1, {}), KErrorCorrupt},
        {"negative width", Block(0, 1, -1, 1, {}), KErrorCorrupt},
        {"negative height", Block(0, 1, 1, -2, {}), KErrorCorrupt},
        {"data past the record", truncated, KErrorIo},
        {"not deflate data", Block(1, 1, 2, 2, {1, 2, 3, 4, 5}), KErrorCorrupt},
        {"inflates to another size", Block(1, 1, 3, 3, Deflated({1, 2, 3})), KErrorCorrupt},
        // Claims far more samples than its few bytes can inflate to: refused unallocated.
        {"huge dimensions", Block(1, 2, 1 << 30, 1 << 30, Deflated({0})), KErrorCorrupt},
        {"dimensions past 64 bits", Block(1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, Deflated({0})), KErrorCorrupt},
    };
    // Decode builds a new stream and reader for each block, so a failed case leaves no read
    // position behind for the next.
    for (const TCase& c : cases)
        EXPECT_EQ(CatchResult([&] { decoder.Decode(c.block, box); }), c.code) << c.name;
}

TEST(Type1Array, CacheKeepsTheMostRecentlyUsedWithinItsLimit)
{
    TArrayDecoder decoder;
    auto array = [&](uint64_t id) {
        // Each array costs 600000 + 320 bytes, while the zero samples deflate to a small block.
        auto data = decoder.Decode(Block(1, 1, 1000, 600, Deflated(std::vector<uint8_t>(600000))), TRect(0, 0, 9, 9));
        data->SetId(id);
        return std::make_unique<CType1Array>(data);
    };
    TType1ArrayCache cache;
    cache.SetLimit(1000000);
    cache.Insert(array(1));
    cache.Insert(array(2));
    // The trim runs before an array goes in: both stay, over the limit.
    EXPECT_EQ(cache.Count(), 2u);
    // Before the second insertion the total was 600320, within the limit, so nothing was dropped.
    EXPECT_EQ(cache.Total(), 2u * 600320u);
    // Now the total of 1200640 exceeds the limit before the insertion, so array 1, the oldest,
    // goes and 3 comes in.
    cache.Insert(array(3));
    EXPECT_EQ(cache.Count(), 2u);
    EXPECT_FALSE(cache.Find(1));
    // This look-up matters beyond its result: it moves 2 ahead of 3, which decides what the next
    // trim drops.
    EXPECT_TRUE(cache.Find(2));
    // 2 is now the most recently used: a smaller limit keeps it.
    cache.SetLimit(700000);
    EXPECT_TRUE(cache.Find(2));
    EXPECT_FALSE(cache.Find(3));
    cache.SetLimit(0);
    EXPECT_EQ(cache.Count(), 0u);
    EXPECT_EQ(cache.Total(), 0u);

    // Copies share the decoded data.
    const auto original = array(9);
    // Starts with a non-zero code, so that the 0 below shows Copy has set it.
    TResult result(5);
    const std::unique_ptr<CMapObject> copy = original->Copy(result);
    EXPECT_EQ(result.Code(), 0u);
    EXPECT_EQ(static_cast<CType1Array&>(*copy).Data(), original->Data());
    EXPECT_EQ(copy->ArrayData(), original->ArrayData());
}
