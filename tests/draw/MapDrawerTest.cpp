#include "CodeStyle.h"
#include "ContourText.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "draw/MapDrawer.h"
#include "draw/MapStore.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PathIcon.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

constexpr uint32_t KRed = 0xFF0000FF;
constexpr uint32_t KGreen = 0xFF00FF00;
constexpr uint32_t KBlue = 0xFFFF0000;
constexpr uint32_t KBlack = 0xFF000000;
constexpr uint32_t KGrey = 0xFF808080;
constexpr uint32_t KBackground = 0xFFFFFFFF;

// A map of side pixels over a memory database spanning extent metres (one map unit each),
// so that one pixel is extent / side metres; map (x, y) is drawn at display
// (x x side / extent, side - y x side / extent).
struct TDrawing
{
    std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    std::shared_ptr<CMemoryMapDataBase> db = std::make_shared<CMemoryMapDataBase>();
    std::unique_ptr<CMap> map;
    std::unique_ptr<C32BitColorBitmapGraphicsContext> target;
    int32_t side;
    int32_t extent;

    explicit TDrawing(int32_t aSide = 200, int32_t aExtent = 200) : side(aSide), extent(aExtent)
    {
        db->SetProjection(
            std::make_shared<CProjection>(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters)));
        Insert(KMapObjectPoint, "corner", "0,0");
        Insert(KMapObjectPoint, "corner", std::to_string(extent) + "," + std::to_string(extent));
    }

    // Points in pixels of the display, converted to map units.
    void Insert(int32_t type, const char* layer, const std::string& points, uint32_t attribute = 0,
                const std::string& attributes = "")
    {
        uint64_t id = 0;
        db->InsertObject(type, CString(layer), MakeOutline(points, type == KMapObjectPolygon), CString(attributes),
                         attribute, id, false);
    }
    void InsertPixels(int32_t type, const char* layer, std::initializer_list<std::pair<double, double>> pixels,
                      uint32_t attribute = 0, const std::string& attributes = "")
    {
        std::string points;
        const double f = double(extent) / side;
        for (const auto& [x, y] : pixels)
            points += std::to_string(int32_t(std::lround(x * f))) + "," +
                      std::to_string(int32_t(std::lround((side - y) * f))) + " ";
        Insert(type, layer, points, attribute, attributes);
    }

    void Open(TStyleFiller build)
    {
        map = std::make_unique<CMap>(engine, std::vector<std::shared_ptr<CMapDataBase>>{db}, side, side);
        UseCodeStyle(*map, [build](CMapStyle& style, const TStyleSheetHandlerContext& context) {
            style.background = TPaint(TColor(KBackground));
            build(style, context);
            for (const auto& layer : style.layers)
                layer->Finish();
        });
        target = std::make_unique<C32BitColorBitmapGraphicsContext>(CEngine::DrawingResources(engine), side, side);
    }

    void Draw(const CMapDrawParam* param = nullptr) { map->Draw(*target, param); }

    // The pixel's straight colour.
    TColor Pixel(int32_t x, int32_t y) const
    {
        const uint8_t* p = target->Bitmap()->Row(y) + size_t(x) * 4;
        const uint32_t a = p[0];
        auto straight = [a](uint32_t v) { return a == 0 ? 0 : std::min<uint32_t>(255, (v * 255 + a / 2) / a); };
        return TColor::FromRgba(straight(p[3]), straight(p[2]), straight(p[1]), a);
    }
    void FillTarget(uint32_t color)
    {
        target->SetClip(TRect(0, 0, side, side));
        target->SetColor(TColor(color));
        target->FillRect(TRect(0, 0, side, side));
    }
};

} // namespace

TEST(MapDrawer, DrawsNothingAndCollectsNothingWithoutAnArea)
{
    TDrawing d;
    d.Insert(KMapObjectPolygon, "area", "0,0 200,0 200,200 0,200");
    auto build = [](CMapStyle& style, const TStyleSheetHandlerContext&) { AddPolygonLayer(style, "area", KRed, 1); };
    d.Open(build);

    d.FillTarget(KGreen);
    d.target->SetClip(TRect(10, 10, 10, 20));
    CMapDrawer empty(*d.map, d.target.get(), nullptr, true);
    empty.Run();
    EXPECT_FALSE(empty.Store());
    EXPECT_EQ(d.Pixel(15, 15), TColor(KGreen));

    CMap zero(d.engine, {d.db}, 0, 100);
    UseCodeStyle(zero, build);
    d.target->SetClip(TRect(0, 0, 200, 200));
    CMapDrawer none(zero, d.target.get(), nullptr, true);
    none.Run();
    EXPECT_FALSE(none.Store());
    EXPECT_EQ(d.Pixel(15, 15), TColor(KGreen));

    CMapDrawer full(*d.map, d.target.get(), nullptr, true);
    full.Run();
    ASSERT_TRUE(full.Store());
    EXPECT_EQ(full.Store()->Count(), 1u);
    EXPECT_EQ(d.Pixel(15, 15), TColor(KRed));
}

