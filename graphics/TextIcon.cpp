/*
 * Draws a short text as an icon and keeps a pixel box for it, relative to the anchor. Measure runs
 * DrawText without a context to get the box, in the constructor and again when SetText changes the
 * text, because drawing, label tests and clipping all read it. Draw and DrawTransformed both end
 * in DrawAt, which starts the text at the box's left edge.
 */
#include "graphics/TextIcon.h"

#include "base/Result.h"
#include "graphics/GraphicsContext.h"
#include "graphics/LabelGraphicsContext.h"
#include "graphics/TextDrawing.h"

#include <cmath>

namespace Galdrimon
{

CTextIcon::CTextIcon(const MString& text, const TFont& font) : m_text(text), m_initialText(text), m_font(font)
{
    name = text;
    Measure();
}

void CTextIcon::Measure()
{
    TTextParam param;
    TRect bounds(0, 0, 0, 0);
    TTextMetrics metrics;
    metrics.bounds = &bounds;
    const uint32_t code = CatchResult([&] { DrawText(m_font, nullptr, m_text, TPoint(0, 0), param, metrics); });
    if (code == KErrorNullFont)
        bounds = TRect(0, 0, 0, 0);
    else if (code != 0)
        throw TResult(code);
    // The anchor at the middle of the text.
    const int32_t shift = (bounds.maxX - bounds.minX) / 2;
    // The halving is in whole pixels: bounds from 0 to 15 give a shift of 7 and a box from -7 to
    // 8.
    m_box = TRect(bounds.minX - shift, bounds.minY, bounds.maxX - shift, bounds.maxY);
}

void CTextIcon::SetText(const MString& text)
{
    // The cast gives both branches one type, so next refers to one of the two strings and no
    // temporary is made.
    const MString& next = text.IsEmpty() ? static_cast<const MString&>(m_initialText) : text;
    if (next == m_text)
        return;
    m_text = next;
    Measure();
}

int32_t CTextIcon::DrawAt(CGraphicsContext& context, const TPoint& anchor, TColor color)
{
    TTextParam param;
    TTextMetrics metrics;
    context.SetColor(color);
    context.SetShadow(TColor(0), 0, TPointFP(0, 0));
    return DrawText(m_font, &context, m_text, TPoint(anchor.x + m_box.minX, anchor.y), param, metrics);
}

int32_t CTextIcon::Draw(CGraphicsContext& context, const TPoint& point, TColor tint)
{
    return DrawAt(context, point, tint.Alpha() != 0 ? tint : m_font.Spec().textColor);
}

int32_t CTextIcon::Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip)
{
    const TRect box(m_box.minX + point.x, m_box.minY + point.y, m_box.maxX + point.x, m_box.maxY + point.y);
    return labelContext.TestRect(box, clip, 1);
}

int32_t CTextIcon::DrawTransformed(const TIconDrawParam& param, const TTransform& transform)
{
    if (!param.context)
        throw TResult(KErrorGeneral);
    // Floor rather than truncation keeps the steps even across zero: tx = -1 gives pixel -1, tx =
    // 63 gives 0.
    const TPoint anchor(int32_t(std::floor(transform.tx / 64)), int32_t(std::floor(transform.ty / 64)));
    const TRect box(m_box.minX + anchor.x, m_box.minY + anchor.y, m_box.maxX + anchor.x, m_box.maxY + anchor.y);
    // A non-zero test result ends the call before anything is drawn; 0 goes on to the drawing.
    if (param.test && param.labelContext)
        if (const int32_t result = param.labelContext->TestRect(box, false, 1))
            return result;
    if (!param.test && !param.unclipped &&
        (box.minX < param.clip.minX || box.minY < param.clip.minY || box.maxX > param.clip.maxX ||
         box.maxY > param.clip.maxY))
        return 1;
    return DrawAt(*param.context, anchor, m_font.Spec().textColor);
}

} // namespace Galdrimon
