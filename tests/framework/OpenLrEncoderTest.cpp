/*
 * Checks the OpenLR XML written for road locations, and the traffic messages that wrap it, by
 * reading the text back. The tests build a small route or location record, run it through the
 * encoder into a memory stream, and pick values out of the result with regular expressions. Most
 * of them use an invented projection near latitude 60, where ground lengths convert to map units
 * by a plain factor, so expected distances and bearings can be written down as constants. Failure
 * tests compare the thrown code and also look at what reached the stream. Where xmllint and the
 * schema are present, documents are validated as well. The last two tests route on a real map of
 * Monaco and skip when it is absent.
 */
#include "FrameworkTestSupport.h"
#include "framework/Framework.h"
#include "framework/exchange/LocationRef.h"
#include "framework/exchange/OpenLrEncoder.h"
#include "framework/exchange/TrafficMessage.h"

#include "base/MemoryStream.h"
#include "draw/Map.h"
#include "framework/navigator/Navigator.h"
#include "mapdata/MapDataBase.h"
#include "geometry/Geodesy.h"
#include "routing/Route.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

// A projection far from metres: one map unit is a millionth of a degree each way, north of
// latitude 60, so one unit east is about 5.6 cm and one north about 11 cm on the ground.
TResult Convert(double& x, double& y, int32_t from, int32_t to)
{
    // In this function 2 stands for map units and 0 for degrees. The two branches are exact
    // opposites and change the coordinates in place: map point (1000000, 0) becomes longitude 1,
    // latitude 60, and back again. A pair of different types other than these fails with
    // KErrorUnimplemented.
    if (from == 2 && to == 0)
    {
        x *= 1e-6;
        y = 60 + y * 1e-6;
    }
    else if (from == 0 && to == 2)
    {
        x *= 1e6;
        y = (y - 60) * 1e6;
    }
    else if (from != to)
        return TResult(KErrorUnimplemented);
    // Also reached when both types are equal, which leaves the coordinates as they are.
    return {};
}

// Map units east of the origin that lie `metres` away on the ground.
int32_t UnitsEast(double metres)
{
    // One degree of longitude along latitude 60 is measured once and scaled linearly. It spans
    // roughly 55.8 km, so 1000 m is about 0.018 degrees, or some 18,000 map units. The result only
    // holds for lines at the origin's latitude.
    double degreesPerMetre = 1.0 / GreatCircleDistance(0, 60, 1, 60);
    return int32_t(std::lround(metres * degreesPerMetre * 1e6));
}

// Builds a segment whose path holds the given points in order. The caller owns it until it is
// moved into a route's segment list.
std::unique_ptr<TRouteSegment> Segment(uint32_t type, std::vector<TPoint> points)
{
    auto segment = std::make_unique<TRouteSegment>();
    segment->type = type;
    for (const TPoint& p : points)
        segment->path.AppendPoint(TOutlinePoint(p));
    return segment;
}

// One eastward segment of the road type over the ground length, drawn in several pieces.
CRoute EastwardRoute(uint32_t type, double metres)
{
    CRoute route;
    int32_t end = UnitsEast(metres);
    // The inner points lie at a third and a half of the length, so for 40 km the path has vertices
    // near 13.3, 20 and 40 km. None of the inner ones falls on a 15 km step, which makes the
    // encoder place its points by distance and not by vertex. With one latitude throughout, the
    // line heads due east.
    route.Segments().push_back(Segment(type, {{0, 0}, {end / 3, 0}, {end / 2, 0}, {end, 0}}));
    return route;
}

std::string Text(const CMemoryOutputStream& out)
{
    return std::string(out.Data().begin(), out.Data().end());
}

// Returns the first capture group of every match, in document order, so each pattern passed in
// must contain a group. To count tags, callers put the tag name itself in the group; as the
// pattern starts with "<", closing tags do not match.
std::vector<std::string> All(const std::string& text, const std::string& pattern)
{
    std::vector<std::string> found;
    // The iterators refer to this object instead of copying it, so it has to be a named variable
    // that outlives the loop.
    std::regex re(pattern);
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        found.push_back((*it)[1].str());
    return found;
}

std::filesystem::path SchemaPath()
{
    return std::filesystem::path(GALDRIMON_SHARED_DATA) / "openlr" / "openlr.xsd";
}