TEST(MapDrawer, BackgroundAndClearingFollowTheOptions)
{
    struct TCase
    {
        const char* name;
        uint32_t background;
        uint8_t drawBackground;
        uint8_t clear;
        uint8_t objects;
        TColor inside;  // inside the target's clip
        TColor outside; // outside it
    } const cases[] = {
        {"opaque: filled, not cleared", KBlue, 1, 1, 1, TColor(KBlue), TColor(KGreen)},
        {"half transparent: cleared, then filled", 0x80FF0000, 1, 1, 1, TColor(0x80FF0000), TColor(0)},
        {"transparent: only cleared", 0x00FF0000, 1, 1, 1, TColor(0), TColor(0)},
        {"objects off: no background, cleared", KBlue, 1, 1, 0, TColor(0), TColor(0)},
        {"background off: cleared", KBlue, 0, 1, 1, TColor(0), TColor(0)},
        {"background and clearing off", KBlue, 0, 0, 1, TColor(KGreen), TColor(KGreen)},
        {"clearing off, opaque background", KBlue, 1, 0, 1, TColor(KBlue), TColor(KGreen)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TDrawing d;
        const uint32_t background = c.background;
        d.Open([background](CMapStyle& style, const TStyleSheetHandlerContext&) {
            style.background = TPaint(TColor(background));
        });
        CMapDrawParam param;
        param.options[KDrawOptionBackground] = c.drawBackground;
        param.options[KDrawOptionClearFirst] = c.clear;
        param.options[KDrawOptionObjects] = c.objects;
        d.FillTarget(KGreen);
        d.target->SetClip(TRect(0, 0, 100, 100));
        d.Draw(&param);
        EXPECT_EQ(d.Pixel(50, 50), c.inside);
        EXPECT_EQ(d.Pixel(150, 150), c.outside);
    }
}

TEST(MapDrawer, BackgroundLimitedToTheMapExtent)
{
    TDrawing d;
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) { style.background = TPaint(TColor(KBlue)); });
    // Zoomed out: the extent covers the middle half of the display.
    d.map->SetScaleDenominator(d.map->ScaleDenominator() * 2);
    CMapDrawParam param;
    param.options[KDrawOptionBackgroundInExtent] = 1;
    d.FillTarget(KGreen);
    d.Draw(&param);
    EXPECT_EQ(d.Pixel(100, 100), TColor(KBlue));
    EXPECT_EQ(d.Pixel(20, 20), TColor(0)); // cleared first

    // A target that cannot place the corners.
    struct TFailingTarget : C32BitColorBitmapGraphicsContext
    {
        using C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext;
        int32_t TransformPoint(TPointFP&, int32_t) override { return 1; }
    } failing(CEngine::DrawingResources(d.engine), 200, 200);
    EXPECT_EQ(ThrownCode([&] { d.map->Draw(failing, &param); }), uint32_t(KErrorProjectionOverflow));
    // Inside the extent the corners are not needed.
    d.map->SetScaleDenominator(d.map->ScaleDenominator() / 4);
    EXPECT_EQ(ThrownCode([&] { d.map->Draw(failing, &param); }), 0u);
}

TEST(MapDrawer, LayerGroupsDrawEveryBorderBeforeAnyFill)
{
    for (const bool grouped : {true, false})
    {
        SCOPED_TRACE(grouped ? "one group" : "two groups");
        TDrawing d;
        d.InsertPixels(KMapObjectLine, "a", {{20, 100}, {180, 100}});
        d.InsertPixels(KMapObjectLine, "b", {{100, 20}, {100, 180}});
        d.Open([grouped](CMapStyle& style, const TStyleSheetHandlerContext&) {
            AddLineLayer(style, "a", 20, KRed, 4, KBlack, grouped ? 0 : 1);
            AddLineLayer(style, "b", 20, KGreen, 4, KBlack, grouped ? 0 : 2);
        });
        d.Draw();
        EXPECT_EQ(d.Pixel(100, 100), TColor(KGreen));
        // Where b's border crosses a's fill.
        EXPECT_EQ(d.Pixel(108, 100), grouped ? TColor(KRed) : TColor(KBlack));
        EXPECT_EQ(d.Pixel(60, 92), TColor(KBlack)); // a's own border
    }
}

