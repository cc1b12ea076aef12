// Compiled styles made by code for tests and benchmarks: the map gets one style sheet whose
// only element is the root, read through the code-style handler, which calls the function
// with the style being compiled every time the map compiles its style (so the function sees
// the scale of each compilation); and helpers for plain layers.
#pragma once

#include "draw/CodeStyleSheetHandler.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "draw/StyleSheetData.h"

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Galdrimon::Test
{

// The scale denominator a compilation works at: the style-scale override, or the map's.
inline double CompiledScale(const TStyleSheetHandlerContext& context)
{
    return context.styleScale != 0 ? context.styleScale : context.map.ScaleDenominator();
}

// Fills the style being compiled.
using TStyleFiller = std::function<void(CMapStyle& style, const TStyleSheetHandlerContext& context)>;

// Gives the map the style the function builds; throws what compiling throws.
inline void UseCodeStyle(CMap& map, TStyleFiller fill)
{
    map.SetStyleSheetHandlerFactory(CodeStyleSheetHandlerFactory(
        [fill](const TStyleSheetHandlerContext& context) { fill(context.style, context); }));
    const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet/>")};
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
}

// A layer with a plain polygon fill.
inline CStyleLayer& AddPolygonLayer(CMapStyle& style, const char* name, uint32_t fill, int32_t group)
{
    CStyleLayer& layer = style.AddLayer(CString(name));
    layer.group = group;
    layer.roadFlags = 0x1F041;
    layer.baseStyle.polygonFill = TPaint(TColor(fill));
    return layer;
}

// A layer with a line of the given width, fill, and border (width 0 for none).
inline CStyleLayer& AddLineLayer(CMapStyle& style, const char* name, double width, uint32_t fill,
                                 double borderWidth, uint32_t border, int32_t group)
{
    CStyleLayer& layer = style.AddLayer(CString(name));
    layer.group = group;
    layer.roadFlags = 0x1F041;
    TLineStyle& line = layer.baseStyle.line;
    line.width = width;
    line.fill = TPaint(TColor(fill));
    line.borderWidth = borderWidth;
    line.border = TPaint(TColor(border));
    return layer;
}

} // namespace Galdrimon::Test
