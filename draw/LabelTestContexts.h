// Graphics contexts that turn drawing into collision tests against a label buffer (the map
// view's label context, graphics/LabelGraphicsContext.h). Code written for a normal context,
// such as stroking a line with its style width, becomes a test on these: each operation
// returns 1 when the shape would touch an occupied pixel, 0 otherwise.
//
// Both forward to a label context that they do not own and that must outlive them; they
// have no bitmap of their own, and Clear does nothing.
#pragma once

#include "graphics/LabelGraphicsContext.h"

#include <cstdint>

namespace Galdrimon
{

// Drawing becomes an occupancy test at level 1; shapes reaching outside the label context
// collide.
class TTestLabelGraphicsContext : public CGraphicsContext
{
public:
    TTestLabelGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height,
                              CLabelGraphicsContext& label);

    int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) override;
    int32_t FillPath(const MPath& path) override;
    int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) override;
    void Clear() override {}
    CBitmap* Bitmap() override { return nullptr; }
    int32_t FillRect(const TRect& rect) override;

private:
    CLabelGraphicsContext& m_label;
};

// Fills become tests against a z level (mode 0) or raise the z level of free pixels
// (mode 1). Bitmaps and textures throw 7.
class TTestZGraphicsContext : public CGraphicsContext
{
public:
    TTestZGraphicsContext(std::shared_ptr<CDrawingResources> engine, int32_t width, int32_t height,
                          CLabelGraphicsContext& label);

    int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) override;
    int32_t FillPath(const MPath& path) override;
    int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) override;
    void Clear() override {}
    int32_t FillRect(const TRect& rect) override;

    // 0 test, 1 mark; set by the users before drawing.
    uint8_t mode = 0;
    int32_t level = 0;

private:
    CLabelGraphicsContext& m_label;
};

} // namespace Galdrimon
