/*
 * Lays out text with embedded control units as nested boxes, then draws them. A CVerticalTextBox
 * cuts its text into CTextLine objects, and each line's Layout fills it with runs: a CPlainTextBox
 * for text or another CVerticalTextBox for a nested box. The font in force and the bidirectional
 * state pass from line to line during layout, so lines must be laid out in text order. Sizes are
 * fixed by then, and Draw only walks down the same tree with offsets measured to baselines. A
 * result other than 0 stops the drawing at once.
 */
#include "graphics/TextBox.h"

#include "base/CharacterData.h"
#include "base/LineBreak.h"
#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/Flatten.h"
#include "graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

constexpr char16_t KNewLine = 0x000A;
// Control units inside the text: 0xF000 up to 0xF0FE choose a font of the parameters, and this one
// returns to the font of the enclosing box.
constexpr char16_t KFontMain = 0xF0FF;
// The distance from this unit is the index of the box style, so 0xF102 opens a box with style 2.
// Boxes may be nested, and each is closed by KBoxEnd.
constexpr char16_t KBoxStart = 0xF100;
constexpr char16_t KBoxLastStart = 0xF1FE;
constexpr char16_t KBoxEnd = 0xF1FF;
// Marks the line whose baseline becomes that of the whole box.
constexpr char16_t KBaselineMark = 0xF200;

bool IsBoxStart(char16_t c)
{
    return c >= KBoxStart && c <= KBoxLastStart;
}

int32_t RoundUp(double v)
{
    // Limited before the cast, because converting a double outside the range of int32_t is
    // undefined.
    return int32_t(std::clamp(std::ceil(v), -2147483648.0, 2147483647.0));
}

