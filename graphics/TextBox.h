// Text boxes: text laid out once and drawn later, possibly many times: lines broken to a
// width, aligned, with inline font changes and nested boxes with a background, a border and
// rounded corners. Labels with wrapping or markup and the lines of legends are text boxes.
//
// CTextBox is the family: CPlainTextBox (one run of text in one font), CTextLine (a row of
// runs and nested boxes) and CVerticalTextBox (lines stacked inside an optional decorated
// box). CreateVerticalTextBox lays a text out.
//
// Markup inside the text (private-use units):
//   U+000A          ends the line and the paragraph
//   U+F000 + i      continues in alternative font i of the text parameters (i < 255)
//   U+F0FF          continues in the box's own font
//   U+F100 + k      starts a nested box with box style k of the parameters (zeros when k is
//                   not below their count), up to the matching U+F1FF or the end of the text
//   U+F1FF          ends a nested box
//   U+F200          ends a run; a run that begins with it marks its line as the one that
//                   carries the box's baseline; at the start of a line it is consumed
//
// Units: whole pixels; a box's baseline is measured from its top. A box keeps font
// descriptions (TFontSpec) only: drawing makes fonts from the typeface source of the context's
// engine (CDrawingResources::TypefaceSource), so a context without one throws 32.
//
// Threads: a box is immutable once made; it is drawn by one thread at a time.
#pragma once

#include "base/Bidirectional.h"
#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextDrawing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CGraphicsContext;

// The decoration of a box.
struct TBoxStyle
{
    // The wrapping width; 0 or less: no wrapping.
    double width = 0;
    // Between the text and the border.
    double padding = 0;
    // Outside the border.
    double margin = 0;
    TColor backgroundColor{0};
    TColor borderColor{0};
    double borderWidth = 0;
    double borderRadius = 0;
};

// How a line is broken near the last unit that fits.
enum : int32_t
{
    KLineBreakPrevious = 0,
    KLineBreakNext = 1,
    KLineBreakNearer = 2
};

class CTextBox
{
public:
    explicit CTextBox(const TFontSpec& fontSpec) : m_fontSpec(fontSpec) {}
    virtual ~CTextBox() = default;
    CTextBox(const CTextBox&) = delete;
    CTextBox& operator=(const CTextBox&) = delete;

    // Draws the box with its top-left at position + offset, less the baseline (for path
    // text, offset x moves along the path and offset y across it). With skipText only the
    // decorations are drawn. Bounds, when given, grow by what is drawn. Returns the first
    // non-zero result of a run, line or decoration.
    virtual int32_t Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position, const TPoint& offset,
                         bool skipText, TRect* bounds) const = 0;
    virtual int32_t LineCount() const { return 1; }

    const TFontSpec& FontSpec() const { return m_fontSpec; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // From the top of the box to the baseline it is placed by.
    int32_t Baseline() const { return m_baseline; }

protected:
    TFontSpec m_fontSpec;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_baseline = 0;
};

// One run of text in one font, reordered for display when it is made.
class CPlainTextBox : public CTextBox
{
public:
    // Reorders the run with the parameters' direction and the bidirectional state shared by
    // the lines of a box, and measures it. Throws DrawText's codes.
    CPlainTextBox(TFont& font, const TTextParam& param, const MString& text, TBidiState* state, bool newParagraph);
    int32_t Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position, const TPoint& offset,
                 bool skipText, TRect* bounds) const override;
    const CString& Text() const { return m_text; }

private:
    CString m_text;
};

// A row of runs and nested boxes.
class CTextLine : public CTextBox
{
public:
    explicit CTextLine(const TFontSpec& fontSpec) : CTextBox(fontSpec) {}

    // Lays out one line of the text from index start within the width limit, appending
    // runs; current is the font of the text at start and is left at the font at the end.
    // Returns the index where the next line starts; paragraphEnded tells whether the line
    // ended a paragraph.
    size_t Layout(const std::shared_ptr<MTypefaceSource>& engine, const MString& text, TFontSpec& current,
                  const TTextParam& param, int32_t widthLimit, size_t start, TBidiState& state, int32_t breakMode,
                  bool newParagraph, bool& paragraphEnded);

    int32_t Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position, const TPoint& offset,
                 bool skipText, TRect* bounds) const override;

    int32_t XOffset() const { return m_xOffset; }
    void SetXOffset(int32_t x) { m_xOffset = x; }
    const std::vector<std::unique_ptr<CTextBox>>& Runs() const { return m_runs; }
    bool RightToLeft() const { return m_rightToLeft; }
    bool CarriesBaseline() const { return m_carriesBaseline; }

private:
    int32_t m_xOffset = 0;
    std::vector<std::unique_ptr<CTextBox>> m_runs;
    bool m_rightToLeft = false;
    bool m_carriesBaseline = false;
};

// Lines stacked vertically inside an optional decorated box.
class CVerticalTextBox : public CTextBox
{
public:
    // Lays the text out (see CreateVerticalTextBox).
    CVerticalTextBox(const std::shared_ptr<MTypefaceSource>& engine, const TFontSpec& fontSpec, const TTextParam& param,
                     const TBoxStyle& style, const MString& text, int32_t breakMode);
    int32_t Draw(CGraphicsContext& context, const TTextParam& param, const TPoint& position, const TPoint& offset,
                 bool skipText, TRect* bounds) const override;
    int32_t LineCount() const override { return int32_t(m_lines.size()); }

    const TBoxStyle& Style() const { return m_style; }
    const std::vector<std::unique_ptr<CTextLine>>& Lines() const { return m_lines; }

private:
    int32_t DrawDecoration(CGraphicsContext& context, const TTextParam& param, const TPoint& position,
                           const TPoint& offset, TRect* bounds) const;

    TBoxStyle m_style;
    std::vector<std::unique_ptr<CTextLine>> m_lines;
};

// Lays out a text in lines no wider than the parameters' maximum length or the style's
// width: break mode 0 prefers the last break before the first unit that does not fit, 1
// the first break after it, 2 the nearer of the two. Throws DrawText's codes (32 for a font
// without a face).
std::unique_ptr<CTextBox> CreateVerticalTextBox(const std::shared_ptr<MTypefaceSource>& engine, const TFontSpec& fontSpec,
                                                const TTextParam& param, const TBoxStyle& style, const MString& text,
                                                int32_t breakMode);

} // namespace Galdrimon