TEST(MapDrawer, TheFirstRoadLayerSplitsItsGroup)
{
    for (const bool roads : {false, true})
    {
        SCOPED_TRACE(roads ? "b is the first road layer" : "no road layer");
        TDrawing d;
        d.InsertPixels(KMapObjectLine, "a", {{20, 100}, {180, 100}});
        d.InsertPixels(KMapObjectLine, "b", {{100, 20}, {100, 180}});
        d.Open([roads](CMapStyle& style, const TStyleSheetHandlerContext&) {
            AddLineLayer(style, "a", 20, KRed, 4, KBlack, 0);
            AddLineLayer(style, "b", 20, KGreen, 4, KBlack, 0);
            if (roads)
                style.firstRoadLayer = 1;
        });
        d.Draw();
        // Drawn in two parts, b's border lies over a's fill.
        EXPECT_EQ(d.Pixel(108, 100), roads ? TColor(KBlack) : TColor(KRed));
    }
}

TEST(MapDrawer, HigherLevelsAreDrawnOverLowerOnes)
{
    TDrawing d;
    d.InsertPixels(KMapObjectPolygon, "a", {{50, 50}, {150, 50}, {150, 150}, {50, 150}}, 0x1000);
    d.InsertPixels(KMapObjectPolygon, "b", {{60, 60}, {140, 60}, {140, 140}, {60, 140}});
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "a", KRed, 1);
        AddPolygonLayer(style, "b", KGreen, 2);
    });
    d.Draw();
    EXPECT_EQ(d.Pixel(100, 100), TColor(KRed));
}

TEST(MapDrawer, DashesTruncationAndAttributeColours)
{
    TDrawing d;
    d.InsertPixels(KMapObjectLine, "dashed", {{20, 40}, {180, 40}});
    d.InsertPixels(KMapObjectLine, "short", {{50, 80}, {150, 80}});
    d.InsertPixels(KMapObjectLine, "plain", {{50, 120}, {150, 120}}, 0, std::string(1, '\0') + "_color=blue");
    d.InsertPixels(KMapObjectPolygon, "area", {{20, 150}, {60, 150}, {60, 190}, {20, 190}});
    d.InsertPixels(KMapObjectPolygon, "area", {{100, 150}, {140, 150}, {140, 190}, {100, 190}}, 0,
                   std::string(1, '\0') + "_color=red" + std::string(1, '\0') + "_border_color=black");
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        CStyleLayer& dashed = AddLineLayer(style, "dashed", 10, KRed, 2, KBlack, 1);
        dashed.baseStyle.line.dashArray = CDashArray::CreateShared({20, 20});
        CStyleLayer& shortened = AddLineLayer(style, "short", 4, KGrey, 0, 0, 2);
        shortened.baseStyle.line.truncationAtStart = 5;
        AddLineLayer(style, "plain", 4, KGrey, 0, 0, 3);
        CStyleLayer& area = AddPolygonLayer(style, "area", KGreen, 4);
        area.baseStyle.polygonBorder = TPaint(TColor(KBlue));
        area.baseStyle.polygonBorderWidth = 4;
    });
    d.Draw();
    // A dash, and the solid border under a gap.
    EXPECT_EQ(d.Pixel(30, 40), TColor(KRed));
    EXPECT_EQ(d.Pixel(50, 40), TColor(KBlack));
    // 5 pixels shorter at the start, with a butt cap; the untruncated line has a round cap.
    EXPECT_EQ(d.Pixel(53, 80), TColor(KBackground));
    EXPECT_EQ(d.Pixel(57, 80), TColor(KGrey));
    EXPECT_EQ(d.Pixel(49, 120), TColor(KBlue));
    // A "_color" attribute replaces the fill.
    EXPECT_EQ(d.Pixel(100, 120), TColor(KBlue));
    EXPECT_EQ(d.Pixel(40, 170), TColor(KGreen));
    EXPECT_EQ(d.Pixel(20, 170), TColor(KBlue));
    EXPECT_EQ(d.Pixel(120, 170), TColor(KRed));
    EXPECT_EQ(d.Pixel(100, 170), TColor(KBlack));
}

