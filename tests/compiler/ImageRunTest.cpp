// Compiling images: PNG images with world files and GeoTIFF files into the "image" layer,
// their palettes in the map, the colours of the compiled cells against the source pixels,
// and the heights of a compiled height tile against the peer tool's samples.
#include "SkelborRun.h"

#include "geometry/Projection.h"
#include "graphics/Palette.h"
#include "mapdata/MapObject.h"
#include "mapdata/TerrainHeightLookup.h"

#include <tiffio.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

using namespace Galdrimon;
using namespace Galdrimon::SkelborRun;

namespace
{

// Names are relative to the shared data and include the subfolder, such as "img/shade.tif".
std::string SharedFile(const std::string& name)
{
    return std::string(GALDRIMON_SHARED_DATA) + "/" + name;
}

// Links the sample files into a new folder; empty when one is missing.
std::string FolderWith(const std::vector<std::string>& names)
{
    const std::string folder = MakeFolder();
    for (const std::string& name : names)
    {
        // The empty result tells the caller to skip its test; a folder with only some of the files
        // would fail for the wrong reason.
        if (!std::filesystem::exists(SharedFile(name)))
            return "";
        // The subfolder is dropped from the link's name, so an image and its companion files lie
        // side by side in the folder where the run looks for them.
        std::filesystem::create_symlink(SharedFile(name),
                                        folder + "/" + std::filesystem::path(name).filename().string());
    }
    return folder;
}

// The array objects of the map's layer.
std::vector<std::unique_ptr<CMapObject>> Arrays(CType1MapDataBase& map, const char* layer)
{
    std::vector<std::unique_ptr<CMapObject>> objects;
    // The unbounded rectangle takes in the whole layer, and the objects are moved out of the
    // callback, so the caller owns them.
    map.FindInLayer(CString(layer), TRect::Unbounded(),
                    [&](std::unique_ptr<CMapObject> object)
                    {
                        objects.push_back(std::move(object));
                        return true;
                    });
    return objects;
}

} // namespace

TEST(ImageRun, PngWithWorldFileAndPrj)
{
    const std::string folder = FolderWith({"img/gadas-export.png", "img/gadas-export.pgw", "img/gadas-export.prj"});
    if (folder.empty())
        GTEST_SKIP() << "sample data not found";
    const TRun run = RunSkelbor(folder, "gadas-export.png");
    ASSERT_EQ(run.status, 0) << run.log;
    // The numbers are the least x and y, then the greatest x and y. They come from the world file,
    // so a mistake in reading it shows here before the map is opened.
    EXPECT_NE(run.log.find("world rectangle for image: 7699959.850241,162016.845526,10067673.238402,1323859.675460"),
              std::string::npos)
        << run.log;
    EXPECT_NE(run.log.find("added 1 objects from layer 'image'"), std::string::npos) << run.log;
    // No output name was given, so the map takes the name of the image. The stream is declared
    // before the map and is therefore destroyed after it.
    CFileInputStream stream(folder + "/gadas-export.qvf1", 65536, 8);
    CType1MapDataBase map(stream, 6);
    EXPECT_EQ(map.Palettes().size(), 1u);
    std::vector<std::unique_ptr<CMapObject>> images = Arrays(map, "image");
    ASSERT_EQ(images.size(), 1u);
    const CBitmap* cells = images[0]->ArrayData();
    // The lines below go through this pointer, so a null must end the test.
    ASSERT_NE(cells, nullptr);
    EXPECT_EQ(cells->Type(), KBitmapTypePalette8Bit);
    EXPECT_NE(cells->Palette(), nullptr);
}

