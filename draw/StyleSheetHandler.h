// CStyleSheetHandler: the content handler that compiles one XML style sheet (root element
// "GaldrimonStyleSheet") into the CMapStyle being built by CMap::CompileStyle. Every sheet of
// a compilation gets a handler of its own; all of them write into the same style, so the
// layers of later sheets follow those of earlier ones.
//
// The handler reads the structure of a style (layers, layer groups, strata, conditions,
// if / scale / zoom tests, definitions, macros, paint servers, icons) in
// StyleSheetHandler.cpp, and the drawing elements (shape, line, highlight, bridge, ramp,
// tunnel, the line symbols, label, extraLabel, icon) in StyleSheetElements.cpp.
//
// Errors are thrown as TResult: KErrorXmlBase ("style sheet invalid") for a misplaced or
// malformed element, 31 for conditions nested deeper than 15, 34 for an "m@" unit whose two
// scales are equal, 17 for a symbol's units per line width below 1, 3 when a macro's text
// cannot be read back; macros nested more than 16 deep and definitions inside macro text are
// invalid; a dimension or number that cannot be read throws 10, which the
// reader turns into "style sheet invalid" at the element. CMap::CompileStyle adds the line
// and column. The first error ends the compilation; the style is then thrown away.
//
// Threads: a handler is used by the compiling thread only.
#pragma once

#include "draw/Map.h"
#include "graphics/PaintServer.h"
#include "graphics/SvgGradient.h"
#include "graphics/SvgLength.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

class CStyleSheetHandler : public Sax::TDefaultHandler, public Svg::MUnitConverter
{
public:
    // A handler for one sheet of a compilation; the context must outlive it.
    explicit CStyleSheetHandler(const TStyleSheetHandlerContext& context);
    ~CStyleSheetHandler() override;
    CStyleSheetHandler(const CStyleSheetHandler&) = delete;
    CStyleSheetHandler& operator=(const CStyleSheetHandler&) = delete;

    void StartElement(const TText& uri, const TText& localName, const TText& qualifiedName,
                      const Sax::MAttributes& attributes) override;
    void EndElement(const TText& uri, const TText& localName, const TText& qualifiedName) override;

    // The units the length reader leaves to the style: "m" (metres on the ground, in
    // pixels at the compiled view), "AmS1_BmS2" written as "m@S1_Bm@S2" after the number A
    // (metres interpolated between two scales on the logarithm of the scale), and
    // "ft-height" (a height in feet as a grey level of a height ramp, 1/255 .. 255/255).
    // Throws KErrorXmlBase for any other unit or a malformed "m@" unit, 34 for equal scales.
    void Convert(const MString& unit, double& value) const override;

    // The scale the sheet is compiled at.
    double Scale() const { return m_scale; }
    // Display pixels per metre of ground at the compiled view.
    double PixelsPerMetre() const { return m_pixelsPerMetre; }

private:
    // What waits for the bitmap a nested svg element will give.
    struct TIconTarget
    {
        // The slot to fill; null: the current style's icon.
        std::shared_ptr<CIcon>* slot = nullptr;
        int64_t start = 0;
        int32_t depth = 0;
        double interval = 0;
        int32_t width = 0;
        int32_t height = 0;
    };
    struct TConditionLevel
    {
        uint64_t index = 0;
        // The level's style is the layer's base style (outside conditions with a test).
        bool base = true;
        uint8_t labelSet = 0;
        int32_t labelMinScale = 0;
        int32_t labelMaxScale = INT32_MAX;
        int32_t extraMinScale = 0;
        int32_t extraMaxScale = INT32_MAX;
    };
    struct TMacro
    {
        int64_t start = 0;
        int64_t end = 0;
        CString id;
    };
    struct TIconScratch
    {
        int32_t width = 0;
        int32_t height = 0;
        CString hotSpotX, hotSpotY, labelX, labelY, id, text;
        TFontSpec font;
    };
    class CMacroInterpreter;

