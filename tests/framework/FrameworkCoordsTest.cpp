// Coordinate conversions and measures of the framework.
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "geometry/Geodesy.h"
#include "graphics/PerspectiveGraphicsContext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

// A framework over an in-memory map with the point format and projection (none when empty),
// holding one square of map units 0 .. 100000.
std::unique_ptr<CFramework> FrameworkOver(uint32_t pointFormat, const char* projection = KDefaultWebMercatorParameters)
{
    // The map is built in memory, so these tests read no map file. Everything fails towards null:
    // a missing engine or data set gives a null framework and the code is dropped, which is why
    // the callers check the pointer before anything else.
    TMapDataBaseParam mapParam;
    mapParam.pointFormat = pointFormat;
    mapParam.projection = CString(projection);
    auto database = std::make_unique<CMemoryMapDataBase>(mapParam);
    uint64_t id = 0;
    // The square must go in before the database is moved into the data set below, because after
    // the move this function no longer holds it.
    database->InsertObject(2, CString("land"), COutline(TRect(0, 0, 100000, 100000)), CString(), 0, id, false);
    TResult code;
    std::shared_ptr<CFrameworkEngine> engine = CreateFrameworkEngine(code, {}, 0, 0, 0);
    if (!engine)
        return nullptr;
    TFrameworkParam param;
    param.Engine = engine;
    param.MapDataSet = CreateFrameworkMapDataSet(code, engine, std::move(database));
    param.StyleSheetText = KPlainStyleSheet;
    return param.MapDataSet ? CFramework::Create(code, param) : nullptr;
}

// The output of a command, or "" when it cannot be run.
std::string CommandOutput(const std::string& command)
{
    // The command runs in a shell, so pipelines work and the status tested at the end is that of
    // the last program in the pipeline. A non-zero status throws away what was read, so a
    // half-finished output can't pass for a result.
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            output += buffer;
        if (pclose(pipe) != 0)
            output.clear();
    }
    return output;
}

bool HasProgram(const char* name)
{
    // The shell's "command -v" prints where a program is found and fails when there is none, so an
    // empty output means the program is absent.
    return !CommandOutput(std::string("command -v ") + name).empty();
}

// A square of 0.02 degrees a side. With north up, the points run south-west, north-west,
// north-east, south-east, which is clockwise; reversing them gives the other direction. The first
// point isn't repeated at the end, so only the closed flag tells a ring from an open line of three
// sides.
TGeometry DegreeSquare(bool clockwise, bool closed)
{
    TGeometry square;
    square.SetCoordType(KCoordTypeDegrees);
    square.SetClosed(closed);
    std::vector<TGeometryPoint> points{{7.40, 43.72, 0}, {7.40, 43.74, 0}, {7.42, 43.74, 0}, {7.42, 43.72, 0}};
    if (!clockwise)
        std::reverse(points.begin(), points.end());
    square.Contours()[0] = points;
    return square;
}

} // namespace

