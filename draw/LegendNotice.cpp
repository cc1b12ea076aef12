/*
 * Shows a legend over the map as a notice that keeps its bitmap between drawings. CMap::SetNotice
 * passes the legend to the notice manager, which wraps it in a CLegendNotice under one of three
 * keys, replacing the notice there. Draw then compares the map's scales and blend styles and the
 * legend's change count with the stored ones before reusing the bitmap.
 */
#include "draw/LegendNotice.h"

#include "base/Result.h"
#include "draw/Legend.h"
#include "draw/Map.h"
#include "draw/NoticeManager.h"

#include <algorithm>

namespace Galdrimon
{

CLegendNotice::CLegendNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                             const TNoticePlacement& placement) :
    m_legend(std::move(legend)), m_width(width), m_unit(unit), m_positionKind(placement.position)
{
    if (!m_legend)
        throw TResult(KErrorInvalidArgument);
    m_offsetX = m_legend->ToPixels(placement.offsetX, placement.unitX);
    m_offsetY = m_legend->ToPixels(placement.offsetY, placement.unitY);
}

std::pair<const CBitmap*, TPoint> CLegendNotice::Draw(CMap& map)
{
    // Views at 1:3000 and 1:2000 both give 5000 here, so that change of scale alone does not cause
    // a redraw.
    const double s = std::max(map.ScaleDenominator(), 5000.0);
    const double g = map.GroundScaleDenominator();
    // Read before drawing, so a navigator event that changes the count meanwhile makes the next
    // call draw again.
    const int32_t c = m_legend->ChangeCount();
    const TBlendStyleSet& blend = map.BlendStyleSet();
    if (!m_bitmap || s != m_scale || g != m_groundScale || !(blend == m_blendStyles) || c != m_changeCount)
    {
        m_scale = s;
        m_groundScale = g;
        m_blendStyles = blend;
        m_changeCount = c;
        uint32_t result = 0;
        CBitmap bitmap = m_legend->CreateBitmap(m_width, m_unit, s, g, &m_blendStyles, result);
        if (bitmap.Width() > 0 && bitmap.Height() > 0)
            m_bitmap = std::make_unique<CBitmap>(std::move(bitmap));
        else
            m_bitmap.reset();
    }
    // Placed on every call, as the map's size can change while the bitmap stays valid.
    if (m_bitmap)
        m_position = NoticePosition(m_positionKind, map.Width(), map.Height(), m_bitmap->Width(), m_bitmap->Height(),
                                    m_offsetX, m_offsetY, m_position);
    return {m_bitmap.get(), m_position};
}

std::shared_ptr<CThreadSafeNavigationState> CLegendNotice::NavigationState() const
{
    return m_legend->NavigationState();
}

void CNoticeManager::SetNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                               const TNoticePlacement& placement, int32_t kind)
{
    const int32_t key = kind == 1 ? KNoticeScaleBar : kind == 2 ? KNoticeTurnInstructions : KNoticeLegend;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!legend)
    {
        Replace(key, nullptr);
        return;
    }
    auto notice = std::make_unique<CLegendNotice>(legend, width, unit, placement);
    // The new legend takes over the old notice's navigation state, so this must come before
    // Replace.
    if (auto it = m_notices.find(key); it != m_notices.end())
        if (auto state = it->second->NavigationState())
            legend->SetNavigationState(std::move(state));
    Replace(key, std::move(notice));
}

void CMap::SetNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                     const TNoticePlacement& placement, int32_t kind)
{
    m_noticeManager->SetNotice(std::move(legend), width, unit, placement, kind);
}

} // namespace Galdrimon
