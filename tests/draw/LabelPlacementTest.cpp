// Single label attempts: the test draw against the label buffer, the replay of the text's
// glyphs, duplicates, label colours from attributes and the copy-fit variants.
#include "CodeStyle.h"
#include "ContourText.h"
#include "LandDataBase.h"

#include "draw/Engine.h"
#include "draw/LabelState.h"
#include "draw/Map.h"
#include "draw/MapDrawer.h"
#include "draw/MapStyle.h"
#include "graphics/Bitmap.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/Icon.h"
#include "graphics/TextBox.h"
#include "mapdata/BasicMapObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace Galdrimon
{
namespace
{

// The value holds alpha, blue, green and red from the top byte down, so red is the lowest byte and
// blue the third. Covered and Bluish take pixels apart in the same way.
constexpr TColor KRed{0xFF0000FF};
constexpr TColor KBlue{0xFFFF0000};

// An icon that is a short text in blue, drawn like the text icons of styles: through text
// drawing, so its glyphs go into the engine's ring too.
class TTextIcon : public CIcon
{
public:
    TTextIcon(std::shared_ptr<MTypefaceSource> engine, const char* text) : m_text(text)
    {
        TFontSpec fontSpec;
        fontSpec.SetSize(12);
        m_font = TFont(std::move(engine), fontSpec);
    }
    // Ignores the colour argument and draws in blue, so that Bluish can tell icon pixels from the
    // black or red ones of a label.
    int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor) override
    {
        context.SetColor(KBlue);
        TTextMetrics metrics;
        return DrawText(m_font, &context, m_text, point, TTextParam(), metrics);
    }
    // Reports a free place whatever the buffer holds, so the icon itself does not make an attempt
    // fail.
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    // The icon claims 30 pixels to the right of its point, wider than a short text needs;
    // PointLabelBesideItsIcon relies on this for where the label starts.
    TRect Bounds() const override { return TRect(0, -12, 30, 4); }
    int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override { return 0; }
    double LeftEdge() const override { return 0; }

private:
    CString m_text;
    TFont m_font;
};

class LabelPlacement : public ::testing::Test
{
protected:
    // The accessor is added before the font file is loaded, and the engine is complete before map
    // and target are made from it. Map and target are both 200 by 100 pixels, the area that the
    // pixel coordinates in the tests refer to.
    LabelPlacement() : engine(CEngine::CreateShared())
    {
        engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
        engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
        map = std::make_unique<CMap>(
            engine, std::vector<std::shared_ptr<CMapDataBase>>{Galdrimon::Test::MakeLandDataBase()}, 200, 100);
        // The style callback adds nothing, so what appears in the label buffer comes from the
        // tests' own style and layer.
        Galdrimon::Test::UseCodeStyle(*map, [](CMapStyle&, const TStyleSheetHandlerContext&) {});
        target = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(engine), 200, 100);
        style.font.SetSize(12);
        style.textCase = KLabelCaseNone;
        style.labelFormat = CString("name");
        // A glow would cover pixels around the glyphs and upset the pixel counts.
        style.glowWidth = 0;
        layer.label.enabled = 0;
    }

    CBasicMapObject Object(const char* name, const char* colour = nullptr) const
    {
        CBasicMapObject object(MakeLayerName("a"), KMapObjectPoint, nullptr);
        object.SetStringAttribute(CString("name"), CString(name));
        if (colour)
            object.SetStringAttribute(CString("c"), CString(colour));
        return object;
    }

    // Pixels of the label buffer with any alpha, inside the rectangle.
    int32_t Covered(const TRect& rect)
    {
        int32_t n = 0;
        CBitmap& bitmap = *map->BitmapContext().Bitmap();
        // Minimum edges are included and maximum edges are not, and the rectangle must lie within
        // the bitmap. The shift binds tighter than !=, so each pixel adds 0 or 1.
        for (int32_t y = rect.minY; y < rect.maxY; ++y)
            for (int32_t x = rect.minX; x < rect.maxX; ++x)
                n += bitmap.PixelColor(uint32_t(x), uint32_t(y)).value >> 24 != 0;
        return n;
    }
    // Pixels of the label buffer whose colour is mostly blue (the icon's), inside the rectangle.
    int32_t Bluish(const TRect& rect)
    {
        int32_t n = 0;
        CBitmap& bitmap = *map->BitmapContext().Bitmap();
        for (int32_t y = rect.minY; y < rect.maxY; ++y)
            for (int32_t x = rect.minX; x < rect.maxX; ++x)
            {
                const TColor c = bitmap.PixelColor(uint32_t(x), uint32_t(y));
                // Pale edge pixels of smoothed glyphs fail the alpha or the blue limit, so only
                // solid icon pixels count.
                n += (c.value >> 24) > 128 && ((c.value >> 16) & 0xFF) > 128 && (c.value & 0xFF) < 64;
            }
        return n;
    }

    std::shared_ptr<CEngine> engine;
    std::unique_ptr<CMap> map;
    std::unique_ptr<C32BitColorBitmapGraphicsContext> target;
    // The usual order is to change style and layer first and then call SetUp, which formats and
    // measures the text; a later style change needs another SetUp.
    TLabelStyle style;
    TLayerStyle layer;
    CLabelState state;
};

