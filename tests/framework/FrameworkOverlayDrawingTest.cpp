// The framework's own objects (the route, its markers, the track, push pins, circles) drawn
// with the default style sheet on the compiled Monaco extract.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "graphics/Bitmap.h"
#include "routing/Route.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace Galdrimon
{
namespace
{

// The route's colour in the default style sheet.
constexpr uint32_t KRouteColor = 0xC8189C;

std::unique_ptr<CFramework> DefaultStyleMonaco()
{
    TFrameworkParam param = Galdrimon::Test::MonacoParam();
    if (param.MapFileName.ToUtf8().empty())
        return nullptr;
    param.StyleSheetText.clear();
    param.StyleSheetFileName = CString(std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml");
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    if (framework)
    {
        EXPECT_EQ(framework->Resize(640, 640).Code(), 0u);
    }
    return framework;
}

uint32_t PixelAt(const CBitmap& bitmap, int32_t x, int32_t y)
{
    uint32_t pixel = 0;
    std::memcpy(&pixel, bitmap.Row(y) + size_t(x) * 4, 4);
    // Stored as 0xRRGGBBAA.
    return pixel >> 8;
}

bool Near(uint32_t a, uint32_t b, int tolerance)
{
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

// The pixels that differ between two pictures of the same size.
size_t ChangedPixels(const CBitmap& before, const CBitmap& after)
{
    size_t changed = 0;
    for (int32_t y = 0; y < before.Height(); y++)
        for (int32_t x = 0; x < before.Width(); x++)
            changed += PixelAt(before, x, y) != PixelAt(after, x, y);
    return changed;
}

// By day the pixels along the route are in its colour; at night, tinted as lightly as the
// roads, they keep its hue (red and blue well above green), where the full night tint left a
// quarter of it, dark on the darkened land.
TEST(FrameworkOverlayDrawing, RouteDrawnInItsColourAlongItsPath)
{
    std::unique_ptr<CFramework> framework = DefaultStyleMonaco();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    CNavigator& navigator = framework->EnsureNavigator();
    std::vector<TRoutePoint> trip(2);
    for (size_t i = 0; i < 2; i++)
    {
        double x = i ? 7.4250 : 7.4165, y = i ? 43.7380 : 43.7290;
        ASSERT_EQ(framework->ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeMap).Code(), 0u);
        trip[i].point = TPoint(int32_t(std::lround(x)), int32_t(std::lround(y)));
    }
    const std::unique_ptr<CRoute> route = navigator.CreateRoute(TRouteProfile(), trip, false, nullptr);
    ASSERT_TRUE(route);
    ASSERT_EQ(framework->UseRoute(*route, true).Code(), 0u);
    ASSERT_EQ(framework->ViewRoute(0, 40, 0).Code(), 0u);

    const auto channel = [](uint32_t rgb, int shift) { return int((rgb >> shift) & 0xFF); };
    struct TCase
    {
        const char* name;
        bool night;
        std::function<bool(uint32_t)> inColour;
    };
    const TCase cases[] = {
        {"day", false, [](uint32_t rgb) { return Near(rgb, KRouteColor, 8); }},
        {"night", true,
         [&](uint32_t rgb) {
             return channel(rgb, 16) - channel(rgb, 8) >= 60 && channel(rgb, 0) - channel(rgb, 8) >= 60;
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        framework->SetNightMode(c.night);
        TResult code;
        const CBitmap* picture = framework->DrawMap(code);
        ASSERT_TRUE(picture) << code.Code();
        // The middle of every piece of the route's path at least 6 pixels long: most are in
        // the route's colour (the rest lie under an arrow, a marker or a name, or at the
        // line's anti-aliased edge).
        const auto& path = framework->CurrentRoute()->Path();
        size_t sampled = 0, inColour = 0;
        for (size_t i = 1; i < path.PointCount(); i++)
        {
            double x0 = path.PointAt(i - 1).x, y0 = path.PointAt(i - 1).y;
            double x1 = path.PointAt(i).x, y1 = path.PointAt(i).y;
            ASSERT_EQ(framework->ConvertPoint(x0, y0, KCoordTypeMap, KCoordTypeDisplay).Code(), 0u);
            ASSERT_EQ(framework->ConvertPoint(x1, y1, KCoordTypeMap, KCoordTypeDisplay).Code(), 0u);
            if (std::hypot(x1 - x0, y1 - y0) < 6)
                continue;
            const int32_t x = int32_t((x0 + x1) / 2), y = int32_t((y0 + y1) / 2);
            if (x < 0 || y < 0 || x >= picture->Width() || y >= picture->Height())
                continue;
            sampled++;
            inColour += c.inColour(PixelAt(*picture, x, y));
        }
        ASSERT_GE(sampled, 10u);
        EXPECT_GE(inColour * 2, sampled) << inColour << " of " << sampled;
    }
}

TEST(FrameworkOverlayDrawing, PinCircleAndTrackLeavePixels)
{
    std::unique_ptr<CFramework> framework = DefaultStyleMonaco();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    framework->Map()->SetScaleDenominator(10000);
    framework->Map()->SetViewPosition(TPointFP(7.4246, 43.7384), KCoordTypeDegrees, TPointFP(0, 0), false);
    TResult code;
    const CBitmap* first = framework->DrawMap(code);
    ASSERT_TRUE(first) << code.Code();
    const CBitmap before = *first;

    struct TCase
    {
        const char* name;
        std::function<TResult(CFramework&)> insert;
    };
    const TCase cases[] = {
        {"push pin",
         [](CFramework& f) {
             uint64_t id = 0;
             return f.InsertPushPin(200, 200, KCoordTypeDisplay, CString(), CString(), 0, id);
         }},
        {"circle",
         [](CFramework& f) {
             uint64_t id = 0;
             return f.InsertCircle(0, CString("circle"), 440, 200, KCoordTypeDisplay, 30, KCoordTypeDisplay,
                                   CString(), 0, id, false);
         }},
        {"track",
         [](CFramework& f) {
             f.Track() = {{{7.4220, 43.7370, 0}, {7.4240, 43.7380, 0}, {7.4260, 43.7375, 0}}};
             return f.DisplayTrack(true);
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CFramework> copy = DefaultStyleMonaco();
        ASSERT_TRUE(copy);
        copy->Map()->SetScaleDenominator(10000);
        copy->Map()->SetViewPosition(TPointFP(7.4246, 43.7384), KCoordTypeDegrees, TPointFP(0, 0), false);
        ASSERT_EQ(c.insert(*copy).Code(), 0u);
        const CBitmap* after = copy->DrawMap(code);
        ASSERT_TRUE(after) << code.Code();
        EXPECT_GE(ChangedPixels(before, *after), 40u);
    }
}

// A route saved as KML is drawn in the style sheet's colour for it, as wide as the sheet draws
// it; a layer the sheet does not draw keeps the grey default.
TEST(FrameworkOverlayDrawing, KmlOfARouteInTheRoutesColour)
{
    TResult code;
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    ASSERT_TRUE(engine) << code.Code();
    std::shared_ptr<CFrameworkMapDataSet> dataSet =
        CreateFrameworkMapDataSet(code, engine, Galdrimon::Test::SmallMemoryMap());
    ASSERT_TRUE(dataSet) << code.Code();
    TFrameworkParam param;
    param.Engine = engine;
    param.MapDataSet = dataSet;
    param.StyleSheetFileName = CString(std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml");
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    ASSERT_TRUE(framework) << code.Code();
    TGeometry line;
    line.Contours().front() = {{100, 100, 0}, {5000, 5000, 0}};
    for (const char* layer : {"route", "unstyled"})
    {
        uint64_t id = 0;
        ASSERT_EQ(framework->InsertMapObject(0, CString(layer), line, CString("0"), 0x4000, id, false).Code(), 0u);
    }
    const Galdrimon::Test::CTemporaryFolder folder("kml-route");
    const std::string file = folder.Path() + "/route.kml";
    ASSERT_EQ(framework->SaveMapFile(0, CString(file), KFileTypeKml).Code(), 0u);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // #C8189C, opaque, in KML's alpha-blue-green-red order; 6 pixels and a border of 1.5 on
    // each side.
    EXPECT_NE(text.find("<Style id='route'>\n<LineStyle><color>FF9C18C8</color><width>9</width></LineStyle>"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("<Style id='unstyled'>\n<LineStyle><color>80C0C0C0</color><width>2</width></LineStyle>"),
              std::string::npos)
        << text;
}

} // namespace
} // namespace Galdrimon