TEST(ImageRun, PngGeoreferencingCases)
{
    struct TCase
    {
        std::vector<std::string> files; // gadas-export with these extensions
        const char* world;              // written as gadas-export.pgw when not null
        int status;
        const char* message;
    };
    // A missing or short world file ends the run with status 46, since the image cannot be placed
    // without it. A missing .prj file gives only a message, and the run goes on with EPSG 3857 and
    // status 0.
    const TCase cases[] = {
        {{".png", ".prj"},
         nullptr,
         46,
         "cannot find a world file for file 'gadas-export.png'\n\twith extension wld, pgw or pngw"},
        {{".png", ".prj"},
         "2445.98\n0\n0\n-2445.98\n7699959.85\n",
         46,
         "only 5 parameters in the world file; 6 are needed"},
        {{".png", ".pgw"},
         nullptr,
         0,
         "cannot create proj4 parameters from file 'gadas-export.prj'; assuming EPSG 3857"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.message);
        std::vector<std::string> names;
        for (const std::string& extension : c.files)
            names.push_back("img/gadas-export" + extension);
        const std::string folder = FolderWith(names);
        if (folder.empty())
            GTEST_SKIP() << "sample data not found";
        // The case with its own world text does not list .pgw among its files. If it did, this
        // would write through the link into the shared sample.
        if (c.world)
            WriteFile(folder + "/gadas-export.pgw", c.world);
        const TRun run = RunSkelbor(folder, "gadas-export.png");
        EXPECT_EQ(run.status, c.status) << run.log;
        EXPECT_NE(run.log.find(c.message), std::string::npos) << run.log;
    }
}

TEST(ImageRun, GeoTiffSamplesGiveOneImageObjectEach)
{
    struct TCase
    {
        const char* file;
        const char* arguments;
    };
    // world.rgb.tif spans the poles, which Web Mercator cannot hold: its map ends at 80 degrees.
    const TCase cases[] = {
        {"RGB.byte.tif", "RGB.byte.tif"},
        {"shade.tif", "shade.tif"},
        {"world.rgb.tif", "world.rgb.tif -extent=-180,-80,180,80"},
    };
    // Every sample gets a folder of its own, so the log and the map belong to one image.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string folder = FolderWith({std::string("img/") + c.file});
        if (folder.empty())
            GTEST_SKIP() << "sample data not found";
        const TRun run = RunSkelbor(folder, c.arguments);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_NE(run.log.find("added 1 objects from layer 'image'"), std::string::npos) << run.log;
        EXPECT_NE(run.log.find("added a TIFF image object with extent"), std::string::npos) << run.log;
    }
}

