/*
 * Draws fills, bitmaps, shadows and textures into a 32-bit premultiplied bitmap, and uses the same
 * pixels to test labels for collisions. Coordinates are those of the view; m_origin says where the
 * bitmap's first pixel lies in it. Drawing is cut to PixelClip and reported to NoteDrawn, so that
 * ClearDrawn can wipe just the touched box, and UpdateCachedColors must run before the cached pen,
 * shadow or background pixels are used. A pixel with alpha 0 can still hold a mark: MarkRect puts
 * a level in its top byte, and the Test methods look for what was drawn or marked.
 */
#include "graphics/ColorGraphicsContext.h"

#include "base/Result.h"
#include "geometry/Path.h"
#include "graphics/ColorRaster.h"
#include "graphics/PaintServer.h"
#include "graphics/Palette.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Rounds as TColor::Premultiply does, so a cached pen channel and a premultiplied palette channel
// of the same value agree.
uint32_t Premultiplied(uint32_t channel, uint32_t alpha)
{
    if (alpha == 0)
        return 0;
    if (alpha == 255)
        return channel;
    return (channel * alpha + 255) >> 8;
}

// Alpha lies in the lowest byte, then blue, green and red, the reverse of TColor: opaque blue is
// 0x0000FFFF here and 0xFFFF0000 there.
uint32_t OpaquePixel(uint32_t red, uint32_t green, uint32_t blue)
{
    return 0xFF | blue << 8 | green << 16 | red << 24;
}

// A straight colour as a premultiplied pixel.
uint32_t PremultipliedPixel(TColor color)
{
    color.Premultiply();
    return PixelOfColor(color);
}

std::unique_ptr<CBitmap> ColorBitmap(int32_t width, int32_t height)
{
    // Row bytes 0: the bitmap packs its rows itself, counting in 64 bits, so a width too
    // large for a row fails with 17 rather than overflowing here.
    return std::make_unique<CBitmap>(KBitmapTypeColor32Bit, std::max(width, 1), std::max(height, 1), 0);
}

// The rectangle a bitmap covers with its top-left pixel at topLeft, its far edges saturating
// at the 32-bit limit.
TRect RectAt(const CBitmap& bitmap, const TPoint& topLeft)
{
    return TRect(topLeft.x, topLeft.y, int32_t(std::min<int64_t>(int64_t(topLeft.x) + bitmap.Width(), INT32_MAX)),
                 int32_t(std::min<int64_t>(int64_t(topLeft.y) + bitmap.Height(), INT32_MAX)));
}

} // namespace

// The rectangle given to the base class and the bitmap raise a side of 0 or less to 1 in the same
// way, so the view and the pixels start out equal in size.
C32BitColorBitmapGraphicsContext::C32BitColorBitmapGraphicsContext(std::shared_ptr<CDrawingResources> engine,
                                                                   int32_t width, int32_t height) :
    CLabelGraphicsContext(std::move(engine), TRect(0, 0, std::max(width, 1), std::max(height, 1)),
                          ColorBitmap(width, height))
{
    // A new bitmap is all zero: the first ClearDrawn has nothing to clear, and the pages of
    // a large bitmap stay untouched where nothing is drawn.
    m_drawnKnown = true;
}

// The part of the view for which pixels are held. After SetPartialView it can differ from
// m_bounds.
TRect C32BitColorBitmapGraphicsContext::PixelRect() const
{
    return RectAt(*m_bitmap, m_origin);
}

// Drawing methods address rows straight from this rectangle. The clip alone would not do, since
// after SetPartialView it may reach past the bitmap.
TRect C32BitColorBitmapGraphicsContext::PixelClip() const
{
    TRect clip = m_param.clip;
    clip.Intersection(PixelRect());
    return clip;
}

void C32BitColorBitmapGraphicsContext::SetPartialView(const TRect& bounds, const TPoint& origin)
{
    // What was drawn stays where it is in the bitmap, so its box moves with the origin.
    if (!m_drawn.IsEmpty())
    {
        // A box edge at 10 becomes 110 when the origin goes from 0 to 100. The sum is made in 64
        // bits and clamped, so far-off origins cannot overflow.
        auto moved = [](int32_t v, int32_t from, int32_t to) {
            return int32_t(std::clamp<int64_t>(int64_t(v) - from + to, INT32_MIN, INT32_MAX));
        };
        // This needs the old origin, so it comes before m_origin is replaced.
        m_drawn = TRect(moved(m_drawn.minX, m_origin.x, origin.x), moved(m_drawn.minY, m_origin.y, origin.y),
                        moved(m_drawn.maxX, m_origin.x, origin.x), moved(m_drawn.maxY, m_origin.y, origin.y));
    }
    m_bounds = bounds;
    m_origin = origin;
    // The earlier clip is dropped; a caller that wants a narrower one sets it after this call.
    SetClip(bounds);
}

