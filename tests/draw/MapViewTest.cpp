/*
 * Exercises the view of a map: how scale, rotation, size and position settings change its
 * transform, how points travel between display, map, degree and database coordinates, and how
 * construction treats absent or several databases. Tests build maps on small memory databases,
 * call setters and read the effect back through getters or ConvertPoint. Conversions to and from
 * the display use the current transform, so a point must be converted before or after a change
 * according to the view it belongs to. One test compares with an external geodesic tool and is
 * skipped without it; the last puts a perspective on top of the flat transform.
 */
#include "CodeStyle.h"
#include "ContourText.h"
#include "ThrownCode.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/Geodesy.h"
#include "geometry/Projection.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MapObject.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/TerrainHeightLookup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

namespace Galdrimon
{
namespace
{

// A web-Mercator memory map holding one line of each layer given, in map units.
std::shared_ptr<CMemoryMapDataBase> MakeDataBase(uint32_t pointFormat = KPointFormatMapUnits, bool yAxisUp = true,
                                                 std::vector<std::pair<const char*, const char*>> objects = {
                                                     {"land", "0,0 100000,80000"}})
{
    TMapDataBaseParam param;
    // Other point formats cannot be created; they are set afterwards.
    const bool known = pointFormat == KPointFormatMapUnits || pointFormat == KPointFormat32ndMapUnits;
    // For any other format the database is made with whole map units and switched by
    // SetPointFormat below, before an object is inserted. For the two known formats that call
    // repeats the value.
    param.pointFormat = known ? pointFormat : KPointFormatMapUnits;
    param.yAxisUp = yAxisUp;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    database->SetPointFormat(pointFormat);
    for (const auto& [layer, points] : objects)
    {
        uint64_t id = 0;
        database->InsertObject(KMapObjectLine, CString(layer), Galdrimon::Test::MakeOutline(points), CString(), 0, id, false);
    }
    return database;
}

// The default database is made anew on each call, so maps from separate calls get separate
// databases unless a test passes its own.
CMap MakeMap(int32_t width = 400, int32_t height = 300, std::shared_ptr<CMapDataBase> database = MakeDataBase())
{
    return CMap(nullptr, {std::move(database)}, width, height);
}

TEST(MapView, ConstructionNeedsADatabase)
{
    for (auto databases : {std::vector<std::shared_ptr<CMapDataBase>>{},
                           std::vector<std::shared_ptr<CMapDataBase>>{nullptr}})
    {
        // The size tells the two lists apart: 0 for no database at all, 1 for a list whose main
        // entry is null.
        SCOPED_TRACE(databases.size());
        try
        {
            CMap map(nullptr, databases, 100, 100);
            FAIL() << "a map without a main database was made";
        }
        catch (const TResult& result)
        {
            EXPECT_EQ(result.Code(), uint32_t(KErrorInvalidArgument));
        }
        try
        {
            CMap map(databases);
            FAIL() << "a map without a main database was made";
        }
        catch (const TResult& result)
        {
            EXPECT_EQ(result.Code(), uint32_t(KErrorInvalidArgument));
        }
    }
}

TEST(MapView, ConstructionFieldsAndExtent)
{
    // A layer named exactly "map-extent" sets the flag; one that only begins so does not.
    EXPECT_TRUE(MakeMap(10, 10, MakeDataBase(2, true, {{"map-extent", "0,0 10,10"}})).HasMapExtentLayer());
    EXPECT_FALSE(MakeMap(10, 10, MakeDataBase(2, true, {{"map-extent/x", "0,0 10,10"}})).HasMapExtentLayer());

    // Negative sizes become 0 and the view stays at one display pixel per metre.
    CMap empty = MakeMap(-5, -5);
    EXPECT_EQ(empty.Width(), 0);
    EXPECT_EQ(empty.Height(), 0);
    EXPECT_DOUBLE_EQ(empty.Transform().PixelsPerUnit(), 1.0);
    // One pixel per unit appears as 64 in the matrix, so the transform works in 64ths of a pixel.
    // The y factor is negative because y grows upwards in the map and downwards on the display.
    EXPECT_EQ(empty.Transform().Forward(), TTransform(64, 0, 0, -64, 0, 0));

    // The extent covers every database.
    CMap both(nullptr, {MakeDataBase(2, true, {{"a", "0,0 10,10"}}), MakeDataBase(2, true, {{"b", "-50,5 5,70"}})},
              100, 100);
    // x runs from -50 of the second database to 10 of the first, y from 0 of the first to 70 of
    // the second; neither alone gives this rectangle.
    EXPECT_EQ(both.MapExtent(), TRectFP(-50, 0, 10, 70));

    // Two maps sharing an icon list see each other's icons.
    CMap first = MakeMap(10, 10);
    CMap second = MakeMap(10, 10);
    second.ShareIconList(first);
    struct TIcon : CIcon
    {
        int32_t Draw(CGraphicsContext&, const TPoint&, TColor) override { return 0; }
        int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
        TRect Bounds() const override { return TRect(-1, -1, 1, 1); }
        double LeftEdge() const override { return -1; }
        int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override { return 0; }
    };
    auto icon = std::make_unique<TIcon>();
    icon->name = CString("star");
    // Kept only to compare addresses: ownership moves to the first map in LoadIcon, and the second
    // map must find that very object.
    const CIcon* star = icon.get();
    first.LoadIcon(std::move(icon));
    EXPECT_EQ(second.IconList()->Find(CString("star")).get(), star);

    // An outline object of Type=0 in the extent is noticed.
    auto withOutline = MakeDataBase();
    uint64_t id = 0;
    withOutline->InsertObject(KMapObjectPolygon, CString("outline"), Galdrimon::Test::MakeOutline("0,0 10,0 10,10"), CString(), 0,
                              id, false);
    EXPECT_TRUE(MakeMap(10, 10, withOutline).HasOutlineObject());
    EXPECT_FALSE(MakeMap(10, 10).HasOutlineObject());
}

TEST(MapView, ScaleDenominatorAndLimits)
{
    struct TCase
    {
        const char* name;
        double set;
        double expected; // NaN: unchanged
    } cases[] = {{"below the minimum", 50, 100}, {"zero", 0, 100}, {"negative", -5, NAN}, {"inside", 25000, 25000}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMap map = MakeMap();
        // Starting away from the limits makes a refused value visible: -5 leaves 5000 in place,
        // while 0 is accepted and raised to 100.
        map.SetScaleDenominator(5000);
        ASSERT_DOUBLE_EQ(map.ScaleDenominator(), 5000);
        map.SetScaleDenominator(c.set);
        EXPECT_DOUBLE_EQ(map.ScaleDenominator(), std::isnan(c.expected) ? 5000 : c.expected);
    }

    struct TLimits
    {
        // A maximum of 0 becomes the widest one, 1e9. A maximum below the minimum is raised to it,
        // as with 2000 and 1000, and both ends are held within 100 to 1e9.
        double min, max, expectedMin, expectedMax;
    } limits[] = {{5, 0, 100, 1e9}, {2000, 1000, 2000, 2000}, {1e12, 5e12, 1e9, 1e9}, {300, 4000, 300, 4000}};
    for (const TLimits& l : limits)
    {
        SCOPED_TRACE(std::to_string(l.min) + " " + std::to_string(l.max));
        CMap map = MakeMap();
        map.SetScaleLimits(l.min, l.max);
        EXPECT_DOUBLE_EQ(map.MinScaleDenominator(), l.expectedMin);
        EXPECT_DOUBLE_EQ(map.MaxScaleDenominator(), l.expectedMax);
    }

    // The limits apply to the next zoom.
    CMap map = MakeMap();
    map.SetScaleLimits(2000, 1000);
    map.SetScaleDenominator(50000);
    EXPECT_DOUBLE_EQ(map.ScaleDenominator(), 2000);
}

TEST(MapView, PointsPerPixelAndZoomLevels)
{
    CMap map = MakeMap();
    map.SetScaleDenominator(10000);
    // The view itself stays, but the same pixels now count as twice the length on the display, so
    // the denominator halves from 10000 to 5000.
    map.SetPointsPerPixel(1);
    EXPECT_DOUBLE_EQ(map.ScaleDenominator(), 5000);
    map.SetPointsPerPixel(1000);
    EXPECT_DOUBLE_EQ(map.PointsPerPixel(), 256);
    map.SetPointsPerPixel(0);
    EXPECT_DOUBLE_EQ(map.PointsPerPixel(), 1.0 / 256);

    map.SetPointsPerPixel(0.5);
    const double zoom0 = map.ZoomLevelToScale(0, 256);
    // The length of the equator divided by the width of one 256-pixel tile: 256 * 0.5 points at
    // about 2834.65 points per metre is 0.04516 m, which gives a denominator near 887 million.
    EXPECT_DOUBLE_EQ(zoom0, 40075016.69 / (256 * 0.5 / 2834.6456692913384));
    EXPECT_NEAR(map.ScaleToZoomLevel(zoom0, 256), 0, 1e-8);
    EXPECT_NEAR(map.ScaleToZoomLevel(map.ZoomLevelToScale(15, 256), 256), 15, 1e-6);
    // Zoom levels below 0 count as 0.
    EXPECT_DOUBLE_EQ(map.ZoomLevelToScale(-3, 256), zoom0);

    map.SetScaleDenominator(map.ZoomLevelToScale(14.3, 256));
    map.SnapToZoomLevel(256);
    // Level 14.3 goes to the nearest whole level, 14. The map keeps its denominator to three
    // decimals, so an exact comparison could fail.
    EXPECT_NEAR(map.ScaleDenominator(), map.ZoomLevelToScale(14, 256), 0.001);
}

TEST(MapView, ScaleKeptToThreeDecimalsSharesTheStyle)
{
    CMap map = MakeMap();
    map.SetStyleSheetsAndVariables(nullptr, nullptr, nullptr);
    const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet/>")};
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    map.SetScaleDenominator(12345.678);
    const auto style = map.SharedStyle();
    const double before = map.ScaleDenominator();
    // This factor changes 12345.678 by about 0.0001, which is lost in rounding to three decimals,
    // so the exact value and the style object stay. The factor 1.001 below moves it by about 12
    // and needs another style.
    map.ZoomAndRotate(0, 1.00000001, 200, 150);
    EXPECT_EQ(map.ScaleDenominator(), before);
    EXPECT_EQ(map.SharedStyle(), style);
    map.ZoomAndRotate(0, 1.001, 200, 150);
    EXPECT_NE(map.SharedStyle(), style);
}

TEST(MapView, RotationIsInDegreesWhateverTheAxes)
{
    for (bool yAxisUp : {true, false})
    {
        SCOPED_TRACE(yAxisUp);
        CMap map = MakeMap(400, 300, MakeDataBase(2, yAxisUp));
        map.SetRotation(0.5);
        // Radians go in and degrees come out, with the same sign for both axis directions. The
        // expected value is written to ten decimals, so the tolerance is half a unit of the last
        // one.
        EXPECT_NEAR(map.Rotation(), 28.6478897565, 5e-11);
        // The display centre stays where it was.
        const TPointFP centre = map.DisplayCentreInMapUnits();
        map.SetRotation(1.0);
        const TPointFP after = map.DisplayCentreInMapUnits();
        EXPECT_NEAR(after.x, centre.x, 1e-6);
        EXPECT_NEAR(after.y, centre.y, 1e-6);
    }
}

TEST(MapView, LabelUpVector)
{
    struct TCase
    {
        TPointFP in, out;
    } cases[] = {{{0, 0}, {0, 1}}, {{3, 4}, {0.6, 0.8}}, {{0, -2}, {0, -1}}, {{NAN, 1}, {1, 0}}};
    CMap map = MakeMap();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.in.x) + "," + std::to_string(c.in.y));
        // The vector is scaled to length 1: (3, 4) has length 5 and gives (0.6, 0.8). A zero
        // vector falls back to (0, 1) and one holding NaN to (1, 0), so the stored vector has
        // length 1 in these cases too.
        map.SetLabelUpVector(c.in);
        EXPECT_NEAR(map.LabelUpVector().x, c.out.x, 1e-15);
        EXPECT_NEAR(map.LabelUpVector().y, c.out.y, 1e-15);
    }
}

