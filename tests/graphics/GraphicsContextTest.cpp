#include <gtest/gtest.h>

#include "ContourText.h"
#include "base/Result.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/DashedStroke.h"
#include "graphics/PaintServer.h"
#include "graphics/Palette.h"
#include "graphics/StrokeOutline.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

using Test::MakeContour;
using Test::MakeOutline;

// A context that records what reaches FillPath and StrokePath instead of drawing.
class TRecordingContext : public CGraphicsContext
{
public:
    explicit TRecordingContext(TRect bounds = TRect(0, 0, 100, 100)) :
        CGraphicsContext(CDrawingResources::CreateShared(), bounds)
    {
    }
    int32_t DrawBitmap(const CBitmap&, const TPoint&) override { return 0; }
    int32_t FillPath(const MPath& path) override
    {
        fills.emplace_back(path);
        return 0;
    }
    int32_t DrawTexture(const CTexture&, const TPointFP&, const TTransform&) override { return 0; }
    void Clear() override {}
    int32_t StrokePath(const MPath& path, const TTransform* transform, bool clip) override
    {
        if (!Stroke().dashArray)
            strokes.emplace_back(path);
        return CGraphicsContext::StrokePath(path, transform, clip);
    }
    using CGraphicsContext::SetChangeFlags;

    std::vector<COutline> fills;
    std::vector<COutline> strokes;
};

std::string Text(const MContour& contour)
{
    std::string text;
    for (size_t i = 0; i < contour.PointCount(); i++)
    {
        const TOutlinePoint p = contour.PointAt(i);
        text += (i ? " " : "") + std::to_string(p.x) + "," + std::to_string(p.y);
    }
    return text;
}

// The four bytes of a pixel in memory order (alpha, blue, green, red).
std::array<uint8_t, 4> Bytes(const CGraphicsContext& context, int32_t x, int32_t y)
{
    const CBitmap& bitmap = *const_cast<CGraphicsContext&>(context).Bitmap();
    const uint8_t* p = bitmap.Row(y) + 4 * x;
    return {p[0], p[1], p[2], p[3]};
}

using TBytes = std::array<uint8_t, 4>;

TStrokeStyle Style(double width, int32_t cap = KStrokeCapButt, int32_t join = KStrokeJoinRound,
                   std::vector<double> dashes = {}, bool dashed = false)
{
    TStrokeStyle style(TStrokeParameters{width, cap, join, 2});
    if (dashed)
        style.dashArray = CDashArray::CreateShared(std::move(dashes));
    return style;
}

TEST(GraphicsContext, DefaultsClipAndStrokeClipBox)
{
    TRecordingContext context;
    EXPECT_EQ(context.Clip(), TRect(0, 0, 100, 100));
    EXPECT_EQ(context.Color(), TColor(0xFF000000));
    EXPECT_EQ(context.Stroke().lineWidth, 1);
    EXPECT_EQ(context.Stroke().cap, KStrokeCapRound);
    EXPECT_EQ(context.Stroke().join, KStrokeJoinRound);
    EXPECT_EQ(context.Stroke().miterLimit, 2);
    EXPECT_EQ(context.ChangeFlags(), 0xFFFFFFFFu);

    // A clip outside the bounds becomes empty.
    context.SetChangeFlags(0);
    context.SetClip(TRect(200, 200, 300, 300));
    EXPECT_EQ(context.Clip(), TRect(200, 200, 100, 100));
    EXPECT_EQ(context.ChangeFlags(), uint32_t(KClipChanged));

    context.SetClip(TRect(10, 20, 30, 40));
    const struct
    {
        double width;
        TRect box;
    } cases[] = {{0.4, TRect(640, 1280, 1920, 2560)},
                 {0.5, TRect(576, 1216, 1984, 2624)},
                 {-0.5, TRect(704, 1344, 1856, 2496)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.width);
        context.SetStroke(Style(c.width));
        EXPECT_EQ(context.StrokeClipBox(), c.box);
    }
    // The unbounded clip stays unbounded in a perspective-free context only when the bounds
    // are unbounded too.
    TRecordingContext open(TRect::Unbounded());
    open.SetStroke(Style(10));
    EXPECT_EQ(open.StrokeClipBox(), TRect::Unbounded());
}

