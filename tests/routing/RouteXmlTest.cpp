// Route XML and GPX: writing, reading back, and what bad documents give.
#include "GpxSchemaCheck.h"
#include "DeepXml.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Web Mercator in 1/32 metre, as compiled maps are.
const CProjection& Mercator()
{
    // Built once and shared by all calls. Five binary places make a unit 2^-5 = 0.03125 metre,
    // which is the scale that routes read with this projection must report.
    static const CProjection projection(TCoordPrecision{0, 5}, CString(KDefaultWebMercatorParameters));
    return projection;
}

// A map point near Monaco, offset by (dx, dy) units.
TPoint Near(int32_t dx, int32_t dy)
{
    // The casts cut the projected position to whole units, so the point can lie up to one unit
    // from 7.42, 43.73 on each axis; the checks of written coordinates allow for that.
    const TPoint2<double> p = Mercator().DegreesToMapPoint(TPoint2<double>(7.42, 43.73));
    return {int32_t(p.x) + dx, int32_t(p.y) + dy};
}

// 100.25 and 12.5 are exact in binary, so the totals for three segments, 300.75 and 37.5, are
// exact too and can be compared as text. The type is left at its default, which is written as
// 1024.
std::unique_ptr<TRouteSegment> Segment(const char* name, std::vector<TPoint> points, int32_t section = 0)
{
    auto segment = std::make_unique<TRouteSegment>();
    segment->name = CString(name);
    segment->distance = 100.25;
    segment->time = 12.5;
    segment->section = section;
    segment->path.Points() = std::move(points);
    return segment;
}

// Three segments in two legs: the first without a turn, the second with a roundabout turn,
// a speed limit, restrictions and a name that needs escaping, the third a new leg whose
// first point repeats the last one of the leg before.
CRoute SampleRoute()
{
    // The scale has to match that of Mercator(), since a route read back takes it from the
    // projection.
    CRoute route(TRouteProfile(TRouteProfile::KWalk), 1.0 / 32);
    route.Segments().push_back(Segment("Rue Grimaldi", {Near(0, 0), Near(3200, 0)}));
    auto second = Segment("<Tom & \"Jerry's\">\tQuay", {Near(3200, 0), Near(3200, 1600), Near(3300, 1700)});
    second->ref = CString("D6007");
    // The top bit is set, so the type is written as a negative number: 0x80000442 becomes
    // -2147483648 + 1090 = -2147482558.
    second->type = 0x80000442;
    second->maxspeed = 50;
    second->restricted = true;
    second->turntime = 4;
    second->turn.type = ETurnBearLeft;
    second->turn.roundabout = ERoundaboutEnter;
    second->turn.exit = 2;
    second->turn.angle = -33.75;
    second->turn.continue_ = true;
    route.Segments().push_back(std::move(second));
    auto third = Segment("", {Near(3300, 1700), Near(0, 1700)}, 1);
    third->turn.type = ETurnAround;
    third->turn.continue_ = false;
    third->turn.angle = 180;
    route.Segments().push_back(std::move(third));
    // Joins the segments' points into the path, skipping a point equal to the last one added: the
    // segments hold 2 + 3 + 2 = 7 points and the path gets 5.
    for (const auto& segment : route.Segments())
        for (const TPoint& p : segment->path.Points())
            if (route.Path().Points().empty() || !(route.Path().Points().back() == p))
                route.Path().Points().push_back(p);
    route.SetDistance(300.75);
    route.SetTime(37.5);
    return route;
}

std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Writing turns map units into degrees, so it needs the projection the points were made with.
std::string Xml(const CRoute& route)
{
    CMemoryOutputStream out;
    EXPECT_EQ(route.WriteAsXml(out, Mercator()).Code(), 0u);
    return AsText(out.Data());
}

std::string Gpx(const CRoute& route)
{
    CMemoryOutputStream out;
    EXPECT_EQ(route.WriteAsGpx(out, Mercator()).Code(), 0u);
    return AsText(out.Data());
}

// The constructor does the reading and has no result to return, so a bad document leaves it by an
// exception.
std::unique_ptr<CRoute> Read(const std::string& xml)
{
    TMemoryInputStream in(xml.data(), int64_t(xml.size()));
    return std::make_unique<CRoute>(in, Mercator());
}

// Turns the exception from Read into its code; the route itself is dropped.
uint32_t ReadCode(const std::string& xml)
{
    return CatchResult([&] { Read(xml); });
}

