/*
 * Tests conversion between degrees and map coordinates, through the built-in Web Mercator and
 * through PROJ. A point first passes the optional transform, then the projection, and is then
 * scaled by the unit shift and rounded to 32-bit integers; the inverse runs the other way.
 * Fixed-point degrees have 65536 units per degree, doubled for each degree shift. Parameter
 * strings choose the implementation at construction, so several tests check the exact text and
 * whether FastProjection is null. Failures are thrown and compared as result codes, and the last
 * tests cover contours, cloning, the count of PROJ users and reading from a stream.
 */
#include "geometry/Projection.h"

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Contour.h"
#include "geometry/ProjAdapter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace Galdrimon
{
namespace
{

const CString KWebMercator(KDefaultWebMercatorParameters);
// The same system, but not the exact default string: it goes through PROJ.
const CString KWebMercatorThroughProj(std::string(KDefaultWebMercatorParameters) + " ");
const CString KUtm33("+proj=utm +zone=33 +ellps=WGS84 +no_defs");
const CString KLatLong("+proj=latlong +datum=WGS84");

// Runs the callable and turns a thrown result into its code; a call that doesn't throw yields
// KErrorNone, which lets one comparison cover success and failure.
uint32_t CodeOf(auto&& f)
{
    return CatchResult(f);
}

TEST(Projection, DefaultWebMercator_UsesBuiltInProjectionOnlyForExactString)
{
    const CProjection fast(KWebMercator);
    EXPECT_NE(fast.FastProjection(), nullptr);
    EXPECT_FALSE(fast.IsLatLong());
    EXPECT_TRUE(fast.IsGeodeticLatLong());

    const CString geodetic(KDefaultGeodeticParameters);
    // Passing a geodetic string turns the built-in projection off even when it is the default one.
    // Null and the empty string leave it on.
    const CProjection withGeodetic(KWebMercator, &geodetic);
    EXPECT_EQ(withGeodetic.FastProjection(), nullptr);
    const CProjection oneMoreBlank(KWebMercatorThroughProj);
    EXPECT_EQ(oneMoreBlank.FastProjection(), nullptr);
    EXPECT_FALSE(oneMoreBlank.IsLatLong());

    // An empty geodetic string stands for the default system.
    const CString empty("");
    EXPECT_NE(CProjection(KWebMercator, &empty).FastProjection(), nullptr);
}

TEST(Projection, WebMercator_ProjectsAndRejectsPoles)
{
    const CProjection fast(KWebMercator);
    // Half the equator is pi times the radius: 3.14159... * 6378137 = 20037508.34 metres.
    EXPECT_DOUBLE_EQ(fast.ForwardDegrees({180, 0}).x, 20037508.342789244);
    EXPECT_NEAR(fast.ForwardDegrees({0, 0}).y, 0, 1e-9);
    EXPECT_NO_THROW(fast.ForwardDegrees({0, 89.998}));
    EXPECT_NO_THROW(fast.ForwardDegrees({0, -89.998}));
    // The limit lies between 89.998 and 89.999 degrees, since y grows without bound towards the
    // poles. NaN compares false with everything, so the check must ask whether the latitude is
    // inside the limit; asking whether it is outside would let NaN through.
    for (double latitude : {89.999, -89.999, 90.0, std::numeric_limits<double>::quiet_NaN()})
    {
        SCOPED_TRACE(latitude);
        EXPECT_EQ(CodeOf([&] { fast.ForwardDegrees({0, latitude}); }), KErrorProjectionOverflow);
    }
    // The longitude is not limited.
    EXPECT_DOUBLE_EQ(fast.ForwardDegrees({540, 0}).x, 3 * 20037508.342789244);

    const TPoint2<double> back = fast.InverseToDegrees(fast.ForwardDegrees({13.4, 52.5}));
    EXPECT_NEAR(back.x, 13.4, 1e-12);
    EXPECT_NEAR(back.y, 52.5, 1e-12);
}

TEST(Projection, BuiltInAndProj_AgreeOnWebMercator)
{
    const CProjection fast(KWebMercator);
    const CProjection proj(KWebMercatorThroughProj);
    // The longitude 180 lies on the seam, so the way back through PROJ must return 180 and not
    // -180.
    for (TPoint2<double> p : {TPoint2<double>{0, 0}, TPoint2<double>{180, 0}, TPoint2<double>{-122.4, 37.8},
                              TPoint2<double>{151.2, -33.9}, TPoint2<double>{10, 85}})
    {
        SCOPED_TRACE(p.x);
        const TPoint2<double> a = fast.ForwardDegrees(p);
        const TPoint2<double> b = proj.ForwardDegrees(p);
        EXPECT_NEAR(a.x, b.x, 1e-6);
        EXPECT_NEAR(a.y, b.y, 1e-6);
        const TPoint2<double> back = proj.InverseToDegrees(b);
        EXPECT_NEAR(back.x, p.x, 1e-9);
        EXPECT_NEAR(back.y, p.y, 1e-9);
    }
}

TEST(Projection, Precision_ScalesMapUnitsAndFixedDegrees)
{
    const CProjection projection(TCoordPrecision{5, 5}, KWebMercator);
    // Both scales are powers of two: 65536 * 2^5 = 2097152 units per degree and 2^5 = 32 map units
    // per metre.
    EXPECT_EQ(projection.UnitsPerDegree(), 2097152);
    EXPECT_EQ(projection.MapUnitsPerMetre(), 32);

    const TPoint2<double> oneMetre = projection.InverseToDegrees({1, 1});
    const TPoint2<double> map = projection.DegreesToMapPoint(oneMetre);
    EXPECT_NEAR(map.x, 32, 1e-6);
    EXPECT_NEAR(map.y, 32, 1e-6);
    // One degree on the equator is 111319.4908 metres; times 32 that is 3562223.7, which rounds up
    // to 3562224.
    EXPECT_EQ(projection.DegreesToMapPointInt({2097152, 0}), TPoint(3562224, 0));

    const TPoint oneDegreeEast = projection.DegreesToMapPointInt({2097152, 0});
    // Rounding moved the point by about 0.3 map units, or 0.17 fixed-point units, so rounding on
    // the way back restores the exact degree.
    EXPECT_EQ(projection.MapPointToFixedDegrees(oneDegreeEast), TPoint(2097152, 0));

    CProjection changed(KWebMercator);
    changed.SetPrecision({3, 1});
    EXPECT_EQ(changed.UnitsPerDegree(), 65536 * 8);
    EXPECT_EQ(changed.MapUnitsPerMetre(), 2);
    // Shifts this large have no integer equivalent, so the scales must be computed in floating
    // point. Such values can be held in memory although the section format has three bits for each
    // shift.
    changed.SetPrecision({200, 255});
    EXPECT_EQ(changed.UnitsPerDegree(), std::ldexp(65536.0, 200));
    EXPECT_EQ(changed.MapUnitsPerMetre(), std::ldexp(1.0, 255));
}

// A Web Mercator whose transform moves the origin so that the degree point (0, 0) lands at
// the map x given.
std::unique_ptr<CProjection> MercatorLandingAt(double mapX)
{
    // The transform acts on degrees, so the wanted map distance is first turned into a longitude,
    // and the projection then cancels the factor. For mapX 2.5 the shift is 2.5 / 111319.49, about
    // 0.0000225 degrees, which projects back to 2.5.
    const double degreesPerMetre = 180 / (M_PI * CWebMercatorProjection::KRadius);
    const TTransform shift(1, 0, 0, 1, mapX * degreesPerMetre, 0);
    return CreateProjection(KWebMercator, nullptr, &shift);
}

TEST(Projection, DegreesToMapPointInt_RangeCheckedRounding)
{
    // The range is checked on the rounded value: 2147483647.4 rounds down to the largest int32,
    // while .6 rounds to 2147483648 and is refused. The lower end mirrors this around -2147483648.
    EXPECT_EQ(MercatorLandingAt(2147483647.4)->DegreesToMapPointInt({0, 0}).x, 2147483647);
    EXPECT_EQ(CodeOf([&] { MercatorLandingAt(2147483647.6)->DegreesToMapPointInt({0, 0}); }), KErrorProjectionOverflow);
    EXPECT_EQ(MercatorLandingAt(-2147483648.4)->DegreesToMapPointInt({0, 0}).x, INT32_MIN);
    EXPECT_EQ(CodeOf([&] { MercatorLandingAt(-2147483648.6)->DegreesToMapPointInt({0, 0}); }), KErrorProjectionOverflow);
    // Halves round away from zero, so results are symmetric about the origin.
    EXPECT_EQ(MercatorLandingAt(2.5)->DegreesToMapPointInt({0, 0}).x, 3);
    EXPECT_EQ(MercatorLandingAt(-2.5)->DegreesToMapPointInt({0, 0}).x, -3);

    // A coordinate that is not a number fails the range check instead of reaching the
    // integer conversion.
    EXPECT_EQ(CodeOf([&] { MercatorLandingAt(std::numeric_limits<double>::quiet_NaN())->DegreesToMapPointInt({0, 0}); }),
              KErrorProjectionOverflow);

    // The way back: with degree shift 1, 19291 degrees of longitude exceed the 32-bit range.
    const CProjection projection(TCoordPrecision{1, 0}, KWebMercator);
    // 2147483647 metres is about 19291.2 degrees, and at 131072 units per degree that makes some
    // 2528.5 million, above the int32 maximum. With degree shift 0 it would be half as much and
    // fit.
    EXPECT_EQ(CodeOf([&] { projection.MapPointToFixedDegrees({INT32_MAX, 0}); }), KErrorProjectionOverflow);
    // At degree shift 1 this is latitude 90, so the pole limit refuses it before any rounding.
    EXPECT_EQ(CodeOf([&] { projection.DegreesToMapPointInt({0, 90 * 131072}); }), KErrorProjectionOverflow);
}

TEST(Projection, RectConversions_BoundConvertedCorners)
{
    const CProjection projection(KWebMercator);
    const TRect degrees(-180 * 65536, -60 * 65536, 180 * 65536, 60 * 65536);
    const TRect map = projection.FixedDegreesRectToMapRect(degrees);
    // 20037508.34 rounds to the nearest whole metre, which here lies just inside the true edge.
    EXPECT_EQ(map.minX, -20037508);
    EXPECT_EQ(map.maxX, 20037508);
    EXPECT_EQ(map.minY, -map.maxY);
    EXPECT_EQ(map.maxY, projection.DegreesToMapPointInt({0, 60 * 65536}).y);

    const TRect back = projection.MapRectToFixedDegreesRect(map);
    // Both directions round, so exact equality can't be expected. A metre is about 0.6 fixed-point
    // units at the equator, which keeps the error within the tolerance of 2.
    EXPECT_NEAR(back.minX, degrees.minX, 2);
    EXPECT_NEAR(back.maxY, degrees.maxY, 2);
}

TEST(Projection, ProjectContour_DropsRepeatedPoints)
{
    // 2^21 fixed-point units per degree, 1 map unit per metre: a fixed-point unit is 5 cm.
    const CProjection projection(TCoordPrecision{5, 0}, KWebMercator);
    COnCurveContour plain;
    // A fixed-point unit is about 0.053 metres, so 0, 1 and 2 all round to x = 0 and 100 gives
    // 5.3, hence 5. Repeats are judged after rounding, and the first of each run is kept.
    for (int32_t x : {0, 1, 2, 100})
        plain.AppendPoint(TOutlinePoint(x, 0));
    projection.ProjectContour(plain);
    ASSERT_EQ(plain.PointCount(), 2u);
    EXPECT_EQ(plain.PointAt(0), TOutlinePoint(0, 0));
    EXPECT_EQ(plain.PointAt(1), TOutlinePoint(5, 0));

    // A control point on the last kept point stays (its kind differs); a second one goes.
    CContour typed;
    typed.AppendPoint(TOutlinePoint(0, 0));
    typed.AppendPoint(TOutlinePoint(1, 0, KQuadraticControlPoint));
    typed.AppendPoint(TOutlinePoint(2, 0, KQuadraticControlPoint));
    typed.AppendPoint(TOutlinePoint(100, 0));
    projection.ProjectContour(typed);
    ASSERT_EQ(typed.PointCount(), 3u);
    EXPECT_EQ(typed.PointAt(1), TOutlinePoint(0, 0, KQuadraticControlPoint));
    EXPECT_EQ(typed.PointAt(2), TOutlinePoint(5, 0));
}

TEST(Projection, ProjectContour_StopsAtFirstFailure)
{
    const CProjection projection(KWebMercator);
    COnCurveContour contour;
    contour.AppendPoint(TOutlinePoint(65536, 0));
    contour.AppendPoint(TOutlinePoint(0, 90 * 65536));
    contour.AppendPoint(TOutlinePoint(2 * 65536, 0));
    // Points are converted in place and in order, so a failure leaves a mix: the first is in
    // metres, the third still in degrees, and the count is unchanged. After such an error the
    // contour can't be used as either kind.
    EXPECT_EQ(CodeOf([&] { projection.ProjectContour(contour); }), KErrorProjectionOverflow);
    ASSERT_EQ(contour.PointCount(), 3u);
    EXPECT_EQ(contour.PointAt(0).x, 111319);
    EXPECT_EQ(contour.PointAt(2).x, 2 * 65536);
}

TEST(Projection, UnprojectContour_RoundTripsEveryPoint)
{
    const CProjection projection(TCoordPrecision{5, 5}, KUtm33);
    CContour contour;
    // 15 << 21 is 15 degrees at degree shift 5, since 65536 * 32 = 2^21. The first two points are
    // equal on purpose: appending keeps both, projecting merges them.
    const std::vector<TPoint> degrees = {{15 << 21, 50 << 21}, {15 << 21, 50 << 21}, {(15 << 21) + 1000, 51 << 21}};
    for (const TPoint& p : degrees)
        contour.AppendPoint(TOutlinePoint(p.x, p.y, KCubicControlPoint));
    ASSERT_EQ(contour.PointCount(), 3u);
    projection.ProjectContour(contour);
    ASSERT_EQ(contour.PointCount(), 2u);
    projection.UnprojectContour(contour);
    ASSERT_EQ(contour.PointCount(), 2u);
    for (size_t i = 0; i < 2; i++)
    {
        SCOPED_TRACE(i);
        // The second source point was merged away, so results 0 and 1 belong to sources 0 and 2.
        EXPECT_NEAR(contour.PointAt(i).x, degrees[i * 2].x, 2);
        EXPECT_NEAR(contour.PointAt(i).y, degrees[i * 2].y, 2);
        EXPECT_EQ(contour.PointAt(i).type, KCubicControlPoint);
    }
}

TEST(Projection, Factories_GiveExactParameterStrings)
{
    // The text is compared exactly because other code selects by it: Web Mercator uses the
    // built-in projection for one exact string. Numbers are printed in short form, 45 and -12.5,
    // without trailing zeros.
    EXPECT_EQ(CreateEquirectangularProjection({{}, 10, 45})->ProjectionString().ToUtf8(),
              "+proj=eqc +lat_ts=45 +lon_0=10 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs");
    EXPECT_EQ(CreateMillerProjection({{}, -12.5, 0})->ProjectionString().ToUtf8(),
              "+proj=mill +lon_0=-12.5 +k=1 +x_0=0 +y_0=0 +R_A +a=6378137 +b=6378137 +no_defs");
    EXPECT_EQ(CreateMercatorProjection({{}, 7.25, 0})->ProjectionString().ToUtf8(),
              "+proj=merc +lon_0=7.25 +k=1 +x_0=0 +y_0=0 +a=6378137 +b=6378137 +no_defs");

    // The ellipsoid number selects WGS84 for 0, WGS72 for 1 and WGS66 for 2 and 5. The south is
    // marked by an extra word, while the north adds nothing.
    const struct
    {
        int32_t zone;
        bool north;
        int32_t ellipsoid;
        const char* text;
    } utm[] = {
        {33, false, 5, "+proj=utm +zone=33 +south +ellps=WGS66 +no_defs"},
        {32, true, 1, "+proj=utm +zone=32 +ellps=WGS72 +no_defs"},
        {1, true, 0, "+proj=utm +zone=1 +ellps=WGS84 +no_defs"},
        {60, false, 2, "+proj=utm +zone=60 +south +ellps=WGS66 +no_defs"},
    };
    for (const auto& c : utm)
    {
        SCOPED_TRACE(c.text);
        const auto projection = CreateUtmProjection({{2, 3}, c.zone, c.north, c.ellipsoid});
        EXPECT_EQ(projection->ProjectionString().ToUtf8(), c.text);
        EXPECT_EQ(projection->Precision(), (TCoordPrecision{2, 3}));
        EXPECT_FALSE(projection->IsLatLong());
    }

    // Longitude 0 must reproduce the default string character for character, or the projection
    // would go through PROJ.
    const auto mercator = CreateMercatorProjection({{0, 5}, 0, 0});
    EXPECT_EQ(mercator->ProjectionString().ToUtf8(), KDefaultWebMercatorParameters);
    EXPECT_NE(mercator->FastProjection(), nullptr);
    EXPECT_EQ(mercator->UnitShift(), 5);
}

TEST(Projection, BadStrings_ThrowUnimplemented)
{
    const CString good(KDefaultGeodeticParameters);
    for (const char* text : {"+proj=foo", "", "garbage", "+proj=utm +zone=99", "+proj=merc +lat_ts=95"})
    {
        SCOPED_TRACE(text);
        const CString bad(text);
        // Strings are parsed in the constructor, so a bad one fails here and not at the first
        // conversion.
        EXPECT_EQ(CodeOf([&] { CProjection p(bad); }), KErrorUnimplemented);
        // The empty string is an error as a projection but means the default as a geodetic system,
        // so that case expects no error.
        EXPECT_EQ(CodeOf([&] { CProjection p(KUtm33, &bad); }), text[0] ? KErrorUnimplemented : KErrorNone);
    }
    // The determinant is 1 * 1 - 1 * 1 = 0. Converting back to degrees needs the inverse matrix,
    // so a transform without one is refused at construction.
    const TTransform singular(1, 1, 1, 1, 0, 0);
    EXPECT_EQ(CodeOf([&] { CProjection p(KWebMercator, nullptr, &singular); }), KErrorNoInverse);
}

TEST(Projection, ProjErrors_MapToOverflowOrProjectionError)
{
    const CProjection proj(KUtm33);
    EXPECT_EQ(CodeOf([&] { proj.ForwardDegrees({15, 91}); }), KErrorProjectionOverflow);
    EXPECT_EQ(CodeOf([&] { proj.DegreesToMapPointInt({15 * 65536, 91 * 65536}); }), KErrorProjectionOverflow);
    // The failure leaves nothing behind: the next point converts.
    EXPECT_NO_THROW(proj.ForwardDegrees({15, 50}));

    // PROJ marks coordinate failures with the 2048 bit, and the codes listed from that group count
    // as overflow. The others, including 1, which belongs to no group, become the general
    // projection error.
    const struct
    {
        int projError;
        uint32_t code;
    } table[] = {{2048, KErrorProjectionOverflow}, {2049, KErrorProjectionOverflow}, {2050, KErrorProjectionOverflow},
                 {2053, KErrorProjectionOverflow}, {1024, KErrorProjection},        {4096, KErrorProjection},
                 {4098, KErrorProjection},         {1, KErrorProjection}};
    for (const auto& c : table)
    {
        SCOPED_TRACE(c.projError);
        EXPECT_EQ(ResultFromProjError(c.projError), c.code);
    }
}

TEST(Projection, GeographicSystems_AreDetected)
{
    EXPECT_TRUE(CProjection(KLatLong).IsLatLong());
    EXPECT_FALSE(CProjection(KUtm33).IsLatLong());
    // Datum-shift parameters wrap the system in a bound one; it is still geographic.
    const CString shifted("+proj=longlat +ellps=intl +towgs84=-87,-98,-121,0,0,0,0 +no_defs");
    EXPECT_TRUE(CProjection(shifted).IsLatLong());

    // Degrees given in a projected system: its metres in, degrees out.
    const CProjection fromUtm(KLatLong, &KUtm33);
    EXPECT_FALSE(fromUtm.IsGeodeticLatLong());
    EXPECT_TRUE(fromUtm.IsLatLong());
    const TPoint2<double> degrees = fromUtm.ForwardDegrees({500000, 0});
    EXPECT_NEAR(degrees.x, 15, 1e-9);
    EXPECT_NEAR(degrees.y, 0, 1e-9);
    const TPoint2<double> metres = fromUtm.InverseToDegrees(degrees);
    EXPECT_NEAR(metres.x, 500000, 1e-6);
}

TEST(Projection, Transform_AppliedBeforeProjectionAndInvertedAfter)
{
    // The matrix doubles both coordinates and then adds 1 to x, so (3, 4) becomes (2 * 3 + 1, 2 *
    // 4) = (7, 8). These values are exact in floating point, which allows an exact comparison
    // below.
    const TTransform scale(2, 0, 0, 2, 1, 0);
    const CProjection plain(KWebMercator);
    const CProjection scaled(KWebMercator, nullptr, &scale);
    const TPoint2<double> p = scaled.ForwardDegrees({3, 4});
    const TPoint2<double> expected = plain.ForwardDegrees({7, 8});
    EXPECT_EQ(p, expected);
    const TPoint2<double> back = scaled.InverseToDegrees(p);
    EXPECT_NEAR(back.x, 3, 1e-12);
    EXPECT_NEAR(back.y, 4, 1e-12);

    const auto clone = scaled.Clone();
    EXPECT_EQ(clone->Transform(), scale);
    EXPECT_EQ(clone->ProjectionString(), scaled.ProjectionString());
    EXPECT_EQ(clone->ForwardDegrees({3, 4}), p);
}

TEST(Projection, Clone_CopiesStringsAndPrecision)
{
    const CProjection original(KUtm33, &KLatLong, nullptr, TCoordPrecision{5, 5});
    const auto clone = original.Clone();
    EXPECT_EQ(clone->ProjectionString(), original.ProjectionString());
    EXPECT_EQ(clone->GeodeticString(), original.GeodeticString());
    EXPECT_EQ(clone->Precision(), original.Precision());
    // The clone is compared by converting a point as well, since equal strings alone wouldn't show
    // that it has a working projection of its own.
    EXPECT_EQ(clone->DegreesToMapPointInt({15 << 21, 50 << 21}), original.DegreesToMapPointInt({15 << 21, 50 << 21}));
}

TEST(Projection, ProjUserCount_CountsProjBackedProjections)
{
    // Counts are compared with a starting value, because other projections may already be alive in
    // this process.
    const int32_t before = ProjUserCount();
    {
        const CProjection fast(KWebMercator);
        EXPECT_EQ(ProjUserCount(), before);
        const CProjection proj(KUtm33);
        EXPECT_EQ(ProjUserCount(), before + 1);
        {
            const auto clone = proj.Clone();
            EXPECT_EQ(ProjUserCount(), before + 2);
        }
        EXPECT_EQ(ProjUserCount(), before + 1);
        // The constructor throws, so no destructor runs for the object; the count has to be
        // restored on that path too, or it could never return to its starting value.
        EXPECT_EQ(CodeOf([&] { CProjection bad{CString("+proj=foo")}; }), KErrorUnimplemented);
        EXPECT_EQ(ProjUserCount(), before + 1);
    }
    EXPECT_EQ(ProjUserCount(), before);
    // PROJ works again after its caches were released.
    EXPECT_NEAR(CProjection(KUtm33).ForwardDegrees({15, 0}).x, 500000, 1e-6);
}

// Builds a section body without the leading type word, which the stream constructor and Read don't
// expect. The precision is the last of the 32 fixed bytes, and leaving off the closing zero
// imitates a string cut short.
std::vector<uint8_t> SectionBody(uint8_t precision, const std::string& text, bool terminated = true)
{
    std::vector<uint8_t> bytes = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0, 1, 0xB2, 0xD7, 0, 0, 0, precision};
    for (char c : text)
        bytes.push_back(uint8_t(c));
    if (terminated)
        bytes.push_back(0);
    return bytes;
}

TEST(Projection, StreamConstructorAndRead_TakePrecisionAndString)
{
    const std::vector<uint8_t> body = SectionBody(0xB5, KDefaultWebMercatorParameters);
    TMemoryInputStream input(body.data(), int64_t(body.size()));
    TDataInputStream stream(input);
    const CProjection read(stream);
    EXPECT_EQ(read.Precision(), (TCoordPrecision{5, 5}));
    EXPECT_NE(read.FastProjection(), nullptr);

    const struct
    {
        uint8_t value;
        TCoordPrecision precision;
    } precisions[] = {{0x00, {0, 0}}, {0x01, {0, 6}}, {0x18, {0, 6}}, {0xE0, {7, 0}}, {0x15, {0, 5}}};
    // 0x18 holds 6 in bits 2 to 4, and 0x01 reads as 6 because bit 0 is set while those bits are
    // zero. In 0x15 they hold 5, so bit 0 changes nothing.
    for (const auto& c : precisions)
    {
        SCOPED_TRACE(int(c.value));
        const std::vector<uint8_t> utm = SectionBody(c.value, "+proj=utm +zone=33");
        TMemoryInputStream utmInput(utm.data(), int64_t(utm.size()));
        TDataInputStream utmStream(utmInput);
        // Starts from the built-in projection and a precision absent from the table, so anything
        // Read failed to replace would show.
        CProjection projection(KWebMercator, nullptr, nullptr, TCoordPrecision{1, 1});
        projection.Read(utmStream);
        EXPECT_EQ(projection.Precision(), c.precision);
        EXPECT_EQ(projection.ProjectionString().ToUtf8(), "+proj=utm +zone=33");
        EXPECT_EQ(projection.FastProjection(), nullptr);
    }

    // A truncated body or a string PROJ rejects leaves the projection as it was.
    CProjection projection(KWebMercator, nullptr, nullptr, TCoordPrecision{1, 1});
    const std::vector<uint8_t> truncated = SectionBody(0xB5, "+proj=utm", false);
    const std::vector<uint8_t> rejected = SectionBody(0xB5, "+proj=foo");
    // Read has to finish reading and building the new projection before it replaces any member.
    // The body holds {5, 5} against the current {1, 1}, so a precision stored too early would be
    // noticed.
    for (const auto* bytes : {&truncated, &rejected})
    {
        TMemoryInputStream badInput(bytes->data(), int64_t(bytes->size()));
        TDataInputStream badStream(badInput);
        EXPECT_EQ(CodeOf([&] { projection.Read(badStream); }), bytes == &truncated ? KErrorEndOfData : KErrorUnimplemented);
        EXPECT_EQ(projection.Precision(), (TCoordPrecision{1, 1}));
        EXPECT_NE(projection.FastProjection(), nullptr);
    }
}

} // namespace
} // namespace Galdrimon
