// Over the Monaco map with the default style sheet: legend samples drawn as the sheet draws a
// layer, hiding one layer, the layer names of all maps, and the last path-search result of
// every kind of router.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

const std::string KDefaultStyle = std::string(GALDRIMON_TEST_DATA) + "/../../styles/default.xml";

std::unique_ptr<CFramework> DefaultStyleFramework(const std::string& options = "-route=no")
{
    TFrameworkParam param = MonacoParam(options);
    if (param.MapFileName.Length() == 0)
        return nullptr;
    param.StyleSheetText.clear();
    param.StyleSheetFileName = CString(KDefaultStyle);
    param.ViewWidth = 512;
    param.ViewHeight = 512;
    TResult code;
    std::unique_ptr<CFramework> framework = CFramework::Create(code, param);
    EXPECT_TRUE(framework) << code.Code();
    return framework;
}

// The number of pixels of the bitmap within a few units of the colour in each channel.
size_t PixelsNear(const CBitmap& bitmap, TColor color)
{
    size_t count = 0;
    for (int32_t y = 0; y < bitmap.Height(); y++)
        for (int32_t x = 0; x < bitmap.Width(); x++)
        {
            const TColor pixel = bitmap.PixelColor(uint32_t(x), uint32_t(y));
            count += std::abs(int(pixel.Red()) - int(color.Red())) <= 4 &&
                     std::abs(int(pixel.Green()) - int(color.Green())) <= 4 &&
                     std::abs(int(pixel.Blue()) - int(color.Blue())) <= 4;
        }
    return count;
}

} // namespace

TEST(FrameworkLegendSample, AMajorRoadSampleIsDrawnInTheRoadColour)
{
    std::unique_ptr<CFramework> framework = DefaultStyleFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // The colour of the road's fill at the current scale, as the style gives it.
    const TLayerStyle* style = nullptr;
    ASSERT_TRUE(framework->Map()->DrawLegendSample(*framework->DrawParam(), nullptr, KMapObjectLine,
                                                   CString("road/major"), 0, nullptr, &style));
    ASSERT_TRUE(style);
    const TColor fill = style->line.fill.color;
    ASSERT_NE(fill.Alpha(), 0u);

    std::unique_ptr<C32BitColorBitmapGraphicsContext> context = framework->CreateBitmapContext(64, 24);
    context->Clear();
    TResult code;
    EXPECT_TRUE(framework->DrawLegendSample(code, context.get(), KMapObjectLine, CString("road/major"), 0, CString()));
    EXPECT_EQ(code.Code(), 0u);
    // At least a pixel-wide line across most of the 64-pixel box.
    EXPECT_GT(PixelsNear(*context->Bitmap(), fill), 40u);
    // Only the sample box is drawn: a clip keeps the sample inside it.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> clipped = framework->CreateBitmapContext(64, 24);
    clipped->Clear();
    clipped->SetClip(TRect(0, 0, 32, 24));
    EXPECT_TRUE(framework->DrawLegendSample(code, clipped.get(), KMapObjectLine, CString("road/major"), 0, CString()));
    for (int32_t y = 0; y < 24; y++)
        EXPECT_EQ(clipped->Bitmap()->PixelColor(40, uint32_t(y)), context->Bitmap()->PixelColor(63, 0));

    // Without a context it only answers.
    EXPECT_TRUE(framework->DrawLegendSample(code, nullptr, KMapObjectLine, CString("road/major"), 0, CString()));
    // A layer the sheet does not style draws nothing.
    std::unique_ptr<C32BitColorBitmapGraphicsContext> empty = framework->CreateBitmapContext(64, 24);
    empty->Clear();
    const CBitmap before = *empty->Bitmap();
    EXPECT_FALSE(framework->DrawLegendSample(code, empty.get(), KMapObjectLine, CString("no/such-layer"), 0,
                                             CString()));
    EXPECT_EQ(code.Code(), 0u);
    EXPECT_EQ(std::memcmp(before.Row(0), empty->Bitmap()->Row(0), size_t(before.RowBytes()) * 24), 0);

    // Map objects switched off: no style at all.
    framework->DrawParam()->options[KDrawOptionObjects] = 0;
    EXPECT_FALSE(framework->Map()->DrawLegendSample(*framework->DrawParam(), nullptr, KMapObjectLine,
                                                    CString("road/major"), 0, nullptr, &style));
    EXPECT_EQ(style, nullptr);
    EXPECT_FALSE(framework->DrawLegendSample(code, context.get(), KMapObjectLine, CString("road/major"), 0, CString()));
}