// Gives the profile part to expect inside a route, so that the route tests do not repeat the
// profile's own text.
std::string ProfileXml(const TRouteProfile& profile)
{
    CMemoryOutputStream out;
    EXPECT_EQ(profile.WriteAsXml(out).Code(), 0u);
    return AsText(out.Data());
}

} // namespace

TEST(RouteXml, WritesEveryField)
{
    const CRoute route = SampleRoute();
    const std::string xml = Xml(route);
    // The profile's document follows the root's start tag unchanged, line ends included.
    const std::string head = "<GaldrimonRoute distance='300.75' time='37.5'>\n" + ProfileXml(route.Profile());
    ASSERT_EQ(xml.substr(0, head.size()), head);
    const std::string segments = xml.substr(head.size());
    // Splits at line ends and drops text after the last one, so the root's end tag is counted only
    // if a line end follows it.
    const auto lines = [&] {
        std::vector<std::string> result;
        size_t start = 0;
        for (size_t end; (end = segments.find('\n', start)) != std::string::npos; start = end + 1)
            result.push_back(segments.substr(start, end - start));
        return result;
    }();
    // The segments take 4, 6 and 5 lines: a start, a turn if there is one, 2, 3 and 2 points, and
    // an end. The route's end tag makes 16.
    ASSERT_EQ(lines.size(), 16u);
    // This segment has no speed limit, restriction or turn, and nothing is written for them.
    EXPECT_EQ(lines[0], "<segment name='Rue Grimaldi' ref='' type='1024' distance='100.25' time='12.5' "
                        "turntime='0' section='0'>");
    double lat = 0;
    double lon = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "<point lat='%lf' lon='%lf'/>", &lat, &lon), 2) << lines[1];
    // A unit of 1/32 metre is about 2.8e-7 degrees of longitude, and less in latitude here, so
    // cutting to whole units stays within 1e-6.
    EXPECT_NEAR(lat, 43.73, 1e-6);
    EXPECT_NEAR(lon, 7.42, 1e-6);
    // Ten significant digits.
    EXPECT_EQ(lines[1].find('\'') + 1 + 11, lines[1].find('\'', lines[1].find('\'') + 1)) << lines[1];
    EXPECT_EQ(lines[3], "</segment>");
    // The five markup characters become entities. The tab becomes a character reference, since a
    // raw one in an attribute would be read as a space.
    EXPECT_EQ(lines[4], "<segment name='&lt;Tom &amp; &quot;Jerry&apos;s&quot;&gt;&#9;Quay' ref='D6007' "
                        "type='-2147482558' distance='100.25' time='12.5' turntime='4' section='0' maxspeed='50' "
                        "restricted='true'>");
    EXPECT_EQ(lines[5], "<turn type='bear-left' roundabout='enter' exit='2' angle='-33.75' continue='yes'/>");
    EXPECT_EQ(lines[10], "<segment name='' ref='' type='1024' distance='100.25' time='12.5' turntime='0' "
                         "section='1'>");
    // Unset fields are left out, and so is continue when it is false. A turn element without
    // continue therefore has to read as false, although a segment with no turn element at all
    // keeps true.
    EXPECT_EQ(lines[11], "<turn type='around' angle='180'/>");
    EXPECT_EQ(lines[15], "</GaldrimonRoute>");
}

TEST(RouteXml, EmptyRoute)
{
    const CRoute route;
    // The profile is written even when there are no segments.
    EXPECT_EQ(Xml(route), "<GaldrimonRoute distance='0' time='0'>\n" + ProfileXml(route.Profile()) +
                              "</GaldrimonRoute>\n");
    EXPECT_EQ(Gpx(route), "<gpx creator='Galdrimon' version='1.1' xmlns='http://www.topografix.com/GPX/1/1' "
                          "xmlns:xsi='http://www.w3.org/2001/XMLSchema-instance' "
                          "xsi:schemaLocation='http://www.topografix.com/GPX/1/1 "
                          "http://www.topografix.com/GPX/1/1/gpx.xsd'>\n<rte>\n</rte>\n</gpx>\n");
    const auto read = Read(Xml(route));
    EXPECT_TRUE(read->Segments().empty());
    EXPECT_TRUE(read->Path().Points().empty());
}