// Refreshes only what the change flags name. Calling it again without a change costs one test, so
// each drawing method can call it.
void C32BitColorBitmapGraphicsContext::UpdateCachedColors()
{
    const uint32_t flags = ChangeFlags();
    if (flags == 0)
        return;
    if (flags & KPaintChanged)
    {
        const TColor color = Color();
        const uint32_t alpha = color.Alpha();
        // The shadow's channels are scaled by the pen's alpha, so a new alpha makes the cached
        // shadow stale too.
        if (alpha != m_penAlpha)
            AddChangeFlags(KShadowChanged);
        m_penAlpha = alpha;
        // The raw pixel keeps the channels unscaled, for blenders that are given the alpha
        // separately. The fills write m_penPixel directly only when that alpha is 255.
        m_rawPenPixel = OpaquePixel(color.Red(), color.Green(), color.Blue());
        m_penPixel = OpaquePixel(Premultiplied(color.Red(), alpha), Premultiplied(color.Green(), alpha),
                                 Premultiplied(color.Blue(), alpha));
    }
    // The flags are read again because the block above may just have added this one; the local
    // copy would not show it.
    if (ChangeFlags() & KShadowChanged)
    {
        const uint32_t r = Premultiplied(m_shadowColor.Red(), m_penAlpha);
        const uint32_t g = Premultiplied(m_shadowColor.Green(), m_penAlpha);
        const uint32_t b = Premultiplied(m_shadowColor.Blue(), m_penAlpha);
        m_shadowPixel = OpaquePixel(r, g, b);
        m_shadowWhite = r == 255 && g == 255 && b == 255;
    }
    if (flags & KBackgroundChanged)
        m_backgroundPixel = PremultipliedPixel(BackgroundColor());
    // Cleared last, so that the flag added on the way goes as well.
    SetChangeFlags(0);
}

// Paints one pixel with coverage c, from 0 to 255, using the pen's colour and alpha and the paint
// server if there is one. x and y are view coordinates, not positions in the bitmap.
void C32BitColorBitmapGraphicsContext::PaintPixel(uint32_t& pixel, int32_t x, int32_t y, uint32_t c) const
{
    TStandardBlender blender{m_rawPenPixel, m_penAlpha, PaintServer().get()};
    blender.Blend(pixel, x, y, c);
}

int32_t C32BitColorBitmapGraphicsContext::FillPath(const MPath& path)
{
    UpdateCachedColors();
    const TRect clip = PixelClip();
    if (clip.IsEmpty())
        return 0;
    TRasterizer& rasterizer = m_engine->Rasterizer();
    // The clip, not the path's bounds, which would take another pass over its points: fills
    // are few in a label buffer.
    NoteDrawn(clip);
    // An opaque plain pen needs only one ready-made pixel value; a translucent pen or a paint
    // server goes through the blender instead.
    if (m_penAlpha == 255 && !PaintServer())
    {
        TFast32BitRaster sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip, m_penPixel, m_origin);
        rasterizer.DrawPath(path, sink);
    }
    else
    {
        T32BitRasterBase<TStandardBlender> sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip,
                                                TStandardBlender{m_rawPenPixel, m_penAlpha, PaintServer().get()},
                                                m_origin);
        rasterizer.DrawPath(path, sink);
    }
    return 0;
}

int32_t C32BitColorBitmapGraphicsContext::FillRect(const TRect& rect)
{
    TRect r = rect;
    // Cutting first means that PixelAt below is asked only for pixels that exist, and that the
    // noted box is what is really filled.
    r.Intersection(PixelClip());
    if (r.IsEmpty())
        return 0;
    NoteDrawn(r);
    UpdateCachedColors();
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint32_t* row = PixelAt(r.minX, y);
        if (m_penAlpha == 255 && !PaintServer())
            std::fill(row, row + (r.maxX - r.minX), m_penPixel);
        else
            for (int32_t x = r.minX; x < r.maxX; x++)
                PaintPixel(row[x - r.minX], x, y, 255);
    }
    return 0;
}

void C32BitColorBitmapGraphicsContext::Clear()
{
    std::memset(m_bitmap->Pixels(), 0, size_t(m_bitmap->RowBytes()) * size_t(m_bitmap->Height()));
    m_drawn = TRect();
    // With every pixel zero, the empty box is once more a true account of what is drawn.
    m_drawnKnown = true;
}

