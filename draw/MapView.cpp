// The map view's construction, view transform, scale and coordinate conversions.
#include "draw/Map.h"
#include "graphics/PerspectiveGraphicsContext.h"

#include "geometry/Geodesy.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "mapdata/TerrainHeightLookup.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// Millimetres in a typographic point.
constexpr double KMillimetresPerPoint = 0.35277777777777775;
// The equator's length in metres and the points in a metre, for zoom levels.
constexpr double KEquator = 40075016.69;
// 72 points to the inch times about 39.37 inches to the metre. It turns a tile's width in points
// into metres of display.
constexpr double KPointsPerMetre = 2834.6456692913384;
constexpr double KDegreesPerRadian = 57.29577951308232;

// True when display points are points of the perspective view.
bool Tilted(const CPerspectiveGraphicsContext* perspective)
{
    return perspective && perspective->PerspectiveOn();
}

// The bounding box of the points of a geometry; false when it has none.
bool GeometryBounds(const TGeometry& geometry, TRectFP& bounds)
{
    // Bounds are written only from the first point on, so a geometry without points leaves the
    // caller's rectangle untouched.
    bool any = false;
    for (const auto& contour : geometry.Contours())
        for (const TGeometryPoint& p : contour)
        {
            // The first point seeds all four sides. Starting from a zero rectangle would pull the
            // origin into every box.
            if (!any)
                bounds = TRectFP(p.x, p.y, p.x, p.y);
            else
            {
                bounds.minX = std::min(bounds.minX, p.x);
                bounds.minY = std::min(bounds.minY, p.y);
                bounds.maxX = std::max(bounds.maxX, p.x);
                bounds.maxY = std::max(bounds.maxY, p.y);
            }
            any = true;
        }
    return any;
}

// The scale factor from map metres to map units for a point format: 32 for 1/32 units, 1
// for whole units; 7 for any other.
double MetreFactor(uint32_t pointFormat)
{
    if (pointFormat == KPointFormat32ndMapUnits)
        return 32;
    if (pointFormat == KPointFormatMapUnits)
        return 1;
    // Any other point format throws, so conversions to or from KCoordTypeMapDataBase fail for such
    // a database instead of giving wrongly scaled points.
    throw TResult(KErrorUnimplemented);
}

// The reference belongs to the database. Conversions to and from degrees go through here, so a map
// without a projection can still convert between display and map units.
const CProjection& RequireProjection(const CMapDataBase& database)
{
    if (!database.Projection())
        throw TResult(KErrorNoProjection);
    return *database.Projection();
}

} // namespace

// --- Construction ---

CMap::CMap(std::shared_ptr<CEngine> engine, std::vector<std::shared_ptr<CMapDataBase>> databases, int32_t width,
           int32_t height)
    : m_databases(std::make_shared<CMapDataBaseArray>(std::move(databases))),
      m_engine(engine ? std::move(engine) : CEngine::CreateShared())
{
    Construct(width, height);
}

// Shares the caller's array, where the constructor above builds one of its own from the vector. In
// both, a null engine is replaced by a newly created one.
CMap::CMap(std::shared_ptr<CEngine> engine, std::shared_ptr<CMapDataBaseArray> databases, int32_t width,
           int32_t height)
    : m_databases(std::move(databases)), m_engine(engine ? std::move(engine) : CEngine::CreateShared())
{
    Construct(width, height);
}

