// The map view's notice operations, over its shared notice manager.
#include "draw/Map.h"
#include "draw/NoticeManager.h"

#include "graphics/ColorGraphicsContext.h"
#include "mapdata/MapDataBase.h"

namespace Galdrimon
{

// These setters pass straight through to m_noticeManager without a null test, so the manager must
// exist before they are called.
void CMap::SetCopyright(const MString& text)
{
    m_noticeManager->SetCopyright(text);
}

void CMap::SetDefaultCopyright()
{
    SetCopyright(m_databases->empty() ? CString() : m_databases->front()->Copyright());
}

void CMap::EnableLegend(bool on)
{
    m_noticeManager->Enable(KNoticeLegend, on);
}

void CMap::EnableScaleBar(bool on)
{
    m_noticeManager->Enable(KNoticeScaleBar, on);
}

void CMap::EnableTurnInstructions(bool on)
{
    m_noticeManager->Enable(KNoticeTurnInstructions, on);
}

void CMap::EnableAllNotices(bool on)
{
    m_noticeManager->EnableAll(on);
}

void CMap::SetNoticesDrawnWithMap(bool on)
{
    m_noticeManager->SetDrawnWithMap(on);
}

void CMap::DrawNotices(CGraphicsContext& context, const TPoint& offset)
{
    m_noticeManager->ForEach(
        [&](CNotice& notice) {
            // A notice that gives no bitmap is skipped. The offset is subtracted, so a notice at x
            // 300 with offset 256 is drawn at x 44.
            const auto [bitmap, position] = notice.Draw(*this);
            if (bitmap)
                context.DrawBitmap(*bitmap, TPoint(position.x - offset.x, position.y - offset.y));
        },
        0);
}

std::pair<std::unique_ptr<CBitmap>, TPoint> CMap::NoticeBitmap()
{
    bool any = false;
    TRect area;
    // The first pass draws each notice and unites their rectangles, because the size of the joint
    // bitmap must be known before its context is created.
    m_noticeManager->ForEach(
        [&](CNotice& notice) {
            const auto result = notice.Draw(*this);
            if (!result.first)
                return;
            const TPoint p = result.second;
            const TRect rect(p.x, p.y, p.x + result.first->Width(), p.y + result.first->Height());
            // The first visible notice sets the area, so the default rectangle never enters the
            // union.
            if (any)
                area.Combine(rect);
            else
                area = rect;
            any = true;
        },
        0);
    area.Intersection(TRect(0, 0, m_width, m_height));
    if (!any || area.IsEmpty())
        return {nullptr, TPoint(0, 0)};
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(m_engine), area.maxX - area.minX,
                                             area.maxY - area.minY);
    // The second pass reuses the notices' bitmaps and positions, shifted so that the area's top
    // left corner becomes the origin.
    m_noticeManager->ForEach(
        [&](CNotice& notice) {
            if (const CBitmap* bitmap = notice.Bitmap())
                context.DrawBitmap(*bitmap, TPoint(notice.Position().x - area.minX, notice.Position().y - area.minY));
        },
        0);
    return {std::make_unique<CBitmap>(*context.Bitmap()), TPoint(area.minX, area.minY)};
}

bool CMap::HasSeveralNotices() const
{
    // A missing manager counts as having no notices.
    return m_noticeManager && m_noticeManager->Count() > 1;
}

} // namespace Galdrimon
