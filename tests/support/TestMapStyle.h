// The test style of the drawing tests and benchmarks, made by code, for the layers the
// built-in import rules write - the map extent (sea), outline (land), land and water areas,
// waterways, buildings (extruded by their heights), railways, dashed paths and the three road
// layers with borders, bridges and tunnels. Widths follow the scale: a feature is drawn at its
// typical width in metres, but never thinner than a minimum in pixels. One-way roads carry
// arrows in the colour of their borders.
//
// Labels (unless switched off), of the name attribute or else the object's label: place
// names by rank (the low 16 bits of the integer
// attribute, 0 the highest), street names along the roads, with the ref of major roads in a
// shield as their second label, names of waters and of woods and parks. They need a font
// loaded into the engine.
#pragma once

#include "CodeStyle.h"

#include "graphics/PathIcon.h"

#include <algorithm>

namespace Galdrimon::Test
{

// Colours of the test style (TColor: alpha, blue, green, red from the top byte down).
enum : uint32_t
{
    KTestSea = 0xFFDFD3AA,
    KTestLand = 0xFFE9EFF2,
    KTestOutside = 0xFFC8C8C8,
    KTestWood = 0xFF9ED1AD,
    KTestPark = 0xFFCCFAC8,
    KTestBuilding = 0xFFC9D0D9,
    KTestBuildingBorder = 0xFFABB6C4,
    KTestMinorRoad = 0xFFFFFFFF,
    KTestMinorRoadBorder = 0xFF999999,
    KTestMidRoad = 0xFFBFFAF7,
    KTestMidRoadBorder = 0xFF6EA0A0,
    KTestMajorRoad = 0xFFA4D6FC,
    KTestMajorRoadBorder = 0xFF3282C8,
    KTestPath = 0xFF7280FA,
    KTestRailway = 0xFF707070,
    KTestBridgeBorder = 0xFF000000,
    KTestPlaceText = 0xFF202020,
    KTestStreetText = 0xFF404040,
    KTestWaterText = 0xFFB05020,
    KTestAreaText = 0xFF306030,
    KTestGlow = 0xC0FFFFFF
};

// A label of the test style: the format in a font of that size (pixels) and style bits, with
// a white glow and no change of letter case.
inline TLabelStyle TestLabel(const char* format, double size, uint32_t color, uint32_t fontStyle = 0)
{
    TLabelStyle label;
    label.enabled = 1;
    label.labelFormat = CString(format);
    label.font.SetSize(size);
    label.font.style = fontStyle;
    label.textColor = TColor(color);
    label.glowColor = TColor(KTestGlow);
    label.glowWidth = 1;
    label.textCase = KLabelCaseNone;
    return label;
}

// Gives the style a label, placed in the order of priority (lowest first).
inline void SetTestLabel(TLayerStyle& style, const TLabelStyle& label, int32_t priority)
{
    style.label = label;
    style.hasLabel = 1;
    style.priority = priority;
}

// Builds the test style at a scale denominator for a display of the given points per pixel,
// with or without labels.
inline void BuildTestMapStyle(CMapStyle& style, double scale, double pointsPerPixel, bool labels = true)
{
    // Display pixels per metre of ground.
    const double pixelsPerMetre = 1 / (std::max(scale, 1.0) * pointsPerPixel * 0.00035277777777777776);
    auto width = [&](double metres, double minimum) { return std::max(minimum, metres * pixelsPerMetre); };
    auto dashes = [](std::initializer_list<double> lengths) {
        return CDashArray::CreateShared(std::vector<double>(lengths));
    };

    style.background = TPaint(TColor(KTestSea));
    style.border = TPaint(TColor(KTestOutside));
    int32_t group = 1;
    AddPolygonLayer(style, "map-extent", KTestSea, group++);
    AddPolygonLayer(style, "outline", KTestLand, group++);
    CStyleLayer& wood = AddPolygonLayer(style, "land/major", KTestWood, group++);
    CStyleLayer& park = AddPolygonLayer(style, "land/minor", KTestPark, group++);
    CStyleLayer& water = AddPolygonLayer(style, "waterway/major", KTestSea, group++);
    water.baseStyle.line.width = width(8, 2);
    water.baseStyle.line.fill = TPaint(TColor(KTestSea));
    CStyleLayer& stream = AddLineLayer(style, "waterway/minor", width(3, 1), KTestSea, 0, 0, group++);

    CStyleLayer& building = AddPolygonLayer(style, "building", KTestBuilding, group++);
    building.baseStyle.polygonBorder = TPaint(TColor(KTestBuildingBorder));
    building.baseStyle.polygonBorderWidth = 1;
    building.baseStyle.height = 1;

    CStyleLayer& railway = AddLineLayer(style, "railway", width(3, 1.5), KTestRailway, 0, 0, group++);
    railway.baseStyle.tunnel.dashArray = dashes({3 * railway.baseStyle.line.width, 2 * railway.baseStyle.line.width});

    const double pathWidth = width(2, 1.5);
    CStyleLayer& path = AddLineLayer(style, "path", pathWidth, KTestPath, 0, 0, group++);
    path.baseStyle.line.dashArray = dashes({2 * pathWidth, 1.5 * pathWidth});

    // The roads form one group, so that every road border lies under every road fill.
    style.firstRoadLayer = int32_t(style.layers.size());
    struct TRoad
    {
        const char* name;
        double metres;
        double minimum;
        uint32_t fill;
        uint32_t border;
    } const roads[] = {{"road/minor", 6, 2, KTestMinorRoad, KTestMinorRoadBorder},
                       {"road/mid", 9, 3, KTestMidRoad, KTestMidRoadBorder},
                       {"road/major", 12, 4, KTestMajorRoad, KTestMajorRoadBorder}};
    for (const TRoad& r : roads)
    {
        const double w = width(r.metres, r.minimum);
        CStyleLayer& road = AddLineLayer(style, r.name, w, r.fill, std::max(0.75, w * 0.12), r.border, 0);
        road.roadFlags = -1;
        TLayerStyle& s = road.baseStyle;
        s.bridge.bridgeWidth = w + 4;
        s.bridge.bridgeBorderWidth = 1.5;
        s.bridge.bridgeBorder = TPaint(TColor(KTestBridgeBorder));
        s.tunnel.dashArray = dashes({w, 0.5 * w});
        // An arrow as long as the road is wide (at least 6 pixels), every 12 widths.
        const double arrow = std::max(6.0, w);
        s.line.symbol = std::make_shared<CPathIcon>(CString("M-0.5 -0.3 L0.5 0 L-0.5 0.3 Z"), arrow,
                                                    TPaint(TColor(r.border)), TPaint(), 0, false);
        s.line.symbolFlags = KSymbolOneWayArrow | KSymbolFlagsDefault;
        s.line.symbolInterval = 12 * arrow;
    }

    if (labels)
    {
        // Places first, then the names along major roads down to minor ones, then waters and
        // areas.
        CStyleLayer& major = style.AddLayer(CString("place/major"));
        major.group = group++;
        SetTestLabel(major.baseStyle, TestLabel("name;", 12, KTestPlaceText, KFontStyleBold), -20);
        TConditionalStyle& city = major.AddConditionalStyle(major.baseStyle, 0);
        city.test.SetFromStyle(CString("Type#ffff=0,3"));
        city.style.label.font.SetSize(16);
        city.style.priority = -30;
        CStyleLayer& minor = style.AddLayer(CString("place/minor"));
        minor.group = group++;
        SetTestLabel(minor.baseStyle, TestLabel("name;", 10, KTestPlaceText), -10);

        const double streetSizes[3] = {9, 10, 11};
        for (int32_t k = 0; k < 3; k++)
        {
            CStyleLayer& road = *style.layers[size_t(style.firstRoadLayer + k)];
            SetTestLabel(road.baseStyle, TestLabel("name;", streetSizes[k], KTestStreetText), 10 - k);
        }
        // Major roads show their ref in a shield beside the name.
        CStyleLayer& majorRoad = *style.layers[size_t(style.firstRoadLayer + 2)];
        auto shield = std::make_shared<TLabelStyle>(
            TestLabel("{[background-color:white;border-width:1}ref{]}", 9, KTestMajorRoadBorder, KFontStyleBold));
        shield->position = KLabelPositionHorizontal;
        shield->glowWidth = 0;
        majorRoad.baseStyle.label.next = shield;

        for (CStyleLayer* layer : {&water, &stream})
            SetTestLabel(layer->baseStyle, TestLabel("name;", 10, KTestWaterText, KFontStyleItalic), 20);
        for (CStyleLayer* layer : {&wood, &park})
            SetTestLabel(layer->baseStyle, TestLabel("name;", 10, KTestAreaText, KFontStyleItalic), 30);
    }
    for (const auto& layer : style.layers)
        layer->Finish();
}

// Gives the map the test style, with or without labels.
inline void UseTestMapStyle(CMap& map, bool labels = true)
{
    UseCodeStyle(map, [labels](CMapStyle& style, const TStyleSheetHandlerContext& context) {
        BuildTestMapStyle(style, CompiledScale(context), context.map.PointsPerPixel(), labels);
    });
}

} // namespace Galdrimon::Test