TEST(GraphicsContext, SettersSetFlagsOnlyForChanges)
{
    TRecordingContext context;
    context.SetChangeFlags(0);
    context.SetColor(TColor(0xFF000000));
    EXPECT_EQ(context.ChangeFlags(), 0u);
    auto server = std::make_shared<CRampGradient>();
    context.SetPaintServer(server);
    EXPECT_EQ(context.ChangeFlags(), uint32_t(KPaintChanged));
    context.SetChangeFlags(0);
    // The same colour with a server set drops the server.
    context.SetColor(TColor(0xFF000000));
    EXPECT_EQ(context.PaintServer(), nullptr);
    EXPECT_EQ(context.ChangeFlags(), uint32_t(KPaintChanged));
    context.SetChangeFlags(0);
    context.SetAlpha(0x80);
    EXPECT_EQ(context.Color(), TColor(0x80000000));
    context.SetBackgroundColor(TColor(0));
    EXPECT_EQ(context.ChangeFlags(), uint32_t(KPaintChanged));
    context.SetBackgroundColor(TColor(0xFFFFFFFF));
    EXPECT_EQ(context.ChangeFlags(), uint32_t(KPaintChanged | KBackgroundChanged));
}

TEST(GraphicsContext, FillRectAndFillAndStroke)
{
    TRecordingContext context;
    context.FillRect(TRect(1, 2, 3, 4));
    ASSERT_EQ(context.fills.size(), 1u);
    EXPECT_EQ(Text(context.fills[0].ContourAt(0)), "64,128 192,128 192,256 64,256");
    EXPECT_TRUE(context.fills[0].ContourAt(0).IsClosed());

    // A transparent fill draws only the border; the fill paint is put back.
    context.fills.clear();
    context.SetColor(TColor(0));
    const COutline square = MakeOutline("0,0 640,0 640,640 0,640", true);
    context.FillAndStroke(square, TPaint(TColor(0xFF0000FF)), nullptr);
    EXPECT_EQ(context.strokes.size(), 1u);
    EXPECT_EQ(context.fills.size(), 1u);
    EXPECT_EQ(context.Color(), TColor(0));
    // A transparent border draws only the fill; an identity transform is none.
    context.SetColor(TColor(0xFF00FF00));
    context.fills.clear();
    context.strokes.clear();
    const TTransform identity;
    context.FillAndStroke(square, TPaint(TColor(0)), &identity);
    EXPECT_TRUE(context.strokes.empty());
    ASSERT_EQ(context.fills.size(), 1u);
    EXPECT_EQ(context.fills[0].Bounds(), TRect(0, 0, 640, 640));
    // A transform's translation is in pixels.
    context.fills.clear();
    const TTransform moved(2, 0, 0, 2, 1, 0);
    context.FillAndStroke(square, TPaint(TColor(0)), &moved);
    EXPECT_EQ(context.fills[0].Bounds(), TRect(64, 0, 1344, 1280));

    TPoint point(7, 9);
    EXPECT_EQ(context.TransformRounded(point, 6), 0);
    EXPECT_EQ(point, TPoint(7, 9));
}

TEST(ColorContext, PixelsOfFillsAndRectangles)
{
    // A width of 0 and a height of -5 give one pixel.
    C32BitColorBitmapGraphicsContext tiny(CDrawingResources::CreateShared(), 0, -5);
    EXPECT_EQ(tiny.Bitmap()->Width(), 1);
    EXPECT_EQ(tiny.Bitmap()->Height(), 1);
    EXPECT_EQ(tiny.Bitmap()->Type(), uint32_t(KBitmapTypeColor32Bit));

    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 8, 4);
    context.SetColor(TColor(0xFF0000FF));
    // Pixel 1 fully covered, pixel 2 covered by a quarter.
    context.FillPath(MakeContour("64,0 128,0 128,64 64,64", true));
    context.FillPath(MakeContour("128,0 160,0 160,32 128,32", true));
    EXPECT_EQ(Bytes(context, 1, 0), (TBytes{0xFF, 0, 0, 0xFF}));
    EXPECT_EQ(Bytes(context, 2, 0), (TBytes{0x40, 0, 0, 0x40}));
    EXPECT_EQ(Bytes(context, 0, 0), (TBytes{0, 0, 0, 0}));

    // White at coverage 128 over opaque black.
    context.SetColor(TColor(0xFF000000));
    context.FillRect(TRect(0, 1, 8, 2));
    context.SetColor(TColor(0xFFFFFFFF));
    context.FillPath(MakeContour("0,64 32,64 32,128 0,128", true));
    EXPECT_EQ(Bytes(context, 0, 1), (TBytes{255, 128, 128, 128}));
    // A white pen of alpha 128 over a transparent pixel, through paths and rectangles.
    context.SetAlpha(128);
    context.FillPath(MakeContour("0,128 64,128 64,192 0,192", true));
    context.FillRect(TRect(1, 2, 2, 3));
    EXPECT_EQ(Bytes(context, 0, 2), (TBytes{128, 128, 128, 128}));
    EXPECT_EQ(Bytes(context, 1, 2), (TBytes{128, 128, 128, 128}));

    context.Clear();
    EXPECT_EQ(Bytes(context, 1, 0), (TBytes{0, 0, 0, 0}));
}