TEST(FrameworkCoords, ConversionsWorkInPlaceAndKeepWhatTheyDoNotConvert)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);

    // An odd count: two pairs and one double left over. The pairs are converted and the fifth
    // value must come back untouched.
    double five[5] = {7.4, 43.7, 7.5, 43.8, 99};
    ASSERT_EQ(framework->ConvertCoords(five, 5, KCoordTypeDegrees, KCoordTypeMapDataBase).Code(), 0u);
    EXPECT_EQ(five[4], 99);
    double map[2] = {five[2], five[3]};
    ASSERT_EQ(framework->ConvertCoords(map, 2, KCoordTypeMapDataBase, KCoordTypeMap).Code(), 0u);
    // With this point format one database unit is 32 map units, so a database coordinate of 10
    // becomes 320. The comparison uses the converted values in five, which are still in database
    // units here.
    EXPECT_DOUBLE_EQ(map[0], five[2] * 32);
    EXPECT_DOUBLE_EQ(map[1], five[3] * 32);
    ASSERT_EQ(framework->ConvertCoords(five, 5, KCoordTypeMapDataBase, KCoordTypeDegrees).Code(), 0u);
    EXPECT_NEAR(five[0], 7.4, 1e-9);
    EXPECT_NEAR(five[1], 43.7, 1e-9);
    EXPECT_NEAR(five[2], 7.5, 1e-9);
    EXPECT_NEAR(five[3], 43.8, 1e-9);

    // Equal types, or no doubles, change nothing.
    double same[2] = {1e300, -1e300};
    EXPECT_EQ(framework->ConvertCoords(same, 2, KCoordTypeDisplay, KCoordTypeDisplay).Code(), 0u);
    // Here the types differ, so only the count of 0 keeps the values as they are.
    EXPECT_EQ(framework->ConvertCoords(same, 0, KCoordTypeDegrees, KCoordTypeDisplay).Code(), 0u);
    EXPECT_EQ(same[0], 1e300);
    EXPECT_EQ(same[1], -1e300);

    // A point's round trip through the display.
    double x = 7.41, y = 43.73;
    ASSERT_EQ(framework->ConvertPoint(x, y, KCoordTypeDegrees, KCoordTypeDisplay).Code(), 0u);
    // The way back uses the throwing form, so both forms are covered by one round trip. The
    // tolerance is far finer than a pixel, so the display coordinates have to keep their
    // fractions.
    framework->ConvertPointOrThrow(x, y, KCoordTypeDisplay, KCoordTypeDegrees);
    EXPECT_NEAR(x, 7.41, 1e-9);
    EXPECT_NEAR(y, 43.73, 1e-9);
}

TEST(FrameworkCoords, FailuresGiveTheirCodes)
{
    // Map metres need a point format of whole or 1/32 units.
    std::unique_ptr<CFramework> other = FrameworkOver(KPointFormatMapUnitsAlt);
    ASSERT_TRUE(other);
    // The same pair serves three conversions. The two that fail must leave it at 1 and 2,
    // otherwise the check for 1 after the whole-unit conversion, whose factor is 1, would not
    // hold.
    double xy[2] = {1, 2};
    EXPECT_EQ(other->ConvertCoords(xy, 2, KCoordTypeMap, KCoordTypeMapDataBase).Code(), uint32_t(KErrorUnimplemented));
    EXPECT_THROW(other->ConvertCoordsOrThrow(xy, 2, KCoordTypeMapDataBase, KCoordTypeMap), TResult);
    std::unique_ptr<CFramework> whole = FrameworkOver(KPointFormatMapUnits);
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->ConvertCoords(xy, 2, KCoordTypeMap, KCoordTypeMapDataBase).Code(), 0u);
    EXPECT_EQ(xy[0], 1);

    // Behind the tilted viewer: a point far below the display's bottom edge.
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    // The map point is worked out while the view is still flat, where every display point has a
    // place on the map. Turning perspective on first would convert through the tilted view and not
    // give the point this test needs.
    double bx = 128, by = 256 + 1e6;
    ASSERT_EQ(framework->ConvertPoint(bx, by, KCoordTypeDisplay, KCoordTypeMap).Code(), 0u);
    framework->SetPerspective(true);
    // Kept to show that neither the failing call nor the throwing one writes to its arguments.
    const double mapX = bx, mapY = by;
    EXPECT_EQ(framework->ConvertPoint(bx, by, KCoordTypeMap, KCoordTypeDisplay).Code(),
              uint32_t(KErrorProjectionOverflow));
    EXPECT_THROW(framework->ConvertPointOrThrow(bx, by, KCoordTypeMap, KCoordTypeDisplay), TResult);
    EXPECT_EQ(bx, mapX);
    EXPECT_EQ(by, mapY);

    // Without a projection there are no degrees to measure in.
    std::unique_ptr<CFramework> bare = FrameworkOver(KPointFormat32ndMapUnits, "");
    ASSERT_TRUE(bare);
    // Distance returns the measure itself and has no code to return, so the failure comes as a
    // thrown TResult.
    EXPECT_THROW(bare->Distance(0, 0, 100, 100, KCoordTypeMap), TResult);
}

