// PNG images with world files: the world file chosen, the georeferencing failures, the
// coordinate system from the .prj file or the EPSG code, the requested extent, and the
// sample image against the peer tool's corners.
#include "ImageTestSupport.h"

#include "base/Crc.h"
#include "base/Logger.h"
#include "geometry/EpsgTable.h"
#include "geometry/Projection.h"
#include "import/ImageArrayMapObject.h"
#include "import/ImageDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace Galdrimon;
using namespace Galdrimon::ImageTest;

namespace
{

struct TImport
{
    std::vector<std::shared_ptr<CPalette>> palettes;
    std::unique_ptr<CImageDataBase> database;
    std::string log;

    const CImageArrayMapObject& Object() const
    {
        return dynamic_cast<const CImageArrayMapObject&>(*database->Objects().at(0));
    }
};

// Imports an image with the Web Mercator map, the EPSG code for images without a .prj file
// and a requested extent in degrees (none when empty).
TImport Import(const std::string& path, uint32_t epsg = 4326, const TRectFP& requested = TRectFP())
{
    TImport import;
    const TRect extent = requested.IsEmpty() ? TRect()
                                             : TRect(TRectFP(requested.minX * KDegree, requested.minY * KDegree,
                                                             requested.maxX * KDegree, requested.maxY * KDegree));
    import.log = LogOf([&] {
        import.database = CImageAccessor(import.palettes)
                              .CreateImageDataBase(path, CString(""), "", &Mercator(), extent, epsg);
});
return import;
} // namespace

// Ten by ten red pixels over longitude 10 to 11 and latitude 50 to 51.
std::string RedSquare(const std::string& folder, const char* worldExtension = ".pgw",
                      const std::string& world = "0.1\n0\n0\n-0.1\n10\n51\n")
{
    const std::string png = folder + "/square.png";
    WriteColourPng(png, std::vector<std::string>(10, std::string(10, 'r')));
    WriteText(folder + "/square" + worldExtension, world);
    return png;
}

} // namespace

TEST(ImageDataBase, WorldFileOfTheFirstExtensionThatOpens)
{
    struct TCase
    {
        std::vector<const char*> extensions; // each world file's origin is 10 times its position
        double west;
    };
    const TCase cases[] = {
        {{".pgw"}, 10}, {{".pgw", ".wld"}, 20}, {{".PNGW", ".pngw"}, 20}, {{".PGW"}, 10}, {{".WLD", ".pgw"}, 20},
    };
    for (const TCase& c : cases)
    {
        const std::string folder = MakeFolder();
        SCOPED_TRACE(c.extensions.back());
        const std::string png = RedSquare(folder, c.extensions[0]);
        for (size_t i = 0; i < c.extensions.size(); i++)
            WriteText(folder + "/square" + c.extensions[i],
                      "0.1\n0\n0\n-0.1\n" + std::to_string(10 * (i + 1)) + "\n51\n");
        const TImport import = Import(png);
        EXPECT_EQ(import.database->Extent().minX, int32_t(c.west * KDegree)) << import.log;
    }
}

TEST(ImageDataBase, WorldRectangleFromPixelCorners)
{
    // The world transform is applied to the pixel corners as they stand: the origin of a
    // world file (the centre of the top-left pixel) becomes that pixel's corner.
    const std::string folder = MakeFolder();
    const std::string png = RedSquare(folder, ".wld", "1\n0\n0\n-1\n100\n200\n");
    const TImport import = Import(png);
    EXPECT_NE(import.log.find("world rectangle for image: 100.000000,190.000000,110.000000,200.000000"),
              std::string::npos)
        << import.log;
    // Latitudes 190 to 200 lie outside every map: no layer, no object.
    EXPECT_EQ(import.database->LayerCount(), 0u);
    EXPECT_TRUE(import.database->Objects().empty());
}

TEST(ImageDataBase, GeoreferencingFailuresEndTheProgram)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct TCase
    {
        const char* world; // null: no world file
        int status;
        const char* message;
    };
    const TCase cases[] = {
        {nullptr, 46, "cannot find a world file for file '.*square.png'"},
        {"0.1\n0\n0\n-0.1\n10\n", 46, "only 5 parameters in the world file; 6 are needed"},
        {"0.1\n0\n0\n-0.1\n10", 46, "only 5 parameters in the world file; 6 are needed"},
        {"", 46, "only 0 parameters in the world file; 6 are needed"},
        {"0.1\n0\n0\n-0.1\nnan\n51\n", 10, "value 5 of the world file '.*square.pgw' is not a finite number"},
        {"0.1\n0\n0\n-0.1\n1e999\n51\n", 10, "value 5 of the world file"},
        // Text that is no number was read as 0; pixels of no size failed later as a projection
        // without an inverse.
        {"0.1\n0\n0\nabc\n10\n51\n", 10, "value 4 of the world file '.*square.pgw' is not a number"},
        {"0\n0\n0\n0\n10\n51\n", 10, "the world file '.*square.pgw' gives pixels that cover no area"},
        {"0.1\n0.2\n0.1\n0.2\n10\n51\n", 10, "gives pixels that cover no area"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.message);
        const std::string folder = MakeFolder();
        const std::string png = RedSquare(folder);
        if (c.world)
            WriteText(folder + "/square.pgw", c.world);
        else
            std::filesystem::remove(folder + "/square.pgw");
        std::vector<std::shared_ptr<CPalette>> palettes;
        EXPECT_EXIT(CImageAccessor(palettes).CreateImageDataBase(png, CString(""), "", &Mercator(), TRect(), 4326),
                    testing::ExitedWithCode(c.status), c.message);
    }
}

