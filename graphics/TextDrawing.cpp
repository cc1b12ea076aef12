/*
 * Lays a run of text along a straight baseline or a flattened path, drawing it when a context is
 * given and otherwise only measuring. DrawText first settles scale, spacing and baseline offset,
 * then goes through the units once: each is a font change, a skipped unit or a glyph whose advance
 * moves the pen or the distance along the path. On a path, TPathWalk holds the current segment,
 * and the glyph transform is turned again when another is entered. The metrics are cleared before
 * layout and filled as glyphs are accepted, so after an early stop in the loop they describe the
 * part that was placed.
 */
#include "graphics/TextDrawing.h"

#include "base/CharacterData.h"
#include "base/Result.h"
#include "geometry/Flatten.h"
#include "graphics/GraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

bool IsSkippedWithoutGlyph(char16_t c)
{
    // Control, format and unassigned characters may lack a glyph without ending the run.
    return (CharCategory(c) & (KCategoryCc | KCategoryCf | KCategoryCn)) != 0;
}

// The walk along a path: the segment holding the current glyph centre, the distances at
// its start and end, and the direction of the last segment a glyph was placed on.
struct TPathWalk
{
    const std::vector<TSegment>* segments = nullptr;
    bool backward = false;
    // Index of the current segment; -1 before the first (segments count when backward).
    int64_t index = -1;
    bool entered = false;
    TSegment segment;
    double segmentStart = 0;
    double segmentEnd = 0;
    bool hasDirection = false;
    double px = 0;
    double py = 0;

    // Moves to the next segment in the direction of travel; false when there is none.
    bool Advance()
    {
        const int64_t next = backward ? index - 1 : index + 1;
        if (next < 0 || next >= int64_t(segments->size()))
            return false;
        index = next;
        const TSegment& s = (*segments)[size_t(index)];
        segment = backward ? TSegment(s.End(), s.Start()) : TSegment(s.Start(), s.End());
        // Distances run in the direction of travel and join up, so they stay comparable with d0 in
        // DrawText even when the path is walked backward.
        segmentStart = segmentEnd;
        segmentEnd += segment.Length();
        entered = true;
        return true;
    }
};

} // namespace

