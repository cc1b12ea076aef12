/*
 * Turns the styles collected for each layer into the values drawing needs, then picks the style
 * for a given object. Finishing a layer settles its line first, lets the bridge, ramp and tunnel
 * inherit from that line, and carries the largest extent up to the layer. Lookup walks the layers
 * by name and, within a layer, its list of conditional styles, whose order and nesting levels form
 * a tree. Blending tints finished or unfinished records in place, but replaces shared labels and
 * paint servers with copies so that other holders keep theirs.
 */
#include "draw/MapStyle.h"

#include "draw/Engine.h"
#include "draw/MapDrawParam.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/Icon.h"
#include "graphics/PaintServer.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// A paint server counts as set even when the colour beside it has alpha 0.
bool IsUnset(const TPaint& paint)
{
    return !paint.paintServer && paint.color.Alpha() == 0;
}

double IconRadius(const std::shared_ptr<CIcon>& icon)
{
    return icon ? icon->Radius() : 0;
}

// Paints the colour over the paint by its alpha; a paint server is replaced by its blended
// copy. Nothing for a colour of alpha 0.
void BlendPaint(TPaint& paint, TColor color)
{
    if (color.Alpha() == 0)
        return;
    paint.color.Blend(color);
    if (paint.paintServer)
        paint.paintServer = paint.paintServer->CreateBlended(color);
}

void BlendLabel(TLabelStyle& label, const TBlendStyle& blend)
{
    label.textColor.Blend(blend.textColor);
    label.glowColor.Blend(blend.textBorderColor);
    label.triangleColor.Blend(blend.borderColor);
    label.blendColor1 = blend.fillColor;
    label.blendColor2 = blend.borderColor;
    label.blendColor3 = blend.textColor;
}

// The separate labels of a chain are shared with other styles: each is replaced by a
// blended copy so that blending one style does not tint another twice.
void BlendLabelChain(std::shared_ptr<TLabelStyle>& chain, const TBlendStyle& blend)
{
    // link addresses the pointer that holds the current label. Once the copy is stored there, the
    // next step moves to the copy's own next field, so the shared originals are read but not
    // written.
    for (std::shared_ptr<TLabelStyle>* link = &chain; *link; link = &(*link)->next)
    {
        auto copy = std::make_shared<TLabelStyle>(**link);
        BlendLabel(*copy, blend);
        *link = copy;
    }
}

void BlendStructure(TBridgeStyle& bridge, const TBlendStyle& blend)
{
    BlendPaint(bridge.fill, blend.fillColor);
    BlendPaint(bridge.shadow, blend.fillColor);
    BlendPaint(bridge.border, blend.borderColor);
    BlendPaint(bridge.bridgeBorder, blend.borderColor);
}

} // namespace

// --- TLineStyle ---

void TLineStyle::MergeFrom(const TLineStyle& line)
{
    // Zero and alpha 0 mean "not given" throughout, so a structure cannot ask for a width of 0 or
    // an invisible fill of its own: it gets the line's instead.
    if (IsUnset(fill))
        fill = line.fill;
    if (IsUnset(border))
        border = line.border;
    if (width == 0)
        width = line.width;
    if (borderWidth == 0)
        borderWidth = line.borderWidth;
    // Flags and interval describe the symbol they came with, so they move only together with it; a
    // structure with its own symbol keeps its own spacing.
    if (!symbol && line.symbol)
    {
        symbol = line.symbol;
        symbolFlags = line.symbolFlags;
        symbolInterval = line.symbolInterval;
    }
    if (!startSymbol)
        startSymbol = line.startSymbol;
    if (!endSymbol)
        endSymbol = line.endSymbol;
    if (!dashArray)
        dashArray = line.dashArray;
    if (!overlays)
        overlays = line.overlays;
    if (extent == 0)
        extent = line.extent;
    if (truncationAtStart == 0)
        truncationAtStart = line.truncationAtStart;
    if (truncationAtEnd == 0)
        truncationAtEnd = line.truncationAtEnd;
}

double TLineStyle::Extent() const
{
    double result = width / 2;
    result = std::max(result, IconRadius(symbol));
    result = std::max(result, IconRadius(startSymbol));
    result = std::max(result, IconRadius(endSymbol));
    // Each overlay's stored extent is read, not computed, so overlays must be settled before the
    // line that carries them. A distance of -5 with an extent of 1 reaches 6 pixels, the same as a
    // distance of 5.
    for (const THighlightStyle* overlay = overlays.get(); overlay; overlay = overlay->next.get())
        result = std::max(result, overlay->extent + std::fabs(overlay->distance));
    return result;
}

