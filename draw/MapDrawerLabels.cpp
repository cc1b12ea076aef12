// The label placement of the drawing pass: where the labels of points, lines and polygons
// are tried, each attempt going through CMapDrawer::TryLabel.
#include "draw/Engine.h"
#include "draw/LabelPositions.h"
#include "draw/LabelState.h"
#include "draw/LabelTestContexts.h"
#include "draw/Map.h"
#include "draw/MapDrawer.h"
#include "draw/MapStyle.h"
#include "draw/SixtyFourths.h"
#include "geometry/Outline.h"
#include "geometry/PointTransformer.h"
#include "graphics/CentralPath.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/Icon.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// A search makes at most this many attempts, whatever the number of layouts.
constexpr int32_t KMaxPathAttempts = 10;

// Road flags of one-way roads.
constexpr uint32_t KRoadOneWayForward = 0x10;
// A road counts as one-way when just one of the two bits is set: 0x10 or 0x20 alone does, 0x30 and
// 0 do not. PlaceLineLabel tests this with an exclusive or.
constexpr uint32_t KRoadOneWayBackward = 0x20;

// A perspective point that cannot be shown: the label, icon or line part is left out.
constexpr int32_t KResultNotShown = 5;

// Passes path points (1/64 pixel) through a drawing context's point transform.
class TContextPointTransformer : public MPointTransformer
{
public:
    explicit TContextPointTransformer(CGraphicsContext& context) : m_context(context) {}
    // The context works on a copy, so a point that fails to transform keeps its old coordinates.
    // The context's code travels on as the TResult's code, which lets PlaceLineLabel tell
    // KResultNotShown from other failures. The shift 6 marks the coordinates as 1/64 pixel; pixel
    // points are passed with 0 elsewhere.
    TResult Transform(TOutlinePoint& point, int32_t) override
    {
        TPoint p = point;
        if (const int32_t result = m_context.TransformRounded(p, 6))
            return TResult(uint32_t(result));
        point.x = p.x;
        point.y = p.y;
        return TResult();
    }

private:
    CGraphicsContext& m_context;
};

TPoint ToPixels(const TPoint& p)
{
    return PixelFromSixtyFourths(p);
}

bool FarBeyondAnyPicture(const TPoint& pixel)
{
    // Widened to 64 bits before std::abs, because the absolute value of the lowest 32-bit integer
    // does not fit in 32 bits. The limit of 2^28 pixels leaves room to add icon bounds to the
    // point.
    constexpr int64_t KFar = int64_t(1) << 28;
    return std::abs(int64_t(pixel.x)) > KFar || std::abs(int64_t(pixel.y)) > KFar;
}

// Half-open: a point on maxX or maxY is outside, and an empty rectangle contains nothing. The
// rectangle and the point must be in the same unit; callers use it both for pixels and for 1/64
// pixel.
bool Contains(const TRect& rect, const TPoint& p)
{
    return p.x >= rect.minX && p.x < rect.maxX && p.y >= rect.minY && p.y < rect.maxY;
}

} // namespace

TPointFP CMapDrawer::LabelPathPoint(const CFlattenedPath& path, double distance) const
{
    // A path of length 0 has no segments to measure along, so the point kept by SetLabelPath
    // answers for each distance. This holds just for the path set last.
    return path.Segments().empty() ? m_labelPathPoint : path.PointAtDistance(distance);
}

// Overwrites the one scratch path of the drawer, so a search still using m_labelPath must have
// ended before the next call. The input is in 1/64 pixel and the result in pixels.
void CMapDrawer::SetLabelPath(const MContour& contour)
{
    COutline single;
    single.AppendContour(CContour(contour));
    m_labelPath.Set(single, 6, 1);
    if (contour.PointCount())
    {
        const TOutlinePoint p = contour.PointAt(0);
        // Kept with its fraction: x = 100 becomes 1.5625 pixels. An empty contour leaves the point
        // of the previous call in place.
        m_labelPathPoint = TPointFP(p.x / 64.0, p.y / 64.0);
    }
}