TEST(ColorContext, SizesNoBitmapCanTakeFailWithOverflow)
{
    // Rows of more than 2^31 bytes, and more pixels than a bitmap holds; nothing is allocated.
    const std::pair<int32_t, int32_t> sizes[] = {{INT32_MAX, 1}, {600000000, 1}, {1, INT32_MAX}, {100000, 100000}};
    for (const auto& [width, height] : sizes)
    {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        try
        {
            C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), width, height);
            ADD_FAILURE() << "made";
        }
        catch (const TResult& code)
        {
            EXPECT_EQ(code.Code(), uint32_t(KErrorOverflow));
        }
    }
}

TEST(ColorContext, WideContextsStayInsideTheBitmap)
{
    // Columns beyond 32767 are carried in full; nothing is written outside the bitmap.
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 40000, 2);
    context.SetColor(TColor(0xFF0000FF));
    context.FillPath(MakeContour("2559360,0 2560640,0 2560640,64 2559360,64", true));
    EXPECT_EQ(Bytes(context, 39989, 0)[0], 0);
    EXPECT_EQ(Bytes(context, 39990, 0)[0], 255);
    EXPECT_EQ(Bytes(context, 39999, 0)[0], 255);
    EXPECT_EQ(Bytes(context, 39999, 1)[0], 0);
    for (int32_t x = 0; x < 39989; x += 997)
        EXPECT_EQ(Bytes(context, x, 0)[0], 0) << x;
}

TEST(ColorContext, Shadow)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 10, 10);
    TColor color;
    double blur;
    TPointFP offset;
    context.SetShadow(TColor(0xFFFFFFFF), -2, TPointFP(0, 0));
    context.GetShadow(color, blur, offset);
    EXPECT_EQ(blur, 0);
    context.SetShadow(TColor(0xFFFFFFFF), 1.5, TPointFP(2.4, -2.5));
    EXPECT_EQ(context.ShadowPixelOffset(), TPoint(0, -5));

    // An opaque pen draws a white halo around an 8-bit mask; a translucent one none.
    CBitmap mask(KBitmapTypeMono8Bit, 1, 1);
    mask.Pixels()[0] = 255;
    context.SetShadow(TColor(0xFFFFFFFF), 1, TPointFP(0, 0));
    context.DrawBitmap(mask, TPoint(5, 5));
    EXPECT_EQ(Bytes(context, 5, 5), (TBytes{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(context, 4, 5), (TBytes{162, 162, 162, 162}));
    context.Clear();
    context.SetAlpha(128);
    context.DrawBitmap(mask, TPoint(5, 5));
    EXPECT_EQ(Bytes(context, 4, 5), (TBytes{0, 0, 0, 0}));
}

// ClearDrawn leaves the same transparent bitmap as Clear after every kind of drawing, also
// when the bitmap was handed out and changed, and in a context never cleared before; glows drawn from one mask twice (the second
// from the kept blur) are the same pixels as from a fresh context.
TEST(ColorContext, ClearDrawnClearsAllThatWasDrawnAndGlowsRepeat)
{
    const auto resources = CDrawingResources::CreateShared();
    CBitmap mask(KBitmapTypeMono8Bit, 3, 4);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 3; x++)
            mask.Row(y)[x] = uint8_t(40 * (x + y) + 15);
    auto transparent = [](C32BitColorBitmapGraphicsContext& context) {
        const CBitmap& b = context.Pixels();
        for (int32_t y = 0; y < b.Height(); y++)
            for (int32_t x = 0; x < b.Width() * 4; x++)
                if (b.Row(y)[x])
                    return false;
        return true;
    };
    const std::function<void(C32BitColorBitmapGraphicsContext&)> drawings[] = {
        [](C32BitColorBitmapGraphicsContext& c) { c.FillPath(MakeOutline("320,320 2560,512 1920,2240", true)); },
        [](C32BitColorBitmapGraphicsContext& c) { c.FillRect(TRect(50, 2, 60, 9)); },
        [&](C32BitColorBitmapGraphicsContext& c) {
            c.SetShadow(TColor(0xFFFFFFFF), 1.5, TPointFP(1, 1));
            c.DrawBitmap(mask, TPoint(58, 58));
        },
        [](C32BitColorBitmapGraphicsContext& c) { c.MarkRect(TRect(0, 0, 3, 3), 7); },
        [](C32BitColorBitmapGraphicsContext& c) { c.MarkPath(MakeOutline("640,2560 3840,2560 3840,3840", true), 2); },
        [](C32BitColorBitmapGraphicsContext& c) { c.Bitmap()->Row(63)[4 * 63] = 9; },
    };
    for (size_t i = 0; i < std::size(drawings); i++)
    {
        SCOPED_TRACE(testing::Message() << "drawing " << i);
        C32BitColorBitmapGraphicsContext context(resources, 64, 64);
        context.SetColor(TColor(0xFF204060));
        // A new context keeps the box of what it draws from the start, as a cleared one.
        if (i % 2)
            context.ClearDrawn();
        drawings[i](context);
        drawings[(i + 1) % std::size(drawings)](context);
        EXPECT_FALSE(transparent(context));
        context.ClearDrawn();
        EXPECT_TRUE(transparent(context));
    }

    auto glow = [&](C32BitColorBitmapGraphicsContext& context, const TPoint& at) {
        context.SetColor(TColor(0xFF000000));
        context.SetShadow(TColor(0xFFFFFFFF), 1.5, TPointFP(0, 0));
        context.DrawBitmap(mask, at);
    };
    C32BitColorBitmapGraphicsContext twice(resources, 40, 20), once(resources, 40, 20);
    glow(twice, TPoint(4, 4));
    glow(twice, TPoint(24, 4));
    glow(once, TPoint(24, 4));
    for (int32_t y = 0; y < 20; y++)
        EXPECT_EQ(std::memcmp(twice.Pixels().Row(y) + 4 * 20, once.Pixels().Row(y) + 4 * 20, 4 * 20), 0) << y;
    for (int32_t y = 0; y < 20; y++)
        EXPECT_EQ(std::memcmp(twice.Pixels().Row(y), once.Pixels().Row(y) + 4 * 20, 4 * 20), 0) << y;
}

