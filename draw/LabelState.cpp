/*
 * Carries one label from style and object to drawn pixels. SetUp resets the state, has the text
 * built and passes it on in three stages: labelText as read, preparedText after the change of
 * case, drawnText as the current layout shows it. LayOut makes drawnText, the condensed font or
 * the text box for a set of flags and ends in Measure, which fills width, ascent and descent.
 * CopyFitVariants lists the flag sets that can be given to LayOut in turn. DrawText and DrawInto
 * then draw whatever layout was made last, so layoutFlags, drawnText and textBox must change
 * together.
 */
#include "draw/LabelState.h"

#include "base/Abbreviation.h"
#include "base/Bidirectional.h"
#include "base/CaseConversion.h"
#include "draw/Engine.h"
#include "draw/LabelFormatReader.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "draw/SixtyFourths.h"
#include "geometry/Outline.h"
#include "graphics/Bitmap.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/GlyphReplay.h"
#include "graphics/Icon.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Condensed glyphs are two thirds as wide, of the same height.
constexpr double KCondensedWidth = 0.6666;

bool IsDecimalDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The pointer triangle as a closed contour.
COutline TriangleOutline(const std::array<TPoint, 3>& triangle, const TPoint& shift)
{
    // The shift is in 1/64 pixel like the triangle's points, not in pixels.
    COutline outline;
    CContour& contour = outline.AppendContour();
    for (const TPoint& p : triangle)
        contour.AppendPoint(TOutlinePoint(p.x - shift.x, p.y - shift.y));
    contour.SetClosed(true);
    return outline;
}

// Where a text box drawn at the position lies: its top-left is the position less the
// baseline.
TRect TextBoxRect(const CTextBox& box, const TPoint& position)
{
    const int32_t top = position.y - box.Baseline();
    return TRect(position.x, top, position.x + box.Width(), top + box.Height());
}

} // namespace

// The same three values that SetTextParam resets to, so textParam has them before the first SetUp
// too.
CLabelState::CLabelState()
{
    textParam.maxLength = INT32_MAX;
    textParam.turnLimit = 0.707106781;
    textParam.stretchLimit = 4.0;
}

// Returns whether the font list was made anew, which SetUp passes on as rebuildMarkup. The style
// is compared by address, not by content. For a null style the list stays empty, so the next call
// does not return early.
bool CLabelState::SetLabelStyle(const std::shared_ptr<MTypefaceSource>& engine, const TLabelStyle* style)
{
    if (style == labelStyle && !fonts.empty())
        return false;
    labelStyle = style;
    fonts.clear();
    if (style)
        fonts.emplace_back(engine, style->font);
    // Text colours and box styles come from the markup of the style's format, as do the fonts
    // after the first, so they are reset along with the list and made again by BuildText.
    glyphColors = false;
    boxCount = 0;
    return true;
}

void CLabelState::BuildText(const CMap& map, const CMapObject& object, const MString& format, bool rebuildMarkup,
                            bool& severalLines)
{
    // The marks follow whatever could be read. They also make the text non-empty, so a format that
    // gave nothing but an error still shows on the map.
    if (BuildLabelText(*this, map, object, format, rebuildMarkup, severalLines) != 0)
        labelText.Append(u"??");
}