void TLineStyle::Settle()
{
    const bool keepsBorder = width >= 2 && borderWidth >= 0.5 && width >= 3 * borderWidth;
    if (!keepsBorder)
    {
        if (borderWidth > 0 && !fill.paintServer && !border.paintServer)
            fill.color.BlendWeighted(border.color, 85);
        borderWidth = 0;
    }
    // Computed afresh from the current fields, so an extent taken over by MergeFrom does not
    // survive.
    extent = Extent();
}

void TBridgeStyle::Settle()
{
    if (bridgeBorderWidth < 0.5)
    {
        bridgeBorderWidth = 0;
        structureExtent = 0;
    }
    else
    {
        // A bridge 10 wide with a border of 1 and no end icon starts at 5.5; if its core is 14
        // wide, the final maximum raises that to 7.
        structureExtent = bridgeWidth / 2 + IconRadius(endPathIcon) + bridgeBorderWidth / 2;
    }
    // Must run before the maximum below, because it is what sets extent.
    TLineStyle::Settle();
    structureExtent = std::max(structureExtent, extent);
}

void TTunnelStyle::Settle()
{
    // Relies on the merge having run: colours inherited from the line are faded here in the
    // tunnel's own copy, while the line keeps its full colours.
    if (fade > 0)
    {
        fill.color.BlendWeighted(TColor(0xFFFFFFFF), fade);
        border.color.BlendWeighted(TColor(0xFFFFFFFF), fade);
    }
    extent = 0;
    TLineStyle::Settle();
    structureExtent = extent;
}

// --- TLayerStyle ---

void TLayerStyle::Finish()
{
    if (label.position == KLabelPositionAbovePath)
        label.baselineOffset -= line.width / 2;
    line.Settle();
    bridge.MergeFrom(line);
    bridge.Settle();
    ramp.MergeFrom(line);
    ramp.Settle();
    tunnel.MergeFrom(line);
    tunnel.Settle();
    maximumExtent = std::max({polygonBorderWidth / 2, IconRadius(icon), line.extent, bridge.structureExtent,
                              ramp.structureExtent, tunnel.structureExtent});
}

void TLayerStyle::ApplyBlendStyle(const TBlendStyle& blend)
{
    BlendPaint(polygonFill, blend.fillColor);
    BlendPaint(line.fill, blend.fillColor);
    BlendPaint(polygonBorder, blend.borderColor);
    BlendPaint(line.border, blend.borderColor);
    BlendLabel(label, blend);
    BlendLabelChain(label.next, blend);
    // The structures hold their own paints, including those inherited from the line, so tinting
    // the line does not reach them.
    BlendStructure(bridge, blend);
    BlendStructure(ramp, blend);
    BlendPaint(tunnel.fill, blend.fillColor);
    BlendPaint(tunnel.border, blend.borderColor);
    // Replaced outright, unlike the paints, which are blended.
    iconColor = blend.iconColor;
}

// --- CStyleLayer ---

TConditionalStyle& CStyleLayer::AddConditionalStyle(const TLayerStyle& parent, int32_t level)
{
    // Entries are held by pointer, so the returned reference stays valid as the list grows. The
    // parent should not be finished yet, or its copy would be finished twice.
    auto entry = std::make_unique<TConditionalStyle>();
    entry->style = parent;
    entry->test.SetLevel(level);
    entry->test.SetUserValue(conditionalStyles.size());
    conditionalStyles.push_back(std::move(entry));
    return *conditionalStyles.back();
}

void CStyleLayer::Finish()
{
    baseStyle.Finish();
    maximumExtent = baseStyle.maximumExtent;
    m_tests.clear();
    m_tests.reserve(conditionalStyles.size());
    for (size_t i = 0; i < conditionalStyles.size(); i++)
    {
        TConditionalStyle& entry = *conditionalStyles[i];
        entry.style.Finish();
        maximumExtent = std::max(maximumExtent, entry.style.maximumExtent);
        // Callers fill in the test after adding it, so the index is set again here;
        // ConditionalStyle uses it to get back from a test to its style.
        entry.test.SetUserValue(i);
        m_tests.push_back(entry.test);
    }
}