void CMap::Construct(int32_t width, int32_t height)
{
    // The first database is the main map, whose projection, axes and point format drive every
    // conversion, so it must exist. Later entries may be null and are skipped when the extent is
    // gathered.
    if (!m_databases || m_databases->empty() || !m_databases->front())
        throw TResult(KErrorInvalidArgument);
    // Negative sizes become 0. A map of zero width or height can be constructed, but no initial
    // view is fitted for it.
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_iconList = std::make_shared<CThreadSafeIconList>();
    m_noticeManager = std::make_shared<CNoticeManager>();
    // One empty style sheet is present from the start, to be replaced by
    // SetStyleSheetsAndVariables.
    m_styleSheets.resize(1);
    // Prepares the night blend styles so that SetNightMode has something to switch to. Night mode
    // itself stays off.
    SetNightModeColor(ColorFromText(CString("ncsblue+0.75black")));

    CMapDataBase& main = MainMap();
    m_hasMapExtentLayer = main.LayerIndex(CString("map-extent")) >= 0;

    // The union of all databases' extents. It is the area the whole-map view fits and the limit
    // that ClampToExtent applies.
    TRect extent;
    for (const auto& database : *m_databases)
        if (database)
            extent.Combine(database->Extent());
    m_mapExtent = TRectFP(extent);

    // Only the existence of a matching outline object matters, so the callback ignores the object
    // and returns false at the first one. CompileStyle uses the flag to decide whether the
    // map-extent layer must take the land fill.
    const CString outline("outline");
    const CString condition("Type=0");
    main.FindInLayer(
        outline, m_mapExtent.Rounded(),
        [this](std::unique_ptr<CMapObject>) {
            m_hasOutlineObject = true;
            return false;
        },
        &condition);

    MakeGraphicsContexts();

    // The forward transform yields 1/64 pixels, and a metre is 2 to the power shift map units, so
    // the first transform shows one pixel per metre. With shift 5, u is 64 / 32 = 2, and the 32
    // units of a metre give 64, which is one pixel.
    const int32_t shift = main.Projection() ? main.Projection()->UnitShift() : 0;
    const double u = 64 / std::ldexp(1.0, shift);
    // Display y grows downwards, so a database whose y axis points up gets a negative y factor,
    // and one whose x axis points left a negative x factor.
    const TTransform forward(main.XAxisRight() ? u : -u, 0, 0, main.YAxisUp() ? -u : u, 0, 0);
    m_transform.SetTransform(shift, &forward);
    // The scale must be known before the view is fitted below, because ViewGeometry and
    // ZoomAndRotate work out their factors from m_scale.
    UpdateScale();

    if (m_width > 0 && m_height > 0)
        ViewGeometry(TGeometry(m_mapExtent, KCoordTypeMap), 0, 500, true);
}

void CMap::MakeGraphicsContexts()
{
    // The test contexts refer to the bitmap context: they go first and come back after it.
    m_zTestContext.reset();
    m_labelTestContext.reset();
    m_bitmapContext.reset();
    auto resources = CEngine::DrawingResources(m_engine);
    m_bitmapContext = std::make_unique<C32BitColorBitmapGraphicsContext>(resources, m_width, m_height);
    const TRect bounds = m_bitmapContext->Bounds();
    m_labelTestContext =
        std::make_unique<TTestLabelGraphicsContext>(resources, bounds.maxX, bounds.maxY, *m_bitmapContext);
    m_zTestContext = std::make_unique<TTestZGraphicsContext>(resources, bounds.maxX, bounds.maxY, *m_bitmapContext);
}

// --- Scale and zoom ---

void CMap::UpdateScale()
{
    // Metres per pixel, in millimetres, divided by the millimetres a pixel takes on the display,
    // rounded to three decimals. With 0.1 pixels per metre and one point per pixel, 10000 /
    // 0.352778 gives 28346.457.
    const double pixelsPerMetre = m_transform.PixelsPerUnit();
    const double millimetresPerPixel = m_pointsPerPixel * KMillimetresPerPoint;
    const double scale = std::floor(1000 / pixelsPerMetre / millimetresPerPixel * 1000 + 0.5) / 1000;
    // A compiled style holds for one scale only, so a change puts it aside and the next use finds
    // or compiles another. The negated comparison also counts a NaN as a change.
    if (!(scale == m_scale))
        SetStyleAside();
    m_scale = scale;
}

