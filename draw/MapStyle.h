// The compiled style: what the drawing pass consults for every object. Per style layer a
// base style and a list of conditional styles, each a complete TLayerStyle (polygon, line,
// label, structures and icon), plus the map-wide border and background paints, the icons
// and paint servers the style sheets defined, and a few numbers derived from the view.
//
// A CMapStyle is built by CMap::CompileStyle (draw/Map.h) - through the style-sheet handler
// or by code - and is immutable once built: several draws may read it at once. All records
// are plain values; shared parts (icons, paint servers, dash arrays, overlay chains,
// separate label styles) are shared, not copied, when a record is copied.
#pragma once

#include "base/String.h"
#include "graphics/Bitmap.h"
#include "graphics/BlendStyle.h"
#include "graphics/Paint.h"
#include "graphics/Typeface.h"
#include "mapdata/MapAttributeTest.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CEngine;
class CIcon;
class CMapDrawParam;
class CPaintServer;
struct THighlightStyle;

// Symbol-flag bits of TLineStyle.
enum : uint32_t
{
    // The repeated symbol is a one-way arrow.
    KSymbolOneWayArrow = 1,
    // The repeated symbol is placed like a label.
    KSymbolIsLabel = 2,
    // The default flags of a new line style.
    KSymbolFlagsDefault = 4
};

// The core of lines, overlays and structures (bridges, ramps, tunnels).
struct TLineStyle
{
    TPaint fill{TColor(0)};
    TPaint border{TColor(0)};
    // Pixels.
    double width = 0;
    double borderWidth = 0;
    std::shared_ptr<CIcon> symbol;
    uint32_t symbolFlags = KSymbolFlagsDefault;
    double symbolInterval = 0;
    std::shared_ptr<CIcon> startSymbol;
    std::shared_ptr<CIcon> endSymbol;
    std::shared_ptr<const CDashArray> dashArray;
    // The overlays drawn along the line, newest first.
    std::shared_ptr<THighlightStyle> overlays;
    // Half the width the line occupies with its symbols and overlays; set when finished.
    double extent = 0;
    double truncationAtStart = 0;
    double truncationAtEnd = 0;

    // Each field that is unset takes the line's value: a paint without paint server and
    // with a colour of alpha 0, a double that is 0, a shared part that is none. The
    // symbol flags and interval come with a repeated symbol taken.
    void MergeFrom(const TLineStyle& line);
    // Half the width, raised to the radius of the repeated, start and end symbols, then to
    // each overlay's own extent plus |its distance|.
    double Extent() const;
    // A thin line keeps no border: unless width >= 2, border width >= 0.5 and width >= 3 x
    // border width, a border (above 0, neither paint with a paint server) is mixed into
    // the fill (weight 85) and dropped. Then the extent is computed.
    void Settle();
};

// An overlay along a line: a highlight at a distance, or a centre line.
struct THighlightStyle : TLineStyle
{
    std::shared_ptr<THighlightStyle> next;
    double distance = 0;
    // 1 for a centre line, 0 for a highlight.
    uint8_t centreLine = 0;
};

// Label baselines (TTextBaseline), positions and cases used by the defaults.
enum : int32_t
{
    KLabelPositionNormal = 0,
    KLabelPositionCentralPath = 1,
    KLabelPositionCentralPathHorizontal = 2,
    KLabelPositionHorizontal = 3,
    KLabelPositionIcon = 4,
    KLabelPositionAbovePath = 5,
    KLabelPositionPoint = 6,
    KLabelCaseNone = 0,
    KLabelCaseLower = 1,
    KLabelCaseUpper = 2,
    KLabelCaseTitle = 3
};

// Label flags.
enum : uint32_t
{
    KLabelAbbreviate = 1,
    KLabelCondense = 2,
    KLabelWrap = 4,
    KLabelFlagsDefault = KLabelAbbreviate | KLabelWrap
};

