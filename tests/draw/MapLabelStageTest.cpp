// The label stage of a drawing pass: which label states an object goes to, icons of points
// through the label layer or a label sink, positions given by objects, and the two label
// operations the pass does not call itself.
#include "CodeStyle.h"
#include "ContourText.h"

#include "draw/Engine.h"
#include "draw/MapDrawer.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/FreeTypeTypeface.h"
#include "graphics/PathIcon.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

constexpr uint32_t KRed = 0xFF0000FF;
constexpr uint32_t KGrey = 0xFF808080;

std::string Attribute(const char* key, const std::string& value)
{
    return std::string(1, '\0') + key + "=" + value;
}

// A view of 200 x 200 pixels over a memory database of 200 x 200 map units: map (x, y) is
// drawn at pixel (x, 200 - y). Labels are recorded as they are placed.
class LabelStage : public ::testing::Test
{
protected:
    LabelStage()
    {
        engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
        engine->LoadFontFile(CString(GALDRIMON_FONT_DEJAVU_SANS));
        db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        Insert(KMapObjectPoint, "corner", "0,0");
        Insert(KMapObjectPoint, "corner", "200,200");
        m_previousHook = SetPlacedLabelHook([this](const TPlacedLabel& label) { placed.push_back(label); });
    }
    ~LabelStage() override { SetPlacedLabelHook(m_previousHook); }

    void Insert(int32_t type, const char* layer, const std::string& points, const std::string& attributes = "")
    {
        uint64_t id = 0;
        db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(attributes), 0,
                         id, false);
    }

    void Draw(TStyleFiller build)
    {
        map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, 200, 200);
        UseCodeStyle(*map, [build](CMapStyle& style, const TStyleSheetHandlerContext& context) {
            style.background = TPaint(TColor(KGrey));
            build(style, context);
            for (const auto& layer : style.layers)
                layer->Finish();
        });
        target = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(engine), 200, 200);
        map->Draw(*target, nullptr);
    }

    static TLabelStyle Label(const char* format)
    {
        TLabelStyle label;
        label.labelFormat = CString(format);
        label.font.SetSize(12);
        label.textCase = KLabelCaseNone;
        label.glowWidth = 0;
        label.flags = 0;
        return label;
    }

    TColor Pixel(int32_t x, int32_t y) const
    {
        const uint8_t* p = target->Bitmap()->Row(y) + size_t(x) * 4;
        return TColor::FromRgba(p[3], p[2], p[1], p[0]);
    }

    // The horizontal middle of a placed label's glyphs.
    static double Middle(const TPlacedLabel& label)
    {
        int32_t x0 = INT32_MAX, x1 = INT32_MIN;
        for (const TRect& glyph : label.glyphs)
        {
            x0 = std::min(x0, glyph.minX);
            x1 = std::max(x1, glyph.maxX);
        }
        return (x0 + x1) / 2.0;
    }

    // Draws the map through a tilted view of the whole bitmap from an eye at the given point
    // (in pixels of the untilted picture, 20 px above it) and checks that every placed glyph's
    // rectangle is well formed, and below `glyphLimit` pixels from the origin across.
    void DrawTilted(int32_t wide, int32_t high, double eyeX, double eyeY, double declination, double fieldOfView,
                    int64_t glyphLimit = INT64_MAX)
    {
        target = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(engine), wide, high);
        TPerspectiveView view;
        view.eyeX = eyeX;
        view.eyeY = eyeY;
        view.eyeZ = 20;
        view.declination = declination;
        view.fieldOfView = fieldOfView;
        view.viewportMaxX = wide;
        view.viewportMaxY = high;
        CPerspectiveGraphicsContext tilted(*target, view);
        placed.clear();
        map->Draw(tilted, nullptr);
        for (const TPlacedLabel& label : placed)
            for (const TRect& glyph : label.glyphs)
            {
                EXPECT_TRUE(glyph.maxX >= glyph.minX && glyph.maxY >= glyph.minY);
                EXPECT_LT(std::abs(int64_t(glyph.minX)), glyphLimit);
            }
    }

    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    std::shared_ptr<CMemoryMapDataBase> db = std::make_shared<CMemoryMapDataBase>();
    std::unique_ptr<CMap> map;
    std::unique_ptr<C32BitColorBitmapGraphicsContext> target;
    std::vector<TPlacedLabel> placed;