// A factor above 1 enlarges the map and so divides the scale denominator. The point x, y in
// display pixels stays where it is.
void CMap::ZoomAndRotate(double angle, double factor, double x, double y)
{
    // The negated test also catches NaN, so zero, negative and unusable factors leave only the
    // rotation.
    if (!(factor > 0.0000001))
        factor = 1;
    else if (factor != 1)
    {
        // The factor is cut so that the scale lands on the limit. At 1:1000 with a minimum of 100,
        // a factor of 20 would give 50 and is reduced to 10. A pure rotation skips this, so it
        // never changes the scale even when the scale lies outside the limits.
        if (m_scale / factor < m_minScale)
            factor = m_scale / m_minScale;
        else if (m_scale / factor > m_maxScale)
            factor = m_scale / m_maxScale;
    }
    if (angle != 0 || factor != 1)
    {
        m_transform.RotateAndScaleAbout(angle, factor, x, y);
        if (factor != 1)
            UpdateScale();
    }
}

void CMap::SetScaleDenominator(double scale)
{
    // Ignores NaN as well as negative values. Zero passes and is raised to the minimum scale.
    if (!(scale >= 0))
        return;
    const double target = std::clamp(scale, m_minScale, m_maxScale);
    if (target == m_scale)
        return;
    // The factor is old over new denominator: going from 1:50000 to 1:25000 enlarges by 2 about
    // the display centre.
    m_transform.RotateAndScaleAbout(0, m_scale / target, m_width / 2.0, m_height / 2.0);
    UpdateScale();
}

void CMap::SetPerspectiveScaleDenominator(const CPerspectiveGraphicsContext* perspective, double scale)
{
    // The scale is meant where the view's horizontal middle line lies: the ratio of its
    // projected length to the display width corrects it.
    if (Tilted(perspective) && m_width > 0)
    {
        // Project works in place and returns true when it fails. If the ends of an 800 pixel wide
        // line land at 200 and 600, the ratio is 0.5 and a wanted scale of 50000 is set as 25000.
        TPointFP left(0, m_height / 2), right(m_width, m_height / 2);
        if (perspective->Project(left) || perspective->Project(right))
            throw TResult(KErrorTransformFailed);
        const double ratio = (std::round(right.x) - std::round(left.x)) / m_width;
        if (ratio > 0)
            scale *= ratio;
    }
    SetScaleDenominator(scale);
}

// The true scale at the display centre differs from m_scale by the projection's distortion there,
// so the wanted value is corrected in proportion. With m_scale 100000 and a measured 80000, asking
// for 40000 sets 50000.
void CMap::SetGroundScaleDenominator(double scale, const CPerspectiveGraphicsContext* perspective)
{
    const double ground = GroundScaleDenominator(perspective);
    // The floor keeps a zero ground scale from dividing by zero. The scale limits still apply to
    // the result.
    SetScaleDenominator(m_scale * scale / std::max(ground, 0.000001));
}

// Measures a short north-south line through the display centre twice, on the ground and on the
// display, and returns the ratio. It needs a projection, and throws if a corner cannot be
// converted to degrees.
double CMap::GroundScaleDenominator(const CPerspectiveGraphicsContext* perspective) const
{
    double lon = m_width / 2.0, lat = m_height / 2.0;
    ConvertPoint(lon, lat, KCoordTypeDisplay, KCoordTypeDegrees, perspective);
    // The latitudes of the four corners bound the measured line, so that in a close view it does
    // not run far outside the display.
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (const TPointFP corner : {TPointFP(0, 0), TPointFP(m_width, 0), TPointFP(0, m_height),
                                  TPointFP(m_width, m_height)})
    {
        double x = corner.x, y = corner.y;
        ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees, perspective);
        lo = std::min(lo, y);
        hi = std::max(hi, y);
    }
    // Leaves room for half the line on either side, so its ends stay within 90 degrees.
    lat = std::clamp(lat, -89.995, 89.995);
    // The line is at most 0.01 degrees long. Around latitude 50 it runs from 49.995 to 50.005, but
    // with corners at 49.999 and 50.001 it shrinks to those.
    const double a = std::min(hi, lat + 0.005);
    const double b = std::max(lo, lat - 0.005);
    double ax = lon, ay = a, bx = lon, by = b;
    ConvertPoint(ax, ay, KCoordTypeDegrees, KCoordTypeDisplay, perspective);
    ConvertPoint(bx, by, KCoordTypeDegrees, KCoordTypeDisplay, perspective);
    const double pixels = std::hypot(ax - bx, ay - by);
    // Pixels to points, then 72 points to the inch and 39.37 inches to the metre.
    const double displayMetres = pixels * m_pointsPerPixel / 72 / 39.37007874;
    return GreatCircleDistance(lon, a, lon, b) / displayMetres;
}

