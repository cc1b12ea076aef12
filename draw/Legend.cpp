/*
 * Draws a map legend as one bitmap, with the texts in a left column and samples of map objects in
 * a right one. The Add calls append rows that copy the font, colours, alignment and minimum height
 * in force at that moment, so those settings must come before the rows they are meant for.
 * CreateBitmap wraps Draw, which lays out the rows to find their heights, inserts the samples into
 * the legend's own framework, works out the text column's width, and then paints panel, samples
 * and texts. The visible flag set during layout decides which rows the later loops handle.
 */
#include "draw/Legend.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/MapDrawParam.h"
#include "draw/TurnDiagram.h"
#include "geometry/Contour.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/Font.h"
#include "graphics/TextBox.h"
#include "graphics/TextDrawing.h"
#include "routing/TurnInstructionText.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <new>

namespace Galdrimon
{

namespace
{

// Half away from zero, saturating at the 32-bit range; 0 for a value that is no number.
int32_t Round(double value)
{
    // Converting a NaN or an out-of-range double to an integer is undefined in C++, hence this
    // test and the clamp before the cast.
    if (std::isnan(value))
        return 0;
    return int32_t(std::clamp(RoundHalfAway(value), -2147483648.0, 2147483647.0));
}

// The largest side of a legend picture, in pixels.
constexpr int32_t KMaximumLegendSide = 16384;

std::string NumberText(double value)
{
    return fmt::format("{}", value);
}

// The advance of a text in the font, measured without drawing.
double TextAdvance(TFont& font, const MString& text)
{
    TTextParam param;
    TTextMetrics metrics;
    DrawText(font, nullptr, text, TPoint(0, 0), param, metrics);
    return metrics.total;
}

} // namespace

// Chooses a power of ten as the step and takes as many whole steps as the distance holds. For 347
// m in metric units n is 347, u is 100 and count is 3, which gives the labels 0, 100, 200 and
// 300m.
TScaleBarLayout ScaleBarLayout(double metres, double pixelsPerMetre, bool metric)
{
    TScaleBarLayout layout;
    // A bar too short for one whole unit still counts one, so the division below is by a
    // power of ten of at least 1.
    auto whole = [](double value) { return std::max(1.0, std::round(std::isfinite(value) ? value : 1.0)); };
    // Without metric units n counts thousandths of a mile: 5000 m give 3107, so u is 1000, a step
    // is 1609.344 m and the bar ends at 3 mi.
    double n = metric ? whole(metres) : whole(metres / 1.609344);
    double u = std::pow(10.0, std::floor(std::log10(n)));
    double step = metric ? u : u * 1.609344;
    // As u is a power of ten, below 500 means at most 100, a distance of less than a mile. The bar
    // is then worked out again in yards: 347 m give n = 379, u = 100 and three steps of 91.44 m.
    if (!metric && u < 500)
    {
        layout.yards = true;
        n = whole(metres / 0.9144);
        u = std::pow(10.0, std::floor(std::log10(n)));
        step = 0.9144 * u;
    }
    int64_t count = int64_t(n / u);
    // Larger counts are rounded down to an even number, 7 to 6 and 5 to 4, so that labelling every
    // second tick still reaches the last one, which carries the unit.
    if (count > 4)
        count = count / 2 * 2;
    layout.unit = u;
    layout.stepMetres = step;
    layout.count = int32_t(count);
    layout.length = std::round(step * double(count) * pixelsPerMetre);
    // Beyond the yards case a non-metric u is at least 1000, so the last branch, plain metres, is
    // reached with metric units only.
    if (layout.yards)
        layout.unitText = " yd";
    else if (u >= 1000)
    {
        layout.unitText = metric ? "km" : " mi";
        layout.thousands = true;
    }
    else
        layout.unitText = "m";
    for (int32_t j = 0; j <= layout.count; j++)
    {
        // An empty entry keeps the labels aligned with the tick numbers; DrawScaleBar draws the
        // tick but no text for it.
        if (layout.count >= 5 && j % 2 != 0)
        {
            layout.labels.emplace_back();
            continue;
        }
        const double value = layout.thousands ? j * u / 1000 : j * u;
        layout.labels.push_back(NumberText(value) + (j == layout.count ? layout.unitText : std::string()));
    }
    return layout;
}

CLegend::CLegend(std::unique_ptr<MLegendFramework> framework) :
    m_framework(std::move(framework)), m_navigationState(std::make_shared<CThreadSafeNavigationState>())
{
    if (!m_framework)
        throw std::runtime_error("CLegend::CLegend: CreateLegendFramework failed");
    m_framework->SetDrawOption(KDrawOptionBackground, 0);
    // Must come before the ToPixels calls, which use the resolution values it sets. At 96 dpi a
    // point is 1.333 pixels, so the margin becomes 11 pixels, the minimum line height 19 and the
    // font size 9.
    SetResolution();
    m_cornerRadius = ToPixels(4, "pt");
    m_margin = ToPixels(8, "pt");
    m_minLineHeight = ToPixels(14, "pt");
    m_font.SetSize(std::floor(7 * m_pixelsPerPoint));
}

// The copy gets a cloned framework and a navigation state object of its own, filled with the
// current record below. Later changes to the original's navigation state therefore do not reach
// the copy until it is given a shared state through SetNavigationState.
CLegend::CLegend(const CLegend& other) :
    MFrameworkObserver(other), m_framework(other.m_framework ? other.m_framework->Clone() : nullptr),
    m_lines(other.m_lines), m_navigationState(std::make_shared<CThreadSafeNavigationState>()),
    m_backgroundColor(other.m_backgroundColor), m_borderColor(other.m_borderColor),
    m_borderWidth(other.m_borderWidth), m_cornerRadius(other.m_cornerRadius), m_margin(other.m_margin),
    m_minLineHeight(other.m_minLineHeight), m_textWidthLimit(other.m_textWidthLimit), m_font(other.m_font),
    m_textColor(other.m_textColor), m_diagramColor(other.m_diagramColor), m_alignment(other.m_alignment),
    m_sampleRotation(other.m_sampleRotation), m_pixelsPerMetre(other.m_pixelsPerMetre),
    m_pixelsPerPoint(other.m_pixelsPerPoint), m_dpi(other.m_dpi)
{
    if (!m_framework)
        throw std::runtime_error("CLegend::CLegend: CreateLegendFramework failed");
    m_framework->SetDrawOption(KDrawOptionBackground, 0);
    TNavigationStateRecord record;
    other.m_navigationState->Get(record);
    m_navigationState->Set(record);
}

CLegend::~CLegend() = default;

void CLegend::SetResolution()
{
    m_dpi = m_framework->Resolution();
    m_pixelsPerPoint = m_dpi / 72;
    m_pixelsPerMetre = m_dpi / 2.54 * 100;
}

// A unit that is not listed, the empty string included, leaves the factor at 1, so the value
// counts as pixels. The result is rounded and saturated by Round; negative values pass through,
// and setters that cannot use them clamp to 0.
int32_t CLegend::ToPixels(double value, const std::string& unit) const
{
    double factor = 1;
    if (unit == "pt")
        factor = m_pixelsPerPoint;
    else if (unit == "pc")
        factor = 12 * m_pixelsPerPoint;
    else if (unit == "cm")
        factor = m_pixelsPerMetre / 100;
    else if (unit == "mm")
        factor = m_pixelsPerMetre / 1000;
    else if (unit == "in")
        factor = m_dpi;
    return Round(value * factor);
}

// The row takes a snapshot of the current settings, so changing the font or colours later affects
// only rows added after that.
TLegendLine CLegend::NewLine(int32_t height) const
{
    TLegendLine line;
    line.height = height;
    line.font = m_font;
    line.textColor = m_textColor;
    line.diagramColor = m_diagramColor;
    line.alignment = m_alignment;
    return line;
}

void CLegend::AddMapObjectLine(int32_t type, const MString& layer, const std::string& typeCode, uint32_t lowBits,
                               const MString& stringAttributes, const MString& text)
{
    TLegendLine line = NewLine(m_minLineHeight);
    line.type = type;
    line.layer = CString(layer);
    uint32_t code = 0;
    // Three lower-case letters are packed at five bits each above bit 16, and the low 16 bits come
    // from lowBits: "abc" gives 0 << 27 | 1 << 22 | 2 << 17, which is 0x440000. Any other type
    // code leaves the upper part 0.
    if (typeCode.size() == 3 && std::all_of(typeCode.begin(), typeCode.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        code = uint32_t(typeCode[0] - 'a') << 27 | uint32_t(typeCode[1] - 'a') << 22 | uint32_t(typeCode[2] - 'a') << 17;
    line.integerAttribute = code | (lowBits & 0xFFFF);
    line.stringAttributes = CString(stringAttributes);
    line.text = CString(text);
    m_lines.push_back(std::move(line));
}

void CLegend::AddTextLine(const MString& text)
{
    TLegendLine line = NewLine(m_minLineHeight);
    line.text = CString(text);
    m_lines.push_back(std::move(line));
}

void CLegend::AddScaleLine(bool metric)
{
    // Three font sizes leave room for the labels above the ticks; DrawScaleBar places both within
    // this height.
    TLegendLine line = NewLine(std::max(int32_t(std::ceil(3 * m_font.size)), m_minLineHeight));
    line.scaleBar = true;
    line.option1 = metric ? 1 : 0;
    m_lines.push_back(std::move(line));
}

void CLegend::AddTurnLine(uint8_t option1, uint8_t option2)
{
    // The text stays empty here, because LayOutTurn fills it from the navigation state on each
    // drawing.
    TLegendLine line = NewLine(std::max(int32_t(std::ceil(m_font.size)), m_minLineHeight));
    line.turnInstruction = true;
    line.option1 = option1;
    line.option2 = option2;
    m_lines.push_back(std::move(line));
}

// Refreshes a turn row for the current drawing: it writes the text into the row and returns the
// picture and the width to keep free for it. A text supplied in the record wins; otherwise one is
// composed from the current and next turn.
void CLegend::LayOutTurn(TLegendLine& line, CBitmap& diagram, int32_t& gap) const
{
    // One copy of the state, so that the text and the picture describe the same turn.
    TNavigationStateRecord record;
    m_navigationState->Get(record);
    const std::shared_ptr<CEngine>& engine = m_framework->Engine();
    line.text = record.text;
    if (line.text.Length() == 0)
        line.text = TurnInstructionText(record.current, &engine->Abbreviations(), record.profile,
                                        m_framework->Locale().c_str(), line.option1 != 0, line.option2 != 0,
                                        TNavigationState(record.state), &record.next);
    diagram = CBitmap();
    gap = 0;
    // The picture needs both the row's second option and the Turn state; in other cases the gap
    // stays 0 and the text starts at the row's left edge.
    if (line.option2 && record.state == int32_t(TNavigationState::Turn))
    {
        // The picture's side is 21 points or three font sizes, whichever is larger: at 96 dpi with
        // a 9 pixel font, 28 against 27 gives 28. The gap is then the picture's width plus at
        // least the margin.
        const int32_t size = std::max(Round(21 * m_pixelsPerPoint), Round(3 * line.font.size));
        diagram = CreateTurnDiagram(record.current, engine, record.profile, size, line.diagramColor);
        if (!diagram.IsEmpty())
            gap = std::max(m_margin, size / 12) + diagram.Width();
    }
}

bool CLegend::HasTurnInstructions() const
{
    return std::any_of(m_lines.begin(), m_lines.end(), [](const TLegendLine& l) { return l.turnInstruction; });
}

void CLegend::SetBorder(TColor color, double width, double radius, const std::string& unit)
{
    m_borderColor = color;
    m_borderWidth = std::max(0, ToPixels(width, unit));
    m_cornerRadius = std::max(0, ToPixels(radius, unit));
}

void CLegend::SetFontSize(double value, const std::string& unit)
{
    const double low = std::max(10.0, 4 * m_pixelsPerPoint);
    const double high = 72 * m_pixelsPerPoint;
    // The inner max keeps the upper bound from falling below the lower one at very low
    // resolutions, as std::clamp requires ordered bounds. At 96 dpi sizes are held between 10 and
    // 96 pixels.
    m_font.SetSize(std::clamp(double(ToPixels(value, unit)), low, std::max(low, high)));
}

void CLegend::SetWidth(double value, const std::string& unit)
{
    // 0, which negative values also become, means no limit to TextBoxWidthLimit.
    m_textWidthLimit = std::max(0, ToPixels(value, unit));
}

void CLegend::SetMargin(double value, const std::string& unit)
{
    m_margin = std::max(0, ToPixels(value, unit));
}

void CLegend::SetMinLineHeight(double value, const std::string& unit)
{
    m_minLineHeight = std::max(0, ToPixels(value, unit));
}

void CLegend::SetNavigationState(std::shared_ptr<CThreadSafeNavigationState> state)
{
    // A null pointer is ignored, so the member stays usable without checks. A state that is passed
    // in is shared with the caller, whose updates show in the next drawing.
    if (state)
        m_navigationState = std::move(state);
}

int32_t CLegend::TextBoxWidthLimit(bool turnLine, int32_t diagramGap) const
{
    if (m_textWidthLimit < 1)
        return 0;
    // A turn's text gives up the room its picture takes, but is left at least 100 pixels: a limit
    // of 150 with a gap of 80 gives 100, not 70.
    return std::max(100, turnLine ? m_textWidthLimit - diagramGap : m_textWidthLimit);
}

CBitmap CLegend::CreateBitmap(double width, const std::string& unit, double scale, double groundScale,
                              const TBlendStyleSet* blendStyles, uint32_t& result)
{
    result = 0;
    // Draw blends the style tint into these two members, so they are saved here and put back on
    // success and on failure alike. Without this, each drawing would tint the already tinted
    // colours again.
    const TColor background = m_backgroundColor, border = m_borderColor;
    try
    {
        CBitmap bitmap = Draw(width, unit, scale, groundScale, blendStyles);
        m_backgroundColor = background;
        m_borderColor = border;
        return bitmap;
    }
    catch (const TResult& failure)
    {
        // Failures leave as a code with an empty bitmap, not as exceptions. An empty bitmap with
        // result 0 means that there was nothing to draw.
        result = failure.Code();
    }
    catch (const std::bad_alloc&)
    {
        result = KErrorNoMemory;
    }
    catch (...)
    {
        result = KErrorGeneral;
    }
    m_backgroundColor = background;
    m_borderColor = border;
    return CBitmap();
}

CBitmap CLegend::Draw(double width, const std::string& unit, double scale, double groundScale,
                      const TBlendStyleSet* blendStyles)
{
    // Written as a negated comparison so that a NaN width is turned away along with negative ones.
    if (m_lines.empty() || !(width >= 0))
        return CBitmap();
    // The entry "[legend]" of the blend styles tints the background, the border and the text.
    TColor textBlend(0);
    if (blendStyles)
    {
        if (const TBlendStyle* entry = FindNamedEntry(*blendStyles, CString("[legend]")))
        {
            m_backgroundColor.Blend(entry->fillColor);
            m_borderColor.Blend(entry->borderColor);
            textBlend = entry->textColor;
        }
        m_framework->SetBlendStyleSet(*blendStyles);
    }
    // Samples from an earlier drawing would otherwise appear again under the new ones.
    m_framework->DeleteAllObjects();
    const int32_t D = std::max(1, ToPixels(width, unit));
    // The negated comparison also catches a NaN scale, and the last test catches infinity.
    if (D > KMaximumLegendSide || !(scale > 0) || !std::isfinite(scale))
        throw TResult(KErrorInvalidArgument);
    // The legend's height is unknown until the rows are laid out, so the framework starts as a
    // square and is resized to D by total afterwards.
    m_framework->Resize(D, D);
    m_framework->SetScaleDenominator(scale);

    const std::shared_ptr<CEngine>& engine = m_framework->Engine();
    struct TLaidOut
    {
        std::unique_ptr<CTextBox> box;
        int32_t height = 0;
        // A turn line's picture and the room it takes before the text (0 without one).
        CBitmap diagram;
        int32_t gap = 0;
    };
    std::vector<TLaidOut> laid(m_lines.size());
    int32_t total = 0;
    for (size_t i = 0; i < m_lines.size(); i++)
    {
        TLegendLine& line = m_lines[i];
        if (line.turnInstruction)
            LayOutTurn(line, laid[i].diagram, laid[i].gap);
        // A plain text row is visible even when its text is empty and then works as a spacer of
        // its line height. A turn row needs a text or a picture, and an object row needs a sample
        // that the framework can draw.
        if (line.type < 0 && !line.turnInstruction && !line.scaleBar)
            line.visible = 1;
        else if (line.scaleBar)
            line.visible = 1;
        else if (line.turnInstruction)
            line.visible = line.text.Length() > 0 || !laid[i].diagram.IsEmpty();
        else
            line.visible = m_framework->CanDrawSample(line.type, line.layer, line.integerAttribute,
                                                      line.stringAttributes);
        // A skipped row keeps height 0 and no box, and the loops below pass over it as well.
        if (!line.visible)
            continue;
        int32_t boxHeight = 0;
        if (!line.scaleBar && line.text.Length())
        {
            TTextParam param;
            param.maxLength = 0x7FFFFFFF;
            param.turnLimit = 0.707106781;
            param.stretchLimit = 4.0;
            param.align = line.alignment == 0 ? KTextAlignCenter : line.alignment == 4 ? KTextAlignRight : KTextAlignLeft;
            param.leading = Round(line.font.size) / 6;
            param.baselineFromMarkedLine = true;
            TBoxStyle style;
            style.width = TextBoxWidthLimit(line.turnInstruction, laid[i].gap);
            laid[i].box = CreateVerticalTextBox(engine, line.font, param, style, line.text, 0);
            boxHeight = laid[i].box->Height();
        }
        // The tallest of text, minimum height and picture sets the row's height, and the sum of
        // these heights is the height of the sample picture.
        laid[i].height = std::max({boxHeight, line.height, laid[i].diagram.Height()});
        total += laid[i].height;
    }
    if (total == 0)
        return CBitmap();

    // The samples, one per visible sample line, in display pixels of the sample column.
    m_framework->Resize(D, total);
    m_framework->SetScaleDenominator(scale);
    const double point = m_pixelsPerPoint;
    int32_t top = 0;
    for (size_t i = 0; i < m_lines.size(); i++)
    {
        const TLegendLine& line = m_lines[i];
        if (!line.visible)
            continue;
        // Samples are centred in the row's minimum height, not in the laid-out height, so beside a
        // tall wrapped text they stay near the top of the row.
        const double y = top + line.height / 2;
        // The line runs 24 points past both sides of the sample column, so its ends lie outside
        // the picture and it crosses the full width.
        if (line.type == 1)
            m_framework->InsertSample(1, line.layer, line.integerAttribute, line.stringAttributes,
                                      {TPointFP(-24 * point, y), TPointFP(D + 24 * point, y)}, false);
        else if (line.type == 2)
        {
            // Half the row less about one point, which keeps areas in adjacent rows apart: a
            // height of 19 at 96 dpi gives 9 - 1 = 8.
            const double h = line.height / 2 - Round(point);
            std::vector<TPointFP> corners;
            if (m_sampleRotation != 0)
            {
                // A square of half side s turned by an angle from 0 to 90 degrees reaches s * (sin
                // + cos) up and down, so dividing by that sum makes it just h high either way. At
                // 45 degrees with h = 8, s is about 5.66.
                const double half = h / (std::sin(m_sampleRotation) + std::cos(m_sampleRotation));
                for (const auto& [cx, cy] : {std::pair{-1, -1}, {1, -1}, {1, 1}, {-1, 1}})
                {
                    const double x = cx * half, yy = cy * half;
                    corners.emplace_back(D / 2.0 + x * std::cos(m_sampleRotation) - yy * std::sin(m_sampleRotation),
                                         y + x * std::sin(m_sampleRotation) + yy * std::cos(m_sampleRotation));
                }
            }
            else
            {
                // Unrotated areas are two thirds of the column wide: with D = 60 they run from x =
                // 10 to 50.
                const double w = D / 3.0;
                corners = {TPointFP(D / 2.0 - w, y - h), TPointFP(D / 2.0 + w, y - h), TPointFP(D / 2.0 + w, y + h),
                           TPointFP(D / 2.0 - w, y + h)};
            }
            m_framework->InsertSample(2, line.layer, line.integerAttribute, line.stringAttributes, corners, true);
        }
        else if (line.type == 0)
            m_framework->InsertSample(0, line.layer, line.integerAttribute, line.stringAttributes,
                                      {TPointFP(D / 4.0 + m_margin, y + Round(4 * point))}, false);
        top += laid[i].height;
    }

    // The text column's width.
    int32_t f = 0;
    for (size_t i = 0; i < m_lines.size(); i++)
    {
        const TLegendLine& line = m_lines[i];
        if (!line.visible)
            continue;
        // f is the width needed left of the sample column. Rows without a sample may extend across
        // that column, so D is taken off, while object rows need a margin between text and sample.
        // A scale bar asks for at least 2 cm over both columns.
        const int32_t boxWidth = (laid[i].box ? laid[i].box->Width() : 0) + laid[i].gap;
        if (line.scaleBar)
            f = std::max(f, Round(m_pixelsPerMetre * 0.02) - D);
        else if (line.type < 0)
            f = std::max(f, boxWidth - D);
        else
            f = std::max(f, boxWidth + m_margin);
    }
    // Summed in 64 bits, so that large margins or heights are caught by the size check instead of
    // overflowing first.
    const int64_t wide = int64_t(f) + 2 * int64_t(m_margin) + D;
    const int64_t high = int64_t(total) + 2 * int64_t(m_margin);
    if (wide > KMaximumLegendSide || high > KMaximumLegendSide)
        throw TResult(KErrorInvalidArgument);
    const int32_t legendWidth = int32_t(wide);
    const int32_t legendHeight = int32_t(high);
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), legendWidth, legendHeight);
    if (m_borderWidth > 0 || m_cornerRadius > 0)
    {
        COutline panel;
        CContour& contour = panel.AppendContour();
        // In 1/64 pixel.
        contour.SetToRoundedSegment(32.0 * m_borderWidth, 32.0 * legendHeight, 64.0 * legendWidth - 32.0 * m_borderWidth,
                                    32.0 * legendHeight, 64.0 * (legendHeight - m_borderWidth), 64.0 * m_cornerRadius);
        context.SetColor(m_backgroundColor);
        context.FillPath(panel);
        if (m_borderWidth > 0)
        {
            TStrokeParameters shape;
            shape.lineWidth = m_borderWidth;
            shape.cap = KStrokeCapRound;
            shape.join = KStrokeJoinRound;
            shape.miterLimit = 2.0;
            context.SetStroke(TStrokeStyle(shape));
            context.SetColor(m_borderColor);
            context.StrokePath(panel, nullptr, false);
        }
    }
    else
    {
        context.SetColor(m_backgroundColor);
        context.FillRect(context.Bounds());
    }

    // The samples, drawn by the legend framework into a picture of their own.
    {
        C32BitColorBitmapGraphicsContext samples(CEngine::DrawingResources(engine), D, total);
        m_framework->Draw(samples);
        // The samples start one margin after the text column: with f = 100, a margin of 11 and D =
        // 60 they cover x = 111 to 171 of a legend 182 wide.
        context.DrawBitmap(*samples.Bitmap(), TPoint(f + m_margin, m_margin));
    }

    top = m_margin;
    for (size_t i = 0; i < m_lines.size(); i++)
    {
        const TLegendLine& line = m_lines[i];
        if (!line.visible)
            continue;
        const int32_t S = laid[i].height;
        if (line.scaleBar)
        {
            // The bar measures ground distances through the framework, which therefore needs the
            // ground scale while the bar is drawn. The samples are already painted by now and are
            // not affected.
            m_framework->SetScaleDenominator(groundScale);
            DrawScaleBar(context, line, m_margin, top, legendWidth - 2 * m_margin, textBlend);
            m_framework->SetScaleDenominator(scale);
        }
        else if (laid[i].box || laid[i].gap)
        {
            const int32_t W = laid[i].box ? laid[i].box->Width() : 0;
            const int32_t G = laid[i].gap;
            int32_t d = 0;
            // 0 centres and 4 aligns right; other values leave d at 0, the left edge. For an
            // object row with f = 100, a margin of 11 and a box 60 wide, right alignment gives d =
            // 29, so the text spans x = 40 to 100.
            if (line.alignment == 0 || line.alignment == 4)
            {
                const int32_t e = line.type < 0 ? legendWidth : f;
                const int32_t U = line.type < 0 ? 2 * m_margin : m_margin;
                d = e - U - G - W;
                if (line.alignment == 0)
                    d /= 2;
            }
            // The picture stands left of the text and is centred on the row's laid-out height; the
            // text is shifted right by the gap.
            if (!laid[i].diagram.IsEmpty())
                context.DrawBitmap(laid[i].diagram, TPoint(d + m_margin, top + (S - laid[i].diagram.Height()) / 2));
            if (laid[i].box)
            {
                TColor color = line.textColor;
                if (textBlend.Alpha())
                    color.Blend(textBlend);
                context.SetColor(color);
                TTextParam param;
                laid[i].box->Draw(context, param,
                                  TPoint(d + m_margin + G, top + S / 2 + Round(line.font.size) / 12), TPoint(0, 0),
                                  false, nullptr);
            }
        }
        top += S;
    }
    return *context.Bitmap();
}

void CLegend::DrawScaleBar(CGraphicsContext& context, const TLegendLine& line, int32_t x0, int32_t y0,
                           int32_t available, TColor textBlend)
{
    TFont font(m_framework->Engine(), line.font);
    const int32_t w = int32_t(font.PixelSize());
    // Half the width of a "0", the part of the first label that sticks out to the left of the
    // bar's start.
    const int32_t z = int32_t(std::ceil(TextAdvance(font, CString("0")) / 2));
    TColor textColor = line.textColor, barColor = line.diagramColor;
    if (textBlend.Alpha())
    {
        textColor.Blend(textBlend);
        TColor bar = textBlend;
        // The weights add up to 256, so 32768 stands for a brightness of 128. On a dark or mostly
        // transparent background the tint is first mixed with white and its alpha halved. The
        // background tested here already carries the legend's tint from Draw.
        if (m_backgroundColor.Alpha() < 128 ||
            77 * m_backgroundColor.Red() + 150 * m_backgroundColor.Green() + 29 * m_backgroundColor.Blue() < 32768)
        {
            TColor white(0xFFFFFFFF);
            white.BlendWeighted(bar, 128);
            bar = white;
            bar = TColor((bar.value & 0x00FFFFFF) | ((bar.Alpha() / 2) << 24));
        }
        barColor.Blend(bar);
    }

    const int32_t B = available;
    int32_t h = 0;
    TScaleBarLayout layout;
    // The room for the last label depends on the layout, and the layout on the room left. The
    // first pass therefore lays out without that label to measure it, and the second repeats the
    // work with the width h reserved.
    for (int pass = 0; pass < 2; pass++)
    {
        const int32_t n = std::max(1, B - h - z);
        const double metres = m_framework->Distance(0, 0, n, 0);
        // With no measurable distance the factor is 0, which gives a bar of length 0 instead of a
        // division by zero.
        const double p = metres > 0 ? n / metres : 0;
        layout = ScaleBarLayout(metres, p, line.option1 != 0);
        if (pass == 0)
        {
            const double last = layout.thousands ? layout.unit * layout.count / 1000 : layout.unit * layout.count;
            h = int32_t(std::ceil(TextAdvance(font, CString(layout.unitText)))) +
                int32_t(std::ceil(TextAdvance(font, CString(NumberText(last))) / 2));
        }
    }
    const int32_t t = int32_t(layout.length);
    // Ticks start at Y and end at Y + w. With w = 9 and a height of 27, Y is y0 + 9 + 4 + 4 = y0 +
    // 17, so the bar ends at y0 + 26, inside its row.
    const int32_t Y = y0 + w + w / 2 + std::max(0, (line.height - 2 * w) / 2);
    int32_t left = z;
    if (line.alignment == 4)
        left = B - h - t;
    else if (line.alignment == 0)
        left = std::min(B - t - h, (B - t) / 2);
    left += x0;
    const int32_t k = std::max(1, Round(m_pixelsPerPoint));
    TTextParam param;
    for (int32_t j = 0; j <= layout.count && layout.count > 0; j++)
    {
        // Each tick is taken from the full length, so rounding errors do not add up: t = 100 with
        // three steps gives 0, 33, 67 and 100.
        const int32_t tick = Round(double(j) * t / layout.count);
        const std::string& label = layout.labels[size_t(j)];
        if (!label.empty())
        {
            const CString text(label);
            const int32_t labelWidth = Round(TextAdvance(font, text));
            TTextMetrics metrics;
            context.SetColor(textColor);
            DrawText(font, &context, text, TPoint(left + tick + k / 2 - labelWidth / 2, Y - w / 2), param, metrics);
        }
        context.SetColor(barColor);
        // The horizontal bar is painted once, along the feet of the ticks; the last tick begins
        // where it ends.
        if (j == 0)
            context.FillRect(TRect(left, Y + w - k, left + t, Y + w));
        context.FillRect(TRect(left + tick, Y, left + tick + k, Y + w));
    }
}

} // namespace Galdrimon
