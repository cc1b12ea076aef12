/*
 * Requests tiles, areas, map images, icons and SVG pictures from a framework and checks the
 * bitmaps, the result codes and the state left behind. Tile and area requests share one tile
 * server, which the framework makes at the first request, keeps while tile size and magnification
 * stay the same, and replaces otherwise, so the order of draws within a test matters. The Monaco
 * tests turn coordinates into tile numbers and quadkeys with the helpers at the top, then compare
 * whole bitmaps pixel by pixel. They skip themselves when the sample data or an outside tool is
 * absent.
 */
#include "FrameworkTestSupport.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

const std::string KDefaultStyle = std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml";

// Compares row by row and only over the visible width, four bytes a pixel, so bytes between the
// end of one row and the start of the next never count. For a width of 256 that is 1024 bytes a
// row.
bool SamePixels(const CBitmap& a, const CBitmap& b)
{
    // The sizes must agree before any row is read: the loop takes its bounds from the first bitmap
    // and would otherwise run past the rows of a smaller second one.
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); y++)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

// Reads each pixel as one 32-bit value and lets a set drop the repeats. All four bytes take part,
// so two pixels that differ in a single channel count as two colours; a bitmap without rows gives
// 0.
size_t Colours(const CBitmap& bitmap)
{
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < bitmap.Height(); y++)
    {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(bitmap.Row(y));
        colours.insert(row, row + bitmap.Width());
    }
    return colours.size();
}

// The output of a command and its exit status.
std::pair<std::string, int> RunCommand(const std::string& command)
{
    std::string output;
    // Standard error is joined to standard output, so that a tool's complaints end up in the text
    // a failing test prints.
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return {"", -1};
    char buffer[512];
    // fread returns 0 at the end of the output, which ends the loop; a short last block is
    // appended with its true length n.
    while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose waits for the command and returns a wait status, not the plain exit code: on Linux an
    // exit code of 1 arrives as 256. Callers therefore only compare it with 0.
    return {output, ::pclose(pipe)};
}

// The tile of web Mercator holding the point at that zoom.
std::pair<int32_t, int32_t> TileAt(double longitude, double latitude, int32_t zoom)
{
    // The number of tiles along one side of the world, 2 to the power of zoom. At zoom 1 the point
    // 0, 0 gives 180 / 360 * 2 = 1 for the column and 1 / 2 * 2 = 1 for the row, the lower right
    // of four tiles, as rows count from the north.
    const double n = std::ldexp(1.0, zoom);
    const double pi = 3.14159265358979323846;
    const double radians = latitude * pi / 180;
    return {int32_t(std::floor((longitude + 180) / 360 * n)),
            int32_t(std::floor((1 - std::asinh(std::tan(radians)) / pi) / 2 * n))};
}

// Writes one digit per zoom level from the highest bit down: the bit of x adds 1, the bit of y
// adds 2. Zoom 3, x 3 (011), y 5 (101) gives 2, 1, 3, so "213". Zoom 0 gives an empty key.
std::string QuadKey(int32_t zoom, int32_t x, int32_t y)
{
    std::string key;
    for (int32_t i = zoom; i > 0; i--)
        key += char('0' + ((x >> (i - 1)) & 1) + 2 * ((y >> (i - 1)) & 1));
    return key;
}

// Returns null in two different cases. When the sample data is absent, code is left as it came,
// which is 0 for a fresh result; when creation fails, code holds the reason. The callers skip on
// the first and fail on the second.
std::unique_ptr<CFramework> MonacoWithDefaultStyle(TResult& code)
{
    TFrameworkParam param = MonacoParam();
    if (param.MapFileName.Length() == 0)
        return nullptr;
    // The sheet's text is emptied so that the file name is the only style source handed to the
    // framework.
    param.StyleSheetText.clear();
    param.StyleSheetFileName = CString(KDefaultStyle);
    return CFramework::Create(code, param);
}

} // namespace