void CLabelState::SetUp(CMap& map, const TLayerStyle& layer, const TLabelStyle* style, const TLineStyle* line,
                        const CMapObject& object, const MString& defaultFormat)
{
    // Stays true through the early return below, which leaves the rest of the state as the
    // previous object left it. Only the last line of this method can clear it.
    disabled = true;
    const bool lineSymbols = line && (line->symbol || line->startSymbol || line->endSymbol);
    if (!style || (!style->enabled && !layer.icon && layer.iconAttribute.IsEmpty() && !lineSymbols))
        return;
    // What belongs to one object is cleared here; the fonts are left to SetLabelStyle, which keeps
    // them while the style is the same.
    labelText.Clear();
    preparedText.Clear();
    drawnText.Clear();
    textBox.reset();
    icon.reset();
    layerStyle = &layer;
    lineStyle = line;
    const bool styleChanged = SetLabelStyle(map.Engine(), style);
    pathPosition = 0;
    allowOtherLabels = style->allowOtherLabels != 0;
    triangleActive = false;

    bool severalLines = false;
    if (style->enabled)
    {
        textColor = style->textColor;
        if (!style->colorAttribute.IsEmpty())
        {
            const TText value = object.StringAttributes().Attribute(style->colorAttribute);
            // A value that begins with a digit is read as a number, another one as the text of a
            // colour: "255" goes through ToUint32, "red" does not.
            if (!value.IsEmpty())
                textColor = IsDecimalDigit(value[0]) ? TColor(value.ToUint32()) : TColor(value);
        }
        // Markup is rebuilt only for a fresh font list. Rebuilding for each object would append
        // the same fonts again, while the codes in the text start over at U+F001.
        BuildText(map, object, style->labelFormat.IsEmpty() ? defaultFormat : style->labelFormat, styleChanged,
                  severalLines);
    }

    width = ascent = descent = 0;
    layoutFlags = 0;
    if (!labelText.IsEmpty())
    {
        // Has to come after BuildText: it takes the address and size of the font list, and a font
        // appended later could move the list and leave textParam.fonts pointing at freed memory.
        SetTextParam();
        // Kept apart from drawnText because each layout starts from it again; an abbreviated
        // layout can so be followed by one with the full words.
        preparedText = labelText;
        if (style->textCase != KLabelCaseNone)
            SetCase(preparedText, TLetterCase(style->textCase), &map.Engine()->TitleCaseWords());
        // Forces the first layout even when its flags are 0.
        width = 0;
        LayOut(*map.Engine(), severalLines ? KLabelLayoutWrapped : 0);
    }

    iconColor = layer.iconColor;
    if (layer.icon || !layer.iconAttribute.IsEmpty())
        icon = map.FindIconForObject(layer, object, iconColor);
    // An icon whose picture cannot be made is left out; the label is placed without it.
    if (icon && !icon->Usable())
        icon.reset();
    // A line symbol flagged as a label is enough to keep the label enabled, even without text or
    // icon.
    const bool alongPathSymbol = line && line->symbol && (line->symbolFlags & KSymbolIsLabel);
    disabled = labelText.IsEmpty() && !icon && !alongPathSymbol;
}

void CLabelState::SetTextParam()
{
    textParam = TTextParam();
    textParam.maxLength = INT32_MAX;
    textParam.turnLimit = 0.707106781;
    textParam.stretchLimit = 4.0;
    if (!labelStyle)
        return;
    textParam.letterSpacing = labelStyle->letterSpacing;
    textParam.wordSpacing = labelStyle->wordSpacing;
    // A positive copyFit turns fitting on and replaces the stretch limit of 4 by its own value.
    if (labelStyle->copyFit > 0)
    {
        textParam.flags = KTextFlagFit;
        textParam.stretchLimit = labelStyle->copyFit;
    }
    if (fonts.size() > 1)
    {
        // Markup font n is entry n of the list: the alternative fonts start at entry 0.
        textParam.fontCount = fonts.size();
        textParam.fonts = fonts.data();
    }
    textParam.boxCount = boxCount;
    textParam.boxes = boxStyles.data();
    textParam.baseline = labelStyle->baseline;
    textParam.baselineOffset = labelStyle->baselineOffset;
    textParam.align = labelStyle->alignment;
    textParam.direction = labelStyle->direction;
    textParam.leading = labelStyle->leading;
    // A borrowed pointer: upVectorPath keeps the ownership, so the path must stay alive while
    // textParam is used.
    if (upVectorPath)
        textParam.path = upVectorPath.get();
}

// The condensed font is valid only while its flag is set, since LayOut makes it just before
// setting the flag. Otherwise the list must hold at least its main font.
TFont& CLabelState::TextFont()
{
    return (layoutFlags & KLabelLayoutCondensed) ? condensedFont : fonts[0];
}