// Turns an offset along the path into one attempt. Horizontal and icon positions work out a text
// origin in pixels; the other positions set the start and direction in textParam, whose path
// PlaceLabelOnPath has already set, and pass a dummy origin.
int32_t CMapDrawer::TryLabelOnPath(CLabelState& state, const CFlattenedPath& path, double t)
{
    const TLabelStyle& style = *state.labelStyle;
    const TPointFP up = m_map.LabelUpVector();
    const double w = state.width;
    if (style.position == KLabelPositionHorizontal || style.position == KLabelPositionIcon)
    {
        const double half = w / 2;
        // Half the label width along the text direction, taken from the map's up vector. For up =
        // (0, 1) and a width of 40 this is (20, 0), so subtracting it from a centre gives the left
        // end of the text.
        const TPointFP baseline(half * up.y, half * up.x);
        if (state.icon && style.position == KLabelPositionIcon)
        {
            const TPointFP p = LabelPathPoint(path, t);
            const TPoint iconPoint(RoundToInt32(p.x), RoundToInt32(p.y));
            // The text is centred on the icon's auxiliary point, which is turned with the up
            // vector first. With up = (0, 1), the icon at (100, 50), an auxiliary point of (0, 12)
            // and a width of 40, the origin is (100 + 0 - 20, 50 + 12 - 0) = (80, 62).
            const TPoint aux = state.icon->AuxPoint();
            const double angle = std::atan2(up.x, up.y);
            const double ax = aux.x * std::cos(angle) - aux.y * std::sin(angle);
            const double ay = aux.x * std::sin(angle) + aux.y * std::cos(angle);
            const TPointFP origin(iconPoint.x + RoundHalfAway(ax) - RoundHalfAway(baseline.x),
                                  iconPoint.y + RoundHalfAway(ay) - RoundHalfAway(baseline.y));
            return TryLabel(state, origin, &iconPoint);
        }
        // The offset t is where the label's stretch begins, so a horizontal text is centred on the
        // middle of that stretch, at t + w / 2.
        const TPointFP centre = LabelPathPoint(path, t + half);
        return TryLabel(state, TPointFP(RoundHalfAway(centre.x - baseline.x), RoundHalfAway(centre.y - baseline.y)),
                        nullptr);
    }
    const double length = path.TotalLength();
    const TPointFP a = LabelPathPoint(path, t), b = LabelPathPoint(path, t + w);
    const double dx = b.x - a.x, dy = b.y - a.y;
    // Text along a stretch that would read upside down is laid from the path's far end.
    if (-dy * up.x - dx * up.y > 0)
    {
        state.textParam.flags |= KTextFlagBackward;
        // The start is now measured from the other end, yet covers the same stretch: with length
        // 200, t = 30 and w = 50 it is 120, and 120..170 from the far end is 30..80 from the near
        // one.
        state.textParam.start = length - t - w;
    }
    else
    {
        // The state is reused from attempt to attempt, so a flag left by an earlier offset has to
        // be cleared here.
        state.textParam.flags &= uint8_t(~KTextFlagBackward);
        state.textParam.start = t;
    }
    return TryLabel(state, TPointFP(), nullptr);
}