TEST(FrameworkTiles, OneServerPerSizeAndMagnification)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);
    // The server is made on demand, so there is none before the first tile.
    EXPECT_FALSE(framework->TileServer());
    ASSERT_TRUE(framework->DrawTile(code, 64, 0, 0, 0));
    std::shared_ptr<CTileServer> first = framework->TileServer();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->TileSize(), 64);
    EXPECT_EQ(first->Magnification(), 2);
    // The key "0" is tile 0, 0 of zoom 1. Another zoom at the same size must reuse the server,
    // which the pointer comparison shows.
    EXPECT_TRUE(framework->DrawTileByQuadKey(code, 64, "0"));
    EXPECT_EQ(framework->TileServer(), first);
    // The server follows the framework's changes as an observer; the list holds it weakly.
    EXPECT_EQ(framework->ObserverCount(), 1u);
    // Gives up the test's own reference, so that nothing here keeps the first server alive once
    // the area below replaces it.
    first.reset();

    // An area of 256 by 512 is served with tiles of its longer side, 512, so the server for size
    // 64 has to go.
    std::unique_ptr<CBitmap> area = framework->DrawArea(code, 256, 512, 0, 0, 100000, 100000, KCoordTypeMap);
    ASSERT_TRUE(area) << code.Code();
    EXPECT_EQ(area->Width(), 256);
    EXPECT_EQ(area->Height(), 512);
    EXPECT_EQ(framework->TileServer()->TileSize(), 512);
    EXPECT_EQ(framework->ObserverCount(), 1u);

    // Held until the end of the test, so that the new server cannot be placed at the old one's
    // address and make the comparison below meaningless.
    const std::shared_ptr<CTileServer> second = framework->TileServer();
    // The setter returns the value in force before the call: first the default 2, then the 0 just
    // set.
    EXPECT_EQ(framework->SetTileMagnification(0), 2u);
    // Out of range: ignored, the current value returned.
    EXPECT_EQ(framework->SetTileMagnification(3), 0u);
    EXPECT_EQ(framework->TileMagnification(), 0);
    ASSERT_TRUE(framework->DrawTile(code, 512, 1, 1, 1));
    EXPECT_NE(framework->TileServer(), second);
    EXPECT_EQ(framework->TileServer()->Magnification(), 0);

    // A new resolution drops the server (its tiles were drawn for the old pixel size); the
    // next tile makes a new one, which replaces the old one among the observers.
    std::weak_ptr<CTileServer> old = framework->TileServer();
    // Taken as it stands instead of assumed to be 1, because second still keeps an earlier server
    // alive.
    const size_t observers = framework->ObserverCount();
    framework->SetResolutionDpi(144);
    EXPECT_FALSE(framework->TileServer());
    // Expiry shows that the framework held the last strong reference; one kept elsewhere would
    // leave a server with tiles of the old pixel size alive.
    EXPECT_TRUE(old.expired());
    ASSERT_TRUE(framework->DrawTile(code, 512, 1, 1, 1));
    EXPECT_TRUE(framework->TileServer());
    EXPECT_EQ(framework->ObserverCount(), observers);
}

