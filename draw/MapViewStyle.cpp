// The map view's style inputs (style sheets, variables, blend styles, night mode) and the
// compilation of the style from them.
#include "draw/Map.h"

#include "base/MemoryStream.h"
#include "draw/StyleSheetHandler.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace Galdrimon
{

namespace
{

constexpr double KEquator = 40075016.69;
constexpr double KPointsPerMetre = 2834.6456692913384;

CString DecimalText(double value)
{
    // Rounded half away from zero; a scale denominator is far inside the 64-bit range.
    return CString(std::to_string(std::llround(value)));
}

int32_t CeilToInt32(double value)
{
    // NaN gives 0. Other values are clamped before the cast, because converting a double outside
    // the int32_t range is undefined. 2.1 gives 3.
    if (!(value == value))
        return 0;
    return int32_t(std::clamp(std::ceil(value), double(INT32_MIN), double(INT32_MAX)));
}

} // namespace

// --- Style sheets and variables ---

void CMap::SetStyleSheetsAndVariables(const std::vector<TStyleSheetData>* sheets, const CVariableDictionary* variables,
                                      const TBlendStyleSet* blendStyles, TXmlErrorLocation* where)
{
    if (!sheets && !variables && !blendStyles)
        return;
    std::lock_guard lock(m_mutex);
    // The caller may pass the map's own member after changing it, and then there is nothing to
    // copy. A null argument keeps what is set.
    if (sheets && sheets != &m_styleSheets)
        m_styleSheets = *sheets;
    if (variables && variables != &m_variables)
        m_variables = *variables;
    if (blendStyles && blendStyles != &m_blendStyles)
        m_blendStyles = *blendStyles;
    // This first compilation runs with validation for its errors only, and its result is
    // discarded. A faulty sheet throws here, before DropStyle, so the compiled style in use stays.
    // EnsureStyle then compiles the one that is kept.
    CompileStyle(where, true);
    DropStyle();
    EnsureStyle(where);
}

bool CMap::SetStyleVariable(const MString& name, const MString& value)
{
    // An unchanged value returns false and saves a recompilation. Otherwise the style is only
    // dropped here, and compiled when it is next asked for.
    const CString* current = m_variables.Value(name);
    if (current && *current == value)
        return false;
    m_variables.Set(name, value);
    DropStyle();
    return true;
}

bool CMap::SetStyleVariableInt(const MString& name, int32_t value)
{
    return SetStyleVariable(name, CString(std::to_string(value)));
}

// --- Blend styles and night mode ---

void CMap::SetBlendStyleSet(const TBlendStyleSet& set)
{
    if (set == m_blendStyles)
        return;
    m_blendStyles = set;
    DropStyle();
}

bool CMap::SetNightMode(bool on)
{
    const bool previous = IsNightMode();
    if (on == previous)
        return previous;
    // The night styles replace whatever blend styles are set, and switching off leaves none rather
    // than bringing earlier ones back.
    if (on)
        m_blendStyles = m_nightBlendStyles;
    else
        m_blendStyles.clear();
    DropStyle();
    return previous;
}

// Fills m_nightBlendStyles only. They take effect when SetNightMode copies them into
// m_blendStyles.
void CMap::SetNightModeColor(TColor color)
{
    TColor tint = color;
    // An opaque colour would hide the map, so its alpha becomes 0xBF, about three quarters. A
    // colour that is already translucent keeps its own alpha.
    if (tint.Alpha() == 0xFF)
        tint = TColor((tint.value & 0x00FFFFFF) | 0xBF000000);
    TColor light = color;
    light.BlendWeighted(TColor(0xFFFFFFFF), 128);
    // The lightened colour with half the tint's alpha: 0xBF is 191, and half of that is 95.
    const TColor halfLight((light.value & 0x00FFFFFF) | ((tint.Alpha() / 2) << 24));

    // Roads, paths and what is drawn over the map to inform (the legend, and the route, its
    // markers, the track and push pins that the framework draws in layers of these names)
    // are tinted lightly: under the full tint a route keeps a quarter of its colour and
    // disappears into the darkened land beside it.
    TBlendStyle roads;
    roads.layerNames = CString(KLightlyTintedAtNight);
    roads.fillColor = halfLight;
    roads.borderColor = halfLight;
    roads.textColor = tint;
    roads.textBorderColor = halfLight;
    roads.iconColor = light;
    TBlendStyle rest;
    rest.layerNames = CString("*");
    rest.fillColor = tint;
    rest.borderColor = tint;
    rest.textColor = tint;
    rest.textBorderColor = halfLight;
    rest.iconColor = light;
    // NightModeColor reads the tint back from index 1, so the entry for the remaining layers must
    // stay second.
    m_nightBlendStyles = {roads, rest};
}

TColor CMap::NightModeColor() const
{
    if (m_nightBlendStyles.size() < 2)
        return TColor(0);
    TColor color = m_nightBlendStyles[1].fillColor;
    // Undoes the alpha change of SetNightModeColor, so an opaque colour comes back opaque. A
    // colour given with alpha 0xBF also comes back opaque.
    if (color.Alpha() == 0xBF)
        color = TColor(color.value | 0xFF000000);
    return color;
}

void CMap::SetStyleScale(double scale)
{
    // A style scale of 0 means that sheets are compiled for the map's own scale, as CompileStyle
    // shows.
    if (scale == m_styleScale)
        return;
    m_styleScale = scale;
    DropStyle();
}

// --- The compiled style ---

CMap::TStyleView CMap::CurrentStyleView() const
{
    TStyleView view;
    view.scale = m_scale;
    view.styleScale = m_styleScale;
    view.pointsPerPixel = m_pointsPerPixel;
    view.pixelsPerUnit = m_transform.PixelsPerUnit();
    // The distance in map units between two neighbouring pixels at the middle of the bottom edge.
    // It holds under any rotation because both components are used.
    const TPointFP p1 = m_transform.DisplayToMap(TPointFP(m_width / 2.0 + 1, m_height), false);
    const TPointFP p2 = m_transform.DisplayToMap(TPointFP(m_width / 2.0, m_height), false);
    view.pixelInMapUnits = std::hypot(p1.x - p2.x, p1.y - p2.y);
    view.shift = m_transform.Shift();
    view.iconCount = m_iconList ? m_iconList->Count() : 0;
    return view;
}

bool CMap::TStyleView::SameAs(const TStyleView& other) const
{
    // Fitting a view to a rectangle leaves noise in the last bits of the transform; the
    // scale denominator, which decides the style, is rounded far coarser than this.
    const auto close = [](double a, double b) { return std::abs(a - b) <= 1e-9 * std::abs(b); };
    // The two transform values may differ by one part in a thousand million, while the rest must
    // match exactly. The icon count is included because sheets are compiled against the icon list.
    return close(pixelsPerUnit, other.pixelsPerUnit) && close(pixelInMapUnits, other.pixelInMapUnits) &&
           scale == other.scale && styleScale == other.styleScale && pointsPerPixel == other.pointsPerPixel &&
           shift == other.shift && iconCount == other.iconCount;
}

void CMap::SetStyleAside()
{
    // With no current style, the one already aside is kept. Several zoom steps without drawing
    // therefore still leave the last compiled style, and zooming back to its scale can reuse it.
    if (!m_style)
        return;
    m_otherViewStyle = std::move(m_style);
    m_otherStyleView = m_styleView;
    m_style.reset();
}

void CMap::EnsureStyle(TXmlErrorLocation* where)
{
    if (!m_style)
    {
        const TStyleView view = CurrentStyleView();
        // Going back to the previous view reuses its style instead of parsing the sheets again.
        // Only one such style is held.
        if (m_otherViewStyle && m_otherStyleView.SameAs(view))
            m_style = m_otherViewStyle;
        else
            m_style = CompileStyle(where, false);
        m_styleView = view;
    }
    // The colour is copied out of the style, and a style without an outline layer leaves the
    // earlier colour in place.
    if (const CStyleLayer* outline = m_style->FindLayer(CString("outline")))
        m_outlineColor = outline->baseStyle.polygonFill.color;
}

const CMapStyle& CMap::Style()
{
    EnsureStyle();
    return *m_style;
}

// The shared pointer keeps the style alive after the map moves to another one, which the reference
// from Style does not.
std::shared_ptr<CMapStyle> CMap::SharedStyle()
{
    EnsureStyle();
    return m_style;
}

TColor CMap::OutlineColor()
{
    EnsureStyle();
    return m_outlineColor;
}

std::shared_ptr<CMapStyle> CMap::CompileStyle(TXmlErrorLocation* where, bool validation)
{
    // The variables every sheet may use: the scale, the zoom level and night mode.
    const double scale = m_styleScale != 0 ? m_styleScale : m_scale;
    // Set directly in the dictionary, because SetStyleVariable would drop the style. They must be
    // in place before the declarations are built below.
    m_variables.Set(CString("scale"), DecimalText(scale));
    // The formula of ScaleToZoomLevel for 256 pixel tiles. At one point per pixel, 1:25000 gives
    // 14.12, so sheets see 14.
    const double zoom =
        std::log(KEquator / (m_pointsPerPixel * 256 / KPointsPerMetre * std::max(scale, 1.0))) / 0.69314718;
    m_variables.Set(CString("zoom"), DecimalText(zoom));
    m_variables.Set(CString("night"), IsNightMode() ? CString("1") : CString());
    const std::string declarations = m_variables.EntityDeclarations();

    auto style = std::make_shared<CMapStyle>();
    TXmlErrorLocation location;
    if (where)
        *where = location;
    CThreadSafeIconList* icons = m_iconList && m_iconList->Count() ? m_iconList.get() : nullptr;
    // The sheets are read in order into the same style object, each with its own reader and
    // stream.
    for (size_t i = 0; i < m_styleSheets.size(); i++)
    {
        const TStyleSheetData& sheet = m_styleSheets[i];
        TMemoryInputStream stream(sheet.Text().data(), int64_t(sheet.Text().size()));
        Sax::CXmlReader reader;
        const TStyleSheetHandlerContext context{*this, icons,        *style,     reader, stream,
                                                m_variables, m_styleScale, validation, sheet,  i};
        std::unique_ptr<Sax::MContentHandler> handler =
            m_handlerFactory ? m_handlerFactory(context) : std::make_unique<CStyleSheetHandler>(context);
        reader.SetContentHandler(handler.get());
        reader.SetFeature(Sax::KFeatureExternalDtd, true);
        // Variables reach a sheet as entity declarations, supplied as the text of its external
        // DTD. The string is declared outside the loop so that it outlives every parse.
        reader.SetExternalEntityText(declarations.c_str());
        try
        {
            reader.Parse(stream, &location);
        }
        catch (const TResult& result)
        {
            uint32_t code = result.Code();
            if (code >= KErrorXmlBase && code <= KErrorXmlLast)
                code = (code & 0xFF000000) | uint32_t(location.column & 0xFF) << 16 | uint32_t(location.line & 0xFFFF);
            if (where)
                *where = location;
            throw TResult(code);
        }
    }

    style->scale = RoundToInt32(m_scale);
    const double mapUnitsPerMetre = std::ldexp(1.0, m_transform.Shift() & 63);
    // Map units per metre over pixels per metre: with shift 5 and 0.1 pixels per metre, 32 / 0.1
    // gives 320.
    style->mapUnitsPerPixel = RoundToInt32(mapUnitsPerMetre / m_transform.PixelsPerUnit());
    double largest = 0;
    for (const auto& layer : style->layers)
        largest = std::max(largest, layer->maximumExtent);
    style->maximumExtentInPixels = CeilToInt32(largest);
    const TPointFP p1 = m_transform.DisplayToMap(TPointFP(m_width / 2.0 + 1, m_height), false);
    const TPointFP p2 = m_transform.DisplayToMap(TPointFP(m_width / 2.0, m_height), false);
    // Uses the unrounded extent: 12.5 pixels at 320 units each give 4000 units, while the extent
    // in pixels is rounded up to 13.
    style->maximumExtentInMapUnits = CeilToInt32(std::hypot(p1.x - p2.x, p1.y - p2.y) * largest);

    if (!style->landLayer)
        style->landLayer = style->FindLayer(CString("outline"));
    // Without an outline object no land would be painted, so the first map-extent layer takes over
    // the land fill.
    if (!m_hasOutlineObject && style->landLayer)
        for (const auto& layer : style->layers)
            if (layer->name == CString("map-extent"))
            {
                layer->baseStyle.polygonFill = style->landLayer->baseStyle.polygonFill;
                break;
            }
    style->MakeRouteVectorBitmap(m_engine);
    // Blend styles come after the fill is copied, so the map-extent layer receives the land's
    // unblended colour and is then blended under its own name.
    style->ApplyBlendStyles(m_blendStyles);
    return style;
}

} // namespace Galdrimon