// Lays preparedText out anew for the flags given, not on top of the previous layout. Equal flags
// return at once, but only with a width above 0, so setting width to 0 forces a new layout.
void CLabelState::LayOut(const CEngine& engine, int32_t flags)
{
    if (flags == layoutFlags && width > 0)
        return;
    if (fonts.empty())
        return;
    // Flags are added as each step is done rather than copied at the start, because TextFont and
    // Measure read them on the way.
    layoutFlags = 0;
    drawnText = preparedText;
    textBox.reset();
    // Abbreviating comes before the reordering below, so it works on the text in its original
    // order.
    if (flags & KLabelLayoutAbbreviated)
    {
        Abbreviate(drawnText, engine.Abbreviations());
        layoutFlags |= KLabelLayoutAbbreviated;
    }
    // A text box reorders its lines itself; a single line is reordered here, once per layout.
    if (labelStyle && labelStyle->shaping && !(flags & KLabelLayoutWrapped))
        ReorderBidirectional(drawnText, TBidiDirection(labelStyle->direction));
    if (flags & KLabelLayoutCondensed)
    {
        TFontSpec fontSpec = fonts[0].Spec();
        fontSpec.transform.Scale(KCondensedWidth, 1);
        condensedFont = TFont(fonts[0].Source(), fontSpec);
        layoutFlags |= KLabelLayoutCondensed;
    }
    // Measured on one line first, even for a wrapped layout, because the wrap width may be derived
    // from this width.
    Measure();
    if (flags & KLabelLayoutWrapped)
    {
        double wrapWidth = labelStyle ? labelStyle->wrapWidth : 0;
        // With two lines asked for, or no wrap width given, the limit is half the single line: a
        // width of 125 gives 62.5, rounded up to 63 below.
        if (width > 0 && ((labelStyle && labelStyle->wrapLines == 2) || wrapWidth <= 0))
            wrapWidth = width / 2;
        textParam.maxLength = int32_t(std::min(std::ceil(wrapWidth), double(INT32_MAX)));
        const size_t n = drawnText.Length();
        const char16_t first = n ? drawnText[0] : 0;
        // True when the whole text may be one box with a recorded style. That box then serves as
        // the text box's own style, and its start and end codes are cut off, hence n - 2 below.
        bool oneBox =
            n >= 2 && first >= KLabelBoxBase && first < KLabelBoxBase + boxCount && drawnText[n - 1] == KLabelBoxEnd;
        if (oneBox)
        {
            // The last unit must close the first box: no box ends before it at depth 0.
            int32_t depth = 0;
            // Box, "a", end, box, "b", end reaches depth -1 at the first end, so it is two boxes.
            // A box nested inside the first goes to 1 and back to 0, which is still one.
            for (size_t i = 1; i + 1 < n && oneBox; ++i)
            {
                if (drawnText[i] >= KLabelBoxBase && drawnText[i] <= KLabelLastBox)
                    ++depth;
                else if (drawnText[i] == KLabelBoxEnd && --depth < 0)
                    oneBox = false;
            }
        }
        const TFontSpec& fontSpec = TextFont().Spec();
        if (oneBox)
            textBox =
                CreateVerticalTextBox(fonts[0].Source(), fontSpec, textParam, boxStyles[size_t(first - KLabelBoxBase)],
                                      TText(drawnText.Text() + 1, n - 2), KLineBreakNearer);
        else
            textBox =
                CreateVerticalTextBox(fonts[0].Source(), fontSpec, textParam, TBoxStyle(), drawnText, KLineBreakNearer);
        // The limit held only for making the text box; left in place it would carry over into
        // later single-line layouts.
        textParam.maxLength = INT32_MAX;
        layoutFlags |= KLabelLayoutWrapped;
        // Replaces the single-line measures by those of the text box.
        Measure();
    }
}