TEST(RouteXml, ReadsBackAndWritesTheSame)
{
    const CRoute route = SampleRoute();
    const std::string xml = Xml(route);
    const auto read = Read(xml);
    // Writing the route again must give the same text, which also covers the form of the numbers.
    EXPECT_EQ(Xml(*read), xml);
    // The document holds no scale; this one comes from the projection.
    EXPECT_EQ(read->Scale(), 1.0 / 32);
    EXPECT_EQ(read->Profile(), route.Profile());
    EXPECT_EQ(read->Distance(), route.Distance());
    EXPECT_EQ(read->Time(), route.Time());
    ASSERT_EQ(read->Segments().size(), route.Segments().size());
    for (size_t i = 0; i < route.Segments().size(); i++)
    {
        SCOPED_TRACE(i);
        const TRouteSegment& a = *route.Segments()[i];
        const TRouteSegment& b = *read->Segments()[i];
        EXPECT_EQ(b.name, a.name);
        EXPECT_EQ(b.ref, a.ref);
        EXPECT_EQ(b.type, a.type);
        EXPECT_EQ(b.maxspeed, a.maxspeed);
        EXPECT_EQ(b.distance, a.distance);
        EXPECT_EQ(b.time, a.time);
        EXPECT_EQ(b.turntime, a.turntime);
        EXPECT_EQ(b.section, a.section);
        EXPECT_EQ(b.restricted, a.restricted);
        EXPECT_EQ(b.turn.type, a.turn.type);
        EXPECT_EQ(b.turn.roundabout, a.turn.roundabout);
        EXPECT_EQ(b.turn.exit, a.turn.exit);
        EXPECT_EQ(b.turn.angle, a.turn.angle);
        // A segment without a turn element keeps the default turn.
        EXPECT_EQ(b.turn.continue_, a.turn.type == ETurnNone ? true : a.turn.continue_);
        // Compared exactly, in whole map units. Ten digits of a latitude near 43 leave steps of
        // 1e-8 degrees, far finer than a unit of roughly 2e-7, so they are enough to tell one unit
        // from the next.
        EXPECT_EQ(b.path.Points(), a.path.Points());
    }
    // Junction points shared by consecutive segments, the start of a new leg included, are
    // in the path once: the read route writes the same GPX.
    EXPECT_EQ(read->Path().Points(), route.Path().Points());
    EXPECT_EQ(Gpx(*read), Gpx(route));
}

TEST(RouteXml, ScaleFromTheProjection)
{
    // With no binary places a unit is a whole metre and the scale is 1; the five places of
    // Mercator() give 0.03125 for the same document.
    const CProjection metres(TCoordPrecision{0, 0}, CString(KDefaultWebMercatorParameters));
    const std::string xml = "<GaldrimonRoute/>";
    TMemoryInputStream in(xml.data(), int64_t(xml.size()));
    EXPECT_EQ(CRoute(in, metres).Scale(), 1.0);
    EXPECT_EQ(Read(xml)->Scale(), 0.03125);
}

TEST(RouteXml, Lenience)
{
    // Unknown elements and attributes are ignored, unknown names leave the field, numbers
    // that do not parse read as 0, and a point inside a turn is accepted.
    const auto route = Read("<GaldrimonRoute distance='x' time=' +7' colour='red'><extra/>"
                            "<segment type='-1' section='2' maxspeed='fast'>"
                            "<turn type='left' roundabout='sideways' exit='3'><point lat='43.73' lon='7.42'/></turn>"
                            "<turn type='upwards'/>"
                            "<point lat='43.73' lon='7.43'/></segment></GaldrimonRoute>");
    EXPECT_EQ(route->Distance(), 0);
    // A leading space and a plus sign are accepted, so ' +7' is 7, while the 'x' of the distance
    // holds no number and gives 0.
    EXPECT_EQ(route->Time(), 7);
    ASSERT_EQ(route->Segments().size(), 1u);
    const TRouteSegment& segment = *route->Segments()[0];
    // The type is read as a signed number, matching the negative form the writer uses: -1 becomes
    // 0xFFFFFFFF.
    EXPECT_EQ(segment.type, 0xFFFFFFFFu);
    EXPECT_EQ(segment.section, 2);
    EXPECT_EQ(segment.maxspeed, 0);
    // Both turn elements fill the same turn. The unknown type of the second changes nothing, so
    // left and exit 3 from the first stay.
    EXPECT_EQ(segment.turn.type, ETurnLeft);
    EXPECT_EQ(segment.turn.roundabout, ERoundaboutNone);
    EXPECT_EQ(segment.turn.exit, 3);
    // Neither turn element has a continue attribute, and that means false.
    EXPECT_FALSE(segment.turn.continue_);
    // The point inside the turn and the one after it both join the segment's path.
    EXPECT_EQ(segment.path.Points().size(), 2u);
    EXPECT_EQ(route->Profile(), TRouteProfile());
}

