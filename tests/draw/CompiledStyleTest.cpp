/*
 * Checks how a map style is built from sheets and then looked up: the variables given to the
 * sheets, the choice of a style by layer name and condition, the numbers worked out by Finish, the
 * night tint and the route vector bitmap. Many tests use TStyledMap, where a callback adds the
 * layers in code and the sheet text serves to carry a variable. They change the scale or the night
 * mode and then call map.Style(), which brings the style and its variables up to date. Other tests
 * call Finish or FindStyle directly on styles made by hand, without a map.
 */
#include "ContourText.h"
#include "LandDataBase.h"
#include "StyleTestHandler.h"

#include "base/Result.h"
#include "draw/CodeStyleSheetHandler.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "graphics/GraphicsContext.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::InstallRecordingHandler;
using Galdrimon::Test::MakeLandDataBase;
using Galdrimon::Test::TStyleSheetRecord;
using TBuild = std::function<void(const TStyleSheetHandlerContext&)>;

// A map whose one sheet is filled by build.
struct TStyledMap
{
    // The handler has to be installed before the sheets are set, because setting them already runs
    // it: StylesMadeByCode counts two runs before it asks for a style. A build callback must
    // therefore bear being run more than once.
    explicit TStyledMap(TBuild build, std::shared_ptr<CMapDataBase> database = MakeLandDataBase()) :
        map(nullptr, {std::move(database)}, 400, 300)
    {
        InstallRecordingHandler(map, record, std::move(build));
        // The sheet's whole content is one entity, so it can be read as "red" only if the variable
        // was declared to the XML parser.
        const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet>&colour;</GaldrimonStyleSheet>")};
        CVariableDictionary variables;
        variables.Set(CString("colour"), CString("red"));
        map.SetStyleSheetsAndVariables(&sheets, &variables, nullptr);
    }
    CMap map;
    TStyleSheetRecord record;
};

// Sets just the four line values. With the default border width of 0 the line has no border, and
// labels, structures and polygon fill keep the defaults of TLayerStyle.
TLayerStyle LineStyle(TColor fill, double width, TColor border = TColor(0), double borderWidth = 0)
{
    TLayerStyle style;
    style.line.fill = TPaint(fill);
    style.line.width = width;
    style.line.border = TPaint(border);
    style.line.borderWidth = borderWidth;
    return style;
}

TEST(CompiledStyle, RecordDefaults)
{
    const TLayerStyle layer{};
    // The label inside a layer style starts disabled, while a TLabelStyle made on its own starts
    // enabled. An extra label hung on label.next is therefore on unless it is switched off.
    EXPECT_EQ(layer.label.enabled, 0);
    EXPECT_EQ(TLabelStyle().enabled, 1);
    EXPECT_DOUBLE_EQ(layer.label.font.size, 12);
    EXPECT_EQ(layer.label.textColor, TColor(0xFF000000));
    EXPECT_EQ(layer.label.baseline, int32_t(KBaselineCentralCaps));
    EXPECT_EQ(layer.label.textCase, int32_t(KLabelCaseUpper));
    EXPECT_EQ(layer.label.flags, 5u);
    EXPECT_EQ(layer.label.leading, INT32_MIN);
    EXPECT_EQ(layer.line.symbolFlags, 4u);
    EXPECT_EQ(layer.bridge.symbolFlags, 4u);
    EXPECT_EQ(layer.tunnel.fade, 128);
    EXPECT_EQ(layer.polygonFill.color, TColor(0));
    const CMapStyle style{};
    EXPECT_EQ(style.border.color, TColor(0xFFD3D3D3));
    EXPECT_EQ(style.background.color, TColor(0xFFE6D8AD));
    EXPECT_EQ(style.defaultRoadFlags, 127041);
    EXPECT_EQ(style.firstRoadLayer, -1);
    EXPECT_EQ(style.mapUnitsPerPixel, 1);
    const CMapDrawParam param;
    EXPECT_EQ(param.options, (std::array<uint8_t, 8>{1, 1, 0, 1, 1, 1, 0, 1}));
}