TEST(MapView, ResizeKeepsTheCentre)
{
    CMap map = MakeMap(400, 300);
    map.SetScaleDenominator(5000);
    // The point lies inside the extent of 100000 by 80000. Resize would move a centre outside it,
    // and the comparison below would fail.
    map.SetViewPosition(TPointFP(30000, 20000), KCoordTypeMap, TPointFP(0, 0), false);
    const TPointFP centre = map.DisplayCentreInMapUnits();
    EXPECT_NEAR(centre.x, 30000, 1e-6);
    const double scale = map.ScaleDenominator();
    map.Resize(800, 600);
    EXPECT_EQ(map.Width(), 800);
    EXPECT_EQ(map.BitmapContext().Bitmap()->Width(), 800);
    const TPointFP after = map.DisplayCentreInMapUnits();
    EXPECT_NEAR(after.x, centre.x, 1e-6);
    EXPECT_NEAR(after.y, centre.y, 1e-6);
    EXPECT_EQ(map.ScaleDenominator(), scale);

    // A centre outside the extent moves to the nearest point of the extent.
    map.SetViewPosition(TPointFP(-5000, 90000), KCoordTypeMap, TPointFP(0, 0), false);
    map.Resize(400, 300);
    // Each coordinate is clamped on its own: -5000 becomes 0 and 90000 becomes 80000.
    const TPointFP clamped = map.DisplayCentreInMapUnits();
    EXPECT_NEAR(clamped.x, 0, 1e-6);
    EXPECT_NEAR(clamped.y, 80000, 1e-6);

    // Unlike the constructor, which turns negative sizes into 0, Resize keeps at least one pixel
    // each way.
    map.Resize(0, 0);
    EXPECT_EQ(map.Width(), 1);
    EXPECT_EQ(map.Height(), 1);
}