// Empty when the document validates; skips the calling test when it cannot be checked.
std::string SchemaErrors(const std::string& document)
{
    // The process id keeps test processes running side by side from overwriting each other's file.
    // Within one process the name is reused, which works because the file is removed before
    // returning.
    const std::filesystem::path file =
        std::filesystem::path(::testing::TempDir()) / ("openlr_" + std::to_string(getpid()) + ".xml");
    {
        // The inner block closes the stream, and so flushes it, before xmllint opens the file.
        std::ofstream out(file, std::ios::binary);
        out << document;
    }
    // Validation messages go to the error stream, so it is merged into the standard output that
    // the pipe reads. The normal dump of the document is turned off, leaving only messages.
    const std::string command =
        "xmllint --nonet --noout --schema '" + SchemaPath().string() + "' '" + file.string() + "' 2>&1";
    std::string output;
    int status = -1;
    if (FILE* pipe = popen(command.c_str(), "r"))
    {
        char buffer[512];
        // fread gives 0 at the end of the output, which ends the loop. Reading everything before
        // pclose also keeps xmllint from blocking on a full pipe.
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        status = pclose(pipe);
    }
    std::filesystem::remove(file);
    return status == 0 ? std::string() : output;
}

// Callers ask this before they call SchemaErrors. It starts a process to probe for xmllint, so
// tests that go through a large table ask once and keep the answer.
bool SchemaCheckAvailable()
{
    return std::filesystem::exists(SchemaPath()) && std::system("xmllint --version >/dev/null 2>&1") == 0;
}

// The code a call throws, 0 when it returns.
template <class F>
uint32_t Code(F&& f)
{
    return CatchResult(std::forward<F>(f));
}

TEST(OpenLrEncoder, LongMotorwayHasPointsEveryFifteenKilometresOnTheGround)
{
    CMemoryOutputStream out;
    OpenLR::CXmlEncoder encoder(Convert, out, true);
    // 40 km is split into steps of 15, 15 and 10 km, which takes four reference points: three with
    // a distance to the next one, and the last with none.
    encoder.WriteLine(CString("A1"), EastwardRoute(0x100, 40000));
    std::string text = Text(out);

    EXPECT_EQ(All(text, "<DNP>(\\d+)</DNP>"), (std::vector<std::string>{"15000", "15000", "10000"}));
    // The last point's bearing looks back along the line, so on an eastward road it is 270 where
    // the others are 90.
    EXPECT_EQ(All(text, "<BEAR>(\\d+)</BEAR>"), (std::vector<std::string>{"90", "90", "90", "270"}));
    EXPECT_EQ(All(text, "<FRC>(FRC\\d)</FRC>"), (std::vector<std::string>{"FRC0", "FRC0", "FRC0", "FRC0"}));
    EXPECT_EQ(All(text, "<FOW>(\\w+)</FOW>"),
              (std::vector<std::string>{"MOTORWAY", "MOTORWAY", "MOTORWAY", "MOTORWAY"}));
    // The route has no start or end piece, so the line begins and ends exactly on the route and no
    // offsets are written.
    EXPECT_EQ(text.find("Offsets"), std::string::npos);
    EXPECT_EQ(All(text, "<(LastLocationReferencePoint)>").size(), 1u);

    // Each DNP is the ground distance between the coordinates written.
    std::vector<std::string> lon = All(text, "<Longitude>([^<]+)</Longitude>");
    std::vector<std::string> lat = All(text, "<Latitude>([^<]+)</Latitude>");
    // An assertion, because the loop below reads up to index 3 and must not run with fewer
    // coordinates.
    ASSERT_EQ(lon.size(), 4u);
    const double dnp[] = {15000, 15000, 10000};
    for (size_t i = 0; i < 3; i++)
    {
        SCOPED_TRACE(i);
        double d = GreatCircleDistance(std::stod(lon[i]), std::stod(lat[i]), std::stod(lon[i + 1]),
                                       std::stod(lat[i + 1]));
        // One metre leaves room for the distance being written in whole metres and for the
        // rounding of the coordinates.
        EXPECT_NEAR(d, dnp[i], 1.0);
    }
    // Placed last because the skip leaves the test at once; the checks above have already run by
    // then.
    if (!SchemaCheckAvailable())
        GTEST_SKIP() << "xmllint or the OpenLR schema is not available";
    // The encoder object still exists at this point, so the document has to be complete as soon as
    // WriteLine returns, not when the encoder is destroyed.
    EXPECT_EQ(SchemaErrors(text), "");
}