// A context showing part of a view draws, marks and tests in that part exactly as a context
// of the whole view does there, for drawings that cross the part's edges, and clears it
// whole with ClearDrawn.
TEST(ColorContext, PartialViewMatchesTheWholeViewInItsPart)
{
    const auto resources = CDrawingResources::CreateShared();
    const TRect part(14, 11, 34, 27);
    C32BitColorBitmapGraphicsContext whole(resources, 48, 40), partial(resources, 20, 16);
    partial.SetPartialView(TRect(0, 0, 48, 40), TPoint(part.minX, part.minY));
    EXPECT_EQ(partial.Clip(), TRect(0, 0, 48, 40));
    CBitmap mask(KBitmapTypeMono8Bit, 5, 4), picture(KBitmapTypeColor32Bit, 6, 3);
    for (int32_t y = 0; y < 4; y++)
        for (int32_t x = 0; x < 5; x++)
            mask.Row(y)[x] = uint8_t(50 * x + 20 * y);
    for (int32_t i = 0; i < 6 * 3 * 4; i++)
        picture.Pixels()[i] = uint8_t(i % 4 == 0 ? (i % 8 ? 255 : 128) : 37 * i);
    const CBitmapTexture texture(&mask);
    const auto gradient = std::make_shared<CLinearGradient>(TPoint(0, 0), TPoint(48, 40), TColor(0xFFFF0000),
                                                            TColor(0xFF0000FF));
    const std::function<void(C32BitColorBitmapGraphicsContext&)> drawings[] = {
        [](C32BitColorBitmapGraphicsContext& c) {
            c.SetColor(TColor(0xFF204060));
            c.FillPath(MakeOutline("640,320 2600,900 1500,2200", true));
        },
        [](C32BitColorBitmapGraphicsContext& c) {
            c.SetColor(TColor(0x80A0C0E0));
            c.FillRect(TRect(10, 20, 30, 35));
        },
        [&](C32BitColorBitmapGraphicsContext& c) {
            c.SetPaintServer(gradient);
            c.FillPath(MakeOutline("1800,500 2900,1300 2000,2400", true));
            c.SetPaintServer(nullptr);
        },
        [&](C32BitColorBitmapGraphicsContext& c) {
            c.SetColor(TColor(0xFF000000));
            c.SetShadow(TColor(0xFFFFFFFF), 1.5, TPointFP(1, 1));
            c.DrawBitmap(mask, TPoint(31, 9));
            c.SetShadow(TColor(0), 0, TPointFP(0, 0));
        },
        [&](C32BitColorBitmapGraphicsContext& c) { c.DrawBitmap(picture, TPoint(11, 24)); },
        [&](C32BitColorBitmapGraphicsContext& c) { c.DrawBitmapInColor(picture, TPoint(30, 25)); },
        [&](C32BitColorBitmapGraphicsContext& c) {
            c.SetColor(TColor(0xFF00FF00));
            c.DrawTexture(texture, TPointFP(12, 10), TTransform(2, 0, 0, 2, 0, 0));
        },
        [](C32BitColorBitmapGraphicsContext& c) {
            c.MarkRect(TRect(30, 12, 40, 14), 6);
            c.MarkPath(MakeOutline("2000,1600 2400,1700 2200,1900", true), 3);
        },
    };
    for (const auto& drawing : drawings)
    {
        drawing(whole);
        drawing(partial);
    }
    for (int32_t y = part.minY; y < part.maxY; y++)
        EXPECT_EQ(std::memcmp(partial.Pixels().Row(y - part.minY), whole.Pixels().Row(y) + 4 * part.minX,
                              size_t(4 * part.Width())),
                  0)
            << "row " << y;
    // Tests inside the part, free and not, at several levels.
    const TRect rects[] = {{15, 12, 17, 14}, {31, 12, 33, 13}, {28, 16, 30, 18}, {20, 20, 22, 22}};
    for (const TRect& r : rects)
        for (const uint8_t z : {1, 4, 7})
        {
            SCOPED_TRACE(testing::Message() << r.minX << "," << r.minY << " z " << int(z));
            EXPECT_EQ(partial.TestRect(r, false, z), whole.TestRect(r, false, z));
            const CContour box = MakeContour(std::to_string(r.minX * 64) + "," + std::to_string(r.minY * 64) + " " +
                                                 std::to_string(r.maxX * 64) + "," + std::to_string(r.minY * 64) +
                                                 " " + std::to_string(r.maxX * 64) + "," +
                                                 std::to_string(r.maxY * 64),
                                             true);
            EXPECT_EQ(partial.TestPath(box, z), whole.TestPath(box, z));
            EXPECT_EQ(partial.TestBitmap(mask, TPoint(r.minX, r.minY), false),
                      whole.TestBitmap(mask, TPoint(r.minX, r.minY), false));
        }
    // Unclipped, a box or bitmap reaching past the part collides even where the part is empty:
    // it cannot see what lies beyond its edge.
    C32BitColorBitmapGraphicsContext empty(resources, 20, 16);
    empty.SetPartialView(TRect(0, 0, 48, 40), TPoint(part.minX, part.minY));
    for (const TPoint at : {TPoint(12, 20), TPoint(31, 25), TPoint(20, 9), TPoint(20, 15)})
    {
        SCOPED_TRACE(testing::Message() << at.x << "," << at.y);
        const int32_t past = at == TPoint(20, 15) ? 0 : 1;
        EXPECT_EQ(empty.TestRect(TRect(at.x, at.y, at.x + 5, at.y + 4), false, 1), past);
        EXPECT_EQ(empty.TestBitmap(mask, at, false), past);
    }
    // Nothing of the bitmap is left after ClearDrawn, also when the origin moved since.
    partial.SetPartialView(TRect(0, 0, 48, 40), TPoint(0, 0));
    partial.ClearDrawn();
    for (int32_t y = 0; y < 16; y++)
        for (int32_t x = 0; x < 20 * 4; x++)
            ASSERT_EQ(partial.Pixels().Row(y)[x], 0) << x / 4 << "," << y;
}