// A grey PNG whose header gives width x height pixels, followed by a little image data
// that ends long before the first row.
std::vector<uint8_t> PngHeaderOnly(uint32_t width, uint32_t height)
{
    uint32_t table[KCrc32TableSize];
    MakeCrc32Table(table);
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            png.push_back(uint8_t(v >> shift));
    };
    auto chunk = [&](const char* type, const std::vector<uint8_t>& data) {
        put32(uint32_t(data.size()));
        const size_t start = png.size();
        png.insert(png.end(), type, type + 4);
        png.insert(png.end(), data.begin(), data.end());
        put32(Crc32(table, 0, png.data() + start, png.size() - start));
    };
    std::vector<uint8_t> header;
    for (uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            header.push_back(uint8_t(v >> shift));
    header.insert(header.end(), {8, 0, 0, 0, 0}); // 8-bit grey, not interlaced
    chunk("IHDR", header);
    chunk("IDAT", {0x78, 0x9C, 0x63, 0x00, 0x00}); // the start of a zlib stream of zeros
    return png;
}

TEST(ImageDataBase, ImageTooLargeIsRefusedOnItsHeader)
{
    // 40,000 pixels a side would be 1.6 GB decoded: the header alone refuses it, with the
    // code and message of the limit, before any row is read (the data holds none).
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string folder = MakeFolder();
    const std::string png = folder + "/huge.png";
    const std::vector<uint8_t> bytes = PngHeaderOnly(40000, 40000);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    WriteText(folder + "/huge.pgw", "0.1\n0\n0\n-0.1\n10\n51\n");
    std::vector<std::shared_ptr<CPalette>> palettes;
    EXPECT_EXIT(CImageAccessor(palettes).CreateImageDataBase(png, CString(""), "", &Mercator(), TRect(), 4326),
                testing::ExitedWithCode(KErrorUnimplemented), "is 40000 x 40000 pixels; at most 32767 x 32767 can be placed");

    // Within the limit the same truncated data is a PNG that cannot be read.
    const std::vector<uint8_t> small = PngHeaderOnly(300, 200);
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(small.data()), std::streamsize(small.size()));
    uint32_t code = 0;
    LogOf([&] { code = CatchResult([&] { CImageAccessor(palettes).CreateImageDataBase(png, CString(""), "", &Mercator(), TRect(), 4326); }); });
    EXPECT_EQ(code, uint32_t(KErrorReadPng));
    std::filesystem::remove_all(folder);
}

TEST(ImageDataBase, CoordinateSystemFromThePrjFileElseTheEpsgCode)
{
    const std::string folder = MakeFolder();
    const std::string png = RedSquare(folder);
    const TImport fallback = Import(png, 3857);
    EXPECT_NE(
        fallback.log.find("cannot create proj4 parameters from file '" + folder + "/square.prj'; assuming EPSG 3857"),
        std::string::npos)
        << fallback.log;
    EXPECT_NE(fallback.log.find("uses these proj4 parameters: '" + *FindEpsgDefinition(3857) + "'"), std::string::npos)
        << fallback.log;

    WriteText(folder + "/square.prj", "GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\",6378137.0,"
                                      "298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]]");
    const TImport withPrj = Import(png, 3857);
    EXPECT_EQ(withPrj.log.find("assuming EPSG"), std::string::npos) << withPrj.log;
    EXPECT_EQ(withPrj.database->Extent(), TRect(10 * KDegree, 50 * KDegree, 11 * KDegree, 51 * KDegree));
}

