// TIFF and GeoTIFF files: the coordinate system from the GeoKeys, the world parameters from
// the model tags, the cutting into blocks, the row order of striped and tiled colour files,
// heights of 16-bit and float files, and the files that cannot be read.
#include "ImageTestSupport.h"

#include "geometry/EpsgTable.h"
#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "import/ImageArrayMapObject.h"
#include "import/TIFFDataBase.h"

#include <geotiff/geokeys.h>
#include <geotiff/geotiff.h>
#include <geotiff/geovalues.h>
#include <geotiff/xtiffio.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

using namespace Galdrimon;
using namespace Galdrimon::ImageTest;

namespace
{

// A TIFF file to write: size, layout, sample kind, GeoKeys and model tags (the first
// tiepoint puts the corner of pixel (0, 0) at (west, north) with square pixels).
struct TTiffLayout
{
    uint32_t width = 16;
    uint32_t height = 16;
    uint16_t samplesPerPixel = 3;
    uint16_t bitsPerSample = 8;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint32_t tile = 0; // 0: strips
    uint32_t rowsPerStrip = 8;
    // Here and for the geographic key, 0 means that the key is left out of the file.
    uint16_t projectedKey = 0;
    uint16_t geographicKey = 4326;
    double west = 10, north = 51, pixel = 0.001;
    bool modelTags = true;
    uint16_t compression = COMPRESSION_NONE;
    // Each sample in a plane of its own (8-bit samples only).
    bool separatePlanes = false;
    // Fills the samples of pixel (x, y).
    std::function<void(uint32_t x, uint32_t y, uint8_t* samples)> fill = [](uint32_t, uint32_t, uint8_t* s)
    {
        // Writes three bytes, so a layout with fewer samples per pixel has to bring its own fill.
        s[0] = 200;
        s[1] = 100;
        s[2] = 50;
    };
};

// Writes the tags first, then the GeoKeys, then the pixels, since libtiff needs the size and
// layout before it accepts image data; the directory is complete on disk once the file is closed.
// Pixels take one of three ways: separate planes, tiles, or rows, and the layout's fill supplies
// the values in each. ASSERT leaves only this function, so a caller goes on after a failed write.
void WriteTiff(const std::string& path, const TTiffLayout& layout)
{
    // XTIFFOpen registers the GeoTIFF tags with libtiff, which the scale and tiepoint fields and
    // the GeoKeys below depend on.
    TIFF* tiff = XTIFFOpen(path.c_str(), "w");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, layout.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, layout.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, layout.samplesPerPixel);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, layout.bitsPerSample);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, layout.sampleFormat);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, layout.separatePlanes ? PLANARCONFIG_SEPARATE : PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, layout.compression);
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, layout.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK);
    if (layout.tile)
    {
        TIFFSetField(tiff, TIFFTAG_TILEWIDTH, layout.tile);
        TIFFSetField(tiff, TIFFTAG_TILELENGTH, layout.tile);
    }
    else
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, layout.rowsPerStrip);
    if (layout.modelTags)
    {
        const double scale[3] = {layout.pixel, layout.pixel, 0};
        // GeoTIFF tiepoints name the pixel's corner ("pixel is area").
        const double tiepoint[6] = {0, 0, 0, layout.west, layout.north, 0};
        TIFFSetField(tiff, TIFFTAG_GEOPIXELSCALE, 3, scale);
        TIFFSetField(tiff, TIFFTAG_GEOTIEPOINTS, 6, tiepoint);
    }
    GTIF* keys = GTIFNew(tiff);
    // The model type says whether the coordinates are projected or geographic. It is written even
    // when both codes are 0, so such a file has GeoKeys but no coordinate system code.
    GTIFKeySet(keys, GTModelTypeGeoKey, TYPE_SHORT, 1, layout.projectedKey ? ModelProjected : ModelGeographic);
    if (layout.projectedKey)
        GTIFKeySet(keys, ProjectedCSTypeGeoKey, TYPE_SHORT, 1, layout.projectedKey);
    if (layout.geographicKey)
        GTIFKeySet(keys, GeographicTypeGeoKey, TYPE_SHORT, 1, layout.geographicKey);
    GTIFWriteKeys(keys);
    GTIFFree(keys);

    // 0 for samples narrower than a byte, such as one sample of 4 bits: 4 / 8 = 0. Three 8-bit
    // samples give 3, one 32-bit float gives 4.
    const size_t pixelBytes = size_t(layout.samplesPerPixel) * layout.bitsPerSample / 8;
    if (layout.separatePlanes)
    {
        // Strips are written row by row, treated as blocks one row high: the row loop steps by 1
        // and the column loop below runs once, as its limit is 1.
        const uint32_t tile = layout.tile ? layout.tile : 1;
        std::vector<uint8_t> pixel(pixelBytes);
        std::vector<uint8_t> block(layout.tile ? size_t(tile) * tile : layout.width);
        for (uint16_t sample = 0; sample < layout.samplesPerPixel; sample++)
            for (uint32_t ty = 0; ty < layout.height; ty += tile)
                for (uint32_t tx = 0; tx < (layout.tile ? layout.width : 1); tx += tile)
                {
                    // Tiles at the right and lower edge are written in full size; clearing keeps
                    // the part outside the image at 0 rather than at pixels of the tile before.
                    std::fill(block.begin(), block.end(), 0);
                    const uint32_t columns = layout.tile ? tile : layout.width;
                    for (uint32_t y = 0; y < tile && ty + y < layout.height; y++)
                        for (uint32_t x = 0; x < columns && tx + x < layout.width; x++)
                        {
                            // Fill gives the whole pixel, of which one byte is kept for this
                            // plane. It is called again for the same pixel in each plane, so it
                            // must return the same values each time.
                            layout.fill(tx + x, ty + y, pixel.data());
                            block[size_t(y) * columns + x] = pixel[sample];
                        }
                    if (layout.tile)
                        ASSERT_GE(TIFFWriteTile(tiff, block.data(), tx, ty, 0, sample), 0);
                    else
                        ASSERT_EQ(TIFFWriteScanline(tiff, block.data(), ty, sample), 1);
                }
    }
    else if (layout.tile)
    {
        std::vector<uint8_t> tile(size_t(layout.tile) * layout.tile * pixelBytes);
        for (uint32_t ty = 0; ty < layout.height; ty += layout.tile)
            for (uint32_t tx = 0; tx < layout.width; tx += layout.tile)
            {
                std::fill(tile.begin(), tile.end(), 0);
                for (uint32_t y = 0; y < layout.tile && ty + y < layout.height; y++)
                    for (uint32_t x = 0; x < layout.tile && tx + x < layout.width; x++)
                        layout.fill(tx + x, ty + y, tile.data() + (size_t(y) * layout.tile + x) * pixelBytes);
                ASSERT_GE(TIFFWriteTile(tiff, tile.data(), tx, ty, 0, 0), 0);
            }
    }
    else
    {
        // Rows of samples narrower than a byte are left at 0.
        std::vector<uint8_t> row((size_t(layout.width) * layout.samplesPerPixel * layout.bitsPerSample + 7) / 8);
        for (uint32_t y = 0; y < layout.height; y++)
        {
            for (uint32_t x = 0; x < layout.width && pixelBytes > 0; x++)
                layout.fill(x, y, row.data() + size_t(x) * pixelBytes);
            ASSERT_EQ(TIFFWriteScanline(tiff, row.data(), y, 0), 1);
        }
    }
    XTIFFClose(tiff);
}