TEST(OpenLrEncoder, RoadWordGivesClassAndForm)
{
    // Pairs of rows show which bits matter. 0x100 and 0x140 give the same class but another form,
    // while 0x200 and 0x284 share the high byte and still differ in class, so the class cannot be
    // taken from the high byte alone.
    struct TCase
    {
        uint32_t word;
        const char* frc;
        const char* fow;
    } cases[] = {
        {0x100, "FRC0", "MOTORWAY"},          {0x140, "FRC0", "SLIPROAD"},
        {0x200, "FRC1", "MULTIPLE_CARRIAGEWAY"}, {0x284, "FRC2", "ROUNDABOUT"},
        {0x480, "FRC6", "SINGLE_CARRIAGEWAY"}, {0x800, "FRC7", "SINGLE_CARRIAGEWAY"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.word);
        CMemoryOutputStream out;
        OpenLR::CXmlEncoder(Convert, out, false).WriteLine(CString("x"), EastwardRoute(c.word, 500));
        std::string text = Text(out);
        EXPECT_EQ(All(text, "<FRC>(FRC\\d)</FRC>").front(), c.frc);
        EXPECT_EQ(All(text, "<FOW>(\\w+)</FOW>").front(), c.fow);
        // Searching backwards from position 0 can only match at the very start, so this is a
        // "begins with" test.
        EXPECT_EQ(text.rfind("<OpenLR xmlns='http://www.openlr.org/openlr'>", 0), 0u);
    }
}

TEST(OpenLrEncoder, StartPieceGivesPositiveOffsetAndItsOwnPoints)
{
    CRoute route = EastwardRoute(0x300, 1000);
    // The start piece is the stretch of road before the route's first point. Its contour runs
    // towards the route and ends at (0, 0), where the segment begins.
    TRoadContinuation& start = route.StartContinuation();
    int32_t back = UnitsEast(35.4);
    start.contour.AppendPoint(TOutlinePoint(-back, 0));
    start.contour.AppendPoint(TOutlinePoint(0, 0));
    start.last_road_word = 0x300;
    start.length = 35.4;
    CMemoryOutputStream out;
    OpenLR::CXmlEncoder(Convert, out, false).WriteLine(CString("s"), route);
    std::string text = Text(out);
    // The written line starts 35.4 m too early, and the positive offset tells a reader how much to
    // cut off. The piece also gets a reference point of its own, so the distances are 35 and 1000
    // rather than a single 1035.
    EXPECT_EQ(All(text, "<PosOff>(\\d+)</PosOff>"), std::vector<std::string>{"35"});
    EXPECT_EQ(All(text, "<DNP>(\\d+)</DNP>"), (std::vector<std::string>{"35", "1000"}));
}

TEST(OpenLrEncoder, LastPieceWithoutLengthStillClosesTheLine)
{
    CRoute route = EastwardRoute(0x100, 2000);
    // The end piece is there but has no length on the ground.
    route.EndContinuation().contour.AppendPoint(TOutlinePoint(UnitsEast(2000), 0));
    // The stated length is 3, yet the contour is a single point that covers no ground. The line
    // must still end with exactly one last point, at the end of the route itself, giving just two
    // bearings.
    route.EndContinuation().length = 3;
    CMemoryOutputStream out;
    OpenLR::CXmlEncoder(Convert, out, false).WriteLine(CString("e"), route);
    std::string text = Text(out);
    EXPECT_EQ(All(text, "<(LastLocationReferencePoint)>").size(), 1u);
    EXPECT_EQ(All(text, "<BEAR>(\\d+)</BEAR>"), (std::vector<std::string>{"90", "270"}));

    // No length at all: nothing to refer to.
    CRoute flat;
    flat.Segments().push_back(Segment(0x100, {{5, 5}, {5, 5}}));
    // Added directly to the point list, so the path has coinciding points to walk over even if
    // AppendPoint drops a repeated one.
    flat.Segments().back()->path.Points().push_back(TPoint(5, 5));
    CMemoryOutputStream none;
    // Refused with code 10 before anything is written, since there is no direction or distance to
    // describe.
    EXPECT_EQ(Code([&] { OpenLR::CXmlEncoder(Convert, none, true).WriteLine(CString("z"), flat); }), 10u);
    EXPECT_TRUE(none.Data().empty());
}