TEST(FrameworkCoords, ACoordinateThatIsNoNumberFailsWith13)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    const double nan = std::nan(""), inf = HUGE_VAL;
    // Each case goes through all the forms of conversion below. The last one has equal types: the
    // check for numbers comes even where nothing would be converted, unlike the finite 1e300 in
    // the test above, which passes.
    const struct
    {
        const char* name;
        double x, y;
        int32_t from, to;
    } cases[] = {
        {"NaN longitude", nan, 43, KCoordTypeDegrees, KCoordTypeMap},
        {"NaN latitude to display", 7, nan, KCoordTypeDegrees, KCoordTypeDisplay},
        {"NaN pair", nan, nan, KCoordTypeDegrees, KCoordTypeMap},
        {"infinite map x", inf, 0, KCoordTypeMap, KCoordTypeDegrees},
        {"infinite display y", 0, -inf, KCoordTypeDisplay, KCoordTypeMap},
        {"NaN kept in its own type", nan, 0, KCoordTypeMap, KCoordTypeMap},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        double x = c.x, y = c.y;
        EXPECT_EQ(framework->ConvertPoint(x, y, c.from, c.to).Code(), uint32_t(KErrorProjectionOverflow));
        // A good pair stands before the bad one, so a single bad pair is enough to fail the whole
        // call.
        double xy[4] = {1, 2, c.x, c.y};
        EXPECT_EQ(framework->ConvertCoords(xy, 4, c.from, c.to).Code(), uint32_t(KErrorProjectionOverflow));
        // The same point again with x and y in separate arrays, stepped by one double. The bad
        // point comes first this time and a good one may follow.
        double sx[2] = {c.x, 0}, sy[2] = {c.y, 0};
        const TWritableCoordSet set{sx, sy, sizeof(double), 2};
        EXPECT_EQ(framework->ConvertCoords(set, c.from, c.to).Code(), uint32_t(KErrorProjectionOverflow));
        // Fresh copies, since x and y have already been through a conversion. The map's own method
        // has no code to return and throws instead.
        double mx = c.x, my = c.y;
        EXPECT_THROW(framework->Map()->ConvertPoint(mx, my, c.from, c.to), TResult);
    }
}

TEST(FrameworkCoords, ViewBoundsAreTheBoxOfTheConvertedCorners)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    ASSERT_EQ(framework->Resize(300, 200).Code(), 0u);
    TRectFP display;
    ASSERT_EQ(framework->GetViewBounds(display, KCoordTypeDisplay).Code(), 0u);
    EXPECT_EQ(display, TRectFP(0, 0, 300, 200));

    // With the view turned, its corners no longer share edges with their bounding box, so a box
    // taken from two opposite corners would be wrong.
    ASSERT_EQ(framework->SetRotation(30).Code(), 0u);
    std::array<TPointFP, 4> corners;
    ASSERT_EQ(framework->GetViewCorners(corners, KCoordTypeDegrees).Code(), 0u);
    TRectFP degrees;
    ASSERT_EQ(framework->GetViewBounds(degrees, KCoordTypeDegrees).Code(), 0u);
    // The starting limits lie far outside any coordinate in degrees, so the first corner replaces
    // all four of them.
    double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
    for (const TPointFP& c : corners)
    {
        minX = std::min(minX, c.x);
        minY = std::min(minY, c.y);
        maxX = std::max(maxX, c.x);
        maxY = std::max(maxY, c.y);
    }
    // Compared exactly, without a tolerance: the bounds must come from the same converted corners,
    // not from a separate calculation.
    EXPECT_EQ(degrees, TRectFP(minX, minY, maxX, maxY));
    // Rotated, no corner lies on the box's left edge at its bottom.
    EXPECT_NE(corners[3].x, minX);

    // Without a projection the conversion fails and the outputs stay as they were.
    std::unique_ptr<CFramework> bare = FrameworkOver(KPointFormat32ndMapUnits, "");
    ASSERT_TRUE(bare);
    TRectFP kept(1, 2, 3, 4);
    EXPECT_EQ(bare->GetViewBounds(kept, KCoordTypeDegrees).Code(), uint32_t(KErrorNoProjection));
    EXPECT_EQ(kept, TRectFP(1, 2, 3, 4));
}

