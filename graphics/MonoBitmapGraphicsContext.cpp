/*
 * Paints paths, rectangles and coverage bitmaps into an owned 8-bit bitmap, and tests its pixels
 * against a level. FillPath, FillRect and DrawBitmap cut their area to BitmapClip and refresh the
 * cached grey and alpha before using them. Rectangles and bitmaps then go pixel by pixel through
 * PaintPixel, while paths go through the rasteriser into a sink that is handed the bitmap's
 * memory. The tests use no paint and answer 1 or 0.
 */
#include "graphics/MonoBitmapGraphicsContext.h"

#include "base/Result.h"
#include "graphics/GreyRaster.h"
#include "graphics/PaintServer.h"

#include <algorithm>
#include <cstring>

namespace Galdrimon
{

// The context rectangle and the bitmap get the same raised sizes, so the two agree: 0 by 20 gives
// 1 by 20 for both.
C8BitMonoBitmapGraphicsContext::C8BitMonoBitmapGraphicsContext(std::shared_ptr<CDrawingResources> engine,
                                                               int32_t width, int32_t height) :
    CGraphicsContext(std::move(engine), TRect(0, 0, std::max(width, 1), std::max(height, 1)),
                     std::make_unique<CBitmap>(KBitmapTypeMono8Bit, std::max(width, 1), std::max(height, 1)))
{
}

void C8BitMonoBitmapGraphicsContext::UpdateCachedGrey()
{
    if (!(ChangeFlags() & KPaintChanged))
        return;
    const TColor color = Color();
    m_grey = uint8_t(color.Grey());
    m_alpha = uint8_t(color.Alpha());
    // Only the paint bit is cleared; other pending changes stay marked.
    SetChangeFlags(ChangeFlags() & ~uint32_t(KPaintChanged));
}

// Being const, this cannot refresh the cache, so callers run UpdateCachedGrey first. Alpha times
// coverage is rounded up: 255 with 255 gives 65280 >> 8 = 255, so full stays full, and a zero in
// either gives 0.
void C8BitMonoBitmapGraphicsContext::PaintPixel(uint8_t& pixel, int32_t x, int32_t y, uint32_t c) const
{
    if (const CPaintServer* server = PaintServer().get())
    {
        TColor color;
        server->GetColor(color, x, y);
        pixel = BlendGrey(pixel, color.Grey(), (color.Alpha() * c + 255) >> 8);
    }
    else
        pixel = BlendGrey(pixel, m_grey, (uint32_t(m_alpha) * c + 255) >> 8);
}

int32_t C8BitMonoBitmapGraphicsContext::FillPath(const MPath& path)
{
    // Must come before the sink is made, which is passed the cached grey and alpha.
    UpdateCachedGrey();
    const TRect clip = BitmapClip();
    if (clip.IsEmpty())
        return 0;
    T8BitRaster sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip, m_grey, m_alpha, PaintServer().get());
    m_engine->Rasterizer().DrawPath(path, sink);
    return 0;
}

int32_t C8BitMonoBitmapGraphicsContext::DrawTexture(const CTexture&, const TPointFP&, const TTransform&)
{
    throw TResult(KErrorUnimplemented);
}

void C8BitMonoBitmapGraphicsContext::Clear()
{
    // Zeroes whole rows, including bytes beyond the visible width, and pays no heed to the clip.
    std::memset(m_bitmap->Pixels(), 0, size_t(m_bitmap->RowBytes()) * size_t(m_bitmap->Height()));
}

int32_t C8BitMonoBitmapGraphicsContext::FillRect(const TRect& rect)
{
    TRect r = rect;
    r.Intersection(BitmapClip());
    if (r.IsEmpty())
        return 0;
    UpdateCachedGrey();
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint8_t* row = m_bitmap->Row(y);
        for (int32_t x = r.minX; x < r.maxX; x++)
            PaintPixel(row[x], x, y, 255);
    }
    return 0;
}