TEST(OpenLrEncoder, FailedConversionThrowsItsCode)
{
    // 13 is an arbitrary code. It must come out of the encoder unchanged, which shows that the
    // converter's own result is passed on and not replaced by a general one.
    auto failing = [](double&, double&, int32_t, int32_t) { return TResult(13); };
    CMemoryOutputStream out;
    EXPECT_EQ(Code([&] { OpenLR::CXmlEncoder(failing, out, true).WriteLine(CString("f"), EastwardRoute(0x100, 100)); }),
              13u);
    EXPECT_TRUE(out.Data().empty());

    // Points given in map units are converted before anything is written.
    TLocationRef location;
    location.type = TLocationRefType::GeoCoordinate;
    location.id = CString("g");
    location.geometry.Contours().front().push_back({1, 2, 0});
    // Marking the point as map units is what forces a conversion here; the output itself needs
    // degrees.
    location.geometry.SetCoordType(KCoordTypeMap);
    CMemoryOutputStream geo;
    EXPECT_EQ(Code([&] { WriteOpenLrLocation(location, failing, geo); }), 13u);
    EXPECT_TRUE(geo.Data().empty());
}

TEST(OpenLrEncoder, ClosedLineEndsWithTheClosingLine)
{
    CRoute route;
    int32_t side = UnitsEast(1000);
    // A ring of about 1 km by 1 km: 9000 units north are roughly 1000 m at 11 cm each. The last
    // edge runs south from (0, 9000) to (0, 0), so looking back from the closing point gives
    // north, the bearing 0 expected below. Road word 0x380 supplies class FRC4.
    route.Segments().push_back(Segment(0x380, {{0, 0}, {side, 0}, {side, 9000}, {0, 9000}, {0, 0}}));
    CMemoryOutputStream out;
    OpenLR::CXmlEncoder(Convert, out, false).WriteClosedLine(CString("ring"), route);
    std::string text = Text(out);
    EXPECT_NE(text.find("</LocationReferencePoint>\n<LastLine><FRC>FRC4</FRC>\n<FOW>SINGLE_CARRIAGEWAY</FOW>\n"
                        "<BEAR>0</BEAR>\n</LastLine>\n</ClosedLineLocationReference>"),
              std::string::npos)
        << text;
    // A closed line returns to its first point, so it ends with the LastLine element instead of a
    // last reference point.
    EXPECT_EQ(text.find("LastLocationReferencePoint"), std::string::npos);
    if (!SchemaCheckAvailable())
        GTEST_SKIP() << "xmllint or the OpenLR schema is not available";
    EXPECT_EQ(SchemaErrors(text), "");
}

TEST(OpenLrEncoder, PointAlongLineIsTheStepHoldingThePoint)
{
    // On a 40 km road the point 20 km along lies in the second 15 km step.
    CRoute route = EastwardRoute(0x100, 40000);
    // Runs once without and once with a separate place beside the road. The reference to the line
    // must come out the same both times.
    for (const auto& poi : {std::optional<OpenLR::TDegreePoint>(), std::optional(OpenLR::TDegreePoint(0.3, 60.001))})
    {
        SCOPED_TRACE(poi.has_value());
        CMemoryOutputStream out;
        // The point lies 3 units, about 33 cm, north of the road, so it has to be matched to the
        // nearest spot on the line. Only the step that holds it is written: the second step runs
        // from 15 to 30 km, so its length is 15000 and the offset is 20000 - 15000 = 5000.
        OpenLR::CXmlEncoder(Convert, out, false)
            .WritePointAlongLine(CString("p"), route, TPoint(UnitsEast(20000), 3), poi, TSideOfRoad::Right,
                                 TRoadOrientation::WithLineDirection);
        std::string text = Text(out);
        EXPECT_EQ(All(text, "<DNP>(\\d+)</DNP>"), std::vector<std::string>{"15000"});
        EXPECT_EQ(All(text, "<PosOff>(\\d+)</PosOff>"), std::vector<std::string>{"5000"});
        EXPECT_EQ(All(text, "<BEAR>(\\d+)</BEAR>"), (std::vector<std::string>{"90", "270"}));
        EXPECT_EQ(All(text, "<(LastLocationReferencePoint)>").size(), 1u);
        // The opening bracket in the pattern keeps LastLocationReferencePoint from being counted
        // here.
        EXPECT_EQ(All(text, "<(LocationReferencePoint)>").size(), 1u);
        if (SchemaCheckAvailable())
        {
            EXPECT_EQ(SchemaErrors(text), "");
        }
    }
}