struct TImport
{
    std::vector<std::shared_ptr<CPalette>> palettes;
    std::unique_ptr<CTIFFDataBase> database;
    std::string log;

    const CImageArrayMapObject& Object(size_t i) const
    {
        return dynamic_cast<const CImageArrayMapObject&>(*database->Objects().at(i));
    }
};

// Runs the import while LogOf collects the log text. The epsg code is the fallback for files where
// neither the GeoKeys nor a PRJ file gives a coordinate system.
TImport Import(const std::string& path, uint32_t epsg = 4326)
{
    TImport import;
    import.log = LogOf([&] {
        import.database =
            CTIFFAccessor(import.palettes).CreateTIFFDataBase(path, CString(""), "", &Mercator(), TRect(), epsg);
});
return import;
} // namespace

// Gathers each stretch of the log from start to the end of its line. Text before start on the line
// is left out, and a last line without a newline is taken to the end of the log, because substr
// cuts the oversized length.
std::string Lines(const std::string& log, const std::string& start)
{
    std::string lines;
    for (size_t at = log.find(start); at != std::string::npos; at = log.find(start, at + 1))
        lines += log.substr(at, log.find('\n', at) - at) + "\n";
    return lines;
}

// The colour of pixel (x, y) of an image object: its palette entry.
TColor ObjectPixel(const TImport& import, const CImageArrayMapObject& object, int32_t x, int32_t y)
{
    const TArrayData& level = object.SourceData();
    const uint8_t index = level.data[size_t(y) * size_t(level.width) + size_t(x)];
    return import.palettes.at(size_t(object.Palette()))->Colors().at(index);
}

} // namespace