TEST(MapView, PanAndViewGeometry)
{
    CMap map = MakeMap();
    const TTransform before = map.Transform().Forward();
    map.Pan(10, 20, KCoordTypeDisplay, 10, 20, KCoordTypeDisplay);
    EXPECT_EQ(map.Transform().Forward(), before);
    // Dragging moves the map point under the first display point to the second.
    double x = 100, y = 100;
    // Must come before Pan: it fixes the map point under (100, 100) with the old transform, and
    // the later conversion places that point with the new one.
    map.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeMap);
    map.Pan(100, 100, KCoordTypeDisplay, 150, 120, KCoordTypeDisplay);
    map.ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay);
    EXPECT_NEAR(x, 150, 1e-9);
    EXPECT_NEAR(y, 120, 1e-9);

    // A single point zooms in to the limit and then out to the smallest scale given.
    TGeometry point;
    point.Contours()[0].push_back({5000, 5000, 0});
    map.ViewGeometry(point, 0, 500, false);
    EXPECT_NEAR(map.ScaleDenominator(), 500, 1e-3);
    const TPointFP centre = map.DisplayCentreInMapUnits();
    EXPECT_NEAR(centre.x, 5000, 1e-6);
    EXPECT_NEAR(centre.y, 5000, 1e-6);

    // A rectangle with a margin fills the display less the margin on its tighter side.
    TGeometry box(TRectFP(0, 0, 4000, 1000), KCoordTypeMap);
    // The margin leaves 360 by 260 pixels. 360 / 4000 = 0.09 pixels per unit is less than 260 /
    // 1000 = 0.26, so the width decides: x spans 20 to 380, and the box, 90 pixels high, is
    // centred on y = 150.
    map.ViewGeometry(box, 20, 0, false);
    TRectFP display = TRectFP(0, 0, 4000, 1000);
    double x0 = display.minX, y0 = display.minY, x1 = display.maxX, y1 = display.maxY;
    map.ConvertPoint(x0, y0, KCoordTypeMap, KCoordTypeDisplay);
    map.ConvertPoint(x1, y1, KCoordTypeMap, KCoordTypeDisplay);
    EXPECT_NEAR(x0, 20, 1e-6);
    EXPECT_NEAR(x1, 380, 1e-6);
    EXPECT_NEAR((y0 + y1) / 2, 150, 1e-6);
}