void CLabelState::Measure()
{
    width = ascent = descent = 0;
    if (textBox)
    {
        width = textBox->Width();
        ascent = textBox->Baseline();
        descent = textBox->Height() - textBox->Baseline();
        return;
    }
    if (fonts.empty())
        return;
    TTextParam param = textParam;
    // The measures are those of a straight horizontal line; DrawText uses textParam itself, with
    // its path.
    param.path = nullptr;
    // A text in the style's own font alone measures the same whenever it comes back (the
    // names of the many pieces of one street): the measures are kept by the style, the
    // font's condensing, the text parameters and the text.
    std::u16string key;
    if (labelStyle && fonts.size() == 1 && param.fontCount == 0 && param.boxCount == 0)
    {
        struct TKey
        {
            const TLabelStyle* style;
            int32_t condensed, maxLength, baseline, align, direction, leading;
            uint32_t flags, fromMarkedLine;
            double start, turnLimit, baselineOffset, letterSpacing, wordSpacing, stretchLimit;
        } k;
        // The key is compared byte by byte, padding included. Without clearing, equal parameters
        // could give different keys and the kept measures would not be found.
        std::memset(&k, 0, sizeof k);
        k.style = labelStyle;
        k.condensed = layoutFlags & KLabelLayoutCondensed;
        k.maxLength = param.maxLength;
        k.baseline = param.baseline;
        k.align = param.align;
        k.direction = param.direction;
        k.leading = param.leading;
        k.flags = param.flags;
        k.fromMarkedLine = param.baselineFromMarkedLine;
        k.start = param.start;
        k.turnLimit = param.turnLimit;
        k.baselineOffset = param.baselineOffset;
        k.letterSpacing = param.letterSpacing;
        k.wordSpacing = param.wordSpacing;
        k.stretchLimit = param.stretchLimit;
        key.resize(sizeof k / sizeof(char16_t));
        std::memcpy(key.data(), &k, sizeof k);
        // The block before the text has a fixed size, so parameters and text cannot run into each
        // other in the key.
        key.append(drawnText.Text(), drawnText.Length());
        if (const auto kept = m_measures.find(key); kept != m_measures.end())
        {
            width = kept->second[0];
            ascent = kept->second[1];
            descent = kept->second[2];
            return;
        }
    }
    // Starts inside out, so that a text that draws nothing is recognised below. Ascent and descent
    // then stay 0, while the width still comes from the metrics.
    TRect bounds(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    TTextMetrics metrics;
    metrics.bounds = &bounds;
    Galdrimon::DrawText(TextFont(), nullptr, drawnText, TPoint(), param, metrics);
    width = metrics.total;
    if (bounds.minX <= bounds.maxX && bounds.minY <= bounds.maxY)
    {
        // The baseline is at y = 0 and y grows downward: bounds from -12 to 3 give an ascent of 12
        // and a descent of 3.
        ascent = -bounds.minY;
        descent = bounds.maxY;
    }
    if (!key.empty())
    {
        // A full store is emptied as a whole, which bounds its size without tracking the age of
        // entries.
        if (m_measures.size() >= KKeptMeasures)
            m_measures.clear();
        m_measures.emplace(std::move(key), std::array<double, 3>{width, ascent, descent});
    }
}

// Takes effect through SetTextParam, which copies the pointer into textParam, so it has to be
// called before SetUp. Text that runs the usual way needs no path.
void CLabelState::SetUpVector(const TPointFP& up)
{
    upVectorPath.reset();
    if (up.x == 0 && up.y == 1)
        return;
    upVectorPath = std::make_unique<CFlattenedPath>();
    TMyFlatPathTraverser traverser(*upVectorPath, 1.0);
    traverser.MoveTo(TPointFP(0, 0));
    // The baseline runs at a right angle to the up vector, with y growing downward: up (1, 0)
    // gives a line straight down, to (0, 1000000).
    traverser.LineTo(TPointFP(up.y * 1000000.0, up.x * 1000000.0));
}

// Fills in the layouts to try, as flags for LayOut, and returns their number. It builds on the
// current layoutFlags, so it belongs before the trying of variants. With abbreviating, wrapping
// and condensing all permitted and no wrapping done yet, the order is base, abbreviated, wrapped,
// both, then condensed with each of these three: seven entries.
int32_t CLabelState::CopyFitVariants(const CEngine& engine, std::array<int32_t, KMaxCopyFitVariants>& variants)
{
    if (!labelStyle)
        return 0;
    const uint32_t permitted = labelStyle->flags;
    bool wrap = (permitted & KLabelWrap) && labelStyle->position != KLabelPositionIcon;
    const bool abbreviate = (permitted & KLabelAbbreviate) != 0;
    const bool condense = (permitted & KLabelCondense) != 0;
    // A line wider than the style's wrap width, say 130 against 80, is wrapped at once. Wrapping
    // is then part of the base, and clearing wrap keeps it from being listed twice.
    if (wrap && !(layoutFlags & KLabelLayoutWrapped) && labelStyle->wrapWidth > 0 && width > labelStyle->wrapWidth)
    {
        LayOut(engine, layoutFlags | KLabelLayoutWrapped);
        wrap = false;
    }
    const int32_t base = layoutFlags;
    int32_t n = 0;
    variants[size_t(n++)] = base;
    if (abbreviate)
        variants[size_t(n++)] = base | KLabelLayoutAbbreviated;
    if (wrap)
        variants[size_t(n++)] = base | KLabelLayoutWrapped;
    if (abbreviate && wrap)
        variants[size_t(n++)] = base | KLabelLayoutAbbreviated | KLabelLayoutWrapped;
    if (!condense)
        return n;
    if (abbreviate)
        variants[size_t(n++)] = base | KLabelLayoutCondensed | KLabelLayoutAbbreviated;
    if (wrap)
        variants[size_t(n++)] = base | KLabelLayoutCondensed | KLabelLayoutWrapped;
    if (abbreviate && wrap)
        variants[size_t(n++)] = base | KLabelLayoutCondensed | KLabelLayoutAbbreviated | KLabelLayoutWrapped;
    return n;
}

// Returns 0 when there is nothing to draw, the same as for success.
int32_t CLabelState::DrawText(CGraphicsContext& context, const TPoint& position)
{
    if (textBox)
        return textBox->Draw(context, textParam, position, TPoint(), false, nullptr);
    if (fonts.empty() || drawnText.IsEmpty())
        return 0;
    TTextMetrics metrics;
    return Galdrimon::DrawText(TextFont(), &context, drawnText, position, textParam, metrics);
}

// Draws a label whose glyphs already wait in the ring between glyphStart and ringEnd: first the
// text box, then the glyphs, then the pointer. A non-zero result ends the sequence and is
// returned.
int32_t CLabelState::DrawInto(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring,
                              const TPoint& position, const TRect& labelBounds, uint32_t glyphStart, uint32_t ringEnd)
{
    const TColor triangleColor = layerStyle ? layerStyle->label.triangleColor : TColor(0);
    context.SetColor(textColor);
    if (labelStyle)
        context.SetShadow(labelStyle->glowColor, labelStyle->glowWidth,
                          TPointFP(labelStyle->glowOffsetX, labelStyle->glowOffsetY));
    MLabelSink* const sink = context.labelSink;
    int32_t result = 0;
    if (textBox || triangleActive)
    {
        if (sink)
        {
            TRect box(0, 0, 0, 0);
            if (textBox)
            {
                box = TextBoxRect(*textBox, position);
                if (labelStyle && labelStyle->glowWidth > 0)
                {
                    // The margin is the same on all four sides: a glow width of 1.5 with offsets
                    // of 1 and 2 gives 2 + 2 = 4 pixels.
                    const int32_t grow =
                        int32_t(std::ceil(labelStyle->glowWidth)) +
                        int32_t(std::max(std::ceil(labelStyle->glowOffsetX), std::ceil(labelStyle->glowOffsetY)));
                    box = TRect(box.minX - grow, box.minY - grow, box.maxX + grow, box.maxY + grow);
                }
            }
            if (triangleActive)
                for (const TPoint& p : triangle)
                    box.Combine(PixelFromSixtyFourths(p));
            if (!box.IsEmpty())
            {
                // The sink gets its own bitmap, just as large as the box, so everything drawn into
                // it is shifted by the box's top-left corner.
                C32BitColorBitmapGraphicsContext boxContext(context.Engine(), int32_t(box.Width()),
                                                            int32_t(box.Height()));
                boxContext.SetColor(textColor);
                if (labelStyle)
                    boxContext.SetShadow(labelStyle->glowColor, labelStyle->glowWidth,
                                         TPointFP(labelStyle->glowOffsetX, labelStyle->glowOffsetY));
                if (textBox)
                    textBox->Draw(boxContext, textParam, TPoint(position.x - box.minX, position.y - box.minY), TPoint(),
                                  false, nullptr);
                if (triangleActive)
                {
                    boxContext.SetColor(triangleColor);
                    // The corner is converted to 1/64 pixel first, the unit of the triangle.
                    boxContext.FillPath(TriangleOutline(triangle, SixtyFourthsFromPixel(TPoint(box.minX, box.minY))));
                }
                // The middle of the label's bounds, not of the box, which may be larger by the
                // glow and the pointer.
                const TPoint centre((labelBounds.minX + labelBounds.maxX) / 2,
                                    (labelBounds.minY + labelBounds.maxY) / 2);
                sink->HandleLabel(*boxContext.Bitmap(), box, centre);
            }
            // Taken off while the label is drawn on the map itself, and put back before both
            // returns below.
            context.labelSink = nullptr;
        }
        if (textBox)
        {
            result = textBox->Draw(context, textParam, position, TPoint(), true, nullptr);
            if (result)
            {
                context.labelSink = sink;
                return result;
            }
        }
    }
    // Markup that declares a text-color sets glyphColors; the glyphs then go through the coloured
    // variant.
    if (glyphColors)
        result = DrawQueuedColoredGlyphs(context, ring, glyphStart, ringEnd);
    else
        result = DrawQueuedGlyphs(context, ring, glyphStart, ringEnd);
    if (result == 0 && triangleActive)
    {
        context.SetColor(triangleColor);
        result = context.FillPath(TriangleOutline(triangle, TPoint()));
        // Leaves the context with the text colour, as it was before the pointer.
        context.SetColor(textColor);
    }
    context.labelSink = sink;
    return result;
}

} // namespace Galdrimon