TRect C8BitMonoBitmapGraphicsContext::PlacedRect(const CBitmap& bitmap, const TPoint& topLeft) const
{
    // The far edges are summed in 64 bits and capped, so a bitmap placed near the end of the range
    // cannot overflow: x = 2147483600 with width 100 ends at 2147483647.
    TRect r(topLeft.x, topLeft.y, int32_t(std::min<int64_t>(int64_t(topLeft.x) + bitmap.Width(), INT32_MAX)),
            int32_t(std::min<int64_t>(int64_t(topLeft.y) + bitmap.Height(), INT32_MAX)));
    r.Intersection(BitmapClip());
    return r;
}

// The source acts as coverage for the current paint; its values are not copied as greys.
int32_t C8BitMonoBitmapGraphicsContext::DrawBitmap(const CBitmap& bitmap, const TPoint& p)
{
    const uint32_t type = bitmap.Type();
    if (type != KBitmapTypeMono1Bit && type != KBitmapTypeMono8Bit)
        throw TResult(KErrorUnimplemented);
    const TRect r = PlacedRect(bitmap, p);
    if (r.IsEmpty() || bitmap.IsEmpty())
        return 0;
    UpdateCachedGrey();
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        const uint8_t* source = bitmap.Row(y - p.y);
        uint8_t* row = m_bitmap->Row(y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            const int32_t sx = x - p.x;
            // The leftmost pixel of a 1-bit row is the high bit of its byte: sx = 10 reads byte 1
            // with mask 0x80 >> 2 = 0x20.
            const uint32_t c = type == KBitmapTypeMono1Bit ? ((source[sx >> 3] & (0x80 >> (sx & 7))) ? 255 : 0)
                                                           : source[sx];
            if (c)
                PaintPixel(row[x], x, y, c);
        }
    }
    return 0;
}

int32_t C8BitMonoBitmapGraphicsContext::TestPoint(const TPoint& point, bool clipToBounds, uint8_t level) const
{
    // Even without clipping the point is held to the bitmap, which keeps the read below inside its
    // memory.
    const TRect area = clipToBounds ? BitmapClip() : TRect(0, 0, m_bitmap->Width(), m_bitmap->Height());
    if (point.x < area.minX || point.x >= area.maxX || point.y < area.minY || point.y >= area.maxY)
        return 0;
    return m_bitmap->Row(point.y)[point.x] > level ? 1 : 0;
}

int32_t C8BitMonoBitmapGraphicsContext::TestRect(const TRect& rect, uint8_t level) const
{
    TRect r = rect;
    r.Intersection(BitmapClip());
    if (r.IsEmpty())
        return 0;
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        const uint8_t* row = m_bitmap->Row(y);
        for (int32_t x = r.minX; x < r.maxX; x++)
            if (row[x] > level)
                return 1;
    }
    return 0;
}

int32_t C8BitMonoBitmapGraphicsContext::TestPath(const MPath& path, uint8_t level)
{
    const TRect clip = BitmapClip();
    if (clip.IsEmpty())
        return 0;
    // The sink is given the address of clip, so clip has to live until DrawPath returns.
    T8BitTestZRaster sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip, level);
    m_engine->Rasterizer().DrawPath(path, sink);
    return sink.Hit() ? 1 : 0;
}

int32_t C8BitMonoBitmapGraphicsContext::TestBitmap(const CBitmap& bitmap, const TPoint& p, uint8_t level) const
{
    const uint32_t type = bitmap.Type();
    if (type != KBitmapTypeMono1Bit && type != KBitmapTypeMono8Bit)
        throw TResult(KErrorUnimplemented);
    const TRect r = PlacedRect(bitmap, p);
    if (r.IsEmpty() || bitmap.IsEmpty())
        return 0;
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        const uint8_t* source = bitmap.Row(y - p.y);
        const uint8_t* row = m_bitmap->Row(y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            const int32_t sx = x - p.x;
            // A non-zero 8-bit value counts as set however faint it is; only the destination pixel
            // is compared with the level.
            const bool set = type == KBitmapTypeMono1Bit ? (source[sx >> 3] & (0x80 >> (sx & 7))) != 0 : source[sx] != 0;
            if (set && row[x] > level)
                return 1;
        }
    }
    return 0;
}

} // namespace Galdrimon