// Wipes the box of what was drawn, which for a few labels in a large bitmap is far less than Clear
// would touch. Marks go too, since MarkRect and MarkPath note their areas.
void C32BitColorBitmapGraphicsContext::ClearDrawn()
{
    // After Bitmap() has handed out the pixels the box cannot be relied on, so everything is
    // wiped, which also makes the box known again.
    if (!m_drawnKnown)
    {
        Clear();
        return;
    }
    const TRect r = DrawnBox();
    if (!r.IsEmpty())
        for (int32_t y = r.minY; y < r.maxY; y++)
            std::memset(PixelAt(r.minX, y), 0, size_t(r.maxX - r.minX) * 4);
    m_drawn = TRect();
}

TRect C32BitColorBitmapGraphicsContext::DrawnBox() const
{
    const TRect whole = PixelRect();
    if (!m_drawnKnown)
        return whole;
    TRect r = m_drawn;
    // Cut to the bitmap because ClearDrawn addresses rows directly from the result.
    r.Intersection(whole);
    return r;
}

// The caller can write through the pointer without NoteDrawn hearing of it. From here on the whole
// bitmap counts as drawn, until the next Clear.
CBitmap* C32BitColorBitmapGraphicsContext::Bitmap()
{
    m_drawnKnown = false;
    return CLabelGraphicsContext::Bitmap();
}

// Pixel (x, y) of the result has its source at (x - topLeft.x, y - topLeft.y). That lies inside
// the bitmap, because the result is cut from the bitmap's own rectangle.
TRect C32BitColorBitmapGraphicsContext::PlacedRect(const CBitmap& bitmap, const TPoint& topLeft) const
{
    TRect r = RectAt(bitmap, topLeft);
    r.Intersection(PixelClip());
    return r;
}

int32_t C32BitColorBitmapGraphicsContext::DrawBitmap(const CBitmap& bitmap, const TPoint& p)
{
    const uint32_t type = bitmap.Type();
    // The type is checked before the position, so an unsupported bitmap throws even when it would
    // fall outside the clip.
    if (type != KBitmapTypeMono1Bit && type != KBitmapTypeMono8Bit && type != KBitmapTypeColor24Bit &&
        type != KBitmapTypeColor32Bit && type != KBitmapTypePalette8Bit)
        throw TResult(KErrorUnimplemented);
    const TRect r = PlacedRect(bitmap, p);
    if (r.IsEmpty() || bitmap.IsEmpty())
        return 0;
    NoteDrawn(r);
    UpdateCachedColors();
    // The shadow goes down first so that the glyph lies on top of it. A shadow colour of value 0,
    // transparent black, means no shadow. The cached colours must be fresh by now, as DrawShadow
    // uses them.
    if (type == KBitmapTypeMono8Bit && m_penAlpha == 255 && !PaintServer() && m_shadowColor.value != 0)
        DrawShadow(bitmap, p);
    if (type == KBitmapTypeMono8Bit && m_penAlpha == 255 && !PaintServer())
    {
        // Glyphs in an opaque colour, the common case of text: no blender per pixel.
        for (int32_t y = r.minY; y < r.maxY; y++)
            CompositeOpaquePenRow(PixelAt(r.minX, y), bitmap.Row(y - p.y) + (r.minX - p.x), r.maxX - r.minX,
                                  m_rawPenPixel);
        return 0;
    }
    if (type == KBitmapTypeColor32Bit && m_penAlpha == 255)
    {
        // A layer of labels or icons copied at full strength: mostly transparent pixels,
        // passed over two at a time.
        const int32_t count = r.maxX - r.minX;
        for (int32_t y = r.minY; y < r.maxY; y++)
            CompositeRowSkippingTransparent(PixelAt(r.minX, y), bitmap.Row(y - p.y) + 4 * int64_t(r.minX - p.x),
                                            count);
        return 0;
    }
    const std::vector<TColor>* palette = bitmap.Palette() ? &bitmap.Palette()->Colors() : nullptr;
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint32_t* row = PixelAt(r.minX, y);
        const uint8_t* source = bitmap.Row(y - p.y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            const int32_t sx = x - p.x;
            uint32_t& pixel = row[x - r.minX];
            switch (type)
            {
            case KBitmapTypeMono1Bit:
                // The leftmost pixel is the highest bit: for sx = 10 this tests byte 1 with the
                // mask 0x20.
                if (source[sx >> 3] & (0x80 >> (sx & 7)))
                    PaintPixel(pixel, x, y, 255);
                break;
            case KBitmapTypeMono8Bit:
                if (source[sx])
                    PaintPixel(pixel, x, y, source[sx]);
                break;
            case KBitmapTypeColor24Bit:
            {
                const uint8_t* s = source + 3 * sx;
                // The three source bytes are blue, green, red. The format has no alpha, so the
                // pen's alpha serves as the opacity of the whole bitmap.
                const uint32_t word = OpaquePixel(s[2], s[1], s[0]);
                pixel = m_penAlpha == 255 ? word : CompositePixel(pixel, ScalePixel(word, m_penAlpha));
                break;
            }
            case KBitmapTypeColor32Bit:
            {
                uint32_t word;
                // Copied byte by byte, so the source row need not be aligned for 32-bit reads.
                std::memcpy(&word, source + 4 * sx, 4);
                if (m_penAlpha == 255)
                {
                    if ((word & 0xFF) == 255)
                        pixel = word;
                    else if (word & 0xFF)
                        pixel = CompositePixel(pixel, word);
                }
                else
                    pixel = CompositePixel(pixel, ScalePixel(word, m_penAlpha));
                break;
            }
            case KBitmapTypePalette8Bit:
            {
                const uint8_t index = source[sx];
                // Index 0 is transparent whatever colour the palette holds there, and it needs no
                // palette.
                if (index == 0)
                    break;
                // An index with no colour stops the drawing; pixels painted before it stay.
                if (!palette || index >= palette->size())
                    throw TResult(KErrorCorrupt);
                const TColor color = (*palette)[index];
                if (color.Alpha() == 255)
                    pixel = PixelOfColor(color);
                else if (color.Alpha() != 0)
                    pixel = CompositePixel(pixel, PremultipliedPixel(color));
                break;
            }
            }
        }
    }
    return 0;
}

