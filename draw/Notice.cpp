/*
 * Paints a short text into a bitmap of its own and works out where on the display that bitmap
 * goes. A draw call compares the display size with the one last used; on a change, or while there
 * is no bitmap, the text is measured without a context, fitted to the width and then painted. The
 * corner position comes from the finished bitmap's size, so rendering has to come first. Placement
 * by kind is separate arithmetic that touches no notice state.
 */
#include "draw/Notice.h"

#include "base/Abbreviation.h"
#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/Font.h"
#include "graphics/TextDrawing.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The words notices may abbreviate when their text is too wide.
const TAbbreviationDictionary& NoticeAbbreviations()
{
    static const TAbbreviationDictionary dictionary = [] {
        TAbbreviationDictionary d;
        TAbbreviation osm;
        osm.abbreviation = CString("OSM");
        osm.position = KAbbreviateAnywhere;
        d.emplace(CString("OpenStreetMap"), osm);
        return d;
    }();
    return dictionary;
}

// The text's advance and pixel rectangle at the origin, measured without drawing.
double MeasureText(TFont& font, const MString& text, TRect& bounds)
{
    TTextParam param;
    TTextMetrics metrics;
    // Starts inside out, minimum above maximum, so that a union with a first box takes over that
    // box whole; the emptiness test in DrawNoticeText counts on this start.
    bounds = TRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    metrics.bounds = &bounds;
    DrawText(font, nullptr, text, TPoint(0, 0), param, metrics);
    return metrics.total;
}

} // namespace

// Offsets push inward from the edges a kind names and are simply added on a centred axis. With W =
// 100, w = 30 and ox = 5, x is 65 at the right and 40 in the centre.
TPoint NoticePosition(int32_t kind, int32_t W, int32_t H, int32_t w, int32_t h, int32_t ox, int32_t oy,
                      const TPoint& current)
{
    switch (kind)
    {
    case KNoticePositionTopLeft:
        return TPoint(ox, oy);
    case KNoticePositionTopRight:
        return TPoint(W - w - ox, oy);
    case KNoticePositionBottomLeft:
        return TPoint(ox, H - h - oy);
    case KNoticePositionBottomRight:
        return TPoint(W - w - ox, H - h - oy);
    case KNoticePositionTop:
        return TPoint((W - w) / 2 + ox, oy);
    case KNoticePositionRight:
        return TPoint(W - w - ox, (H - h) / 2 + oy);
    case KNoticePositionLeft:
        return TPoint(ox, (H - h) / 2 + oy);
    case KNoticePositionBottom:
        return TPoint((W - w) / 2 + ox, H - h - oy);
    case KNoticePositionCenter:
        return TPoint((W - w) / 2 + ox, (H - h) / 2 + oy);
    default:
        return current;
    }
}

void DrawNoticeText(std::unique_ptr<CBitmap>& bitmap, CMap& map, const MString& text, double size, TColor textColor,
                    TColor backgroundColor, bool centred)
{
    const int32_t W = map.Width(), H = map.Height();
    const double pointsPerPixel = map.PointsPerPixel() > 0 ? map.PointsPerPixel() : 1;
    TFontSpec fontSpec;
    auto setSize = [&](double points) { fontSpec.SetSize(std::max(1.0, std::round(points / pointsPerPixel))); };
    setSize(size);
    TFont font(map.Engine(), fontSpec);

    CString shown(text);
    TRect bounds;
    double length = MeasureText(font, shown, bounds);
    // From 5 points the tries are full text at 5, abbreviated at 5, then full text at 4, which is
    // kept whatever its width. Two spare pixels are required: at W = 100 a length of 98 fits and
    // 98.5 does not.
    while (size > 4 && std::ceil(length) + 2 > W)
    {
        CString abbreviated(text);
        Abbreviate(abbreviated, NoticeAbbreviations());
        TRect abbreviatedBounds;
        const double abbreviatedLength = MeasureText(font, abbreviated, abbreviatedBounds);
        if (W >= std::ceil(abbreviatedLength) + 2)
        {
            shown = abbreviated;
            bounds = abbreviatedBounds;
            length = abbreviatedLength;
            break;
        }
        size -= 1;
        setSize(size);
        font = TFont(map.Engine(), fontSpec);
        shown = CString(text);
        length = MeasureText(font, shown, bounds);
    }
    if (bounds.IsEmpty() && !centred)
    {
        bitmap.reset();
        return;
    }

    const TRect box = centred ? TRect(0, 0, W, H) : bounds;
    if (box.IsEmpty())
    {
        bitmap.reset();
        return;
    }
    // Centred, the clamp to 1 before halving makes a text wider than the display start at 0 and
    // not at a negative x. Otherwise the measured rectangle moves to the bitmap's corner: bounds
    // starting at (-1, -9) give the origin (1, 9).
    const TPoint origin = centred ? TPoint(std::max(W - int32_t(std::lround(length)), 1) >> 1,
                                           std::max(H - int32_t(size), 1) >> 1)
                                  : TPoint(-bounds.minX, -bounds.minY);
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(map.Engine()), box.maxX - box.minX,
                                             box.maxY - box.minY);
    if (backgroundColor.Alpha() != 0)
    {
        context.SetColor(backgroundColor);
        context.FillRect(context.Bounds());
    }
    TTextParam param;
    TTextMetrics metrics;
    context.SetColor(TColor(0xFFFFFFFF));
    DrawText(font, &context, shown, origin, param, metrics);
    context.SetColor(textColor);
    DrawText(font, &context, shown, TPoint(origin.x + 1, origin.y + 1), param, metrics);
    bitmap = std::make_unique<CBitmap>(*context.Bitmap());
}

std::pair<const CBitmap*, TPoint> CCopyrightNotice::Draw(CMap& map)
{
    // While there is no bitmap, each call tries again. The returned pointer stays owned by the
    // notice and lasts until the next redraw or the notice's removal.
    if (!m_bitmap || map.Width() != m_width || map.Height() != m_height)
    {
        m_width = map.Width();
        m_height = map.Height();
        DrawNoticeText(m_bitmap, map, m_text, 5, TColor(0xFFAAAAAA), TColor(0), false);
        if (m_bitmap)
            m_position = TPoint(m_width - m_bitmap->Width() - 2, m_height - m_bitmap->Height() - 2);
    }
    return {m_bitmap.get(), m_position};
}

} // namespace Galdrimon