TEST_F(LabelPlacement, PlacedOnceThenOverlaps)
{
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    const CBasicMapObject object = Object("Hill");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    ASSERT_FALSE(state.Disabled());
    EXPECT_GT(state.width, 10);
    EXPECT_GT(state.ascent, 4);
    // TryLabel gives 0 when the label was placed and 1 when its place was taken. The second
    // attempt is 2 pixels to the right of the first and collides with it; the third, at x 120, is
    // clear of it.
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(20, 50), nullptr), 0);
    EXPECT_GT(Covered(TRect(20, 30, 60, 60)), 20);
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(22, 50), nullptr), 1);
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(120, 50), nullptr), 0);
}

TEST_F(LabelPlacement, ReplayDrawsOnlyTheTextsGlyphsNotTheIcons)
{
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    style.position = KLabelPositionIcon;
    style.textColor = KRed;
    layer.icon = std::make_shared<TTextIcon>(engine, "WWW");
    const CBasicMapObject object = Object("Hill");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    ASSERT_TRUE(state.icon);
    // The icon stands 100 pixels away from the text, so its area can be measured without label
    // pixels in it.
    const TPoint iconPoint(120, 50);
    ASSERT_EQ(drawer.TryLabel(state, TPointFP(20, 50), &iconPoint), 0);
    // The icon's own drawing is there, in blue...
    EXPECT_GT(Bluish(TRect(118, 30, 170, 60)), 10);
    // ...and its glyphs were not drawn a second time in the label's red, which would have
    // painted over the blue.
    const int32_t covered = Covered(TRect(118, 30, 170, 60));
    EXPECT_GT(covered, 10);
    // At least half of the covered pixels must still be blue; the others are the smoothed edges.
    // Drawing the icon's glyphs again in red would leave hardly any.
    EXPECT_GE(Bluish(TRect(118, 30, 170, 60)) * 2, covered);
}

TEST_F(LabelPlacement, DuplicatesInOneCellAreDropped)
{
    style.duplicateDistance = 100;
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    const CBasicMapObject object = Object("Hill");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    // The grid is offset by (201 - 100) / 2 = 50: cells start at x -50, 50, 150.
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(55, 30), nullptr), 0);
    // x 55 and x 100 share the cell from 50 to 150, so the second is dropped although it lies 50
    // pixels lower and would not overlap. x 155 is in the next cell.
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(100, 80), nullptr), 1);
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(155, 80), nullptr), 0);
    const CBasicMapObject other = Object("Dale");
    state.SetUp(*map, layer, &style, nullptr, other, CString());
    // Another text in the same cell is no duplicate.
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(100, 80), nullptr), 0);
}

TEST_F(LabelPlacement, ColourFromAttribute)
{
    style.colorAttribute = CString("c");
    struct TCase
    {
        const char* value;
        uint32_t colour;
    };
    // A number is taken as the colour value itself, a colour name is looked up, and without the
    // attribute the style's black stays.
    const TCase cases[] = {{"12345", 12345u}, {"red", 0xFF0000FFu}, {nullptr, 0xFF000000u}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "none");
        const CBasicMapObject object = Object("Hill", c.value);
        state.SetUp(*map, layer, &style, nullptr, object, CString());
        EXPECT_EQ(state.textColor.value, c.colour);
    }
}