// Gives the blurred form of a mask, from the cache when the same pixels were blurred before with
// the same radius. The reference is good only until the next call, which may empty the cache or
// overwrite the large mask.
const CBitmap& C32BitColorBitmapGraphicsContext::BlurredMask(const CBitmap& mask)
{
    // Masks of glyph size only; at most this many kept, all forgotten when it is reached.
    constexpr int64_t KLargestKeptMask = 64 * 64;
    constexpr size_t KKeptMasks = 2048;
    const int32_t width = mask.Width(), height = mask.Height();
    if (int64_t(width) * height > KLargestKeptMask || mask.Type() != KBitmapTypeMono8Bit)
    {
        // Held in a member, not a local, so that the returned reference outlives this call.
        m_largeBlurredMask = mask.Blur(false, m_shadowBlur);
        return m_largeBlurredMask;
    }
    // The mask's rows are hashed and compared where they are: its pixels are copied only
    // into a new entry.
    const size_t rowBytes = size_t(std::max(width, 0));
    uint64_t digest = 1469598103934665603ull;
    uint64_t blurBits = 0;
    // The radius enters the digest by its bit pattern, so that even slightly different radii
    // usually give different digests.
    std::memcpy(&blurBits, &m_shadowBlur, sizeof blurBits);
    for (const uint64_t v : {blurBits, uint64_t(uint32_t(width)), uint64_t(uint32_t(height))})
        digest = (digest ^ v) * 1099511628211ull;
    for (int32_t y = 0; y < height; y++)
        for (const uint8_t* b = mask.Row(y), *end = b + rowBytes; b != end; ++b)
            digest = (digest ^ *b) * 1099511628211ull;
    const auto samePixels = [&mask, height, rowBytes](const std::vector<uint8_t>& pixels) {
        // Kept pixels are packed without gaps, while the rows of the mask may be padded, so they
        // are compared row by row.
        for (int32_t y = 0; y < height; y++)
            if (std::memcmp(pixels.data() + size_t(y) * rowBytes, mask.Row(y), rowBytes) != 0)
                return false;
        return true;
    };
    // The digest only finds candidates. Different masks can share one, so radius, size and pixels
    // are compared before an entry is used.
    const auto [first, last] = m_blurredMasks.equal_range(digest);
    for (auto it = first; it != last; ++it)
    {
        const TBlurredMask& entry = it->second;
        if (entry.blur == m_shadowBlur && entry.width == width && entry.height == height && samePixels(entry.pixels))
            return entry.blurred;
    }
    if (m_blurredMasks.size() >= KKeptMasks)
        m_blurredMasks.clear();
    TBlurredMask entry;
    entry.blur = m_shadowBlur;
    entry.width = width;
    entry.height = height;
    entry.blurred = mask.Blur(false, m_shadowBlur);
    entry.pixels.reserve(rowBytes * size_t(height));
    for (int32_t y = 0; y < height; y++)
        entry.pixels.insert(entry.pixels.end(), mask.Row(y), mask.Row(y) + rowBytes);
    // The entry is moved into the map first and the reference taken from there; one into the local
    // entry would dangle.
    return m_blurredMasks.emplace(digest, std::move(entry))->second.blurred;
}

