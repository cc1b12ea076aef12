// CLegend: a panel of lines drawn into a new bitmap - samples of map objects drawn with the
// current style sheets, plain texts, a scale bar and turn instructions - shown over the map
// by a legend notice. Samples are real map objects: the legend's own legend framework (a
// second map view on the same engine and style sheets, MLegendFramework) receives one
// temporary object per sample line and draws them. Turn lines show the navigation state's
// text, or else the sentence for its current turn, with the turn's arrow picture beside it.
//
// Sizes given with a unit are converted to whole pixels (rounded half away from zero) at the
// legend framework's resolution: "pt" points, "pc" picas, "cm", "mm", "in"; anything else,
// including no unit, is pixels.
//
// Threads: the legend itself is not locked and is drawn on the thread that draws notices;
// navigator events may arrive on another thread, and go to the shared navigation state,
// whose lock makes them safe.
#pragma once

#include "base/String.h"
#include "draw/FrameworkObserver.h"
#include "draw/LegendFramework.h"
#include "draw/ThreadSafeNavigationState.h"
#include "graphics/Bitmap.h"
#include "graphics/BlendStyle.h"
#include "graphics/Color.h"
#include "graphics/Typeface.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Galdrimon
{

struct TLegendLine
{
    // -1 text only, 0 point, 1 line, 2 polygon.
    int32_t type = -1;
    CString layer;
    // A three-letter type code packed five bits a letter in bits 27-31, 22-26 and 17-21,
    // ORed with 16 low bits.
    uint32_t integerAttribute = 0;
    CString stringAttributes;
    CString text;
    bool scaleBar = false;
    bool turnInstruction = false;
    int32_t height = 0;
    TFontSpec font;
    TColor textColor{0xFFAAAAAA};
    TColor diagramColor{0xFFAAAAAA};
    // 0 centre, 4 right, anything else left.
    int32_t alignment = 3;
    // For a scale bar: metric units.
    uint8_t option1 = 0;
    uint8_t option2 = 0;
    uint8_t visible = 0;
};

// The divisions of a scale bar for `metres` of ground over a bar of pixelsPerMetre.
struct TScaleBarLayout
{
    // The step between ticks in the bar's unit (metres, thousandths of a mile or yards).
    double unit = 1;
    double stepMetres = 1;
    int32_t count = 0;
    // The bar length in pixels.
    double length = 0;
    bool yards = false;
    // Labels in kilometres or miles: j x unit / 1000.
    bool thousands = false;
    // "km", " mi", " yd" or "m".
    std::string unitText;
    // The label of tick j: "" when it has none; the last carries the unit text.
    std::vector<std::string> labels;
};
// Metric: N = round(metres) (at least 1), the step the power of ten at or below N; imperial:
// thousandths of a mile, or yards when that step is below 500. The count N / step is made
// even above 4, and then only even ticks are labelled.
TScaleBarLayout ScaleBarLayout(double metres, double pixelsPerMetre, bool metric);

class CLegend : public MFrameworkObserver
{
public:
    // A legend drawing its samples through the legend framework (not null), whose first
    // drawing option (the background) is switched off.
    explicit CLegend(std::unique_ptr<MLegendFramework> framework);
    // A copy of another legend, with a legend framework of its own.
    explicit CLegend(const CLegend& other);
    CLegend& operator=(const CLegend&) = delete;
    ~CLegend() override;

    // A sample line; the type code counts only when it is exactly three letters a-z.
    void AddMapObjectLine(int32_t type, const MString& layer, const std::string& typeCode, uint32_t lowBits,
                          const MString& stringAttributes, const MString& text);
    void AddTextLine(const MString& text);
    void AddScaleLine(bool metric);
    // A turn-instruction line: option1 words distances in metric units; option2 shows the
    // turn's picture (while the navigator reports turns) and abbreviates the sentence beside it.
    void AddTurnLine(uint8_t option1, uint8_t option2);
    void Clear() { m_lines.clear(); }
    bool HasTurnInstructions() const;
    const std::vector<TLegendLine>& Lines() const { return m_lines; }

    void SetBackgroundColor(TColor color) { m_backgroundColor = color; }
    void SetBorder(TColor color, double width, double radius, const std::string& unit);
    void SetTextColor(TColor color) { m_textColor = color; }
    void SetDiagramColor(TColor color) { m_diagramColor = color; }
    void SetAlignment(int32_t alignment) { m_alignment = alignment; }
    void SetFontFamily(const MString& name) { m_font.familyName = CString(name); }
    // Clamped to max(10 pixels, 4 points) .. 72 points.
    void SetFontSize(double value, const std::string& unit);
    void SetWidth(double value, const std::string& unit);
    void SetMargin(double value, const std::string& unit);
    void SetMinLineHeight(double value, const std::string& unit);
    void SetSampleRotation(double degrees) { m_sampleRotation = degrees * 0.017453292519943295; }
    void SetExtraStyleSheet(const MString& text) { m_framework->SetStyleSheet(1, text); }
    void SetMainStyleSheet(const MString& fileNameOrText) { m_framework->SetStyleSheet(0, fileNameOrText); }

    void SetNavigationState(std::shared_ptr<CThreadSafeNavigationState> state);
    const std::shared_ptr<CThreadSafeNavigationState>& NavigationState() const { return m_navigationState; }
    int32_t ChangeCount() const { return m_navigationState->ChangeCount(); }

    // A size in the unit as whole pixels.
    int32_t ToPixels(double value, const std::string& unit) const;
    int32_t FontPixelSize() const { return int32_t(m_font.size); }
    // The width limit of a line's text box: none (0) without a legend width limit, else at
    // least 100 pixels, less the diagram gap of a turn line.
    int32_t TextBoxWidthLimit(bool turnLine, int32_t diagramGap) const;

    // Draws the legend, its sample column `width` wide in the unit, at scale denominator
    // `scale` (scale bars at groundScale), tinted by the blend styles (may be null). Never
    // throws: a failure gives an empty bitmap and its code in result (2 for memory, 1 for
    // anything not a result code; 15 for a picture side above 16384 pixels or a scale that
    // is not above 0). No lines or a negative width give an empty bitmap.
    CBitmap CreateBitmap(double width, const std::string& unit, double scale, double groundScale,
                         const TBlendStyleSet* blendStyles, uint32_t& result);

    // Navigator events go to the navigation state.
    void OnRoute(const CRoute* route) override { m_navigationState->SetRoute(route); }
    void OnTurns(const TTurnInstruction& first, const TTurnInstruction* second,
                 const TTurnInstruction* continuation) override
    {
        m_navigationState->SetTurns(first, second, continuation);
    }
    void OnState(TNavigationState state) override { m_navigationState->SetState(int32_t(state)); }

private:
    void SetResolution();
    TLegendLine NewLine(int32_t height) const;
    CBitmap Draw(double width, const std::string& unit, double scale, double groundScale,
                 const TBlendStyleSet* blendStyles);
    // A turn line's text, and its picture and the room that takes before the text.
    void LayOutTurn(TLegendLine& line, CBitmap& diagram, int32_t& gap) const;
    void DrawScaleBar(CGraphicsContext& context, const TLegendLine& line, int32_t x0, int32_t y0, int32_t available,
                      TColor textBlend);

    std::unique_ptr<MLegendFramework> m_framework;
    std::vector<TLegendLine> m_lines;
    std::shared_ptr<CThreadSafeNavigationState> m_navigationState;
    TColor m_backgroundColor{0xFFFFFFFF};
    TColor m_borderColor{0xFFAAAAAA};
    int32_t m_borderWidth = 0;
    int32_t m_cornerRadius = 0;
    int32_t m_margin = 0;
    int32_t m_minLineHeight = 0;
    int32_t m_textWidthLimit = 0;
    TFontSpec m_font;
    TColor m_textColor{0xFFAAAAAA};
    TColor m_diagramColor{0xFFAAAAAA};
    int32_t m_alignment = 3;
    double m_sampleRotation = 0;
    double m_pixelsPerMetre = 0;
    double m_pixelsPerPoint = 0;
    double m_dpi = 0;
};

} // namespace Galdrimon