private:
    TPlacedLabelHook m_previousHook;
};

// Keeps the rectangles of what it is handed.
class TRecordingSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap&, const TRect& rect, const TPoint&) override { rects.push_back(rect); }
    std::vector<TRect> rects;
};

} // namespace

// An object with a label and an extra label: the main label searches its line from one fifth,
// the extra label from four fifths; a label alone starts in the middle.
TEST_F(LabelStage, PairOfLabelsSharesTheLine)
{
    Insert(KMapObjectLine, "street", "0,150 200,150", Attribute("name", "Mill") + Attribute("ref", "B7"));
    Insert(KMapObjectLine, "street", "0,50 200,50", Attribute("name", "Lane"));
    Draw([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        CStyleLayer& layer = AddLineLayer(style, "street", 4, 0xFF000000, 0, 0, 1);
        layer.baseStyle.hasLabel = 1;
        layer.baseStyle.label = Label("name");
        layer.baseStyle.label.next = std::make_shared<TLabelStyle>(Label("ref"));
    });
    ASSERT_EQ(placed.size(), 3u);
    struct TCase
    {
        const char16_t* text;
        double from, to;
    } const cases[] = {{u"Mill", 30, 50}, {u"B7", 150, 170}, {u"Lane", 90, 110}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        const auto label =
            std::find_if(placed.begin(), placed.end(), [&](const TPlacedLabel& l) { return l.text == c.text; });
        ASSERT_NE(label, placed.end());
        EXPECT_EQ(label->kind, TPlacedLabel::ELine);
        EXPECT_EQ(label->layer, u"street");
        EXPECT_GE(Middle(*label), c.from);
        EXPECT_LE(Middle(*label), c.to);
    }
}

// A polygon whose label is placed once uses the position the object gives ("x,y" in map
// units): only a polygon whose part in view holds that position gets its label. A position
// that is not two numbers is no position.
TEST_F(LabelStage, GivenPositionOfAnAreaLabel)
{
    struct TCase
    {
        const char* centre;
        bool labelled;
    } const cases[] = {{nullptr, true}, {"100,100", true}, {"100,300", false}, {"-5,100", false},
                       {"100", true},   {"100,", true},    {"a,b", true},      {"100,100,7", true},
                       {"2147483647,-2147483647", false},   {"99999999999,100", true}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.centre ? c.centre : "none");
        db = std::make_shared<CMemoryMapDataBase>();
        db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        Insert(KMapObjectPoint, "corner", "0,0");
        Insert(KMapObjectPoint, "corner", "200,200");
        Insert(KMapObjectPolygon, "park", "20,20 180,20 180,180 20,180",
               Attribute("name", "Green") + (c.centre ? Attribute("_c", c.centre) : std::string()));
        placed.clear();
        Draw([](CMapStyle& style, const TStyleSheetHandlerContext&) {
            CStyleLayer& layer = AddPolygonLayer(style, "park", 0xFF00FF00, 1);
            layer.baseStyle.hasLabel = 1;
            layer.baseStyle.label = Label("name");
            layer.baseStyle.label.onceDistance = 0x1FFFFFF;
        });
        EXPECT_EQ(placed.size(), c.labelled ? 1u : 0u);
        if (!placed.empty())
        {
            EXPECT_EQ(placed[0].kind, TPlacedLabel::EArea);
        }
    }
}

