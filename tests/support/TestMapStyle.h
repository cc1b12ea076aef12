// The test style of the drawing tests and benchmarks: an unlabelled style, made by code, for
// the layers the built-in import rules write - the map extent (sea), outline (land), land and
// water areas, waterways, buildings (extruded by their heights), railways, dashed paths and
// the three road layers with borders, bridges and tunnels. Widths follow the scale: a
// feature is drawn at its typical width in metres, but never thinner than a minimum in
// pixels. One-way roads carry arrows in the colour of their borders.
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
    KTestBridgeBorder = 0xFF000000
};

// Builds the test style at a scale denominator for a display of the given points per pixel.
inline void BuildTestMapStyle(CMapStyle& style, double scale, double pointsPerPixel)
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
    AddPolygonLayer(style, "land/major", KTestWood, group++);
    AddPolygonLayer(style, "land/minor", KTestPark, group++);
    CStyleLayer& water = AddPolygonLayer(style, "waterway/major", KTestSea, group++);
    water.baseStyle.line.width = width(8, 2);
    water.baseStyle.line.fill = TPaint(TColor(KTestSea));
    AddLineLayer(style, "waterway/minor", width(3, 1), KTestSea, 0, 0, group++);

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
    for (const auto& layer : style.layers)
        layer->Finish();
}

// Gives the map the test style.
inline void UseTestMapStyle(CMap& map)
{
    UseCodeStyle(map, [](CMapStyle& style, const TStyleSheetHandlerContext& context) {
        BuildTestMapStyle(style, CompiledScale(context), context.map.PointsPerPixel());
    });
}

} // namespace Galdrimon::Test
