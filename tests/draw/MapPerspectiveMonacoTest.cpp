// Monaco drawn as a tilted view: the picture the perspective context makes from the program's
// compiled map, written as PNG.
#include "SkelborMonaco.h"
#include "TestMapStyle.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

constexpr int32_t KWidth = 512, KHeight = 384;

// A view looking north, tilted 45 degrees from straight down, with the eye as high as the
// picture and placed back so that it looks at the picture's centre.
TPerspectiveView TiltedView()
{
    TPerspectiveView view;
    view.eyeZ = KHeight;
    view.eyeX = KWidth / 2.0;
    view.eyeY = KHeight / 2.0 + KHeight / std::tan(45 * std::numbers::pi / 180);
    view.azimuth = 0;
    view.declination = 45;
    view.fieldOfView = 60;
    view.viewportMaxX = KWidth;
    view.viewportMaxY = KHeight;
    return view;
}

struct TDrawn
{
    std::vector<uint8_t> png;
    CBitmap bitmap;
};

// The harbour at 1:10,000, in a new view each time, flat or tilted.
TDrawn DrawMonaco(const std::string& path, bool tilted)
{
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    CMap map(engine, {database}, KWidth, KHeight);
    UseTestMapStyle(map, false);
    map.SetScaleDenominator(10000);
    map.SetViewPosition(TPointFP(7.4235, 43.7365), KCoordTypeDegrees, TPointFP(0, 0), false);
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), KWidth, KHeight);
    if (tilted)
    {
        CPerspectiveGraphicsContext perspective(target, TiltedView());
        // The tilted view shows ground beyond the flat picture's far edge.
        EXPECT_GT(perspective.Bounds().Height(), KHeight);
        target.Clear();
        map.Draw(perspective, nullptr);
    }
    else
        map.Draw(target, nullptr);
    CMemoryOutputStream stream;
    TResult result;
    target.Bitmap()->WritePng(result, stream, false);
    EXPECT_FALSE(result);
    return {stream.Data(), *target.Bitmap()};
}

} // namespace

TEST(MapPerspectiveMonaco, TiltedPictureIsDrawnAndTheSameEachTime)
{
    const std::string path = CompiledMonacoMap("-route=no");
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";

    const TDrawn tilted = DrawMonaco(path, true);
    const TDrawn again = DrawMonaco(path, true);
    const TDrawn flat = DrawMonaco(path, false);
    ASSERT_EQ(tilted.bitmap.Width(), KWidth);
    ASSERT_EQ(tilted.bitmap.Height(), KHeight);
    EXPECT_EQ(tilted.png, again.png) << "the same view gives the same bytes";

    // The map fills the picture with its colours, and the tilt moves most of them.
    std::set<uint32_t> colours;
    size_t differing = 0, empty = 0;
    for (int32_t y = 0; y < KHeight; y++)
        for (int32_t x = 0; x < KWidth; x++)
        {
            const uint8_t* p = tilted.bitmap.Row(y) + x * 4;
            const uint8_t* q = flat.bitmap.Row(y) + x * 4;
            colours.insert(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
            differing += !std::equal(p, p + 4, q);
            empty += p[0] == 0;
        }
    EXPECT_GT(colours.size(), 20u);
    EXPECT_LT(empty, size_t(KWidth) * KHeight / 100) << "the ground reaches every part of the picture";
    EXPECT_GT(differing, size_t(KWidth) * KHeight / 4) << "the tilted picture is not the flat one";
    EXPECT_NE(tilted.png, flat.png);
}

// Views along the horizon see ground up to the 32-bit limits of the drawing surface: every
// step that turns map units into pixels (the display rectangle, label positions, label boxes)
// must stay in range. Run in the UndefinedBehaviorSanitizer build, where an overflow ends the
// test; elsewhere the pictures must still be drawn.
TEST(MapPerspectiveMonaco, ViewsAlongTheHorizonDrawWithoutOverflow)
{
    const std::string path = CompiledMonacoMap("-route=no");
    if (path.empty())
        GTEST_SKIP() << "the Monaco sample data is absent";
    constexpr int32_t KWideWidth = 8000, KWideHeight = 240;
    auto engine = CEngine::CreateShared();
    engine->AddMapDataAccessor(std::make_unique<CType1MapDataAccessor>());
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
    std::shared_ptr<CMapDataBase> database = engine->OpenMapDataBase(CString(path));
    for (const double declination : {0.0, -5.0})
        for (const double fieldOfView : {22.5, 179.9, 180.0})
        {
            SCOPED_TRACE(testing::Message() << "declination " << declination << ", field of view " << fieldOfView);
            CMap map(engine, {database}, KWideWidth, KWideHeight);
            UseTestMapStyle(map);
            map.SetScaleDenominator(5000);
            map.SetViewPosition(TPointFP(7.4235, 43.7365), KCoordTypeDegrees, TPointFP(0, 0), false);
            C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(engine), KWideWidth, KWideHeight);
            TPerspectiveView view;
            view.eyeX = KWideWidth / 2.0;
            view.eyeY = KWideHeight;
            view.eyeZ = 40;
            view.declination = declination;
            view.fieldOfView = fieldOfView;
            view.viewportMaxX = KWideWidth;
            view.viewportMaxY = KWideHeight;
            CPerspectiveGraphicsContext perspective(target, view);
            target.Clear();
            map.Draw(perspective, nullptr);
            ASSERT_EQ(target.Bitmap()->Width(), KWideWidth);
        }
}