    // Structure.
    void StartRoot(const Sax::MAttributes& attributes);
    void StartLayer(const Sax::MAttributes& attributes);
    void EndLayer();
    void StartCondition(const Sax::MAttributes& attributes);
    void EndCondition();
    bool TestIf(const Sax::MAttributes& attributes);
    bool TestScale(const Sax::MAttributes& attributes, bool zoom);
    void StartDef(const Sax::MAttributes& attributes);
    void StartMacro(const Sax::MAttributes& attributes);
    void ExpandMacro(const TMacro& macro, const Sax::MAttributes& call);
    void StartHachure(const Sax::MAttributes& attributes);
    void StartPattern(const Sax::MAttributes& attributes);
    void StartGradient(int32_t kind, const Sax::MAttributes& attributes);
    void StartStop(const Sax::MAttributes& attributes);
    void StartRange(const Sax::MAttributes& attributes);
    void EndGradient();
    void StartSvg(const Sax::MAttributes& attributes);
    void EndSvg();
    void AddPaintServer(const CString& id, std::shared_ptr<CPaintServer> server);

    // Drawing elements (StyleSheetElements.cpp).
    void StartShape(const Sax::MAttributes& attributes);
    void StartLine(const Sax::MAttributes& attributes, bool highlight);
    void StartSymbol(const TText& name, const Sax::MAttributes& attributes);
    void StartBridge(int32_t kind, const Sax::MAttributes& attributes);
    void StartTunnel(const Sax::MAttributes& attributes);
    void EndStructure(bool tunnel);
    void StartLabel(bool extra, const Sax::MAttributes& attributes);
    void StartIcon(const Sax::MAttributes& attributes);
    void EndIcon();

    // Readers of attribute values.
    TLayerStyle& CurrentStyle() const;
    // A dimension: value lists allowed, limits minimum..maximum, percentages of
    // percentageBase when that is not 0.
    double Dimension(const MString& text, double minimum, double maximum = 32767, double percentageBase = 0,
                     bool percentages = false) const;
    TPaint Paint(const MString& text) const;
    static int32_t Opacity(const MString& text);
    static int32_t Integer(const MString& text);
    // "#" followed by hexadecimal digits, else decimal.
    static int32_t Flags(const MString& text);
    // A dash array attribute: "none" keeps dashes; otherwise the new list, or none when empty.
    static bool DashArray(const MString& text, std::shared_ptr<const CDashArray>& dashes);
    static std::shared_ptr<const CDashArray> ScaledDashes(const std::shared_ptr<const CDashArray>& dashes,
                                                          double factor);
    // The named text of "#name", else the value itself.
    CString Resolve(const MString& text) const;
    std::shared_ptr<CIcon> FindIcon(const MString& id) const;
    // Reads the font attributes of an element into a font description (TFontSpec).
    void ReadFont(TFontSpec& font, const Sax::MAttributes& attributes, double minimum, double maximum,
                  double percentageBase) const;
    [[noreturn]] static void Invalid();

    const TStyleSheetHandlerContext& m_context;
    CMapStyle& m_style;
    Sax::CXmlReader* m_reader;
    MInputStream* m_stream;
    double m_scale;
    double m_pixelsPerMetre;
    Svg::TLengthParser m_dimension;

    std::unique_ptr<CStyleLayer> m_layer;
    bool m_inGroup = false;
    int32_t m_groupCounter = 0;
    TLayerStyle* m_current = nullptr;
    std::array<TConditionLevel, 17> m_levels{};
    int32_t m_top = 0;
    // 0 none, 1 bridge, 2 ramp, 3 tunnel.
    int32_t m_structure = 0;
    int32_t m_defsDepth = 0;
    int32_t m_macroDepth = 0;
    int32_t m_skipDepth = 0;
    int32_t m_highlightDepth = 0;
    bool m_skipping = true;
    std::unique_ptr<TIconTarget> m_iconTarget;
    TIconScratch m_icon;
    std::unique_ptr<TSvgGradient> m_gradient;
    std::vector<TMacro> m_macros;
    // Macro expansions running, one inside the other.
    int32_t m_expansionDepth = 0;
    static constexpr int32_t KMaxMacroDepth = 16;
    CString m_landLayer;
    // The paint servers of the style, the latest first.
    std::vector<std::shared_ptr<CPaintServer>> m_servers;
};

// The factory CMap uses unless told otherwise: a CStyleSheetHandler for each sheet.
TStyleSheetHandlerFactory StyleSheetHandlerFactory();

} // namespace Galdrimon