TEST(FrameworkTiles, BadRequestsGiveNoBitmapAndTheirCode)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);

    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    // A map in UTM, whose framework can be created but cannot serve web Mercator tiles. The object
    // goes in before the map is moved into the data set, since utmMap is null afterwards.
    auto utmMap = std::make_unique<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    utmMap->InsertObject(2, CString("land"), COutline(TRect(0, 0, 1000, 1000)), CString(), 0, id, false);
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    TFrameworkParam utmParam;
    utmParam.Engine = engine;
    utmParam.MapDataSet = CreateFrameworkMapDataSet(code, engine, std::move(utmMap));
    utmParam.StyleSheetText = KPlainStyleSheet;
    std::unique_ptr<CFramework> utm = CFramework::Create(code, utmParam);
    ASSERT_TRUE(utm);

    struct TCase
    {
        const char* name;
        std::function<std::unique_ptr<CBitmap>(TResult&)> request;
        uint32_t code;
    } const cases[] = {
        {"size 0", [&](TResult& c) { return framework->DrawTile(c, 0, 0, 0, 0); }, KErrorInvalidArgument},
        {"zoom 22", [&](TResult& c) { return framework->DrawTile(c, 256, 22, 0, 0); }, KErrorInvalidArgument},
        {"bad quadkey", [&](TResult& c) { return framework->DrawTileByQuadKey(c, 256, "0124"); },
         KErrorInvalidArgument},
        {"area of height 0", [&](TResult& c) { return framework->DrawArea(c, 16, 0, 0, 0, 1, 1, KCoordTypeMap); },
         KErrorInvalidArgument},
        {"another projection", [&](TResult& c) { return utm->DrawTile(c, 256, 0, 0, 0); }, KErrorUnimplemented},
        {"NaN corner", [&](TResult& c) { return framework->DrawArea(c, 16, 16, std::nan(""), 0, 1, 1, KCoordTypeMap); },
         KErrorProjectionOverflow},
        {"infinite corner in degrees",
         [&](TResult& c) { return framework->DrawArea(c, 16, 16, 0, 0, HUGE_VAL, 1, KCoordTypeDegrees); },
         KErrorProjectionOverflow},
    };
    // Each case starts with a fresh result, so a code left by the case before cannot pass for its
    // own. In the key "0124" the last digit is the bad one: quadkeys use 0 to 3.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TResult result;
        EXPECT_FALSE(c.request(result));
        EXPECT_EQ(result.Code(), c.code);
    
    }
    // The overload that draws into the caller's bitmap has no null to return, so the same refusals
    // are read from its result.
    CBitmap tile;
    EXPECT_EQ(framework->DrawTile(tile, 256, 22, 0, 0).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(utm->DrawTile(tile, 256, 0, 0, 0).Code(), uint32_t(KErrorUnimplemented));
}

// Framework tiles go through the tile server, whose view is not held by the interactive
// scale limits: a zoom-0 tile of any size shows the whole world, at the framework's
// default magnification (zoom 0 drawn directly) and cut from a magnified block (zoom 1).
TEST(FrameworkTiles, SmallTilesAtLowZoomShowTheWholeWorld)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);
    // Map units of 1/32 metre.
    const double world = 40075016.68557844 * 32;
    for (const int32_t size : {16, 64, 128, 256})
        for (const int32_t zoom : {0, 1})
        {
            SCOPED_TRACE(std::to_string(size) + " pixels, zoom " + std::to_string(zoom));
            // Magnification 2 leaves zoom 0 drawn directly, while 1 makes zoom 1 come from a block
            // of two by two tiles. For size 64 the drawn side is then 64 and 128 pixels.
            framework->SetTileMagnification(zoom == 0 ? 2 : 1);
            ASSERT_TRUE(framework->DrawTile(code, size, zoom, 0, 0)) << code.Code();
            // The view is the world and the margin in which the labels are placed: the tile of
            // zoom 0 drawn on its own, that of zoom 1 cut from the world drawn twice as large.
            const int32_t side = zoom == 0 ? size : 2 * size;
            const double margin = world * CTileServer::LabelMargin(side) / side;
            // The view is whatever the last draw left in the server's map, so it can only be read
            // after DrawTile. The margin, given in pixels, was turned into map units by the ratio
            // world / side and counts on both sides.
            const TRectFP view = framework->TileServer()->Map().DisplayBoundsInMapUnits();
            EXPECT_NEAR(view.maxX - view.minX, world + 2 * margin, 1);
            EXPECT_NEAR(view.maxY - view.minY, world + 2 * margin, 1);
        }
}

TEST(FrameworkTiles, AreaCornersInAnyOrderGiveThePicture)
{
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);
    // Half the square, so that the picture is not one colour.
    const auto ordered = framework->DrawArea(code, 64, 64, -50000, -50000, 50000, 50000, KCoordTypeMap);
    ASSERT_TRUE(ordered) << code.Code();
    const auto swapped = framework->DrawArea(code, 64, 64, 50000, 50000, -50000, -50000, KCoordTypeMap);
    ASSERT_TRUE(swapped) << code.Code();
    EXPECT_TRUE(SamePixels(*ordered, *swapped));

    // Display corners: the top left in pixels is the minimum x and maximum y in map units.
    const double width = framework->Map()->Width();
    const double height = framework->Map()->Height();
    const auto display = framework->DrawArea(code, 64, 64, 0, 0, width, height, KCoordTypeDisplay);
    ASSERT_TRUE(display) << code.Code();
}