// Lays the label out in one copy-fit variant after another and tries each along the path until one
// is placed. On return the state keeps the layout tried last, while the path, start and direction
// in textParam are put back.
int32_t CMapDrawer::PlaceLabelOnPath(CLabelState& state, const CFlattenedPath& path, bool& placed)
{
    placed = false;
    if (!state.labelStyle)
        return 0;
    const double length = path.TotalLength();
    // Tested with the width the state has on entry, before a variant is laid out. On a path of 20
    // pixels a label of 70 is given up at once, while one of 55 goes on and needs a variant of 20
    // or less. Length 0 stands for a point and passes both width tests.
    if (length > 0 && state.width > 3 * length)
        return 1;
    const int32_t position = state.labelStyle->position;
    // The state must not keep pointing at the caller's path, usually the scratch path that the
    // next search overwrites, so its own pointer is put back after the search.
    const CFlattenedPath* const ownPath = state.textParam.path;
    if (position != KLabelPositionHorizontal && position != KLabelPositionIcon)
        state.textParam.path = &path;

    std::array<int32_t, CLabelState::KMaxCopyFitVariants> variants{};
    const int32_t count = state.CopyFitVariants(*m_engine, variants);
    int32_t attempts = 0;
    int32_t result = 1;
    // The budget of attempts is shared by the variants: if the first fails seven times, the second
    // has three tries left. A variant skipped as too wide uses none.
    for (int32_t i = 0; i < count && attempts < KMaxPathAttempts && !placed; ++i)
    {
        // Laying out changes state.width, so the length test and the search below must come after
        // it.
        state.LayOut(*m_engine, variants[size_t(i)]);
        if (length > 0 && length < state.width)
            continue;
        TPathLabelSearch search(length, state.width, state.pathPosition);
        double t = 0;
        while (search.Next(t))
        {
            result = TryLabelOnPath(state, path, t);
            if (result == 0)
            {
                placed = true;
                break;
            }
            // The search is told of the failed offset before it is asked for the next one.
            search.Failed(t);
            if (++attempts >= KMaxPathAttempts)
                break;
        }
    }
    state.textParam.path = ownPath;
    // Direction and start belong to this search; left set, they would carry over to the next text
    // drawn with the same state.
    state.textParam.flags &= uint8_t(~KTextFlagBackward);
    state.textParam.start = 0;
    // When no variant was short enough to be tried, result still has its initial 1, so the caller
    // sees a label that was not placed.
    return placed ? 0 : result;
}

// A return of 0 with placed false means there was nothing to try, so callers that need to know
// whether a label was drawn must look at placed.
int32_t CMapDrawer::PlaceLabelOnContour(CLabelState& state, const MPath& path, bool& placed)
{
    placed = false;
    if (path.ContourCount() == 0)
        return 0;
    const TContour contour = path.ContourAt(0);
    if (contour.PointCount() < 2)
        return 0;
    SetLabelPath(contour);
    return PlaceLabelOnPath(state, m_labelPath, placed);
}

int32_t CMapDrawer::PlaceLabelBesideRect(CLabelState& state, const TRect& rect, const TPoint& anchor)
{
    if (!state.labelStyle)
        return 0;
    const TLabelStyle& style = *state.labelStyle;
    // A pointer needs both a colour whose top byte is not 0 and a size of at least 1; otherwise
    // size 0 is passed on to the choice of places.
    const bool pointer = (style.triangleColor.value >> 24) != 0 && style.triangleSize >= 1;
    std::array<int32_t, CLabelState::KMaxCopyFitVariants> variants{};
    const int32_t count = state.CopyFitVariants(*m_engine, variants);
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i)
    {
        state.LayOut(*m_engine, variants[size_t(i)]);
        // The places depend on the width, ascent and descent of the layout just made, so they are
        // worked out anew for each variant. The places of one variant are exhausted before the
        // next variant is laid out.
        const std::vector<TLabelPlace> places = LabelPlacesBesideRect(
            state.width, state.ascent, state.descent, rect, anchor, pointer ? style.triangleSize : 0,
            style.position == KLabelPositionPoint, m_map.LabelUpVector());
        for (const TLabelPlace& place : places)
        {
            // TryLabel takes the pointer from the state, so it is set for this place and switched
            // off again right after the attempt, whatever its result.
            state.triangle = place.triangle;
            state.triangleActive = place.hasTriangle;
            result = TryLabel(state, TPointFP(place.origin.x, place.origin.y), nullptr);
            state.triangleActive = false;
            if (result == 0)
                return 0;
        }
    }
    return result;
}

