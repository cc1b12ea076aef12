// CGraphicsContext: the abstract drawing surface. Map layers and labels, text, icons, SVG
// images, legends and notices all draw through one. A context holds the drawing state (clip,
// paint, stroke style, background colour), the rectangle it may draw in, an optional bitmap
// that it owns, and a shared reference to the drawing resources of its engine (rasteriser
// and stroke envelope, graphics/DrawingResources.h), which it borrows while drawing.
//
// Units: rectangles and points are whole pixels of the target, x to the right, y downwards,
// (0, 0) the top-left pixel; paths given to FillPath and StrokePath are in 1/64 pixel; line
// widths, blur widths and shadow offsets are pixels. A TTransform applied to a path in 1/64
// pixel has its translation in pixels: it is multiplied by 64 before use and every
// transformed point is rounded half away from zero. A transform equal to the identity counts
// as none wherever a transform is optional.
//
// Results: the drawing operations return an int result code, 0 for success (the label-test
// contexts return 1 for a collision instead); failures of derived contexts are thrown as
// TResult (7 for something they cannot draw) and pass through the base operations.
//
// Threads: a context is used by one thread at a time, and all contexts sharing drawing
// resources draw one at a time.
#pragma once

#include "geometry/ClipRegion.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"
#include "graphics/Bitmap.h"
#include "graphics/DrawingResources.h"
#include "graphics/Paint.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class MPath;
class CTexture;
class CPaintServer;

// The drawing parameters that callers set together.
struct TGraphicsParam
{
    TRect clip;
    TPaint paint;
    TStrokeStyle stroke;
};

// Bits of CGraphicsContext::ChangeFlags. The other bits carry no meaning; all are set at
// construction so that the first drawing call refreshes every cached value.
enum : uint32_t
{
    KClipChanged = 1,
    KPaintChanged = 2,
    KShadowChanged = 4,
    KBackgroundChanged = 8
};

// The path transform of a TTransform: its translation, given in pixels, multiplied by 64.
TTransform PathTransform(const TTransform& transform);
// Null for no transform or the identity, else the transform.
inline const TTransform* EffectiveTransform(const TTransform* transform)
{
    return transform && !(*transform == TTransform()) ? transform : nullptr;
}

class CGraphicsContext
{
public:
    // The drawing resources are shared with the other contexts of an engine; without them
    // the context makes a set of its own. Defaults: clip = bounds, opaque black, no paint server, line width 1, round caps,
    // round joins, miter limit 2, no dashes, transparent background, every change flag set.
    CGraphicsContext(std::shared_ptr<CDrawingResources> engine, const TRect& bounds,
                     std::unique_ptr<CBitmap> bitmap = nullptr);
    virtual ~CGraphicsContext();
    CGraphicsContext(const CGraphicsContext&) = delete;
    CGraphicsContext& operator=(const CGraphicsContext&) = delete;

    // --- Virtual operations ---

    // Draws a bitmap with its top-left pixel at a point.
    virtual int32_t DrawBitmap(const CBitmap& bitmap, const TPoint& topLeft) = 0;
    // Fills a path (1/64 pixel, non-zero winding) with the current paint.
    virtual int32_t FillPath(const MPath& path) = 0;
    // Draws a texture through a transform (texture pixels to target pixels) moved by origin.
    virtual int32_t DrawTexture(const CTexture& texture, const TPointFP& origin, const TTransform& transform) = 0;
    // Empties whatever the context draws into.
    virtual void Clear() = 0;
    // The owned bitmap, or null.
    virtual CBitmap* Bitmap() { return m_bitmap.get(); }
    // Fills a rectangle; the base fills it as a path.
    virtual int32_t FillRect(const TRect& rect);
    virtual bool IsPerspective() const { return false; }
    // Maps a point of the drawing space to the target (fractionalBits 6: 1/64 pixel, any
    // other value: pixels). The base leaves it and returns 0.
    virtual int32_t TransformPoint(TPointFP& point, int32_t fractionalBits);
    virtual int32_t TransformPoint3D(double& x, double& y, double& z);
    // Maps a target point back into the drawing space; the base does nothing.
    virtual void InverseTransformPoint(TPointFP& point, int32_t fractionalBits);
    // Turns perspective on or off and returns the previous setting; the base stores nothing.
    virtual bool SetPerspective(bool on);
    virtual TRect Bounds() const { return m_bounds; }
    // Strokes a path (1/64 pixel) with the current stroke style and paint: dashed through
    // DrawDashedStroke when the style has a dash array, else widened into the engine's
    // envelope and filled. Without a transform and with clipToStrokeBox, the line is first
    // cut to the stroke clip box. With a transform the stroke is built in the path's own
    // units and transformed with it, so a scaling transform scales the width.
    virtual int32_t StrokePath(const MPath& path, const TTransform* transform, bool clipToStrokeBox);
    // A drop shadow under drawn masks; the base ignores it.
    virtual void SetShadow(TColor color, double blur, const TPointFP& offset);
    // The base gives colour 0, blur 0 and offset (0, 0).
    virtual void GetShadow(TColor& color, double& blur, TPointFP& offset) const;
    // Draws a bitmap recoloured with the pen; the base draws it as DrawBitmap does.
    virtual int32_t DrawBitmapInColor(const CBitmap& bitmap, const TPoint& topLeft);