TEST(TIFFDataBase, WorldParametersFromModelTags)
{
    double v[6];
    ASSERT_TRUE(TIFFWorldParameters({2, 2, 0}, {0, 0, 0, 100, 200, 0}, {}, v));
    // The order is that of a world file: change of x and y per column, change of x and y per row,
    // then the centre of the first pixel. The tiepoint names the corner (100, 200); half a pixel
    // of size 2 gives 101 and 199.
    const double expected[6] = {2, 0, 0, -2, 101, 199};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(v[i], expected[i]) << i;
    // A transformation matrix wins over scale and tiepoint.
    const std::vector<double> matrix = {3, 1, 0, 1000, 1, -3, 0, 2000, 0, 0, 0, 0, 0, 0, 0, 1};
    ASSERT_TRUE(TIFFWorldParameters({2, 2, 0}, {0, 0, 0, 100, 200, 0}, matrix, v));
    // The half pixel goes through the matrix in both directions: 1000 + 3 * 0.5 + 1 * 0.5 = 1002
    // and 2000 + 1 * 0.5 - 3 * 0.5 = 1999.
    const double rotated[6] = {3, 1, 1, -3, 1000 + 1.5 + 0.5, 2000 + 0.5 - 1.5};
    for (int i = 0; i < 6; i++)
        EXPECT_DOUBLE_EQ(v[i], rotated[i]) << i;
    // Without a matrix, a scale of three values is needed: two tiepoints do not stand in for it,
    // one alone does not either, and a scale of two values is refused.
    EXPECT_FALSE(TIFFWorldParameters({}, {0, 0, 0, 1, 2, 0, 5, 5, 0, 3, 4, 0}, {}, v));
    EXPECT_FALSE(TIFFWorldParameters({}, {0, 0, 0, 1, 2, 0}, {}, v));
    EXPECT_FALSE(TIFFWorldParameters({2, 2}, {0, 0, 0, 1, 2, 0}, {}, v));
}

TEST(TIFFDataBase, HeightSamples)
{
    struct TCase
    {
        double sample;
        bool floating;
        int16_t height;
    };
    // Result 0 is left for samples that give no height: NaN, the integer -32768 and floats that
    // round below -32767. A real height of 0 therefore becomes 1, and 0.4 does so after rounding.
    // Halves round away from zero, 12.5 to 13 and -12.5 to -13, and values above the range stop at
    // 32767.
    const TCase cases[] = {
        {-32768, false, 0},       {0, false, 1},          {5, false, 5},       {-5, false, -5},
        {32767, false, 32767},    {40000.0, true, 32767}, {-40000.0, true, 0}, {NAN, true, 0},
        {0.4, true, 1},           {12.5, true, 13},       {-12.5, true, -13},  {32767.6, true, 32767},
        {-32767.4, true, -32767}, {-32767.6, true, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.sample);
        EXPECT_EQ(c.floating ? TIFFFloatHeight(float(c.sample)) : TIFFIntegerHeight(uint16_t(int16_t(c.sample))),
                  c.height);
    }
}