void CMap::SetScaleLimits(double minScale, double maxScale)
{
    // A maximum that is zero, negative or NaN means no particular limit and becomes 1000000000.
    if (!(maxScale > 0))
        maxScale = 1000000000;
    // The minimum is at least 100, and the maximum is never below the minimum, as the std::clamp
    // in SetScaleDenominator requires. Limits of 5000 and 2000 become 5000 and 5000. The current
    // scale is left as it is until the next zoom.
    m_minScale = std::min(std::max(minScale, 100.0), 1000000000.0);
    m_maxScale = std::min(std::max(maxScale, m_minScale), 1000000000.0);
}

void CMap::SetPointsPerPixel(double pointsPerPixel)
{
    if (std::isnan(pointsPerPixel))
        return;
    // The transform stays the same, but the denominator depends on the physical pixel size:
    // doubling the points per pixel halves it.
    m_pointsPerPixel = std::clamp(pointsPerPixel, 1.0 / 256, 256.0);
    UpdateScale();
}

// At level 0 one tile holds the whole equator, and each level halves the metres per tile. With 256
// pixel tiles and one point per pixel, level 0 is about 1:443.7 million and level 10 about
// 1:433344. Negative levels count as 0.
double CMap::ZoomLevelToScale(double zoom, int32_t tileSize) const
{
    return KEquator / std::exp2(std::max(zoom, 0.0)) / (tileSize * m_pointsPerPixel / KPointsPerMetre);
}

// The inverse of ZoomLevelToScale, with the natural logarithm divided by that of 2. The result is
// fractional, and negative for scales beyond level 0.
double CMap::ScaleToZoomLevel(double scale, int32_t tileSize) const
{
    return std::log(KEquator / (tileSize * m_pointsPerPixel / KPointsPerMetre * std::max(scale, 1.0))) / 0.69314718;
}

void CMap::SnapToZoomLevel(int32_t tileSize)
{
    // For 256 pixel tiles and one point per pixel, 1:400000 is level 10.12, which rounds to 10 and
    // gives about 1:433344. The zoom goes through ZoomAndRotate, so the scale limits can stop it
    // short of the level.
    const double zoom = std::clamp(std::round(ScaleToZoomLevel(m_scale, tileSize)), 0.0, 21.0);
    const double target = ZoomLevelToScale(zoom, tileSize);
    if (target != m_scale)
        ZoomAndRotate(0, m_scale / target, m_width / 2.0, m_height / 2.0);
}

// --- Rotation ---

void CMap::SetRotation(double angle)
{
    m_transform.SetRotationAbout(angle, m_width / 2.0, m_height / 2.0);
}

void CMap::SetRotationAt(double angle, double x, double y)
{
    m_transform.SetRotationAbout(angle, x, y);
}

double CMap::Rotation() const
{
    // The transform reports radians, and callers get degrees.
    return m_transform.Rotation() * KDegreesPerRadian;
}

// --- Position ---

void CMap::TranslateMap(const TPointFP& offset)
{
    m_transform.TranslateMap(offset.x, offset.y);
}