TEST(ImageRun, WorldRgbCellsHaveTheColoursOfTheirSourcePixels)
{
    const std::string folder = FolderWith({"img/world.rgb.tif"});
    if (folder.empty())
        GTEST_SKIP() << "sample data not found";
    const TRun run = RunSkelbor(folder, "world.rgb.tif world.qvf1 -extent=-180,-80,180,80");
    ASSERT_EQ(run.status, 0) << run.log;

    // Reads the source with libtiff directly, so the expected colours do not pass through the
    // importer under test.
    TIFF* tiff = TIFFOpen(SharedFile("img/world.rgb.tif").c_str(), "r");
    ASSERT_NE(tiff, nullptr);
    uint32_t width = 0, height = 0;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
    std::vector<uint32_t> source(size_t(width) * height);
    // The top-left orientation puts the northern row first, as the row formula below expects; the
    // plain RGBA call of libtiff would start at the bottom. The last argument makes it stop at a
    // read error, and 1 means success.
    ASSERT_EQ(TIFFReadRGBAImageOriented(tiff, width, height, source.data(), ORIENTATION_TOPLEFT, 1), 1);
    TIFFClose(tiff);
    // The pixel size used below rests on these dimensions: 360 / 512 and 180 / 256 are both
    // 0.703125 degrees.
    ASSERT_EQ(width, 512u);
    ASSERT_EQ(height, 256u);

    CFileInputStream stream(folder + "/world.qvf1", 65536, 8);
    CType1MapDataBase map(stream, 6);
    std::vector<std::unique_ptr<CMapObject>> images = Arrays(map, "image");
    ASSERT_EQ(images.size(), 1u);
    const CBitmap* cells = images[0]->ArrayData();
    const TTransform* pixelToMap = images[0]->ArrayTransform();
    ASSERT_TRUE(cells && pixelToMap && cells->Palette());
    const CProjection& projection = *map.Projection();

    // The model tags place the centre of pixel (0, 0) at (-180 + p / 2, 90 - p / 2), which
    // the importer makes the pixel's corner; a cell takes the pixel nearest to that.
    const double p = 0.703125;
    // Sums the differences of red, green and blue, from 0 to 765. libtiff packs red into the
    // lowest byte, then green, then blue. Red 200 against 190 and green 100 against 120, with
    // equal blue, give 30, which is within the limit of 60 used below.
    auto difference = [](uint32_t a, TColor b)
    {
        return std::abs(int(a & 0xFF) - int(b.Red())) + std::abs(int(a >> 8 & 0xFF) - int(b.Green())) +
               std::abs(int(a >> 16 & 0xFF) - int(b.Blue()));
    };
    // The raw numbers are reduced with a remainder and not with a distribution, so the same cells
    // are drawn with any standard library.
    std::mt19937 random(7);
    int compared = 0, matched = 0, matchedFlipped = 0;
    while (compared < 1000)
    {
        const int32_t column = int32_t(random() % uint32_t(cells->Width()));
        const int32_t row = int32_t(random() % uint32_t(cells->Height()));
        const uint8_t index = cells->Row(row)[column];
        // Cells with index 0 are passed over without being counted, so the 1000 comparisons all
        // use other palette entries.
        if (index == 0)
            continue;
        // Goes back from the cell to the source: cell to map point by the array's transform, map
        // point to degrees by the map's projection, and degrees to pixel by the formulas below.
        TPoint2<double> point(column, row);
        pixelToMap->TransformPointDouble(point);
        const TPoint2<double> degrees = projection.MapPointToDegrees(point);
        // Inverts the placing of the pixels. Longitude 0 gives c = 255.5 and latitude 0 gives r =
        // 127.5, which round to column 256 and row 128.
        const double c = (degrees.x - (-180 + p / 2)) / p, r = (90 - p / 2 - degrees.y) / p;
        // At longitude 180 the formula gives 511.5, which rounds to 512, one past the last column;
        // the clamp brings it back to 511.
        const int32_t x = std::clamp(int32_t(std::floor(c + 0.5)), 0, int32_t(width) - 1);
        const int32_t y = std::clamp(int32_t(std::floor(r + 0.5)), 0, int32_t(height) - 1);
        const TColor colour = cells->Palette()->Colors().at(index);
        // The palette holds at most 255 colours: allow for its rounding.
        matched += difference(source[size_t(y) * width + size_t(x)], colour) <= 60;
        // The same cell is also compared with the row mirrored from top to bottom. This is the
        // control for the test: an image stored upside down would match here instead.
        matchedFlipped += difference(source[size_t(height - 1 - y) * width + size_t(x)], colour) <= 60;
        compared++;
    }
    std::printf("cells matching their source pixel: %d of %d (%d with the rows flipped)\n", matched, compared,
                matchedFlipped);
    // Up to 50 of the 1000 cells may miss, for instance at sharp colour edges. The flipped count
    // must stay well below, or the comparison could not tell which way up the image is.
    EXPECT_GE(matched, 950);
    EXPECT_LT(matchedFlipped, 700);
}