TEST_F(LabelPlacement, CopyFitVariants)
{
    struct TCase
    {
        const char* name;
        uint32_t permitted;
        int32_t position;
        std::vector<int32_t> variants;
    };
    const int32_t A = KLabelLayoutAbbreviated, C = KLabelLayoutCondensed, W = KLabelLayoutWrapped;
    // Variants come in the order in which they are to be tried, starting with the unchanged
    // layout. Condensing is offered only together with another change, so permitted alone it
    // leaves just 0, and a label beside an icon loses the wrapping ones.
    const TCase cases[] = {
        {"none", 0, KLabelPositionNormal, {0}},
        {"abbreviate and wrap", KLabelAbbreviate | KLabelWrap, KLabelPositionNormal, {0, A, W, A | W}},
        {"all",
         KLabelAbbreviate | KLabelWrap | KLabelCondense,
         KLabelPositionNormal,
         {0, A, W, A | W, C | A, C | W, C | A | W}},
        {"no wrapping beside icons", KLabelAbbreviate | KLabelWrap | KLabelCondense, KLabelPositionIcon, {0, A, C | A}},
        {"condense alone", KLabelCondense, KLabelPositionNormal, {0}},
    };
    const CBasicMapObject object = Object("Long Hill Road");
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        style.flags = c.permitted;
        style.position = c.position;
        state.SetUp(*map, layer, &style, nullptr, object, CString());
        std::array<int32_t, CLabelState::KMaxCopyFitVariants> variants{};
        const int32_t n = state.CopyFitVariants(*engine, variants);
        // Only the first n entries are valid; the array is as long as the largest possible list.
        EXPECT_EQ(std::vector<int32_t>(variants.begin(), variants.begin() + n), c.variants);
    }

    // Wider than the wrap width: wrapped at once, and the wrapping variants are left out.
    style.flags = KLabelAbbreviate | KLabelWrap;
    style.position = KLabelPositionNormal;
    style.wrapWidth = 10;
    style.wrapLines = 0;
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    std::array<int32_t, CLabelState::KMaxCopyFitVariants> variants{};
    ASSERT_EQ(state.CopyFitVariants(*engine, variants), 2);
    // SetUp has wrapped the text already, so W stands where 0 stood and the plain abbreviated
    // variant becomes W | A.
    EXPECT_EQ(variants[0], W);
    EXPECT_EQ(variants[1], W | A);
    EXPECT_TRUE(state.textBox);
    EXPECT_GE(state.textBox->LineCount(), 2);
}

// An object of one contour given in pixels (stored in 1/64 pixel, as the drawer sees it).
CBasicMapObject Shape(int32_t type, const char* name, const std::vector<std::pair<int32_t, int32_t>>& pixels)
{
    std::string points;
    // 20,50 in pixels is written as 1280,3200, each times 64.
    for (const auto& [x, y] : pixels)
        points += std::to_string(x * 64) + "," + std::to_string(y * 64) + " ";
    CBasicMapObject object(MakeLayerName("a"), type, nullptr);
    COutline outline = Galdrimon::Test::MakeOutline(points, type == KMapObjectPolygon);
    object.SetContours(outline);
    object.SetStringAttribute(CString("name"), CString(name));
    return object;
}

// The covered pixels of the label buffer as a string of rows, for comparing drawings.
std::string CoverageOf(CBitmap& bitmap)
{
    std::string rows;
    for (int32_t y = 0; y < bitmap.Height(); ++y)
        for (int32_t x = 0; x < bitmap.Width(); ++x)
            rows += (bitmap.PixelColor(uint32_t(x), uint32_t(y)).value >> 24) ? '#' : '.';
    return rows;
}