TEST(MapDrawer, CentreLinesAndHighlights)
{
    TDrawing d;
    d.InsertPixels(KMapObjectLine, "road", {{20, 40}, {180, 40}});
    d.InsertPixels(KMapObjectLine, "road", {{20, 90}, {180, 90}}, 1); // tunnel
    d.InsertPixels(KMapObjectLine, "lane", {{20, 140}, {180, 140}});
    d.InsertPixels(KMapObjectLine, "lane", {{20, 180}, {180, 180}}, 0x20); // one-way backwards
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        CStyleLayer& road = AddLineLayer(style, "road", 12, KGrey, 0, 0, 1);
        road.roadFlags = -1;
        auto centre = std::make_shared<THighlightStyle>();
        centre->fill = TPaint(TColor(KBlue));
        centre->width = 4;
        centre->centreLine = 1;
        road.baseStyle.line.overlays = centre;
        CStyleLayer& lane = AddLineLayer(style, "lane", 12, KGrey, 0, 0, 2);
        lane.roadFlags = -1;
        auto highlight = std::make_shared<THighlightStyle>();
        highlight->fill = TPaint(TColor(KRed));
        highlight->width = 3;
        highlight->distance = 8;
        lane.baseStyle.line.overlays = highlight;
    });
    d.Draw();
    EXPECT_EQ(d.Pixel(100, 40), TColor(KBlue));
    EXPECT_EQ(d.Pixel(100, 45), TColor(KGrey));
    // The tunnel's centre line moves halfway to white (fade 128).
    TColor faded(KBlue);
    faded.BlendWeighted(TColor(0xFFFFFFFF), 128);
    EXPECT_EQ(d.Pixel(100, 90), faded);
    // A highlight 8 pixels to the right of the direction of travel, or to the left on a
    // line that is one-way backwards.
    EXPECT_EQ(d.Pixel(100, 148), TColor(KRed));
    EXPECT_EQ(d.Pixel(100, 132), TColor(KBackground));
    EXPECT_EQ(d.Pixel(100, 172), TColor(KRed));
    EXPECT_EQ(d.Pixel(100, 188), TColor(KBackground));
}

TEST(MapDrawer, BridgeSidesMeetingAnotherBridgeAreLeftOut)
{
    TDrawing d;
    const uint32_t bridge = 0x10000 | 0x1000; // bridge at level 1
    d.InsertPixels(KMapObjectLine, "road", {{10, 60}, {190, 60}}, bridge);
    d.InsertPixels(KMapObjectLine, "road", {{100, 20}, {100, 110}}, bridge);
    d.InsertPixels(KMapObjectLine, "road", {{10, 160}, {190, 160}}, bridge);
    d.InsertPixels(KMapObjectLine, "road", {{10, 185}, {190, 185}});
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        CStyleLayer& road = AddLineLayer(style, "road", 6, KGrey, 0, 0, 0);
        road.roadFlags = -1;
        road.baseStyle.bridge.bridgeWidth = 14;
        road.baseStyle.bridge.bridgeBorderWidth = 2;
        road.baseStyle.bridge.bridgeBorder = TPaint(TColor(KBlack));
    });
    d.Draw();
    ASSERT_TRUE(d.map->CurrentStyle());
    // The lone bridge has both sides.
    EXPECT_EQ(d.Pixel(50, 153), TColor(KBlack));
    EXPECT_EQ(d.Pixel(50, 167), TColor(KBlack));
    // The crossing bridges lose theirs whole, also far from the crossing.
    EXPECT_EQ(d.Pixel(30, 53), TColor(KBackground));
    EXPECT_EQ(d.Pixel(30, 67), TColor(KBackground));
    EXPECT_EQ(d.Pixel(93, 30), TColor(KBackground));
    // Not a bridge: no sides.
    EXPECT_EQ(d.Pixel(50, 178), TColor(KBackground));
    EXPECT_EQ(d.Pixel(50, 185), TColor(KGrey));
}

TEST(MapDrawer, BridgeSidesWhoseEndMarksCollideAreLeftOut)
{
    // A bridge across the top, and a second one coming up from below to 20 pixels short of
    // it: the second one's sides stay clear of the first, but end marks reaching 24 pixels
    // back from their ends run into it.
    struct TCase
    {
        const char* name;
        const char* icon; // none for no end marks
        TColor lowerSide;
    } const cases[] = {{"without end marks: drawn", nullptr, TColor(KBlack)},
                       {"end marks clear of the other bridge: drawn", "M-12 -2 H0 V2 H-12 Z", TColor(KBlack)},
                       {"end marks colliding: left out", "M-24 -2 H0 V2 H-24 Z", TColor(KBackground)}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TDrawing d;
        const uint32_t bridge = 0x10000 | 0x1000;
        d.InsertPixels(KMapObjectLine, "road", {{10, 60}, {190, 60}}, bridge);
        d.InsertPixels(KMapObjectLine, "road", {{100, 80}, {100, 190}}, bridge);
        const char* icon = c.icon;
        d.Open([icon](CMapStyle& style, const TStyleSheetHandlerContext&) {
            CStyleLayer& road = AddLineLayer(style, "road", 6, KGrey, 0, 0, 0);
            road.roadFlags = -1;
            road.baseStyle.bridge.bridgeWidth = 14;
            road.baseStyle.bridge.bridgeBorderWidth = 2;
            road.baseStyle.bridge.bridgeBorder = TPaint(TColor(KBlack));
            if (icon)
                road.baseStyle.bridge.endPathIcon =
                    std::make_shared<CPathIcon>(CString(icon), 1, TPaint(TColor(KBlue)), TPaint(), 0, false);
        });
        d.Draw();
        EXPECT_EQ(d.Pixel(92, 150), c.lowerSide);
        EXPECT_EQ(d.Pixel(106, 150), c.lowerSide);
        // The upper bridge keeps its sides, with its marks where they fit.
        EXPECT_EQ(d.Pixel(50, 53), TColor(KBlack));
        EXPECT_EQ(d.Pixel(50, 67), TColor(KBlack));
        if (icon)
        {
            EXPECT_EQ(d.Pixel(3, 53), TColor(KBlue));
        }
    }
}

