// Array objects in the compiler: resampling into the map projection and its levels,
// cropping, clipping to a path, compression, and the record written and read back.
#include "BuilderTestDataBase.h"
#include "CompiledMapFixture.h"

#include "base/FileInputStream.h"
#include "base/Logger.h"
#include "base/Result.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "import/ArrayMapObject.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

constexpr int32_t KDegree = 1 << 21;

const CProjection& Mercator()
{
    static const CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    return projection;
}

// 16-bit heights over one degree of longitude at the equator, 1,200 columns of about 93 m
// and 12 rows as high: each sample is its column number plus 100 times its row.
std::unique_ptr<CArrayMapObject> Heights(int32_t fill = -32768)
{
    const int32_t width = 1200, height = 12;
    std::vector<uint8_t> data;
    for (int32_t row = 0; row < height; row++)
        for (int32_t column = 0; column < width; column++)
        {
            const int32_t v = column + 100 * row;
            data.push_back(uint8_t(v >> 8));
            data.push_back(uint8_t(v));
        }
    return std::make_unique<CArrayMapObject>(MakeLayerName("terrain"), TRect(0, 0, KDegree, KDegree / 100), 2, 1, width,
                                             height, std::move(data), -1, fill);
}

std::vector<int32_t> IntervalsInMetres(const CArrayMapObject& array)
{
    std::vector<int32_t> metres;
    for (const auto& level : array.Levels())
        metres.push_back(level->interval >> 5);
    return metres;
}

std::vector<uint8_t> Inflate(const std::vector<uint8_t>& data, size_t size)
{
    std::vector<uint8_t> out(size);
    uLongf produced = uLongf(size);
    EXPECT_EQ(uncompress(out.data(), &produced, data.data(), uLong(data.size())), Z_OK);
    return out;
}

TEST(ArrayObject, ProjectionMakesTheLevels)
{
    Logger.SetMaxLevel(KLogWarning);
    auto automatic = Heights();
    automatic->Project(Mercator(), 0);
    EXPECT_EQ(IntervalsInMetres(*automatic), (std::vector<int32_t>{128, 256, 512, 1024, 2048, 4096}));
    EXPECT_EQ(&automatic->CurrentLevel(), automatic->Levels().front().get());
    EXPECT_TRUE(automatic->SourceData().data.empty());

    auto given = Heights();
    given->Project(Mercator(), 300);
    EXPECT_EQ(IntervalsInMetres(*given), (std::vector<int32_t>{300, 1024, 2048, 4096}));

    // The level's grid: whole cells of the interval with one more on every side, cells
    // beyond the source holding the fill value, big-endian.
    const TArrayData& level = *automatic->Levels().front();
    const int32_t s = 128 * 32;
    EXPECT_EQ(level.rect.minX, -s);
    EXPECT_EQ(level.rect.minY, -s);
    EXPECT_EQ(level.rect.maxX % s, 0);
    EXPECT_EQ(int64_t(level.width) * s, int64_t(level.rect.maxX) - level.rect.minX);
    EXPECT_EQ(level.data[0], 0x80);
    EXPECT_EQ(level.data[1], 0x00);
    EXPECT_EQ(automatic->Bounds(), level.rect);
    // Inside, the heights rise along the row: interpolated, never beyond the source's.
    const size_t row1 = size_t(level.width) * 2;
    int32_t previous = -1;
    for (int32_t column = 1; column < level.width - 2; column++)
    {
        const int32_t v = int16_t(level.data[row1 + 2 * size_t(column)] << 8 | level.data[row1 + 2 * size_t(column) + 1]);
        EXPECT_GE(v, previous);
        EXPECT_LT(v, 1200 + 100);
        previous = v;
    }

    // Simplify picks the first level at least as coarse, else the last.
    automatic->Simplify(1);
    EXPECT_EQ(automatic->CurrentLevel().interval, 128 * 32);
    automatic->Simplify(300 * 32);
    EXPECT_EQ(automatic->CurrentLevel().interval, 512 * 32);
    automatic->Simplify(10000 * 32);
    EXPECT_EQ(automatic->CurrentLevel().interval, 4096 * 32);
}

TEST(ArrayObject, ResamplingLeavesNoDataOut)
{
    Logger.SetMaxLevel(KLogWarning);
    // Two 8-bit columns, the west one missing (the fill value 7): every cell of the result
    // is either missing or the east value, never a blend with the missing one. The same
    // holds with the missing column in the east.
    for (const std::vector<uint8_t>& data : {std::vector<uint8_t>{7, 200, 7, 200}, std::vector<uint8_t>{200, 7, 200, 7}})
    {
        CArrayMapObject array(MakeLayerName("a"), TRect(0, 0, KDegree / 100, KDegree / 100), 1, 1, 2, 2,
                              std::vector<uint8_t>(data), -1, 7);
        array.Project(Mercator(), 50);
        std::set<uint8_t> values(array.CurrentLevel().data.begin(), array.CurrentLevel().data.end());
        EXPECT_EQ(values, (std::set<uint8_t>{7, 200}));
    }

    // Palette indices take the nearest cell.
    CArrayMapObject palette(MakeLayerName("a"), TRect(0, 0, KDegree / 100, KDegree / 100), 1, 1, 2, 1,
                            std::vector<uint8_t>{3, 9}, 0, 0);
    palette.Project(Mercator(), 50);
    EXPECT_EQ(palette.CurrentLevel().format, KArrayFormatPalette);
    std::set<uint8_t> indices(palette.CurrentLevel().data.begin(), palette.CurrentLevel().data.end());
    EXPECT_EQ(indices, (std::set<uint8_t>{0, 3, 9}));
}