// Works in four steps: project the point, move or test the icon, search a place for the text
// beside it, then draw the icon. A failed projection or icon test ends it before anything is
// drawn.
int32_t CMapDrawer::PlacePointLabel(CLabelState& state, const TPoint& point, bool iconClip)
{
    const TLayerStyle* layer = state.layerStyle;
    const bool labels = layer && layer->hasLabel && state.labelStyle;
    TPoint pixel = ToPixels(point);
    const bool perspective = m_target && m_target->IsPerspective();
    if (m_labelContext.labelSink)
    {
        // Projected on a copy: pixel itself is projected further down, and would otherwise go
        // through the perspective twice.
        TPoint shown = pixel;
        if (perspective)
            if (const int32_t result = m_target->TransformRounded(shown, 0))
                return result;
        m_labelContext.sinkPosition = shown;
    }
    if (state.icon && labels && state.labelStyle->position == KLabelPositionIcon)
    {
        // Two equal points make a path of length 0, so the width tests of PlaceLabelOnPath do not
        // apply and each offset yields this point. TryLabelOnPath then hands icon and text to
        // TryLabel together, so that they are placed as one.
        CContour twice;
        twice.AppendPoint(TOutlinePoint(point));
        twice.AppendPoint(TOutlinePoint(point));
        SetLabelPath(twice);
        bool placed = false;
        return PlaceLabelOnPath(state, m_labelPath, placed);
    }

    // The label is placed around the point as the drawing context shows it.
    if (m_target)
        if (const int32_t result = m_target->TransformRounded(pixel, 0))
            return result;
    // A view along the horizon projects far ground to the ends of the 32-bit range: no
    // picture reaches there, and the boxes round such a point could not be held in 32 bits.
    if (FarBeyondAnyPicture(pixel))
        return KResultNotShown;
    TPoint iconPoint = pixel;
    // Without an icon the rectangle stays empty at the point, and the text is placed beside the
    // bare point.
    TRect rect(pixel.x, pixel.y, pixel.x, pixel.y);
    if (state.icon)
    {
        const TRect b = state.icon->Bounds();
        rect = TRect(pixel.x + b.minX, pixel.y + b.minY, pixel.x + b.maxX, pixel.y + b.maxY);
        const TRect clip = m_target ? m_target->Clip() : TRect(0, 0, m_map.Width(), m_map.Height());
        if (!iconClip && Contains(clip, pixel))
        {
            // Icons of points inside the view are moved wholly into it.
            int32_t sx = 0, sy = 0;
            // For a clip of 0..256, an icon spanning 250..266 is moved by -10 to 240..256. The
            // left and top edges are tested first, so an icon larger than the clip is lined up
            // with them.
            if (rect.minX < clip.minX)
                sx = clip.minX - rect.minX;
            else if (rect.maxX > clip.maxX)
                sx = clip.maxX - rect.maxX;
            if (rect.minY < clip.minY)
                sy = clip.minY - rect.minY;
            else if (rect.maxY > clip.maxY)
                sy = clip.maxY - rect.maxY;
            // The text is later placed beside the moved box, while pixel, and with it the anchor,
            // stays at the object's own point.
            rect = TRect(rect.minX + sx, rect.minY + sy, rect.maxX + sx, rect.maxY + sy);
            iconPoint = TPoint(iconPoint.x + sx, iconPoint.y + sy);
        }
        // An icon that finds no room takes its text with it, unless the layer lets icons overlap.
        if (!layer || !layer->canOverlap)
            if (int32_t result = TestIcon(*state.icon, iconPoint, iconClip ? 1 : 0))
                return result;
    }
    int32_t result = 0;
    // In perspective the anchor has to be the projected point; in a flat view the original point
    // is used because it keeps its fraction of a pixel.
    const TPoint anchor = perspective ? SixtyFourthsFromPixel(pixel) : point;
    if (labels && Contains(m_clipRect, anchor) && !state.drawnText.IsEmpty())
        result = PlaceLabelBesideRect(state, rect, anchor);
    // Drawn after the text search, so the text is not tried against its own icon. The icon appears
    // even when the text found no place, and its result replaces that of the text.
    if (state.icon)
        return DrawIconToLabels(*state.icon, iconPoint, state.iconColor);
    return result;
}