TEST(MapView, CoordinateConversions)
{
    struct TCase
    {
        const char* name;
        uint32_t pointFormat;
        double metreFactor; // 0: map metres are refused
    } cases[] = {{"whole units", KPointFormatMapUnits, 1}, {"32nds", KPointFormat32ndMapUnits, 32}, {"other", 0, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMap map = MakeMap(400, 300, MakeDataBase(c.pointFormat));
        double x = 7.42, y = 43.73;
        map.ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeDisplay);
        map.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeDegrees);
        EXPECT_NEAR(x, 7.42, 1e-9);
        EXPECT_NEAR(y, 43.73, 1e-9);
        double mx = 64, my = -32;
        if (c.metreFactor == 0)
        {
            // With a point format that is neither of the two known ones there is no factor between
            // metres and map units, so both directions throw.
            EXPECT_EQ(CatchResult([&] { map.ConvertPoint(mx, my, KCoordTypeMapDataBase, KCoordTypeMap); }),
                      uint32_t(KErrorUnimplemented));
            EXPECT_EQ(CatchResult([&] { map.ConvertPoint(mx, my, KCoordTypeMap, KCoordTypeMapDataBase); }),
                      uint32_t(KErrorUnimplemented));
            continue;
        }
        map.ConvertPoint(mx, my, KCoordTypeMapDataBase, KCoordTypeMap);
        // 64 metres stay 64 in whole units and become 2048 when a map unit is 1/32 of a metre.
        EXPECT_DOUBLE_EQ(mx, 64 * c.metreFactor);
        EXPECT_DOUBLE_EQ(my, -32 * c.metreFactor);
    }

    // Bulk conversions agree with single ones; a geometry takes its new type.
    CMap map = MakeMap();
    std::vector<double> xy{7.0, 43.0, 7.5, 43.5, -3.25, 51.0};
    std::vector<double> single = xy;
    // The count is of doubles, not of points: 6 for three pairs.
    map.ConvertPoints(xy.data(), xy.size(), KCoordTypeDegrees, KCoordTypeDisplay);
    for (size_t i = 0; i < single.size(); i += 2)
    {
        map.ConvertPoint(single[i], single[i + 1], KCoordTypeDegrees, KCoordTypeMap);
        map.ConvertPoint(single[i], single[i + 1], KCoordTypeMap, KCoordTypeDisplay);
        EXPECT_NEAR(xy[i], single[i], 1e-9);
        EXPECT_NEAR(xy[i + 1], single[i + 1], 1e-9);
    }
    TGeometry geometry(TRectFP(7, 43, 8, 44), KCoordTypeDegrees);
    map.ConvertGeometry(geometry, KCoordTypeMap);
    EXPECT_EQ(geometry.CoordType(), KCoordTypeMap);
    EXPECT_NEAR(geometry.Contours()[0][0].x, 779236.43, 0.01);

    // Distances go through degrees.
    const double metres = map.Distance(7, 43, 7, 44, KCoordTypeDegrees);
    EXPECT_NEAR(metres, GreatCircleDistance(7, 43, 7, 44), 1e-6);
}