TEST(CompiledStyle, ScaleZoomAndNightVariables)
{
    TStyledMap styled(nullptr);
    CMap& map = styled.map;
    // The fraction is there to show rounding: the denominator stays 25000.4, while the variable
    // given to the sheets becomes "25000".
    map.SetScaleDenominator(25000.4);
    ASSERT_NEAR(map.ScaleDenominator(), 25000.4, 1e-9);
    map.Style();
    EXPECT_EQ(map.Variables().Value(CString("scale"))->ToUtf8(), "25000");
    // At this scale 256 pixels cover 128 / 2834.65 x 25000.4 = 1128.9 m. Dividing 40075016.69 by
    // that gives about 35499, and its base 2 logarithm, about 15.1, rounds to a zoom of 15. The
    // divisor 0.69314718 is the natural logarithm of 2.
    const double zoom = std::log(40075016.69 / (0.5 * 256 / 2834.6456692913384 * 25000.4)) / 0.69314718;
    EXPECT_EQ(map.Variables().Value(CString("zoom"))->ToUtf8(), std::to_string(std::llround(zoom)));
    // By day the variable is absent instead of being "0", so a sheet that refers to it finds no
    // such entity.
    EXPECT_FALSE(map.Variables().Value(CString("night")));

    // The style scale changes what the sheets are told but not the scale stored in the style: the
    // variable becomes "12346", rounded from 12345.6, while style.scale stays at 25000.
    map.SetStyleScale(12345.6);
    EXPECT_EQ(map.Style().scale, 25000);
    EXPECT_EQ(map.Variables().Value(CString("scale"))->ToUtf8(), "12346");

    // The variables reach every sheet as entities, in the dictionary's order; night only
    // in night mode.
    const std::string day = map.Variables().EntityDeclarations();
    EXPECT_EQ(day, "<!ENTITY colour \"red\"><!ENTITY scale \"12346\"><!ENTITY zoom \"" +
                       map.Variables().Value(CString("zoom"))->ToUtf8() + "\">");
    map.SetNightMode(true);
    map.Style();
    EXPECT_EQ(map.Variables().Value(CString("night"))->ToUtf8(), "1");
    EXPECT_NE(map.Variables().EntityDeclarations().find("<!ENTITY colour \"red\"><!ENTITY night \"1\"><!ENTITY scale"),
              std::string::npos);
    // The sheet that writes &colour; read red each time.
    for (const std::string& text : styled.record.texts)
        EXPECT_EQ(text, "red");
    // The loop above would also pass with no texts at all, so this makes sure that something was
    // recorded.
    EXPECT_FALSE(styled.record.texts.empty());
}