// Lays the blurred mask under a glyph about to be drawn. DrawBitmap calls it only with an opaque
// pen and after UpdateCachedColors, which m_shadowPixel and m_penPixel depend on.
void C32BitColorBitmapGraphicsContext::DrawShadow(const CBitmap& mask, const TPoint& p)
{
    const CBitmap& blurred = BlurredMask(mask);
    const TPoint at(int32_t(std::clamp<int64_t>(int64_t(p.x) + m_shadowPixelOffset.x, INT32_MIN, INT32_MAX)),
                    int32_t(std::clamp<int64_t>(int64_t(p.y) + m_shadowPixelOffset.y, INT32_MIN, INT32_MAX)));
    const TRect r = PlacedRect(blurred, at);
    if (r.IsEmpty())
        return;
    NoteDrawn(r);
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint32_t* row = PixelAt(r.minX, y);
        const uint8_t* source = blurred.Row(y - at.y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            const uint32_t c = source[x - at.x];
            uint32_t& pixel = row[x - r.minX];
            // Pixels already in the full pen colour are left alone, so the shadow of one letter
            // does not darken the letter next to it.
            if (c == 0 || pixel == m_penPixel)
                continue;
            // The mask value acts as the shadow's opacity; at 255 the shadow pixel replaces what
            // was there and no blending is needed.
            pixel = c == 255 ? m_shadowPixel : CompositePixel(pixel, ScalePixel(m_shadowPixel, c));
        }
    }
}

void C32BitColorBitmapGraphicsContext::SetShadow(TColor color, double blur, const TPointFP& offset)
{
    // Only the colour enters the cached pixels. The blur radius and the offset are read when a
    // shadow is drawn, so they raise no flag.
    if (!(color == m_shadowColor))
    {
        m_shadowColor = color;
        AddChangeFlags(KShadowChanged);
    }
    // Written so that NaN becomes 0 as well as a negative radius.
    m_shadowBlur = blur > 0 ? blur : 0;
    m_shadowOffset = offset;
    // The pixel offset steps back by the radius rounded up: blur 2.5 with offset 1 gives 1 - 3 =
    // -2. The limit of 1e9 keeps an infinite radius convertible to an integer.
    const int64_t up = int64_t(std::ceil(std::min(m_shadowBlur, 1e9)));
    m_shadowPixelOffset = TPoint(int32_t(std::clamp<int64_t>(RoundToInt32(offset.x) - up, INT32_MIN, INT32_MAX)),
                                 int32_t(std::clamp<int64_t>(RoundToInt32(offset.y) - up, INT32_MIN, INT32_MAX)));
}

void C32BitColorBitmapGraphicsContext::GetShadow(TColor& color, double& blur, TPointFP& offset) const
{
    color = m_shadowColor;
    blur = m_shadowBlur;
    // The offset as it was set, without the step back for the blur.
    offset = m_shadowOffset;
}

// Recolours a 32-bit bitmap with the pen: its dark parts take the pen's colour, its light parts go
// towards white, and its own alpha is kept. Other types are drawn as by DrawBitmap.
int32_t C32BitColorBitmapGraphicsContext::DrawBitmapInColor(const CBitmap& bitmap, const TPoint& p)
{
    if (bitmap.Type() != KBitmapTypeColor32Bit)
        return DrawBitmap(bitmap, p);
    const TRect r = PlacedRect(bitmap, p);
    if (r.IsEmpty() || bitmap.IsEmpty())
        return 0;
    NoteDrawn(r);
    UpdateCachedColors();
    const TColor pen = Color();
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint32_t* row = PixelAt(r.minX, y);
        const uint8_t* source = bitmap.Row(y - p.y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            const uint8_t* s = source + 4 * (x - p.x);
            const uint32_t a = s[0];
            if (a == 0)
                continue;
            // The source bytes are alpha, blue, green, red, weighted as in TColor::Grey.
            uint32_t lightness = (77 * s[3] + 150 * s[2] + 29 * s[1]) >> 8;
            // The channels are premultiplied, so the grey is divided by alpha to get the true
            // lightness: white at half strength has 128 in each channel and alpha 128, and 128 *
            // 255 / 128 = 255. The cap catches channels that exceed alpha.
            if (a < 255)
                lightness = std::min<uint32_t>(255, lightness * 255 / a);
            // Lightness 0 leaves the pen's channel as it is, and 255 raises it to exactly 255.
            auto tint = [lightness](uint32_t channel) { return channel + (((255 - channel) * lightness + 255) >> 8); };
            const uint32_t alpha = m_penAlpha == 255 ? a : (a * m_penAlpha + 255) >> 8;
            const uint32_t word = OpaquePixel(tint(pen.Red()), tint(pen.Green()), tint(pen.Blue()));
            // The low byte is set to alpha outright, so the result does not depend on how
            // ScalePixel treats that byte.
            row[x - r.minX] = CompositePixel(row[x - r.minX], (ScalePixel(word, alpha) & 0xFFFFFF00) | alpha);
        }
    }
    return 0;
}