// Icons of points are tested against each other and drawn with the labels; with a label sink
// each goes to the sink as a bitmap of its bounds and the picture keeps none. Icons that may
// overlap are all drawn.
TEST_F(LabelStage, IconsOfPointsThroughTheLabelLayerOrTheSink)
{
    Insert(KMapObjectPoint, "poi", "100,100", Attribute("kind", "a"));
    Insert(KMapObjectPoint, "poi", "102,100", Attribute("kind", "a"));
    Insert(KMapObjectPoint, "poi", "40,40", Attribute("kind", "a"));
    struct TCase
    {
        bool sink;
        bool canOverlap;
        size_t icons;
    } const cases[] = {{false, false, 2}, {true, false, 2}, {true, true, 3}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.sink) + " " + std::to_string(c.canOverlap));
        TRecordingSink sink;
        map.reset();
        auto build = [c](CMapStyle& style, const TStyleSheetHandlerContext&) {
            CStyleLayer& layer = style.AddLayer(CString("poi"));
            layer.group = 1;
            layer.baseStyle.icon = std::make_shared<CPathIcon>(CString("M-5 -5 L5 -5 L5 5 L-5 5 Z"), 1,
                                                               TPaint(TColor(KRed)), TPaint(), 0, false);
            layer.baseStyle.canOverlap = c.canOverlap;
        };
        if (c.sink)
        {
            // The sink is attached to the map's label context before the pass.
            map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, 200, 200);
            map->BitmapContext().labelSink = &sink;
            UseCodeStyle(*map, [build](CMapStyle& style, const TStyleSheetHandlerContext& context) {
                style.background = TPaint(TColor(KGrey));
                build(style, context);
                for (const auto& layer : style.layers)
                    layer->Finish();
            });
            target = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(engine), 200, 200);
            map->Draw(*target, nullptr);
            map->BitmapContext().labelSink = nullptr;
            EXPECT_EQ(sink.rects.size(), c.icons);
            // Each bitmap covers its 10-pixel icon (bounds rounded outward) about its point.
            const TPoint points[] = {TPoint(100, 100), TPoint(102, 100), TPoint(40, 160)};
            for (const TRect& rect : sink.rects)
            {
                EXPECT_TRUE(rect.Width() >= 10 && rect.Width() <= 11 && rect.Height() >= 10 && rect.Height() <= 11);
                EXPECT_TRUE(std::any_of(std::begin(points), std::end(points), [&](const TPoint& p) {
                    return std::abs(rect.minX + rect.maxX - 2 * p.x) <= 2 && std::abs(rect.minY + rect.maxY - 2 * p.y) <= 2;
                }));
            }
            EXPECT_EQ(Pixel(100, 100).value, KGrey);
        }
        else
        {
            Draw(build);
            EXPECT_EQ(Pixel(100, 100).value, KRed);
            EXPECT_EQ(Pixel(40, 160).value, KRed);
            // The second icon overlaps the first and is left out: nothing red beyond the first.
            EXPECT_EQ(Pixel(106, 100).value, KGrey);
        }
    }
}

// A text at a point: white, then the colour one pixel right and down. Labels on the label
// layer reach the target through BlitLabels, which empties the layer.
TEST_F(LabelStage, TextAtAPointAndTheLabelBlit)
{
    Draw([](CMapStyle&, const TStyleSheetHandlerContext&) {});
    target->SetColor(TColor(KGrey));
    target->FillRect(TRect(0, 0, 200, 200));
    CMapDrawer drawer(*map, target.get(), nullptr, true);
    TFontSpec fontSpec;
    fontSpec.SetSize(20);
    TFont font(engine, fontSpec);
    drawer.DrawTextAtPoint(font, CString("III"), TColor(KRed), TPoint(50, 100));
    int32_t red = 0, white = 0;
    for (int32_t y = 70; y < 110; y++)
        for (int32_t x = 40; x < 100; x++)
        {
            red += Pixel(x, y).value == KRed;
            const TColor c = Pixel(x, y);
            // White left uncovered by the red copy, at least in part.
            white += (c.value & 0xFF) > 180 && ((c.value >> 8) & 0xFF) > 180 && ((c.value >> 16) & 0xFF) > 180;
        }
    EXPECT_GT(red, 20);
    EXPECT_GT(white, 5);

    C32BitColorBitmapGraphicsContext& labels = map->BitmapContext();
    labels.Clear();
    labels.SetColor(TColor(KRed));
    labels.FillRect(TRect(150, 150, 160, 160));
    drawer.BlitLabels();
    EXPECT_EQ(Pixel(155, 155).value, KRed);
    EXPECT_EQ(labels.Bitmap()->PixelColor(155, 155).value >> 24, 0u);
}