TEST(OpenLrEncoder, PointAlongLineWithBadSideWritesNothing)
{
    CRoute route = EastwardRoute(0x100, 1000);
    // Each pair has one value that is refused, first the side and then the orientation, so both
    // checks are exercised separately.
    for (auto [side, orientation] : {std::pair(7, 0), std::pair(0, -1)})
    {
        SCOPED_TRACE(side * 10 + orientation);
        CMemoryOutputStream out;
        // The lambda copies side and orientation by name because a structured binding could not be
        // captured directly before C++20.
        EXPECT_EQ(Code(
                      [&, side = side, orientation = orientation]
                      {
                          OpenLR::CXmlEncoder(Convert, out, true)
                              .WritePointAlongLine(CString("p"), route, TPoint(100, 0), std::nullopt,
                                                   TSideOfRoad(side), TRoadOrientation(orientation));
                      }),
                  10u);
        EXPECT_TRUE(out.Data().empty());
    }
}

TEST(OpenLrEncoder, AreasAndBadArguments)
{
    OpenLR::TDegreePoint a(7.4, 43.7), b(7.5, 43.8);
    // Each row holds the call to make and the code it must throw, 0 meaning success. The lambdas
    // refer to the corner points a and b, so these must outlive the table. The id made of markup
    // characters has to be escaped, or the schema check could not parse the document.
    struct TCase
    {
        const char* name;
        std::function<void(OpenLR::CXmlEncoder&)> write;
        uint32_t code;
    } cases[] = {
        {"grid", [&](OpenLR::CXmlEncoder& e) { e.WriteGrid(CString("g"), a, b, 3, 2); }, 0},
        {"grid 0 columns", [&](OpenLR::CXmlEncoder& e) { e.WriteGrid(CString("g"), a, b, 0, 2); }, 15},
        {"grid 40000 rows", [&](OpenLR::CXmlEncoder& e) { e.WriteGrid(CString("g"), a, b, 2, 40000); }, 15},
        {"polygon", [&](OpenLR::CXmlEncoder& e) { e.WritePolygon(CString("p"), {a, b, {7.4, 43.8}}); }, 0},
        {"polygon of 2", [&](OpenLR::CXmlEncoder& e) { e.WritePolygon(CString("p"), {a, b}); }, 15},
        {"circle", [&](OpenLR::CXmlEncoder& e) { e.WriteCircle(CString("c"), a, 99.5); }, 0},
        {"rectangle", [&](OpenLR::CXmlEncoder& e) { e.WriteRectangle(CString("r"), a, b); }, 0},
        {"geo", [&](OpenLR::CXmlEncoder& e) { e.WriteGeoCoordinate(CString("<&>"), a); }, 0},
        {"empty id", [&](OpenLR::CXmlEncoder& e) { e.WriteGeoCoordinate(CString(""), a); }, 15},
        // Identifiers XML cannot carry are refused, not changed: a control character, a lone
        // surrogate, U+FFFE; a tab and a character beyond the basic plane are fine.
        {"id with U+0001", [&](OpenLR::CXmlEncoder& e) { e.WriteGeoCoordinate(CString(u"a\u0001"), a); }, 15},
        {"id with a lone surrogate",
         [&](OpenLR::CXmlEncoder& e) {
             // Built from raw units because a string literal cannot contain a lone surrogate. The
             // array has no terminating zero, so its length is passed explicitly.
             const char16_t units[] = {u'a', 0xD800};
             e.WriteGeoCoordinate(CString(units, 2), a);
         },
         15},
        {"id with U+FFFE", [&](OpenLR::CXmlEncoder& e) { e.WriteGeoCoordinate(CString(u"\uFFFE"), a); }, 15},
        {"id with a tab and U+1F600",
         [&](OpenLR::CXmlEncoder& e) { e.WriteGeoCoordinate(CString(u"a\tb\U0001F600"), a); }, 0},
    };
    bool schema = SchemaCheckAvailable();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CMemoryOutputStream out;
        // A fresh encoder and stream for each row, so the empty-output check on failure cannot be
        // disturbed by an earlier success.
        OpenLR::CXmlEncoder encoder(Convert, out, true);
        EXPECT_EQ(Code([&] { c.write(encoder); }), c.code);
        if (c.code != 0)
        {
            EXPECT_TRUE(out.Data().empty());
        }
        else if (schema)
        {
            EXPECT_EQ(SchemaErrors(Text(out)), "");
        }
    }
}