TEST_F(LabelPlacement, LineFromEastToWestReadsLeftToRight)
{
    layer.hasLabel = 1;
    style.flags = 0;
    std::string drawings[2];
    const std::vector<std::pair<int32_t, int32_t>> ends[2] = {{{20, 50}, {180, 50}}, {{180, 50}, {20, 50}}};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // A new drawer and a cleared buffer for each pass, or the second label would meet the
        // first in the same place.
        CMapDrawer drawer(*map, target.get(), nullptr, true);
        map->BitmapContext().Clear();
        const CBasicMapObject line = Shape(KMapObjectLine, "Hill Road", ends[i]);
        state.SetUp(*map, layer, &style, &layer.line, line, CString());
        EXPECT_EQ(drawer.PlaceLineLabel(state, line, 0), 0);
        drawings[i] = CoverageOf(*map->BitmapContext().Bitmap());
        // Two empty drawings would be equal too, so each must contain something.
        EXPECT_NE(drawings[i].find('#'), std::string::npos);
    }
    // Laid from the far end, the text lies where it lies on the line drawn the other way.
    EXPECT_EQ(drawings[0], drawings[1]);
}

TEST_F(LabelPlacement, MainLabelAtOneFifthExtraAtFourFifths)
{
    layer.hasLabel = 1;
    style.flags = 0;
    const CBasicMapObject line = Shape(KMapObjectLine, "A", {{0, 50}, {200, 50}});
    struct TCase
    {
        int32_t pathPosition;
        int32_t from, to;
    };
    // The line is 200 pixels long: position 1 is at 200 / 5 = 40, position 2 at 200 * 4 / 5 = 160
    // and position 0 in the middle at 100, each tested with 5 pixels either way.
    const TCase cases[] = {{1, 35, 45}, {2, 155, 165}, {0, 95, 105}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.pathPosition);
        CMapDrawer drawer(*map, target.get(), nullptr, true);
        map->BitmapContext().Clear();
        state.SetUp(*map, layer, &style, &layer.line, line, CString());
        state.pathPosition = c.pathPosition;
        EXPECT_EQ(drawer.PlaceLineLabel(state, line, 0), 0);
        EXPECT_GT(Covered(TRect(c.from, 30, c.to, 60)), 5);
        // For position 1 nothing may be covered left of 25 or from 55 on, so there is a single
        // label.
        EXPECT_EQ(Covered(TRect(0, 0, c.from - 10, 100)) + Covered(TRect(c.to + 10, 0, 200, 100)), 0);
    }
}