TEST(MapDrawer, OneWayArrowsOnlyOnOneWayRoads)
{
    TDrawing d;
    d.InsertPixels(KMapObjectLine, "road", {{20, 30}, {180, 30}});
    d.InsertPixels(KMapObjectLine, "road", {{20, 70}, {180, 70}}, 0x10);
    d.InsertPixels(KMapObjectLine, "road", {{20, 110}, {180, 110}}, 0x20);
    d.InsertPixels(KMapObjectLine, "road", {{20, 150}, {180, 150}}, 0x30);
    d.InsertPixels(KMapObjectLine, "lane", {{20, 185}, {180, 185}});
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        // A mark from 2 to 8 pixels ahead of its anchor, every 40 pixels.
        auto arrow = std::make_shared<CPathIcon>(CString("M2 -3 H8 V3 H2 Z"), 1, TPaint(TColor(KBlue)), TPaint(), 0,
                                                 false);
        CStyleLayer& road = AddLineLayer(style, "road", 10, KGrey, 0, 0, 1);
        road.roadFlags = -1;
        road.baseStyle.line.symbol = arrow;
        road.baseStyle.line.symbolFlags = KSymbolOneWayArrow | KSymbolFlagsDefault;
        road.baseStyle.line.symbolInterval = 40;
        // The same mark as a plain repeated symbol appears on every line.
        CStyleLayer& lane = AddLineLayer(style, "lane", 10, KGrey, 0, 0, 2);
        lane.baseStyle.line.symbol = arrow;
        lane.baseStyle.line.symbolFlags = KSymbolFlagsDefault;
        lane.baseStyle.line.symbolInterval = 40;
    });
    d.Draw();
    auto marks = [&](int32_t y) {
        int32_t n = 0;
        for (int32_t x = 0; x < 200; x++)
            n += d.Pixel(x, y) == TColor(KBlue);
        return n;
    };
    EXPECT_EQ(marks(30), 0);
    EXPECT_EQ(marks(150), 0); // both directions: not one-way
    // Four marks of 6 pixels, half a pixel off the pixel grid: 5 whole pixels each.
    EXPECT_EQ(marks(70), 4 * 5);
    EXPECT_EQ(marks(110), 4 * 5);
    EXPECT_EQ(marks(185), 4 * 5);
    // Forwards the marks lie ahead of the anchors at 40, 80, 120 and 160; on a line that is
    // one-way backwards they point the other way.
    EXPECT_EQ(d.Pixel(45, 70), TColor(KBlue));
    EXPECT_EQ(d.Pixel(35, 70), TColor(KGrey));
    EXPECT_EQ(d.Pixel(35, 110), TColor(KBlue));
    EXPECT_EQ(d.Pixel(45, 110), TColor(KGrey));
}

namespace
{

// Records the transforms it is drawn through.
class TPlacedIcon : public CIcon
{
public:
    int32_t Draw(CGraphicsContext&, const TPoint&, TColor) override { return 0; }
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    TRect Bounds() const override { return TRect(-1, -1, 1, 1); }
    int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) override
    {
        last = param;
        transforms.push_back(transform);
        return result;
    }
    double LeftEdge() const override { return -1; }

    // Where the icon's point (x, y) pixels lands, in pixels.
    TPointFP Place(size_t i, double x, double y) const
    {
        TPointFP p(x * 64, y * 64);
        TTransform t = transforms[i];
        t.tx = transforms[i].tx;
        t.ty = transforms[i].ty;
        t.TransformPointDouble(p);
        return TPointFP(p.x / 64, p.y / 64);
    }

    std::vector<TTransform> transforms;
    TIconDrawParam last;
    int32_t result = 0;
};

} // namespace