TEST(ColorContext, BitmapsAndTextures)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 4, 4);
    // Palette index 0 leaves the pixel whatever entry 0 holds.
    CBitmap indexed(KBitmapTypePalette8Bit, 2, 1, 0,
                    CPalette::CreateShared({TColor(0xFF00FF00), TColor(0xFFFF0000)}));
    context.FillRect(TRect(0, 0, 4, 4));
    indexed.Pixels()[1] = 1;
    context.DrawBitmap(indexed, TPoint(0, 0));
    EXPECT_EQ(Bytes(context, 0, 0), (TBytes{255, 0, 0, 0}));
    EXPECT_EQ(Bytes(context, 1, 0), (TBytes{255, 255, 0, 0}));

    // Failures: an index beyond the palette, a type not drawn, a texture without a bitmap,
    // a transform without an inverse.
    struct TNoBitmap : CTexture
    {
        const CBitmap* Bitmap() const override { return nullptr; }
        TRect Bounds() const override { return TRect(0, 0, 1, 1); }
        bool IsEmpty() const override { return false; }
    };
    CBitmap coverage(KBitmapTypeMono8Bit, 2, 2);
    const CBitmapTexture texture(&coverage);
    indexed.Pixels()[0] = 2;
    const std::vector<std::pair<const char*, std::function<void()>>> failures = {
        {"index", [&] { context.DrawBitmap(indexed, TPoint(0, 0)); }},
        {"type", [&] { context.DrawBitmap(CBitmap(KBitmapTypeMono16Bit, 1, 1), TPoint(0, 0)); }},
        {"texture", [&] { context.DrawTexture(TNoBitmap(), TPointFP(0, 0), TTransform()); }},
        {"singular", [&] { context.DrawTexture(texture, TPointFP(0, 0), TTransform(1, 2, 2, 4, 0, 0)); }}};
    const uint32_t codes[] = {KErrorCorrupt, KErrorUnimplemented, KErrorUnimplemented, KErrorNoInverse};
    for (size_t i = 0; i < failures.size(); i++)
    {
        SCOPED_TRACE(failures[i].first);
        try
        {
            failures[i].second();
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& e)
        {
            EXPECT_EQ(e.Code(), codes[i]);
        }
    }

    // A texture is drawn only where something was drawn before (background 0).
    context.Clear();
    coverage.Pixels()[0] = 255;
    context.SetColor(TColor(0xFF0000FF));
    context.DrawTexture(texture, TPointFP(0, 0), TTransform());
    EXPECT_EQ(Bytes(context, 0, 0), (TBytes{0, 0, 0, 0}));
    context.SetColor(TColor(0xFF00FF00));
    context.FillRect(TRect(0, 0, 1, 1));
    context.SetColor(TColor(0xFF0000FF));
    context.DrawTexture(texture, TPointFP(0, 0), TTransform());
    EXPECT_EQ(Bytes(context, 0, 0), (TBytes{255, 0, 0, 255}));

    // Recolouring: black takes the pen colour, white stays white.
    CBitmap picture(KBitmapTypeColor32Bit, 2, 1);
    const uint8_t pixels[8] = {255, 0, 0, 0, 255, 255, 255, 255};
    std::copy(pixels, pixels + 8, picture.Pixels());
    context.DrawBitmapInColor(picture, TPoint(2, 2));
    EXPECT_EQ(Bytes(context, 2, 2), (TBytes{255, 0, 0, 255}));
    EXPECT_EQ(Bytes(context, 3, 2), (TBytes{255, 255, 255, 255}));
}