TEST(ArrayObject, ProjectionFailures)
{
    Logger.SetMaxLevel(KLogWarning);
    // 2-byte samples two to a cell cannot be resampled.
    CArrayMapObject pairs(MakeLayerName("a"), TRect(0, 0, 1000, 1000), 2, 2, 1, 1, std::vector<uint8_t>(4), -1, 0);
    EXPECT_EQ(CatchResult([&] { pairs.Project(Mercator(), 100); }), KErrorUnimplemented);

    // An empty array is only warned about, and stays in degrees.
    CArrayMapObject empty(MakeLayerName("a"), TRect(-KDegree * 3, -KDegree / 2, -KDegree * 3, KDegree), 1, 1, 0, 0, {},
                          -1, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(CatchResult([&] { empty.Project(Mercator(), 100); }), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot project empty array object [3W,0.5S]"), std::string::npos);
    EXPECT_TRUE(empty.Levels().empty());
}

TEST(ArrayObject, CropKeepsWholeCellsAndTheirExtent)
{
    TArrayData level;
    level.SetRect(TRect(0, 0, 400, 200));
    level.width = 4;
    level.height = 2;
    level.data = {1, 2, 3, 4, 5, 6, 7, 8};
    // The rectangle cuts columns 1 and 2 and row 1: those whole cells stay, and the
    // rectangle is theirs, not the cut.
    TArrayData cropped = level;
    cropped.Crop(TRect(150, 120, 250, 500), 1);
    EXPECT_EQ(cropped.width, 2);
    EXPECT_EQ(cropped.height, 1);
    EXPECT_EQ(cropped.data, (std::vector<uint8_t>{6, 7}));
    EXPECT_EQ(cropped.rect, TRect(100, 100, 300, 200));
    EXPECT_EQ(cropped.outline.ContourAt(0).Bounds(), cropped.rect);

    // A projected array crops each level (its released source data is left alone); a
    // rectangle that misses a level empties it.
    Logger.SetMaxLevel(KLogWarning);
    auto heights = Heights();
    heights->Project(Mercator(), 0);
    const TRect west(-100000, -100000, 100000, 100000);
    heights->Crop(west);
    for (const auto& projected : heights->Levels())
    {
        SCOPED_TRACE(projected->interval);
        EXPECT_GE(projected->rect.maxX, 100000);
        EXPECT_LT(projected->rect.maxX, 100000 + projected->interval);
        EXPECT_EQ(projected->data.size(), size_t(projected->width) * size_t(projected->height) * 2);
    }
    EXPECT_EQ(heights->Bounds(), heights->CurrentLevel().rect);

    // A rectangle that misses the level empties it.
    TArrayData missed = level;
    missed.Crop(TRect(500, 0, 600, 100), 1);
    EXPECT_EQ(missed.width, 0);
    EXPECT_TRUE(missed.data.empty());
    EXPECT_EQ(missed.rect, TRect(0, 0, 0, 0));
}

TEST(ArrayObject, ClipToPath)
{
    TArrayData level;
    level.SetRect(TRect(0, 0, 4000, 4000));
    level.width = level.height = 4;
    level.data.assign(16, 9);
    // A square over the cells (1, 1) to (3, 3), in 1/64 cell.
    const COutline square(TRect(64, 64, 192, 192));
    TArrayData whole = level;
    TRect range;
    ClipArrayDataToPath(whole, 1, square, nullptr, &range);
    EXPECT_EQ(range, TRect(0, 0, 4, 4));
    EXPECT_EQ(whole.data, (std::vector<uint8_t>{0, 0, 0, 0, 0, 9, 9, 0, 0, 9, 9, 0, 0, 0, 0, 0}));

    const TRect everywhere(-100000, -100000, 100000, 100000);
    TArrayData cropped = level;
    ClipArrayDataToPath(cropped, 1, square, &everywhere, &range);
    EXPECT_EQ(range.minX, 0);
    EXPECT_EQ(cropped.width, range.Width());
    EXPECT_EQ(cropped.rect, TRect(range.minX * 1000, range.minY * 1000, range.maxX * 1000, range.maxY * 1000));

    TArrayData missed = level;
    ClipArrayDataToPath(missed, 1, COutline(TRect(640, 640, 700, 700)), &everywhere, &range);
    EXPECT_EQ(range, TRect(0, 0, 0, 0));
    EXPECT_EQ(missed.width, 0);

    // Compressed data is left alone.
    TArrayData compressed = level;
    compressed.format = KArrayFormatCompressedSamples;
    ClipArrayDataToPath(compressed, 1, square, &everywhere, &range);
    EXPECT_EQ(compressed.data, level.data);
}

TEST(ArrayObject, Compression)
{
    // Samples are delta-coded before deflating: 10, 12, 11 become 10, 2, 255.
    TArrayData level;
    level.SetRect(TRect(0, 0, 10, 10));
    level.width = 1000;
    level.height = 1;
    level.data.assign(1000, 11);
    level.data[0] = 10;
    level.data[1] = 12;
    level.Compress();
    EXPECT_EQ(level.format, KArrayFormatCompressedSamples);
    const std::vector<uint8_t> deltas = Inflate(level.data, 1000);
    EXPECT_EQ(std::vector<uint8_t>(deltas.begin(), deltas.begin() + 4), (std::vector<uint8_t>{10, 2, 255, 0}));
    EXPECT_EQ(CatchResult([&] { level.Compress(); }), KErrorGeneral);

    // Palette indices are deflated as they are.
    TArrayData palette = level;
    palette.format = KArrayFormatPalette;
    palette.data.assign(1000, 4);
    palette.Compress();
    EXPECT_EQ(palette.format, KArrayFormatCompressedPalette);
    EXPECT_EQ(Inflate(palette.data, 1000), std::vector<uint8_t>(1000, 4));

    // Data that does not shrink stays as it is.
    TArrayData noise = level;
    noise.format = KArrayFormatSamples;
    std::mt19937 random(5);
    for (uint8_t& b : noise.data)
        b = uint8_t(random());
    const std::vector<uint8_t> raw = noise.data;
    noise.Compress();
    EXPECT_EQ(noise.format, KArrayFormatSamples);
    EXPECT_EQ(noise.data, raw);

    TArrayData odd = level;
    odd.format = 5;
    EXPECT_EQ(CatchResult([&] { odd.Compress(); }), KErrorUnimplemented);
}

// Writes a map of the input with the compression flags (bit 0x10000 arrays; the low bits
// the sample interval) and returns its name.
std::string WriteMap(TBuilderTestDataBase& input, CStringTable& strings, uint32_t compression, const char* name,
                     std::unique_ptr<CLayerBuilder>& builder)
{
    static CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    TLayerBuilderInput builderInput;
    builderInput.strings = &strings;
    builderInput.dataBases = {&input};
    builderInput.projection = &projection;
    builderInput.compression = compression;
    builderInput.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    builder = std::make_unique<CLayerBuilder>(builderInput, TRect());
    TMapFileContent content;
    content.info = TMapGlobalInfo(CString(), CString(), CString(name));
    content.projection = &projection;
    content.stringTable = &strings;
    content.lowResolutions = {64, 128, 256, 512, 1024};
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "_" + name)).string();
    WriteMapFile(CString(path), *builder, content);
    return path;
}

