/*
 * Draws a label again from the glyph records in a ring, without rendering its text a second time.
 * The plain and the coloured entry point replay straight into the context or, when it has a label
 * sink, go through a temporary context whose bitmap is handed to that sink. Both ways end in
 * ReplayInto and differ there in the origin taken off each glyph's position. The ring is only
 * read, so the records must still be intact when a replay starts.
 */
#include "graphics/GlyphReplay.h"

#include "graphics/Bitmap.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Draws the queued glyphs into the context moved by -origin; with glyph colours each glyph
// in its own colour (a colour without alpha meaning the context's paint on entry).
int32_t ReplayInto(CGraphicsContext& context, const MTypefaceSource& ring, uint32_t start, uint32_t end,
                   bool glyphColors, const TPoint& origin)
{
    // A copy, because SetColor drops the context's paint server and only this copy can bring it
    // back.
    const TPaint saved = context.Param().paint;
    const uint32_t count = QueuedGlyphCount(start, end);
    int32_t result = 0;
    // Without this flag a first glyph recorded in the default colour would equal the initial
    // previous and be drawn without its colour being set.
    bool first = true;
    TColor previous;
    // A failed bitmap ends the loop but not the function, so the paint is still put back below.
    for (uint32_t i = 0; i < count && result == 0; ++i)
    {
        const TGlyphRecord& record = ring.GlyphRecord((start + i) % MTypefaceSource::KGlyphRingSize);
        if (glyphColors && (first || record.color != previous))
        {
            if (record.color.value > 0xFFFFFF)
                context.SetColor(record.color);
            else
                context.SetPaint(saved);
            previous = record.color;
            first = false;
        }
        if (record.bitmap)
            result =
                context.DrawBitmap(*record.bitmap, TPoint(record.topLeft.x - origin.x, record.topLeft.y - origin.y));
    }
    if (glyphColors)
        context.SetPaint(saved);
    return result;
}

} // namespace

uint32_t QueuedGlyphCount(uint32_t start, uint32_t end)
{
    const uint32_t size = MTypefaceSource::KGlyphRingSize;
    // Adding size first keeps the unsigned difference from wrapping when end lies behind start: in
    // a ring of 100, start 95 and end 5 give (5 + 100 - 95) % 100 = 10. Equal indices give 0, so a
    // range that fills the whole ring counts as empty.
    return (end % size + size - start % size) % size;
}

int32_t DrawQueuedGlyphs(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                         uint32_t end)
{
    if (context.labelSink)
        return DrawQueuedGlyphsToSink(context, ring, start, end, false);
    return ReplayInto(context, ring, start, end, false, TPoint());
}

int32_t DrawQueuedColoredGlyphs(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                                uint32_t end)
{
    if (context.labelSink)
        return DrawQueuedGlyphsToSink(context, ring, start, end, true);
    return ReplayInto(context, ring, start, end, true, TPoint());
}

int32_t DrawQueuedGlyphsToSink(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                               uint32_t end, bool glyphColors)
{
    if (!context.labelSink)
        return 0;
    TColor shadowColor;
    double blur = 0;
    TPointFP offset;
    context.GetShadow(shadowColor, blur, offset);
    // A blur of 2.5 with an offset of (1.2, 0.5) gives 3 + 2 = 5 pixels.
    const int32_t margin =
        int32_t(std::ceil(std::max(blur, 0.0))) + int32_t(std::max(std::ceil(offset.x), std::ceil(offset.y)));

    TRect area(0, 0, 0, 0);
    const uint32_t count = QueuedGlyphCount(start, end);
    for (uint32_t i = 0; i < count; ++i)
    {
        const TGlyphRecord& record = ring.GlyphRecord((start + i) % MTypefaceSource::KGlyphRingSize);
        if (record.bitmap)
            area.Combine(TRect(record.topLeft.x, record.topLeft.y, record.topLeft.x + record.bitmap->Width(),
                               record.topLeft.y + record.bitmap->Height()));
    }
    if (area.IsEmpty())
        return 0;
    area = TRect(area.minX - margin, area.minY - margin, area.maxX + margin, area.maxY + margin);
    if (area.IsEmpty())
        return 0;

    // The glyphs are drawn into a context of their own with the label context's paint and
    // shadow; the label context itself is left as it was.
    C32BitColorBitmapGraphicsContext labelBitmap(context.Engine(), int32_t(area.Width()), int32_t(area.Height()));
    labelBitmap.SetPaint(context.Param().paint);
    labelBitmap.SetShadow(shadowColor, blur, offset);
    // Subtracting the area's corner moves the glyphs into the small bitmap: with a margin of 5,
    // the leftmost glyph starts at column 5.
    const int32_t result = ReplayInto(labelBitmap, ring, start, end, glyphColors, TPoint(area.minX, area.minY));
    // The sink is called even when a glyph failed to draw; the caller still gets that failure as
    // the result.
    context.labelSink->HandleLabel(*labelBitmap.Bitmap(), area, context.sinkPosition);
    return result;
}

} // namespace Galdrimon