int32_t Round(double v)
{
    return int32_t(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// The font of the context's engine for a font description.
TFont ContextFont(const CGraphicsContext& context, const TFontSpec& fontSpec)
{
    return TFont(CDrawingResources::TypefaceSource(context.Engine()), fontSpec);
}

bool HasArabic(const char16_t* units, size_t n)
{
    for (size_t i = 0; i < n; i++)
        if (units[i] >= 0x0600 && units[i] <= 0x0900)
            return true;
    return false;
}

// How many units of the run fit into maxLength pixels, measured as drawn: a run with Arabic
// letters is measured in its joined forms, ligatures counted as the units they replace.
size_t UnitsThatFit(TFont& font, const TTextParam& param, const char16_t* units, size_t n, int32_t maxLength)
{
    // Measuring works on a copy without the path, and DrawText gets no context below.
    TTextParam measure = param;
    measure.path = nullptr;
    measure.flags = uint8_t(measure.flags | KTextFlagFit);
    measure.maxLength = maxLength;
    TTextMetrics metrics;
    // DrawText keeps a glyph whose rounded total fits; a run's width is its total rounded
    // up, so the last glyphs may still have to go.
    const auto fitting = [&](const MString& text) {
        DrawText(font, nullptr, text, TPoint(0, 0), measure, metrics);
        size_t t = size_t(metrics.units);
        TTextParam whole = measure;
        whole.maxLength = INT32_MAX;
        // Drops one unit at a time and measures the rest without a limit. A total of 100.3 rounds
        // to 100 and passes a limit of 100, but the run would be 101 wide, so its last unit goes.
        while (t > 0 && metrics.total > double(maxLength))
        {
            t--;
            DrawText(font, nullptr, TText(text.Text(), t), TPoint(0, 0), whole, metrics);
        }
        return t;
    };
    if (!HasArabic(units, n))
        return fitting(TText(units, n));
    // Shaping works in display order: reverse, shape, reverse back.
    std::u16string shaped(units, n);
    std::reverse(shaped.begin(), shaped.end());
    ShapeArabic(shaped.data(), shaped.size());
    std::reverse(shaped.begin(), shaped.end());
    std::u16string kept;
    std::vector<size_t> source;
    // 0xFFFF stands where a unit was merged into a ligature. Those are left out for measuring, and
    // source remembers where each kept unit came from.
    for (size_t i = 0; i < n; i++)
        if (shaped[i] != 0xFFFF)
        {
            kept.push_back(shaped[i]);
            source.push_back(i);
        }
    const size_t t = fitting(TText(kept));
    // Maps the count back to the original units. If unit 2 of 4 was merged, source is {0, 1, 3},
    // and a count of 2 gives 3, so the merged unit is counted as fitting.
    return t < source.size() ? source[t] : n;
}

// Units that show: not spaces and not font switches.
size_t VisibleUnits(const MString& text, size_t from, size_t to)
{
    size_t n = 0;
    for (size_t i = from; i < to; i++)
        n += text[i] != ' ' && !(text[i] >= 0xF000 && text[i] <= 0xF0FF);
    return n;
}

// The break position near t by break mode (indices into the whole text). Only breaks after
// the line's start count: a line never ends before it has taken a unit.
size_t ChooseBreak(const MString& text, size_t lineStart, size_t t, int32_t breakMode)
{
    // A break at or before the line's start would give an empty line, so it counts as none.
    int64_t previous = PreviousLineBreak(text, t);
    if (previous <= int64_t(lineStart))
        previous = -1;
    const int64_t next = NextLineBreak(text, std::max(t, lineStart + 1));
    switch (breakMode)
    {
    case KLineBreakPrevious:
        // Falls back to the other side when there is no break on the wanted one, and to t itself,
        // inside a word, when there is none at all.
        return previous >= 0 ? size_t(previous) : next >= 0 ? size_t(next) : t;
    case KLineBreakNext:
        return next >= 0 ? size_t(next) : previous >= 0 ? size_t(previous) : t;
    default:
        if (previous == int64_t(t))
            return t;
        if (previous < 0 || next < 0)
            return previous >= 0 ? size_t(previous) : next >= 0 ? size_t(next) : t;
        // Takes the break with fewer visible units between it and t: 3 back and 5 ahead choose the
        // previous one. A tie goes to the next.
        return VisibleUnits(text, size_t(previous), t) < VisibleUnits(text, t, size_t(next)) ? size_t(previous)
                                                                                              : size_t(next);
    }
}

} // namespace

// --- CPlainTextBox ---

CPlainTextBox::CPlainTextBox(TFont& font, const TTextParam& param, const MString& text, TBidiState* state,
                             bool newParagraph) :
    CTextBox(font.Spec()), m_text(text)
{
    const TBidiDirection direction = TBidiDirection(param.direction & 3);
    if (newParagraph && state)
    {
        // Reordering leaves the state alone for a text without right-to-left units, so the
        // paragraph's level is set here first: left to right unless the direction says
        // otherwise or the text has no strong character at all.
        ResetBidiState(*state);
        bool strong = false;
        for (size_t i = 0; i < m_text.Length() && !strong; i++)
            strong = (BidiClass(m_text[i]) & (KBidiL | KBidiR | KBidiAL)) != 0;
        // Level 1 is right to left. CTextLine::Layout reads this level afterwards to align the
        // line.
        if (direction == KBidiDirectionRightToLeft || (direction == KBidiDirectionAutoRightToLeft && !strong))
            state->stack[0].level = 1;
    }
    // The text is reordered here once, and both the measuring below and Draw use the reordered
    // text.
    ReorderBidirectional(m_text, direction, state, newParagraph, true);
    TTextParam measure = param;
    measure.path = nullptr;
    measure.maxLength = INT32_MAX;
    TTextMetrics metrics;
    DrawText(font, nullptr, m_text, TPoint(0, 0), measure, metrics);
    // Rounded up to whole pixels, as the next run in the line starts at this distance.
    m_width = RoundUp(metrics.endX);
    const TTypefaceMetrics& m = font.Metrics();
    m_baseline = -m.capHeight;
    // Uses the baseline before the offsets below are taken off, so these two steps must keep their
    // order.
    m_height = param.baseline == KBaselineCentralCaps ? m_baseline : m.pixelSize;
    m_baseline -= Round(BaselineOffset(m, param.baseline) + param.baselineOffset);
}

int32_t CPlainTextBox::Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position,
                            const TPoint& offset, bool skipText, TRect* bounds) const
{
    // Leaves the bounds alone as well; boxes around the text still draw their decoration.
    if (skipText)
        return 0;
    TTextParam p = param;
    // Layout has already chosen what belongs to this run, so drawing must not cut it again.
    p.maxLength = INT32_MAX;
    p.baselineOffset = 0;
    p.flags = uint8_t(p.flags & ~KTextFlagFit);
    TPoint at = position;
    // On a path the offset becomes a distance along it and a shift across it; otherwise it simply
    // moves the point.
    if (p.path)
    {
        p.start += offset.x;
        p.baselineOffset = offset.y;
    }
    else
        at = TPoint(position.x + offset.x, position.y + offset.y);
    // The box keeps only the font's description, and the font is made anew from the engine of the
    // context drawn to.
    TFont font = ContextFont(context, m_fontSpec);
    TRect glyphBounds;
    TTextMetrics metrics;
    if (bounds)
        metrics.bounds = &glyphBounds;
    const int32_t result = DrawText(font, &context, m_text, at, p, metrics);
    if (bounds)
        bounds->Combine(glyphBounds);
    return result;
}