int32_t CMapDrawer::PlaceLineLabel(CLabelState& state, const CMapObject& object, uint32_t roadFlags)
{
    const TLayerStyle* layer = state.layerStyle;
    const TLineStyle* line = state.lineStyle;
    COutline truncated;
    const MPath* path = &object;
    if (line && (line->truncationAtStart != 0 || line->truncationAtEnd != 0))
    {
        // The truncations are given in pixels and trimmed in 1/64 pixel: 3 pixels become 192. The
        // trimmed copy is declared outside the block because path points to it until the end of
        // the method.
        truncated = object.Trimmed(line->truncationAtStart * 64, line->truncationAtEnd * 64);
        path = &truncated;
    }
    int32_t result = 0;
    COutline shown;
    const MPath* labelPath = path;
    if (m_target && m_target->IsPerspective() && layer && layer->hasLabel && !state.drawnText.IsEmpty())
    {
        TContextPointTransformer transformer(*m_target);
        TResult transformed;
        // The projected copy serves the text and the marking of the line; the symbols further down
        // are given the unprojected path.
        shown = path->TransformToOutline(transformer, 6, transformed);
        // A line that cannot be shown is no error: the method returns 0 and leaves out its symbols
        // too.
        if (transformed.Code() == uint32_t(KResultNotShown))
            return 0;
        if (transformed.Code())
            return int32_t(transformed.Code());
        labelPath = &shown;
    }
    if (layer && layer->hasLabel && !state.drawnText.IsEmpty() && labelPath->ContourCount() > 0 &&
        labelPath->ContourAt(0).PointCount() >= 2)
    {
        SetLabelPath(labelPath->ContourAt(0));
        const TPointFP middle = m_labelPath.PointAtDistance(m_labelPath.TotalLength() / 2);
        // The sink gets the middle of the line as the label's position, whichever offset the
        // search ends up using.
        m_labelContext.sinkPosition = TPoint(RoundToInt32(middle.x), RoundToInt32(middle.y));
        bool placed = false;
        result = PlaceLabelOnPath(state, m_labelPath, placed);
        if (placed)
        {
            result = 0;
            if (!state.allowOtherLabels && line)
            {
                // Later labels keep off the whole line.
                m_zTestContext.mode = 1;
                m_zTestContext.level = 1;
                TStrokeStyle stroke;
                stroke.lineWidth = line->width;
                stroke.cap = KStrokeCapRound;
                stroke.join = KStrokeJoinRound;
                stroke.miterLimit = 2.0;
                m_zTestContext.SetStroke(stroke);
                // Strokes labelPath, not path, so that in perspective the marks lie where the line
                // is shown. The mode is set back to 0 afterwards because the test context is
                // shared with the rest of the pass.
                m_zTestContext.StrokePath(*labelPath, nullptr, false);
                m_zTestContext.mode = 0;
            }
        }
        // A text that found no place also keeps the symbols of this line from being drawn. A line
        // without text has result 0 here and goes on to them.
        if (result)
            return result;
    }

    // Symbols that are placed like labels: the repeated one along the line (one-way arrows
    // only on one-way roads), the start and end symbols at the ends of every contour.
    if (line && m_target && (line->symbolFlags & KSymbolIsLabel))
    {
        // Icons leave the target's paint as they set it, so it is saved here and restored after
        // the last symbol.
        const TPaint paint = m_target->Param().paint;
        const bool oneWay = ((roadFlags & KRoadOneWayForward) != 0) != ((roadFlags & KRoadOneWayBackward) != 0);
        if (line->symbol && (oneWay || !(line->symbolFlags & KSymbolOneWayArrow)) && line->symbol->Usable())
            DrawIconsAlongPath(*line->symbol, *m_target, &m_labelContext, *path, (roadFlags & KRoadOneWayBackward) != 0,
                               line->symbolFlags, line->symbolInterval);
        // The path is the trimmed one, so the end symbols sit at the shortened ends of each
        // contour.
        if (line->startSymbol || line->endSymbol)
            for (size_t i = 0; i < path->ContourCount(); ++i)
                DrawEndSymbols(*m_target, &m_labelContext, path->ContourAt(i), line->startSymbol.get(),
                               line->endSymbol.get(), 1);
        m_target->SetPaint(paint);
        m_labelsPlaced = true;
    }
    return result;
}

