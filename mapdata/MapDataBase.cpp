/*
 * Implements what the database kinds share: conversion between degrees, map units and stored
 * units, distances, extents, the map outline and the layer table. Conversions to and from degrees
 * go through RequireProjection, so a missing projection ends in an exception before it is used.
 * The functions that work from the extent first call RefreshExtent, which lets a writable database
 * bring it up to date.
 */
#include "mapdata/MapDataBase.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/FileInputStream.h"
#include "geometry/ContourSegmentIterator.h"
#include "geometry/Geodesy.h"
#include "geometry/Projection.h"
#include "geometry/Segment.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Galdrimon
{

namespace
{

// Rounds half away from zero; 13 (projection overflow) outside the 32-bit range or for NaN.
int32_t RoundMapCoordinate(double value)
{
    // The range test is negated so that NaN, which fails both comparisons, throws too.
    // 2147483647.4 rounds into range, while 2147483647.5 rounds to 2147483648 and throws.
    const double r = RoundHalfAway(value);
    if (!(r >= -2147483648.0 && r <= 2147483647.0))
        throw TResult(KErrorProjectionOverflow);
    return int32_t(r);
}

// The distance on a sphere of radius 6378137 metres by the law of cosines.
double SphereDistance(const TPointFP& a, const TPointFP& b)
{
    constexpr double KRadiansPerDegree = 0.017453292519943295;
    constexpr double KRadius = 6378137;
    const double lat1 = a.y * KRadiansPerDegree;
    const double lat2 = b.y * KRadiansPerDegree;
    // Two points on the equator one degree apart give c = cos(1 degree), and so about 111319
    // metres.
    const double c =
        std::cos((b.x - a.x) * KRadiansPerDegree) * std::cos(lat1) * std::cos(lat2) + std::sin(lat1) * std::sin(lat2);
    // Rounding can also lift c above 1 for points that coincide, where acos would give NaN.
    if (c >= 1)
        return 0;
    // Rounding can take c just below -1 for antipodal points.
    return std::acos(std::max(c, -1.0)) * KRadius;
}

} // namespace

CMapDataBase::CMapDataBase() = default;

CMapDataBase::~CMapDataBase() = default;

std::unique_ptr<CMapDataBase> CMapDataBase::Clone()
{
    throw TResult(KErrorUnimplemented);
}

std::unique_ptr<TMapMetaData> CMapDataBase::MetaData()
{
    return nullptr;
}

std::unique_ptr<CMapObject> CMapDataBase::LoadObject(uint64_t)
{
    throw TResult(KErrorUnimplemented);
}

void CMapDataBase::RefreshExtent()
{
    if (MWritableMapDataBase* writable = Writable())
        writable->RefreshExtent();
}

const TRect& CMapDataBase::Extent()
{
    // The returned reference is to the member itself, so a later refresh or SetExtent shows
    // through it.
    RefreshExtent();
    return m_extent;
}

void CMapDataBase::SetProjection(std::unique_ptr<CProjection> projection)
{
    m_projection = std::move(projection);
}

void CMapDataBase::AddLayer(const MString& name)
{
    m_layers.push_back(MakeLayerName(name));
}

int32_t CMapDataBase::LayerIndex(const MString& name)
{
    if (MWritableMapDataBase* writable = Writable())
        writable->RefreshLayers();
    const std::u16string_view wanted = name.View();
    for (size_t i = 0; i < m_layers.size(); i++)
        if (m_layers[i]->View() == wanted)
            return int32_t(i);
    return -1;
}

void CMapDataBase::MapUnitsFromPointUnits(double& x, double& y) const
{
    // Both factors are powers of two, so scaling there and back loses no precision in the normal
    // range of a double: 48 stored units are 1.5 map units.
    if (m_pointFormat == KPointFormat32ndMapUnits)
    {
        x *= 0.03125;
        y *= 0.03125;
    }
    else if (m_pointFormat != KPointFormatMapUnits)
        throw TResult(KErrorUnimplemented);
}

void CMapDataBase::MapUnitsToPointUnits(double& x, double& y) const
{
    if (m_pointFormat == KPointFormat32ndMapUnits)
    {
        x *= 32;
        y *= 32;
    }
    else if (m_pointFormat != KPointFormatMapUnits)
        throw TResult(KErrorUnimplemented);
}

const CProjection& CMapDataBase::RequireProjection() const
{
    if (!m_projection)
        throw TResult(KErrorNoProjection);
    return *m_projection;
}

TPointFP CMapDataBase::DegreesToMapPoint(double longitude, double latitude) const
{
    return RequireProjection().DegreesToMapPoint(TPointFP(longitude, latitude));
}

TPoint CMapDataBase::DegreesToMapPointInt(double longitude, double latitude) const
{
    // The projection works in doubles here and rounding comes last, per axis: 10.5 becomes 11 and
    // -10.5 becomes -11.
    const TPointFP p = DegreesToMapPoint(longitude, latitude);
    return TPoint(RoundMapCoordinate(p.x), RoundMapCoordinate(p.y));
}

TPoint CMapDataBase::FixedDegreesToMapPoint(const TPoint& fixedDegrees) const
{
    return RequireProjection().DegreesToMapPointInt(fixedDegrees);
}

TPointFP CMapDataBase::MapPointToDegrees(const TPoint& point) const
{
    return RequireProjection().MapPointToDegrees(TPointFP(point));
}

TPoint CMapDataBase::MapPointToFixedDegrees(const TPoint& point) const
{
    return RequireProjection().MapPointToFixedDegrees(point);
}

double CMapDataBase::DistanceInMetres(const TPoint& a, const TPoint& b) const
{
    // Measured through degrees, since a map unit need not cover the same ground distance
    // everywhere on the map.
    const TPointFP da = MapPointToDegrees(a);
    const TPointFP db = MapPointToDegrees(b);
    return GreatCircleDistance(da.x, da.y, db.x, db.y);
}

double CMapDataBase::DistanceToObject(const TPoint& point, const CMapObject& object) const
{
    // The range test relies on the four object types being numbered consecutively from point to
    // array.
    const int32_t type = object.Type();
    if (type < KMapObjectPoint || type > KMapObjectArray)
        throw TResult(KErrorCorrupt);
    const TPointFP degrees = MapPointToDegrees(point);
    const size_t contourCount = object.ContourCount();

    if (type == KMapObjectPoint)
    {
        // Every point is converted and compared in metres. Infinity survives only when no point
        // gave a distance, and then the result is 0.
        double best = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < contourCount; i++)
        {
            const TContour contour = object.ContourAt(i);
            for (size_t k = 0; k < contour.PointCount(); k++)
                best = std::min(best, SphereDistance(degrees, MapPointToDegrees(contour.XY(k))));
        }
        return std::isinf(best) ? 0 : best;
    }

    const TPointFP target(point);
    // A line encloses nothing, so the inside test is left to polygons and arrays.
    if (type != KMapObjectLine && object.Contains(target))
        return 0;

    // The nearest point in map units over every segment; the first nearest wins. A contour
    // of a single point counts as a segment of no length, so that it is not overlooked.
    bool found = false;
    // Squared map-unit distances are enough to rank the segments, which spares a projection call
    // for each; only the winner is converted to metres.
    double bestSquared = 0;
    TPointFP bestPoint;
    auto consider = [&](const TPointFP& start, const TPointFP& end)
    {
        TPointFP nearest;
        const double d = SquaredDistanceToSegment(start, end, target, &nearest);
        if (!found || d < bestSquared)
        {
            found = true;
            bestSquared = d;
            bestPoint = nearest;
        }
    };
    for (size_t i = 0; i < contourCount; i++)
    {
        const TContour contour = object.ContourAt(i);
        if (contour.PointCount() == 1)
        {
            consider(contour.PointFP(0), contour.PointFP(0));
            continue;
        }
        TContourSegmentIterator segments(contour);
        while (segments.Next())
            consider(segments.StartFP(), segments.EndFP());
    }
    // An exact hit returns before the projection and the rounding below could turn it into a small
    // non-zero distance.
    if (!found || bestSquared == 0)
        return 0;
    // The conversion takes whole map units, so the nearest point is rounded first, for example
    // (10.4, 7.6) to (10, 8). The result is only as fine as that grid.
    return SphereDistance(degrees, MapPointToDegrees(bestPoint.Rounded()));
}