// Draws a texture through a transform by going over the pixels of its bounding box and mapping
// each one back into the texture, so an enlarged texture leaves no holes. The bytes are coverage
// for the pen, or indices into a palette or gradient.
int32_t C32BitColorBitmapGraphicsContext::DrawTexture(const CTexture& texture, const TPointFP& origin,
                                                      const TTransform& transform)
{
    if (texture.IsEmpty())
        return 0;
    const CBitmap* bitmap = texture.Bitmap();
    if (!bitmap)
        throw TResult(KErrorUnimplemented);
    TTransform forward = transform;
    // Added to the translation, so the origin is applied after the transform and is not itself
    // rotated or scaled.
    forward.tx += origin.x;
    forward.ty += origin.y;
    TTransform inverse = forward;
    inverse.Invert();
    const int32_t w = bitmap->Width(), h = bitmap->Height();
    double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
    for (const TPointFP& corner : {TPointFP(0, 0), TPointFP(w, 0), TPointFP(0, h), TPointFP(w, h)})
    {
        TPointFP q = corner;
        forward.TransformPointDouble(q);
        minX = std::min(minX, q.x);
        minY = std::min(minY, q.y);
        maxX = std::max(maxX, q.x);
        maxY = std::max(maxY, q.y);
    }
    // A corner that overflowed leaves an infinite bound, and so do corners that are all NaN, since
    // no comparison with them succeeds. Nothing is drawn then.
    if (!std::isfinite(minX) || !std::isfinite(minY) || !std::isfinite(maxX) || !std::isfinite(maxY))
        return 0;
    // Converting a double outside the 32-bit range to an integer is undefined, so it is clamped
    // first.
    auto toInt = [](double v) { return int32_t(std::clamp(v, -2147483648.0, 2147483647.0)); };
    // The far edges are exclusive, hence the 1 added, except at the limit, where it would
    // overflow.
    TRect box(toInt(minX), toInt(minY), toInt(maxX) == INT32_MAX ? INT32_MAX : toInt(maxX) + 1,
              toInt(maxY) == INT32_MAX ? INT32_MAX : toInt(maxY) + 1);
    box.Intersection(PixelClip());
    if (box.IsEmpty() || w <= 0 || h <= 0)
        return 0;
    NoteDrawn(box);
    UpdateCachedColors();

    const bool hasPalette = bitmap->Palette() != nullptr;
    const TColor* table = nullptr;
    size_t tableSize = 0;
    const bool indexed = PaintServer() != nullptr || hasPalette;
    if (indexed)
    {
        if (bitmap->BitsPerPixel() != 8)
            return 0;
        // A palette of the texture's own takes precedence over the paint server's gradient.
        if (hasPalette)
        {
            table = bitmap->Palette()->Colors().data();
            tableSize = bitmap->Palette()->Size();
        }
        else if ((table = PaintServer()->GradientColors()) != nullptr)
            tableSize = 256;
        if (!table)
            return 0;
    }
    else if (bitmap->Type() != KBitmapTypeMono8Bit)
        throw TResult(KErrorUnimplemented);
    // The map enlarges when the images of the unit vectors span more than one pixel.
    const bool enlarging = std::hypot(forward.a, forward.b) * std::hypot(forward.c, forward.d) > 1;
    // Palette indices are never interpolated: the mean of two indices could name an unrelated
    // colour. Coverage and gradient positions can be averaged.
    const bool interpolate = enlarging && (!indexed || !hasPalette);

    auto byteAt = [bitmap](int32_t x, int32_t y) { return bitmap->Row(y)[x]; };
    // The texture value at (u, v): bilinear between the four nearest samples, a neighbour of
    // 0 replaced by the nearest sample, or the nearest byte.
    auto sample = [&](double u, double v) -> double {
        if (!interpolate)
            return byteAt(int32_t(u), int32_t(v));
        // Samples sit at the middle of their cells, so u = 2.5 is exactly sample 2 and u = 3 lies
        // halfway between samples 2 and 3.
        const double fu = u - 0.5, fv = v - 0.5;
        const int32_t x0 = std::clamp(int32_t(std::floor(fu)), 0, w - 1), y0 = std::clamp(int32_t(std::floor(fv)), 0, h - 1);
        const int32_t x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
        const double tx = std::clamp(fu - x0, 0.0, 1.0), ty = std::clamp(fv - y0, 0.0, 1.0);
        const double nearest = byteAt(int32_t(u), int32_t(v));
        double s00 = byteAt(x0, y0), s10 = byteAt(x1, y0), s01 = byteAt(x0, y1), s11 = byteAt(x1, y1);
        // A value of 0 means nothing to paint. Mixed in as a number, it would lower the coverage
        // or shift the gradient index along the texture's edges.
        for (double* s : {&s00, &s10, &s01, &s11})
            if (*s == 0)
                *s = nearest;
        return (s00 * (1 - tx) + s10 * tx) * (1 - ty) + (s01 * (1 - tx) + s11 * tx) * ty;
    };

    for (int32_t y = box.minY; y < box.maxY; y++)
    {
        uint32_t* const row = PixelAt(box.minX, y);
        for (int32_t x = box.minX; x < box.maxX; x++)
        {
            uint32_t& pixel = row[x - box.minX];
            // A pixel holding exactly the background colour is skipped, so the texture does not
            // cover it. The comparison needs the value UpdateCachedColors has just refreshed.
            if (pixel == m_backgroundPixel)
                continue;
            TPointFP q(x + 0.5, y + 0.5);
            inverse.TransformPointDouble(q);
            // The condition is written as a negated whole so that NaN is skipped too. It also
            // ensures that the truncations in sample stay inside the texture.
            if (!(q.x >= 0 && q.x < w && q.y >= 0 && q.y < h))
                continue;
            const double value = sample(q.x, q.y);
            if (!indexed)
            {
                const uint32_t c = uint32_t(std::clamp(value + 0.5, 0.0, 255.0));
                if (c)
                    PaintPixel(pixel, x, y, c);
                continue;
            }
            const uint32_t index = uint32_t(value);
            if (index == 0 || index >= tableSize)
                continue;
            TColor color = table[index];
            // The fraction between two indices mixes their colours: 10.5 takes entry 10 and moves
            // it by 127 of 255 towards entry 11.
            if (interpolate && index + 1 < tableSize)
                color.BlendWeighted(table[index + 1], int32_t((value - index) * 255));
            if (color.Alpha() == 0)
                continue;
            // Palette colours are premultiplied here; gradient entries are only put into the
            // pixel's byte order.
            uint32_t word = hasPalette ? PremultipliedPixel(color) : PixelOfColor(color);
            if (m_penAlpha != 255)
                word = ScalePixel(word, m_penAlpha);
            pixel = CompositePixel(pixel, word);
        }
    }
    return 0;
}

