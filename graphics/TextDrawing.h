// DrawText: one line of text in a font, drawn into a graphics context or, with no context,
// only measured. The line runs straight from a pixel position along the font's transform,
// or along a flattened path with each glyph turned to the segment under its centre.
//
// The UTF-16 units are drawn in the order given: callers reorder bidirectional text and
// shape Arabic beforehand. Every unit is one character (surrogate pairs are not joined) and
// no kerning is applied. Private-use units U+F000 + i switch to alternative font i of the
// parameters (U+F0FF and indices beyond the fonts given return to the main font); other
// units from U+F000 to U+F200 and U+200B to U+200F are skipped, and so are control, format
// and unassigned characters that no face can show.
//
// Units: positions are whole pixels, distances, spacings and offsets pixels; path segments
// are pixels relative to the position.
//
// Threads: the font, its engine and the context are used by one thread at a time.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "graphics/Font.h"

#include <cstdint>

namespace Galdrimon
{

class CFlattenedPath;
class CGraphicsContext;
struct TBoxStyle;

// Bits of TTextParam::flags.
enum : uint8_t
{
    // Follow the path from its last segment backwards (each segment from its end).
    KTextFlagBackward = 1,
    // Spread a text of two or more units over the path (letter and word spacing grow).
    KTextFlagFit = 2
};

// Alignment of the lines of a text box (style-sheet keywords).
enum : int32_t
{
    KTextAlignCenter = 0,
    // Left for a left-to-right line, right for a right-to-left one.
    KTextAlignStandard = 1,
    // The opposite of standard.
    KTextAlignReverse = 2,
    KTextAlignLeft = 3,
    KTextAlignRight = 4
};

// The leading value that asks for automatic leading.
constexpr int32_t KTextLeadingAutomatic = INT32_MIN;

// Results of DrawText besides 0 and a glyph's own drawing result.
enum : int32_t
{
    KTextResultPathTurnsTooSharply = 2,
    KTextResultPathTooShort = 3,
    KTextResultNoGlyph = 4
};

struct TTextParam
{
    // A glyph that would make the rounded total advance exceed this is not drawn and ends
    // the call.
    int32_t maxLength = INT32_MAX;
    // The path to follow (not owned), or none for straight text.
    const CFlattenedPath* path = nullptr;
    // The distance along the path at which the text begins; negative counts as 0.
    double start = 0;
    // The largest sine of the turn between two path segments under the text.
    double turnLimit = 0.707106781;
    int32_t baseline = KBaselineAlphabetic;
    // Moves the text down (positive) or up.
    double baselineOffset = 0;
    // Added after every character but the last.
    double letterSpacing = 0;
    // Added after every space but a last one, beside the letter spacing.
    double wordSpacing = 0;
    // A fitted text grows to at most its natural length times this.
    double stretchLimit = 4.0;
    uint64_t fontCount = 0;
    // The alternative fonts (not owned; each resolves its face on first use).
    TFont* fonts = nullptr;
    uint8_t flags = 0;

    // --- Used by text boxes only ---

    int32_t align = KTextAlignCenter;
    // The paragraph direction for bidirectional reordering (TBidiDirection).
    int32_t direction = 0;
    // Pixels between lines, or KTextLeadingAutomatic.
    int32_t leading = KTextLeadingAutomatic;
    int32_t boxCount = 0;
    // The box styles of the markup U+F100 + k (not owned).
    const TBoxStyle* boxes = nullptr;
    // Place a box by the line marked with U+F200 even when it has a single line.
    bool baselineFromMarkedLine = false;
};

struct TTextMetrics
{
    // The pen after the last character relative to the position (straight text), or the
    // point reached on the path (path text).
    double endX = 0;
    double endY = 0;
    // The advances of the characters drawn, spacing and turn shifts included.
    double total = 0;
    // When given, receives the union of the pixel boxes of the glyphs drawn.
    TRect* bounds = nullptr;
    // Characters processed: glyphs drawn or measured and font switches.
    uint64_t count = 0;
    // The units taken: the index of the unit at which the call stopped (the glyph that did
    // not fit, had no face or ended the call), or the text's length. Text boxes break lines
    // by it.
    uint64_t units = 0;
};

// Draws (or with no context measures) the text at the position. Returns 0, 2 (the path turns
// too sharply under the text), 3 (the path ends before the text), 4 (a character no face
// can show; what came before stays drawn) or a glyph's non-zero drawing result. A glyph
// that exceeds the maximum length ends the call with 0. Throws 32 ("null font used to draw
// text") when the font has no typeface source or no face can be found for it, and the
// typeface layer's codes.
//
// Font switches set the context's paint to the alternative font's text colour (when its
// alpha is not 0); a return to the main font puts back the paint the context had on entry.
// Every glyph drawn into a context is noted in the font's typeface source's glyph ring.
int32_t DrawText(TFont& font, CGraphicsContext* context, const MString& text, const TPoint& position,
                 const TTextParam& param, TTextMetrics& metrics);

} // namespace Galdrimon