TEST(FrameworkImages, MapImageIconsSvgAndContexts)
{
    // Declared first and so destroyed last: the stream reading the image is gone before the folder
    // is removed.
    CTemporaryFolder folder("framework-images");
    TResult code;
    std::unique_ptr<CFramework> framework = SmallFramework(code);
    ASSERT_TRUE(framework);
    auto observer = std::make_shared<CRecordingObserver>();
    framework->AddObserver(observer);

    const std::string other = folder / "other.png";
    EXPECT_EQ(framework->WriteMapImage(CString(other), 1, false).Code(), uint32_t(KErrorUnimplemented));
    EXPECT_FALSE(std::filesystem::exists(other));
    const std::string image = folder / "map.png";
    ASSERT_EQ(framework->WriteMapImage(CString(image), 0, false).Code(), 0u);
    // Writing the image also draws the map. That gives the icon load below a drawn map whose state
    // it must take back to 0.
    EXPECT_EQ(framework->Drawn(), 1);
    CSimpleFileInputStream stream(image, 4096);
    const CBitmap read = CBitmap::ReadFromStream(stream);
    EXPECT_EQ(read.Width(), framework->Map()->Width());

    // Icons.
    const CThreadSafeIconList& icons = *framework->Map()->IconList();
    const size_t before = icons.Count();
    EXPECT_EQ(framework->LoadIcon(CString(GALDRIMON_TEST_DATA "/images/colour.ppm"), CString("pin"), TPoint(),
                                  TPoint()).Code(),
              uint32_t(KErrorUnknownDataFormat));
    EXPECT_EQ(framework->LoadIcon(CString(), CString("pin"), TPoint(), TPoint()).Code(),
              uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(icons.Count(), before);
    // The observer's string is not cleared in this test, so it grows: empty after the refused
    // loads, "s" after the good one, "ss" after the unload.
    EXPECT_EQ(observer->events, "");
    ASSERT_EQ(framework->LoadIcon(CString(GALDRIMON_TEST_DATA "/images/rgba8.png"), CString("pin"), TPoint(1, 1),
                                  TPoint()).Code(),
              0u);
    EXPECT_TRUE(icons.Find(CString("pin")));
    EXPECT_EQ(framework->Drawn(), 0);
    EXPECT_EQ(observer->events, "s");

    framework->UnloadIcon(CString("other"));
    EXPECT_EQ(observer->events, "s");
    // Draws again so that Drawn() is no longer 0; otherwise the check after the unload would hold
    // without the unload doing anything.
    ASSERT_TRUE(framework->DrawMap(code));
    framework->UnloadIcon(CString("pin"));
    EXPECT_FALSE(icons.Find(CString("pin")));
    EXPECT_EQ(framework->Drawn(), 0);
    EXPECT_EQ(observer->events, "ss");

    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='20'>"
                            "<rect width='10' height='20' fill='red'/></svg>";
    TMemoryInputStream svgStream(svg.data(), int64_t(svg.size()));
    // The 30 is the wanted width and the height follows the picture's proportions: 10 by 20 scaled
    // by 3 is 30 by 60.
    std::unique_ptr<CBitmap> bitmap = framework->CreateBitmapFromSvg(svgStream, nullptr, 30);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 30);
    EXPECT_EQ(bitmap->Height(), 60);

    // An empty size is raised to one pixel each way instead of being refused.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> context = framework->CreateBitmapContext(0, 0);
    ASSERT_TRUE(context);
    EXPECT_EQ(context->Bitmap()->Width(), 1);
    EXPECT_EQ(context->Bitmap()->Height(), 1);
}