// --- The label buffer ---

int32_t C32BitColorBitmapGraphicsContext::TestRect(const TRect& rect, bool clipToBounds, uint8_t z)
{
    TRect r = rect;
    const TRect pixels = PixelRect();
    if (!clipToBounds)
    {
        // A label that would stick out of the pixels held counts as a collision, whatever is drawn
        // there.
        if (r.minX < pixels.minX || r.minY < pixels.minY || r.maxX > pixels.maxX || r.maxY > pixels.maxY)
            return 1;
    }
    else
        r.Intersection(m_bounds);
    r.Intersection(pixels);
    // With clipping, a rectangle wholly outside has nothing to collide with.
    if (r.IsEmpty())
        return 0;
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        const uint32_t* row = PixelAt(r.minX, y);
        for (int32_t x = 0; x < r.maxX - r.minX; x++)
            if (LabelPixelHit(row[x], z))
                return 1;
    }
    return 0;
}

// Runs the path through a sink that only looks at the pixels. The test is confined to the clip, so
// parts of the path outside it do not collide, unlike in TestRect without clipping.
int32_t C32BitColorBitmapGraphicsContext::TestPath(const MPath& path, int32_t z)
{
    const TRect clip = PixelClip();
    if (clip.IsEmpty())
        return 0;
    T32BitTestZRaster sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip, z, m_origin);
    m_engine->Rasterizer().DrawPath(path, sink);
    return sink.Hit() ? 1 : 0;
}

int32_t C32BitColorBitmapGraphicsContext::MarkRect(const TRect& rect, int32_t z)
{
    TRect r = rect;
    r.Intersection(PixelClip());
    if (r.IsEmpty())
        return 0;
    NoteDrawn(r);
    // The level has to fit the one byte it is stored in.
    const uint32_t level = uint32_t(std::clamp(z, 0, 255));
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        uint32_t* row = PixelAt(r.minX, y);
        // In a drawn pixel the top byte is red, so only pixels with alpha 0 can take a level.
        // Levels only rise: marking with 3 over 5 leaves 5.
        for (int32_t x = 0; x < r.maxX - r.minX; x++)
            if ((row[x] & 0xFF) == 0 && (row[x] >> 24) < level)
                row[x] = (row[x] & 0x00FFFFFF) | level << 24;
    }
    return 0;
}

