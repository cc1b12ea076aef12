// Projections: conversion between geographic coordinates (longitude and latitude in
// degrees, on WGS84 unless a geodetic system says otherwise) and the integer map units in
// which map objects are stored.
//
// Map units are metres of the projected system times 2^unit shift; fixed-point degrees are
// degrees times 65536 << degree shift. The projection is computed by PROJ from a parameter
// string, except for the default Web Mercator, which is recognised by its exact string and
// computed by the built-in CWebMercatorProjection. One projection serves a whole map and is
// held by shared ownership.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"
#include "geometry/Transform.h"

#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CProjTransformation;
class MWritableContour;
class TDataInputStream;
class TDataOutputStream;

// The parameter string of the default Web Mercator. Exactly this string, without a
// geodetic string, selects the built-in projection.
inline constexpr char KDefaultWebMercatorParameters[] = "+proj=merc +lon_0=0 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs";
// The geographic system in which degrees are given when no geodetic string is.
inline constexpr char KDefaultGeodeticParameters[] = "+proj=latlong +datum=WGS84 +ellps=WGS84";

// The precision of fixed-point degrees and map units.
struct TCoordPrecision
{
    // Fixed-point degrees have 65536 << degreeShift units per degree.
    uint8_t degreeShift = 0;
    // Map units have 1 << unitShift units per metre.
    uint8_t unitShift = 0;

    constexpr bool operator==(const TCoordPrecision&) const = default;
};

// The parameters of the cylindrical projection factories.
struct TProjectionParam
{
    TCoordPrecision precision;
    double centralLongitude = 0; // degrees
    double standardParallel = 0; // degrees
};

// The ellipsoid codes of TUtmProjectionParam.
enum : int32_t
{
    KUtmEllipsoidWgs84 = 0,
    KUtmEllipsoidWgs72 = 1,
    KUtmEllipsoidWgs66 = 2
};

// The parameters of the UTM factory.
struct TUtmProjectionParam
{
    TCoordPrecision precision;
    int32_t zone = 1;
    bool north = true;
    int32_t ellipsoid = KUtmEllipsoidWgs84; // any code other than 0 and 1 means WGS66
};

// A projection computed without PROJ. Points are (longitude, latitude) degrees and
// projected metres. Implementations keep no mutable state: any number of threads may
// use one at once.
class CFastProjection
{
public:
    virtual ~CFastProjection() = default;
    // Degrees to metres. Throws 13 ("projection overflow") for points the projection cannot
    // represent.
    virtual TPoint2<double> Project(const TPoint2<double>& degrees) const = 0;
    // Metres to degrees.
    virtual TPoint2<double> Unproject(const TPoint2<double>& metres) const = 0;
};

// The Mercator projection of a sphere of radius 6378137 metres (Web Mercator).
class CWebMercatorProjection : public CFastProjection
{
public:
    static constexpr double KRadius = 6378137;
    // Latitudes at or beyond 89.999 degrees north or south throw 13; the longitude is not
    // limited.
    TPoint2<double> Project(const TPoint2<double>& degrees) const override;
    TPoint2<double> Unproject(const TPoint2<double>& metres) const override;
};

// A projection between degrees and map units.
//
// Thread use: a projection is not changed after construction except by Read and
// SetPrecision. All conversions are const and may run on one shared projection from any
// number of threads at once; there is no lock around them (a PROJ-backed projection gives
// each thread its own PROJ objects, see CProjTransformation). Projections may be created
// and destroyed on any thread.
class CProjection
{
public:
    // A projection of the given precision and projection string, with the default geodetic
    // system and no transform. Throws 7 ("unimplemented") when PROJ rejects the string.
    CProjection(TCoordPrecision precision, const MString& projection);
    // A projection of a projection string, an optional geodetic string (the system in which
    // degrees are given; null or empty for WGS84 longitude and latitude), an optional
    // transform applied to degrees before they are projected, and a precision. Throws 7 when
    // PROJ rejects a string and 12 ("transform has no inverse") when the transform has none.
    explicit CProjection(const MString& projection, const MString* geodetic = nullptr,
                         const TTransform* transform = nullptr, TCoordPrecision precision = {});
    // Reads the body of a projection section of type 10: the 32-byte precision header and a
    // zero-terminated projection string. Throws the stream's codes and 7.
    explicit CProjection(TDataInputStream& stream);
    ~CProjection();
    CProjection(const CProjection&) = delete;
    CProjection& operator=(const CProjection&) = delete;

    // A new projection with the same strings, transform and precision.
    std::unique_ptr<CProjection> Clone() const;
    // Reads the same body as the stream constructor into this projection, replacing its
    // precision, strings and PROJ objects; the transform becomes the identity. On failure
    // the projection is unchanged.
    void Read(TDataInputStream& stream);
    // Sets both shifts and recomputes both scales.
    void SetPrecision(TCoordPrecision precision);
    // Writes the projection section of a compiled map file (see ProjectionSection.h): type 6
    // for the default Web Mercator, 9 for the plate carree, else 10 with the projection
    // string. Throws 7, writing nothing, for a projection with a geodetic string or a
    // transform other than the identity, which the section cannot describe.
    void Write(TDataOutputStream& stream) const;