// The geodesic length from geod (PROJ's command-line tool) between two points.
bool GeodLength(double lon, double lat1, double lat2, double& metres)
{
    // The inverse mode of geod reads latitude before longitude, the reverse of the order
    // ConvertPoint uses.
    const std::string command = "echo '" + std::to_string(lat1) + " " + std::to_string(lon) + " " +
                                std::to_string(lat2) + " " + std::to_string(lon) +
                                "' | geod +ellps=WGS84 -I +units=m -f %.9f 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return false;
    double az1 = 0, az2 = 0;
    // popen starts a shell and can succeed even when geod is missing. Then nothing is printed,
    // fewer than three numbers are read and the function returns false. Of the three numbers only
    // the distance is handed back.
    const bool ok = std::fscanf(pipe, "%lf %lf %lf", &az1, &az2, &metres) == 3;
    pclose(pipe);
    return ok;
}

TEST(MapView, GroundScaleAgreesWithGeod)
{
    double probe = 0;
    if (!GeodLength(0, 0, 1, probe))
        GTEST_SKIP() << "geod (Debian package proj-bin) is not installed";
    for (double latitude : {0.0, 45.0, 60.0, 80.0})
    {
        SCOPED_TRACE(latitude);
        CMap map = MakeMap(1024, 768);
        map.SetScaleDenominator(100000);
        map.SetViewPosition(TPointFP(7, latitude), KCoordTypeDegrees, TPointFP(0, 0), false);
        // These start as the display centre, half of 1024 by 768, and become longitude and
        // latitude in the conversion.
        double lon = 512, lat = 384;
        map.ConvertPoint(lon, lat, KCoordTypeDisplay, KCoordTypeDegrees);
        double ground = 0;
        ASSERT_TRUE(GeodLength(lon, lat - 0.005, lat + 0.005, ground));
        // The display length of the same stretch: the Mercator distance between the two
        // latitudes at the view's pixels per metre.
        auto mercatorY = [](double degrees) {
            // On the Mercator sphere y is the radius times ln(tan(pi / 4 + latitude / 2)), and
            // degrees * pi / 360 is half the latitude in radians.
            return 6378137 * std::log(std::tan(std::numbers::pi / 4 + degrees * std::numbers::pi / 360));
        };
        const double pixels = (mercatorY(lat + 0.005) - mercatorY(lat - 0.005)) * map.Transform().PixelsPerUnit();
        // Ground metres over display metres. Pixels times points per pixel gives points, with 72
        // to the inch and 39.37 inches to the metre: 100 pixels at 0.5 points each would be 50
        // points, or about 0.0176 m.
        const double expected = ground / (pixels * map.PointsPerPixel() / 72 / 39.37007874);
        EXPECT_NEAR(map.GroundScaleDenominator() / expected, 1, 1e-6);

        // Setting the ground scale reaches it.
        map.SetGroundScaleDenominator(20000);
        EXPECT_NEAR(map.GroundScaleDenominator(), 20000, 20000 * 1e-3);
    }
}