void CMapDrawer::PlacePolygonLabel(CLabelState& state, const CMapObject& object, const TPoint* centre)
{
    if (m_target && m_target->IsPerspective())
    {
        TContextPointTransformer transformer(*m_target);
        TResult transformed;
        const COutline shown = object.TransformToOutline(transformer, 6, transformed);
        // If part of the outline cannot be projected, the polygon gets neither a label nor a mark.
        if (transformed.Code())
            return;
        if (m_labelContext.labelSink)
            m_labelContext.sinkPosition = ToPixels(shown.CentroidPoint());
        TPoint shownCentre;
        bool hasCentre = false;
        if (centre)
        {
            shownCentre = *centre;
            // A centre that was given but cannot be projected skips the label, yet the polygon is
            // still marked below when it allows no other labels.
            hasCentre = m_target->TransformRounded(shownCentre, 6) == 0;
        }
        if (!centre || hasCentre)
        {
            // The label is laid out flat in the view: the perspective is off meanwhile.
            const bool previous = m_target->SetPerspective(false);
            // Outline, bounds and centre are already projected. With the perspective left on,
            // PlacePointLabel, which an icon leads to, would project its point a second time.
            PlaceLabelInPolygon(state, shown, shown.Bounds(), hasCentre ? &shownCentre : nullptr);
            m_target->SetPerspective(previous);
        }
        if (!state.allowOtherLabels)
            m_labelContext.MarkPath(shown, 1);
        return;
    }
    if (m_labelContext.labelSink)
        m_labelContext.sinkPosition = ToPixels(centre ? *centre : object.CentroidPoint());
    PlaceLabelInPolygon(state, object, object.Bounds(), centre);
    if (!state.allowOtherLabels)
        m_labelContext.MarkPath(object, 1);
}