    // --- State ---

    // The clip, cut to the bounds unless the context is a perspective one (it may become
    // empty); flag KClipChanged when it changes. The stroke clip box follows.
    void SetClip(const TRect& clip);
    // A solid colour; drops any paint server.
    void SetColor(TColor color);
    // Replaces the alpha byte of the colour only; keeps the paint server.
    void SetAlpha(uint32_t alpha);
    void SetPaint(const TPaint& paint);
    // A server makes the colour opaque black; none releases the server and keeps the colour.
    void SetPaintServer(std::shared_ptr<CPaintServer> server);
    // Width, cap, join, miter limit and the shared dash array; sets no change flag.
    void SetStroke(const TStrokeStyle& stroke);
    // Paint, stroke and clip in one call.
    void SetGraphicsParam(const TGraphicsParam& param);
    void SetBackgroundColor(TColor color);

    // --- Shared operations ---

    // Fills the path with the current paint (when it is visible) and strokes it with the
    // border paint (when that is visible), the current paint being put back afterwards. A
    // failed fill is returned at once; otherwise the stroke's result.
    int32_t FillAndStroke(const MPath& path, const TPaint& border, const TTransform* transform);
    // TransformPoint on an integer point, written back rounded half away from zero.
    int32_t TransformRounded(TPoint& point, int32_t fractionalBits);
    // Cuts the path into the dashes of the stroke style and strokes each solid; 0, or 17
    // when the path asks for more dashes than one stroke may make (CDashedStrokeTraverser::
    // MostDashes; those before the limit are drawn). An empty dash array draws nothing. The pattern restarts at every contour and where the
    // line re-enters the clip (grown by the line width); with a transform that clip is taken
    // back into the path's units, and a transform without an inverse draws nothing. Dash and
    // gap lengths are at least 1/16 of a path unit and 1/16 of a pixel.
    int32_t DrawDashedStroke(const MPath& path, const TTransform* transform);

    // --- Read access ---

    const std::shared_ptr<CDrawingResources>& Engine() const { return m_engine; }
    const TGraphicsParam& Param() const { return m_param; }
    const TRect& Clip() const { return m_param.clip; }
    TColor Color() const { return m_param.paint.color; }
    const std::shared_ptr<CPaintServer>& PaintServer() const { return m_param.paint.paintServer; }
    const TStrokeStyle& Stroke() const { return m_param.stroke; }
    TColor BackgroundColor() const { return m_backgroundColor; }
    uint32_t ChangeFlags() const { return m_changeFlags; }
    // The clip grown by the line width rounded, in 1/64 pixel; unbounded with the unbounded
    // clip.
    const TRect& StrokeClipBox() const { return m_strokeClipBox; }

protected:
    void SetChangeFlags(uint32_t flags) { m_changeFlags = flags; }
    void AddChangeFlags(uint32_t flags) { m_changeFlags |= flags; }
    void UpdateStrokeClipBox();
    // The context's clip cut to the owned bitmap's pixels: what span sinks are given, so
    // that nothing is ever written outside the bitmap.
    TRect BitmapClip() const;

    std::shared_ptr<CDrawingResources> m_engine;
    TGraphicsParam m_param;
    TColor m_backgroundColor{0};
    TRect m_bounds;
    uint32_t m_changeFlags = 0xFFFFFFFF;
    std::unique_ptr<CBitmap> m_bitmap;
    TRect m_strokeClipBox = TRect::Unbounded();
    // The stroke clip box as the stroker's clip region, made again only when the box changes.
    TClipRegion m_strokeClipRegion{TRect::Unbounded()};

    friend class CDashedStrokeTraverser;
};

} // namespace Galdrimon
