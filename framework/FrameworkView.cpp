// The framework's view control: size, resolution, scale, rotation, zoom, pan, fitting the
// view to areas and objects, the view limits and the view state.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// Changes the map's view and keeps it within the limit area. Public calls convert their arguments,
// alter m_map inside CatchResult and finish with ViewChanged, which corrects the view by the
// limits before it tells the observers. Zooming and rotating about a point go through
// ZoomAndRotateAt, and panning through the Pan overload with coordinate types. ZoomAndRotateAt
// also saves the view state first and restores it if the new centre has no degrees.
constexpr double KRadiansPerDegree = 0.017453292519943295;

// Truncated toward zero and kept within 32 bits; a NaN gives 0.
int64_t TruncatedPixels(double value)
{
    // NaN is the only value unequal to itself; it has to be caught here because converting it to
    // an integer is undefined.
    if (!(value == value))
        return 0;
    // The limits are those of 32 bits but the result has 64, so GapShift can negate even the
    // lowest value without overflow.
    return int64_t(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// Looks at the first contour only. For m_viewLimitArea, empty means that no limit is set.
bool AreaIsEmpty(const TGeometry& area)
{
    return area.Contours().empty() || area.Contours().front().empty();
}

// The box of the points of every contour; false when there are none.
bool Bounds(const TGeometry& geometry, TRectFP& box)
{
    bool any = false;
    for (const auto& contour : geometry.Contours())
        for (const TGeometryPoint& p : contour)
        {
            // The box starts at the first point, not at zero, or the origin would be included in
            // every box.
            if (!any)
                box = TRectFP(p.x, p.y, p.x, p.y);
            box.minX = std::min(box.minX, p.x);
            box.minY = std::min(box.minY, p.y);
            box.maxX = std::max(box.maxX, p.x);
            box.maxY = std::max(box.maxY, p.y);
            any = true;
        }
    return any;
}

// How far to pan so that the gap at one edge closes without opening one at the other: the
// smaller of the gap and the overhang on the other side.
int64_t GapShift(int64_t before, int64_t after)
{
    // A gap before and an overhang after. With 30 and -50 the whole gap closes, giving 30; with 30
    // and -10 the shift stops at 10, where the overhang is used up.
    if (before > 0 && after < 0)
        return std::min(before, -after);
    // The mirror case, with a negative shift: -40 and 25 give -25.
    if (before < 0 && after > 0)
        return -std::min(-before, after);
    // Gaps on both sides or overhangs on both sides: no shift would improve matters.
    return 0;
}

} // namespace

// --- The tail of every view change ---

void CFramework::ViewChanged()
{
    m_drawn = 0;
    ApplyViewLimits();
    // Observers come last so that they read the view as corrected by the limits, not the one asked
    // for.
    NotifyObservers([](MFrameworkObserver& observer) { observer.OnViewChange(); });
}

void CFramework::InvalidateAndNotifyAll()
{
    m_drawn = 0;
    ApplyViewLimits();
    NotifyObservers([](MFrameworkObserver& observer) {
        observer.OnViewChange();
        observer.OnMainDataChange();
        observer.OnDynamicDataChange();
        observer.OnStyleChange();
        observer.OnLayerChange();
        observer.OnNoticeChange();
    });
}

// Pulls the view back when it shows ground beyond the limit area. It works on m_map directly,
// because the framework's own Pan and SetView would end in ViewChanged and call this again.
void CFramework::ApplyViewLimits()
{
    if (AreaIsEmpty(m_viewLimitArea))
        return;
    // Nothing here is reported: a view that cannot be corrected stays as it is.
    CatchResult([&] {
        // The limit is kept in map coordinates and converted each time, because its place on the
        // display changes with every view.
        TGeometry display = m_viewLimitArea;
        m_map->ConvertGeometry(display, KCoordTypeDisplay, ViewPerspective());
        TRectFP box;
        if (!Bounds(display, box))
            return;
        const int32_t w = m_map->Width(), h = m_map->Height();
        // The view is larger than the area both ways, so panning cannot help and the area is
        // fitted instead. An 800 by 600 view with an area of 500 by 400 pixels comes here.
        if (w - 1 > box.maxX - box.minX && h - 1 > box.maxY - box.minY)
        {
            m_map->ViewGeometry(m_viewLimitArea, 0, 0, true, ViewPerspective());
            return;
        }
        // The arguments are the gaps at the two edges, negative where the area reaches beyond the
        // view. In a view 800 wide with the area from 100 to 1500, they are 100 and -700, so dx is
        // 100.
        const int64_t dx = GapShift(TruncatedPixels(box.minX), TruncatedPixels(w - box.maxX));
        const int64_t dy = GapShift(TruncatedPixels(box.minY), TruncatedPixels(h - box.maxY));
        // The middle point is dragged by minus the shift: with dx 100, pixel 400 moves to 300 and
        // the area's left edge moves from 100 to 0.
        if (dx || dy)
            m_map->Pan(w / 2, h / 2, KCoordTypeDisplay, double(w / 2 - dx), double(h / 2 - dy), KCoordTypeDisplay,
                       ViewPerspective());
    });
}

// --- Size and resolution ---

TResult CFramework::Resize(int32_t width, int32_t height)
{
    // An unchanged size returns at once, with no new bitmap and no notification.
    if (width == m_map->Width() && height == m_map->Height())
        return TResult();
    return CatchResult([&] {
        // The bitmap and the perspective view are never smaller than 1 by 1, even for a width or
        // height of zero or less.
        const int32_t w = std::max(width, 1), h = std::max(height, 1);
        auto bitmap = std::make_shared<C32BitColorBitmapGraphicsContext>(
            CEngine::DrawingResources(m_dataSet->Engine()->Engine()), w, h);
        TPerspectiveView view;
        BuildPerspectiveView(view, w, h);
        auto perspective = std::make_unique<CPerspectiveGraphicsContext>(*bitmap, view);
        // The map needs both contexts here, the old one for the view as it was and the new one for
        // the view to come. The members are therefore replaced only afterwards, and an exception
        // before that leaves them as they were.
        m_map->Resize(width, height, ViewPerspective(), m_perspective ? perspective.get() : nullptr);
        // The perspective context is replaced before the bitmap, since the old one was built on
        // the old bitmap and should go first.
        m_perspectiveContext = std::move(perspective);
        m_bitmapContext = std::move(bitmap);
        ViewChanged();
    });
}

double CFramework::ResolutionDpi() const
{
    // A point is 1/72 inch, so 0.75 points per pixel is 96 dots per inch. SetResolutionDpi uses
    // the same relation the other way round.
    return 72 / m_map->PointsPerPixel();
}

void CFramework::SetResolutionDpi(double dotsPerInch)
{
    m_map->SetPointsPerPixel(72 / dotsPerInch);
    // Tiles drawn at the old resolution would no longer match; the next tile request makes a
    // new server.
    m_tileServer.reset();
    ViewChanged();
}

// --- Scale ---

TResult CFramework::SetScaleDenominator(double scaleDenominator)
{
    return CatchResult([&] {
        m_map->SetScaleDenominator(scaleDenominator);
        ViewChanged();
    });
}

TResult CFramework::SetGroundScaleDenominator(double scaleDenominator)
{
    return CatchResult([&] {
        // Unlike the plain scale, the ground scale is worked out with the perspective taken into
        // account.
        m_map->SetGroundScaleDenominator(scaleDenominator, ViewPerspective());
        ViewChanged();
    });
}

// Without an area of its own, this form limits the view to the whole extent of the map. The view
// is not moved here; the area takes effect at the next ViewChanged.
TResult CFramework::SetViewLimits(double minScaleDenominator, double maxScaleDenominator)
{
    return CatchResult([&] {
        m_map->SetScaleLimits(minScaleDenominator, maxScaleDenominator);
        const TRectFP& e = m_map->MapExtent();
        // The extent may have its minimum and maximum swapped, so they are put in order before the
        // box is made.
        const TRectFP box(std::min(e.minX, e.maxX), std::min(e.minY, e.maxY), std::max(e.minX, e.maxX),
                          std::max(e.minY, e.maxY));
        m_viewLimitArea = TGeometry(box, KCoordTypeMap);
    });
}

TResult CFramework::SetViewLimits(double minScaleDenominator, double maxScaleDenominator, const TGeometry& area)
{
    return CatchResult([&] {
        m_map->SetScaleLimits(minScaleDenominator, maxScaleDenominator);
        // The area is converted as a copy and moved into place last, so a failed conversion keeps
        // the previous limit area. Map coordinates keep it independent of later views.
        TGeometry limit = area;
        limit.SetClosed(true);
        m_map->ConvertGeometry(limit, KCoordTypeMap, ViewPerspective());
        m_viewLimitArea = std::move(limit);
    });
}

// --- Rotation and zoom ---

TPointFP CFramework::ToFlatDisplay(double x, double y, int32_t coordType) const
{
    // The way in takes account of the perspective, the way out does not. A point picked in a
    // tilted view thus becomes the pixel it would have in the flat view, which is what the map's
    // rotation and zoom about a point work with.
    if (coordType != KCoordTypeMap)
        m_map->ConvertPoint(x, y, coordType, KCoordTypeMap, ViewPerspective());
    m_map->ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay);
    return TPointFP(x, y);
}