TEST(CompiledStyle, LookupByLayerAndConditions)
{
    TStyledMap styled([](const TStyleSheetHandlerContext& context) {
        CStyleLayer& first = context.style.AddLayer(CString("road"));
        first.baseStyle = LineStyle(TColor(0xFF0000FF), 4);
        // The second argument is the depth of nesting. Both of these stand at depth 0, side by
        // side, and the style added next at depth 1 belongs to the one before it, Type=2.
        first.AddConditionalStyle(first.baseStyle, 0).test.SetCondition(CString("Type=1"));
        first.AddConditionalStyle(first.baseStyle, 0).test.SetCondition(CString("Type=2"));
        // A nested condition under the second.
        TConditionalStyle& nested = first.AddConditionalStyle(first.conditionalStyles[1]->style, 1);
        nested.test.SetCondition(CString("Type=2"));
        nested.style.priority = 7;
        first.Finish();
        CStyleLayer& second = context.style.AddLayer(CString("road"));
        second.baseStyle = LineStyle(TColor(0xFF00FF00), 2);
        second.Finish();
        context.style.AddLayer(CString("water")).Finish();
    });
    // The references and the expected pointers below lead into this style, so nothing between here
    // and the comparisons may cause it to be built again.
    CMap& map = styled.map;
    const CMapStyle& style = map.Style();
    ASSERT_EQ(style.layers.size(), 3u);
    const CStyleLayer& first = *style.layers[0];
    const CStyleLayer& second = *style.layers[1];

    // Styles are compared by address, since several have the same contents. Attribute 2 matches
    // both conditionalStyles[1] and the one nested in it, and the nested one wins. Attribute 3
    // matches no condition of the first "road" layer; its base style is not used as a substitute,
    // and the search goes on to the second "road" layer.
    struct TCase
    {
        const char* name;
        const char* layer;
        uint32_t attribute;
        const TLayerStyle* expected;
    } cases[] = {
        {"first condition", "road", 1, &first.conditionalStyles[0]->style},
        {"deepest match", "road", 2, &first.conditionalStyles[2]->style},
        {"no condition matches: the next layer of the name", "road", 3, &second.baseStyle},
        {"a layer without conditions", "water", 9, &style.layers[2]->baseStyle},
        {"no layer", "roads", 1, nullptr},
    };
    CMapDrawParam param;
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TLayerStyle* found = nullptr;
        EXPECT_EQ(style.FindStyle(&param, nullptr, KMapObjectLine, CString(c.layer), c.attribute, nullptr, found),
                  c.expected != nullptr);
        EXPECT_EQ(found, c.expected);
        found = nullptr;
        // The legend sample must pick the same style as the plain lookup, so both are held against
        // the same row, with the pointer cleared in between.
        EXPECT_EQ(map.DrawLegendSample(param, nullptr, KMapObjectLine, CString(c.layer), c.attribute, nullptr, &found),
                  c.expected != nullptr);
        EXPECT_EQ(found, c.expected);
    }
    EXPECT_EQ(first.conditionalStyles[2]->style.priority, 7);

    // Hidden layers are skipped, every layer of the name; objects off give no style.
    const TLayerStyle* found = &first.baseStyle;
    param.InsertLayerName(CString("road"));
    // The pointer is preset to a real style, so finding it null afterwards shows that a failed
    // lookup clears it. Attribute 3 would otherwise reach the second "road" layer, which proves
    // that hiding the name covers both layers.
    EXPECT_FALSE(style.FindStyle(&param, nullptr, KMapObjectLine, CString("road"), 3, nullptr, found));
    EXPECT_EQ(found, nullptr);
    // TestLayerName answers true for a name that is not in the set of hidden ones, so inserting a
    // name turns the answer to false.
    EXPECT_TRUE(param.TestLayerName(CString("water")));
    param.EraseLayerName(CString("road"));
    EXPECT_TRUE(param.TestLayerName(CString("road")));
    param.options[KDrawOptionObjects] = 0;
    EXPECT_FALSE(style.FindStyle(&param, nullptr, KMapObjectLine, CString("water"), 3, nullptr, found));
    // Preset again, because the legend sample has to clear the pointer by itself when objects are
    // switched off.
    found = &first.baseStyle;
    EXPECT_FALSE(map.DrawLegendSample(param, nullptr, KMapObjectLine, CString("water"), 3, nullptr, &found));
    EXPECT_EQ(found, nullptr);

    // The lookup does not depend on the layer having been finished.
    CMapStyle unfinished;
    CStyleLayer& layer = unfinished.AddLayer(CString("road"));
    layer.AddConditionalStyle(layer.baseStyle, 0).test.SetCondition(CString("Type=4"));
    // A null draw parameter is accepted, and then no hidden names or options take part in the
    // lookup.
    EXPECT_TRUE(unfinished.FindStyle(nullptr, nullptr, KMapObjectLine, CString("road"), 4, nullptr, found));
    EXPECT_EQ(found, &layer.conditionalStyles[0]->style);

    param.InsertObjectId(42);
    EXPECT_FALSE(param.ObjectIdAbsent(42));
    EXPECT_TRUE(param.ObjectIdAbsent(43));
    param.EraseObjectId(42);
    EXPECT_TRUE(param.ObjectIdAbsent(42));
}