TEST(MapDrawer, EndSymbolsStartAlongTheLineAndEndMirrored)
{
    auto resources = CDrawingResources::CreateShared();
    C32BitColorBitmapGraphicsContext target(resources, 40, 40);
    // Down from (10, 10) to (10, 20), then right to (30, 20); 1/64 pixel.
    const CContour line = MakeContour("640,640 640,1280 1920,1280");
    TPlacedIcon start, end;
    EXPECT_EQ(DrawEndSymbols(target, &target, line, &start, &end, 1), 0);
    ASSERT_EQ(start.transforms.size(), 1u);
    ASSERT_EQ(end.transforms.size(), 1u);
    EXPECT_TRUE(end.last.unclipped);
    EXPECT_FALSE(end.last.test);
    EXPECT_EQ(end.last.clip, TRect(0, 0, 40, 40));
    EXPECT_EQ(end.last.labelContext, &target);
    // The start symbol's x axis runs along the first segment (downwards) from the start.
    const TPointFP s = start.Place(0, 4, 1);
    EXPECT_NEAR(s.x, 9, 1e-9);
    EXPECT_NEAR(s.y, 14, 1e-9);
    // The end symbol is mirrored: its x axis points back along the last segment.
    const TPointFP e = end.Place(0, 4, 1);
    EXPECT_NEAR(e.x, 26, 1e-9);
    EXPECT_NEAR(e.y, 21, 1e-9);

    // A failing start symbol ends the drawing; a single point draws nothing.
    TPlacedIcon failing, after;
    failing.result = 1;
    EXPECT_EQ(DrawEndSymbols(target, nullptr, line, &failing, &after, 0), 1);
    EXPECT_FALSE(failing.last.unclipped);
    EXPECT_TRUE(after.transforms.empty());
    EXPECT_EQ(DrawEndSymbols(target, nullptr, MakeContour("640,640"), &start, &end, 1), 0);
    EXPECT_EQ(start.transforms.size(), 1u);
}

namespace
{

// A database with one layer "raster" holding one raster array: 2 x 2 samples of full
// coverage, each sample 50 map units square, from (50, 50) to (150, 150). Map (x, y) lies
// near display (x, 200 - y).
class TRasterDataBase : public CMapDataBase
{
public:
    TRasterDataBase()
    {
        AddLayer(CString("raster"));
        SetExtent(TRect(0, 0, 200, 200));
    }
    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<TContext>(); }

private:
    class TContext : public CMapDataContext
    {
    public:
        bool StartQuery() override
        {
            m_done = false;
            return Query().layer && *Query().layer == CString("raster");
        }
        std::unique_ptr<CMapObject> NextObject() override
        {
            if (m_done)
                return nullptr;
            m_done = true;
            auto array = std::make_unique<CBasicArrayMapObject>(MakeLayerName("raster"), nullptr, 1, UINT64_MAX);
            *array->ArrayData() = CBitmap(KBitmapTypeMono8Bit, 2, 2);
            for (int32_t y = 0; y < 2; y++)
                std::fill_n(array->ArrayData()->Row(y), 2, uint8_t(255));
            *array->ArrayTransform() = TTransform(50, 0, 0, 50, 50, 50);
            return array;
        }

    private:
        bool m_done = true;
    };
};

} // namespace

TEST(MapDrawer, RasterArraysAreDrawnThroughTheirTransform)
{
    TDrawing d;
    d.Insert(KMapObjectPolygon, "land", "0,0 100,0 100,200 0,200");
    auto raster = std::make_shared<TRasterDataBase>();
    CMap map(d.engine, {d.db, raster}, 200, 200);
    UseCodeStyle(map, [](CMapStyle& style, const TStyleSheetHandlerContext&) {
        style.background = TPaint(TColor(KBackground));
        AddPolygonLayer(style, "land", KGrey, 1);
        AddPolygonLayer(style, "raster", KRed, 2);
    });
    C32BitColorBitmapGraphicsContext target(CEngine::DrawingResources(d.engine), 200, 200);
    map.Draw(target, nullptr);
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = target.Bitmap()->Row(y) + size_t(x) * 4; // alpha, blue, green, red
        return TColor::FromRgba(p[3], p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(75, 100), TColor(KRed));
    EXPECT_EQ(pixel(20, 100), TColor(KGrey));
    // Raster arrays leave the background alone.
    EXPECT_EQ(pixel(125, 100), TColor(KBackground));
}