TEST(FrameworkCoords, AreasAreSignedByDirectionAndLinesHaveNone)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    struct TCase
    {
        bool clockwise, closed;
        int areaSign;
    };
    double clockwiseArea = 0, clockwisePerimeter = 0;
    // The order of the cases matters. The clockwise closed square comes first and sets the area
    // and perimeter that the other two are compared with: the reversed square must give the
    // negated area, and the open one a shorter length, as it lacks the fourth side.
    for (const TCase c : {TCase{true, true, 1}, TCase{false, true, -1}, TCase{true, false, 0}})
    {
        SCOPED_TRACE(testing::Message() << c.clockwise << c.closed);
        TGeometry square = DegreeSquare(c.clockwise, c.closed);
        // Starting at -1 makes an output that was never written show up in the open case, where
        // the area has to be exactly 0.
        double area = -1, length = -1;
        ASSERT_EQ(framework->GetAreaAndLength(square, area, length).Code(), 0u);
        // The difference of the two comparisons is the sign: 1 - 0 = 1 for a positive area, 0 - 1
        // = -1 for a negative one and 0 - 0 = 0 for none.
        EXPECT_EQ((area > 0) - (area < 0), c.areaSign);
        if (c.clockwise && c.closed)
        {
            clockwiseArea = area;
            clockwisePerimeter = length;
            // Two copies of the contour count twice; the measures do not depend on the type.
            square.Contours().push_back(square.Contours()[0]);
            double twice = 0, twiceLength = 0;
            ASSERT_EQ(framework->GetAreaAndLength(square, twice, twiceLength).Code(), 0u);
            EXPECT_NEAR(twice, 2 * area, 1e-6);
            EXPECT_NEAR(twiceLength, 2 * length, 1e-6);
            // This rewrites the points as display coordinates. Contour 1 is the added copy, so
            // measuring it alone must give the single area again, now within a relative tolerance
            // because the points have been converted back and forth.
            framework->Map()->ConvertGeometry(square, KCoordTypeDisplay);
            ASSERT_EQ(framework->GetContourAreaAndLength(square, 1, twice, twiceLength).Code(), 0u);
            EXPECT_NEAR(twice, area, area * 1e-9);
        }
        else if (!c.clockwise)
            EXPECT_NEAR(area, -clockwiseArea, 1e-6);
        else
            EXPECT_LT(length, clockwisePerimeter);
    }

    // A contour index beyond the contours: 15, and nothing measured.
    TGeometry square = DegreeSquare(true, true);
    // The square has only contour 0, so index 1 is just past the end. The outputs start at 5 to
    // show that a failure here sets them to 0, unlike a failed coordinate conversion, which leaves
    // its arguments alone.
    double area = 5, length = 5;
    EXPECT_EQ(framework->GetContourAreaAndLength(square, 1, area, length).Code(), uint32_t(KErrorInvalidArgument));
    EXPECT_EQ(area, 0);
    EXPECT_EQ(length, 0);

    const auto& points = square.Contours()[0];
    // The stride of a whole TGeometryPoint lets the set step over the third member and take x and
    // y straight from the contour.
    const TCoordSet two(&points[0].x, &points[0].y, sizeof(TGeometryPoint), 2);
    const TCoordSet one(&points[0].x, &points[0].y, sizeof(TGeometryPoint), 1);
    // Two points enclose nothing but have a length between them; one point has neither.
    EXPECT_EQ(framework->Area(two, KCoordTypeDegrees), 0);
    EXPECT_GT(framework->Length(two, KCoordTypeDegrees), 0);
    EXPECT_EQ(framework->Length(one, KCoordTypeDegrees), 0);
    // Four points without a repeated first one give the same area as the closed square, so Area
    // joins the last point to the first itself.
    EXPECT_NEAR(framework->Area(TCoordSet(&points[0].x, &points[0].y, sizeof(TGeometryPoint), 4), KCoordTypeDegrees),
                clockwiseArea, 1e-6);

    // A point that cannot be converted makes the measures 0 and the code its own.
    std::unique_ptr<CFramework> bare = FrameworkOver(KPointFormat32ndMapUnits, "");
    ASSERT_TRUE(bare);
    // The numbers are still degrees and are only called map units here. That doesn't matter,
    // because without a projection no point can be converted whatever its value.
    EXPECT_EQ(bare->Area(two, KCoordTypeMap), 0);
    EXPECT_EQ(bare->Length(two, KCoordTypeMap), 0);
    TGeometry inMap = DegreeSquare(true, true);
    // Only the type is set and the numbers stay, in contrast to ConvertGeometry above.
    inMap.SetCoordType(KCoordTypeMap);
    EXPECT_EQ(bare->GetAreaAndLength(inMap, area, length).Code(), uint32_t(KErrorNoProjection));
}