TRectFP CMapDataBase::ExtentInDegrees()
{
    RefreshExtent();
    // Both comparisons are strict, so a degree extent without width or height counts as not set
    // and the map extent is used.
    const TRect& d = m_degreeExtent;
    if (d.minX < d.maxX && d.minY < d.maxY)
    {
        // A stored value of 655360 becomes 10 degrees.
        constexpr double KScale = 1.0 / 65536;
        return TRectFP(d.minX * KScale, d.minY * KScale, d.maxX * KScale, d.maxY * KScale);
    }
    const TRect& e = m_extent;
    // All four corners are needed because a projection may turn or bend the rectangle, so that two
    // opposite corners would not bound it in degrees.
    const TPoint corners[4] = {{e.minX, e.minY}, {e.maxX, e.minY}, {e.maxX, e.maxY}, {e.minX, e.maxY}};
    TRectFP result;
    for (size_t i = 0; i < 4; i++)
    {
        const TPointFP p = MapPointToDegrees(corners[i]);
        // The first corner seeds the bounds; otherwise the initial value of the rectangle could be
        // taken in as if it were a point.
        if (i == 0)
            result = TRectFP(p.x, p.y, p.x, p.y);
        result.minX = std::min(result.minX, p.x);
        result.minY = std::min(result.minY, p.y);
        result.maxX = std::max(result.maxX, p.x);
        result.maxY = std::max(result.maxY, p.y);
    }
    return result;
}

