/*
 * Draws one view of a map onto a target context: the background, then block by block the shapes
 * and the labels of the style layers, and last the notices. Run drives this; Prepare sets the
 * culling rectangle and fills the object store, DrawObjectRuns cuts each stratum into layer
 * groups, and DrawLabels hands gathered entries to LabelObject, whose attempts end in TryLabel.
 * Shapes go straight to the target, while labels collect in a separate label buffer that serves
 * both as the overlap test and as the image composited after each run of layers. m_faces, m_sides
 * and the z test context are scratch state reused from object to object, so they must be set or
 * cleared before each use.
 */
#include "draw/MapDrawer.h"
#include "draw/NoticeManager.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "draw/LabelFormatReader.h"
#include "draw/LabelState.h"
#include "draw/LabelTestContexts.h"
#include "draw/Map.h"
#include "draw/MapDrawParam.h"
#include "draw/MapStore.h"
#include "draw/MapStyle.h"
#include "draw/SixtyFourths.h"
#include "draw/Stroking.h"
#include "geometry/MapTransform.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/GraphicsContext.h"
#include "graphics/Icon.h"
#include "graphics/PaintServer.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Galdrimon
{

namespace
{

// Bits of a line's integer attribute. The border, fill, highlight and label code masks them with
// the layer's roadFlags first, so a bit that the layer does not list has no effect on the style
// chosen there.
constexpr uint32_t KFlagTunnel = 1;
constexpr uint32_t KFlagOneWayForward = 0x10;
constexpr uint32_t KFlagOneWayBackward = 0x20;
constexpr uint32_t KFlagRamp = 0x40;
constexpr uint32_t KFlagBridge = 0x10000;

// The colour of an attribute ("_color", "_border_color"), when the object has it.
bool AttributeColor(const CMapObject& object, const char16_t* key, TColor& color)
{
    const TText attributes = object.StringAttributes();
    const TAttributePosition position = attributes.FindAttribute(TText(key));
    // An empty range means the key is missing. The colour is then left untouched, so a caller must
    // look at the result before it uses the colour.
    if (position.keyStart == position.entryEnd)
        return false;
    color = ColorFromText(attributes.Attribute(TText(key)));
    return true;
}

// The object shortened at its ends (pixels), or the object itself.
const MPath& Truncated(const CMapObject& object, double start, double end, COutline& storage)
{
    // The result refers either to the object itself or to storage. DrawLines passes one outline
    // for line after line, so the reference holds only until the next call with the same storage.
    if (start == 0 && end == 0)
        return object;
    storage = object.Trimmed(start * 64, end * 64);
    return storage;
}

bool HasOverlayBorder(const TLineStyle& line)
{
    // Overlays form a chain linked through next; a style without overlays has a null head and
    // gives false.
    for (const THighlightStyle* k = line.overlays.get(); k; k = k->next.get())
        if (k->borderWidth != 0)
            return true;
    return false;
}

// The paint of a centre line of a tunnel, moved towards white by the tunnel's fade.
TPaint FadedPaint(const TPaint& paint, const TLayerStyle& style, const THighlightStyle& k, uint32_t flags)
{
    // Works on a copy, because the paint passed in belongs to the style and is used again for
    // other lines. Outside a tunnel, or for a highlight that is not a centre line, the paint comes
    // back unchanged.
    if (!k.centreLine || !(flags & KFlagTunnel))
        return paint;
    TPaint faded = paint;
    faded.color.BlendWeighted(TColor(0xFFFFFFFF), style.tunnel.fade);
    return faded;
}

// A point moved by an offset, saturating at the 32-bit limits (heights come from the data).
TPoint Offset(const TPoint& point, const TPoint& offset)
{
    // The sum is formed in 64 bits before it is clamped, so 2147483647 + 10 gives 2147483647
    // instead of a signed overflow.
    auto add = [](int32_t a, int32_t b) { return int32_t(std::clamp<int64_t>(int64_t(a) + b, INT32_MIN, INT32_MAX)); };
    return TPoint(add(point.x, offset.x), add(point.y, offset.y));
}

// Restores the target's perspective switch when the scope ends.
class TPerspectiveOff
{
public:
    explicit TPerspectiveOff(CGraphicsContext& context) : m_context(context), m_old(context.SetPerspective(false)) {}
    ~TPerspectiveOff() { m_context.SetPerspective(m_old); }
    // Copying is ruled out because the destructor of a second object would set the switch once
    // more, at a moment when another value may be wanted.
    TPerspectiveOff(const TPerspectiveOff&) = delete;
    TPerspectiveOff& operator=(const TPerspectiveOff&) = delete;

private:
    CGraphicsContext& m_context;
    bool m_old;
};

// A repeated symbol is drawn on one-way lines only when it is flagged so; never here when
// it is placed like a label.
bool DrawsRepeatedSymbol(const TLineStyle& line, uint32_t flags)
{
    if (!line.symbol || (line.symbolFlags & KSymbolIsLabel))
        return false;
    // One-way means exactly one of the two direction bits. A line with 0x10 is one-way; with both
    // bits (0x30) or neither it is not, and a symbol flagged KSymbolOneWayArrow is then left out.
    // Symbols without that flag are drawn in either case.
    const bool oneWay = ((flags & KFlagOneWayForward) != 0) != ((flags & KFlagOneWayBackward) != 0);
    return oneWay || !(line.symbolFlags & KSymbolOneWayArrow);
}

// Puts the context's paint back when the scope ends.
class TPaintSaver
{
public:
    explicit TPaintSaver(CGraphicsContext& context) : m_context(context), m_paint(context.Param().paint) {}
    ~TPaintSaver() { m_context.SetPaint(m_paint); }
    TPaintSaver(const TPaintSaver&) = delete;
    TPaintSaver& operator=(const TPaintSaver&) = delete;

private:
    CGraphicsContext& m_context;
    // Held by value, since the context's own paint is replaced while icons are drawn.
    TPaint m_paint;
};

double SegmentAngle(const TPoint& from, const TPoint& to)
{
    // The difference is taken in double, so coordinates at opposite ends of the 32-bit range do
    // not overflow. Two equal points have no direction and give 0.
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    return dx == 0 && dy == 0 ? 0 : std::atan2(dy, dx);
}

// The placed-label hook of this thread.
TPlacedLabelHook& PlacedLabelHook()
{
    // Each thread has its own hook, so labels placed by a draw on another thread are not reported
    // to a hook set here.
    thread_local TPlacedLabelHook hook;
    return hook;
}

} // namespace

// Returns the hook that was set before, so that a caller can put it back when it is done.
TPlacedLabelHook SetPlacedLabelHook(TPlacedLabelHook hook)
{
    std::swap(PlacedLabelHook(), hook);
    return hook;
}

// Puts an icon at each end of the contour, turned along the first and the last segment. Fewer than
// two points give no direction, so nothing is drawn and the result is 0. A nonzero result from the
// start icon ends the call before the end icon; DrawBridgeSides uses this to run the same call as
// a collision test on the z test context.
int32_t DrawEndSymbols(CGraphicsContext& context, CLabelGraphicsContext* labelContext, const MContour& contour,
                       CIcon* start, CIcon* end, int32_t flag)
{
    const size_t n = contour.PointCount();
    if (n < 2)
        return 0;
    // An icon whose picture cannot be made is left out.
    if (start && !start->Usable())
        start = nullptr;
    if (end && !end->Usable())
        end = nullptr;
    TIconDrawParam param;
    param.context = &context;
    param.labelContext = labelContext;
    param.clip = context.Bounds();
    param.unclipped = flag != 0;
    // The translations are in 1/64 pixel, the units of the contour and of path icons.
    if (start)
    {
        const TPoint first(contour.PointAt(0));
        TTransform transform;
        transform.Rotate(SegmentAngle(first, TPoint(contour.PointAt(1))));
        transform.Translate(first.x, first.y);
        if (const int32_t result = start->DrawTransformed(param, transform))
            return result;
    }
    if (end)
    {
        const TPoint last(contour.PointAt(n - 1));
        // The end icon is mirrored in x before it is turned: a picture point (10, 5) becomes (-10,
        // 5). With the same icon at both ends of a straight line, the two pictures therefore face
        // each other as mirror images.
        TTransform transform(-1, 0, 0, 1, 0, 0);
        transform.Rotate(SegmentAngle(TPoint(contour.PointAt(n - 2)), last));
        transform.Translate(last.x, last.y);
        return end->DrawTransformed(param, transform);
    }
    return 0;
}

// Bridge wins over ramp, ramp over tunnel, and tunnel over the plain line: flags 0x41 give the
// ramp. LabelObject has its own order, with tunnel before ramp. The result refers into the style,
// which DrawLines relies on when it compares its address with that of the tunnel.
const TLineStyle& LineVariant(const TLayerStyle& style, uint32_t flags)
{
    if (flags & KFlagBridge)
        return style.bridge;
    if (flags & KFlagRamp)
        return style.ramp;
    if (flags & KFlagTunnel)
        return style.tunnel;
    return style.line;
}

CMapDrawer::CMapDrawer(CMap& map, CGraphicsContext* target, const CMapDrawParam* drawParam, bool drawing)
    : m_map(map), m_style(map.SharedStyle()), m_engine(map.Engine()), m_target(target),
      m_labelContext(map.BitmapContext()), m_labelTestContext(map.LabelTestContext()),
      m_zTestContext(map.ZTestContext()), m_drawParam(drawParam), m_drawing(drawing)
{
    const int32_t width = map.Width(), height = map.Height();
    m_pixelRect = TRect(0, 0, width + 1, height + 1);
    // Both rectangles are one pixel larger than the view. A view 256 pixels wide gives 0 to 257
    // pixels here and 0 to 16448 in 1/64 pixel.
    m_displayRect = TRect(0, 0, (width + 1) * 64, (height + 1) * 64);
    m_clipRect = m_displayRect;
    if (target)
    {
        m_targetClip = target->Clip();
        if (target->IsPerspective())
        {
            // In perspective the part of the map that can show is given by the context's bounds
            // rather than by its clip, so the clip and the display region are both taken from
            // there.
            m_targetClip = target->Bounds();
            const TRect b = m_targetClip;
            // A view towards the horizon sees the map surface out to the 32-bit limits: in
            // 1/64 pixel its region saturates there.
            m_displayRect = TRect(SixtyFourthsFromPixel(b.minX), SixtyFourthsFromPixel(b.minY),
                                  SixtyFourthsFromPixel(b.maxX), SixtyFourthsFromPixel(b.maxY));
        }
    }
    if (drawParam)
    {
        m_drawObjects = drawParam->options[KDrawOptionObjects] != 0;
        m_drawLabels = drawParam->options[KDrawOptionLabels] != 0;
    }
    m_scaleDenominator = map.ScaleDenominator();
    m_labelState = std::make_unique<CLabelState>();
    m_extraLabelState = std::make_unique<CLabelState>();
    const TPointFP up = map.LabelUpVector();
    // The label states are told only of a vector other than (0, 1), so the vector they start with
    // has to mean the same as (0, 1). Both get it, since a main label and its extra label belong
    // to the same view.
    if (up.x != 0 || up.y != 1)
    {
        m_labelState->SetUpVector(up);
        m_extraLabelState->SetUpVector(up);
    }
}

// Defined here, where CLabelState is a complete type, because the two label states are destroyed
// with the drawer.
CMapDrawer::~CMapDrawer() = default;

const CStyleLayer& CMapDrawer::Layer(const CMapLayerList& list) const
{
    // The index is not checked here: the lists have to come from a store built with the same style
    // as m_style.
    return *m_style->layers[size_t(list.LayerIndex())];
}

void CMapDrawer::Run()
{
    // An empty view or clip leaves before Prepare, so no store is built and the notices are not
    // drawn either.
    if (m_map.Width() <= 0 || m_map.Height() <= 0 || m_targetClip.IsEmpty())
        return;
    Prepare();
    const auto& layers = m_style->layers;
    const size_t count = layers.size();
    // A negative firstRoadLayer means there are no road layers; using the count instead makes the
    // second DrawObjectRuns call below get an empty range.
    const size_t road = m_style->firstRoadLayer >= 0 ? size_t(m_style->firstRoadLayer) : count;
    size_t first = 0;
    while (first < count)
    {
        size_t end = first;
        while (end < count && layers[end]->kind != KStyleLayerStratum)
            end++;
        // A block takes in the stratum layer that closes it. With 10 layers and a stratum layer at
        // index 6 the blocks are 0 to 7 and 7 to 10, ends excluded. The labels of a block are
        // drawn before the shapes of the next, so later shapes can cover them.
        end = std::min(end + 1, count);
        if (m_drawObjects)
        {
            DrawObjectRuns(first, std::min(road, end));
            // The block is split at the first road layer because DrawObjectRuns goes through all
            // strata on each call: the layers below the roads are finished in every stratum before
            // a road is drawn. With roads from 4, block 0 to 7 gives 0 to 4 and 4 to 7; block 7 to
            // 10 gives an empty first range and then 7 to 10.
            DrawObjectRuns(std::max(first, road), end);
        }
        if (m_drawLabels)
            DrawLabels(first, end);
        first = end;
    }
    DrawNotices();
}

void CMapDrawer::DrawNotices()
{
    if (!m_target || !m_map.NoticeManager())
        return;
    m_map.NoticeManager()->ForEach(
        [this](CNotice& notice) {
            const auto [bitmap, position] = notice.Draw(m_map);
            if (!bitmap)
                return;
            // A label sink takes the notice in place of the target. The rectangle handed over has
            // no extent and marks just the position, so the size has to be read from the bitmap.
            if (m_labelContext.labelSink)
                m_labelContext.labelSink->HandleLabel(*bitmap, TRect(position.x, position.y, position.x, position.y),
                                                      position);
            else
                m_target->DrawBitmap(*bitmap, position);
        },
        1);
}

void CMapDrawer::Prepare()
{
    m_labelContext.ClearDrawn();
    // Taken once: the shape reach follows it and a new store reads by it.
    const TRect drawnMapRect = DrawnMapRect();
    // An empty reach switches culling off: ShapeReachesTarget then answers true for any path. It
    // stays empty when DrawnMapRect finds nothing to limit, such as in perspective or when the
    // clip covers the whole view.
    m_shapeReach = TRect();
    if (!drawnMapRect.IsEmpty())
    {
        // Computed in 64 bits so that growing a clip near the integer limits cannot overflow. A
        // clip from 0 to 256 with a largest extent of 10 pixels reaches from -12 to 268 pixels,
        // which is -768 to 17152 in 1/64 pixel.
        const int64_t grow = int64_t(m_style->maximumExtentInPixels) + 2;
        m_shapeReach =
            TRect(SixtyFourthsFromPixel(m_targetClip.minX - grow), SixtyFourthsFromPixel(m_targetClip.minY - grow),
                  SixtyFourthsFromPixel(m_targetClip.maxX + grow), SixtyFourthsFromPixel(m_targetClip.maxY + grow));
    }
    // A store that is already there is used again, so a repeated Prepare does not collect the
    // objects a second time.
    if (!m_store)
    {
        const TMapTransform& transform = m_map.Transform();
        TRectFP rect =
            transform.DisplayRectToMapRectDouble(TRectFP{double(m_displayRect.minX), double(m_displayRect.minY),
                                                         double(m_displayRect.maxX), double(m_displayRect.maxY)},
                                                 true);
        // Objects just outside the view can still show inside it through wide strokes, icons or
        // labels, so the collected region is grown by the largest extent of the style in map
        // units.
        const double margin = m_style->maximumExtentInMapUnits;
        rect.minX -= margin;
        rect.minY -= margin;
        rect.maxX += margin;
        rect.maxY += margin;
        m_store = std::make_shared<CMapStore>(m_map, m_drawParam, rect, m_drawing, drawnMapRect);
        if (!m_drawParam || m_drawParam->options[KDrawOptionLabels])
            m_store->CombinePoints(TRect(RoundToInt32(rect.minX), RoundToInt32(rect.minY), RoundToInt32(rect.maxX),
                                         RoundToInt32(rect.maxY)),
                                   transform);
    }
    // Without a target the store is still complete at this point, which is what a caller that does
    // not paint needs; only the background is left out.
    if (!m_target)
        return;
    DrawBackground();
    m_target->SetBackgroundColor(m_style->background.color);
}

TRect CMapDrawer::DrawnMapRect() const
{
    // Only a flat target clipped to less than the view (a tile inside its label margin)
    // leaves objects that are collected for their labels alone.
    if (!m_target || m_target->IsPerspective() || !m_drawObjects)
        return TRect();
    const TRect& clip = m_targetClip;
    if (clip.IsEmpty() || (clip.minX <= 0 && clip.minY <= 0 && clip.maxX >= m_map.Width() && clip.maxY >= m_map.Height()))
        return TRect();
    // The clip grown by the largest extent of a style and two pixels for anti-aliasing and
    // rounding: nothing drawn from an object whose box misses it reaches the clip.
    const double grow = double(m_style->maximumExtentInPixels) + 2;
    const TRectFP display{(clip.minX - grow) * 64, (clip.minY - grow) * 64, (clip.maxX + grow) * 64,
                          (clip.maxY + grow) * 64};
    const TRectFP map = m_map.Transform().DisplayRectToMapRectDouble(display, true);
    const double limit = 2147483647.0;
    // The test is written as a negation so that a NaN from the transform fails it too. An empty
    // rectangle means no limit, so a region that does not fit 32 bits costs speed but loses no
    // objects.
    if (!(map.minX >= -limit && map.minY >= -limit && map.maxX <= limit && map.maxY <= limit))
        return TRect();
    // Rounded outwards, 10.7 down to 10 and 20.2 up to 21, so an object that just touches the edge
    // stays in.
    return TRect(int32_t(std::floor(map.minX)), int32_t(std::floor(map.minY)), int32_t(std::ceil(map.maxX)),
                 int32_t(std::ceil(map.maxY)));
}

// Compares bounding boxes in 1/64 pixel, so a path whose box overlaps may still miss the target,
// but one that is refused cannot reach it. The comparisons include equality: a horizontal or
// vertical line has a box without height or width and would be lost if the overlap had to have an
// area.
bool CMapDrawer::ShapeReachesTarget(const MPath& path) const
{
    if (m_shapeReach.IsEmpty())
        return true;
    const TRect box = path.Bounds();
    return box.maxX >= m_shapeReach.minX && box.minX <= m_shapeReach.maxX && box.maxY >= m_shapeReach.minY &&
           box.minY <= m_shapeReach.maxY;
}

void CMapDrawer::DrawBackground()
{
    CGraphicsContext& target = *m_target;
    const bool clear = !m_drawParam || m_drawParam->options[KDrawOptionClearFirst];
    const bool draw = m_drawObjects && (!m_drawParam || m_drawParam->options[KDrawOptionBackground]);
    if (!draw)
    {
        if (clear)
            target.Clear();
        return;
    }
    TPaint paint = m_style->background;
    // When the map has an extent layer, a visible border paint takes the place of the background
    // paint for the whole fill.
    if (m_map.HasMapExtentLayer() && m_style->border.IsVisible())
        paint = m_style->border;
    if (!paint.IsVisible())
    {
        if (clear)
            target.Clear();
        return;
    }
    // A paint server or an alpha below 255 may let old pixels show through, so the target is
    // cleared first in those cases. An opaque colour covers everything in the box, and the clear
    // is saved.
    bool opaque = !paint.paintServer && paint.color.Alpha() == 255;
    TRect box = m_targetClip;
    if (m_drawParam && m_drawParam->options[KDrawOptionBackgroundInExtent])
    {
        const TRectFP visible = m_map.DisplayBoundsInMapUnits();
        const TRectFP extent = m_map.MapExtent();
        const bool inside = visible.minX >= extent.minX && visible.minY >= extent.minY && visible.maxX <= extent.maxX &&
                            visible.maxY <= extent.maxY;
        if (!inside)
        {
            const TRectFP r{std::max(visible.minX, extent.minX), std::max(visible.minY, extent.minY),
                            std::min(visible.maxX, extent.maxX), std::min(visible.maxY, extent.maxY)};
            const TMapTransform& transform = m_map.Transform();
            // All four corners are projected, because under rotation or perspective any of them
            // can be the outermost one. The infinities make the first corner set all four limits.
            double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
            for (const TPointFP corner : {TPointFP(r.minX, r.minY), TPointFP(r.maxX, r.minY), TPointFP(r.maxX, r.maxY),
                                          TPointFP(r.minX, r.maxY)})
            {
                TPointFP p = transform.MapToDisplayDouble(corner, false);
                // A corner that cannot be projected ends the draw with an exception;
                // TransformPoint works on the point in place, and 0 means success.
                if (!std::isfinite(p.x) || !std::isfinite(p.y) || target.TransformPoint(p, 0) != 0)
                    throw TResult(KErrorProjectionOverflow);
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            TRect pixels(RoundToInt32(x0), RoundToInt32(y0), RoundToInt32(x1), RoundToInt32(y1));
            pixels.Intersection(m_targetClip);
            box = pixels;
            opaque = false; // the area outside the extent is cleared
        }
    }
    if (!opaque && clear)
        target.Clear();
    if (box.IsEmpty())
        return;
    target.SetPaint(paint);
    // The box is already in target pixels, since the corners went through TransformPoint above.
    // With the perspective left on, the fill would be projected a second time.
    TPerspectiveOff flat(target);
    target.FillRect(box);
}

void CMapDrawer::DrawObjectRuns(size_t first, size_t end)
{
    if (first >= end || !m_store || !m_target)
        return;
    const auto& layers = m_style->layers;
    for (const TMapStratum& stratum : m_store->Strata())
    {
        const auto& lists = stratum.lists;
        size_t i = 0;
        // The skipping here and the group search below rely on the lists of a stratum being in
        // ascending order of layer index.
        while (i < lists.size() && lists[i]->LayerIndex() < first)
            i++;
        while (i < lists.size() && lists[i]->LayerIndex() < end)
        {
            // Neighbouring layers of the style with the same group number are drawn as one, so
            // that the borders of their lines all lie below their fills. If layers 4, 5 and 6
            // share a group and the stratum has lists for 4 and 6, both lists go into one
            // DrawLayerGroup call.
            size_t last = size_t(lists[i]->LayerIndex());
            const int32_t group = layers[last]->group;
            while (last + 1 < layers.size() && layers[last + 1]->group == group)
                last++;
            size_t j = i + 1;
            // The caller's end also cuts a group, so it does not run across the start of the roads
            // or the end of a block; the rest forms a group of its own in the next call.
            while (j < lists.size() && lists[j]->LayerIndex() <= last && lists[j]->LayerIndex() < end)
                j++;
            DrawLayerGroup(stratum, i, j);
            i = j;
        }
    }
}

void CMapDrawer::SetStroke(double width, int32_t cap, const std::shared_ptr<const CDashArray>& dashes)
{
    // Setting a stroke is skipped when nothing would change, as many objects in a row share a
    // style. Dash arrays are compared by pointer, so an equal array held elsewhere just causes the
    // stroke to be set again.
    const TStrokeStyle& current = m_target->Stroke();
    if (current.lineWidth == width && current.cap == cap && current.join == KStrokeJoinRound &&
        current.miterLimit == 2.0 && current.dashArray == dashes)
        return;
    TStrokeParameters shape;
    shape.lineWidth = width;
    shape.cap = cap;
    shape.join = KStrokeJoinRound;
    shape.miterLimit = 2.0;
    m_target->SetStroke(TStrokeStyle(shape, dashes));
}

void CMapDrawer::DrawLayerGroup(const TMapStratum& stratum, size_t firstEntry, size_t endEntry)
{
    CGraphicsContext& target = *m_target;
    target.SetClip(m_targetClip);
    const bool extrudeOption = !m_drawParam || m_drawParam->options[KDrawOptionExtruded];
    bool hasLines = false;
    for (size_t e = firstEntry; e < endEntry; e++)
    {
        const CMapLayerList& list = *stratum.lists[e];
        const CStyleLayer& layer = Layer(list);
        hasLines = hasLines || list.HasType(KMapObjectLine);
        for (size_t s = 0; s < list.SubStyleCount(); s++)
        {
            const TLayerStyle& style = StyleOfSubStyle(layer, s);
            const TStoreObjects& polygons = list.Objects(s, KMapObjectPolygon);
            if (!polygons.empty())
            {
                const bool fillVisible = style.polygonFill.IsVisible();
                const bool borderVisible = style.polygonBorderWidth != 0 && style.polygonBorder.IsVisible();
                const bool extrude = style.height && extrudeOption;
                // Faces are collected over all polygons of one sub-style and sorted together at
                // the end, so that the walls and roofs of neighbouring buildings overlap in the
                // right order.
                m_faces.clear();
                for (const auto& object : polygons)
                {
                    if (extrude)
                    {
                        const double top = object->TopHeight(), bottom = object->BottomHeight();
                        // Remembers where the faces of this object begin, so that its own colour
                        // goes to them and not to those of the objects before it.
                        const size_t firstFace = m_faces.size();
                        // When extrusion returns false, the polygon is drawn flat by the code
                        // below. This depends on both extrude methods adding no faces in that
                        // case; otherwise the building would appear twice.
                        if (top > bottom && (target.IsPerspective() ? ExtrudePolygonPerspective(*object, top, bottom)
                                                                    : ExtrudePolygon(*object, top, bottom)))
                        {
                            // A building keeps its own colour when extruded, as it does flat.
                            TColor own;
                            if (AttributeColor(*object, u"_color", own))
                                for (size_t f = firstFace; f < m_faces.size(); f++)
                                {
                                    m_faces[f].hasColor = true;
                                    m_faces[f].color = own;
                                }
                            continue;
                        }
                    }
                    // The culling comes after the extrusion on purpose: a raised roof is shifted
                    // away from its footprint and can reach the target when the footprint does
                    // not.
                    if (!ShapeReachesTarget(*object))
                        continue;
                    TColor color;
                    if (fillVisible)
                    {
                        if (AttributeColor(*object, u"_color", color))
                            target.SetPaint(TPaint(color));
                        else
                            target.SetPaint(style.polygonFill);
                        target.FillPath(*object);
                    }
                    if (borderVisible)
                    {
                        if (AttributeColor(*object, u"_border_color", color))
                            target.SetPaint(TPaint(color));
                        else
                            target.SetPaint(style.polygonBorder);
                        // A dashed border gets butt caps, because round caps would lengthen each
                        // dash by half the border width at both ends and eat into the gaps.
                        SetStroke(style.polygonBorderWidth, style.polygonDashArray ? KStrokeCapButt : KStrokeCapRound,
                                  style.polygonDashArray);
                        target.StrokePath(*object, nullptr, true);
                    }
                }
                if (!m_faces.empty())
                    DrawExtrudedFaces(style);
            }
            for (const auto& object : list.Objects(s, KMapObjectArray))
            {
                const CBitmap* data = object->ArrayData();
                const TTransform* arrayTransform = object->ArrayTransform();
                if (!data || !arrayTransform || data->Width() == 0 || data->Height() == 0)
                    continue;
                TTransform transform = *arrayTransform;
                transform.Concat(m_map.Transform().Forward());
                // The array's own transform leads to map units and the map's transform to 1/64
                // pixel; this last step gives the pixels used for drawing, so 640 becomes 10.
                transform.Scale(1.0 / 64, 1.0 / 64);
                target.SetPaint(style.polygonFill);
                const CBitmapTexture texture(data);
                target.DrawTexture(texture, TPointFP(0, 0), transform);
            }
        }
    }
    // Lines wait until the polygons and arrays of the whole group are done, so no area of the
    // group covers a line of it.
    if (hasLines)
        DrawLines(stratum, firstEntry, endEntry);
}

void CMapDrawer::DrawLines(const TMapStratum& stratum, size_t firstEntry, size_t endEntry)
{
    CGraphicsContext& target = *m_target;
    COutline truncated;

    // Bridges: their areas are marked on the z buffer of their level, then each side is drawn
    // unless it would run into another bridge of that level or above.
    for (size_t e = firstEntry; e < endEntry; e++)
    {
        const CMapLayerList& list = *stratum.lists[e];
        const CStyleLayer& layer = Layer(list);
        if (!(uint32_t(layer.roadFlags) & KFlagBridge))
            continue;
        m_zTestContext.level = list.Level() + 1;
        // Mode 1 marks the z buffer, while mode 0, which DrawBridgeSides sets, tests against it.
        m_zTestContext.mode = 1;
        // The first round marks every bridge and ramp of the list and the second draws the sides.
        // In a single round a side would be tested just against the bridges that happened to come
        // before it.
        for (int round = 0; round < 2; round++)
            for (size_t s = 0; s < list.SubStyleCount(); s++)
            {
                const TLayerStyle& style = StyleOfSubStyle(layer, s);
                if (!(style.bridge.bridgeBorderWidth > 0 || style.ramp.bridgeBorderWidth > 0))
                    continue;
                for (const auto& object : list.Objects(s, KMapObjectLine))
                {
                    const uint32_t attribute = object->IntegerAttribute();
                    if (!(attribute & (KFlagBridge | KFlagRamp)))
                        continue;
                    if (round == 0)
                    {
                        m_zTestContext.mode = 1;
                        m_zTestContext.level = list.Level() + 1;
                        TStrokeParameters shape;
                        shape.lineWidth = style.line.width;
                        shape.cap = KStrokeCapRound;
                        m_zTestContext.SetStroke(TStrokeStyle(shape));
                        m_zTestContext.StrokePath(*object, nullptr, false);
                    }
                    else
                        DrawBridgeSides(*object, attribute & uint32_t(layer.roadFlags), style, list.Level());
                }
            }
    }

    // Borders, all of them before any fill; always solid.
    bool anyOverlays = false;
    for (size_t e = firstEntry; e < endEntry; e++)
    {
        const CMapLayerList& list = *stratum.lists[e];
        const CStyleLayer& layer = Layer(list);
        for (size_t s = 0; s < list.SubStyleCount(); s++)
        {
            const TStoreObjects& lines = list.Objects(s, KMapObjectLine);
            if (lines.empty())
                continue;
            const TLayerStyle& style = StyleOfSubStyle(layer, s);
            // This looks at the plain line, so a zero border width there also leaves out the
            // borders of the bridge, ramp and tunnel variants of the sub-style.
            if (style.line.borderWidth == 0)
                continue;
            for (const auto& object : lines)
            {
                const uint32_t flags = object->IntegerAttribute() & uint32_t(layer.roadFlags);
                const TLineStyle& line = LineVariant(style, flags);
                if (!line.border.IsVisible())
                    continue;
                // An undashed line needs a width of at least 2 pixels and a border of at least 0.5
                // to get its border: width 2 with 0.5 is drawn, width 1.5 with 0.5 is not. A
                // dashed line gets it at any width.
                if (!(line.dashArray || (line.width >= 2.0 && line.borderWidth >= 0.5)))
                    continue;
                // Borders are stroked solid, so beneath a dashed tunnel the border would fill the
                // gaps as an unbroken band. It is left out when the dashes belong to the tunnel
                // alone.
                if (&line == &style.tunnel && line.dashArray && !style.line.dashArray)
                    continue;
                if (!ShapeReachesTarget(*object))
                    continue;
                const bool truncation = line.truncationAtStart != 0 || line.truncationAtEnd != 0;
                // The border is stroked at the full line width and the narrower fill later covers
                // its middle. Butt caps are used for shortened lines, as a round cap would add
                // length to the end that was just trimmed, and for lines above level 0.
                SetStroke(line.width, truncation || list.Level() > 0 ? KStrokeCapButt : KStrokeCapRound, nullptr);
                TColor color;
                if (AttributeColor(*object, u"_border_color", color))
                    target.SetPaint(TPaint(color));
                else
                    target.SetPaint(line.border);
                target.StrokePath(Truncated(*object, line.truncationAtStart, line.truncationAtEnd, truncated), nullptr,
                                  true);
            }
        }
    }

    // Fills.
    for (size_t e = firstEntry; e < endEntry; e++)
    {
        const CMapLayerList& list = *stratum.lists[e];
        const CStyleLayer& layer = Layer(list);
        for (size_t s = 0; s < list.SubStyleCount(); s++)
        {
            const TStoreObjects& lines = list.Objects(s, KMapObjectLine);
            if (lines.empty())
                continue;
            const TLayerStyle& style = StyleOfSubStyle(layer, s);
            for (const auto& object : lines)
            {
                const uint32_t flags = object->IntegerAttribute() & uint32_t(layer.roadFlags);
                const TLineStyle& line = LineVariant(style, flags);
                // Noted before the test that may skip the line, so a line with nothing of its own
                // to draw still brings on the highlight passes.
                anyOverlays = anyOverlays || line.overlays;
                // The border lies inside the line's width: width 10 with a border of 2 leaves a
                // fill of 6, and 2 pixels of the border stroke stay visible on each side.
                const double width = line.borderWidth > 0 ? line.width - 2 * line.borderWidth : line.width;
                TColor color;
                const bool ownColor = AttributeColor(*object, u"_color", color);
                const bool repeated = DrawsRepeatedSymbol(line, flags);
                const bool ends = (line.startSymbol || line.endSymbol) && !(line.symbolFlags & KSymbolIsLabel);
                // Missing the target switches off the stroke alone. Symbols are still worked out
                // below, since they also leave marks in the label context.
                const bool stroke = width > 0 && (ownColor || line.fill.IsVisible()) && ShapeReachesTarget(*object);
                if (!stroke && !repeated && !ends)
                    continue;
                const MPath& path = Truncated(*object, line.truncationAtStart, line.truncationAtEnd, truncated);
                if (stroke)
                {
                    const bool truncation = line.truncationAtStart != 0 || line.truncationAtEnd != 0;
                    SetStroke(width, line.dashArray || truncation ? KStrokeCapButt : KStrokeCapRound, line.dashArray);
                    target.SetPaint(ownColor ? TPaint(color) : line.fill);
                    target.StrokePath(path, nullptr, true);
                }
                if (repeated && line.symbol->Usable())
                {
                    TPaintSaver paint(target);
                    DrawIconsAlongPath(*line.symbol, target, &m_labelContext, path, (flags & KFlagOneWayBackward) != 0,
                                       line.symbolFlags, line.symbolInterval);
                }
                if (ends)
                {
                    TPaintSaver paint(target);
                    for (size_t i = 0; i < path.ContourCount(); i++)
                        DrawEndSymbols(target, &m_labelContext, path.ContourAt(i), line.startSymbol.get(),
                                       line.endSymbol.get(), 1);
                }
            }
        }
    }

    // The first pass draws the highlight borders of the whole group, the second the fills and
    // symbols, so where highlights cross, the border of one does not cut through the fill of
    // another.
    if (anyOverlays)
    {
        DrawHighlights(stratum, firstEntry, endEntry, true, false, false);
        DrawHighlights(stratum, firstEntry, endEntry, false, true, true);
    }
}

void CMapDrawer::DrawHighlights(const TMapStratum& stratum, size_t firstEntry, size_t endEntry, bool borders,
                                bool fills, bool symbols)
{
    for (size_t e = firstEntry; e < endEntry; e++)
    {
        const CMapLayerList& list = *stratum.lists[e];
        const CStyleLayer& layer = Layer(list);
        for (size_t s = 0; s < list.SubStyleCount(); s++)
        {
            const TLayerStyle& style = StyleOfSubStyle(layer, s);
            // In a pass for borders alone, a sub-style whose plain line has no overlay border is
            // skipped before any of its objects is looked at.
            if (borders && !fills && !symbols && !HasOverlayBorder(style.line))
                continue;
            for (const auto& object : list.Objects(s, KMapObjectLine))
            {
                const uint32_t flags = object->IntegerAttribute() & uint32_t(layer.roadFlags);
                const TLineStyle& line = LineVariant(style, flags);
                if (!line.overlays)
                    continue;
                // Repeated symbols are placed whatever the target shows: they mark the label
                // context.
                const bool reaches = ShapeReachesTarget(*object);
                if (reaches || symbols)
                    DrawLineStrokes(style, line, *object, flags, borders && reaches, fills && reaches, symbols);
            }
        }
    }
}

void CMapDrawer::DrawLineStrokes(const TLayerStyle& style, const TLineStyle& line, const CMapObject& object,
                                 uint32_t flags, bool borders, bool fills, bool symbols)
{
    CGraphicsContext& target = *m_target;
    COutline truncated;
    for (const THighlightStyle* k = line.overlays.get(); k; k = k->next.get())
    {
        // Trimming adds up: a line shortened by 3 pixels with a highlight shortened by 2 loses 5
        // pixels at that end.
        const double start = k->truncationAtStart + line.truncationAtStart;
        const double end = k->truncationAtEnd + line.truncationAtEnd;
        const MPath& path = Truncated(object, start, end, truncated);
        // A highlight beside the line is found by stroking the path at twice the distance and
        // taking one edge of the result. For a distance of -3 the stroke is 6 wide, its edges run
        // 3 pixels from the centre, and the sign chooses side 1.
        const double m = std::fabs(2 * k->distance);
        COutline offset;
        const MPath* strokes = &path;
        if (m != 0)
        {
            size_t side = k->distance >= 0 ? 0 : 1;
            // On a line that is one-way backwards the sides swap, so the highlight keeps its side
            // in relation to the direction of travel and not to the order of the points.
            if (flags & KFlagOneWayBackward)
                side = 1 - side;
            for (size_t i = 0; i < path.ContourCount(); i++)
            {
                // m * 32 is the distance in 1/64 pixel: a distance of 3 gives m = 6 and 192, which
                // is 3 * 64. If the stroke does not yield the side wanted, the simplified centre
                // line is used instead, so the highlight does not vanish.
                const CContour simplified = path.ContourAt(i).Simplified(m * 32);
                StrokePathWithStyle(m_sides, simplified, m);
                if (m_sides.ContourCount() > side)
                    offset.AppendContour(CContour(m_sides.ContourAt(side)));
                else
                    offset.AppendContour(simplified);
            }
            strokes = &offset;
        }
        if (borders && k->borderWidth > 0)
        {
            SetStroke(k->width, KStrokeCapRound, k->dashArray);
            target.SetPaint(FadedPaint(k->border, style, *k, flags));
            target.StrokePath(*strokes, nullptr, true);
        }
        if (fills && k->width > 0)
        {
            const double width = k->borderWidth > 0 ? k->width - 2 * k->borderWidth : k->width;
            // A border of half the width or more leaves nothing to fill: width 4 with a border of
            // 2 gives 0, and the fill is skipped.
            if (width > 0)
            {
                SetStroke(width, KStrokeCapRound, k->dashArray);
                target.SetPaint(FadedPaint(k->fill, style, *k, flags));
                target.StrokePath(*strokes, nullptr, true);
            }
        }
        if (symbols && DrawsRepeatedSymbol(*k, flags) && k->symbol->Usable())
        {
            TPaintSaver paint(target);
            DrawIconsAlongPath(*k->symbol, target, &m_labelContext, *strokes, (flags & KFlagOneWayBackward) != 0,
                               k->symbolFlags, k->symbolInterval);
        }
    }
}

void CMapDrawer::DrawBridgeSides(const CMapObject& object, uint32_t flags, const TLayerStyle& style, int32_t level)
{
    // The flags are already masked by the layer, so a line without the bridge bit left in them is
    // drawn with the ramp's settings.
    const TBridgeStyle& bridge = (flags & KFlagBridge) ? style.bridge : style.ramp;
    if (bridge.bridgeBorderWidth == 0 && bridge.shadowWidth == 0)
        return;
    CGraphicsContext& target = *m_target;
    m_zTestContext.level = level + 1;
    m_zTestContext.mode = 0;
    for (size_t i = 0; i < object.ContourCount(); i++)
    {
        const TContour contour = object.ContourAt(i);
        if (contour.PointCount() < 2)
            continue;
        if (bridge.shadowWidth > 0 && bridge.shadow.IsVisible())
        {
            SetStroke(bridge.shadowWidth, KStrokeCapButt, nullptr);
            target.SetPaint(bridge.shadow);
            // The shadow is the contour itself, shifted; an offset of 1.5 pixels becomes 96 in
            // contour units. It is drawn before the sides and does not depend on whether they pass
            // the collision test.
            const TTransform shift(1, 0, 0, 1, bridge.shadowOffsetX * 64, bridge.shadowOffsetY * 64);
            target.StrokePath(contour, &shift, false);
        }
        if (bridge.bridgeBorderWidth <= 0)
            continue;
        StrokePathWithStyle(m_sides, contour, bridge.bridgeWidth);
        if (m_sides.ContourCount() < 2)
            continue;
        // Copied out of the scratch outline, so the two sides stay intact whatever is stroked
        // while they are tested and drawn.
        const CContour sides[2] = {CContour(m_sides.ContourAt(0)), CContour(m_sides.ContourAt(1))};
        TStrokeParameters shape;
        shape.lineWidth = bridge.bridgeBorderWidth;
        shape.cap = KStrokeCapRound;
        CIcon* icon = bridge.endPathIcon.get();
        // A side is drawn whole or not at all: neither its line nor its end marks may run
        // into a bridge of this level or above. The icons change the stroke and paint, so
        // both are set again for every side.
        for (const CContour& side : sides)
        {
            m_zTestContext.SetStroke(TStrokeStyle(shape));
            if (m_zTestContext.StrokePath(side, nullptr, false) != 0)
                continue;
            if (icon && DrawEndSymbols(m_zTestContext, nullptr, side, icon, icon, 1) != 0)
                continue;
            SetStroke(bridge.bridgeBorderWidth, KStrokeCapRound, nullptr);
            target.SetPaint(bridge.bridgeBorder);
            target.StrokePath(side, nullptr, true);
            if (icon)
            {
                TPaintSaver paint(target);
                DrawEndSymbols(target, &m_labelContext, side, icon, icon, 1);
            }
        }
    }
}

// Adds the visible walls and the roof of a polygon to m_faces for a flat target. It returns false
// before it has added anything when the height would hardly show, and the caller then draws the
// polygon flat.
bool CMapDrawer::ExtrudePolygon(const MPath& polygon, double top, double bottom)
{
    const double p = m_map.Transform().PixelsPerUnit();
    const auto& e = m_map.ExtrusionVector();
    const auto& light = m_map.LightVector();
    // The offset moves the foot along the extrusion vector by the height in pixels, in 1/64 units.
    // With a vector of (0, 1), 0.5 pixels per unit and a height of 20 the roof moves by -640 in y,
    // which is 10 pixels.
    const TPoint topOffset(RoundToInt32(-e[0] * p * top * 64), RoundToInt32(-e[1] * p * top * 64));
    const TPoint bottomOffset =
        bottom == 0 ? TPoint(0, 0)
                    : TPoint(RoundToInt32(-e[0] * p * bottom * 64), RoundToInt32(-e[1] * p * bottom * 64));
    // Less than half a pixel between roof and foot in either direction: drawn flat. The
    // offsets point either way, so their distance counts, not their signed difference.
    if (std::abs(int64_t(topOffset.x) - bottomOffset.x) < 32 && std::abs(int64_t(topOffset.y) - bottomOffset.y) < 32)
        return false;
    int32_t largestKey = INT32_MIN;
    bool anyWall = false;
    TFace roof;
    roof.shade = int32_t(light[2] * 255);
    for (size_t c = 0; c < polygon.ContourCount(); c++)
    {
        const TContour contour = polygon.ContourAt(c);
        const size_t n = contour.PointCount();
        if (n <= 2)
            continue;
        CContour& roofContour = roof.outline.AppendContour();
        roofContour.SetClosed(true);
        // Starting from the last point makes the closing edge the first wall, so the contour does
        // not have to repeat its first point.
        TPoint previous = TPoint(contour.PointAt(n - 1));
        for (size_t i = 0; i < n; i++)
        {
            const TPoint current = TPoint(contour.PointAt(i));
            // A repeated point would give a wall without width; previous stays as it is, so the
            // next distinct point still joins up correctly.
            if (current == previous)
                continue;
            const TPoint corners[4] = {Offset(previous, bottomOffset), Offset(current, bottomOffset),
                                       Offset(current, topOffset), Offset(previous, topOffset)};
            const TContour wall(corners, 4, true);
            // The orientation of the projected wall tells whether its outer side faces the viewer.
            // Walls turned away are left out, as the roof and the front walls would hide them.
            if (wall.IsAnticlockwise())
            {
                TFace face;
                // The key is the lower end of the wall's foot on the screen. Faces are painted in
                // ascending order, so walls further down cover those further up.
                face.key = std::max(corners[0].y, corners[1].y);
                const double dx = double(current.x) - previous.x, dy = double(current.y) - previous.y;
                const double length = std::hypot(dx, dy);
                // The brightness is the light's share along the wall's normal, scaled to 255. For
                // an edge that runs straight along positive y this is light[0] * 255; walls turned
                // away from the light come out negative and are raised to 0 below.
                const double shade =
                    length > 0 ? (dy / length * light[0] - dx / length * light[1]) * 255 : light[0] * 255;
                face.shade = std::max(0, int32_t(shade));
                CContour& outline = face.outline.AppendContour();
                for (const TPoint& corner : corners)
                    outline.AppendPoint(TOutlinePoint(corner.x, corner.y));
                outline.SetClosed(true);
                largestKey = std::max(largestKey, face.key);
                anyWall = true;
                m_faces.push_back(std::move(face));
            }
            // The roof takes a corner from every edge, including those whose wall was left out, so
            // its outline is the whole polygon moved by the top offset.
            roofContour.AppendPoint(TOutlinePoint(corners[2].x, corners[2].y));
            previous = current;
        }
    }
    // One more than the largest wall key puts the roof after all walls of its own building, while
    // a building whose walls lie further down can still be painted over it.
    roof.key = anyWall ? largestKey + 1 : 1;
    m_faces.push_back(std::move(roof));
    return true;
}

// Does the same for a perspective target, but projects each wall corner with its height, so the
// faces end up in target pixels. A false result again means that m_faces has not been touched.
bool CMapDrawer::ExtrudePolygonPerspective(const MPath& polygon, double top, double bottom)
{
    CGraphicsContext& target = *m_target;
    const double p = m_map.Transform().PixelsPerUnit();
    if (p * top - p * bottom < 1)
        return false;
    const auto& light = m_map.LightVector();
    // Faces are gathered here first, because a corner of a later edge may fail to project. They
    // move to m_faces only when the whole polygon has succeeded, so no half building is left
    // behind.
    std::vector<TFace> faces;
    TFace roof;
    int32_t largestKey = INT32_MIN;
    bool anyWall = false;
    for (size_t c = 0; c < polygon.ContourCount(); c++)
    {
        const TContour contour = polygon.ContourAt(c);
        const size_t n = contour.PointCount();
        if (n <= 2)
            continue;
        CContour& roofContour = roof.outline.AppendContour();
        roofContour.SetClosed(true);
        TPoint previous = TPoint(contour.PointAt(n - 1));
        for (size_t i = 0; i < n; i++)
        {
            const TPoint current = TPoint(contour.PointAt(i));
            // Corners: previous and current at the bottom and at the top height, in pixels.
            double x[4] = {previous.x / 64.0, current.x / 64.0, current.x / 64.0, previous.x / 64.0};
            double y[4] = {previous.y / 64.0, current.y / 64.0, current.y / 64.0, previous.y / 64.0};
            double z[4] = {p * bottom, p * bottom, p * top, p * top};
            for (int k = 0; k < 4; k++)
                if (target.TransformPoint3D(x[k], y[k], z[k]) != 0)
                    return false;
            // Corners 2 and 3 lie above corners 1 and 0. If a top corner comes out with a larger z
            // than its foot, the wall cannot be ordered in the usual way and the polygon is drawn
            // flat.
            if (z[2] > z[1] || z[3] > z[0])
                return false;
            TPoint corners[4];
            for (int k = 0; k < 4; k++)
                corners[k] = TPoint(RoundToInt32(x[k] * 64), RoundToInt32(y[k] * 64));
            const TContour wall(corners, 4, true);
            if (wall.IsAnticlockwise())
            {
                TFace face;
                // Turns the smaller z of the top edge into an integer key with the sign reversed,
                // so a larger z is painted earlier. Values of 0.5 and 0.25 give -262144, from 0.25
                // * 1048576.
                face.key = -std::min(int32_t(z[2] * 1048576), int32_t(z[3] * 1048576));
                const double dx = double(current.x) - previous.x, dy = double(current.y) - previous.y;
                const double length = std::hypot(dx, dy);
                const double shade =
                    length > 0 ? (-dy / length * light[0] + dx / length * light[1]) * 255 : light[0] * 255;
                face.shade = std::max(0, int32_t(shade));
                CContour& outline = face.outline.AppendContour();
                for (const TPoint& corner : corners)
                    outline.AppendPoint(TOutlinePoint(corner.x, corner.y));
                outline.SetClosed(true);
                largestKey = std::max(largestKey, face.key);
                anyWall = true;
                faces.push_back(std::move(face));
            }
            roofContour.AppendPoint(TOutlinePoint(corners[2].x, corners[2].y));
            previous = current;
        }
    }
    // Without a visible wall there is nothing to place the roof after, and it gets a key near the
    // lowest possible, so it is painted before nearly everything else.
    roof.key = anyWall ? largestKey + 1 : -2147483647;
    roof.shade = int32_t(light[2] * 255);
    for (TFace& face : faces)
        m_faces.push_back(std::move(face));
    m_faces.push_back(std::move(roof));
    return true;
}

void CMapDrawer::DrawExtrudedFaces(const TLayerStyle& style)
{
    CGraphicsContext& target = *m_target;
    // The sort has to be stable: faces with equal keys keep the order in which they were added, so
    // the result does not change from one draw to the next.
    std::stable_sort(m_faces.begin(), m_faces.end(), [](const TFace& a, const TFace& b) { return a.key < b.key; });
    const TPaint saved = target.Param().paint;
    // Perspective faces were projected when they were built, so the switch is turned off to keep
    // them from being projected again.
    TPerspectiveOff flat(target);
    const bool fillVisible = style.polygonFill.IsVisible();
    const bool borderVisible = style.polygonBorderWidth != 0 && style.polygonBorder.IsVisible();
    const TPaint border = borderVisible ? style.polygonBorder : TPaint(TColor(0));
    if (borderVisible)
        SetStroke(style.polygonBorderWidth, KStrokeCapRound, nullptr);
    for (const TFace& face : m_faces)
    {
        if (fillVisible)
        {
            TColor color = face.hasColor ? face.color : style.polygonFill.color;
            // The blend target keeps the top byte of the colour and sets the rest to white:
            // 0x80336699 is blended with 0x80FFFFFF. A face therefore gets lighter the more it is
            // turned to the light, without a change in its opacity.
            color.BlendWeighted(TColor(color.value | 0x00FFFFFF), face.shade);
            target.SetColor(color);
        }
        else
            target.SetColor(TColor(0)); // an invisible fill leaves the faces unfilled
        target.FillAndStroke(face.outline, border, nullptr);
    }
    target.SetPaint(saved);
}

void CMapDrawer::DrawLabels(size_t first, size_t end)
{
    if (!m_drawLabels || !m_store || first >= end)
        return;
    // Clears what the objects' symbols and bridges put there; nothing when they put nothing.
    m_labelContext.ClearDrawn();
    const auto& layers = m_style->layers;
    size_t a = first;
    while (a < end)
    {
        // A run ends with the first layer that is not a normal one, or with the last layer of the
        // range, and b is part of it. For layers 0 to 4 with a special one at 2 the runs are 0 to
        // 2 and 3 to 4.
        size_t b = a;
        while (b + 1 < end && layers[b]->kind == KStyleLayerNormal)
            b++;
        std::vector<TLabelEntry> entries;
        m_store->GatherLabelEntries(a, b, entries);
        for (const TLabelEntry& entry : entries)
            DrawObjectLabels(entry);
        // Only a label context that received labels is copied.
        if (m_labelsPlaced && !m_labelContext.labelSink && m_target)
            CompositeLabelBuffer();
        // Clearing between runs means that labels of a later run are not blocked by the marks of
        // an earlier one; the record of duplicate texts in m_placedLabels is not cleared here and
        // spans the runs.
        m_labelContext.ClearDrawn();
        m_labelsPlaced = false;
        a = b + 1;
    }
}

void CMapDrawer::DrawObjectLabels(const TLabelEntry& entry)
{
    const CStyleLayer& layer = *m_style->layers[size_t(entry.list->LayerIndex())];
    const TLayerStyle& style = StyleOfSubStyle(layer, entry.subStyle);
    const TLineStyle& line = style.line;
    const bool marks = style.icon || style.iconAttribute.Length() ||
                       ((line.symbol || line.startSymbol || line.endSymbol) && (line.symbolFlags & KSymbolIsLabel));
    if (!style.hasLabel && !marks)
        return;
    // The layer and the kind are kept in members for the placed-label reports made further down
    // the call chain, and the layer is reset once the entry is done.
    m_labelLayer = &layer;
    const TPlacedLabel::TKind kinds[3] = {TPlacedLabel::EPoint, TPlacedLabel::ELine, TPlacedLabel::EArea};
    const int32_t types[3] = {KMapObjectPoint, KMapObjectLine, KMapObjectPolygon};
    // Points come first, then lines, then areas. Space in the label buffer goes to whoever asks
    // first, so this order is also the priority within an entry.
    for (int32_t k = 0; k < 3; ++k)
    {
        m_labelKind = kinds[k];
        // An object without any text has nothing a label format could show (names are often
        // attributes of their own rather than the object's label).
        for (const auto& object : entry.list->Objects(entry.subStyle, types[k]))
            if (marks || !object->StringAttributes().IsEmpty())
                LabelObject(style, uint32_t(layer.roadFlags), *object);
    }
    m_labelLayer = nullptr;
}

namespace
{

// A label position given by an object as "x,y" in map units: two decimal integers with one
// character between them.
bool GivenLabelPosition(const CMapObject& object, TPoint& position)
{
    // Reads both numbers completely before it sets the position. "120,-45" gives x = 120 with the
    // index at 3, the comma is stepped over, and y = -45 ends at 7, the length of the text.
    const TText value = object.StringAttributes().Attribute(TText(u"_c"));
    const size_t n = value.Length();
    auto number = [&](size_t& i, int32_t& result) {
        const size_t start = i;
        bool negative = false;
        if (i < n && value[i] == '-')
        {
            negative = true;
            ++i;
        }
        int64_t v = 0;
        const size_t digits = i;
        while (i < n && value[i] >= '0' && value[i] <= '9')
        {
            v = v * 10 + (value[i] - '0');
            // Checked after every digit, so the 64-bit value stays far from overflowing however
            // long the text is. As the sign is applied afterwards, the lowest value accepted is
            // -2147483647.
            if (v > int64_t(INT32_MAX))
                return false;
            ++i;
        }
        // No digit was read, as with an empty text or a lone minus sign; the index goes back to
        // where the number began.
        if (i == digits)
        {
            i = start;
            return false;
        }
        result = int32_t(negative ? -v : v);
        return true;
    };
    size_t i = 0;
    int32_t x = 0, y = 0;
    // There has to be a separator and at least one more character: "120," stops here. Which
    // character separates the numbers is not checked.
    if (!number(i, x) || i + 1 >= n)
        return false;
    ++i;
    // Text left over after the second number makes the whole value invalid.
    if (!number(i, y) || i != n)
        return false;
    position = TPoint(x, y);
    return true;
}

} // namespace

void CMapDrawer::LabelObject(const TLayerStyle& style, uint32_t roadFlagMask, const CMapObject& object)
{
    // Lines take the label and line style of their structure: bridge, else tunnel, else ramp.
    const TLabelStyle* labelStyle = &style.label;
    const TLineStyle* lineStyle = &style.line;
    uint32_t roadFlags = 0;
    const int32_t type = object.Type();
    if (type == KMapObjectLine)
    {
        roadFlags = object.IntegerAttribute() & roadFlagMask;
        const std::shared_ptr<TLabelStyle>* structureLabel = nullptr;
        if (roadFlags & KFlagBridge)
        {
            lineStyle = &style.bridge;
            structureLabel = &style.bridge.label;
        }
        else if (roadFlags & KFlagTunnel)
        {
            lineStyle = &style.tunnel;
            structureLabel = &style.tunnel.label;
        }
        else if (roadFlags & KFlagRamp)
        {
            lineStyle = &style.ramp;
            structureLabel = &style.ramp.label;
        }
        // A structure without a label style of its own keeps the plain label, but is still
        // labelled along the line style of the structure.
        if (structureLabel && *structureLabel)
            labelStyle = structureLabel->get();
    }

    CLabelState& main = *m_labelState;
    CLabelState& extra = *m_extraLabelState;
    const CString& defaultFormat = m_style->defaultLabelFormat;
    // The two label states are shared by all objects of the draw, so SetUp has to run before
    // anything is read from them. A state that reports Disabled afterwards has nothing to place
    // for this object.
    main.SetUp(m_map, style, labelStyle, lineStyle, object, defaultFormat);
    const bool useMain = !main.Disabled();
    bool useExtra = false;
    if (labelStyle->next)
    {
        extra.SetUp(m_map, style, labelStyle->next.get(), lineStyle, object, defaultFormat);
        useExtra = !extra.Disabled();
    }
    if (!useMain && !useExtra)
        return;
    if (useMain && useExtra)
    {
        // A pair: the main label searches from one fifth of a path, the extra label from four
        // fifths, and the label placed last marks the object.
        main.pathPosition = 1;
        extra.pathPosition = 2;
        if (!main.allowOtherLabels)
        {
            main.allowOtherLabels = true;
            extra.allowOtherLabels = false;
        }
    }

    TPoint centre;
    bool hasCentre = false;
    // A position given by the object is used for polygons whose label has a onceDistance above 0.
    // It is in map units and is turned into display units before it replaces the centre that would
    // otherwise be searched for.
    if (type == KMapObjectPolygon && labelStyle->onceDistance > 0 && GivenLabelPosition(object, centre))
    {
        centre = m_map.Transform().MapToDisplay(centre, true);
        hasCentre = true;
    }
    const bool iconClip = !m_drawParam || m_drawParam->options[KDrawOptionIconsCutAtEdge];
    // The main label is placed before the extra one; the settings made for a pair above depend on
    // that order.
    CLabelState* const states[2] = {useMain ? &main : nullptr, useExtra ? &extra : nullptr};
    for (CLabelState* state : states)
    {
        if (!state)
            continue;
        switch (type)
        {
        case KMapObjectPoint:
            // Every point of every contour is tried as a label position of its own, so an object
            // of several points can carry several labels.
            for (size_t c = 0; c < object.ContourCount(); ++c)
            {
                const TContour contour = object.ContourAt(c);
                for (size_t i = 0; i < contour.PointCount(); ++i)
                    PlacePointLabel(*state, TPoint(contour.PointAt(i)), iconClip);
            }
            break;
        case KMapObjectLine:
            PlaceLineLabel(*state, object, roadFlags);
            break;
        case KMapObjectPolygon:
            PlacePolygonLabel(*state, object, hasCentre ? &centre : nullptr);
            break;
        default:
            break;
        }
    }
}

// Mode 2 skips the test and reports the place as free; mode 1 sets the last argument of the icon's
// own test and mode 0 leaves it unset. A nonzero result means that the icon may not go there.
int32_t CMapDrawer::TestIcon(CIcon& icon, const TPoint& point, int32_t mode)
{
    if (mode == 2)
        return 0;
    return icon.Test(m_labelContext, point, mode == 1);
}

int32_t CMapDrawer::PlaceIcon(CIcon& icon, const TPoint& point, TColor tint, int32_t mode)
{
    if (const int32_t result = TestIcon(icon, point, mode))
        return result;
    DrawIconToLabels(icon, point, tint);
    return 0;
}

int32_t CMapDrawer::DrawIconToLabels(CIcon& icon, const TPoint& point, TColor tint)
{
    const TRect b = icon.Bounds();
    const TRect box(point.x + b.minX, point.y + b.minY, point.x + b.maxX, point.y + b.maxY);
    if (TPlacedLabelHook& hook = PlacedLabelHook())
    {
        TPlacedLabel drawn;
        drawn.kind = TPlacedLabel::EIcon;
        if (m_labelLayer)
            drawn.layer.assign(m_labelLayer->name.View());
        drawn.glyphs.push_back(box);
        hook(drawn);
    }
    if (MLabelSink* sink = m_labelContext.labelSink)
    {
        if (!box.IsEmpty())
        {
            // The sink gets a bitmap that holds just this icon, so the drawing point is moved by
            // the box's corner. With bounds of -8 to 8 and a point at (100, 50) the box starts at
            // (92, 42) and the icon is drawn at (8, 8).
            C32BitColorBitmapGraphicsContext iconContext(m_labelContext.Engine(), int32_t(box.Width()),
                                                         int32_t(box.Height()));
            icon.Draw(iconContext, TPoint(point.x - box.minX, point.y - box.minY), tint);
            sink->HandleLabel(*iconContext.Bitmap(), box, point);
        }
    }
    m_labelsPlaced = true;
    // Drawn into the label buffer even when a sink has taken the icon, so that labels tried later
    // find its place occupied.
    return icon.Draw(m_labelContext, point, tint);
}

// Brings what is in the label buffer to the target at once and empties it, outside the runs of
// DrawLabels. Later labels are then no longer tested against those already copied.
void CMapDrawer::BlitLabels()
{
    if (!m_drawLabels || !m_target)
        return;
    CompositeLabelBuffer();
    m_labelContext.ClearDrawn();
    m_labelsPlaced = false;
}

void CMapDrawer::CompositeLabelBuffer()
{
    m_target->SetAlpha(255);
    // The buffer is clear outside the box its labels and marks changed: on a flat target
    // only that box is composited, so that the pages of a large buffer that no label
    // reached are never read (a first read of a page costs a page fault) and its
    // transparent rows are not passed over.
    const bool flat = !m_target->IsPerspective();
    const TRect saved = m_target->Clip();
    if (flat)
    {
        TRect clip = saved;
        clip.Intersection(m_labelContext.DrawnBox());
        // Nothing was drawn inside the clip. The clip has not been changed yet at this point, so
        // leaving needs no restoring.
        if (clip.IsEmpty())
            return;
        m_target->SetClip(clip);
    }
    {
        // The buffer is laid out in view pixels, so it is copied without perspective. The inner
        // block ends the switch before the clip is put back.
        TPerspectiveOff off(*m_target);
        m_target->DrawBitmap(m_labelContext.Pixels(), TPoint(0, 0));
    }
    if (flat)
        m_target->SetClip(saved);
}

void CMapDrawer::DrawTextAtPoint(TFont& font, const MString& text, TColor color, const TPoint& point)
{
    if (m_labelContext.labelSink)
    {
        // The text becomes the label of a point of its own, centred on the point.
        CBasicMapObject object(SixtyFourthsFromPixel(point), MakeLayerName("_temp"), nullptr, 0, 0);
        // The text is stored under the key that the label format below names, which is how it gets
        // from the object into the label.
        object.SetStringAttribute(CString("name"), CString(text));
        TLayerStyle layer;
        layer.hasLabel = 1;
        TLabelStyle label;
        label.font = font.Spec();
        label.textColor = color;
        label.textCase = KLabelCaseNone;
        label.labelFormat = CString("name");
        label.position = KLabelPositionPoint;
        label.flags = 0;
        // Declared after the object and the two styles, because the state refers to them; locals
        // are destroyed in reverse order, so they outlive it.
        CLabelState state;
        state.SetUp(m_map, layer, &label, nullptr, object, label.labelFormat);
        if (!state.Disabled())
            PlacePointLabel(state, SixtyFourthsFromPixel(point), true);
        return;
    }
    if (!m_target)
        return;
    CGraphicsContext& target = *m_target;
    const bool perspective = target.SetPerspective(false);
    TTextMetrics metrics;
    // The text is drawn twice: in white at the point, then in its own colour one pixel to the
    // right and down, which leaves a light edge at the upper left on dark ground.
    target.SetColor(TColor(0xFFFFFFFF));
    DrawText(font, &target, text, point, TTextParam(), metrics);
    target.SetColor(color);
    DrawText(font, &target, text, TPoint(point.x + 1, point.y + 1), TTextParam(), metrics);
    target.SetPerspective(perspective);
}

void CMapDrawer::ReportPlacedLabel(const CLabelState& state, uint32_t glyphStart, uint32_t glyphEnd)
{
    TPlacedLabelHook& hook = PlacedLabelHook();
    if (!hook)
        return;
    TPlacedLabel label;
    label.kind = m_labelKind;
    if (m_labelLayer)
        label.layer.assign(m_labelLayer->name.View());
    // The label text can hold formatting marks in the range from KLabelFontBase to
    // KLabelBaselineMark, both included. They are dropped, so the hook sees just the readable
    // characters.
    for (char16_t c : state.labelText.View())
        if (c < KLabelFontBase || c > KLabelBaselineMark)
            label.text.push_back(c);
    const MTypefaceSource& ring = *m_engine;
    // The glyph records lie in a ring, so the index wraps round: with a start two before the size
    // and an end of 1 it visits the last two records and then record 0. Equal indices mean that
    // there are no glyphs.
    for (uint32_t i = glyphStart; i != glyphEnd; i = (i + 1) % MTypefaceSource::KGlyphRingSize)
    {
        const TGlyphRecord& glyph = ring.GlyphRecord(i);
        if (!glyph.bitmap)
            continue;
        label.glyphs.push_back(TRect(glyph.topLeft.x, glyph.topLeft.y, glyph.topLeft.x + int32_t(glyph.bitmap->Width()),
                                     glyph.topLeft.y + int32_t(glyph.bitmap->Height())));
    }
    hook(label);
}

// Tries one label at one position. The text is first drawn into a test context, which records its
// glyphs in the ring; then come the checks for duplicates, band, icon and triangle; only then is
// the label drawn from the recorded glyphs. A nonzero result means that it was refused, and 0 that
// it was placed or that there was nothing to place.
int32_t CMapDrawer::TryLabel(CLabelState& state, const TPointFP& position, const TPoint* iconPoint)
{
    if (!iconPoint && state.drawnText.IsEmpty())
        return 0;
    const TLabelStyle* style = state.labelStyle;
    MTypefaceSource& ring = *m_engine;
    // Has to be read before the test draw, since the records between this index and glyphEnd are
    // the glyphs that DrawInto uses later.
    const uint32_t glyphStart = ring.GlyphRingIndex();
    const TPoint at(RoundToInt32(position.x), RoundToInt32(position.y));

    // The test draw: every glyph is tested against the label buffer and noted in the ring.
    TRect bounds(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    if (!state.drawnText.IsEmpty())
    {
        int32_t result = 0;
        if (state.textBox)
            result = state.textBox->Draw(m_labelTestContext, state.textParam, at, TPoint(), false, &bounds);
        else
        {
            TTextMetrics metrics;
            metrics.bounds = &bounds;
            result = DrawText(state.TextFont(), &m_labelTestContext, state.drawnText, at, state.textParam, metrics);
        }
        // A text without a single glyph has nothing that could collide, so it counts as done and
        // not as refused.
        if (result == KTextResultNoGlyph)
            return 0;
        if (result)
            return result;
    }
    // Only the text's glyphs are the label's: an icon drawn below records glyphs of its own.
    const uint32_t glyphEnd = ring.GlyphRingIndex();

    // Duplicates: the text and the cell of a grid of the duplicate distance, centred on the
    // view, in which its first glyph lies.
    std::u16string key;
    if (style && style->duplicateDistance > 0 && glyphEnd != glyphStart)
    {
        const int64_t d = style->duplicateDistance;
        const TPoint first = ring.GlyphRecord(glyphStart).topLeft;
        // Gives the column of the grid cell. With a width of 257 and a distance of 100 the shift
        // is 78, so a first glyph at x = 150 gives 228 / 100 = 2 and one at x = 30 gives 1; equal
        // texts at those places do not count as duplicates.
        const int64_t cx = ((m_pixelRect.Width() - d) / 2 + first.x) / d;
        const int64_t cy = ((m_pixelRect.Height() - d) / 2 + first.y) / d;
        key.assign(state.labelText.View());
        key.push_back(char16_t(uint16_t(cx)));
        key.push_back(char16_t(uint16_t(cy)));
        if (m_placedLabels.count(key))
            return 1;
    }

    // The band of a fitted or spaced text, tested as a whole and marked at level 1.
    const TTextParam& param = state.textParam;
    // Stretched text leaves gaps between its glyphs. Testing the glyphs one by one would let
    // another label settle in those gaps, so a band along the baseline is tested as well.
    if ((param.flags & KTextFlagFit) || param.letterSpacing > 0 || param.wordSpacing > 0)
    {
        COutline baseline;
        if (param.path)
        {
            const double length = param.path->TotalLength();
            double start = param.start;
            // Finds where the text begins along the path. For a length of 100 and a width of 40,
            // fitted text is centred and starts at 30; backward text with a start of 10 is
            // measured from the other end and starts at 50.
            if (param.flags & KTextFlagFit)
                start = (length - state.width) / 2;
            else if (param.flags & KTextFlagBackward)
                start = length - param.start - state.width;
            CContour sub = param.path->SubContour(start, state.width);
            // The path is relative to the position.
            for (size_t i = 0; i < sub.PointCount(); ++i)
            {
                const TOutlinePoint p = sub.PointAt(i);
                sub.SetPoint(i, TOutlinePoint(RoundToInt32(double(p.x) + double(at.x) * 64),
                                              RoundToInt32(double(p.y) + double(at.y) * 64), p.type));
            }
            baseline.AppendContour(std::move(sub));
        }
        else
        {
            CContour& segment = baseline.AppendContour();
            const TPoint start = SixtyFourthsFromPixel(at);
            segment.AppendPoint(TOutlinePoint(start.x, start.y));
            segment.AppendPoint(TOutlinePoint(RoundToInt32((position.x + state.width) * 64), start.y));
        }
        const int32_t lines = state.textBox ? state.textBox->LineCount() : 1;
        TStrokeStyle band;
        // The band is as wide as the font size plus 2 pixels, once for each line: a 12 pixel font
        // in two lines gives 28.
        band.lineWidth = (double(state.TextFont().PixelSize()) + 2) * lines;
        band.cap = KStrokeCapButt;
        band.join = KStrokeJoinRound;
        band.miterLimit = 2.0;
        // The envelope belongs to the engine and is filled once here, then used both for the test
        // and for the mark, so nothing may stroke into it between the two.
        CEnvelope& envelope = m_labelContext.Engine()->StrokeEnvelope();
        StrokeToEnvelope(envelope, baseline, band);
        if (int32_t result = m_labelTestContext.FillPath(envelope))
            return result;
        m_labelContext.MarkPath(envelope, 1);
    }

    if (style && style->position == KLabelPositionIcon && state.icon && iconPoint)
    {
        // A layer that allows overlaps places its icon without a test. The icon is drawn before
        // the text, so the text lies on top, and a refused icon takes the label with it.
        const int32_t mode = state.layerStyle && state.layerStyle->canOverlap ? 2 : 0;
        if (int32_t result = PlaceIcon(*state.icon, *iconPoint, state.iconColor, mode))
            return result;
    }

    if (state.triangleActive)
    {
        COutline triangle;
        CContour& contour = triangle.AppendContour();
        for (const TPoint& p : state.triangle)
            contour.AppendPoint(TOutlinePoint(p));
        contour.SetClosed(true);
        if (int32_t result = m_labelContext.TestPath(triangle, 1))
            return result;
    }

    // Noted only after all the checks have passed, so that a refused attempt does not block the
    // same text at its next position in the same cell.
    if (!key.empty())
        m_placedLabels.insert(key);

    const bool perspective = m_target ? m_target->SetPerspective(true) : false;
    // Uses the glyphs recorded by the test draw, so the label appears exactly where it was tested.
    // Those records have to be still in the ring.
    const int32_t result = state.DrawInto(m_labelContext, ring, at, bounds, glyphStart, glyphEnd);
    if (m_target)
        m_target->SetPerspective(perspective);
    m_labelsPlaced = true;
    if (result == 0)
        ReportPlacedLabel(state, glyphStart, glyphEnd);
    return result;
}

} // namespace Galdrimon