TEST(ArrayObject, CompiledAndReadBack)
{
    Logger.SetMaxLevel(KLogWarning);
    auto expected = Heights();
    expected->Project(Mercator(), 0);
    const TArrayData& level = expected->CurrentLevel();

    for (const uint32_t compression : {0x30000u, 0x20000u})
    {
        SCOPED_TRACE(compression);
        TBuilderTestDataBase input;
        input.AddObject("terrain", Heights());
        CStringTable strings;
        std::unique_ptr<CLayerBuilder> builder;
        const std::string path = WriteMap(input, strings, compression, "arrays.qvf1", builder);

        CFileInputStream stream(path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        const auto found = Search(database, CString("terrain"), TRect());
        ASSERT_EQ(found.size(), 1u);
        CMapObject& array = *found[0];
        EXPECT_EQ(array.Type(), KMapObjectArray);
        EXPECT_EQ(array.Bounds(), level.rect);
        const CBitmap* samples = array.ArrayData();
        ASSERT_NE(samples, nullptr);
        ASSERT_EQ(samples->Width(), level.width);
        ASSERT_EQ(samples->Height(), level.height);
        EXPECT_EQ(std::vector<uint8_t>(samples->Pixels(), samples->Pixels() + level.data.size()), level.data);

        // The low-resolution layers hold the arrays from their own resolution (128 m) on.
        std::vector<int32_t> lowResolutions;
        for (const TType1Layer& layer : database.Structure().layers)
            if (layer.name.ToUtf8() == "terrain")
                for (size_t i = 1; i < layer.trees.size(); i++)
                    if (layer.trees[i].treePosition)
                        lowResolutions.push_back(layer.trees[i].resolution);
        EXPECT_EQ(lowResolutions, (std::vector<int32_t>{128, 256, 512, 1024}));
        std::filesystem::remove(path);
    }
}

} // namespace
} // namespace Galdrimon