TRect CMapDataBase::EnlargedExtent()
{
    RefreshExtent();
    const TRect& e = m_extent;
    // Being 64 bits wide, d makes the sums below 64-bit too, so they cannot overflow before
    // clamping. An extent of 0 to 100 by 0 to 40 gives d = 100, and so -100 to 200 by -100 to 140.
    const int64_t d = std::max(e.Width(), e.Height());
    auto clamp = [](int64_t v)
    {
        if (v < -2147483647)
            return INT32_MIN;
        if (v >= 2147483647)
            return INT32_MAX;
        return int32_t(v);
    };
    return TRect(clamp(e.minX - d), clamp(e.minY - d), clamp(e.maxX + d), clamp(e.maxY + d));
}

const MPath& CMapDataBase::BoundaryPath()
{
    RefreshExtent();
    // An empty path is rebuilt even when the extent matches, which covers the first call.
    if (!m_boundaryPath.IsEmpty() && m_boundaryExtent == m_extent)
        return m_boundaryPath;
    // The path is cleared before the search, so if the search throws, the next call finds it empty
    // and builds it again.
    m_boundaryExtent = m_extent;
    m_boundaryPath.Clear();

    // The query holds a pointer to this name, so the name must outlive the search.
    static const TText KMapExtentLayer(u"map-extent");
    TLayerQuery query;
    query.layer = &KMapExtentLayer;
    std::unique_ptr<CMapDataContext> context = NewContext();
    std::unique_ptr<CMapObject> first;
    // No context, a search that does not start and a search without objects all lead to the
    // rectangle below.
    if (context && context->Start(query))
        first = context->NextObject();
    if (first)
        m_boundaryPath.Assign(*first);
    else
    {
        const TRect& e = m_extent;
        CContour& contour = m_boundaryPath.AppendContour();
        contour.SetClosed(true);
        // Four corners are enough, as the closed flag joins the last to the first.
        contour.Points() = {TOutlinePoint(e.minX, e.minY), TOutlinePoint(e.maxX, e.minY), TOutlinePoint(e.maxX, e.maxY),
                            TOutlinePoint(e.minX, e.maxY)};
    }
    return m_boundaryPath;
}

bool CMapDataBase::SameCoordinateSystem(const CMapDataBase& other) const
{
    // Format 0 means that none has been set, so two such databases do not count as equal.
    if (m_pointFormat == 0 || m_pointFormat != other.m_pointFormat || m_xAxisRight != other.m_xAxisRight ||
        m_yAxisUp != other.m_yAxisUp)
        return false;
    if (!m_projection || !other.m_projection)
        return !m_projection && !other.m_projection;
    // Comparing the text lets separately built projections match; the same parameters written
    // differently do not.
    return m_projection->ProjectionString() == other.m_projection->ProjectionString();
}

void CMapDataBase::WritePointFormat(TDataOutputStream& stream) const
{
    stream.WriteUint8(uint8_t(m_pointFormat));
    // Both flags set give 3, and only the y axis pointing up gives 2. ReadPointFormat must keep to
    // the same bits.
    stream.WriteUint8(uint8_t((m_xAxisRight ? 1 : 0) | (m_yAxisUp ? 2 : 0)));
}

void CMapDataBase::ReadPointFormat(TDataInputStream& stream)
{
    uint8_t bytes[2];
    size_t copied = 0;
    stream.Read(bytes, 2, copied);
    // Checked before any member is assigned, so a short read leaves the format and flags as they
    // were.
    if (copied < 2)
        throw TResult(KErrorEndOfData);
    m_pointFormat = bytes[0];
    m_xAxisRight = bytes[1] & 1;
    m_yAxisUp = (bytes[1] & 2) != 0;
}

void CMapDataBase::SetFileStream(std::unique_ptr<CFileInputStream> stream)
{
    // A stream held before is destroyed by this assignment, so pointers taken from FileStream
    // earlier become invalid.
    m_fileStream = std::move(stream);
}

} // namespace Galdrimon