TEST(ImageRun, TerrainHeightsMatchThePeerToolsSamples)
{
    const std::string folder = FolderWith({"hgt/N43E007.hgt"});
    if (folder.empty())
        GTEST_SKIP() << "sample data not found";
    // The shell's own lookup returns 0 only when the tool is found, so the test is skipped on
    // machines without it.
    if (std::system("command -v gdallocationinfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdallocationinfo not installed";
    const TRun run = RunSkelbor(folder, "-terrain=height-metres N43E007.hgt");
    ASSERT_EQ(run.status, 0) << run.log;

    // 1000 points on land; the peer tool gives the four samples around each (its pixel
    // centres are the tile's sample positions), which are mixed bilinearly here. Most of
    // the tile is sea: points are drawn until 1000 fall on land.
    std::mt19937 random(43);
    // Staying 0.002 degree inside the tile leaves 2.4 sample steps to each edge, so the neighbours
    // at x + 1 and y + 1 exist for every point.
    std::uniform_real_distribution<double> offset(0.002, 0.998);
    std::vector<TPoint2<double>> points;
    std::ofstream requests(folder + "/pixels.txt");
    for (int i = 0; i < 6000; i++)
    {
        const TPoint2<double> point(7 + offset(random), 43 + offset(random));
        // Points are kept in the order of the requests, because the answers come back without
        // coordinates and are matched by position alone.
        points.push_back(point);
        // A tile has 1200 steps to a degree, with rows counted down from its northern edge at 44.
        // The point 7.25, 43.75 falls on column 300 and row 300.
        const int32_t x = int32_t(std::floor((point.x - 7) * 1200)), y = int32_t(std::floor((44 - point.y) * 1200));
        // Four lines for each point: north-west, north-east, south-west and south-east. The mixing
        // below relies on this order.
        requests << x << " " << y << "\n"
                 << x + 1 << " " << y << "\n"
                 << x << " " << y + 1 << "\n"
                 << x + 1 << " " << y + 1 << "\n";
    }
    // Closing writes out what is still buffered; the tool would otherwise read an incomplete list.
    requests.close();
    ASSERT_EQ(std::system(("cd '" + folder +
                           "' && gdallocationinfo -valonly N43E007.hgt < pixels.txt > samples.txt 2>/dev/null")
                              .c_str()),
              0);
    std::ifstream answers(folder + "/samples.txt");
    CFileInputStream stream(folder + "/N43E007.qvf1", 65536, 8);
    CType1MapDataBase map(stream, 6);
    CTerrainHeightLookup lookup({&map});
    const CProjection& projection = *map.Projection();
    std::vector<double> differences;
    int voidOrSea = 0, unknown = 0;
    for (const TPoint2<double>& point : points)
    {
        // Points without a height count towards the 1000 too. A single one therefore leaves fewer
        // than 1000 differences and fails the size check after the loop.
        if (differences.size() + size_t(unknown) == 1000)
            break;
        double s[4];
        // All four answers are read before any point is passed over, so the file stays in step
        // with the list of points.
        for (double& value : s)
            ASSERT_TRUE(answers >> value);
        // Voids, and the sea (stored as 0), which would make the median say nothing.
        if (std::find(std::begin(s), std::end(s), -32768.0) != std::end(s) ||
            std::count(std::begin(s), std::end(s), 0.0) == 4)
        {
            voidOrSea++;
            continue;
        }
        const double fx = (point.x - 7) * 1200, fy = (44 - point.y) * 1200;
        const double a = fx - std::floor(fx), b = fy - std::floor(fy);
        // Mixes along the two rows first, then between them. Samples 10, 20, 30 and 40 with a =
        // 0.5 and b = 0.25 give 15 and 35 for the rows, and 20 in the end.
        const double theirs = (s[0] * (1 - a) + s[1] * a) * (1 - b) + (s[2] * (1 - a) + s[3] * a) * b;
        const TPoint2<double> mapPoint = projection.DegreesToMapPoint(point);
        // The lookup takes whole map units, so the projected point is rounded to the nearest one.
        const int32_t ours =
            lookup.HeightAt(TPoint(int32_t(std::lround(mapPoint.x)), int32_t(std::lround(mapPoint.y))));
        if (ours == KUnknownHeight)
        {
            unknown++;
            continue;
        }
        differences.push_back(std::fabs(ours - theirs));
    }
    std::printf("%d points at voids or in the sea passed over, %d without a height in the map\n", voidOrSea, unknown);
    ASSERT_EQ(differences.size(), 1000u);
    // Sorting makes both figures simple lookups: of 1000 differences, index 500 is the median and
    // index 900 the 90th percentile. Only the median is checked; the percentile is printed for
    // information.
    std::sort(differences.begin(), differences.end());
    const double median = differences[differences.size() / 2];
    std::printf("heights of %zu points: median difference %.2f m, 90th percentile %.2f m\n", differences.size(), median,
                differences[differences.size() * 9 / 10]);
    EXPECT_LE(median, 3.0);
}
