// CBitmapIcon: an icon drawn from a bitmap, given as a bitmap or as SVG text from which the
// bitmap is made on demand. The hot spot is where the anchor lies on the bitmap.
//
// An icon holding SVG text makes its bitmap with CreateBitmapFromSvg (graphics/
// SvgInterpreter.h) when first needed and again for each new transform; the hot spot and
// the auxiliary point are then read from their texts, as lengths or percentages of the
// bitmap's width (x) and height (y).
//
// Threads: one icon may be drawn by several threads at once (map views and tile servers on
// their own threads share the style's icons). The bitmap is made under the icon's lock, and
// each drawing works on the bitmap and hot spot it found there, which a later bitmap made
// for another transform does not free. The SVG text is drawn with scratch resources of its
// own, so that making a bitmap borrows nothing from the engine another thread draws with.
#pragma once

#include "base/String.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawingResources.h"
#include "graphics/Icon.h"

#include <memory>
#include <mutex>
#include <vector>

namespace Galdrimon
{

class MInputStream;

class CBitmapIcon : public CIcon
{
public:
    // Keeps bytes start..end-1 of the stream (its position is restored) followed by
    // "</svg>", to be drawn at width x height with the hot spot and auxiliary point given
    // by four dimension texts (hot-spot x and y, auxiliary x and y; at most 8 units each,
    // longer ones are cut). Throws 15 when start >= end and 3 when the stream holds fewer
    // bytes than asked, or the stream's own codes.
    CBitmapIcon(std::shared_ptr<CDrawingResources> engine, MInputStream& stream, int64_t start, int64_t end,
                int32_t width, int32_t height, const MString* const dimensions[4]);
    // Takes over a bitmap: hotSpot is the anchor's position on it, in pixels from its top
    // left. No SVG text. Throws 15 for a null bitmap.
    CBitmapIcon(std::unique_ptr<CBitmap> bitmap, const TPoint& hotSpot, const TPoint& auxPoint);

    // Draws the bitmap with its hot spot at point: as it is, at alpha 255, or, with a tint
    // of non-zero alpha, as coverage in the tint.
    int32_t Draw(CGraphicsContext& context, const TPoint& point, TColor tint) override;
    // The label buffer's TestBitmap at point - hot spot, with the clip flag.
    int32_t Test(CLabelGraphicsContext& labelContext, const TPoint& point, bool clip) override;
    // (-hotSpot.x, -hotSpot.y, width - hotSpot.x, height - hotSpot.y).
    TRect Bounds() const override;
    TPoint AuxPoint() const override;
    std::shared_ptr<CBitmap> Bitmap() override;
    CBitmapIcon* AsBitmapIcon() override { return this; }
    // Makes the bitmap from the SVG text unless it is there (or has failed before).
    bool Usable() override;
    // The anchor goes to the translation (1/64 pixel) rounded down to whole pixels; the
    // rotation and scale are not applied to a given bitmap. With test set the label buffer
    // is tested (no clipping) first; without test and without unclipped a bitmap not wholly
    // inside param.clip gives 1. With test set and a label buffer that has a label sink the
    // bitmap goes to the sink; otherwise it is drawn into param.context.
    int32_t DrawTransformed(const TIconDrawParam& param, const TTransform& transform) override;
    // The hot spot's x.
    double LeftEdge() const override;

    TPoint HotSpot() const;
    bool HasSvgText() const { return !m_svgText.empty(); }

private:
    // Makes sure the bitmap is there, made from the SVG text through the transform when it
    // is not yet or was made through another: throws 1 when there is neither SVG text nor
    // bitmap, 10 when the SVG text gives no bitmap or a dimension text is malformed, or what
    // the SVG interpreter throws (a text without a typeface loaded, for one). A failure is
    // remembered: later calls throw its code again without trying once more.
    struct TPicture
    {
        std::shared_ptr<CBitmap> bitmap;
        TPoint hotSpot;
    };
    TPicture EnsureBitmap(const TTransform& transform);

    std::shared_ptr<CDrawingResources> m_engine;
    // Guards the bitmap, its transform, the hot spot, the auxiliary point and the failure.
    mutable std::mutex m_mutex;
    std::vector<uint8_t> m_svgText;
    int32_t m_width = 0;
    int32_t m_height = 0;
    std::shared_ptr<CBitmap> m_bitmap;
    TTransform m_transform;
    TTextBuffer<8> m_dimensions[4];
    TPoint m_hotSpot;
    TPoint m_auxPoint;
    // The code of the failure to make the bitmap from the SVG text; 0 while none.
    uint32_t m_failure = 0;
};

} // namespace Galdrimon