TPointFP CMap::ClampToExtent(const TPointFP& point) const
{
    // An empty extent may have its minimum above its maximum, which std::clamp does not allow. The
    // inner std::min lowers the bound, and the point then falls on the maximum.
    return TPointFP(std::clamp(point.x, std::min(m_mapExtent.minX, m_mapExtent.maxX), m_mapExtent.maxX),
                    std::clamp(point.y, std::min(m_mapExtent.minY, m_mapExtent.maxY), m_mapExtent.maxY));
}

void CMap::Pan(double x1, double y1, int32_t type1, double x2, double y2, int32_t type2,
               const CPerspectiveGraphicsContext* perspective)
{
    // Both points are converted under the present transform before it moves. The map then shifts
    // so that what was at the first point appears at the second.
    const TPointFP p1 = ToMapUnits(TPointFP(x1, y1), type1, perspective);
    const TPointFP p2 = ToMapUnits(TPointFP(x2, y2), type2, perspective);
    TranslateMap(p2 - p1);
}

void CMap::SetViewPosition(const TPointFP& point, int32_t type, const TPointFP& position, bool confine,
                           const CPerspectiveGraphicsContext* perspective)
{
    TPointFP p = ToMapUnits(point, type, perspective);
    if (confine)
        p = ClampToExtent(p);
    // The position is a fraction of the display size counted from the centre: (0, 0) is the centre
    // and (-0.5, -0.5) the corner at the origin. On an 800 pixel wide display, x 0.25 means pixel
    // 600.
    const TPointFP display(m_width * position.x + m_width / 2.0, m_height * position.y + m_height / 2.0);
    const TPointFP q = ToMapUnits(display, KCoordTypeDisplay, perspective);
    TranslateMap(q - p);
}