// --- Strokes ---

TEST(ContextStroke, OutlinesOfTheStrokeStyle)
{
    CEnvelope envelope;
    StrokeToEnvelope(envelope, MakeContour("0,0 640,0"), Style(2));
    EXPECT_EQ(Text(envelope.ContourAt(0)), "0,64 640,64 640,-64 0,-64 0,64");
    StrokeToEnvelope(envelope, MakeContour("0,0 640,0"), Style(2, KStrokeCapSquare));
    EXPECT_EQ(envelope.Bounds(), TRect(-64, -64, 704, 64));
    // The dash array plays no part in the outline.
    StrokeToEnvelope(envelope, MakeContour("0,0 640,0"), Style(2, KStrokeCapButt, KStrokeJoinRound, {1, 1}, true));
    EXPECT_EQ(envelope.ContourCount(), 1u);
}

TEST(ContextStroke, ScalingTransformScalesTheWidth)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 20, 20);
    context.SetColor(TColor(0xFF0000FF));
    context.SetStroke(Style(1));
    const TTransform twice(2, 0, 0, 2, 0, 0);
    context.StrokePath(MakeContour("64,320 576,320"), &twice, true);
    // Rows 9 and 10 are covered, 8 and 11 not: 2 pixels wide at y = 10.
    EXPECT_EQ(Bytes(context, 5, 9)[0], 255);
    EXPECT_EQ(Bytes(context, 5, 10)[0], 255);
    EXPECT_EQ(Bytes(context, 5, 8)[0], 0);
    EXPECT_EQ(Bytes(context, 5, 11)[0], 0);
    // An identity transform is the same as none.
    C32BitColorBitmapGraphicsContext plain(CDrawingResources::CreateShared(), 20, 20);
    C32BitColorBitmapGraphicsContext identity(CDrawingResources::CreateShared(), 20, 20);
    const TTransform none;
    plain.StrokePath(MakeContour("64,64 900,700 100,1000"), nullptr, true);
    identity.StrokePath(MakeContour("64,64 900,700 100,1000"), &none, true);
    EXPECT_EQ(std::vector<uint8_t>(plain.Bitmap()->Pixels(), plain.Bitmap()->Pixels() + 1600),
              std::vector<uint8_t>(identity.Bitmap()->Pixels(), identity.Bitmap()->Pixels() + 1600));
}