// Hiding the minor roads changes the picture only where minor roads are drawn.
TEST(FrameworkLegendSample, HidingMinorRoadsChangesOnlyTheirPixels)
{
    std::unique_ptr<CFramework> framework = DefaultStyleFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    ASSERT_EQ(framework->SetScaleDenominator(8000).Code(), 0u);
    ASSERT_EQ(framework->SetViewCenter(7.4215, 43.7335, KCoordTypeDegrees).Code(), 0u);
    // Labels are left out: their placement moves when any layer goes.
    framework->DrawParam()->options[KDrawOptionLabels] = 0;
    TResult code;
    const auto draw = [&] {
        CBitmap* bitmap = framework->DrawMap(code);
        EXPECT_TRUE(bitmap) << code.Code();
        return *bitmap;
    };
    const CBitmap all = draw();
    framework->SetHiddenLayers({CString("road/minor")});
    const CBitmap without = draw();
    // Only the minor roads, drawn alone on a transparent picture, mark where pixels may differ.
    framework->SetHiddenLayers({});
    const std::vector<CString> layers = framework->LayerNames();
    CMapDrawParam::TLayerNameSet others(layers.begin(), layers.end());
    others.erase(CString("road/minor"));
    framework->SetHiddenLayers(others);
    framework->DrawParam()->options[KDrawOptionBackground] = 0;
    const CBitmap minor = draw();

    size_t differing = 0, outside = 0;
    for (int32_t y = 0; y < all.Height(); y++)
        for (int32_t x = 0; x < all.Width(); x++)
        {
            if (all.PixelColor(uint32_t(x), uint32_t(y)) == without.PixelColor(uint32_t(x), uint32_t(y)))
                continue;
            differing++;
            // Anti-aliased edges reach one pixel beyond what the layer covers alone.
            bool near = false;
            for (int32_t dy = -1; dy <= 1 && !near; dy++)
                for (int32_t dx = -1; dx <= 1 && !near; dx++)
                {
                    const int32_t u = x + dx, v = y + dy;
                    near = u >= 0 && v >= 0 && u < all.Width() && v < all.Height() &&
                           minor.PixelColor(uint32_t(u), uint32_t(v)).Alpha() != 0;
                }
            outside += !near;
        }
    EXPECT_GT(differing, 500u);
    EXPECT_EQ(outside, 0u);
}

TEST(FrameworkLegendSample, LayerNamesAreTheMapsLayerTablesSortedOnce)
{
    std::unique_ptr<CFramework> framework = DefaultStyleFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    uint64_t id = 0;
    ASSERT_EQ(
        framework->InsertPointObject(0, CString("pushpin"), 7.42, 43.73, KCoordTypeDegrees, CString(), 0, id, false)
            .Code(),
        0u);
    std::vector<std::string> expected{"pushpin"};
    for (const TLayerName& layer : framework->MapDataSet()->MainMapDataBase().Layers())
        expected.push_back(layer->ToUtf8());
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<std::string> names;
    for (const CString& name : framework->LayerNames())
        names.push_back(name.ToUtf8());
    EXPECT_EQ(names, expected);
    EXPECT_NE(std::find(names.begin(), names.end(), "road/minor"), names.end());
}

// After a route, every router the framework can use has kept what its last path search
// returned; a dropped navigator has none.
TEST(FrameworkLegendSample, LastPathSearchResultOfEveryRouter)
{
    const struct
    {
        const char* options;
        int32_t routerType;
    } cases[] = {
        {"-route=no", 1}, {"-route=no", 2}, {"-route=c", 0}, {"-route=tc", 0}, {"-route=tech", 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.options << ", router type " << c.routerType);
        std::unique_ptr<CFramework> framework = MonacoFramework(c.options);
        if (!framework)
            GTEST_SKIP() << "the Monaco extract is not available";
        framework->SetRouterType(c.routerType);
        EXPECT_EQ(framework->LastPathSearchResult(), 0);
        ASSERT_EQ(
            framework->StartNavigation(7.4165, 43.7290, KCoordTypeDegrees, 7.4250, 43.7380, KCoordTypeDegrees).Code(),
            0u);
        EXPECT_NE(framework->LastPathSearchResult(), 0) << "router " << framework->ActiveRouterType();
        framework->SetRouterType(0);
        EXPECT_EQ(framework->LastPathSearchResult(), 0);
    }
}