// Centres the geometry, zooms so that it fills the display within the margin, then centres again.
// The scale limits and minScale can both leave it smaller than the display, and a geometry without
// points changes nothing.
void CMap::ViewGeometry(const TGeometry& geometry, double margin, double minScale, bool confine,
                        const CPerspectiveGraphicsContext* perspective)
{
    TGeometry first = geometry;
    // Conversion to map units comes first, because display coordinates lose their meaning once the
    // transform changes. The second copy stays in map units for the last step, as the first is
    // turned into display pixels to be measured.
    ConvertGeometry(first, KCoordTypeMap, perspective);
    TGeometry second = first;
    TRectFP box;
    if (!GeometryBounds(first, box))
        return;
    TPointFP centre((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2);
    if (confine)
        centre = ClampToExtent(centre);
    TranslateMap(DisplayCentreInMapUnits(perspective) - centre);
    const double cx = m_width / 2.0, cy = m_height / 2.0;
    // Measuring starts from a common scale of 1:100000. The fit factor below is relative to
    // whatever scale results, so it holds even if the limits stop this zoom early.
    if (m_scale != 100000)
        ZoomAndRotate(0, m_scale / 100000, cx, cy);

    ConvertGeometry(first, KCoordTypeDisplay, perspective);
    GeometryBounds(first, box);
    // A single point, or a line along an axis, has no width or height. One more pixel each way
    // keeps the divisions below from dividing by zero.
    if (box.minX >= box.maxX || box.maxY <= box.minY)
    {
        box.maxX += 1;
        box.maxY += 1;
    }
    // The margin takes at most a quarter of each side, so half the display remains for the
    // geometry. On 800 by 400, a margin of 150 becomes 100 and leaves 600 by 200.
    double m = std::max(margin, 0.0);
    m = std::min(m, m_width / 4.0);
    m = std::min(m, m_height / 4.0);
    const double fx = (m_width - 2 * m) / (box.maxX - box.minX);
    const double fy = (m_height - 2 * m) / (box.maxY - box.minY);
    // The smaller factor lets both directions fit. A box of 300 by 400 pixels in that 600 by 200
    // area gives 2 and 0.5, and 0.5 is used.
    ZoomAndRotate(0, fx <= fy ? fx : fy, cx, cy);
    // Keeps small geometries from being enlarged beyond the given denominator.
    if (minScale > m_scale)
        ZoomAndRotate(0, m_scale / minScale, cx, cy);

    // In a tilted view the middle of the geometry on the display is not the middle of its map box,
    // so the centre is taken again from its display box at the final scale.
    ConvertGeometry(second, KCoordTypeDisplay, perspective);
    GeometryBounds(second, box);
    SetViewPosition(TPointFP((box.minX + box.maxX) / 2, (box.minY + box.maxY) / 2), KCoordTypeDisplay, TPointFP(0, 0),
                    confine, perspective);
}

void CMap::ViewGeometryWithoutLimits(const TGeometry& geometry)
{
    // Its members copy the limits when it is created, so it must exist before they are changed.
    // The destructor restores them even when ViewGeometry throws.
    struct TLimitsKept
    {
        CMap& map;
        const double minScale = map.m_minScale;
        const double maxScale = map.m_maxScale;
        ~TLimitsKept()
        {
            map.m_minScale = minScale;
            map.m_maxScale = maxScale;
        }
    } kept{*this};
    m_minScale = 0;
    m_maxScale = std::numeric_limits<double>::infinity();
    ViewGeometry(geometry, 0, 1, false);
}

void CMap::ViewWholeMap(const CPerspectiveGraphicsContext* perspective)
{
    // The final 500 keeps a small map from being shown larger than 1:500, as in Construct.
    if (m_width > 0 && m_height > 0)
        ViewGeometry(TGeometry(m_mapExtent, KCoordTypeMap), 0, 500, true, perspective);
}

void CMap::Resize(int32_t width, int32_t height, const CPerspectiveGraphicsContext* oldPerspective,
                  const CPerspectiveGraphicsContext* newPerspective)
{
    if (width == m_width && height == m_height)
        return;
    // The map point at the old centre is taken before the size changes, then moved to the new
    // centre. Scale and rotation stay as they were.
    TPointFP c = ToMapUnits(TPointFP(m_width / 2.0, m_height / 2.0), KCoordTypeDisplay, oldPerspective);
    m_width = std::max(width, 1);
    m_height = std::max(height, 1);
    c = ClampToExtent(c);
    const TPointFP n = ToMapUnits(TPointFP(m_width / 2.0, m_height / 2.0), KCoordTypeDisplay, newPerspective);
    TranslateMap(n - c);
    // The bitmap has the size of the display, so all three contexts are made anew, and references
    // to the earlier ones no longer hold.
    MakeGraphicsContexts();
}

void CMap::SetLabelUpVector(const TPointFP& vector)
{
    // A zero vector has no direction and gives the default (0, 1). Others are scaled to length 1:
    // (3, 4) becomes (0.6, 0.8). A NaN length fails the test below and gives (1, 0).
    if (vector.x == 0 && vector.y == 0)
    {
        m_labelUpVector = TPointFP(0, 1);
        return;
    }
    const double length = std::hypot(vector.x, vector.y);
    m_labelUpVector = length > 0 ? TPointFP(vector.x / length, vector.y / length) : TPointFP(1, 0);
}

// --- Queries and conversions ---

TRectFP CMap::DisplayBoundsInMapUnits(const CPerspectiveGraphicsContext* perspective) const
{
    TRectFP bounds;
    bool first = true;
    // All four corners are needed because the map may be rotated. The result is the upright box
    // around the display, so it can cover more than is visible: a square turned by 45 degrees
    // gives a box about 1.41 times as wide.
    for (const TPointFP corner :
         {TPointFP(0, 0), TPointFP(m_width, 0), TPointFP(0, m_height), TPointFP(m_width, m_height)})
    {
        const TPointFP p = ToMapUnits(corner, KCoordTypeDisplay, perspective);
        if (first)
            bounds = TRectFP(p.x, p.y, p.x, p.y);
        else
        {
            bounds.minX = std::min(bounds.minX, p.x);
            bounds.minY = std::min(bounds.minY, p.y);
            bounds.maxX = std::max(bounds.maxX, p.x);
            bounds.maxY = std::max(bounds.maxY, p.y);
        }
        first = false;
    }
    return bounds;
}

TPointFP CMap::DisplayCentreInMapUnits(const CPerspectiveGraphicsContext* perspective) const
{
    return ToMapUnits(TPointFP(m_width / 2.0, m_height / 2.0), KCoordTypeDisplay, perspective);
}

double CMap::Distance(double x1, double y1, double x2, double y2, int32_t type,
                      const CPerspectiveGraphicsContext* perspective) const
{
    // The parameters are copies, so converting them in place does not affect the caller. After
    // this x is the longitude and y the latitude.
    ConvertPoint(x1, y1, type, KCoordTypeDegrees, perspective);
    ConvertPoint(x2, y2, type, KCoordTypeDegrees, perspective);
    return GreatCircleDistance(x1, y1, x2, y2);
}

// A coordinate that is not a finite number, given or made by a conversion, cannot be placed
// on the map: such a point fails as a projection overflow.
const TPointFP& CMap::RequireFinite(const TPointFP& point)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y))
        throw TResult(KErrorProjectionOverflow);
    return point;
}