TEST(CompiledStyle, LayerFinishing)
{
    // A thin line loses its border, its fill moving a third of the way towards the border.
    TLayerStyle thin = LineStyle(TColor(0xFF0000FF), 1.5, TColor(0xFFFF0000), 0.5);
    thin.Finish();
    // Red is the low byte of a colour value, so the fill is pure red and the border pure blue.
    // With a weight of 85, a third of the 8-bit range, red falls from 255 to 171 and blue rises
    // from 0 to 85.
    TColor expected(0xFF0000FF);
    expected.BlendWeighted(TColor(0xFFFF0000), 85);
    EXPECT_EQ(thin.line.fill.color, expected);
    EXPECT_EQ(thin.line.fill.color.Red(), 171u);
    EXPECT_EQ(thin.line.fill.color.Blue(), 85u);
    EXPECT_EQ(thin.line.borderWidth, 0);
    // With the border gone, the extent is half the line width: 1.5 / 2 = 0.75.
    EXPECT_DOUBLE_EQ(thin.line.extent, 0.75);

    // A wide one keeps it.
    TLayerStyle wide = LineStyle(TColor(0xFF0000FF), 6, TColor(0xFFFF0000), 1);
    // Large enough to decide the overall extent: half of 20 is 10, more than the 5.5 of the
    // bridge, and 10 is what maximumExtent must be at the end.
    wide.polygonBorderWidth = 20;
    wide.bridge.bridgeWidth = 10;
    wide.bridge.bridgeBorderWidth = 1;
    // The ramp has the same width as the bridge but a border of 0.3, which is too thin to be kept.
    // Finish sets that border to 0, and the ramp's extent is then half the line width, 6 / 2 = 3,
    // and not half of 10.
    wide.ramp.bridgeWidth = 10;
    wide.ramp.bridgeBorderWidth = 0.3;
    wide.tunnel.width = 2;
    wide.label.position = KLabelPositionAbovePath;
    wide.Finish();
    EXPECT_EQ(wide.line.fill.color, TColor(0xFF0000FF));
    EXPECT_DOUBLE_EQ(wide.line.borderWidth, 1);
    // A label above the path is moved by half the line width, 6 / 2, with a negative sign for
    // upwards.
    EXPECT_DOUBLE_EQ(wide.label.baselineOffset, -3);
    // Structures take what they lack from the line.
    EXPECT_DOUBLE_EQ(wide.bridge.width, 6);
    EXPECT_EQ(wide.bridge.fill.color, TColor(0xFF0000FF));
    // Half of the bridge width and its border together: (10 + 1) / 2 = 5.5.
    EXPECT_DOUBLE_EQ(wide.bridge.structureExtent, 5.5);
    EXPECT_DOUBLE_EQ(wide.ramp.bridgeBorderWidth, 0);
    EXPECT_DOUBLE_EQ(wide.ramp.structureExtent, 3);
    // The tunnel keeps its own width and fades towards white; too thin for its border, it
    // then mixes the faded border into the faded fill.
    EXPECT_DOUBLE_EQ(wide.tunnel.width, 2);
    EXPECT_DOUBLE_EQ(wide.tunnel.structureExtent, 1);
    TColor faded(0xFF0000FF), fadedBorder(0xFFFF0000);
    // The order matters: both colours are first faded with 128, the default of tunnel.fade, and
    // the faded border is mixed in afterwards with the same weight of 85 as for the thin line
    // above.
    faded.BlendWeighted(TColor(0xFFFFFFFF), 128);
    fadedBorder.BlendWeighted(TColor(0xFFFFFFFF), 128);
    faded.BlendWeighted(fadedBorder, 85);
    EXPECT_EQ(wide.tunnel.fill.color, faded);
    EXPECT_DOUBLE_EQ(wide.tunnel.borderWidth, 0);
    EXPECT_DOUBLE_EQ(wide.maximumExtent, 10);

    // The layer's extent is the largest of its styles'.
    CStyleLayer layer(CString("road"));
    layer.baseStyle = LineStyle(TColor(0xFF000000), 4);
    // Half of 12 is 6, against 4 / 2 = 2 for the base style, so the layer's extent must come from
    // the conditional style.
    layer.AddConditionalStyle(layer.baseStyle, 0).style.line.width = 12;
    layer.Finish();
    EXPECT_DOUBLE_EQ(layer.maximumExtent, 6);
    ASSERT_EQ(layer.Tests().size(), 1u);
    EXPECT_EQ(layer.Tests()[0].UserValue(), 0u);
}