TResult CFramework::SetRotation(double degrees)
{
    if (!std::isfinite(degrees))
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        m_map->SetRotation(degrees * KRadiansPerDegree);
        ViewChanged();
    });
}

TResult CFramework::SetRotationAt(double degrees, double x, double y, int32_t coordType)
{
    if (!std::isfinite(degrees))
        return TResult(KErrorInvalidArgument);
    return CatchResult([&] {
        const TPointFP p = ToFlatDisplay(x, y, coordType);
        // The given point is the pivot: it is converted under the old rotation, before the map
        // turns.
        m_map->SetRotationAt(degrees * KRadiansPerDegree, p.x, p.y);
        ViewChanged();
    });
}

double CFramework::Rotation() const
{
    return m_map->Rotation();
}

TResult CFramework::Rotate(double degrees)
{
    // Turns about the middle of the view; factor 1 leaves the scale alone.
    return ZoomAndRotateAt(degrees, 1, m_map->Width() * 0.5, m_map->Height() * 0.5, KCoordTypeDisplay);
}

TResult CFramework::RotateAt(double degrees, double x, double y, int32_t coordType)
{
    return ZoomAndRotateAt(degrees, 1, x, y, coordType);
}

TResult CFramework::Zoom(double factor)
{
    // The counterpart of Rotate: angle 0 leaves the rotation alone while the scale changes about
    // the middle.
    return ZoomAndRotateAt(0, factor, m_map->Width() * 0.5, m_map->Height() * 0.5, KCoordTypeDisplay);
}