TEST(MapDrawer, ExtrusionNeedsHalfAPixelBetweenRoofAndFoot)
{
    // 0.1 pixel per metre.
    TDrawing d(200, 2000);
    d.Open([](CMapStyle&, const TStyleSheetHandlerContext&) {});
    CMapDrawer drawer(*d.map, d.target.get(), nullptr, true);
    const COutline square = MakeOutline("3200,3200 6400,3200 6400,6400 3200,6400", true);
    // 10 m: round(-0.2425 x 0.1 x 10 x 64) = -16, below half a pixel.
    EXPECT_FALSE(drawer.ExtrudePolygon(square, 10, 0));
    EXPECT_TRUE(drawer.Faces().empty());
    // 100 m: -155; the roof is lifted by it, so the difference is negative but large.
    EXPECT_TRUE(drawer.ExtrudePolygon(square, 100, 0));
    ASSERT_GE(drawer.Faces().size(), 2u);
    const auto& roof = drawer.Faces().back();
    EXPECT_EQ(roof.outline.Bounds(), TRect(3200, 3200 - 155, 6400, 6400 - 155));
    EXPECT_EQ(roof.shade, int32_t(0.5773502691896258 * 255));
    for (size_t i = 0; i + 1 < drawer.Faces().size(); i++)
        EXPECT_LT(drawer.Faces()[i].key, roof.key);
    // Between 90 and 100 m the walls are 16 units high: flat.
    EXPECT_FALSE(drawer.ExtrudePolygon(square, 100, 90));
    // Absurd heights saturate instead of overflowing.
    EXPECT_TRUE(drawer.ExtrudePolygon(MakeOutline("-6400,-6400 -3200,-6400 -3200,-3200 -6400,-3200", true), 1e12, 0));
    EXPECT_EQ(drawer.Faces().back().outline.Bounds().minY, INT32_MIN);
}

// A view looking at the horizon (declination 0, the widest field of view) sees a region
// that reaches almost to the 32-bit limits of the map surface; the drawer's display
// rectangle in 1/64 pixel saturates instead of overflowing (it wrapped round, so that
// its edges moved anywhere).
TEST(MapDrawer, ViewTowardsTheHorizonSaturatesTheDisplayRectangle)
{
    TDrawing d;
    d.Insert(KMapObjectPolygon, "area", "0,0 200,0 200,200 0,200");
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) { AddPolygonLayer(style, "area", KRed, 1); });
    TPerspectiveView view;
    view.eyeX = 100;
    view.eyeY = 150;
    view.eyeZ = 20;
    view.declination = 0;
    view.fieldOfView = 179;
    view.viewportMaxX = 200;
    view.viewportMaxY = 200;
    CPerspectiveGraphicsContext tilted(*d.target, view);
    const TRect visible = tilted.Bounds();
    // The region reaches beyond what 1/64 pixel can hold in 32 bits.
    ASSERT_LT(int64_t(visible.minY) * 64, int64_t(INT32_MIN));
    CMapDrawer drawer(*d.map, &tilted, nullptr, true);
    EXPECT_EQ(drawer.DisplayRect(), TRect(int32_t(std::max<int64_t>(int64_t(visible.minX) * 64, INT32_MIN)), INT32_MIN,
                                          int32_t(std::min<int64_t>(int64_t(visible.maxX) * 64, INT32_MAX)),
                                          visible.maxY * 64));
    drawer.Run();
    ASSERT_TRUE(drawer.Store());
    EXPECT_EQ(drawer.Store()->Count(), 1u);
}

TEST(MapDrawer, PerspectiveExtrusionProjectsTheCorners)
{
    // A stand-in perspective: heights lift points on the display, and depth falls with
    // height; a context that refuses a point makes the polygon flat.
    struct TLifting : C32BitColorBitmapGraphicsContext
    {
        using C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext;
        bool IsPerspective() const override { return true; }
        int32_t TransformPoint3D(double& x, double& y, double& z) override
        {
            if (refuse)
                return 1;
            (void)x;
            y -= z;
            z = (inverted ? 1 + z : 1 - z) * 0.001;
            return 0;
        }
        bool refuse = false;
        bool inverted = false;
    };
    TDrawing d;
    d.Open([](CMapStyle&, const TStyleSheetHandlerContext&) {});
    TLifting target(CEngine::DrawingResources(d.engine), 200, 200);
    CMapDrawer drawer(*d.map, &target, nullptr, true);
    const COutline square = MakeOutline("3200,3200 6400,3200 6400,6400 3200,6400", true);
    EXPECT_FALSE(drawer.ExtrudePolygonPerspective(square, 0.5, 0)); // under a pixel
    EXPECT_TRUE(drawer.ExtrudePolygonPerspective(square, 10, 0));
    ASSERT_GE(drawer.Faces().size(), 2u);
    const TRect roof = drawer.Faces().back().outline.Bounds();
    EXPECT_EQ(roof.minY, 3200 - std::lround(d.map->Transform().PixelsPerUnit() * 10 * 64));
    target.refuse = true;
    EXPECT_FALSE(drawer.ExtrudePolygonPerspective(square, 10, 0));
    target.refuse = false;
    target.inverted = true; // roofs deeper than their feet
    EXPECT_FALSE(drawer.ExtrudePolygonPerspective(square, 10, 0));
}

TEST(MapDrawer, AbsurdHeightsAreDrawn)
{
    TDrawing d;
    for (const char* height : {"1e30", "-5", "nonsense", "1e6"})
        d.InsertPixels(KMapObjectPolygon, "building", {{60, 60}, {140, 60}, {140, 140}, {60, 140}}, 0,
                       std::string(1, '\0') + "_t=" + height);
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "building", KRed, 1).baseStyle.height = 1;
    });
    EXPECT_EQ(ThrownCode([&] { d.Draw(); }), 0u);
}