// Every conversion passes through map units: this function goes in and FromMapUnits goes out, so
// each coordinate type needs only two cases.
TPointFP CMap::ToMapUnits(const TPointFP& point, int32_t type, const CPerspectiveGraphicsContext* perspective) const
{
    switch (type)
    {
    case KCoordTypeDegrees:
        return RequireProjection(MainMap()).DegreesToMapPoint(point);
    case KCoordTypeDisplay:
        // The perspective is undone first and the view transform second, the reverse of the order
        // in FromMapUnits.
        return m_transform.DisplayToMap(Tilted(perspective) ? perspective->Unproject(point) : point, false);
    case KCoordTypeMap:
        return point;
    case KCoordTypeMapDataBase:
        return point * MetreFactor(MainMap().PointFormat());
    default:
        throw TResult(KErrorInvalidArgument);
    }
}

TPointFP CMap::FromMapUnits(const TPointFP& point, int32_t type, const CPerspectiveGraphicsContext* perspective) const
{
    switch (type)
    {
    case KCoordTypeDegrees:
        return RequireProjection(MainMap()).MapPointToDegrees(point);
    case KCoordTypeDisplay:
    {
        TPointFP display = m_transform.MapToDisplayDouble(point, false);
        // Project changes the point in place and returns true when the point has no place in the
        // tilted view.
        if (Tilted(perspective) && perspective->Project(display))
            throw TResult(KErrorProjectionOverflow);
        return display;
    }
    case KCoordTypeMap:
        return point;
    case KCoordTypeMapDataBase:
        return point * (1 / MetreFactor(MainMap().PointFormat()));
    default:
        throw TResult(KErrorInvalidArgument);
    }
}