TEST(FrameworkCoords, TrackLengthSumsTheGeodesicLengthsOfItsSegments)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    EXPECT_EQ(framework->TrackLength(), 0);

    // Two stretches with a gap between them: the gap adds nothing; a lone point and an empty
    // segment add nothing either.
    const std::vector<TTrackPoint> first{{-0.1, 51.5, 0}, {-0.09, 51.51, 0}, {-0.07, 51.5, 0}};
    const std::vector<TTrackPoint> second{{2.35, 48.85, 0}, {2.36, 48.86, 0}};
    // Of the four segments, only the first and third have two points or more. Nothing is added
    // from the end of one segment to the start of the next, which here would be the long way from
    // (-0.07, 51.5) to (2.35, 48.85).
    framework->Track() = {first, {}, second, {{13.4, 52.5, 0}}};
    double expected = 0;
    for (const auto* segment : {&first, &second})
        for (size_t i = 1; i < segment->size(); i++)
            expected += GreatCircleDistance((*segment)[i - 1].longitude, (*segment)[i - 1].latitude,
                                            (*segment)[i].longitude, (*segment)[i].latitude);
    // Guards the comparison below against an expected sum of 0. The three legs are about 1.3, 1.8
    // and 1.3 km, together some 4.4 km.
    EXPECT_GT(expected, 3000);
    EXPECT_NEAR(framework->TrackLength(), expected, 1e-6);
}

TEST(FrameworkCoords, HeightsWithoutTerrainAreUnknown)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    TResult code;
    // No points give no heights, yet the code still tells that there is no terrain.
    EXPECT_TRUE(framework->GetHeights(code, TWritableCoordSet{}, KCoordTypeDegrees).empty());
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    double xy[4] = {7.4, 43.7, 7.5, 43.8};
    // The pairs are interleaved: x starts at the first double, y at the second, and both step by
    // two.
    TWritableCoordSet points{xy, xy + 1, 2 * sizeof(double), 2};
    // Even on failure there is one height per point, with -32768 for unknown, so a caller can
    // index the result by its points.
    EXPECT_EQ(framework->GetHeights(code, points, KCoordTypeDegrees), (std::vector<int32_t>{-32768, -32768}));
    EXPECT_EQ(code.Code(), uint32_t(KErrorNotFound));
    // The set is writable, but the degrees must not have been replaced by converted values. The
    // same points are used again below.
    EXPECT_EQ(xy[0], 7.4);

    std::unique_ptr<CFramework> bare = FrameworkOver(KPointFormat32ndMapUnits, "");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->GetHeights(code, points, KCoordTypeDegrees), (std::vector<int32_t>{-32768, -32768}));
    // A missing projection is reported ahead of the missing terrain, and the heights are the same
    // placeholders.
    EXPECT_EQ(code.Code(), uint32_t(KErrorNoProjection));
}

TEST(FrameworkCoords, ZoomLevelsAndScalesAtTheResolution)
{
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);
    // The scales depend on the size of a pixel, so the resolution has to be set before any of the
    // figures below are asked for.
    framework->SetResolutionDpi(144);
    EXPECT_DOUBLE_EQ(framework->ResolutionDpi(), 144);
    EXPECT_NEAR(framework->ZoomLevelToScaleDenominator(0, 256), 887488066.461614, 1e-6);
    // Levels below 0 count as level 0. At the other end, a scale denominator below 1 counts as 1,
    // as the last check shows.
    EXPECT_EQ(framework->ZoomLevelToScaleDenominator(-3, 256), framework->ZoomLevelToScaleDenominator(0, 256));
    const double zoom = framework->ScaleDenominatorToZoomLevel(framework->ZoomLevelToScaleDenominator(10, 256), 256);
    // The round trip from level 10 doesn't return exactly 10. The tolerance is smaller than the
    // offset of 0.000000008, so this pins the offset itself and not just a value near 10.
    EXPECT_NEAR(zoom, 10.000000008, 1e-9);
    EXPECT_EQ(framework->ScaleDenominatorToZoomLevel(0.25, 256), framework->ScaleDenominatorToZoomLevel(1, 256));
}