// The runs of covered pixels (alpha 128 or more) of a row.
std::vector<std::pair<int32_t, int32_t>> Runs(const CGraphicsContext& context, int32_t y)
{
    std::vector<std::pair<int32_t, int32_t>> runs;
    const CBitmap& bitmap = *const_cast<CGraphicsContext&>(context).Bitmap();
    for (int32_t x = 0; x < bitmap.Width(); x++)
        if (bitmap.Row(y)[4 * x] >= 128)
        {
            if (!runs.empty() && runs.back().second == x)
                runs.back().second = x + 1;
            else
                runs.emplace_back(x, x + 1);
        }
    return runs;
}

TEST(ContextStroke, DashesFollowThePathAcrossVertices)
{
    const std::vector<std::pair<int32_t, int32_t>> seven = {{0, 10},  {15, 25}, {30, 40}, {45, 55},
                                                            {60, 70}, {75, 85}, {90, 100}};
    std::string polyline;
    for (int32_t i = 0; i <= 25; i++)
        polyline += std::to_string(i * 256) + ",352 ";
    const struct
    {
        const char* name;
        CContour line;
    } cases[] = {{"one segment", MakeContour("0,352 6400,352")}, {"25 segments", MakeContour(polyline)}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 110, 10);
        context.SetStroke(Style(2, KStrokeCapButt, KStrokeJoinRound, {10, 5}, true));
        EXPECT_EQ(context.StrokePath(c.line, nullptr, true), 0);
        EXPECT_EQ(Runs(context, 5), seven);
        // The dash array is back after the stroke.
        EXPECT_NE(context.Stroke().dashArray, nullptr);
    }
}

TEST(ContextStroke, DashPatterns)
{
    // (0, 0): a zero-length dash at every pixel (a gap of 0 counts as 1).
    TRecordingContext context(TRect(0, 0, 100, 100));
    context.SetStroke(Style(1, KStrokeCapRound, KStrokeJoinRound, {0, 0}, true));
    context.StrokePath(MakeContour("0,320 640,320"), nullptr, true);
    ASSERT_EQ(context.strokes.size(), 10u);
    for (size_t i = 0; i < context.strokes.size(); i++)
        EXPECT_EQ(Text(context.strokes[i].ContourAt(0)),
                  std::to_string(64 * i) + ",320 " + std::to_string(64 * i) + ",320");

    // Elements far below a pixel count as 1/16 pixel: 16 dashes a pixel, not millions.
    context.strokes.clear();
    context.SetStroke(Style(1, KStrokeCapRound, KStrokeJoinRound, {1e-9, 1e-9}, true));
    context.StrokePath(MakeContour("0,320 640,320"), nullptr, true);
    EXPECT_EQ(context.strokes.size(), 80u);

    // An empty array draws nothing.
    context.strokes.clear();
    context.fills.clear();
    context.SetStroke(Style(1, KStrokeCapRound, KStrokeJoinRound, {}, true));
    EXPECT_EQ(context.StrokePath(MakeContour("0,320 640,320"), nullptr, true), 0);
    EXPECT_TRUE(context.strokes.empty());
    EXPECT_TRUE(context.fills.empty());

    // Each contour restarts the pattern, and so does re-entering the clip: the line leaves
    // the clip (grown by the width, to y = 11) downwards at x = 30 and comes back at x = 40.
    context.SetClip(TRect(0, 0, 100, 10));
    context.SetStroke(Style(1, KStrokeCapButt, KStrokeJoinRound, {10, 5}, true));
    context.StrokePath(MakeOutline("0,320 1920,320 1920,3200 2560,3200 2560,320 6400,320"), nullptr, true);
    std::vector<std::string> starts;
    for (const COutline& dash : context.strokes)
        starts.push_back(Text(dash.ContourAt(0)).substr(0, Text(dash.ContourAt(0)).find(' ')));
    EXPECT_EQ(starts.front(), "0,320");
    EXPECT_NE(std::find(starts.begin(), starts.end(), "2560,704"), starts.end());
    context.strokes.clear();
    context.StrokePath(MakeOutline("0,0 100,0|0,64 1000,64"), nullptr, true);
    ASSERT_GE(context.strokes.size(), 2u);
    EXPECT_EQ(Text(context.strokes[1].ContourAt(0)).substr(0, 4), "0,64");
}