TEST(TIFFDataBase, ProjectedKeyWinsOverGeographic)
{
    struct TCase
    {
        uint16_t projected, geographic;
        uint32_t used;
    };
    // In the first case both keys are present and the projected one must win; in the others only
    // the geographic one is written, with two different codes so that a fixed default would show.
    for (const TCase& c : {TCase{32633, 4326, 32633}, TCase{0, 4326, 4326}, TCase{0, 4269, 4269}})
    {
        SCOPED_TRACE(c.used);
        const std::string path = MakeFolder() + "/keys.tif";
        TTiffLayout layout;
        layout.projectedKey = c.projected;
        layout.geographicKey = c.geographic;
        if (c.projected)
            layout.west = 500000, layout.north = 5600000, layout.pixel = 100;
        WriteTiff(path, layout);
        const TImport import = Import(path);
        EXPECT_NE(import.log.find("uses these proj4 parameters: '" + *FindEpsgDefinition(c.used) + "'"),
                  std::string::npos)
            << import.log;
        EXPECT_EQ(import.database->Objects().size(), 1u);
    }
}

TEST(TIFFDataBase, WithoutKeysThePrjFileElseTheEpsgCode)
{
    const std::string folder = MakeFolder();
    TTiffLayout layout;
    layout.geographicKey = 0;
    WriteTiff(folder + "/plain.tif", layout);
    const TImport fallback = Import(folder + "/plain.tif", 4326);
    EXPECT_NE(fallback.log.find("cannot load proj4 parameters from the TIFF file '" + folder +
                                "/plain.tif' or from the PRJ file; assuming EPSG 4326"),
              std::string::npos)
        << fallback.log;
    EXPECT_EQ(fallback.database->Objects().size(), 1u);
}

TEST(TIFFDataBase, LargeImageIsCutIntoBlocksInColumnOrder)
{
    const std::string path = MakeFolder() + "/large.tif";
    TTiffLayout layout;
    // 2500 columns make blocks of 1024, 1024 and 452, and 1500 rows make 1024 and 476: three
    // columns of two blocks, six objects.
    layout.width = 2500;
    layout.height = 1500;
    layout.rowsPerStrip = 64;
    WriteTiff(path, layout);
    const TImport import = Import(path);
    // Each extent reads west, south, east, north. The first block spans 1024 pixels of 0.001
    // degree: 10.0005 + 1.024 = 11.0245 and 50.9995 - 1.024 = 49.9755, which is also the northern
    // edge of the block below it.
    const std::string lines = Lines(import.log, "added a TIFF image object with extent: ");
    // The model tags give the position of the centre of pixel (0, 0) as the world origin,
    // which the world transform puts at the pixel's corner: every extent lies half a pixel
    // (0.0005 degree) east of and below the tiepoint's corner at (10, 51).
    EXPECT_EQ(lines, "added a TIFF image object with extent: 10.0005,49.9755,11.0245,50.9995\n"
                     "added a TIFF image object with extent: 10.0005,49.4995,11.0245,49.9755\n"
                     "added a TIFF image object with extent: 11.0245,49.9755,12.0485,50.9995\n"
                     "added a TIFF image object with extent: 11.0245,49.4995,12.0485,49.9755\n"
                     "added a TIFF image object with extent: 12.0485,49.9755,12.5005,50.9995\n"
                     "added a TIFF image object with extent: 12.0485,49.4995,12.5005,49.9755\n")
        << import.log;
    ASSERT_EQ(import.database->Objects().size(), 6u);
    const int32_t sizes[6][2] = {{1024, 1024}, {1024, 476}, {1024, 1024}, {1024, 476}, {452, 1024}, {452, 476}};
    for (size_t i = 0; i < 6; i++)
    {
        EXPECT_EQ(import.Object(i).SourceData().width, sizes[i][0]) << i;
        EXPECT_EQ(import.Object(i).SourceData().height, sizes[i][1]) << i;
        EXPECT_EQ(import.Object(i).Palette(), int32_t(i)) << i;
    }
    EXPECT_EQ(import.palettes.size(), 6u);
    EXPECT_EQ(import.database->LayerName(0)->ToUtf8(), "image");
}