struct TLabelStyle
{
    // 1 for a label style made on its own; a TLayerStyle's embedded label starts at 0.
    uint8_t enabled = 1;
    std::shared_ptr<TLabelStyle> next;
    TFontSpec font;
    CString colorAttribute;
    TColor textColor{0xFF000000};
    double glowWidth = 1.0;
    TColor glowColor{0};
    double glowOffsetX = 0;
    double glowOffsetY = 0;
    int32_t position = KLabelPositionNormal;
    TColor triangleColor{0};
    int32_t triangleSize = 0;
    int32_t baseline = KBaselineCentralCaps;
    double baselineOffset = 0;
    int32_t textCase = KLabelCaseUpper;
    int32_t minimumPolygonSize = 20;
    double maximumPolygonLabelLength = 2.0;
    double maximumPolygonLabelExtra = 0.5;
    uint32_t flags = KLabelFlagsDefault;
    double letterSpacing = 0;
    double wordSpacing = 0;
    double copyFit = 0;
    uint8_t shaping = 1;
    int32_t direction = 0;
    CString labelFormat;
    int32_t duplicateDistance = 0;
    double wrapWidth = 0;
    int32_t wrapLines = 2;
    // 0 centre.
    int32_t alignment = 0;
    // INT32_MIN: not set.
    int32_t leading = INT32_MIN;
    uint8_t allowOtherLabels = 1;
    int32_t onceDistance = 0;
    // The blend style's fill, border and text colours, set by blending.
    TColor blendColor1{0};
    TColor blendColor2{0};
    TColor blendColor3{0};
};

// Bridges and ramps.
struct TBridgeStyle : TLineStyle
{
    std::shared_ptr<TLabelStyle> label;
    double bridgeWidth = 0;
    double shadowWidth = 0;
    TPaint shadow{TColor(0)};
    double shadowOffsetX = 0;
    double shadowOffsetY = 0;
    double bridgeBorderWidth = 0;
    TPaint bridgeBorder{TColor(0)};
    // A path icon drawn at the ends of the bridge's sides.
    std::shared_ptr<CIcon> endPathIcon;
    double structureExtent = 0;

    // A bridge border below 0.5 pixels is dropped and the extent starts at 0; otherwise it
    // starts at half the bridge width plus the end-path icon's radius plus half the bridge
    // border. Then the core is settled and the extent raised to the core's.
    void Settle();
};

// Tunnels: the tunnel mouths are the core's start and end symbols.
struct TTunnelStyle : TLineStyle
{
    std::shared_ptr<TLabelStyle> label;
    double structureExtent = 0;
    // How far the colours are moved towards white (0..255).
    uint8_t fade = 128;

    // Fades fill and border towards white by fade, then settles the core; the extent is
    // the core's.
    void Settle();
};

// Layer-style flags.
enum : uint8_t
{
    KLayerStyleSmoothLine = 1,
    KLayerStyleSmoothPolygon = 2
};

// Everything a style says about how an object of a layer is drawn.
struct TLayerStyle
{
    TPaint polygonFill{TColor(0)};
    TPaint polygonBorder{TColor(0)};
    double polygonBorderWidth = 0;
    // Polygons are extruded by their heights.
    uint8_t height = 0;
    TLineStyle line;
    // Set when an enabled label was written.
    uint8_t hasLabel = 0;
    TLabelStyle label = DisabledLabel();
    int32_t priority = 0;
    TBridgeStyle bridge;
    TBridgeStyle ramp;
    TTunnelStyle tunnel;
    std::shared_ptr<CIcon> icon;
    uint8_t canOverlap = 0;
    uint8_t canCombine = 0;
    CString iconAttribute;
    CString iconColorAttribute;
    TColor iconColor{0};
    CString iconTextAttribute;
    CString iconText;
    std::shared_ptr<const CDashArray> polygonDashArray;
    // Pixels; set when finished.
    double maximumExtent = 0;
    uint8_t flags = 0;

    // Finishes the style once its element has been read: see CStyleLayer::Finish.
    void Finish();
    // Tints the style's colours with a blend style (CMapStyle::ApplyBlendStyles).
    void ApplyBlendStyle(const TBlendStyle& blend);

private:
    static TLabelStyle DisabledLabel()
    {
        TLabelStyle label;
        label.enabled = 0;
        return label;
    }
};

// A conditional style: its test (with its index in the layer's list as user value and its
// nesting level) and the style used for objects that meet it.
struct TConditionalStyle
{
    CMapAttributeTest test;
    TLayerStyle style;
};

// Kinds of style layer.
enum : uint32_t
{
    KStyleLayerNormal = 0,
    KStyleLayerLabels = 1,
    KStyleLayerStratum = 2
};

// One layer of the style.
class CStyleLayer
{
public:
    CStyleLayer() = default;
    explicit CStyleLayer(const MString& layerName) : name(layerName) {}
    CStyleLayer(const CStyleLayer&) = delete;
    CStyleLayer& operator=(const CStyleLayer&) = delete;

    // Appends a conditional style at a nesting level (0 at the top), starting as a copy of
    // the given style (the parent's); the test's user value becomes its index in the list.
    // Returns the new entry, whose test is then set by the caller.
    TConditionalStyle& AddConditionalStyle(const TLayerStyle& parent, int32_t level);
    // Finishes the base style and every conditional style, sets the maximum extent to the
    // largest of theirs, and gathers the tests for database queries.
    void Finish();

