/*
 * Hands each drawing call straight to the borrowed label context and returns its answer, so
 * nothing is painted here; the first class tests paths and rectangles at level 1, while the second
 * tests or marks according to the mode and level its user has set beforehand.
 */
#include "draw/LabelTestContexts.h"

#include "base/Result.h"

#include <algorithm>

namespace Galdrimon
{

TTestLabelGraphicsContext::TTestLabelGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width,
                                                     int32_t height, CLabelGraphicsContext& label) :
    CGraphicsContext(std::move(engine), TRect(0, 0, width, height)), m_label(label)
{
}

int32_t TTestLabelGraphicsContext::DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft)
{
    return m_label.TestBitmap(bitmap, topLeft, false);
}

int32_t TTestLabelGraphicsContext::FillPath(const MPath& path)
{
    return m_label.TestPath(path, 1);
}

int32_t TTestLabelGraphicsContext::DrawTexture(const CTexture& texture, const TPointFP& origin,
                                               const TTransform& transform)
{
    return m_label.TestTexture(texture, origin, transform, false);
}

int32_t TTestLabelGraphicsContext::FillRect(const TRect& rect)
{
    return m_label.TestRect(rect, false, 1);
}

TTestZGraphicsContext::TTestZGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height,
                                             CLabelGraphicsContext& label) :
    CGraphicsContext(std::move(engine), TRect(0, 0, width, height)), m_label(label)
{
}

int32_t TTestZGraphicsContext::DrawBitmap(const CBitmap&, const TPoint&)
{
    throw TResult(KErrorUnimplemented);
}

int32_t TTestZGraphicsContext::FillPath(const MPath& path)
{
    // Mode 0 leaves the label context to test the path; any other value marks it.
    return mode == 0 ? m_label.TestPath(path, level) : m_label.MarkPath(path, level);
}

int32_t TTestZGraphicsContext::DrawTexture(const CTexture&, const TPointFP&, const TTransform&)
{
    throw TResult(KErrorUnimplemented);
}

int32_t TTestZGraphicsContext::FillRect(const TRect& rect)
{
    // The rectangle test takes an 8-bit level, so the value is clamped first: 300 becomes 255,
    // where a bare cast would wrap to 44. Marking passes the level on unclamped.
    return mode == 0 ? m_label.TestRect(rect, true, uint8_t(std::clamp(level, 0, 255))) : m_label.MarkRect(rect, level);
}

} // namespace Galdrimon