TEST(TIFFDataBase, RowsOfStripsAndTilesInTheirOrder)
{
    // Red tells the row, green the column: any row read from the wrong end of a strip or
    // tile, or any column from the wrong tile, shows. The images are larger than one block,
    // so the row reader is used; the strips and tiles at the edges are partial.
    struct TCase
    {
        uint32_t width, height, tile, rowsPerStrip;
        bool separatePlanes;
    };
    // The sizes leave partial strips and tiles: 1030 rows in strips of 7 end in a strip of one
    // row, and 1100 columns in tiles of 256 use only 76 columns of the fifth tile.
    const TCase cases[] = {{1100, 1030, 0, 7, false}, {1100, 1030, 256, 0, false}, {1030, 40, 0, 16, false},
                           {700, 500, 0, 9, false},   {600, 300, 128, 0, false},   {1100, 40, 0, 16, true},
                           {1100, 40, 32, 0, true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " tile " << c.tile << " strip "
                                        << c.rowsPerStrip << (c.separatePlanes ? " planes" : ""));
        const std::string path = MakeFolder() + "/rows.tif";
        TTiffLayout layout;
        layout.width = c.width;
        layout.height = c.height;
        layout.tile = c.tile;
        layout.rowsPerStrip = c.rowsPerStrip;
        layout.separatePlanes = c.separatePlanes;
        layout.fill = [](uint32_t x, uint32_t y, uint8_t* s)
        {
            // Red and green take 8 values each and blue takes 2, at most 128 colours, so they fit
            // into a palette with 8-bit indices and the comparison below can be exact. Blue
            // changes every 64 rows and tells apart some of the rows where red repeats.
            s[0] = uint8_t(y % 8 * 32);
            s[1] = uint8_t(x % 8 * 32);
            s[2] = uint8_t(y / 64 % 2 * 255);
        };
        WriteTiff(path, layout);
        const TImport import = Import(path);
        ASSERT_FALSE(import.database->Objects().empty()) << import.log;
        int mismatches = 0;
        for (size_t i = 0; i < import.database->Objects().size(); i++)
        {
            const CImageArrayMapObject& object = import.Object(i);
            // Finds the block's corner from its index: (height + 1023) / 1024 is the number of
            // blocks in a column. With 1100 x 1030 that is 2, so index 1 lies at (0, 1024) and
            // index 2 at (1024, 0).
            const int32_t x0 = int32_t(i / ((c.height + 1023) / 1024) * 1024);
            const int32_t y0 = int32_t(i % ((c.height + 1023) / 1024) * 1024);
            const TArrayData& level = object.SourceData();
            for (int32_t y = 0; y < level.height; y++)
                for (int32_t x = 0; x < level.width; x++)
                {
                    const TColor colour = ObjectPixel(import, object, x, y);
                    const uint32_t gx = uint32_t(x0 + x), gy = uint32_t(y0 + y);
                    if (colour.Red() != gy % 8 * 32 || colour.Green() != gx % 8 * 32 ||
                        colour.Blue() != gy / 64 % 2 * 255)
                        mismatches++;
                }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST(TIFFDataBase, HeightFilesGiveSixteenBitHeights)
{
    // Seven samples repeat along x + y, so neighbours differ in both directions and a row or
    // column shifted by one shows. The second array holds the expected height for each position:
    // 40000 is cut to 32767, NaN gives 0 and 0 gives 1.
    const float floats[] = {40000.0f, -40000.0f, NAN, 0.0f, 12.5f, -12.5f, 1234.4f};
    const int16_t floatHeights[] = {32767, 0, 0, 1, 13, -13, 1234};
    const int16_t integers[] = {-32768, 0, 5, -5, 1200, 32767, 7};
    const int16_t integerHeights[] = {0, 1, 5, -5, 1200, 32767, 7};
    for (bool floating : {false, true})
        for (uint32_t tile : {0u, 16u})
        {
            SCOPED_TRACE(testing::Message() << (floating ? "float" : "int16") << " tile " << tile);
            const std::string path = MakeFolder() + "/heights.tif";
            TTiffLayout layout;
            // Wide enough for two blocks, of 1024 and 6 columns; with two rows per strip the five
            // rows end in a partial strip.
            layout.width = 1030;
            layout.height = 5;
            layout.tile = tile;
            layout.rowsPerStrip = 2;
            layout.samplesPerPixel = 1;
            layout.bitsPerSample = floating ? 32 : 16;
            layout.sampleFormat = floating ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_INT;
            layout.fill = [&](uint32_t x, uint32_t y, uint8_t* s)
            {
                if (floating)
                    std::memcpy(s, &floats[(x + y) % 7], 4);
                else
                    std::memcpy(s, &integers[(x + y) % 7], 2);
            };
            WriteTiff(path, layout);
            const TImport import = Import(path);
            ASSERT_EQ(import.database->Objects().size(), 2u) << import.log;
            EXPECT_EQ(import.database->LayerName(0)->ToUtf8(), "terrain-height-metres");
            EXPECT_TRUE(import.palettes.empty());
            for (size_t i = 0; i < 2; i++)
            {
                const CImageArrayMapObject& object = import.Object(i);
                EXPECT_EQ(object.BytesPerSample(), 2);
                EXPECT_EQ(object.Palette(), -1);
                const TArrayData& level = object.SourceData();
                for (int32_t y = 0; y < level.height; y++)
                    for (int32_t x = 0; x < level.width; x++)
                    {
                        const size_t at = (size_t(y) * size_t(level.width) + size_t(x)) * 2;
                        // Heights are stored with the high byte first: 1200 is 0x04B0 and is found
                        // as 0x04, 0xB0.
                        const int16_t h = int16_t(uint16_t(level.data[at] << 8 | level.data[at + 1]));
                        // Adds back the 1024 columns to the left of the second block. Its first
                        // pixel has k = 1024 % 7 = 2, so the int16 height there is 5.
                        const size_t k = (size_t(x) + i * 1024 + size_t(y)) % 7;
                        ASSERT_EQ(h, floating ? floatHeights[k] : integerHeights[k]) << x << "," << y;
                    }
            }
        }
}

TEST(TIFFDataBase, FewerThanEightBitsEndTheProgram)
{
    // In this style the child process runs the test again up to the statement under test, so the
    // folder and the file are made anew there. The path in the child may differ from the parent's,
    // and the patterns have .* in place of the folder.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string path = MakeFolder() + "/four.tif";
    TTiffLayout layout;
    layout.samplesPerPixel = 1;
    layout.bitsPerSample = 4;
    layout.fill = [](uint32_t, uint32_t, uint8_t*) {};
    WriteTiff(path, layout);
    std::vector<std::shared_ptr<CPalette>> palettes;
    EXPECT_EXIT(CTIFFAccessor(palettes).CreateTIFFDataBase(path, CString(""), "", &Mercator(), TRect(), 4326),
                testing::ExitedWithCode(46),
                "TIFF file '.*four.tif' has 4 bits per sample; numbers less than 8 are not supported");
    EXPECT_EXIT(
        CTIFFAccessor(palettes).CreateTIFFDataBase(path + ".missing", CString(""), "", &Mercator(), TRect(), 4326),
        testing::ExitedWithCode(46), "cannot open file '.*four.tif.missing' as a TIFF file");
}

TEST(TIFFDataBase, NoGeoreferencingEndsTheProgramUnlessAWorldFileIsThere)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string folder = MakeFolder();
    TTiffLayout layout;
    layout.modelTags = false;
    WriteTiff(folder + "/bare.tif", layout);
    std::vector<std::shared_ptr<CPalette>> palettes;
    EXPECT_EXIT(
        CTIFFAccessor(palettes).CreateTIFFDataBase(folder + "/bare.tif", CString(""), "", &Mercator(), TRect(), 4326),
        testing::ExitedWithCode(46),
        "cannot load world parameters from the TIFF file '.*bare.tif' or from a world file \\(WLD, TFW or TIFW\\)");
    // World file lines: pixel width, two rotation terms, negative pixel height, then x and y of
    // the origin. The expected rectangle starts at exactly 10 and 51 and spans 16 * 0.001 = 0.016
    // degrees each way, without the half pixel that the model tags add.
    WriteText(folder + "/bare.tfw", "0.001\n0\n0\n-0.001\n10\n51\n");
    const TImport import = Import(folder + "/bare.tif");
    EXPECT_NE(import.log.find("world rectangle for TIFF image: 10.000000,50.984000,10.016000,51.000000"),
              std::string::npos)
        << import.log;
}

TEST(TIFFDataBase, FailedReadEndsTheFileWithTheBlocksBefore)
{
    // The deflated strips from row 1104 on are overwritten with garbage: the first block
    // (rows 0 to 1023) is kept, the second fails and ends the file with a warning of code 9
    // instead of becoming an image of whatever the buffer held.
    for (uint32_t width : {1024u, 1100u})
    {
        SCOPED_TRACE(width);
        const std::string path = MakeFolder() + "/broken.tif";
        TTiffLayout layout;
        // 1024 gives a single column of blocks and 1100 a second one. The first block of that
        // second column has intact strips, yet it is still expected to be missing, since reading
        // ends at the failure.
        layout.width = width;
        layout.height = 1500;
        layout.rowsPerStrip = 16;
        // Compression matters here: in an uncompressed strip 0xFF bytes are valid pixels and the
        // read would succeed.
        layout.compression = COMPRESSION_ADOBE_DEFLATE;
        WriteTiff(path, layout);
        TIFF* tiff = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tiff, nullptr);
        std::vector<std::pair<uint64_t, uint64_t>> strips;
        // Strip 69 starts at row 69 * 16 = 1104, inside the second block, so the first 80 rows of
        // that block are still intact.
        for (uint32_t strip = 1104 / 16; strip < TIFFNumberOfStrips(tiff); strip++)
            strips.emplace_back(TIFFGetStrileOffset(tiff, strip), TIFFGetStrileByteCount(tiff, strip));
        TIFFClose(tiff);
        // Opened for both reading and writing because out alone would empty the file. The
        // overwrites keep the length of each strip, so the directory and the other strips stay as
        // they were.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        for (const auto& [offset, count] : strips)
        {
            file.seekp(std::streamoff(offset));
            file << std::string(size_t(count), '\xFF');
        }
        file.close();
        const TImport import = Import(path);
        // Blocks go down each column first: the file ends before the second column.
        EXPECT_EQ(import.database->Objects().size(), 1u);
        EXPECT_NE(import.log.find("warning; i/o error: reading the TIFF file '" + path +
                                  "' failed in the block at pixel 0,1024"),
                  std::string::npos)
            << import.log;
    }
}

TEST(TIFFDataBase, FailedConstructionClosesTheFile)
{
    // Projected coordinates far beyond the projection's range: the extent does not convert
    // to degrees and the construction throws after the file was opened.
    const std::string folder = MakeFolder();
    const std::string path = folder + "/far.tif";
    TTiffLayout layout;
    layout.projectedKey = 32632;
    layout.geographicKey = 0;
    layout.west = 1e15;
    layout.north = 1e15;
    layout.pixel = 1e12;
    WriteTiff(path, layout);
    // Counts the entries of /proc/self/fd, so the test depends on Linux. Listing the directory
    // opens a descriptor of its own, which is included in both counts and cancels out.
    auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto before = openFiles();
    uint32_t code = 0;
    LogOf([&] {
        std::vector<std::shared_ptr<CPalette>> palettes;
        code = CatchResult([&] { CTIFFAccessor(palettes).CreateTIFFDataBase(path, CString(""), "", &Mercator(), TRect(), 4326); });
    });
    EXPECT_EQ(code, uint32_t(KErrorProjectionOverflow));
    EXPECT_EQ(openFiles(), before);
    std::filesystem::remove_all(folder);
}