TEST(RouteXml, BadDocuments)
{
    const struct
    {
        const char* label;
        const char* xml;
        // 10 is given for elements out of place and for points that lack a coordinate, 13 for
        // coordinates that are too large for the map or not a number. In the syntax error case 16
        // + 9 + 2 = 27 characters stand before the name in the mismatched end tag.
        uint32_t code;
    } cases[] = {
        {"point outside a segment", "<GaldrimonRoute><point lat='1' lon='2'/></GaldrimonRoute>", 10},
        {"point without lon", "<GaldrimonRoute><segment><point lat='1'/></segment></GaldrimonRoute>", 10},
        {"point without lat", "<GaldrimonRoute><segment><point lon='1'/></segment></GaldrimonRoute>", 10},
        {"turn inside a turn", "<GaldrimonRoute><segment><turn><turn/></turn></segment></GaldrimonRoute>", 10},
        {"turn outside a segment", "<GaldrimonRoute><turn/></GaldrimonRoute>", 10},
        {"segment inside a segment", "<GaldrimonRoute><segment><segment/></segment></GaldrimonRoute>", 10},
        {"segment outside the root", "<segment/>", 10},
        {"second root", "<GaldrimonRoute><GaldrimonRoute/></GaldrimonRoute>", 10},
        {"profile in a segment",
         "<GaldrimonRoute><segment><GaldrimonRouteProfile/></segment></GaldrimonRoute>", 10},
        {"profile outside the root", "<GaldrimonRouteProfile/>", 10},
        {"misplaced in the profile",
         "<GaldrimonRoute><GaldrimonRouteProfile><road><road/></road></GaldrimonRouteProfile></GaldrimonRoute>", 10},
        {"point beyond the map's coordinates",
         "<GaldrimonRoute><segment><point lat='1' lon='1e300'/></segment></GaldrimonRoute>", 13},
        {"point not a number",
         "<GaldrimonRoute><segment><point lat='nan' lon='1'/></segment></GaldrimonRoute>", 13},
        {"syntax error", "<GaldrimonRoute><segment></GaldrimonRoute>", XmlErrorCode(7, 27, 1)},
        {"empty", "", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(ReadCode(c.xml), c.code);
    }
}

TEST(RouteXml, GpxHasEveryPathPointAndIsValid)
{
    const CRoute route = SampleRoute();
    const std::string gpx = Gpx(route);
    size_t count = 0;
    // Moving on by one character keeps the next search from finding the same element again.
    for (size_t at = 0; (at = gpx.find("<rtept ", at)) != std::string::npos; at++)
        count++;
    // GPX is written from the path, where junction points are held once: 5 points, not the 7 of
    // the segments.
    EXPECT_EQ(count, route.Path().Points().size());
    double lat = 0;
    double lon = 0;
    ASSERT_EQ(std::sscanf(gpx.c_str() + gpx.find("<rtept "), "<rtept lat='%lf' lon='%lf'/>", &lat, &lon), 2);
    EXPECT_NEAR(lat, 43.73, 1e-6);
    EXPECT_NEAR(lon, 7.42, 1e-6);

    // The checks above need no schema and have run by now; GTEST_SKIP returns from the test, so
    // only the validation is left out.
    if (const std::string why = Galdrimon::Test::GpxSchemaCheckUnavailable(); !why.empty())
        GTEST_SKIP() << why;
    EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(std::vector<uint8_t>(gpx.begin(), gpx.end()), "route"), "");
    // A route element without any points has to pass the schema as well.
    const std::string empty = Gpx(CRoute());
    EXPECT_EQ(Galdrimon::Test::GpxSchemaErrors(std::vector<uint8_t>(empty.begin(), empty.end()), "empty_route"), "");
}

// A stream that fails after some bytes: the writers return its code.
TEST(RouteXml, WriteFailuresAreReturned)
{
    class CFailingStream : public MOutputStream
    {
    public:
        using MOutputStream::Write;
        // Hides the other Write overloads of the base class by its name, which is why the using
        // line above brings them back.
        void Write(const void*, size_t) override { throw TResult(KErrorIo); }
    } stream;
    const CRoute route = SampleRoute();
    // Both writers hand the stream's error back as their result, unlike the reading constructor,
    // which throws.
    EXPECT_EQ(route.WriteAsXml(stream, Mercator()).Code(), uint32_t(KErrorIo));
    EXPECT_EQ(route.WriteAsGpx(stream, Mercator()).Code(), uint32_t(KErrorIo));
}

TEST(RouteXml, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    // ReadCode already maps a document to its error code, so it serves as the callback directly.
    Galdrimon::Test::ExpectDeepXmlRefused(ReadCode, "<GaldrimonRoute>", "</GaldrimonRoute>");
}