// --- CTextLine ---

size_t CTextLine::Layout(const std::shared_ptr<MTypefaceSource>& engine, const MString& text, TFontSpec& current,
                         const TTextParam& param, int32_t widthLimit, size_t start, TBidiState& state, int32_t breakMode,
                         bool newParagraph, bool& paragraphEnded)
{
    const size_t length = text.Length();
    const char16_t* const units = text.Text();
    size_t i = start;
    // A new line that ended the previous line was left in place and is skipped here, just one. In
    // "a\n\nb" the second line therefore stops at the other new line and gets an empty run, which
    // gives the blank line its height.
    if (i < length && (units[i] == KNewLine || units[i] == KBaselineMark))
        i++;
    else
        while (i < length && units[i] == ' ')
            i++;
    const size_t lineStart = i;
    paragraphEnded = false;
    int32_t descent = 0;
    bool first = true;
    // With nothing left the line gets no runs, which tells the caller to drop it.
    bool ended = i >= length;
    while (!ended)
    {
        TFont font(engine, current);
        if (IsBoxStart(units[i]))
        {
            // A nested box: up to the matching end, or to the end of the text.
            const int32_t k = units[i] - KBoxStart;
            size_t end = i + 1;
            // Counts inner starts and ends, so that the end found is the one that belongs to this
            // start.
            for (int32_t depth = 1; end < length; end++)
            {
                if (IsBoxStart(units[end]))
                    depth++;
                else if (units[end] == KBoxEnd && --depth == 0)
                    break;
            }
            // A style index beyond the given boxes gets the default style.
            const TBoxStyle style = k < param.boxCount && param.boxes ? param.boxes[k] : TBoxStyle();
            if (end > i + 1)
            {
                // The nested box starts in the current font but works on its own copy, so font
                // switches inside it do not reach the text behind it. Its limit comes from the
                // parameters and its style, not from the room left in this line.
                auto box = std::make_unique<CVerticalTextBox>(engine, current, param, style,
                                                              TText(units + i + 1, end - i - 1), KLineBreakPrevious);
                m_width += box->Width();
                // Height above and below the baseline are tracked apart. A run of baseline 10 and
                // height 12 next to a box of baseline 20 and height 40 gives max(10, 20) + max(2,
                // 20) = 40. The first run sets both values outright, as they may be negative.
                m_baseline = first ? box->Baseline() : std::max(m_baseline, box->Baseline());
                descent = first ? box->Height() - box->Baseline() : std::max(descent, box->Height() - box->Baseline());
                first = false;
                m_runs.push_back(std::move(box));
            }
            i = std::min(end + 1, length);
            // A box is not split: it stays in the line even when too wide, and the line ends after
            // it.
            ended = i >= length || (widthLimit != INT32_MAX && m_width >= widthLimit);
            continue;
        }

        size_t runStart = i;
        if (units[i] == KBaselineMark)
        {
            m_carriesBaseline = true;
            // The marker is not part of the run, which may be empty if nothing follows.
            runStart = ++i;
        }
        size_t runEnd = runStart;
        while (runEnd < length && units[runEnd] != KNewLine && units[runEnd] != KBaselineMark && !IsBoxStart(units[runEnd]))
            runEnd++;
        bool cut = false;
        size_t stop = runEnd;
        if (widthLimit != INT32_MAX && runEnd > runStart)
        {
            // Taken in 64 bits so that the difference cannot overflow.
            const int64_t room = int64_t(widthLimit) - m_width;
            const size_t fit = UnitsThatFit(font, param, units + runStart, runEnd - runStart,
                                            int32_t(std::clamp<int64_t>(room, INT32_MIN, INT32_MAX)));
            if (fit < runEnd - runStart)
            {
                size_t at = ChooseBreak(text, lineStart, runStart + fit, breakMode);
                // A line takes at least one unit, so that layout always ends; a break
                // before this run ends the line after the runs already in it.
                if (at <= lineStart)
                    at = lineStart + 1;
                else if (at < runStart)
                    at = runStart;
                // A break at or behind the run's end does not cut it, so the whole run stays in
                // this line even if it is wider than the room.
                if (at < runEnd)
                {
                    stop = at;
                    cut = true;
                }
            }
        }

        // The font after the run: its last font switch.
        const TFontSpec runSpec = current;
        // Searches backwards from the cut, so a switch behind the cut is left to the next line. A
        // font index out of range is passed over and the search goes on.
        for (size_t j = stop; j > runStart; j--)
        {
            const char16_t c = units[j - 1];
            if (c == KFontMain)
            {
                current = m_fontSpec;
                break;
            }
            if (c >= 0xF000 && c < KFontMain && uint64_t(c - 0xF000) < param.fontCount)
            {
                current = param.fonts[c - 0xF000].Spec();
                break;
            }
        }
        // The run starts in the font that was in force before its own switches, not in the one it
        // leaves behind.
        TFont runFont(engine, runSpec);
        // Only the first run of a line may start a paragraph; later ones carry on with the state
        // that the runs before them left.
        auto run = std::make_unique<CPlainTextBox>(runFont, param, TText(units + runStart, stop - runStart), &state,
                                                   newParagraph && m_runs.empty());
        m_width += run->Width();
        m_baseline = first ? run->Baseline() : std::max(m_baseline, run->Baseline());
        descent = first ? run->Height() - run->Baseline() : std::max(descent, run->Height() - run->Baseline());
        first = false;
        m_runs.push_back(std::move(run));

        i = stop;
        // The new line itself is not consumed; the next call starts on it and skips it.
        if (!cut && i < length && units[i] == KNewLine)
            paragraphEnded = true;
        ended = cut || paragraphEnded || i >= length || (widthLimit != INT32_MAX && m_width >= widthLimit);
    }

    int32_t leading = 0;
    // Space between lines is added only when text follows. The automatic amount is a twelfth of
    // the font size but at least 2: 3 for a size of 36, 2 for a size of 12.
    if (i < length)
    {
        if (param.leading != KTextLeadingAutomatic)
            leading = param.leading;
        else
            leading = std::max(int32_t(TFont(engine, current).PixelSize() / 12), 2);
    }
    m_height = leading + m_baseline + descent;
    // An odd level means right to left. It is read after the runs have been reordered, since the
    // first of them may set it.
    m_rightToLeft = (state.stack[0].level & 1) != 0;
    return i;
}