TEST_F(LabelPlacement, PolygonsBelowTheMinimumSizeGetNoLabel)
{
    layer.hasLabel = 1;
    style.labelFormat = CString("name");
    style.textCase = KLabelCaseNone;
    struct TCase
    {
        int32_t width, height;
        bool labelled;
    };
    // One side of 20 pixels is enough; the label is left out only when both sides are shorter. The
    // name is a single narrow letter, so its width does not decide the outcome.
    const TCase cases[] = {{19, 19, false}, {20, 19, true}, {19, 20, true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        CMapDrawer drawer(*map, target.get(), nullptr, true);
        map->BitmapContext().Clear();
        const int32_t x = 100, y = 50;
        const CBasicMapObject polygon =
            Shape(KMapObjectPolygon, "i", {{x, y}, {x + c.width, y}, {x + c.width, y + c.height}, {x, y + c.height}});
        state.SetUp(*map, layer, &style, &layer.line, polygon, CString());
        drawer.PlacePolygonLabel(state, polygon, nullptr);
        EXPECT_EQ(Covered(TRect(0, 0, 200, 100)) > 0, c.labelled);
    }
}

TEST_F(LabelPlacement, PolygonAllowingNoOtherLabelsIsMarkedWhole)
{
    layer.hasLabel = 1;
    style.allowOtherLabels = 0;
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    // The name is far too long for the polygon: no label, but the area is still marked.
    const CBasicMapObject polygon =
        Shape(KMapObjectPolygon, "A Very Long Name Indeed", {{100, 40}, {130, 40}, {130, 70}, {100, 70}});
    state.SetUp(*map, layer, &style, &layer.line, polygon, CString());
    drawer.PlacePolygonLabel(state, polygon, nullptr);
    // The mark is not a visible pixel, so Covered stays 0 while TestRect reports the inside of the
    // polygon as taken and a place outside as free.
    EXPECT_EQ(Covered(TRect(0, 0, 200, 100)), 0);
    EXPECT_EQ(map->BitmapContext().TestRect(TRect(110, 50, 120, 60), false, 1), 1);
    EXPECT_EQ(map->BitmapContext().TestRect(TRect(10, 50, 20, 60), false, 1), 0);

    // A label that allows others leaves no mark.
    map->BitmapContext().Clear();
    style.allowOtherLabels = 1;
    state.SetUp(*map, layer, &style, &layer.line, polygon, CString());
    drawer.PlacePolygonLabel(state, polygon, nullptr);
    EXPECT_EQ(map->BitmapContext().TestRect(TRect(110, 50, 120, 60), false, 1), 0);
}

TEST_F(LabelPlacement, PointLabelBesideItsIcon)
{
    layer.hasLabel = 1;
    style.flags = 0;
    layer.icon = std::make_shared<TTextIcon>(engine, "o");
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    const CBasicMapObject point = Shape(KMapObjectPoint, "Hill", {{60, 50}});
    state.SetUp(*map, layer, &style, &layer.line, point, CString());
    EXPECT_EQ(drawer.PlacePointLabel(state, TPoint(60 * 64, 50 * 64), false), 0);
    // The icon at the point, the label to its right.
    EXPECT_GT(Bluish(TRect(55, 35, 75, 55)), 3);
    // The icon's bounds reach from 60 to 60 + 30 = 90, so the text is looked for from 91 on.
    EXPECT_GT(Covered(TRect(91, 30, 140, 60)), 20);
    EXPECT_EQ(Covered(TRect(0, 0, 55, 100)), 0);
}

TEST_F(LabelPlacement, DrawTextDrawsTheLabelAnywhere)
{
    const CBasicMapObject object = Object("Hill");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    // The context is separate from the map's label buffer, and the text takes the colour set on
    // it.
    C32BitColorBitmapGraphicsContext other(CEngine::DrawingResources(engine), 100, 40);
    other.SetColor(KRed);
    EXPECT_EQ(state.DrawText(other, TPoint(10, 30)), 0);
    int32_t red = 0;
    for (int32_t y = 0; y < 40; ++y)
        for (int32_t x = 0; x < 100; ++x)
        {
            const TColor c = other.Bitmap()->PixelColor(uint32_t(x), uint32_t(y));
            red += (c.value >> 24) > 128 && (c.value & 0xFF) > 128 && ((c.value >> 16) & 0xFF) < 64;
        }
    EXPECT_GT(red, 10);
}

TEST_F(LabelPlacement, SingleBoxLabelIsLaidOutAsItsBox)
{
    style.labelFormat = CString("{[background-color:white;border-width:1;padding:2}ref{]}");
    CBasicMapObject object(MakeLayerName("a"), KMapObjectPoint, nullptr);
    object.SetStringAttribute(CString("ref"), CString("A1"));
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    ASSERT_TRUE(state.textBox);
    // The box becomes the layout itself instead of lying in a wrapping text box, so its own style
    // can be read from it. The layout counts as wrapped although it has one line.
    const auto* box = dynamic_cast<const CVerticalTextBox*>(state.textBox.get());
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->Style().borderWidth, 1);
    EXPECT_DOUBLE_EQ(box->Style().padding, 2);
    EXPECT_EQ(state.layoutFlags, KLabelLayoutWrapped);
    EXPECT_DOUBLE_EQ(state.width, box->Width());

    // With a sink the box goes to it whole; its glyphs still occupy the label buffer.
    struct TSink : MLabelSink
    {
        void HandleLabel(const CBitmap&, const TRect& rect, const TPoint&) override { rects.push_back(rect); }
        std::vector<TRect> rects;
    } sink;
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    // The buffer keeps a plain pointer to this local sink, so it is reset before the sink goes out
    // of scope; the map belongs to the fixture and lives longer.
    map->BitmapContext().labelSink = &sink;
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(50, 50), nullptr), 0);
    map->BitmapContext().labelSink = nullptr;
    ASSERT_EQ(sink.rects.size(), 1u);
    EXPECT_EQ(sink.rects[0].Width(), box->Width());
    EXPECT_EQ(sink.rects[0].Height(), box->Height());
    EXPECT_GT(Covered(sink.rects[0]), 0);
    // The sink is detached by now, and the glyphs left in the buffer are enough to make the same
    // place taken.
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(50, 50), nullptr), 1);
}

