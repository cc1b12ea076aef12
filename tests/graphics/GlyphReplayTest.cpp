// Labels drawn from the glyph ring: in the current colour, in the glyphs' own colours, and
// handed to a label sink; only the records from the start index on.
#include "graphics/GlyphReplay.h"
#include "graphics/Bitmap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace Galdrimon
{
namespace
{

// A ring of hand-made records; it has no faces.
class TRing : public MTypefaceSource
{
public:
    std::shared_ptr<CTypeface> FindTypeface(const TFontSpec&, uint32_t) override { return nullptr; }
    // Lookups give nothing here, so a replay has to draw from the bitmaps held in the records.
    std::shared_ptr<CGlyph> GetGlyph(const TGlyphKey&) override { return nullptr; }
    void RecordGlyphDrawing(const CGlyph&, const TPoint&, TColor) override {}
    uint32_t GlyphRingIndex() const override { return m_index; }
    // The index is reduced to the ring size, so a caller may count on past the last slot.
    const TGlyphRecord& GlyphRecord(uint32_t index) const override { return m_records[index % KGlyphRingSize]; }

    // A solid 2 x 2 glyph at the point.
    void Add(const TPoint& topLeft, TColor color)
    {
        auto bitmap = std::make_shared<CBitmap>(KBitmapTypeMono8Bit, 2, 2);
        for (int32_t y = 0; y < 2; ++y)
            std::memset(bitmap->Row(y), 255, 2);
        // The record goes into the current slot before the index moves on. An index read before
        // Add therefore names the first record of a label, and one read afterwards lies just past
        // its last.
        m_records[m_index] = TGlyphRecord{bitmap, topLeft, color};
        m_index = (m_index + 1) % KGlyphRingSize;
    }
    // Lets a test begin at the end of the ring without filling it first.
    void SetIndex(uint32_t index) { m_index = index; }

private:
    // All slots exist from the start, because Add assigns to a slot and never appends.
    std::vector<TGlyphRecord> m_records = std::vector<TGlyphRecord>(KGlyphRingSize);
    uint32_t m_index = 0;
};

// Keeps what is handed over for checking after the call. The bitmap arrives by reference, so its
// width and one pixel are copied out at once instead of keeping a pointer to it.
class TSink : public MLabelSink
{
public:
    void HandleLabel(const CBitmap& bitmap, const TRect& rect, const TPoint& position) override
    {
        rects.push_back(rect);
        positions.push_back(position);
        widths.push_back(bitmap.Width());
        corner = bitmap.PixelColor(uint32_t(bitmap.Width() - 3), uint32_t(bitmap.Height() - 3));
    }
    std::vector<TRect> rects;
    std::vector<TPoint> positions;
    std::vector<int32_t> widths;
    TColor corner;
};

constexpr TColor KRed{0xFF0000FF};
constexpr TColor KBlue{0xFFFF0000};

class GlyphReplay : public ::testing::Test
{
protected:
    // The pen is blue while most glyphs are recorded in red, so a pixel tells which of the two
    // colours a replay used.
    GlyphReplay() : context(CDrawingResources::CreateShared(), 20, 20) { context.SetColor(KBlue); }

    TColor At(int32_t x, int32_t y) { return context.Bitmap()->PixelColor(uint32_t(x), uint32_t(y)); }

    TRing ring;
    C32BitColorBitmapGraphicsContext context;
};

TEST_F(GlyphReplay, DrawsOnlyTheRecordsFromStartToEnd)
{
    ring.Add(TPoint(0, 0), KRed);
    const uint32_t start = ring.GlyphRingIndex();
    ring.Add(TPoint(4, 4), KRed);
    // White with alpha 0: drawn in the pen colour by both kinds of replay.
    ring.Add(TPoint(8, 4), TColor(0x00FFFFFF));
    const uint32_t end = ring.GlyphRingIndex();
    // Drawn after the label: not replayed.
    ring.Add(TPoint(12, 12), KRed);
    EXPECT_EQ(QueuedGlyphCount(start, end), 2u);
    ASSERT_EQ(DrawQueuedGlyphs(context, ring, start, end), 0);
    EXPECT_EQ(At(12, 12).value >> 24, 0u);
    EXPECT_EQ(At(0, 0).value >> 24, 0u);
    EXPECT_EQ(At(4, 4), KBlue);
    EXPECT_EQ(At(9, 5), KBlue);

    // Without this the blue pixels of the first replay would still be there, and the check at (8,
    // 4) would pass even if nothing were drawn.
    context.Clear();
    ASSERT_EQ(DrawQueuedColoredGlyphs(context, ring, start, end), 0);
    EXPECT_EQ(At(4, 4), KRed);
    EXPECT_EQ(At(12, 12).value >> 24, 0u);
    // A colour without alpha is the context's own.
    EXPECT_EQ(At(8, 4), KBlue);
    // Drawing glyphs in their own colours must not leave the pen changed.
    EXPECT_EQ(context.Color(), KBlue);
}

TEST_F(GlyphReplay, WrapsAroundTheRing)
{
    // The first record takes the last slot and the second takes slot 0, so the end index 1 is
    // smaller than the start.
    ring.SetIndex(MTypefaceSource::KGlyphRingSize - 1);
    const uint32_t start = ring.GlyphRingIndex();
    ring.Add(TPoint(2, 2), KRed);
    ring.Add(TPoint(10, 10), KRed);
    EXPECT_EQ(ring.GlyphRingIndex(), 1u);
    EXPECT_EQ(QueuedGlyphCount(start, ring.GlyphRingIndex()), 2u);
    ASSERT_EQ(DrawQueuedGlyphs(context, ring, start, ring.GlyphRingIndex()), 0);
    EXPECT_EQ(At(2, 2), KBlue);
    EXPECT_EQ(At(10, 10), KBlue);
}

TEST_F(GlyphReplay, SinkReceivesTheUnionGrownByTheShadow)
{
    TSink sink;
    // The context is given only a pointer, so the sink has to live as long as labels are drawn
    // through it.
    context.labelSink = &sink;
    context.sinkPosition = TPoint(7, 8);
    // The blur of 1.5 is rounded up to 2 and the offset adds 1. That margin of 3 goes on every
    // side, although the offset points only to the right: 4 - 3 = 1 and 11 + 3 = 14 across.
    context.SetShadow(TColor(0xFFFFFFFF), 1.5, TPointFP(1, 0));
    ring.Add(TPoint(4, 4), KRed);
    ring.Add(TPoint(9, 5), KRed);
    ASSERT_EQ(DrawQueuedColoredGlyphs(context, ring, 0, ring.GlyphRingIndex()), 0);
    ASSERT_EQ(sink.rects.size(), 1u);
    // Glyphs cover (4, 4)..(11, 7); the margin is 2 + 1.
    EXPECT_EQ(sink.rects[0], TRect(1, 1, 14, 10));
    EXPECT_EQ(sink.positions[0], TPoint(7, 8));
    EXPECT_EQ(sink.widths[0], 13);
    EXPECT_EQ(sink.corner.value >> 24, 255u);
    // Nothing went into the label context.
    EXPECT_EQ(At(4, 4).value >> 24, 0u);

    // No glyphs, nothing handed over.
    ASSERT_EQ(DrawQueuedGlyphs(context, ring, ring.GlyphRingIndex(), ring.GlyphRingIndex()), 0);
    // Equal indices mean an empty range, not a full turn of the ring, so the count stays at the
    // one label from before.
    EXPECT_EQ(sink.rects.size(), 1u);
}

} // namespace
} // namespace Galdrimon