// Returns 0 both when the text is finished and when maxLength stops it; metrics.units below the
// text's length tells the second case.
int32_t DrawText(TFont& font, CGraphicsContext* context, const MString& text, const TPoint& position,
                 const TTextParam& param, TTextMetrics& metrics)
{
    // Preparation.
    MTypefaceSource* const source = font.Source().get();
    if (!source)
        throw TResult(KErrorNullFont);
    metrics.endX = metrics.endY = metrics.total = 0;
    metrics.count = metrics.units = 0;
    if (metrics.bounds)
        *metrics.bounds = TRect(0, 0, 0, 0);
    const size_t length = text.Length();
    // Comes before the font is resolved, so empty text succeeds with zero metrics even if no
    // typeface can be found.
    if (length == 0)
        return 0;
    const std::shared_ptr<CTypeface> mainTypeface = font.Resolve();
    if (!mainTypeface)
        throw TResult(KErrorNullFont);

    const char16_t* const units = text.Text();
    double penX = position.x, penY = position.y;
    std::shared_ptr<CTypeface> typeface = mainTypeface;
    // The text scale: the font's size, transform and smoothing. Its transform becomes the
    // glyph transform (without translation) below.
    TFontSpec scale;
    scale.size = font.Spec().size;
    scale.transform = font.Spec().transform;
    scale.smoothing = font.Spec().smoothing;
    mainTypeface->ApplyFontSpec(scale);
    const CFlattenedPath* const path = param.path;
    double d0 = std::max(param.start, 0.0);
    TPathWalk walk;
    if (path)
    {
        walk.segments = &path->Segments();
        walk.backward = (param.flags & KTextFlagBackward) != 0;
        walk.index = walk.backward ? int64_t(walk.segments->size()) : -1;
    }
    const TColor mainColor = font.Spec().textColor;
    TColor color = mainColor;
    // Kept so that a return to the main font restores the caller's whole paint, not just a colour.
    const TPaint entryPaint = context ? context->Param().paint : TPaint();
    double letterSpacing = param.letterSpacing;
    double wordSpacing = param.wordSpacing;
    TTransform transform = scale.transform;

    // Path set-up: on a path the glyphs keep only the transform's scale, turned per segment.
    double sx = 1, sy = 1, h = 0;
    if (path)
    {
        TTransform remainder = transform;
        remainder.ExtractScale(sx, sy);
        transform = TTransform(sx, 0, 0, sy, transform.tx, transform.ty);
        h = scale.size * sy;
        if ((param.flags & KTextFlagFit) && length >= 2)
        {
            // Measures on the same path with the fit flag cleared, which also keeps the call from
            // recursing again. The null context means nothing is drawn.
            TTextParam measure = param;
            measure.flags = uint8_t(param.flags & ~KTextFlagFit);
            const int32_t result = DrawText(font, nullptr, text, TPoint(0, 0), measure, metrics);
            if (result != 0)
                return result;
            const double n = mainTypeface->metrics.pixelSize;
            const double natural = metrics.total;
            const double pathLength = path->TotalLength();
            // The stretched text may reach stretchLimit times its natural length but must leave
            // one pixelSize free at each end. Natural 100, limit 1.5, path 180 and pixelSize 10
            // give min(150, 160) - 100 = 50.
            const double extra = std::min(natural * param.stretchLimit, pathLength - 2 * n) - natural;
            if (extra > 0)
            {
                size_t spaces = 0;
                for (size_t i = 0; i + 1 < length; i++)
                    spaces += units[i] == ' ';
                // A space takes a letter share and a word share, and the last unit takes none. Ten
                // units with one space before the end split 50 into 10 shares of 5.
                const double share = extra / double(spaces + length - 1);
                letterSpacing += share;
                wordSpacing += share;
                // A positive start is replaced by the one that centres the stretched text, (180 -
                // 100 - 50) / 2 = 15 in the example above; a start of 0 stays.
                if (d0 > 0)
                    d0 = (pathLength - natural - extra) / 2;
            }
            // The measuring pass filled these, and the loop below adds to them.
            metrics.endX = metrics.endY = metrics.total = 0;
            metrics.count = 0;
            if (metrics.bounds)
                *metrics.bounds = TRect(0, 0, 0, 0);
        }
    }

    // Baseline. With a rotating or shearing transform the offset is turned with the glyphs.
    double o = 0;
    {
        const double offset = BaselineOffset(mainTypeface->metrics, param.baseline) + param.baselineOffset;
        if (offset != 0 && mainTypeface->metrics.pixelSize != 0)
            o = offset;
    }
    double cx = transform.tx, cy = transform.ty;
    if (o != 0)
    {
        if (transform.b == 0 && transform.c == 0)
            cy += o;
        else
        {
            cx += o * transform.c;
            cy += o * transform.d;
        }
    }
    // The translation now lives in cx and cy. Off a path it goes into the pen once; on a path it
    // has to be turned with each segment.
    transform.tx = transform.ty = 0;
    if (!path)
    {
        penX += cx;
        penY += cy;
    }
    const double ry = std::round(cy);

    // The glyph transform of the current segment and its translation.
    TFontSpec glyphSpec = scale;
    glyphSpec.transform = transform;
    double ex = 0, ey = 0;
    // The glyph transform of the current segment: the scale with the baseline offset,
    // turned to the segment; its translation goes to (ex, ey).
    const auto enterSegment = [&] {
        const TPointFP d = walk.segment.End() - walk.segment.Start();
        TTransform t(sx, 0, 0, sy, cx, cy);
        t.Rotate(d.x != 0 || d.y != 0 ? std::atan2(d.y, d.x) : 0);
        ex = t.tx;
        ey = t.ty;
        t.tx = t.ty = 0;
        glyphSpec.transform = t;
    };
    double previousTop = 0, previousBottom = 0;
    int32_t result = 0;
    size_t i = 0;
    for (; i < length; i++)
    {
        const char16_t c = units[i];
        const size_t remaining = length - i;
        if (param.fontCount != 0 && c >= 0xF000 && c <= 0xF0FF)
        {
            const uint64_t k = c - 0xF000;
            // An index at or past fontCount returns to the main font: with two fonts, U+F001
            // selects fonts[1], while U+F002 and U+F0FF go back.
            if (k < param.fontCount)
            {
                TFont& alternative = param.fonts[k];
                if (!alternative.Source() || !alternative.Resolve())
                    throw TResult(KErrorNullFont);
                typeface = alternative.Typeface();
                color = alternative.Spec().textColor;
                if (context && color.Alpha() != 0)
                    context->SetColor(color);
            }
            else
            {
                typeface = mainTypeface;
                color = mainColor;
                if (context)
                    context->SetPaint(entryPaint);
            }
            typeface->ApplyFontSpec(scale);
            metrics.count++;
            continue;
        }
        // Zero-width and direction marks take no space and are not counted, nor are font changes
        // when there are no alternative fonts.
        if ((c >= 0x200B && c <= 0x200F) || (c >= 0xF000 && c <= 0xF200))
            continue;
        const std::shared_ptr<CGlyph> glyph = font.GetGlyph(TGlyphKey{c, typeface});
        if (!glyph)
        {
            if (IsSkippedWithoutGlyph(c))
                continue;
            result = KTextResultNoGlyph;
            break;
        }
        // The last unit gets no spacing, so the total has no trailing gap.
        double spacing = 0;
        if (remaining >= 2)
            spacing = letterSpacing + (c == ' ' ? wordSpacing : 0);
        // Glyph advances are relative to the font size: size 20, advance 0.5 and spacing 1 give 11
        // before the transform.
        const double ax = spacing + scale.size * glyph->advance;
        double advanceX = ax * glyphSpec.transform.a, advanceY = ax * glyphSpec.transform.b;
        double a = std::sqrt(advanceX * advanceX + advanceY * advanceY);

        if (path)
        {
            double top, bottom;
            if (c == ' ')
            {
                top = h - o;
                bottom = o;
            }
            else
            {
                top = scale.size * glyph->top - ry;
                bottom = ry + scale.size * glyph->bottom;
            }
            // A glyph belongs to the segment that holds its centre, not its start.
            double m = d0 + a / 2;
            double shift = 0;
            if (!walk.entered || m > walk.segmentEnd)
            {
                bool placed = false;
                while (!placed)
                {
                    if (!walk.Advance())
                    {
                        result = KTextResultPathTooShort;
                        break;
                    }
                    if (m > walk.segmentEnd)
                        continue;
                    const double len = walk.segment.Length();
                    const TPointFP d = walk.segment.End() - walk.segment.Start();
                    const double ux = len > 0 ? d.x / len : d.x, uy = len > 0 ? d.y / len : d.y;
                    shift = 0;
                    // The turn is judged against the segment of the last placed glyph, so short
                    // segments skipped in between do not hide a sharp bend.
                    if (walk.hasDirection)
                    {
                        // A negative dot product means a turn of more than 90 degrees.
                        if (ux * walk.px + uy * walk.py < 0)
                        {
                            result = KTextResultPathTurnsTooSharply;
                            break;
                        }
                        // The cross product of the unit directions is the sine of the turn, and
                        // turnLimit is compared with that. Its sign tells which side of the text
                        // the bend squeezes. From (1, 0) to (0.8, -0.6), k is 0.6, so tops of 12
                        // and 10 push the glyph on by 10 * 0.6 = 6.
                        const double k = ux * walk.py - uy * walk.px;
                        if ((k > 0 && k > param.turnLimit) || (k < 0 && -k > param.turnLimit))
                        {
                            result = KTextResultPathTurnsTooSharply;
                            break;
                        }
                        if (k > 0)
                            shift = std::min(top, previousTop) * k;
                        else if (k < 0)
                            shift = std::min(bottom, previousBottom) * -k;
                    }
                    // The push may carry the centre past this segment. The next one is then tried
                    // with m unchanged and a newly computed shift.
                    if (m + shift > walk.segmentEnd)
                        continue;
                    placed = true;
                    walk.hasDirection = true;
                    walk.px = ux;
                    walk.py = uy;
                    m += shift;
                    enterSegment();
                }
                if (!placed)
                    break;
            }
            // Steps back from the centre to the glyph's start. This can be negative when the glyph
            // overhangs the segment's beginning: centre 102, segment start 100 and advance 8 give
            // -2.
            const TPointFP p = walk.segment.PointAtDistance(m - walk.segmentStart - a / 2);
            penX = p.x + ex + position.x;
            penY = p.y + ey + position.y;
            previousTop = top;
            previousBottom = bottom;
            // Added only after the start point is found, so that the push counts in the total and
            // moves the following glyphs too.
            a += shift;
        }

        // The rounded total is compared, so with a limit of 100 a length of 100.4 still fits and
        // 100.5 does not.
        if (std::round(metrics.total + a) > double(param.maxLength))
            break;
        // Plain measuring skips this; when only bounds are wanted, the glyph gets a null context
        // and just its box is used.
        if (context || metrics.bounds)
        {
            TRect box;
            const int32_t drawn = glyph->Draw(context, glyphSpec, penX, penY, &box);
            if (drawn != 0)
            {
                result = drawn;
                break;
            }
            if (context)
                source->RecordGlyphDrawing(*glyph, TPoint(box.minX, box.minY), color);
            if (metrics.bounds)
                metrics.bounds->Combine(box);
        }
        metrics.count++;
        metrics.total += a;
        if (path)
            d0 += a;
        else
        {
            penX += advanceX;
            penY += advanceY;
        }
    }

    // Index of the unit that stopped the loop, or the full length. Skipped units and font changes
    // are included, unlike glyphless marks in count.
    metrics.units = i;

    // The end point.
    if (path)
    {
        // If no segment was entered, the end point stays at zero.
        if (walk.entered)
        {
            // The end may lie in a later segment than the last glyph's centre.
            bool moved = false;
            while (d0 > walk.segmentEnd && walk.Advance())
                moved = true;
            // ex and ey still belong to the previous segment's angle.
            if (moved)
                enterSegment();
            const TPointFP p = walk.segment.PointAtDistance(d0 - walk.segmentStart);
            metrics.endX = p.x + ex;
            metrics.endY = p.y + ey;
        }
    }
    else
    {
        // Relative to position, but still including the transform's translation and the baseline
        // offset.
        metrics.endX = penX - position.x;
        metrics.endY = penY - position.y;
    }
    return result;
}

} // namespace Galdrimon