    // Degrees to projected metres. Throws 13 for a point outside the projection's limits
    // and 57 for any other PROJ error.
    TPoint2<double> ForwardDegrees(const TPoint2<double>& degrees) const;
    // Projected metres to degrees. Throws like ForwardDegrees.
    TPoint2<double> InverseToDegrees(const TPoint2<double>& metres) const;
    // Degrees to map units as doubles.
    TPoint2<double> DegreesToMapPoint(const TPoint2<double>& degrees) const;
    // Map units as doubles to degrees.
    TPoint2<double> MapPointToDegrees(const TPoint2<double>& mapPoint) const;
    // Fixed-point degrees to integer map units, rounded half away from zero. Throws 13 when
    // a coordinate leaves the 32-bit range (or is not a number).
    TPoint DegreesToMapPointInt(const TPoint& fixedDegrees) const;
    // Integer map units to fixed-point degrees, with the same rounding and range check.
    TPoint MapPointToFixedDegrees(const TPoint& mapPoint) const;
    // The bounding rectangle of the four converted corners of a rectangle of map units.
    TRect MapRectToFixedDegreesRect(const TRect& mapRect) const;
    // The bounding rectangle of the four converted corners of a fixed-point degree rectangle.
    TRect FixedDegreesRectToMapRect(const TRect& degreeRect) const;
    // Converts a contour in place from fixed-point degrees to map units, dropping each point
    // equal to the last one kept (coordinates and, where the contour has them, point kinds).
    // Stops at the first point that throws; the points converted before it stay converted.
    void ProjectContour(MWritableContour& contour) const;
    // Converts a contour in place from map units to fixed-point degrees; no point is dropped.
    void UnprojectContour(MWritableContour& contour) const;

    // Whether the map's system is geographic. False for the built-in Web Mercator.
    bool IsLatLong() const;
    // Whether the system in which degrees are given is geographic; true when it is WGS84
    // longitude and latitude by default.
    bool IsGeodeticLatLong() const;

    // The PROJ parameters of the map's system.
    const CString& ProjectionString() const { return m_projectionString; }
    // The PROJ parameters of the geographic system; empty for the default.
    const CString& GeodeticString() const { return m_geodeticString; }
    // The transform applied to degrees before they are projected (identity by default).
    const TTransform& Transform() const { return m_transform; }
    const TTransform& InverseTransform() const { return m_inverseTransform; }
    TCoordPrecision Precision() const { return {m_degreeShift, m_unitShift}; }
    uint8_t DegreeShift() const { return m_degreeShift; }
    uint8_t UnitShift() const { return m_unitShift; }
    // Fixed-point units per degree: 65536 << degree shift.
    double UnitsPerDegree() const { return m_unitsPerDegree; }
    // Map units per metre: 1 << unit shift.
    double MapUnitsPerMetre() const { return m_mapUnitsPerMetre; }
    // The built-in projection in use, or null when PROJ computes the projection.
    const CFastProjection* FastProjection() const { return m_fastProjection.get(); }

private:
    void Init(const MString& projection, const MString* geodetic, const TTransform* transform);

    uint8_t m_degreeShift = 0;
    double m_unitsPerDegree = 65536;
    uint8_t m_unitShift = 0;
    double m_mapUnitsPerMetre = 1;
    std::unique_ptr<CFastProjection> m_fastProjection;
    // The PROJ context, the geodetic and projected systems and the way between them; absent
    // exactly when the fast projection is present.
    std::unique_ptr<CProjTransformation> m_proj;
    CString m_geodeticString;
    CString m_projectionString;
    TTransform m_transform;
    TTransform m_inverseTransform;
    bool m_hasTransform = false;
};

// A projection of a projection string, an optional geodetic string and an optional
// transform, with the default precision.
std::unique_ptr<CProjection> CreateProjection(const MString& projection, const MString* geodetic = nullptr,
                                              const TTransform* transform = nullptr);
// A projection of a precision and a projection string.
std::unique_ptr<CProjection> CreateProjection(TCoordPrecision precision, const MString& projection);
// A new built-in Web Mercator.
std::unique_ptr<CFastProjection> CreateWebMercatorProjection();

// Projections stored by type code in compiled maps. The doubles are formatted as the text
// formatter's default ("{}": the shortest exact form, so 45 gives "45"); the zone as a
// decimal integer. A Mercator with central longitude 0 has exactly the default Web
// Mercator string and so gets the built-in projection.
std::unique_ptr<CProjection> CreateEquirectangularProjection(const TProjectionParam& param);
std::unique_ptr<CProjection> CreateMercatorProjection(const TProjectionParam& param);
std::unique_ptr<CProjection> CreateMillerProjection(const TProjectionParam& param);
std::unique_ptr<CProjection> CreateUtmProjection(const TUtmProjectionParam& param);

// The projection string of each factory above.
std::string EquirectangularParameters(double centralLongitude, double standardParallel);
std::string MercatorParameters(double centralLongitude);
std::string MillerParameters(double centralLongitude);
std::string UtmParameters(int32_t zone, bool north, int32_t ellipsoid);

} // namespace Galdrimon