TEST(OpenLrEncoder, LocationRecordChecksItsKind)
{
    // Kinds are given as plain numbers so that values outside the enumeration can be tried. Code 7
    // means an unknown kind, as for 9 and -1; code 15 means a known kind whose points or radius do
    // not fit, such as a circle with radius 0. In the rectangle row the first point is the greater
    // corner and is still written as LowerLeft: corners are taken in the order given, not sorted.
    struct TCase
    {
        int32_t type;
        std::vector<TGeometryPoint> points;
        double radius;
        uint32_t code;
        const char* contains;
    } cases[] = {
        {5, {{7.5, 43.8, 0}, {7.4, 43.7, 0}}, 0, 0,
         "<LowerLeft>\n<Longitude>7.5</Longitude>\n<Latitude>43.8</Latitude></LowerLeft>"},
        {4, {{7.4, 43.7, 0}}, 120.4, 0, "<Radius>120</Radius>"},
        {4, {{7.4, 43.7, 0}}, 0, 15, ""},
        {1, {{7.4, 43.7, 0}, {7.4, 43.7, 0}}, 0, 15, ""},
        {6, {{7.4, 43.7, 0}, {7.5, 43.7, 0}}, 0, 15, ""},
        {9, {{7.4, 43.7, 0}}, 0, 7, ""},
        {-1, {{7.4, 43.7, 0}}, 0, 7, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.type);
        TLocationRef location;
        location.type = TLocationRefType(c.type);
        location.id = CString("loc");
        location.geometry.Contours().front() = c.points;
        location.geometry.SetCoordType(KCoordTypeDegrees);
        location.radius = c.radius;
        CMemoryOutputStream out;
        EXPECT_EQ(Code([&] { WriteOpenLrLocation(location, Convert, out); }), c.code);
        std::string text = Text(out);
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
        if (c.code == 0)
        {
            EXPECT_EQ(text.rfind("<OpenLR ", 0), 0u);
        }
        else
        {
            // The kind and its points have to be checked before the first byte is written, since a
            // refused record leaves the stream empty.
            EXPECT_TRUE(text.empty());
        }
    }
}

