/*
 * Places an image array object on the map and cuts the result to where the image lies. Project
 * switches the source rectangle from degrees to pixel units, lets CArrayMapObject::Project
 * resample through the pixel projection at the interval PixelSizeMetres measures, and puts the
 * footprint back. ProjectedRectPolygon then gives the footprint in map units, to which each level
 * is clipped. The projection passed to Project must give the same map units as the pixel
 * projection, because the outline comes from one and the cells from the other.
 */
#include "import/ImageArrayMapObject.h"

#include "base/Result.h"
#include "geometry/Projection.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Galdrimon
{

namespace
{

// 1/64 degree in 2^-21 degree: the step at which footprints and clip rectangles are
// densified, so that their edges bend with the projection.
constexpr int32_t KDensifyStep = 32768;
// Pixel positions in the fixed-point unit of a pixel projection (degree shift 0).
constexpr int64_t KPixelUnits = 65536;

} // namespace

CImageArrayMapObject::CImageArrayMapObject(TLayerName layer, const TRect& footprint, int32_t sampleWidth, int32_t width,
                                           int32_t height, std::vector<uint8_t>&& data, int32_t palette,
                                           std::shared_ptr<CProjection> pixelProjection)
    : CArrayMapObject(std::move(layer), footprint, sampleWidth, 1, width, height, std::move(data), palette, 0),
      m_pixelProjection(std::move(pixelProjection))
{
}

std::unique_ptr<CMapObject> CImageArrayMapObject::Copy(TResult& result) const
{
    const TArrayData& level = CurrentLevel();
    std::vector<uint8_t> bytes = level.data;
    auto copy = std::make_unique<CImageArrayMapObject>(LayerName(), level.rect, BytesPerSample(), level.width,
                                                       level.height, std::move(bytes), Palette(), m_pixelProjection);
    // The constructor takes no format, so it has to be carried over separately.
    copy->SourceData().format = level.format;
    result = TResult();
    return copy;
}

int32_t CImageArrayMapObject::PixelSizeMetres() const
{
    const TArrayData& source = SourceData();
    const double x = source.width / 2, y = source.height / 2;
    const TPoint2<double> p = m_pixelProjection->DegreesToMapPoint({x, y});
    const TPoint2<double> q = m_pixelProjection->DegreesToMapPoint({x + 1, y});
    const double distance = std::round(std::hypot(q.x - p.x, q.y - p.y));
    if (!std::isfinite(distance))
        throw TResult(KErrorProjectionOverflow);
    // The cap keeps the conversion to int64_t in range. The shift turns map units into whole
    // metres, rounding down: 100 units at unit shift 3 give 12, while 5 units give 0, which the
    // clamp raises to 1.
    const int64_t metres = int64_t(std::min(distance, 1e15)) >> m_pixelProjection->UnitShift();
    return int32_t(std::clamp<int64_t>(metres, 1, INT32_MAX));
}

void CImageArrayMapObject::Project(const CProjection& projection, int32_t, const TRect*)
{
    if (!m_pixelProjection)
    {
        CArrayMapObject::Project(projection, 0);
        return;
    }
    TArrayData& source = SourceData();
    const TRect footprint = source.rect;
    // The longest side that fits is 32767 pixels: 32768 * 65536 is 2^31, one more than INT32_MAX,
    // hence the 64-bit products.
    const int64_t pixelWidth = int64_t(source.width) * KPixelUnits, pixelHeight = int64_t(source.height) * KPixelUnits;
    if (source.width <= 0 || source.height <= 0 || pixelWidth > INT32_MAX || pixelHeight > INT32_MAX)
    {
        // Nothing to place, or more pixels than the pixel unit can reach: only warned about.
        CArrayMapObject::Project(projection, 0, &footprint);
        return;
    }
    source.SetRect(TRect(0, 0, int32_t(pixelWidth), int32_t(pixelHeight)));
    try
    {
        CArrayMapObject::Project(*m_pixelProjection, PixelSizeMetres(), &footprint);
    }
    catch (const TResult&)
    {
        // Queries are bounded by this rectangle, so a failure must not leave it in pixel units.
        source.SetRect(footprint);
        throw;
    }
    source.SetRect(footprint);
    if (Levels().empty())
        return;

    // The footprint in map units; each level clears the cells outside it.
    const std::unique_ptr<COnCurveMapObject> outline = ProjectedRectPolygon(footprint, projection);
    for (const std::unique_ptr<TArrayData>& level : Levels())
    {
        const TRect& r = level->rect;
        if (r.IsEmpty() || level->width <= 0 || level->height <= 0)
            continue;
        // The path is wanted in 1/64 cell from the level's corner. With 100 cells over 1600 map
        // units sx is 4, so a point 400 units from minX lands at 1600, which is cell 25. The
        // subtraction is done in double because the difference of two 32-bit values can overflow.
        const double sx = double(level->width) * 64 / (double(r.maxX) - r.minX);
        const double sy = double(level->height) * 64 / (double(r.maxY) - r.minY);
        COnCurveMapObject cells(outline->LayerName(), KMapObjectPolygon);
        for (const COnCurveContour& contour : outline->Contours())
        {
            COnCurveContour& target = cells.AppendContour();
            target.SetClosed(contour.IsClosed());
            for (const TPoint& p : contour.Points())
                target.Points().push_back(TPoint(int32_t(std::lround((double(p.x) - r.minX) * sx)),
                                                 int32_t(std::lround((double(p.y) - r.minY) * sy))));
        }
        ClipArrayDataToPath(*level, CellBytes(), cells);
    }
}

std::unique_ptr<COnCurveMapObject> ProjectedRectPolygon(const TRect& rect, const CProjection& projection)
{
    COnCurveMapObject polygon(MakeLayerName("dummy"), KMapObjectPolygon);
    COnCurveContour& contour = polygon.AppendContour();
    for (const TPoint& p : {TPoint(rect.minX, rect.minY), TPoint(rect.minX, rect.maxY), TPoint(rect.maxX, rect.maxY),
                            TPoint(rect.maxX, rect.minY), TPoint(rect.minX, rect.minY)})
        contour.Points().push_back(p);
    contour.SetClosed(true);
    // Densifying must precede projecting: the step is in degree units, and points added afterwards
    // would lie on straight lines between the projected corners.
    std::unique_ptr<COnCurveMapObject> dense = polygon.Densify(KDensifyStep);
    dense->ProjectFromDegrees(projection);
    return dense;
}

} // namespace Galdrimon