TResult CFramework::ZoomAt(double factor, double x, double y, int32_t coordType)
{
    return ZoomAndRotateAt(0, factor, x, y, coordType);
}

// Rotate, RotateAt, Zoom and ZoomAt all end here, so its checks and its way back cover them too.
// The point given is the fixed point of the change.
TResult CFramework::ZoomAndRotateAt(double degrees, double factor, double x, double y, int32_t coordType)
{
    // A transform made from values that are not finite cannot be undone by restoring a
    // state (which moves the view relative to the transform): refuse them before any change.
    if (!std::isfinite(degrees) || !std::isfinite(factor) || !std::isfinite(x) || !std::isfinite(y))
        return TResult(KErrorProjectionOverflow);
    return CatchResult([&] {
        // A view whose centre has no degrees could not be checked nor restored afterwards.
        const TViewState saved = GetViewState();
        if (std::isnan(saved.viewCenterLongitude) || std::isnan(saved.viewCenterLatitude))
            throw TResult(KErrorProjectionOverflow);
        // The pivot can still fail to be finite after conversion, even though x and y were; this
        // is the last check before the map changes.
        const TPointFP p = ToFlatDisplay(x, y, coordType);
        if (!std::isfinite(p.x) || !std::isfinite(p.y))
            throw TResult(KErrorProjectionOverflow);
        m_map->ZoomAndRotate(degrees * KRadiansPerDegree, factor, p.x, p.y);
        // GetViewState gives NaN for a centre that cannot be converted to degrees, which shows
        // that the change went too far. The saved state is then put back and the call fails.
        const TViewState changed = GetViewState();
        if (std::isnan(changed.viewCenterLongitude) || std::isnan(changed.viewCenterLatitude))
        {
            SetViewState(saved);
            throw TResult(KErrorProjectionOverflow);
        }
        if (!AreaIsEmpty(m_viewLimitArea))
        {
            TGeometry display = m_viewLimitArea;
            TRectFP box;
            // A failed conversion gives a non-zero code, which the negation turns into skipping
            // the correction; the zoom itself still stands.
            if (!CatchResult([&] { m_map->ConvertGeometry(display, KCoordTypeDisplay, ViewPerspective()); }) &&
                Bounds(display, box))
            {
                const double w = m_map->Width(), h = m_map->Height();
                const double bw = box.maxX - box.minX, bh = box.maxY - box.minY;
                // Enlarges the view about the same pivot until the area fills it one way. In an
                // 800 by 600 view an area of 400 by 200 gives min(2, 3) = 2 and becomes 800 by
                // 400. ApplyViewLimits then finds 799 > 800 false and does not refit the area,
                // which would lose the pivot. The tests against 0 prevent a division by zero.
                if (bw > 0 && bw < w && bh > 0 && bh < h)
                    m_map->ZoomAndRotate(0, std::min(w / bw, h / bh), p.x, p.y);
            }
        }
        ViewChanged();
    });
}

