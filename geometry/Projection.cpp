/*
 * Converts points between degrees and map units, and builds the parameter strings that select a
 * projection. Going forward, a point passes from fixed-point degrees to degrees, through the
 * optional transform, through either the built-in Web Mercator or PROJ, and is then scaled and
 * rounded; the way back undoes these steps in reverse. Init chooses the backend once, and the
 * conversions only read what it and SetPrecision stored. The rectangle and contour methods apply
 * the integer point conversions to corners or points, so they share the same range check and
 * exceptions.
 */
#include "geometry/Projection.h"

#include "base/DataInputStream.h"
#include "base/Result.h"
#include "geometry/Path.h"
#include "geometry/ProjAdapter.h"
#include "geometry/ProjectionSection.h"

#include <fmt/format.h>

#include <cmath>

namespace Galdrimon
{

namespace
{

constexpr double KDegreesToRadians = 0.017453292519943295;
constexpr double KRadiansToDegrees = 57.29577951308232;

// Rounds a converted coordinate half away from zero to a 32-bit integer; throws 13 when
// the rounded value would leave the 32-bit range or the value is not a number (the
// comparisons are written so that NaN fails them). So 2147483647.4 gives 2147483647 and
// 2147483647.5 throws.
int32_t CheckedCoordinate(double value)
{
    if (!(value > -2147483648.5 && value < 2147483647.5))
        throw TResult(KErrorProjectionOverflow);
    return RoundToInt32(value);
}

// Conversion of a contour's points in place. convert maps one point; with dropRepeats a
// converted point equal to the last one kept (and of the same kind) is dropped.
template <class TConvert>
void ConvertContour(MWritableContour& contour, bool dropRepeats, const TConvert& convert)
{
    const size_t count = contour.PointCount();
    // The next slot to write. It never passes the index being read, so compacting in place does
    // not overwrite a point still to be converted. If three points convert to P, P, Q, the second
    // is skipped, Q goes to slot 1 and kept ends at 2.
    size_t kept = 0;
    auto keep = [&](auto* points, auto point) {
        if (dropRepeats && kept > 0 && points[kept - 1] == point)
            return;
        points[kept++] = point;
    };
    // Typed storage is tried first because its points carry a kind that must survive the
    // conversion. Two points that land on the same place but differ in kind are both kept.
    if (TOutlinePoint* points = contour.OutlinePointData())
    {
        for (size_t i = 0; i < count; i++)
            keep(points, TOutlinePoint(convert(points[i]), points[i].type));
    }
    else if (TPoint* points = contour.PointData())
    {
        for (size_t i = 0; i < count; i++)
            keep(points, convert(points[i]));
    }
    else
    {
        // A contour without reachable storage: through its virtual point access.
        const bool typed = contour.SupportsCurves();
        // A copy of the last point kept, so the comparison needs no read back through the virtual
        // access. Without curve support each point counts as on-curve, which leaves only the
        // coordinates to differ.
        TOutlinePoint last;
        for (size_t i = 0; i < count; i++)
        {
            const TOutlinePoint original = contour.PointAt(i);
            const TOutlinePoint point(convert(original), typed ? original.type : KOnCurvePoint);
            if (dropRepeats && kept > 0 && last == point)
                continue;
            contour.SetPoint(kept++, point);
            last = point;
        }
    }
    // Not reached when convert throws, so the contour then keeps its original point count.
    if (kept < count)
        contour.Truncate(kept);
}

} // namespace

// The longitude scales linearly, so 180 degrees gives about 20037508.34 metres. The latitude goes
// through ln(tan(latitude / 2 + 45 degrees)), which is 0 at the equator and grows without bound
// towards the poles, hence the limit.
TPoint2<double> CWebMercatorProjection::Project(const TPoint2<double>& degrees) const
{
    // Written so that a NaN latitude fails too.
    if (!(degrees.y > -89.999 && degrees.y < 89.999))
        throw TResult(KErrorProjectionOverflow);
    return {degrees.x * KDegreesToRadians * KRadius,
            std::log(std::tan(degrees.y * KDegreesToRadians / 2 + M_PI / 4)) * KRadius};
}

// Needs no range check on the northing: the arctangent keeps the latitude within -90 to 90 degrees
// however large the input. The longitude is not wrapped.
TPoint2<double> CWebMercatorProjection::Unproject(const TPoint2<double>& metres) const
{
    return {metres.x / KRadius * KRadiansToDegrees,
            (2 * std::atan(std::exp(metres.y / KRadius)) - M_PI / 2) * KRadiansToDegrees};
}

CProjection::CProjection(TCoordPrecision precision, const MString& projection)
{
    SetPrecision(precision);
    Init(projection, nullptr, nullptr);
}

CProjection::CProjection(const MString& projection, const MString* geodetic, const TTransform* transform,
                         TCoordPrecision precision)
{
    SetPrecision(precision);
    Init(projection, geodetic, transform);
}

CProjection::CProjection(TDataInputStream& stream)
{
    SetPrecision(ReadProjectionPrecision(stream));
    const CString projection = stream.ReadZeroTerminatedString();
    Init(projection, nullptr, nullptr);
}

// Defined here because the header only declares CProjTransformation, and destroying the unique_ptr
// to it needs the complete type.
CProjection::~CProjection() = default;

void CProjection::Init(const MString& projection, const MString* geodetic, const TTransform* transform)
{
    // An empty string counts as no geodetic system, so it can still select the built-in
    // projection.
    if (geodetic && geodetic->Length() == 0)
        geodetic = nullptr;
    m_geodeticString = geodetic ? CString(*geodetic) : CString();
    m_projectionString = projection;

    const std::string projectionUtf8 = projection.ToUtf8();
    // The text is compared, not its meaning: the same parameters in another order go to PROJ. A
    // transform does not prevent the built-in choice, since it is applied outside either backend.
    if (!geodetic && projectionUtf8 == KDefaultWebMercatorParameters)
        m_fastProjection = CreateWebMercatorProjection();
    else
        m_proj = std::make_unique<CProjTransformation>(geodetic ? geodetic->ToUtf8() : std::string(KDefaultGeodeticParameters),
                                                       projectionUtf8);

    if (transform)
    {
        m_transform = *transform;
        // Inverted once here rather than for each point, which also makes a transform without an
        // inverse fail at construction instead of at the first conversion back.
        m_inverseTransform = *transform;
        m_inverseTransform.Invert();
        // An identity is stored but marked as absent, so conversions skip it. Clone relies on
        // this, as it passes its transform even when that is the identity.
        m_hasTransform = !(m_transform == TTransform());
    }
}

std::unique_ptr<CProjection> CProjection::Clone() const
{
    // Goes through the constructor, so the clone gets its own backend and shares no PROJ objects
    // with this projection.
    return std::make_unique<CProjection>(m_projectionString, m_geodeticString.Length() ? &m_geodeticString : nullptr,
                                         &m_transform, Precision());
}

void CProjection::Read(TDataInputStream& stream)
{
    // Built aside and swapped in, so that a failure leaves this projection as it was; what
    // it held before is released by the temporary's destructor.
    CProjection read(stream);
    // Each data member is exchanged; one added to the class must be added here too, or it would
    // keep its old value. A pointer taken from FastProjection() before the call dangles
    // afterwards, because its object goes with the temporary.
    std::swap(m_degreeShift, read.m_degreeShift);
    std::swap(m_unitsPerDegree, read.m_unitsPerDegree);
    std::swap(m_unitShift, read.m_unitShift);
    std::swap(m_mapUnitsPerMetre, read.m_mapUnitsPerMetre);
    std::swap(m_fastProjection, read.m_fastProjection);
    std::swap(m_proj, read.m_proj);
    std::swap(m_geodeticString, read.m_geodeticString);
    std::swap(m_projectionString, read.m_projectionString);
    std::swap(m_transform, read.m_transform);
    std::swap(m_inverseTransform, read.m_inverseTransform);
    std::swap(m_hasTransform, read.m_hasTransform);
}

// Changes only the scales, not coordinates already converted with the old ones. A degree shift of
// 2 gives 262144 units per degree, and a unit shift of 1 gives 2 map units per metre.
void CProjection::SetPrecision(TCoordPrecision precision)
{
    m_degreeShift = precision.degreeShift;
    m_unitShift = precision.unitShift;
    // ldexp rather than a shift: any byte is a valid shift and must not overflow an integer.
    m_unitsPerDegree = std::ldexp(65536.0, m_degreeShift);
    m_mapUnitsPerMetre = std::ldexp(1.0, m_unitShift);
}

TPoint2<double> CProjection::ForwardDegrees(const TPoint2<double>& degrees) const
{
    TPoint2<double> p = degrees;
    // The transform works on degrees, so it must come before the projection.
    if (m_hasTransform)
        m_transform.TransformPointDouble(p);
    if (m_fastProjection)
        return m_fastProjection->Project(p);
    m_proj->Transform(p.x, p.y, true);
    return p;
}

// Undoes ForwardDegrees in reverse order: the projection first, then the transform, whose inverse
// expects degrees.
TPoint2<double> CProjection::InverseToDegrees(const TPoint2<double>& metres) const
{
    TPoint2<double> p = metres;
    if (m_fastProjection)
        p = m_fastProjection->Unproject(p);
    else
        m_proj->Transform(p.x, p.y, false);
    if (m_hasTransform)
        m_inverseTransform.TransformPointDouble(p);
    return p;
}

TPoint2<double> CProjection::DegreesToMapPoint(const TPoint2<double>& degrees) const
{
    const TPoint2<double> p = ForwardDegrees(degrees);
    return {p.x * m_mapUnitsPerMetre, p.y * m_mapUnitsPerMetre};
}

TPoint2<double> CProjection::MapPointToDegrees(const TPoint2<double>& mapPoint) const
{
    return InverseToDegrees({mapPoint.x / m_mapUnitsPerMetre, mapPoint.y / m_mapUnitsPerMetre});
}

// With both shifts 0 and the built-in projection, x = 11796480 is 180 degrees and becomes
// 20037508. A unit shift of 6 gives 1282400534, which still fits; a shift of 7 would exceed 32
// bits, so it throws.
TPoint CProjection::DegreesToMapPointInt(const TPoint& fixedDegrees) const
{
    const TPoint2<double> m = DegreesToMapPoint({fixedDegrees.x / m_unitsPerDegree, fixedDegrees.y / m_unitsPerDegree});
    return {CheckedCoordinate(m.x), CheckedCoordinate(m.y)};
}

// The degree shift limits the range here: 180 degrees is 1509949440 units at shift 7, but at shift
// 8 it no longer fits and throws.
TPoint CProjection::MapPointToFixedDegrees(const TPoint& mapPoint) const
{
    const TPoint2<double> d = MapPointToDegrees(TPoint2<double>(mapPoint));
    return {CheckedCoordinate(d.x * m_unitsPerDegree), CheckedCoordinate(d.y * m_unitsPerDegree)};
}

namespace
{

// All four corners are converted because a rotating transform or a projection need not map the
// minimum corner to the minimum corner. If one corner throws, no rectangle is returned.
template <class TConvert>
TRect ConvertedCorners(const TRect& r, const TConvert& convert)
{
    // Starts inside out, so that the first corner combined sets all four limits.
    TRect result(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (const TPoint& corner : {TPoint(r.minX, r.minY), TPoint(r.maxX, r.maxY), TPoint(r.minX, r.maxY), TPoint(r.maxX, r.minY)})
        result.Combine(convert(corner));
    return result;
}

} // namespace

TRect CProjection::MapRectToFixedDegreesRect(const TRect& mapRect) const
{
    return ConvertedCorners(mapRect, [this](const TPoint& p) { return MapPointToFixedDegrees(p); });
}

TRect CProjection::FixedDegreesRectToMapRect(const TRect& degreeRect) const
{
    return ConvertedCorners(degreeRect, [this](const TPoint& p) { return DegreesToMapPointInt(p); });
}

// Repeats are dropped because rounding can merge neighbours. At degree shift 8 and unit shift 0,
// about 150 successive longitude values fall on the same metre in Web Mercator.
void CProjection::ProjectContour(MWritableContour& contour) const
{
    ConvertContour(contour, true, [this](const TPoint& p) { return DegreesToMapPointInt(p); });
}

void CProjection::UnprojectContour(MWritableContour& contour) const
{
    ConvertContour(contour, false, [this](const TPoint& p) { return MapPointToFixedDegrees(p); });
}

bool CProjection::IsLatLong() const
{
    return m_proj && m_proj->TargetIsGeographic();
}

bool CProjection::IsGeodeticLatLong() const
{
    // Without a PROJ transformation the built-in projection is in use, and Init picks that only
    // when degrees are in the default geographic system.
    return !m_proj || m_proj->SourceIsGeographic();
}

std::unique_ptr<CProjection> CreateProjection(const MString& projection, const MString* geodetic, const TTransform* transform)
{
    return std::make_unique<CProjection>(projection, geodetic, transform);
}

std::unique_ptr<CProjection> CreateProjection(TCoordPrecision precision, const MString& projection)
{
    return std::make_unique<CProjection>(precision, projection);
}

std::unique_ptr<CFastProjection> CreateWebMercatorProjection()
{
    return std::make_unique<CWebMercatorProjection>();
}

std::string EquirectangularParameters(double centralLongitude, double standardParallel)
{
    // The arguments are passed in the string's order, not the function's: (10, 45) gives
    // "+lat_ts=45 +lon_0=10".
    return fmt::format("+proj=eqc +lat_ts={} +lon_0={} +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", standardParallel,
                       centralLongitude);
}

std::string MercatorParameters(double centralLongitude)
{
    // Must stay spelled like KDefaultWebMercatorParameters; any difference would send the
    // longitude 0 case to PROJ instead of the built-in projection.
    return fmt::format("+proj=merc +lon_0={} +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs", centralLongitude);
}

std::string MillerParameters(double centralLongitude)
{
    return fmt::format("+proj=mill +lon_0={} +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs", centralLongitude);
}

std::string UtmParameters(int32_t zone, bool north, int32_t ellipsoid)
{
    // The zone is not checked here. Zone 33, south, code 1 gives "+proj=utm +zone=33 +south
    // +ellps=WGS72 +no_defs".
    std::string text = north ? fmt::format("+proj=utm +zone={}", zone) : fmt::format("+proj=utm +zone={} +south", zone);
    text += ellipsoid == KUtmEllipsoidWgs84   ? " +ellps=WGS84 +no_defs"
            : ellipsoid == KUtmEllipsoidWgs72 ? " +ellps=WGS72 +no_defs"
                                              : " +ellps=WGS66 +no_defs";
    return text;
}

// Of the factories taking TProjectionParam, only this one uses standardParallel; the Mercator and
// Miller ones ignore it.
std::unique_ptr<CProjection> CreateEquirectangularProjection(const TProjectionParam& param)
{
    return CreateProjection(param.precision, CString(EquirectangularParameters(param.centralLongitude, param.standardParallel)));
}

std::unique_ptr<CProjection> CreateMercatorProjection(const TProjectionParam& param)
{
    return CreateProjection(param.precision, CString(MercatorParameters(param.centralLongitude)));
}

std::unique_ptr<CProjection> CreateMillerProjection(const TProjectionParam& param)
{
    return CreateProjection(param.precision, CString(MillerParameters(param.centralLongitude)));
}

std::unique_ptr<CProjection> CreateUtmProjection(const TUtmProjectionParam& param)
{
    return CreateProjection(param.precision, CString(UtmParameters(param.zone, param.north, param.ellipsoid)));
}

} // namespace Galdrimon