int32_t CTextLine::Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position,
                        const TPoint& offset, bool skipText, TRect* bounds) const
{
    int32_t x = m_xOffset + offset.x;
    // Keeps a line from starting before the path does: with a start of 5, an x of -20 becomes -5.
    if (param.path && x < 0 && x + param.start < 0)
        x = -RoundUp(param.start);
    for (const auto& run : m_runs)
    {
        const int32_t result = run->Draw(context, param, position, TPoint(x, offset.y), skipText, bounds);
        if (result != 0)
            return result;
        // Runs are placed by their rounded widths, the same ones Layout added up.
        x += run->Width();
    }
    return 0;
}

// --- CVerticalTextBox ---

CVerticalTextBox::CVerticalTextBox(const std::shared_ptr<MTypefaceSource>& engine, const TFontSpec& fontSpec,
                                   const TTextParam& param, const TBoxStyle& style, const MString& text,
                                   int32_t breakMode) :
    CTextBox(fontSpec), m_style(style)
{
    // A style width of 0 or less sets no limit of its own; otherwise the smaller of the two limits
    // holds.
    const int32_t wrap = RoundUp(style.width);
    int32_t limit = param.maxLength;
    if (wrap > 0 && wrap < limit)
        limit = wrap;

    // Both the state and the current font live across all lines, so a wrapped paragraph keeps its
    // direction and a font switch stays in force on the following lines.
    TBidiState state;
    ResetBidiState(state);
    TFontSpec current = fontSpec;
    bool newParagraph = true;
    size_t i = 0;
    while (i < text.Length())
    {
        // The line gets the box's own font, not the current one, because KFontMain returns to it.
        auto line = std::make_unique<CTextLine>(fontSpec);
        bool paragraphEnded = false;
        i = line->Layout(engine, text, current, param, limit, i, state, breakMode, newParagraph, paragraphEnded);
        // A line that follows a wrap continues its paragraph; one that follows a new line begins
        // another.
        newParagraph = paragraphEnded;
        // A line break or marker at the very end leaves an empty last line: none is made.
        if (line->Runs().empty() && i >= text.Length())
            break;
        m_width = std::max(m_width, line->Width());
        m_height += line->Height();
        m_lines.push_back(std::move(line));
    }

    // Needs the widest line, so it can only run after all lines are laid out.
    if (m_width > 0 && m_width < INT32_MAX)
        for (auto& line : m_lines)
        {
            int32_t align = param.align;
            // Standard and reverse alignment depend on the line's direction and are settled for
            // each line. In a box 200 wide, a line of 150 moves by 50 to the right or by 25 to the
            // centre.
            if (align == KTextAlignStandard)
                align = line->RightToLeft() ? KTextAlignRight : KTextAlignLeft;
            else if (align == KTextAlignReverse)
                align = line->RightToLeft() ? KTextAlignLeft : KTextAlignRight;
            if (align == KTextAlignRight)
                line->SetXOffset(m_width - line->Width());
            else if (align == KTextAlignCenter)
                line->SetXOffset((m_width - line->Width()) / 2);
        }

    // Draw computes the same inset and must stay in step. A border of 1, a margin of 2 and a
    // padding of 2.5 round up to 6, which adds 12 to each dimension.
    const int32_t inset = RoundUp(style.borderWidth + style.margin + style.padding);
    m_width += 2 * inset;
    m_height += 2 * inset;

    if (param.baselineFromMarkedLine || m_lines.size() != 1)
    {
        // Without a marked line the baseline is the middle of the box.
        m_baseline = m_height / 2;
        int32_t y = inset;
        for (const auto& line : m_lines)
        {
            if (line->CarriesBaseline())
            {
                m_baseline = y + line->Baseline();
                break;
            }
            y += line->Height();
        }
    }
    else
        m_baseline = inset + m_lines.front()->Baseline();
}