// Through a transform the dashes are cut against the clip taken back into the path's
// units: a long line that leaves a 64-pixel context makes only the dashes near it, not one
// for every 12 units of its million (83,000 before), and the visible ones keep their places.
TEST(ContextStroke, ScaledDashesAreMadeOnlyNearTheClip)
{
    const struct
    {
        const char* name;
        TTransform transform;
        size_t most;
    } cases[] = {
        {"scaled by 1/2", TTransform(0.5, 0, 0, 0.5, 0, 0), 20},
        {"turned and scaled", TTransform(0.4, 0.3, -0.3, 0.4, 10, 10), 40},
        {"squeezed to a line", TTransform(0.5, 0, 0, 0, 0, 0), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRecordingContext context(TRect(0, 0, 64, 64));
        context.SetStroke(Style(1, KStrokeCapButt, KStrokeJoinRound, {8, 4}, true));
        EXPECT_EQ(context.StrokePath(MakeContour("0,640 64000000,640"), &c.transform, false), 0);
        EXPECT_LE(context.strokes.size(), c.most);
        if (c.most > 0)
        {
            ASSERT_FALSE(context.strokes.empty());
            EXPECT_EQ(Text(context.strokes[0].ContourAt(0)), "0,640 512,640");
        }
    }
}

// Elements are at least 1/16 of a pixel of the picture as well as 1/16 of a unit of the path:
// a pattern of units drawn at 1/100 makes at most 16 dashes a pixel (3,200 along 64 pixels
// before), and a pattern drawn larger keeps its lengths.
TEST(ContextStroke, DashesOfAScaledDrawingAreAtLeastASixteenthOfAPixel)
{
    TRecordingContext small(TRect(0, 0, 64, 64));
    small.SetStroke(Style(1, KStrokeCapButt, KStrokeJoinRound, {1, 1}, true));
    const TTransform hundredth(0.01, 0, 0, 0.01, 0, 0);
    small.StrokePath(MakeContour("0,64 409600,64"), &hundredth, false);
    EXPECT_GE(small.strokes.size(), 400u);
    EXPECT_LE(small.strokes.size(), 64u * 8);

    TRecordingContext large(TRect(0, 0, 64, 64));
    large.SetStroke(Style(1, KStrokeCapButt, KStrokeJoinRound, {1, 1}, true));
    const TTransform twice(2, 0, 0, 2, 0, 0);
    large.StrokePath(MakeContour("0,64 2048,64"), &twice, false);
    EXPECT_EQ(large.strokes.size(), 16u);
}

// A line of which every dash is drawn (here: no clip; in a picture, a line so wide that every
// dash reaches into it) is cut into at most MostDashes dashes: the stroke ends with 17 there
// (a line of 2^24 pixels in dashes of a pixel made 8 million dashes before), while a line of
// no more dashes than that is drawn whole. The wider the part of a dash the clip can show,
// the fewer dashes a stroke may make.
TEST(ContextStroke, DashesOfOneStrokeAreBounded)
{
    EXPECT_GT(CDashedStrokeTraverser::MostDashes(1, TRect::Unbounded()), 200000);
    const int64_t most = CDashedStrokeTraverser::MostDashes(130, TRect::Unbounded());
    EXPECT_GT(most, 900);
    EXPECT_LT(CDashedStrokeTraverser::MostDashes(1e9, TRect(0, 0, 64, 26)), 5000);
    EXPECT_EQ(CDashedStrokeTraverser::MostDashes(1e9, TRect(0, 0, 64, 26)),
              CDashedStrokeTraverser::MostDashes(100, TRect(0, 0, 64, 26)));
    const struct
    {
        const char* name;
        int32_t pixels;
        int32_t code;
        size_t strokes;
    } cases[] = {
        {"a short line", 64, 0, 32},
        {"a line of the most dashes", int32_t(2 * most), 0, size_t(most)},
        {"a longer line", 1 << 24, int32_t(KErrorOverflow), size_t(most)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TRecordingContext context(TRect::Unbounded());
        context.SetStroke(Style(130, KStrokeCapButt, KStrokeJoinRound, {1, 1}, true));
        const std::string line = "0,64 " + std::to_string(int64_t(c.pixels) * 64) + ",64";
        EXPECT_EQ(context.StrokePath(MakeContour(line.c_str()), nullptr, false), c.code);
        EXPECT_EQ(context.strokes.size(), c.strokes);
    }
}

} // namespace
} // namespace Galdrimon
