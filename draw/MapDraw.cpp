// The map view's drawing entry points.
#include "draw/Map.h"
#include "draw/MapDrawer.h"

#include <memory>

namespace Galdrimon
{

void CMap::Draw(CGraphicsContext& target, const CMapDrawParam* param, double styleScale)
{
    SetStyleScale(styleScale);
    Draw(target, param);
}

void CMap::Draw(CGraphicsContext& target, const CMapDrawParam* param)
{
    auto drawer = std::make_unique<CMapDrawer>(*this, &target, param, true);
    drawer->Run();
}

void CMap::StyleAtScale(std::shared_ptr<CMapStyle>& result, const CPerspectiveGraphicsContext* perspective,
                        double scale, double styleScale, TXmlErrorLocation* where)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The view is put back exactly as it was, not zoomed back, so no rounding creeps in; the
    // compiled style that zooming dropped is kept as well.
    const TMapTransform transform = m_transform;
    const double savedScale = m_scale;
    const double savedStyleScale = m_styleScale;
    const std::shared_ptr<CMapStyle> savedStyle = m_style;
    auto restore = [&] {
        m_transform = transform;
        m_scale = savedScale;
        m_styleScale = savedStyleScale;
        m_style = savedStyle;
    };
    try
    {
        SetPerspectiveScaleDenominator(perspective, scale);
        m_styleScale = styleScale;
        result = CompileStyle(where, false);
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
}

} // namespace Galdrimon