TEST(MapView, HeightsWithoutTerrainAreUnknown)
{
    CMap map = MakeMap();
    std::vector<double> xy{10.4, 20.6, 5000, 6000};
    TCoordArray points;
    points.x = xy.data();
    points.y = xy.data() + 1;
    // The coordinates are interleaved, so the step from one x to the next is two doubles, given in
    // bytes, while the count below is of points.
    points.stride = 2 * sizeof(double);
    points.count = 2;
    EXPECT_EQ(map.GetHeights(points), (std::vector<int32_t>{KUnknownHeight, KUnknownHeight}));
}

TEST(MapView, DisplayPointsThroughAPerspective)
{
    CMap map = MakeMap();
    C32BitColorBitmapGraphicsContext target(nullptr, 400, 300);
    TPerspectiveView view;
    view.eyeX = 200;
    view.eyeY = 150;
    view.eyeZ = 300;
    view.azimuth = 20;
    view.declination = 50;
    view.fieldOfView = 60;
    view.viewportMaxX = 400;
    view.viewportMaxY = 300;
    CPerspectiveGraphicsContext perspective(target, view);

    // Map units to the tilted display and back.
    for (const TPointFP display : {TPointFP(200, 150), TPointFP(10, 280), TPointFP(390, 20)})
    {
        SCOPED_TRACE(std::to_string(display.x) + "," + std::to_string(display.y));
        double x = display.x, y = display.y;
        map.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeMap, &perspective);
        double flatX = display.x, flatY = display.y;
        map.ConvertPoint(flatX, flatY, KCoordTypeDisplay, KCoordTypeMap);
        // Gives the round trip its meaning: if the perspective were ignored in both directions,
        // the point would come back unchanged as well.
        EXPECT_GT(std::hypot(x - flatX, y - flatY), 1e-3) << "the tilt changes where a display point is";
        map.ConvertPoint(x, y, KCoordTypeMap, KCoordTypeDisplay, &perspective);
        EXPECT_NEAR(x, display.x, 1e-6);
        EXPECT_NEAR(y, display.y, 1e-6);
    }

    // Switched off, the perspective changes nothing.
    perspective.SetPerspective(false);
    double x = 10, y = 20, flatX = 10, flatY = 20;
    map.ConvertPoint(x, y, KCoordTypeDisplay, KCoordTypeMap, &perspective);
    map.ConvertPoint(flatX, flatY, KCoordTypeDisplay, KCoordTypeMap);
    EXPECT_EQ(x, flatX);
    EXPECT_EQ(y, flatY);
    perspective.SetPerspective(true);

    // The perspective scale is the scale along the display's middle line, and the style at
    // a scale is compiled under a perspective too.
    const double before = map.ScaleDenominator();
    map.SetPerspectiveScaleDenominator(&perspective, 20000);
    // 20000 holds along the middle line as seen in perspective; the flat scale that brings this
    // about is a different number.
    EXPECT_GT(std::fabs(map.ScaleDenominator() - 20000), 1);
    std::shared_ptr<CMapStyle> style;
    Galdrimon::Test::UseCodeStyle(map, [](CMapStyle&, const TStyleSheetHandlerContext&) {});
    map.StyleAtScale(style, &perspective, 5000, 0);
    EXPECT_TRUE(style);
    map.SetScaleDenominator(before);

    // Low over the surface, the middle line and the points behind cannot be placed.
    view.eyeZ = 10;
    view.eyeY = 100;
    view.declination = 5;
    view.azimuth = 0;
    CPerspectiveGraphicsContext low(target, view);
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { map.SetPerspectiveScaleDenominator(&low, 20000); }), KErrorTransformFailed);
    double bx = 0, by = 0;
    map.ConvertPoint(bx, by, KCoordTypeDisplay, KCoordTypeMap);
    // A map point drawn far below the eye's foot point is behind the eye.
    bx = 200;
    by = 5000;
    // Converted without the perspective, so the point gets a place on the map. Only the way back
    // through the low eye fails, and with a different code from that of the scale call above.
    map.ConvertPoint(bx, by, KCoordTypeDisplay, KCoordTypeMap);
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { map.ConvertPoint(bx, by, KCoordTypeMap, KCoordTypeDisplay, &low); }),
              KErrorProjectionOverflow);
}

} // namespace
} // namespace Galdrimon