// Views along the horizon see ground up to the ends of the 32-bit range: labels of areas,
// lines and points (with icons) there are placed or left out, never computed with overflowing
// positions. The UndefinedBehaviorSanitizer build ends the test at an overflow.
TEST_F(LabelStage, LabelsInViewsAlongTheHorizon)
{
    constexpr int32_t KWide = 8000, KHigh = 200;
    Insert(KMapObjectPolygon, "park", "-30000000,-30000000 30000000,-30000000 30000000,30000000 -30000000,30000000",
           Attribute("name", "Everywhere"));
    Insert(KMapObjectLine, "street", "-30000000,150 30000000,150", Attribute("name", "Long"));
    for (const char* far : {"100,100", "100,2000000", "100,33554431", "100,40000000", "-40000000,40000000", "40000000,-100", "2147483000,2147483000"})
        Insert(KMapObjectPoint, "poi", far, Attribute("name", "Far"));
    for (const double declination : {0.0, -5.0})
        for (const double fieldOfView : {22.5, 179.9, 180.0})
        {
            SCOPED_TRACE(testing::Message() << "declination " << declination << ", field of view " << fieldOfView);
            map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, KWide, KHigh);
            UseCodeStyle(*map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
                style.background = TPaint(TColor(KGrey));
                CStyleLayer& park = AddPolygonLayer(style, "park", 0xFF00FF00, 1);
                park.baseStyle.hasLabel = 1;
                park.baseStyle.label = Label("name");
                CStyleLayer& street = AddLineLayer(style, "street", 4, 0xFF000000, 0, 0, 1);
                street.baseStyle.hasLabel = 1;
                street.baseStyle.label = Label("name");
                CStyleLayer& poi = style.AddLayer(CString("poi"));
                poi.group = 1;
                poi.baseStyle.icon = std::make_shared<CPathIcon>(CString("M-5 -5 L5 -5 L5 5 L-5 5 Z"), 1,
                                                                 TPaint(TColor(KRed)), TPaint(), 0, false);
                poi.baseStyle.hasLabel = 1;
                poi.baseStyle.label = Label("name");
                for (const auto& layer : style.layers)
                    layer->Finish();
            });
            DrawTilted(KWide, KHigh, 100, 150, declination, fieldOfView);
        }
}

// At one pixel a map unit, with the eye low over the map's origin: points and areas with
// icons beside the eye and far ahead. With the widest fields of view ground beside the eye
// is shown tens of millions of pixels off the picture, beyond what 1/64 pixel holds in 32
// bits; such labels are left out, not placed at wrapped positions.
TEST_F(LabelStage, IconsBesideTheEyeInViewsAlongTheHorizon)
{
    constexpr int32_t KWide = 8000, KHigh = 200;
    for (const int32_t x : {-40000000, -33554400, -10000000, -1000000, -10000, -100, 100, 10000, 1000000, 10000000,
                            33554400, 40000000})
        for (const int32_t y : {1, 10, 50, 100, 1000, 100000, 1000000})
        {
            const std::string x0 = std::to_string(x), y0 = std::to_string(y);
            const std::string x1 = std::to_string(x + std::abs(x) / 2), y1 = std::to_string(y + 1 + y / 2);
            Insert(KMapObjectPoint, "poi", x0 + "," + y0, Attribute("name", "Point"));
            Insert(KMapObjectPolygon, "block",
                   x0 + "," + y0 + " " + x1 + "," + y0 + " " + x1 + "," + y1 + " " + x0 + "," + y1,
                   Attribute("name", "Block"));
        }
    for (const double declination : {0.0, -5.0})
        for (const double fieldOfView : {22.5, 179.9, 180.0})
        {
            SCOPED_TRACE(testing::Message() << "declination " << declination << ", field of view " << fieldOfView);
            map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, KWide, KHigh);
            map->ZoomAndRotate(0, 64 / map->Transform().Forward().a, KWide / 2.0, KHigh / 2.0);
            map->SetViewPosition(TPointFP(0, 0), KCoordTypeMap, TPointFP(0, 0.5), false);
            ASSERT_DOUBLE_EQ(map->Transform().Forward().a, 64);
            UseCodeStyle(*map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
                style.background = TPaint(TColor(KGrey));
                const auto icon = std::make_shared<CPathIcon>(CString("M-5 -5 L5 -5 L5 5 L-5 5 Z"), 1,
                                                              TPaint(TColor(KRed)), TPaint(), 0, false);
                CStyleLayer& poi = style.AddLayer(CString("poi"));
                poi.group = 1;
                CStyleLayer& block = AddPolygonLayer(style, "block", 0xFF00FF00, 1);
                for (CStyleLayer* layer : {&poi, &block})
                {
                    layer->baseStyle.icon = icon;
                    layer->baseStyle.hasLabel = 1;
                    layer->baseStyle.label = Label("name");
                }
                for (const auto& layer : style.layers)
                    layer->Finish();
            });
            DrawTilted(KWide, KHigh, KWide / 2.0, KHigh, declination, fieldOfView, int64_t(1) << 28);
        }
}