const TLayerStyle* CStyleLayer::MatchingStyle(int32_t type, const MString& layer, uint32_t integerAttribute,
                                              const CString* stringAttributes) const
{
    if (conditionalStyles.empty())
        return &baseStyle;
    const TLayerStyle* result = nullptr;
    int32_t level = 0;
    // Children must directly follow their parent in the list. For A(0), A1(1), B(0), B1(1), B2(1),
    // C(0), where B and B2 match: A fails, A1 is skipped as too deep, B is taken, B1 fails, B2 is
    // taken, and C ends the walk with B2 as the result.
    for (const auto& entry : conditionalStyles)
    {
        const int32_t entryLevel = entry->test.Level();
        if (entryLevel < level)
            break;
        if (entryLevel == level && entry->test.MatchesParts(0, type, layer, integerAttribute, stringAttributes))
        {
            result = &entry->style;
            level++;
        }
    }
    return result;
}

// --- CMapStyle ---

CStyleLayer& CMapStyle::AddLayer(const MString& name)
{
    layers.push_back(std::make_unique<CStyleLayer>(name));
    return *layers.back();
}

const CStyleLayer* CMapStyle::FindLayer(const MString& name) const
{
    for (const auto& layer : layers)
        if (layer->name == name)
            return layer.get();
    return nullptr;
}

bool CMapStyle::FindStyle(const CMapDrawParam* param, const void* extra, int32_t type, const MString& layer,
                          uint32_t integerAttribute, const CString* stringAttributes, const TLayerStyle*& style) const
{
    (void)extra;
    style = nullptr;
    // Without draw parameters nothing is filtered, neither here nor by layer name below.
    if (param && param->options[KDrawOptionObjects] == 0)
        return false;
    for (const auto& styleLayer : layers)
    {
        if (!(styleLayer->name == layer))
            continue;
        if (param && !param->TestLayerName(styleLayer->name))
            continue;
        if (const TLayerStyle* found = styleLayer->MatchingStyle(type, layer, integerAttribute, stringAttributes))
        {
            style = found;
            return true;
        }
    }
    return false;
}

const CString* CMapStyle::FindNamedText(const MString& id) const
{
    const auto found = m_namedTexts.find(CString(id));
    return found == m_namedTexts.end() ? nullptr : &found->second;
}

void CMapStyle::DefineNamedText(const MString& id, const MString& text)
{
    // emplace leaves an existing entry alone, so the first text given for an id stays.
    m_namedTexts.emplace(CString(id), CString(text));
}

void CMapStyle::ApplyBlendStyles(const TBlendStyleSet& set)
{
    if (set.empty())
        return;
    if (const TBlendStyle* blend = FindNamedEntry(set, CString("map-border")))
        BlendPaint(border, blend->fillColor);
    if (const TBlendStyle* blend = FindNamedEntry(set, CString("map-extent")))
        BlendPaint(background, blend->fillColor);
    for (const auto& layer : layers)
    {
        const TBlendStyle* blend = FindNamedEntry(set, layer->name);
        if (!blend)
            continue;
        // Conditional styles are full copies rather than references to the base, so each is tinted
        // as well. Tints add up: applying the same set twice colours twice.
        layer->baseStyle.ApplyBlendStyle(*blend);
        for (const auto& conditional : layer->conditionalStyles)
            conditional->style.ApplyBlendStyle(*blend);
    }
}

void CMapStyle::MakeRouteVectorBitmap(const std::shared_ptr<CEngine>& engine)
{
    // Cleared first so that every early return leaves an empty bitmap and zero bounds instead of
    // an earlier result.
    routeVectorBitmap = CBitmap();
    routeVectorBounds = TRect(0, 0, 0, 0);
    const TLayerStyle* found = nullptr;
    for (const auto& layer : layers)
    {
        if (!(layer->name == CString("route-vector")))
            continue;
        found = layer->MatchingStyle(1, layer->name, 0, nullptr);
        if (found)
            break;
    }
    if (!found)
        return;
    const TLineStyle& line = found->line;
    // The repeated symbol is preferred, then the start symbol, then the end symbol.
    const std::shared_ptr<CIcon>& icon = line.symbol ? line.symbol : line.startSymbol ? line.startSymbol : line.endSymbol;
    if (!icon)
        return;
    const TRect bounds = icon->Bounds();
    routeVectorBounds = bounds;
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), bounds.maxX - bounds.minX,
                                             bounds.maxY - bounds.minY);
    // Shifts the icon so its top left corner lands on pixel 0,0. Bounds from -8,-4 to 8,4 give a
    // 16 by 8 bitmap with the anchor at 8,4; routeVectorBounds keeps the offset needed to place
    // it.
    icon->Draw(context, TPoint(-bounds.minX, -bounds.minY), TColor(0));
    routeVectorBitmap = std::move(*context.Bitmap());
}

} // namespace Galdrimon