// --- Position ---

TResult CFramework::Pan(int32_t dx, int32_t dy)
{
    const int32_t cx = m_map->Width() / 2, cy = m_map->Height() / 2;
    // The middle moves by minus dx and dy, so positive values bring what lies to the right and
    // below into view: in a view 800 wide, dx 50 drags pixel 400 to 350.
    return Pan(cx, cy, KCoordTypeDisplay, double(cx) - dx, double(cy) - dy, KCoordTypeDisplay);
}

TResult CFramework::Pan(const TPoint& from, const TPoint& to)
{
    return Pan(from.x, from.y, KCoordTypeDisplay, to.x, to.y, KCoordTypeDisplay);
}

// Moves the view so that the first point lands where the second one is. The two may be in
// different coordinate types, which SetViewCenter uses to drag a place to the middle of the
// display.
TResult CFramework::Pan(double x1, double y1, int32_t coordType1, double x2, double y2, int32_t coordType2)
{
    return CatchResult([&] {
        m_map->Pan(x1, y1, coordType1, x2, y2, coordType2, ViewPerspective());
        ViewChanged();
    });
}

TResult CFramework::SetViewCenter(double x, double y, int32_t coordType)
{
    return Pan(x, y, coordType, m_map->Width() / 2, m_map->Height() / 2, KCoordTypeDisplay);
}

TResult CFramework::SetView(const TGeometry& area, int32_t margin, int32_t minScaleDenominator)
{
    // An empty area is no error: the view stays as it is and observers hear nothing.
    if (AreaIsEmpty(area))
        return TResult();
    return CatchResult([&] {
        m_map->ViewGeometry(area, margin, minScaleDenominator, true, ViewPerspective());
        ViewChanged();
    });
}

TResult CFramework::SetView(double minX, double minY, double maxX, double maxY, int32_t coordType, int32_t margin,
                            int32_t minScaleDenominator)
{
    return CatchResult([&] {
        const TGeometry area(TRectFP(minX, minY, maxX, maxY), TCoordType(coordType));
        m_map->ViewGeometry(area, margin, minScaleDenominator, true, ViewPerspective());
        ViewChanged();
    });
}

// Gathers the points of all objects into one geometry and fits the view to that. Null entries are
// skipped, and if no points are found the view stays as it is.
TResult CFramework::SetView(const CMapObject* const* objects, size_t count, int32_t margin,
                            int32_t minScaleDenominator)
{
    if (!objects)
        return TResult();
    TGeometry area;
    const TResult code = CatchResult([&] {
        auto& contours = area.Contours();
        for (size_t i = 0; i < count; i++)
        {
            const CMapObject* object = objects[i];
            if (!object)
                continue;
            for (size_t c = 0; c < object->ContourCount(); c++)
            {
                const TContour contour = object->ContourAt(c);
                // A new contour starts only when the last one has points, so empty contours do not
                // pile up. The first contour is thus filled whenever there are points at all,
                // which AreaIsEmpty relies on.
                if (!contours.back().empty())
                    contours.emplace_back();
                for (size_t k = 0; k < contour.PointCount(); k++)
                {
                    const TOutlinePoint p = contour.PointAt(k);
                    contours.back().push_back({double(p.x), double(p.y), p.type});
                }
            }
        }
    });
    // A failure while reading the objects returns before the view is touched.
    if (code)
        return code;
    return SetView(area, margin, minScaleDenominator);
}

TResult CFramework::SetView(const CMapObject& object, int32_t margin, int32_t minScaleDenominator)
{
    const CMapObject* objects[] = {&object};
    return SetView(objects, 1, margin, minScaleDenominator);
}

TResult CFramework::SetView(const std::vector<std::unique_ptr<CMapObject>>& objects, int32_t margin,
                            int32_t minScaleDenominator)
{
    // Borrowed pointers only; the vector keeps ownership. Empty entries become null pointers,
    // which the overload called below skips.
    std::vector<const CMapObject*> pointers;
    pointers.reserve(objects.size());
    for (const auto& object : objects)
        pointers.push_back(object.get());
    return SetView(pointers.data(), pointers.size(), margin, minScaleDenominator);
}