TEST(CompiledStyle, DerivedNumbersOutlineAndLand)
{
    const TBuild build = [](const TStyleSheetHandlerContext& context) {
        CStyleLayer& outline = context.style.AddLayer(CString("outline"));
        outline.baseStyle.polygonFill = TPaint(TColor(0xFF00AA00));
        outline.Finish();
        CStyleLayer& extent = context.style.AddLayer(CString("map-extent"));
        extent.baseStyle.polygonFill = TPaint(TColor(0xFF0000AA));
        extent.Finish();
        CStyleLayer& road = context.style.AddLayer(CString("road"));
        road.baseStyle = LineStyle(TColor(0xFF000000), 7.2);
        road.Finish();
    };
    {
        TStyledMap styled(build);
        CMap& map = styled.map;
        map.SetScaleDenominator(10000);
        const CMapStyle& style = map.Style();
        EXPECT_EQ(style.scale, 10000);
        // Half of the 7.2 wide road is 3.6, which is rounded up to 4 whole pixels.
        EXPECT_EQ(style.maximumExtentInPixels, 4);
        // 1 pixel is 10000 x 0.5 / 72 x 25.4 mm = 1.7638... m at whole metre units.
        EXPECT_EQ(style.mapUnitsPerPixel, 2);
        // The extent in map units starts from the unrounded 3.6 pixels: 3.6 x 1.7638 = 6.35,
        // rounded up to 7. Multiplying the rounded values, 4 pixels by 2 units, would give 8
        // instead.
        EXPECT_EQ(style.maximumExtentInMapUnits, int32_t(std::ceil(3.6 * 10000 * 0.5 * 0.35277777777777775 / 1000)));
        // There is no layer named "land" here, and the "outline" layer takes its place.
        EXPECT_EQ(style.landLayer, style.layers[0].get());
        // Without an outline object the map extent is drawn in the land colour.
        EXPECT_EQ(style.layers[1]->baseStyle.polygonFill.color, TColor(0xFF00AA00));
        EXPECT_EQ(map.OutlineColor(), TColor(0xFF00AA00));
    }
    {
        // With an outline object in the database the map extent keeps its own fill, 0xFF0000AA,
        // and is not painted over with the land colour.
        TStyledMap styled(build, MakeLandDataBase("outline"));
        EXPECT_TRUE(styled.map.HasOutlineObject());
        EXPECT_EQ(styled.map.Style().layers[1]->baseStyle.polygonFill.color, TColor(0xFF0000AA));
    }
}

TEST(CompiledStyle, BlendStylesTintTheColours)
{
    TStyledMap styled([](const TStyleSheetHandlerContext& context) {
        CStyleLayer& road = context.style.AddLayer(CString("road/major"));
        road.baseStyle = LineStyle(TColor(0xFFFFFFFF), 6, TColor(0xFF808080), 1);
        road.baseStyle.label.textColor = TColor(0xFF000000);
        road.baseStyle.label.next = std::make_shared<TLabelStyle>();
        // The conditional style is made from the base style as it stands now, so the line colours
        // have to be set first. The night check below expects its fill to be tinted just like that
        // of the base.
        road.AddConditionalStyle(road.baseStyle, 0).test.SetCondition(CString("Type=1"));
        road.Finish();
        CStyleLayer& land = context.style.AddLayer(CString("land"));
        land.baseStyle.polygonFill = TPaint(TColor(0xFFFFFFFF));
        land.Finish();
    });
    CMap& map = styled.map;
    // Held by value, since switching to night mode gives the style new colours and a reference
    // into it would no longer show the day colour.
    const TColor dayRoad = map.Style().layers[0]->baseStyle.line.fill.color;
    EXPECT_EQ(dayRoad, TColor(0xFFFFFFFF));
    map.SetNightMode(true);
    const CMapStyle& night = map.Style();
    const TBlendStyleSet& set = map.NightBlendStyleSet();
    // The expected colours start from the day values and go through the same Blend call. The layer
    // "road/major" uses entry 0 of the set, while the land layer and the map background use entry
    // 1.
    TColor road(0xFFFFFFFF), land(0xFFFFFFFF), background(0xFFE6D8AD), text(0xFF000000);
    road.Blend(set[0].fillColor);
    land.Blend(set[1].fillColor);
    background.Blend(set[1].fillColor);
    text.Blend(set[0].textColor);
    const TLayerStyle& roadStyle = night.layers[0]->baseStyle;
    EXPECT_EQ(roadStyle.line.fill.color, road);
    EXPECT_EQ(night.layers[0]->conditionalStyles[0]->style.line.fill.color, road);
    EXPECT_EQ(roadStyle.label.textColor, text);
    EXPECT_EQ(roadStyle.label.next->textColor, text);
    EXPECT_EQ(roadStyle.label.blendColor1, set[0].fillColor);
    EXPECT_EQ(roadStyle.iconColor, set[0].iconColor);
    EXPECT_EQ(night.layers[1]->baseStyle.polygonFill.color, land);
    EXPECT_EQ(night.background.color, background);
    // Roads are tinted more lightly than the rest.
    EXPECT_GT(roadStyle.line.fill.color.Grey(), night.layers[1]->baseStyle.polygonFill.color.Grey());
}

