// Replays of the glyph ring: a label's glyphs are rendered once, while the label is tested
// (text drawing notes each glyph with its top-left pixel and colour in the ring of the
// font's typeface source), and the placed label is drawn from those records. The records
// from the index noted before the label's text was tested up to the one noted after it,
// wrapping at KGlyphRingSize, are the label's glyphs; what is drawn later (an icon with text
// beside the label) is not replayed.
//
// With a label sink installed on the label context, the glyphs go to the sink as one bitmap
// instead of into the context.
//
// Threads: the ring belongs to one engine; nothing may draw text through it between a
// label's test draw and its replay.
#pragma once

#include "graphics/ColorGraphicsContext.h"
#include "graphics/Font.h"

#include <cstdint>

namespace Galdrimon
{

// The number of records from start up to end (exclusive), wrapping around the ring.
uint32_t QueuedGlyphCount(uint32_t start, uint32_t end);

// Draws each glyph's bitmap from start to end at its position in the context's current paint; with a
// sink, DrawQueuedGlyphsToSink without glyph colours. Returns the first non-zero result of
// DrawBitmap (the rest is then not drawn).
int32_t DrawQueuedGlyphs(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                         uint32_t end);

// Draws each queued glyph in its recorded colour: before a glyph whose colour differs from
// the one before, a colour with alpha is set and a colour without alpha (0xFFFFFF or less)
// puts back the paint the context had on entry, which is also restored at the end. With a
// sink, DrawQueuedGlyphsToSink with glyph colours.
int32_t DrawQueuedColoredGlyphs(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                                uint32_t end);

// Hands the queued glyphs to the context's sink as one 32-bit colour bitmap: the union of
// the glyph rectangles grown on every side by the shadow's reach (blur rounded up plus the
// larger offset rounded up), drawn with the context's paint and shadow (and, with
// glyphColors, in the recorded colours), with the object position stored in the context.
// Nothing is handed over when no glyph has pixels, or without a sink.
int32_t DrawQueuedGlyphsToSink(C32BitColorBitmapGraphicsContext& context, const MTypefaceSource& ring, uint32_t start,
                               uint32_t end, bool glyphColors);

} // namespace Galdrimon