void CMap::ConvertCoords(const TCoordArray& points, int32_t from, int32_t to,
                         const CPerspectiveGraphicsContext* perspective) const
{
    if (points.count == 0)
        return;
    // The stride is in bytes, so x and y may be interleaved in one array or be members of a larger
    // structure.
    auto x = [&](size_t i) -> double& {
        return *reinterpret_cast<double*>(reinterpret_cast<char*>(points.x) + i * points.stride);
    };
    auto y = [&](size_t i) -> double& {
        return *reinterpret_cast<double*>(reinterpret_cast<char*>(points.y) + i * points.stride);
    };
    // All points are checked before any is written, so a bad input value leaves the array as it
    // was. This also runs when no conversion is needed.
    for (size_t i = 0; i < points.count; i++)
        RequireFinite(TPointFP(x(i), y(i)));
    if (from == to)
        return;
    // Degrees to display pixels, the bulk case of drawing positions, in one pass without
    // the general dispatch: the projection to map units, then the forward transform.
    if (from == KCoordTypeDegrees && to == KCoordTypeDisplay && !perspective)
    {
        const CProjection& projection = RequireProjection(MainMap());
        const TTransform& f = m_transform.Forward();
        // The division by 64 turns the transform's 1/64 pixels into pixels. A factor of 6.4 with
        // an offset of 640 becomes 0.1 and 10, so map x 500 lands at 60 in an unrotated view.
        const double a = f.a / 64, b = f.b / 64, c = f.c / 64, d = f.d / 64, tx = f.tx / 64, ty = f.ty / 64;
        for (size_t i = 0; i < points.count; i++)
        {
            // Both coordinates are read into m before either is overwritten, since y still depends
            // on the original x.
            const TPointFP m = projection.DegreesToMapPoint(TPointFP(x(i), y(i)));
            x(i) = a * m.x + c * m.y + tx;
            y(i) = b * m.x + d * m.y + ty;
            RequireFinite(TPointFP(x(i), y(i)));
        }
        return;
    }
    for (size_t i = 0; i < points.count; i++)
    {
        // Points are written back one at a time, so when one fails, those before it are already
        // converted.
        const TPointFP p = RequireFinite(FromMapUnits(ToMapUnits(TPointFP(x(i), y(i)), from, perspective), to, perspective));
        x(i) = p.x;
        y(i) = p.y;
    }
}

void CMap::ConvertPoints(double* xy, size_t count, int32_t from, int32_t to,
                         const CPerspectiveGraphicsContext* perspective) const
{
    // The count is of doubles, not of points: 5 values make 2 points, and the odd last value is
    // left alone.
    if (count < 2 || !xy)
        return;
    TCoordArray points;
    points.x = xy;
    points.y = xy + 1;
    points.stride = 2 * sizeof(double);
    points.count = count / 2;
    ConvertCoords(points, from, to, perspective);
}

void CMap::ConvertPoint(double& x, double& y, int32_t from, int32_t to,
                        const CPerspectiveGraphicsContext* perspective) const
{
    RequireFinite(TPointFP(x, y));
    if (from == to)
        return;
    // x and y are assigned only after the whole conversion succeeds, so a failure leaves the
    // caller's values unchanged.
    const TPointFP p = RequireFinite(FromMapUnits(ToMapUnits(TPointFP(x, y), from, perspective), to, perspective));
    x = p.x;
    y = p.y;
}

void CMap::ConvertGeometry(TGeometry& geometry, int32_t to, const CPerspectiveGraphicsContext* perspective) const
{
    // The old type is read before SetCoordType replaces it, as every contour is converted from it.
    // The change is made in place, so a caller that needs the original works on a copy, as
    // ViewGeometry does.
    const int32_t from = geometry.CoordType();
    if (from == to)
        return;
    geometry.SetCoordType(TCoordType(to));
    for (size_t i = 0; i < geometry.Contours().size(); i++)
        ConvertCoords(geometry.CoordSet(i), from, to, perspective);
}

std::vector<int32_t> CMap::GetHeights(const TCoordArray& points) const
{
    // One lookup serves all points. The coordinates are passed on as given, only rounded to whole
    // units, and the heights come back in the order of the points.
    CTerrainHeightLookup lookup(MapDataBases());
    std::vector<int32_t> heights(points.count);
    for (size_t i = 0; i < points.count; i++)
    {
        const double x = *reinterpret_cast<const double*>(reinterpret_cast<const char*>(points.x) + i * points.stride);
        const double y = *reinterpret_cast<const double*>(reinterpret_cast<const char*>(points.y) + i * points.stride);
        heights[i] = lookup.HeightAt(TPointFP(x, y).Rounded());
    }
    return heights;
}

} // namespace Galdrimon