TEST(MapDrawer, ExtrudedBuildings)
{
    const TColor shaded = [] {
        TColor c(KRed);
        c.BlendWeighted(TColor(0xFFFFFFFF), int32_t(0.5773502691896258 * 255));
        return c;
    }();
    for (const char* name : {"extruded", "extrusion off", "invisible fill"})
    {
        SCOPED_TRACE(name);
        const std::string which = name;
        TDrawing d;
        // 1 pixel per metre: a 40 m building's roof is lifted by 9.7 pixels.
        d.InsertPixels(KMapObjectLine, "line", {{10, 10}, {190, 10}});
        d.InsertPixels(KMapObjectPolygon, "building", {{60, 60}, {140, 60}, {140, 140}, {60, 140}}, 0,
                       std::string(1, '\0') + "_t=40");
        const uint32_t fill = which == "invisible fill" ? 0 : KRed;
        d.Open([fill](CMapStyle& style, const TStyleSheetHandlerContext&) {
            AddLineLayer(style, "line", 4, KGreen, 0, 0, 1);
            CStyleLayer& building = AddPolygonLayer(style, "building", fill, 2);
            building.baseStyle.height = 1;
            building.baseStyle.polygonBorder = TPaint(TColor(KBlue));
            building.baseStyle.polygonBorderWidth = 3;
        });
        CMapDrawParam param;
        param.options[KDrawOptionExtruded] = which == "extrusion off" ? 0 : 1;
        d.Draw(&param);
        const TColor roof = d.Pixel(100, 55), wall = d.Pixel(100, 137), roofEdge = d.Pixel(60, 55);
        if (which == "extruded")
        {
            EXPECT_EQ(roof, shaded);
            EXPECT_NE(wall, TColor(KRed)); // the south wall, shaded by the light
            EXPECT_NE(wall, TColor(KBackground));
            EXPECT_EQ(roofEdge, TColor(KBlue));
        }
        else if (which == "extrusion off")
        {
            EXPECT_EQ(roof, TColor(KBackground));
            EXPECT_EQ(wall, TColor(KRed));
            EXPECT_EQ(roofEdge, TColor(KBackground));
        }
        else
        {
            // An invisible fill draws only the faces' borders, not whatever paint was set last.
            EXPECT_EQ(roof, TColor(KBackground));
            EXPECT_EQ(wall, TColor(KBackground));
            EXPECT_EQ(roofEdge, TColor(KBlue));
        }
    }
}

TEST(MapDrawer, ExtrudedBuildingsKeepTheirOwnColour)
{
    TDrawing d;
    d.InsertPixels(KMapObjectPolygon, "building", {{60, 60}, {140, 60}, {140, 140}, {60, 140}}, 0,
                   std::string(1, '\0') + "_t=40" + std::string(1, '\0') + "_color=#00ff00");
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext&) {
        AddPolygonLayer(style, "building", KRed, 1).baseStyle.height = 1;
    });
    d.Draw();
    TColor roof(KGreen);
    roof.BlendWeighted(TColor(0xFFFFFFFF), int32_t(0.5773502691896258 * 255));
    EXPECT_EQ(d.Pixel(100, 55), roof);
}

TEST(MapDrawer, StyleAtScaleLeavesTheViewAndStyleAlone)
{
    TDrawing d;
    d.Open([](CMapStyle& style, const TStyleSheetHandlerContext& context) {
        style.defaultRoadFlags = int32_t(std::lround(CompiledScale(context)));
    });
    const double scale = d.map->ScaleDenominator();
    const std::shared_ptr<CMapStyle> style = d.map->SharedStyle();
    const TTransform view = d.map->Transform().Forward();
    std::shared_ptr<CMapStyle> other;
    d.map->StyleAtScale(other, nullptr, 5000, 0);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->scale, 5000);
    EXPECT_EQ(other->defaultRoadFlags, 5000);
    d.map->StyleAtScale(other, nullptr, 5000, 12345);
    EXPECT_EQ(other->defaultRoadFlags, 12345);
    EXPECT_EQ(d.map->ScaleDenominator(), scale);
    EXPECT_EQ(d.map->StyleScale(), 0);
    EXPECT_EQ(d.map->CurrentStyle(), style);
    EXPECT_TRUE(d.map->Transform().Forward() == view);

    // Drawing at a style scale compiles at that scale.
    d.map->Draw(*d.target, nullptr, 777);
    EXPECT_EQ(d.map->StyleScale(), 777);
    EXPECT_EQ(d.map->CurrentStyle()->defaultRoadFlags, 777);
}