TEST_F(LabelPlacement, CaseAndAbbreviation)
{
    // Removes abbreviations the engine may bring along, so Rd is the only one.
    engine->ClearAbbreviations();
    engine->AddAbbreviation(CString("Road"), CString("Rd"), 0);
    style.textCase = KLabelCaseUpper;
    const CBasicMapObject object = Object("Hill Road");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    EXPECT_EQ(state.drawnText.ToUtf8(), "HILL ROAD");
    const double full = state.width;
    state.LayOut(*engine, KLabelLayoutAbbreviated);
    // The abbreviation is entered as Rd but follows the style's upper case.
    EXPECT_EQ(state.drawnText.ToUtf8(), "HILL RD");
    EXPECT_LT(state.width, full);
    state.LayOut(*engine, KLabelLayoutAbbreviated | KLabelLayoutCondensed);
    EXPECT_EQ(state.layoutFlags, KLabelLayoutAbbreviated | KLabelLayoutCondensed);
    EXPECT_LT(state.width, full * 0.7);

    // Measures come back for the same text and layout (the pieces of one street), and only
    // for them: letter spacing widens the same text.
    const double condensed = state.width;
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    // SetUp goes back to the full layout, with exactly the width measured the first time.
    EXPECT_EQ(state.width, full);
    state.LayOut(*engine, KLabelLayoutAbbreviated | KLabelLayoutCondensed);
    EXPECT_EQ(state.width, condensed);
    state.textParam.letterSpacing = 2;
    state.Measure();
    // HILL RD has 7 characters, so 2 units of spacing each can add up to 14; the test asks for
    // more than 5.
    EXPECT_GT(state.width, condensed + 5);
}

TEST_F(LabelPlacement, LabelTooLongForItsPathIsNeverTried)
{
    layer.hasLabel = 1;
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    const CBasicMapObject line = Shape(KMapObjectLine, "A Very Long Name For A Short Line", {{100, 50}, {170, 50}});
    state.SetUp(*map, layer, &style, &layer.line, line, CString());
    ASSERT_GT(state.width, 3 * 70);
    // Drawing glyphs moves the ring index on, also in a test draw, so an unchanged index shows
    // that the length was compared first. The text is over 210 pixels wide and the path 70.
    const uint32_t ring = engine->GlyphRingIndex();
    // Starts as true to show that the call sets it to false.
    bool placed = true;
    EXPECT_EQ(drawer.PlaceLabelOnContour(state, line, placed), 1);
    EXPECT_FALSE(placed);
    // Not even a test draw was made.
    EXPECT_EQ(engine->GlyphRingIndex(), ring);
}

TEST_F(LabelPlacement, SinkReceivesTheLabelInsteadOfTheBuffer)
{
    struct TSink : MLabelSink
    {
        void HandleLabel(const CBitmap&, const TRect& rect, const TPoint& position) override
        {
            rects.push_back(rect);
            positions.push_back(position);
        }
        std::vector<TRect> rects;
        std::vector<TPoint> positions;
    } sink;
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    map->BitmapContext().labelSink = &sink;
    map->BitmapContext().sinkPosition = TPoint(5, 6);
    const CBasicMapObject object = Object("Hill");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(20, 50), nullptr), 0);
    map->BitmapContext().labelSink = nullptr;
    ASSERT_EQ(sink.rects.size(), 1u);
    EXPECT_EQ(sink.positions[0], TPoint(5, 6));
    EXPECT_GE(sink.rects[0].minX, 19);
    EXPECT_LE(sink.rects[0].maxY, 55);
    EXPECT_GT(sink.rects[0].Width(), 12);
    // Unlike the glyphs of a box label, plain text given to a sink leaves nothing in the buffer.
    EXPECT_EQ(Covered(TRect(0, 0, 200, 100)), 0);
}