int32_t CVerticalTextBox::DrawDecoration(CGraphicsContext& context, const TTextParam& param, const TPoint& position,
                                         const TPoint& offset, TRect* bounds) const
{
    const double borderWidth = std::max(m_style.borderWidth, 0.0);
    const bool borderVisible = borderWidth > 0 && m_style.borderColor.Alpha() != 0;
    // The shape's edge lies half a border width inside the margin, so that the border's
    // outer edge meets the margin on every side.
    const double edge = m_style.margin + (borderVisible ? borderWidth / 2 : 0);
    // A height of 40 with a margin of 2 and a border of 2 has an edge of 3 and a thickness of 34.
    // The border adds 1 on each side, which leaves just the margin free.
    const double thickness = m_height - 2 * edge;
    // The centre line's distance below the text's baseline.
    const double across = offset.y - m_baseline + m_height / 2.0;
    TPointFP p0, p1;
    if (param.path)
    {
        // The stretch of the path under the box, as a chord, moved across it.
        const double total = param.path->TotalLength();
        double s0 = std::max(param.start, 0.0) + offset.x + edge;
        double s1 = std::max(param.start, 0.0) + offset.x + m_width - edge;
        // Backward text measures from the path's end, so 10 on a path of length 100 means the
        // point at 90.
        if (param.flags & KTextFlagBackward)
        {
            s0 = total - s0;
            s1 = total - s1;
        }
        p0 = param.path->PointAtDistance(s0);
        p1 = param.path->PointAtDistance(s1);
        const TPointFP d = p1 - p0;
        const double length = std::sqrt(d.x * d.x + d.y * d.y);
        // When both points coincide there is no direction, and the normal of a level path to the
        // right is used, which also avoids dividing by zero.
        const TPointFP normal = length > 0 ? TPointFP(-d.y / length, d.x / length) : TPointFP(0, 1);
        p0 = p0 + normal * across + TPointFP(position.x, position.y);
        p1 = p1 + normal * across + TPointFP(position.x, position.y);
    }
    else
    {
        const double y = position.y + across;
        p0 = TPointFP(position.x + offset.x + edge, y);
        p1 = TPointFP(position.x + offset.x + m_width - edge, y);
    }
    CContour shape;
    shape.SetToRoundedSegment(p0.x * 64, p0.y * 64, p1.x * 64, p1.y * 64, thickness * 64, m_style.borderRadius * 64);

    // The colour set below replaces the context's paint, so it is put back on both ways out, also
    // when drawing throws.
    const TPaint saved = context.Param().paint;
    context.SetColor(m_style.backgroundColor);
    TStrokeStyle stroke;
    stroke.lineWidth = borderWidth;
    stroke.cap = KStrokeCapRound;
    stroke.join = KStrokeJoinRound;
    stroke.miterLimit = 2.0;
    context.SetStroke(stroke);
    int32_t result = 0;
    try
    {
        result = context.FillAndStroke(shape, TPaint(borderVisible ? m_style.borderColor : TColor(0)), nullptr);
    }
    catch (...)
    {
        context.SetPaint(saved);
        throw;
    }
    context.SetPaint(saved);
    if (bounds && result == 0)
    {
        TRect b = shape.Bounds();
        if (m_style.borderColor.Alpha() != 0)
        {
            // Half the border lies outside the shape: a width of 2 grows the bounds by 64, one
            // pixel.
            const int32_t grow = Round(borderWidth / 2 * 64);
            b = TRect(b.minX - grow, b.minY - grow, b.maxX + grow, b.maxY + grow);
        }
        // Goes from 64ths to whole pixels, rounding outwards: 64 gives 0 as a minimum and 1 as a
        // maximum, so the lower sides may include a spare pixel.
        bounds->Combine(TRect((b.minX - 63) >> 6, (b.minY - 63) >> 6, (b.maxX + 63) >> 6, (b.maxY + 63) >> 6));
    }
    return result;
}