TEST(FrameworkCoords, DistanceLengthAndAreaMatchProjsPrograms)
{
    if (!HasProgram("geod") || !HasProgram("cs2cs"))
        GTEST_SKIP() << "geod and cs2cs (proj-bin) are not installed";
    std::unique_ptr<CFramework> framework = FrameworkOver(KPointFormat32ndMapUnits);
    ASSERT_TRUE(framework);

    // Longitude first, as the framework takes degrees. The legs run from a few kilometres to about
    // a hundred.
    const double points[][2] = {{7.4101, 43.7202}, {7.4398, 43.7511}, {7.1, 43.9}, {8.2, 44.5}};
    double total = 0;
    for (size_t i = 0; i + 1 < std::size(points); i++)
    {
        const double* a = points[i];
        const double* b = points[i + 1];
        char input[200];
        // The program reads latitude before longitude, so the two are swapped against the order in
        // points.
        std::snprintf(input, sizeof input, "%.10f %.10f %.10f %.10f", a[1], a[0], b[1], b[0]);
        const std::string output =
            CommandOutput(std::string("echo '") + input + "' | geod -I +ellps=WGS84 -f %.6f");
        double azimuth1 = 0, azimuth2 = 0, metres = -1;
        // The inverse calculation prints two azimuths and then the distance, so all three fields
        // must be read to reach the metres. An empty output from a failed command stops the test
        // here.
        ASSERT_EQ(std::sscanf(output.c_str(), "%lf %lf %lf", &azimuth1, &azimuth2, &metres), 3) << output;
        EXPECT_NEAR(framework->Distance(a[0], a[1], b[0], b[1], KCoordTypeDegrees), metres, 0.001);
        total += metres;
    }
    const TCoordSet line(&points[0][0], &points[0][1], 2 * sizeof(double), std::size(points));
    // The tolerance is that of the three legs together, 3 times 0.001.
    EXPECT_NEAR(framework->Length(line, KCoordTypeDegrees), total, 0.003);

    // The square's area in a Lambert equal-area projection about its centre.
    TGeometry square = DegreeSquare(true, true);
    // The doubled backslash puts the two characters \n into the command, and the shell's printf
    // turns them into a line break. The six decimals of to_string hold the square's coordinates
    // exactly enough.
    std::string input;
    for (const TGeometryPoint& p : square.Contours()[0])
        input += std::to_string(p.x) + " " + std::to_string(p.y) + "\\n";
    // An equal-area projection keeps areas, so the flat area of the projected ring can stand for
    // the area on the ellipsoid.
    const std::string output = CommandOutput("printf '" + input +
                                             "' | cs2cs -f %.6f +proj=longlat +ellps=WGS84 +to +proj=laea "
                                             "+lon_0=7.41 +lat_0=43.73 +ellps=WGS84");
    std::vector<TPointFP> projected;
    double px = 0, py = 0;
    // Takes the first two numbers of each line and moves on past the line break, so anything after
    // them is skipped. It ends at the first line without two numbers or when no break is left.
    for (const char* line = output.c_str(); std::sscanf(line, "%lf %lf", &px, &py) == 2;)
    {
        projected.emplace_back(px, py);
        line = std::strchr(line, '\n');
        if (!line)
            break;
        line++;
    }
    ASSERT_EQ(projected.size(), 4u) << output;
    double planar = 0;
    // The modulo joins the last point to the first: for i = 3 the next index is 4 % 4 = 0. Without
    // it the shoelace sum would lack one side.
    for (size_t i = 0; i < 4; i++)
    {
        const TPointFP& p = projected[i];
        const TPointFP& q = projected[(i + 1) % 4];
        planar += p.x * q.y - q.x * p.y;
    }
    // Clockwise positive: the shoelace sum is negative for a clockwise ring.
    planar = -planar / 2;
    const TCoordSet ring(&square.Contours()[0][0].x, &square.Contours()[0][0].y, sizeof(TGeometryPoint), 4);
    // Compared as a ratio, since the square covers about 3.6 square kilometres: one part in a
    // million still allows a few square metres.
    EXPECT_NEAR(framework->Area(ring, KCoordTypeDegrees) / planar, 1, 1e-6);
}