TResult CFramework::ViewWholeMap()
{
    return CatchResult([&] {
        m_map->ViewWholeMap(ViewPerspective());
        ViewChanged();
    });
}

// --- Labels and the 3-D transform ---

void CFramework::SetLabelUpAngle(double radians)
{
    // The angle is measured from the y axis towards the x axis: 0 gives (0, 1) and a quarter turn
    // gives (1, 0).
    SetLabelUpVector(TPoint2<double>(std::sin(radians), std::cos(radians)));
}

void CFramework::SetLabelUpVector(const TPoint2<double>& vector)
{
    m_map->SetLabelUpVector(TPointFP(vector.x, vector.y));
    ViewChanged();
}

TPoint2<double> CFramework::LabelUpVector() const
{
    const TPointFP& v = m_map->LabelUpVector();
    return TPoint2<double>(v.x, v.y);
}

TTransform3D CFramework::GetMapTransform3D() const
{
    // The steps apply in this order: the map's own transform, the scaling by 1/64 and, if there is
    // a perspective, its full transform and a shift of -1 in z. Changing the order would change
    // the result.
    TTransform3D transform(m_map->Transform().Forward());
    transform.Scale(1.0 / 64, 1.0 / 64, 1.0 / 64);
    if (const CPerspectiveGraphicsContext* perspective = ViewPerspective())
    {
        transform.Concat(perspective->Transform().full);
        transform.Translate(0, 0, -1);
    }
    return transform;
}

// --- The view state ---

TViewState CFramework::GetViewState() const
{
    TViewState state;
    state.widthInPixels = m_map->Width();
    state.heightInPixels = m_map->Height();
    double x = state.widthInPixels * 0.5, y = state.heightInPixels * 0.5;
    // A non-zero code means that the centre has no degrees. NaN marks this for ZoomAndRotateAt,
    // and SetViewState refuses such a state.
    if (ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees))
        x = y = std::numeric_limits<double>::quiet_NaN();
    state.viewCenterLongitude = x;
    state.viewCenterLatitude = y;
    state.scaleDenominator = m_map->ScaleDenominator();
    state.rotationDegrees = m_map->Rotation();
    state.perspective = m_perspective;
    state.perspectiveParam = m_perspectiveParam;
    return state;
}

TResult CFramework::SetViewState(const TViewState& state)
{
    // A rotation that is not a number, or a centre or camera position that is no place on
    // the earth, would leave a view whose centre has no degrees, which no later state could
    // repair: such a state is refused before anything changes.
    const TPerspectiveParam& camera = state.perspectiveParam;
    // The camera position is checked only if it will be used, that is with the perspective on and
    // automatic positioning off.
    if (!std::isfinite(state.rotationDegrees) || !IsPlaceOnEarth(state.viewCenterLongitude, state.viewCenterLatitude) ||
        (state.perspective && !camera.autoPosition &&
         !IsPlaceOnEarth(camera.positionLongitude, camera.positionLatitude)))
        return TResult(KErrorInvalidArgument);
    // The size comes first because the perspective context below is built on m_bitmapContext,
    // which Resize replaces.
    Resize(state.widthInPixels, state.heightInPixels);
    return CatchResult([&] {
        m_map->SetRotation(state.rotationDegrees * KRadiansPerDegree);
        if (state.perspective)
        {
            // The flag and the parameters are set before the context is made, since
            // MakePerspectiveContext is handed nothing but the bitmap.
            m_perspective = true;
            m_perspectiveParam = state.perspectiveParam;
            // The old context stays until the notification has gone out.
            std::unique_ptr<CPerspectiveGraphicsContext> old = MakePerspectiveContext(*m_bitmapContext);
            std::swap(old, m_perspectiveContext);
            ViewChanged();
        }
        else if (m_perspective)
        {
            m_perspective = false;
            ViewChanged();
        }
        // The centre is set after rotation and perspective, because the ViewChanged calls above
        // may have moved the view to satisfy the limits. The last ViewChanged applies the limits
        // once more, so a state outside the limit area is corrected too.
        m_map->SetViewPosition(TPointFP(state.viewCenterLongitude, state.viewCenterLatitude), KCoordTypeDegrees,
                               TPointFP(0, 0), true, ViewPerspective());
        m_map->SetScaleDenominator(state.scaleDenominator);
        ViewChanged();
    });
}

} // namespace Galdrimon