int32_t CVerticalTextBox::Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position,
                               const TPoint& offset, bool skipText, TRect* bounds) const
{
    // Drawn before the lines so that the text lies on top, and drawn even when text is skipped.
    if (m_style.borderWidth > 0 || m_style.backgroundColor.Alpha() != 0)
    {
        const int32_t result = DrawDecoration(context, param, position, offset, bounds);
        if (result != 0)
            return result;
    }
    const int32_t inset = RoundUp(m_style.padding + m_style.borderWidth + m_style.margin);
    const int32_t x = offset.x + inset;
    // The offset points at the box's baseline, so this goes up to its top and in past the inset.
    int32_t y = offset.y + inset - m_baseline;
    for (const auto& line : m_lines)
    {
        // Each line is handed the position of its own baseline. A nested box takes its baseline
        // off again in the same way, which lines it up with the text beside it.
        const int32_t result = line->Draw(context, param, position, TPoint(x, y + line->Baseline()), skipText, bounds);
        if (result != 0)
            return result;
        y += line->Height();
    }
    return 0;
}

std::unique_ptr<CTextBox> CreateVerticalTextBox(const std::shared_ptr<MTypefaceSource>& engine, const TFontSpec& fontSpec,
                                                const TTextParam& param, const TBoxStyle& style, const MString& text,
                                                int32_t breakMode)
{
    // The constructor does the whole layout, so the box returned already has its final size.
    return std::make_unique<CVerticalTextBox>(engine, fontSpec, param, style, text, breakMode);
}

} // namespace Galdrimon