// A square icon of a given half size that fills its bounds with its colour.
struct TSquareIcon : CIcon
{
    explicit TSquareIcon(int32_t half) : half(half) {}
    int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor tint) override
    {
        // A tint with zero alpha means that no tint is given, and the icon then falls back to its
        // own opaque red.
        context.SetColor(tint.Alpha() ? tint : TColor(0xFF0000FF));
        return context.FillRect(TRect(point.x - half, point.y - half, point.x + half, point.y + half));
    }
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    TRect Bounds() const override { return TRect(-half, -half, half, half); }
    double LeftEdge() const override { return -half; }
    int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override { return 0; }
    int32_t half;
};

TEST(CompiledStyle, RouteVectorBitmap)
{
    auto icon = std::make_shared<TSquareIcon>(6);
    TStyledMap styled([icon](const TStyleSheetHandlerContext& context) {
        CStyleLayer& vector = context.style.AddLayer(CString("route-vector"));
        vector.baseStyle.line.width = 3;
        // This style comes first but has no symbol, so the bitmap has to be made from the second
        // one, for Type=0. The icon of half size 6 gives bounds from -6 to 6 and a bitmap of 12 by
        // 12 pixels.
        vector.AddConditionalStyle(vector.baseStyle, 0).test.SetCondition(CString("Type=5"));
        TConditionalStyle& line = vector.AddConditionalStyle(vector.baseStyle, 0);
        line.test.SetCondition(CString("Type=0"));
        line.style.line.symbol = icon;
        vector.Finish();
    });
    const CMapStyle& style = styled.map.Style();
    EXPECT_EQ(style.routeVectorBounds, TRect(-6, -6, 6, 6));
    EXPECT_EQ(style.routeVectorBitmap.Width(), 12);
    EXPECT_EQ(style.routeVectorBitmap.Height(), 12);
    // The symbol's radius widens the layer.
    EXPECT_DOUBLE_EQ(style.layers[0]->maximumExtent, 9);

    TStyledMap none([](const TStyleSheetHandlerContext& context) { context.style.AddLayer(CString("route-vector")).Finish(); });
    // A route vector layer without a symbol is no error: the bitmap stays empty and the bounds are
    // all zero.
    EXPECT_EQ(none.map.Style().routeVectorBitmap.Width(), 0);
    EXPECT_EQ(none.map.Style().routeVectorBounds, TRect(0, 0, 0, 0));
}

TEST(CompiledStyle, StylesMadeByCode)
{
    CMap map(nullptr, {MakeLandDataBase()}, 100, 100);
    int calls = 0;
    map.SetStyleSheetHandlerFactory(CodeStyleSheetHandlerFactory([&calls](const TStyleSheetHandlerContext& context) {
        calls++;
        CStyleLayer& land = context.style.AddLayer(CString("land"));
        land.baseStyle.polygonFill = TPaint(TColor(0xFF00FF00));
        land.Finish();
    }));
    // The sheet defines no layers of its own, so the one found later must come from the callback.
    const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet/>")};
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    // Setting the sheets has already run the callback twice, before a style is asked for. The
    // style still has one layer, so the layers of the two runs do not pile up, and a callback must
    // not count on being run once.
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(map.Style().layers.size(), 1u);
    EXPECT_EQ(map.Style().layers[0]->baseStyle.polygonFill.color, TColor(0xFF00FF00));
}

TEST(CompiledStyle, NamedTexts)
{
    CMapStyle style;
    EXPECT_FALSE(style.FindNamedText(CString("a")));
    style.DefineNamedText(CString("a"), CString("first"));
    // Defining a name again is no error, but it changes nothing: the first text stays.
    style.DefineNamedText(CString("a"), CString("second"));
    ASSERT_TRUE(style.FindNamedText(CString("a")));
    EXPECT_EQ(style.FindNamedText(CString("a"))->ToUtf8(), "first");
}

} // namespace
} // namespace Galdrimon
