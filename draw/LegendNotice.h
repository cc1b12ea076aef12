// CLegendNotice: a legend, scale bar or turn-instruction panel (a CLegend) shown over the map
// at a position kind with offsets. Its bitmap is drawn again only when the scale (below
// 1:5000 counted as 1:5000), the ground scale, the active blend styles or the legend's
// change count differ from those it was drawn for.
#pragma once

#include "draw/Notice.h"
#include "graphics/BlendStyle.h"

#include <memory>
#include <string>

namespace Galdrimon
{

class CLegend;

// Where a legend notice goes: a position kind (KNoticePosition...) and offsets with their
// units (as CLegend::ToPixels), turned into pixels once when the notice is made.
struct TNoticePlacement
{
    int32_t position = KNoticePositionTopLeft;
    double offsetX = 0;
    std::string unitX;
    double offsetY = 0;
    std::string unitY;
};

class CLegendNotice : public CNotice
{
public:
    // legend must not be null.
    CLegendNotice(std::shared_ptr<CLegend> legend, double width, const std::string& unit,
                  const TNoticePlacement& placement);
    std::pair<const CBitmap*, TPoint> Draw(CMap& map) override;
    std::shared_ptr<CThreadSafeNavigationState> NavigationState() const override;
    const std::shared_ptr<CLegend>& Legend() const { return m_legend; }
    // The scale denominator the bitmap was drawn for (0 before the first drawing).
    double DrawnScale() const { return m_scale; }

private:
    std::shared_ptr<CLegend> m_legend;
    double m_width;
    std::string m_unit;
    int32_t m_positionKind;
    int32_t m_offsetX;
    int32_t m_offsetY;
    double m_scale = 0;
    double m_groundScale = 0;
    TBlendStyleSet m_blendStyles;
    int32_t m_changeCount = 0;
};

} // namespace Galdrimon
