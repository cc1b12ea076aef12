// CLabelState: one label being placed. The drawer owns two (the main label and the extra
// label a style may carry), made once per drawing pass and reused for every object, so the
// texts are fixed buffers and the fonts and box styles survive from object to object while
// the label style stays the same.
//
// A label goes through: SetUp for an object (its text from the label format, letter case,
// the first layout and measure), LayOut again for each copy-fit variant that the search
// tries, and DrawInto once an attempt (CMapDrawer::TryLabel) has found a free place; the
// glyphs are then replayed from the engine's glyph ring instead of being rendered again.
//
// Units: widths, ascents and positions in pixels; the pointer triangle in 1/64 pixel.
// Threads: a state belongs to one drawing pass on one thread.
#pragma once

#include "base/String.h"
#include "geometry/Contour.h"
#include "geometry/Flatten.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextBox.h"
#include "graphics/TextDrawing.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{

class C32BitColorBitmapGraphicsContext;
class CEngine;
class CGraphicsContext;
class CIcon;
class CMap;
class CMapObject;
struct TLabelStyle;
struct TLayerStyle;
struct TLineStyle;

// Layout flags of a label.
enum : int32_t
{
    KLabelLayoutAbbreviated = 1,
    KLabelLayoutCondensed = 2,
    KLabelLayoutWrapped = 4
};

class CLabelState
{
public:
    // The most box styles a label holds; further box markup writes its codes but no style.
    static constexpr int32_t KMaxBoxStyles = 8;
    // The longest label text in UTF-16 units; longer texts are cut.
    static constexpr size_t KMaxTextLength = 1024;
    // The most layouts the copy-fit search tries.
    static constexpr int32_t KMaxCopyFitVariants = 7;

    CLabelState();

    // Prepares the state for one object; afterwards Disabled() says whether there is anything
    // to draw. The format is the style's labelFormat, or defaultFormat when it has none.
    // Throws what text layout throws (32 for a font without a face).
    void SetUp(CMap& map, const TLayerStyle& layerStyle, const TLabelStyle* labelStyle,
               const TLineStyle* lineStyle, const CMapObject& object, const MString& defaultFormat);

    // Makes the style the label's style. When it differs from the previous one, the font list
    // becomes the style's font alone (made on the engine), the glyph colours flag is cleared
    // and the box styles are dropped; returns whether that happened (the label format's font
    // and box markup must then be read again).
    bool SetLabelStyle(const std::shared_ptr<MTypefaceSource>& engine, const TLabelStyle* style);

    // Builds the label text of the object from the format (see LabelFormatReader.h), reading
    // font and box markup into fonts and box styles when rebuildMarkup is set. A malformed
    // format appends "??". severalLines receives whether the format asks for line breaks.
    void BuildText(const CMap& map, const CMapObject& object, const MString& format, bool rebuildMarkup,
                   bool& severalLines);

    // Fills the text parameters from the label style.
    void SetTextParam();
    // Builds the drawn text and the text box for the layout flags (abbreviated with the
    // engine's dictionary, condensed, wrapped) and measures them; nothing happens when the
    // flags are the current ones and the label is measured.
    void LayOut(const CEngine& engine, int32_t flags);
    // Sets width, ascent and descent.
    void Measure();
    // Sets the label's up direction: any vector but (0, 1) draws every label along a straight
    // path turned that way.
    void SetUpVector(const TPointFP& up);

    // The layout flags to try in turn when the label does not fit (the copy-fit variants of
    // the style's abbreviate, condense and wrap permissions), into variants; returns their
    // number. A label wider than a positive wrap width is wrapped at once when wrapping is
    // allowed (the wrapping variants are then left out).
    int32_t CopyFitVariants(const CEngine& engine, std::array<int32_t, KMaxCopyFitVariants>& variants);

    // Draws a placed label into the label context: colour and glow, a text box's
    // decorations, the glyphs recorded in the ring from glyphStart up to ringEnd, and the
    // pointer triangle. With a label sink on the context, a text box or triangle goes to
    // the sink as one bitmap, the glyphs as another. Returns the first non-zero result.
    int32_t DrawInto(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, const TPoint& position,
                     const TRect& labelBounds, uint32_t glyphStart, uint32_t ringEnd);

    // Draws the label's text box, or its drawn text, at the position (pixels) into any context,
    // in the context's current paint. Returns the drawing result.
    int32_t DrawText(CGraphicsContext& context, const TPoint& position);

    // The font the label's text is laid out in: font 0, or the condensed font.
    TFont& TextFont();
    bool Disabled() const { return disabled; }

    // The raw text made by the label format, with markup code points.
    TTextBuffer<KMaxTextLength> labelText;
    // The label text in the style's letter case.
    TTextBuffer<KMaxTextLength> preparedText;
    // The prepared text after abbreviation: what is measured and drawn.
    TTextBuffer<KMaxTextLength> drawnText;
    // Present when the text is wrapped or is a single box.
    std::unique_ptr<CTextBox> textBox;
    // Not owned: the compiled style owns it.
    const TLabelStyle* labelStyle = nullptr;
    // Entry 0 is the style's font; further entries come from font markup.
    std::vector<TFont> fonts;
    // Set when font markup gave a text colour: the glyphs then carry their own colours.
    bool glyphColors = false;
    TColor textColor{0xFF000000};
    std::array<TBoxStyle, KMaxBoxStyles> boxStyles{};
    int32_t boxCount = 0;
    // Where along a path the search starts: 0 centre, 1 start, 2 end.
    int32_t pathPosition = 0;
    int32_t layoutFlags = 0;
    TTextParam textParam;
    double width = 0;
    // From the baseline up to the top of the text, and down to its bottom.
    double ascent = 0;
    double descent = 0;
    TFont condensedFont;
    const TLayerStyle* layerStyle = nullptr;
    const TLineStyle* lineStyle = nullptr;
    bool allowOtherLabels = true;
    std::shared_ptr<CIcon> icon;
    TColor iconColor{0};
    // One segment along the up direction; none for the ordinary up vector (0, 1).
    std::unique_ptr<CFlattenedPath> upVectorPath;
    // The pointer from a label to its object, in 1/64 pixel, and whether it belongs to the
    // attempt in progress.
    std::array<TPoint, 3> triangle{};
    bool triangleActive = false;
    bool disabled = true;

private:
    // Width, ascent and descent of the texts measured in the state's style font alone, by
    // the key Measure makes (the style's address among it: a state serves one drawing pass).
    static constexpr size_t KKeptMeasures = 4096;
    std::unordered_map<std::u16string, std::array<double, 3>> m_measures;
};

} // namespace Galdrimon