    // The style for an object described by its parts: the base style when the layer has no
    // conditions, else the deepest matching condition along the first matching path (a
    // condition at the current level that matches is taken and the walk goes one level
    // deeper; a condition above the current level ends it), or null when none matches.
    const TLayerStyle* MatchingStyle(int32_t type, const MString& layer, uint32_t integerAttribute,
                                     const CString* stringAttributes) const;

    // Copies of the tests of the conditional styles in order, each with its index as user
    // value, for database queries (CMapAttributeTestList::Reference); made by Finish.
    const std::vector<CMapAttributeTest>& Tests() const { return m_tests; }
    // The style of one of those tests.
    const TLayerStyle& ConditionalStyle(const CMapAttributeTest& test) const
    {
        return conditionalStyles[size_t(test.UserValue())]->style;
    }

    CString name;
    TLayerStyle baseStyle;
    std::vector<std::unique_ptr<TConditionalStyle>> conditionalStyles;
    uint32_t kind = KStyleLayerNormal;
    // Pixels; the largest extent of the base and conditional styles.
    double maximumExtent = 0;
    // The mask applied to an object's integer attribute to choose the bridge, ramp or tunnel
    // variant; -1 makes every bit count (the style-sheet reader gives it to layers named
    // "road" or marked as roads).
    int32_t roadFlags = 0x1F041;
    // 0 for layers inside a layer group, else a number of the layer's own; runs of layers
    // with equal numbers are drawn together.
    int32_t group = 0;

private:
    std::vector<CMapAttributeTest> m_tests;
};

// A compiled style.
class CMapStyle
{
public:
    CMapStyle() = default;
    CMapStyle(const CMapStyle&) = delete;
    CMapStyle& operator=(const CMapStyle&) = delete;

    // Adds a layer at the end and returns it.
    CStyleLayer& AddLayer(const MString& name);

    // The style the drawing pass uses for an object: false when the draw parameters turn
    // objects off; otherwise the layers of exactly that name not hidden by the parameters
    // are tried in order: a layer without conditions gives its base style, a layer with
    // conditions the deepest matching condition, and a layer where none matches passes the
    // object on to the next layer of the name. stringAttributes may be null; extra is
    // passed to the tests (unused by them so far). style is null when the result is false.
    bool FindStyle(const CMapDrawParam* param, const void* extra, int32_t type, const MString& layer,
                   uint32_t integerAttribute, const CString* stringAttributes, const TLayerStyle*& style) const;

    // The text of a named definition, or null.
    const CString* FindNamedText(const MString& id) const;
    // Inserts the text when the id is new.
    void DefineNamedText(const MString& id, const MString& text);

    // Tints the colours of the style with the blend styles (nothing for an empty set).
    void ApplyBlendStyles(const TBlendStyleSet& set);
    // Draws the pre-rendered route-vector symbol from the first layer "route-vector" that
    // has one (see RouteVectorBitmap).
    void MakeRouteVectorBitmap(const std::shared_ptr<CEngine>& engine);

    // The first layer of exactly that name, or null.
    const CStyleLayer* FindLayer(const MString& name) const;

    // The map's scale denominator, rounded.
    int32_t scale = 0;
    int32_t mapUnitsPerPixel = 1;
    // The ceiling of the largest layer extent, in pixels and in map units.
    int32_t maximumExtentInPixels = 0;
    int32_t maximumExtentInMapUnits = 0;
    TPaint border{TColor(0xFFD3D3D3)};
    TPaint background{TColor(0xFFE6D8AD)};
    // The layer drawn as land (one of the layers; not owned), or null.
    const CStyleLayer* landLayer = nullptr;
    CString defaultLabelFormat;
    std::vector<std::unique_ptr<CStyleLayer>> layers;
    // The icons and paint servers the style sheets defined, each with its name.
    std::vector<std::shared_ptr<CIcon>> icons;
    std::vector<std::pair<CString, std::shared_ptr<CPaintServer>>> paintServers;
    int32_t defaultRoadFlags = 127041;
    // Index into the layers; -1 when none.
    int32_t firstRoadLayer = -1;
    // The route-vector symbol and its bounds relative to its anchor (x0, y0, x1, y1).
    CBitmap routeVectorBitmap;
    TRect routeVectorBounds{0, 0, 0, 0};

private:
    struct TViewLess
    {
        bool operator()(const CString& a, const CString& b) const { return a.View() < b.View(); }
    };
    std::map<CString, CString, TViewLess> m_namedTexts;
};

} // namespace Galdrimon