TEST(ImageDataBase, RequestedExtentInsideOutsideAndAcross)
{
    const std::string folder = MakeFolder();
    const std::string png = RedSquare(folder);

    const TImport inside = Import(png, 4326, TRectFP(9, 49, 12, 52));
    ASSERT_EQ(inside.database->Objects().size(), 1u);
    EXPECT_EQ(inside.Object().SourceData().width, 10);
    EXPECT_EQ(inside.Object().SourceData().height, 10);
    EXPECT_EQ(inside.Object().SourceData().data, std::vector<uint8_t>(100, 1));
    EXPECT_EQ(inside.palettes.size(), 1u);
    EXPECT_EQ(inside.Object().Palette(), 0);

    const TImport outside = Import(png, 4326, TRectFP(20, 49, 21, 52));
    EXPECT_EQ(outside.database->LayerCount(), 0u);
    EXPECT_TRUE(outside.database->Objects().empty());

    // Cut at longitude 10.5: the columns from the one before the cut are kept, the pixels
    // outside cleared, and the pixel projection moved to the first kept column.
    const TImport across = Import(png, 4326, TRectFP(10.5, 49, 12, 52));
    ASSERT_EQ(across.database->Objects().size(), 1u);
    const TArrayData& level = across.Object().SourceData();
    ASSERT_EQ(level.width, 6);
    ASSERT_EQ(level.height, 10);
    for (int32_t y = 0; y < 10; y++)
        for (int32_t x = 0; x < 6; x++)
            EXPECT_EQ(level.data[size_t(y * 6 + x)], x == 0 ? 0 : 1) << x << "," << y;
    EXPECT_EQ(level.rect, TRect(int32_t(10.5 * KDegree), 50 * KDegree, 11 * KDegree, 51 * KDegree));
    const TPoint2<double> corner = across.Object().PixelProjection()->DegreesToMapPoint({0, 0});
    const TPoint2<double> expected = Mercator().DegreesToMapPoint({10.4, 51});
    EXPECT_NEAR(corner.x, expected.x, 1e-3);
    EXPECT_NEAR(corner.y, expected.y, 1e-3);
}

TEST(ImageDataBase, ImageThatCannotBeBroughtTo8BitsWarns)
{
    // A JPEG colour image under a PNG name decodes to 24 bits a pixel, which cannot be
    // palettized: the file is named in a warning instead of vanishing without a word.
    const std::string folder = MakeFolder();
    const std::string png = folder + "/photo.png";
    std::filesystem::copy_file(std::string(GALDRIMON_TEST_DATA) + "/images/colour.jpg", png);
    WriteText(folder + "/photo.pgw", "0.1\n0\n0\n-0.1\n10\n51\n");
    const TImport import = Import(png);
    EXPECT_NE(import.log.find("warning"), std::string::npos) << import.log;
    EXPECT_NE(import.log.find("the image '" + png + "' (24 bits a pixel) cannot be brought to 8 bits a pixel"),
              std::string::npos)
        << import.log;
    EXPECT_EQ(import.database->LayerCount(), 0u);
    EXPECT_TRUE(import.palettes.empty());
}

TEST(ImageDataBase, GadasSampleAgainstThePeerToolsCorners)
{
    const std::string png = std::string(GALDRIMON_SHARED_DATA) + "/img/gadas-export.png";
    if (!std::filesystem::exists(png))
        GTEST_SKIP() << "sample data not found: " << png;
    double world[6];
    std::ifstream pgw(std::string(GALDRIMON_SHARED_DATA) + "/img/gadas-export.pgw");
    for (double& value : world)
        pgw >> value;
    const TImport import = Import(png, 4326);
    EXPECT_EQ(import.log.find("assuming EPSG"), std::string::npos) << import.log;
    char line[200];
    std::snprintf(line, sizeof line, "world rectangle for image: %f,%f,%f,%f", world[4], world[5] + 475 * world[3],
                  world[4] + 968 * world[0], world[5]);
    EXPECT_NE(import.log.find(line), std::string::npos) << import.log;
    ASSERT_EQ(import.database->Objects().size(), 1u);
    EXPECT_EQ(import.palettes.size(), 1u);
    EXPECT_EQ(import.Object().SourceData().width, 968);
    EXPECT_EQ(import.Object().SourceData().height, 475);

    if (std::system("command -v gdalinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdalinfo not installed";
    const std::string corners = MakeFolder() + "/gadas-corners.txt";
    ASSERT_EQ(std::system(("gdalinfo '" + png + "' > '" + corners + "' 2>/dev/null").c_str()), 0);
    std::ifstream in(corners);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    double ulx = 0, uly = 0, lrx = 0, lry = 0;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Upper Left"), "Upper Left ( %lf, %lf)", &ulx, &uly), 2) << text;
    ASSERT_EQ(std::sscanf(text.c_str() + text.find("Lower Right"), "Lower Right ( %lf, %lf)", &lrx, &lry), 2) << text;
    // The peer places the world file's origin at the centre of the top-left pixel; the
    // importer applies the world transform to pixel corners, so its footprint lies half a
    // pixel right of and below the peer's, and no further.
    const double halfPixel = std::fabs(world[0]) / 2 + 1e-3;
    const double ourWest = world[4], ourNorth = world[5], ourEast = world[4] + 968 * world[0];
    const double ourSouth = world[5] + 475 * world[3];
    EXPECT_NEAR(ourWest, ulx, halfPixel);
    EXPECT_NEAR(ourNorth, uly, halfPixel);
    EXPECT_NEAR(ourEast, lrx, halfPixel);
    EXPECT_NEAR(ourSouth, lry, halfPixel);
    EXPECT_GT(ourWest - ulx, halfPixel - 2e-3);
}