int32_t C32BitColorBitmapGraphicsContext::MarkPath(const MPath& path, int32_t z)
{
    const TRect clip = PixelClip();
    if (clip.IsEmpty())
        return 0;
    // Only the path's own bounds are noted, so marking a small shape does not make ClearDrawn wipe
    // the whole clip.
    TRect reach = TRasterizer::PixelBounds(path);
    reach.Intersection(clip);
    NoteDrawn(reach);
    T32BitZRaster sink(m_bitmap->Pixels(), m_bitmap->RowBytes(), &clip, z, m_origin);
    m_engine->Rasterizer().DrawPath(path, sink);
    return 0;
}

int32_t C32BitColorBitmapGraphicsContext::TestBitmap(const CBitmap& bitmap, const TPoint& p, bool clipToBounds)
{
    // As TestRect: without clipping, a bitmap reaching past the pixels held (the part of a
    // larger view, when the context draws one) collides; with clipping it is cut to the bounds.
    TRect r = RectAt(bitmap, p);
    const TRect pixels = PixelRect();
    if (!clipToBounds)
    {
        if (r.minX < pixels.minX || r.minY < pixels.minY || r.maxX > pixels.maxX || r.maxY > pixels.maxY)
            return 1;
    }
    else
        r.Intersection(m_bounds);
    r.Intersection(pixels);
    const uint32_t type = bitmap.Type();
    switch (type)
    {
    case KBitmapTypeMono1Bit:
    case KBitmapTypeMono8Bit:
    case KBitmapTypePalette8Bit:
    case KBitmapTypeColor32Bit:
        break;
    case KBitmapTypeColor24Bit:
        // This format has no transparent pixels, so any overlap counts as a collision, even where
        // nothing has been drawn yet.
        return r.IsEmpty() ? 0 : 1;
    default:
        throw TResult(KErrorUnimplemented);
    }
    if (r.IsEmpty() || bitmap.IsEmpty())
        return 0;
    for (int32_t y = r.minY; y < r.maxY; y++)
    {
        const uint32_t* row = PixelAt(r.minX, y);
        const uint8_t* source = bitmap.Row(y - p.y);
        for (int32_t x = r.minX; x < r.maxX; x++)
        {
            // Zero means neither drawn nor marked. A mark of any level above 0 counts here, since
            // this test takes no level.
            if (row[x - r.minX] == 0)
                continue;
            const int32_t sx = x - p.x;
            bool set;
            if (type == KBitmapTypeMono1Bit)
                set = source[sx >> 3] & (0x80 >> (sx & 7));
            else if (type == KBitmapTypeColor32Bit)
            {
                uint32_t word;
                std::memcpy(&word, source + 4 * sx, 4);
                set = word != 0;
            }
            else
                set = source[sx] != 0;
            if (set)
                return 1;
        }
    }
    return 0;
}

int32_t C32BitColorBitmapGraphicsContext::TestTexture(const CTexture& texture, const TPointFP& origin,
                                                      const TTransform& transform, bool clipToBounds)
{
    // Only the outline of the texture's bounds is tested, not its pixels, so a collision can be
    // reported where the texture itself is empty.
    const TRect b = texture.Bounds();
    TTransform forward = transform;
    forward.tx += origin.x;
    forward.ty += origin.y;
    // The corners go round the rectangle in order; otherwise the contour would cross itself and
    // miss part of the area.
    TPoint corners[4] = {{b.minX, b.minY}, {b.maxX, b.minY}, {b.maxX, b.maxY}, {b.minX, b.maxY}};
    const TRect pixels = PixelRect();
    for (TPoint& corner : corners)
    {
        forward.TransformPoint(corner);
        // A corner exactly on the far edge still fits, because the rectangle's far edges are
        // exclusive.
        if (!clipToBounds &&
            (corner.x < pixels.minX || corner.y < pixels.minY || corner.x > pixels.maxX || corner.y > pixels.maxY))
            return 1;
        // The path is given in 64ths of a pixel, so pixel 10 becomes 640. Saturating keeps distant
        // corners from wrapping round to the other side.
        corner = TPoint(int32_t(std::clamp<int64_t>(int64_t(corner.x) * 64, INT32_MIN, INT32_MAX)),
                        int32_t(std::clamp<int64_t>(int64_t(corner.y) * 64, INT32_MIN, INT32_MAX)));
    }
    return TestPath(TContour(corners, 4, true), 1);
}

} // namespace Galdrimon