TEST(FrameworkTiles, MonacoTilesByNumberAndByQuadKeyAgree)
{
    TResult code;
    std::unique_ptr<CFramework> framework = MonacoWithDefaultStyle(code);
    if (!framework && code.Code() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    ASSERT_TRUE(framework) << code.Code();

    // A fixed seed repeats the generator's sequence on each run, so a failing tile can be found
    // again by the quadkey in the trace.
    std::mt19937 random(20261212);
    std::uniform_int_distribution<int32_t> zooms(13, 17);
    std::uniform_real_distribution<double> longitudes(7.409, 7.439);
    std::uniform_real_distribution<double> latitudes(43.725, 43.751);
    for (int i = 0; i < 100; i++)
    {
        const int32_t zoom = zooms(random);
        const auto [x, y] = TileAt(longitudes(random), latitudes(random), zoom);
        SCOPED_TRACE(QuadKey(zoom, x, y));
        const auto byNumber = framework->DrawTile(code, 256, zoom, x, y);
        ASSERT_TRUE(byNumber) << code.Code();
        const auto byKey = framework->DrawTileByQuadKey(code, 256, QuadKey(zoom, x, y));
        ASSERT_TRUE(byKey) << code.Code();
        EXPECT_TRUE(SamePixels(*byNumber, *byKey));
    }

    const auto [x, y] = TileAt(7.4246, 43.7384, 15);
    const auto centre = framework->DrawTile(code, 256, 15, x, y);
    ASSERT_TRUE(centre) << code.Code();
    // Guards the comparisons: two blank tiles would agree as well, but more than 8 colours means
    // that map content was drawn.
    EXPECT_GT(Colours(*centre), 8u);

    // Tiles drawn one after another into one bitmap of the caller's: the same pixels, in the
    // same memory.
    CBitmap tile;
    ASSERT_EQ(framework->DrawTile(tile, 256, 15, x, y).Code(), 0u);
    const uint8_t* memory = tile.Pixels();
    EXPECT_TRUE(SamePixels(tile, *centre));
    for (const auto& [zoom, dx] : {std::pair{15, 1}, std::pair{16, 0}, std::pair{17, 3}})
    {
        SCOPED_TRACE(zoom);
        // Each zoom step doubles the tile numbers, so the shift by zoom - 15 gives the first
        // descendant of the centre tile. With dx the three cases are its right neighbour, its top
        // left child, and at zoom 17 the top right of its 16 descendants (4x + 3, 4y).
        const int32_t column = (x << (zoom - 15)) + dx, row = y << (zoom - 15);
        ASSERT_EQ(framework->DrawTile(tile, 256, zoom, column, row).Code(), 0u);
        EXPECT_EQ(tile.Pixels(), memory);
        const auto separate = framework->DrawTile(code, 256, zoom, column, row);
        ASSERT_TRUE(separate) << code.Code();
        EXPECT_TRUE(SamePixels(tile, *separate));
    }
}

TEST(FrameworkImages, MonacoMapImageIsAValidIndexedPng)
{
    TResult code;
    std::unique_ptr<CFramework> framework = MonacoWithDefaultStyle(code);
    if (!framework && code.Code() == 0)
        GTEST_SKIP() << "the shared sample data is absent";
    ASSERT_TRUE(framework) << code.Code();
    // The shell's own lookup returns a status other than 0 when the tool is missing, as does
    // RunCommand when no pipe can be opened.
    if (RunCommand("command -v pngcheck").second != 0)
        GTEST_SKIP() << "pngcheck is not installed";
    CTemporaryFolder folder("framework-map-image");
    const std::string image = folder / "monaco.png";
    ASSERT_EQ(framework->WriteMapImage(CString(image), 0, true).Code(), 0u);
    const auto [output, status] = RunCommand("pngcheck '" + image + "'");
    EXPECT_EQ(status, 0) << output;
    const std::string size =
        std::to_string(framework->Map()->Width()) + "x" + std::to_string(framework->Map()->Height());
    // Ties the tool's report to the map's own size: a map of 800 by 600 must show up as "(800x600,
    // 8-bit palette".
    EXPECT_NE(output.find("(" + size + ", 8-bit palette"), std::string::npos) << output;
}