// Filters out polygons that are too small, outside the view or not chosen by the once distance,
// then searches either interior lines or the central path. Path, bounds and centre must be in the
// same 1/64 pixel space as m_clipRect.
int32_t CMapDrawer::PlaceLabelInPolygon(CLabelState& state, const MPath& path, const TRect& bounds,
                                        const TPoint* centre)
{
    if ((!state.icon && state.drawnText.IsEmpty()) || path.ContourCount() == 0 || !state.labelStyle)
        return 0;
    const TLabelStyle& style = *state.labelStyle;
    // Both sides must be too small: with a minimum of 20, a polygon of 10 by 15 pixels is dropped
    // and one of 10 by 50 is kept.
    if (bounds.Width() / 64 < style.minimumPolygonSize && bounds.Height() / 64 < style.minimumPolygonSize)
        return 0;
    TRect clipped = bounds;
    clipped.Intersection(m_clipRect);
    if (clipped.IsEmpty())
        return 0;
    if (style.onceDistance > 0 && centre)
    {
        // From this distance on there is no grid: the label goes just to the piece whose visible
        // bounds contain the centre.
        if (style.onceDistance < 0x1FFFFFF)
        {
            // Only the copies whose bounds cross a grid line of the spacing get the label.
            const int64_t f = int64_t(style.onceDistance) * 64;
            // The bounds cross a line when their ends fall into different cells. With a spacing of
            // 100 pixels (6400) and the centre at 0, bounds of 6000..7000 give 0 and 1 and cross;
            // 6500..7000 give 1 twice and do not. Both axes must cross.
            const bool crossesX = (int64_t(clipped.minX) - centre->x) / f != (int64_t(clipped.maxX) - centre->x) / f;
            const bool crossesY = (int64_t(clipped.minY) - centre->y) / f != (int64_t(clipped.maxY) - centre->y) / f;
            if (!crossesX || !crossesY)
                return 0;
        }
        else if (!Contains(clipped, *centre))
            return 0;
    }

    // A polygon with further contours, such as holes, or with an icon uses the interior lines even
    // when the style asks for the central path.
    const bool central =
        (style.position == KLabelPositionCentralPath || style.position == KLabelPositionCentralPathHorizontal) &&
        path.ContourCount() == 1 && !state.icon;
    bool placed = false;
    int32_t result = 1;
    if (!central)
    {
        // The style's factor lets a label be longer than the line found for it: a width of 40
        // pixels with factor 2 asks for 1280 (20 pixels) instead of 2560. A factor below 1 counts
        // as 1.
        const int32_t length = RoundToInt32(state.width * 64 / std::max(1.0, style.maximumPolygonLabelLength));
        const int32_t height = RoundToInt32(state.ascent + state.descent);
        TRect inside = bounds;
        inside.Intersection(m_clipRect);
        const bool needsClip = !(inside == bounds);
        const TInteriorLabelLines lines =
            path.InteriorLabelLine(length, height, m_map.LabelUpVector(), &bounds, needsClip ? &m_clipRect : nullptr);
        for (const TInteriorLabelLines::TLine& candidate : lines.lines)
        {
            // A candidate of no length ends the list; if it is the first, the result stays 1.
            if (candidate.start == candidate.end)
                break;
            if (state.icon)
            {
                // With an icon the first candidate decides: its middle becomes a point label and
                // the others are not tried. The sum is taken in 64 bits because two large
                // coordinates can exceed 32 bits.
                const TPoint middle(int32_t((int64_t(candidate.start.x) + candidate.end.x) / 2),
                                    int32_t((int64_t(candidate.start.y) + candidate.end.y) / 2));
                return PlacePointLabel(state, middle, false);
            }
            const CContour line =
                MakePolygonLabelLine(candidate.start, candidate.end, state.width * 64 * style.maximumPolygonLabelExtra,
                                     style.maximumPolygonLabelLength);
            SetLabelPath(line);
            // Each candidate line is a search of its own, with a fresh budget of attempts.
            result = PlaceLabelOnPath(state, m_labelPath, placed);
            if (placed)
                return 0;
        }
        return result;
    }

    const TContour contour = path.ContourAt(0);
    if (contour.PointCount() < 2)
        return 0;
    TPoint end1, end2;
    const CContour centralPath =
        CentralPath(contour, m_clipRect, true, end1, end2, style.position == KLabelPositionCentralPathHorizontal,
                    m_labelContext.Engine());
    if (centralPath.PointCount() == 0)
        return 0;
    SetLabelPath(centralPath);
    result = PlaceLabelOnPath(state, m_labelPath, placed);
    if (placed)
        return 0;
    // When the label does not fit along the central path, the straight line between the two end
    // points is tried as a second path. Equal ends give no line, and the first search's result
    // stands.
    if (!(end1 == end2))
    {
        CContour fallback;
        fallback.AppendPoint(TOutlinePoint(end1));
        fallback.AppendPoint(TOutlinePoint(end2));
        COutline single;
        single.AppendContour(std::move(fallback));
        result = PlaceLabelOnContour(state, single, placed);
    }
    return placed ? 0 : result;
}

} // namespace Galdrimon