TEST(TrafficMessage, SpeedAttributeAndFailures)
{
    // A speed of zero or below means a blocked road, and 12.5 or 30 is written as it stands. 255,
    // 300 and a value that is not a number give no attribute at all. NaN compares false with
    // everything, so it needs its own row to show that it falls into that last group.
    struct TCase
    {
        double speed;
        const char* start;
    } cases[] = {
        {0, "<TrafficInfo blocked='yes'>\n"}, {-5, "<TrafficInfo blocked='yes'>\n"},
        {12.5, "<TrafficInfo speed='12.5'>\n"}, {30, "<TrafficInfo speed='30'>\n"},
        {255, "<TrafficInfo>\n"}, {300, "<TrafficInfo>\n"}, {NAN, "<TrafficInfo>\n"},
    };
    TLocationRef location;
    location.type = TLocationRefType::Circle;
    location.id = CString("c");
    location.radius = 50;
    location.geometry.Contours().front().push_back({7.42, 43.73, 0});
    location.geometry.SetCoordType(KCoordTypeDegrees);
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.speed);
        TTrafficInfo info;
        info.speed = c.speed;
        CMemoryOutputStream out;
        // Failures come back as a result here, whereas the encoder throws them.
        EXPECT_EQ(WriteTrafficMessageAsXml(out, info, location, Convert).Code(), 0u);
        std::string text = Text(out);
        EXPECT_EQ(text.rfind(std::string("<GaldrimonTrafficMessage>\n") + c.start, 0), 0u) << text;
        EXPECT_NE(text.find("<Location><OpenLR xmlns="), std::string::npos);
        EXPECT_TRUE(text.ends_with("</OpenLR>\n</Location></GaldrimonTrafficMessage>\n"));
    }

    // A bad type stops after the location's start tag.
    location.type = TLocationRefType(8);
    CMemoryOutputStream bad;
    // Unlike WriteOpenLrLocation, which leaves the stream empty for a bad kind, the message has
    // already written its opening part. After a failure the caller must therefore discard the
    // output.
    EXPECT_EQ(WriteTrafficMessageAsXml(bad, TTrafficInfo(), location, Convert).Code(), 7u);
    EXPECT_TRUE(Text(bad).ends_with("<Location>"));

    // The embedded line location is a valid OpenLR document.
    CMemoryOutputStream line;
    EXPECT_EQ(WriteLineTrafficMessageAsXml(line, TTrafficInfo(), CString("l"), EastwardRoute(0x100, 800), Convert)
                  .Code(),
              0u);
    std::string text = Text(line);
    // The schema describes only the OpenLR element, so that part is cut out of the message.
    // Searching for the closing tag with its bracket skips tags such as </LocationReferencePoint>,
    // which merely begin alike.
    size_t from = text.find("<OpenLR"), to = text.find("</Location>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    if (!SchemaCheckAvailable())
        GTEST_SKIP() << "xmllint or the OpenLR schema is not available";
    EXPECT_EQ(SchemaErrors(text.substr(from, to - from)), "");
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

TEST(OpenLrEncoder, EveryKindOnMonacoValidates)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    const bool schema = SchemaCheckAvailable();

    const std::vector<TGeometryPoint> two = {{7.4165, 43.7290, 0}, {7.4250, 43.7380, 0}};
    const std::vector<TGeometryPoint> three = {{7.4165, 43.7290, 0}, {7.4250, 43.7380, 0}, {7.4210, 43.7330, 0}};
    const std::vector<TGeometryPoint> one = {{7.4210, 43.7330, 0}};
    // Each kind gets the number of points it needs, for example one for a circle, two for a
    // rectangle and three for a polygon.
    struct TCase
    {
        TLocationRefType type;
        std::vector<TGeometryPoint> points;
        const char* element;
    } cases[] = {
        {TLocationRefType::Line, two, "LineLocationReference"},
        {TLocationRefType::ClosedLine, three, "ClosedLineLocationReference"},
        {TLocationRefType::PointAlongLine, one, "PointAlongLine"},
        {TLocationRefType::PointWithAccessPoint, two, "PoiWithAccessPoint"},
        {TLocationRefType::GeoCoordinate, one, "GeoCoordinate"},
        {TLocationRefType::Circle, one, "CircleLocationReference"},
        {TLocationRefType::Rectangle, two, "RectangleLocationReference"},
        {TLocationRefType::Polygon, three, "PolygonLocationReference"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(int32_t(c.type));
        TLocationRef location;
        location.type = c.type;
        location.id = CString("monaco");
        location.radius = 300;
        location.geometry.Contours().front() = c.points;
        location.geometry.SetCoordType(KCoordTypeDegrees);
        CMemoryOutputStream out;
        // Passing the framework instead of a converter function gives the encoder a map, which the
        // line kinds need in order to find a route between bare coordinates.
        uint32_t result = Code([&] { WriteOpenLrLocation(location, *framework, out); });
        EXPECT_EQ(result, 0u);
        // Goes on to the next kind instead of ending the test, so one failure does not hide the
        // results of the others.
        if (result != 0)
            continue;
        std::string text = Text(out);
        EXPECT_NE(text.find(std::string("<") + c.element + ">"), std::string::npos) << text;
        // Bearings run from 0 to 359; a heading just below north must not be rounded up to 360.
        for (const std::string& bear : All(text, "<BEAR>(\\d+)</BEAR>"))
            EXPECT_LT(std::stoi(bear), 360);
        if (schema)
        {
            EXPECT_EQ(SchemaErrors(text), "");
        }
    }

    // A message through the framework: a line routed on the map, its OpenLR part valid.
    TLocationRef line;
    line.type = TLocationRefType::Line;
    line.id = CString("jam");
    line.geometry.Contours().front() = two;
    line.geometry.SetCoordType(KCoordTypeDegrees);
    TTrafficInfo info;
    info.speed = 30;
    CMemoryOutputStream message;
    // The framework's own method takes no converter, only the message data and the location.
    ASSERT_EQ(framework->WriteTrafficMessageAsXml(message, info, line).Code(), 0u);
    std::string text = Text(message);
    EXPECT_NE(text.find("<TrafficInfo speed='30'>\n"), std::string::npos);
    size_t from = text.find("<OpenLR"), to = text.find("</Location>");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    if (schema)
    {
        EXPECT_EQ(SchemaErrors(text.substr(from, to - from)), "");
    }
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

TEST(OpenLrEncoder, LineOnMonacoHasTheRouteLengthPlusOffsetsInItsDistances)
{
    std::unique_ptr<CFramework> framework = Galdrimon::Test::MonacoFramework();
    if (!framework)
        GTEST_SKIP() << "the Monaco extract is not available";
    // The first map database serves both to convert the points and to measure the route, so both
    // use the same map units.
    const CMapDataBase& database = *framework->Map()->MapDataBases().front();
    const std::vector<std::vector<TGeometryPoint>> lines = {
        {{7.4165, 43.7290, 0}, {7.4250, 43.7380, 0}},
        {{7.4250, 43.7380, 0}, {7.4330, 43.7460, 0}},
        {{7.4330, 43.7460, 0}, {7.4200, 43.7350, 0}, {7.4165, 43.7290, 0}},
    };
    for (const auto& points : lines)
    {
        SCOPED_TRACE(points.size());
        TLocationRef location;
        location.type = TLocationRefType::Line;
        location.id = CString("line");
        location.geometry.Contours().front() = points;
        location.geometry.SetCoordType(KCoordTypeDegrees);
        CMemoryOutputStream out;
        ASSERT_EQ(Code([&] { WriteOpenLrLocation(location, *framework, out); }), 0u);
        const std::string text = Text(out);

        // The route the encoder follows: the shortest car route through the points.
        TRouteProfile profile(TRouteProfile::KCar);
        // The profile must match the one used for encoding. A fastest route could take other
        // streets, and the lengths compared below would then belong to different roads.
        profile.shortest = true;
        std::vector<TRoutePoint> routePoints;
        for (const TGeometryPoint& p : points)
        {
            routePoints.emplace_back();
            routePoints.back().point = database.DegreesToMapPointInt(p.x, p.y);
        }
        const std::unique_ptr<CRoute> route =
            framework->EnsureNavigator().CreateRoute(profile, routePoints, false, nullptr);
        // Adds up the ground length piece by piece along each segment, independently of the
        // distances the encoder wrote.
        double length = 0;
        for (const auto& segment : route->Segments())
            for (size_t i = 1; i < segment->path.PointCount(); i++)
                length += database.DistanceInMetres(segment->path.PointAt(i - 1), segment->path.PointAt(i));
        // Guards against a route so short that the comparison below would pass without showing
        // anything.
        ASSERT_GT(length, 100);

        // The written line may begin before the route and end after it, and the offsets measure
        // that surplus. The distances therefore add up to the route plus both offsets, as in the
        // start piece test, where 35 + 1000 equals 1000 + 35.
        double sum = 0;
        for (const std::string& dnp : All(text, "<DNP>(\\d+)</DNP>"))
            sum += std::stod(dnp);
        double offsets = 0;
        // The tag names stand in a group that does not capture, so the number remains the first
        // group, the one All returns.
        for (const std::string& offset : All(text, "<(?:PosOff|NegOff)>(\\d+)</"))
            offsets += std::stod(offset);
        // The point count also serves as the tolerance. With n points there are n - 1 distances
        // and at most two offsets, each off by up to half a metre. For two points that is 3 x 0.5
        // = 1.5 m, within the 2 m allowed.
        const size_t lrps = All(text, "<(LocationReferencePoint|LastLocationReferencePoint)>").size();
        ASSERT_GE(lrps, 2u);
        // Each written distance and offset is rounded to the metre.
        EXPECT_NEAR(sum, length + offsets, double(lrps)) << text;
    }
}

} // namespace
} // namespace Galdrimon