TEST_F(LabelPlacement, UpVectorTurnsLabels)
{
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    map->BitmapContext().Clear();
    // Up is now to the right of the view, so the reading direction turns to downwards. It is set
    // before SetUp, and the label is tried at y 10 to leave room below.
    state.SetUpVector(TPointFP(1, 0));
    const CBasicMapObject object = Object("Hillside");
    state.SetUp(*map, layer, &style, nullptr, object, CString());
    EXPECT_EQ(drawer.TryLabel(state, TPointFP(100, 10), nullptr), 0);
    // The text runs down the view: tall and narrow.
    TRect covered(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    CBitmap& bitmap = *map->BitmapContext().Bitmap();
    for (int32_t y = 0; y < 100; ++y)
        for (int32_t x = 0; x < 200; ++x)
            if (bitmap.PixelColor(uint32_t(x), uint32_t(y)).value >> 24)
                covered.Combine(TPoint(x, y));
    EXPECT_GT(covered.maxY - covered.minY, 2 * (covered.maxX - covered.minX));
}

TEST_F(LabelPlacement, OneWayArrowsOnlyOnOneWayRoads)
{
    struct TCountingIcon : TTextIcon
    {
        using TTextIcon::TTextIcon;
        // Counts drawings instead of making them, as only whether arrows appear matters.
        int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override
        {
            ++count;
            return 0;
        }
        int32_t count = 0;
    };
    auto arrow = std::make_shared<TCountingIcon>(engine, ">");
    layer.line.symbol = arrow;
    layer.line.symbolFlags = KSymbolIsLabel | KSymbolOneWayArrow;
    layer.line.symbolInterval = 50;
    // The name is empty, so the arrows do not depend on a text finding room.
    const CBasicMapObject line = Shape(KMapObjectLine, "", {{0, 50}, {200, 50}});
    struct TCase
    {
        uint32_t roadFlags;
        bool drawn;
    };
    // Either bit alone makes the road one-way and gets arrows; with none or both of them there are
    // none.
    const TCase cases[] = {{0, false}, {0x10, true}, {0x20, true}, {0x30, false}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.roadFlags);
        arrow->count = 0;
        CMapDrawer drawer(*map, target.get(), nullptr, true);
        state.SetUp(*map, layer, &style, &layer.line, line, CString());
        EXPECT_EQ(drawer.PlaceLineLabel(state, line, c.roadFlags), 0);
        EXPECT_EQ(arrow->count > 0, c.drawn);
    }
}

// A drawing context whose "perspective" moves everything 10 pixels to the right.
class TShiftingContext : public C32BitColorBitmapGraphicsContext
{
public:
    using C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext;
    bool IsPerspective() const override { return true; }
    int32_t TransformPoint(TPointFP& point, int32_t fractionalBits) override
    {
        // The shift must be in the units of the point: with 6 fractional bits 10 pixels are 640,
        // otherwise whole pixels are assumed.
        point.x += fractionalBits == 6 ? 10 * 64 : 10;
        return 0;
    }
};

TEST_F(LabelPlacement, PerspectiveMovesPointAndLineLabels)
{
    layer.hasLabel = 1;
    style.flags = 0;
    TShiftingContext shifting(CEngine::DrawingResources(engine), 200, 100);
    const CBasicMapObject point = Shape(KMapObjectPoint, "Hill", {{60, 50}});
    for (const bool shifted : {false, true})
    {
        SCOPED_TRACE(shifted);
        CMapDrawer drawer(*map, shifted ? &shifting : target.get(), nullptr, true);
        map->BitmapContext().Clear();
        state.SetUp(*map, layer, &style, &layer.line, point, CString());
        EXPECT_EQ(drawer.PlacePointLabel(state, TPoint(60 * 64, 50 * 64), false), 0);
        // Unshifted, the text begins at x 60 and covers part of 58 to 69; moved by 10 it begins at
        // 70, so that strip stays empty. The strip from 70 to 90 is covered both times.
        EXPECT_EQ(Covered(TRect(58, 30, 69, 60)) > 0, !shifted);
        EXPECT_GT(Covered(TRect(70, 30, 90, 60)), 0);
    }

    const CBasicMapObject line = Shape(KMapObjectLine, "A", {{0, 50}, {100, 50}});
    CMapDrawer drawer(*map, &shifting, nullptr, true);
    map->BitmapContext().Clear();
    state.SetUp(*map, layer, &style, &layer.line, line, CString());
    EXPECT_EQ(drawer.PlaceLineLabel(state, line, 0), 0);
    // Centred on the shifted line: around x 60.
    EXPECT_GT(Covered(TRect(55, 30, 65, 60)), 0);
    // Without the shift the letter would be centred at x 50 and reach into this area.
    EXPECT_EQ(Covered(TRect(0, 0, 50, 100)), 0);
}

} // namespace
} // namespace Galdrimon
