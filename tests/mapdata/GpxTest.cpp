/*
 * Reads GPX texts into lists of waypoints, tracks and routes, and loads many of the same texts
 * into a memory database to compare the outcome. Read and Load turn a thrown result into a number,
 * with 0 for success, so good and bad documents are checked the same way. Sample files are held
 * against known counts and last points, and small texts cover names, segments, malformed input and
 * nesting depth. Where a document is not well formed, the byte index of the error is checked as
 * well; a failed load must leave the database empty.
 */
#include "DeepXml.h"
#include "MemoryDataBaseFixture.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "mapdata/Gpx.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace Galdrimon
{
namespace
{

using Test::NewMemoryDataBase;

// Goes straight to ReadGpx; the database made here only lends its projection. ReadGpx takes the
// location by reference, so a caller that passes none gets a local one that is thrown away.
uint32_t Read(TGpxData& data, const std::string& text, TXmlErrorLocation* location = nullptr)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    TXmlErrorLocation ignored;
    return CatchResult([&] {
        TMemoryInputStream in(text.data(), int64_t(text.size()));
        ReadGpx(data, *db->Projection(), in, location ? *location : ignored);
    });
}

// Takes the path through the database, without a location. Objects go into the caller's database,
// so the caller can look at what a failed load left behind.
uint32_t Load(CMemoryMapDataBase& db, const std::string& text)
{
    return CatchResult([&] {
        TMemoryInputStream in(text.data(), int64_t(text.size()));
        db.LoadGpx(in);
    });
}

std::string Repeated(const std::string& text, size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (size_t i = 0; i < count; ++i)
        result += text;
    return result;
}

// The degree point of a map point of the test databases.
TPointFP Degrees(const TPoint& point)
{
    // The temporary database lives to the end of the full expression, so the projection it owns is
    // still there while the point is converted. Longitude comes back in x and latitude in y.
    return NewMemoryDataBase()->Projection()->MapPointToDegrees(TPointFP(point.x, point.y));
}

TEST(Gpx, SampleFiles_GiveEveryElementWithItsPoints)
{
    const std::filesystem::path folder = std::filesystem::path(GALDRIMON_SHARED_DATA) / "gpx";
    if (!std::filesystem::exists(folder))
        GTEST_SKIP() << folder << " is not available";
    struct TCase
    {
        const char* file;
        size_t waypoints, tracks, trackPoints, routes, routePoints;
        // The last point of each list (latitude, longitude); 0, 0 when the list is empty.
        double lastWaypoint[2], lastTrackPoint[2], lastRoutePoint[2];
    };
    // Counted once with xmllint --xpath on the files (names by local-name(), so that GPX 1.0
    // and 1.1 are counted alike), for example for the tracks with points:
    //   count(/*[local-name()='gpx']/*[local-name()='trk'][*[local-name()='trkseg']/*[local-name()='trkpt']])
    // and the last points with (/*[local-name()='gpx']/*[local-name()='wpt'])[last()]/@lat.
    const TCase cases[] = {
        {"blue_hills-gpx10.gpx", 46, 3, 1243, 0, 0, {42.213040, -71.086400}, {42.208958, -71.102400}, {0, 0}},
        {"garmin-connect-run.gpx", 0, 1, 206, 0, 0, {0, 0}, {38.92482256516814, -77.02575484290719}, {0, 0}},
        {"gpx11-all-fields.gpx", 2, 1, 1, 2, 5, {13.4, 46.7}, {10.1, -20.2}, {14, 24}},
        {"graphhopper-route-and-track.gpx", 0, 1, 264, 1, 34, {0, 0}, {51.323392, 12.38721}, {51.323392, 12.38721}},
        // Waypoints after the route in the document.
        {"graphhopper-waypoints-route.gpx", 8, 0, 0, 1, 5, {51.375622, 12.343643}, {0, 0}, {51.375622, 12.343643}},
        {"mapsource-multitrack.gpx", 0, 3, 117, 0, 0, {0, 0}, {48.3016880, 8.0555662}, {0, 0}},
        {"opencpn-route.gpx", 0, 0, 0, 1, 16, {0, 0}, {0, 0}, {48.707392550, -122.806125345}},
    };
    // Serves only for its projection in the distance check below. Read makes a database of its
    // own, so the comparison holds as long as NewMemoryDataBase gives each database the same
    // projection.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.file);
        std::ifstream file(folder / c.file, std::ios::binary);
        // A missing folder skips the whole test, but a single missing file in a folder that exists
        // is a failure.
        ASSERT_TRUE(file) << "missing sample file";
        const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        TGpxData data;
        ASSERT_EQ(Read(data, text), 0u);
        EXPECT_EQ(data.waypoints.size(), c.waypoints);
        EXPECT_EQ(data.tracks.size(), c.tracks);
        EXPECT_EQ(data.routes.size(), c.routes);
        size_t trackPoints = 0, routePoints = 0;
        for (const TGpxTrack& track : data.tracks)
            trackPoints += track.points.size();
        for (const TGpxTrack& route : data.routes)
            routePoints += route.points.size();
        EXPECT_EQ(trackPoints, c.trackPoints);
        EXPECT_EQ(routePoints, c.routePoints);
        // Within one map unit (1/32 map unit is the database's unit) of the written degrees.
        const CProjection& projection = *db->Projection();
        // The table gives latitude first while the projection takes longitude in x, hence the
        // swapped indices: {42.213040, -71.086400} becomes x = -71.0864, y = 42.21304. The limit
        // of 32 database units is one map unit.
        const auto expectNear = [&](const TPoint& point, const double (&degrees)[2]) {
            const TPointFP expected = projection.DegreesToMapPoint(TPointFP(degrees[1], degrees[0]));
            EXPECT_LE(std::fabs(point.x - expected.x), 32.0);
            EXPECT_LE(std::fabs(point.y - expected.y), 32.0);
        };
        // The size checks above do not stop the test, so a list can be empty here even when the
        // table expects entries, and back() on an empty list is undefined. The inner points.back()
        // relies on the reader dropping tracks and routes without points.
        if (!data.waypoints.empty())
            expectNear(data.waypoints.back().point, c.lastWaypoint);
        if (!data.tracks.empty())
            expectNear(data.tracks.back().points.back(), c.lastTrackPoint);
        if (!data.routes.empty())
            expectNear(data.routes.back().points.back(), c.lastRoutePoint);
    }
}

TEST(Gpx, Documents)
{
    // A route stands before the waypoints, which lets the layer list further down show that
    // objects are inserted by kind and not in document order. The blanks in lat=" 3.5 " must be
    // accepted, and of two names in one waypoint the first counts.
    const std::string twoSegments = R"(<?xml version="1.0"?>
<gpx version="1.1" xmlns="http://www.topografix.com/GPX/1/1">
  <rte><rtept lat="1" lon="2"/><rtept lat=" 3.5 " lon="-4"/></rte>
  <wpt lat="43.73" lon="7.42"/>
  <wpt lat="43.74" lon="7.43"><name>Caf&#233; &amp; bar</name><name>second</name></wpt>
  <trk><name>Loop</name>
    <trkseg><trkpt lat="43.7" lon="7.4"/><trkpt lat="43.71" lon="7.41"/></trkseg>
    <trkseg><trkpt lat="43.72" lon="7.42"/><trkpt lat="43.73" lon="7.43"/><trkpt lat="43.74" lon="7.44"/></trkseg>
  </trk>
  <trk><name>Empty</name><trkseg/></trk>
  <rte><name>Nothing</name></rte>
</gpx>)";
    TGpxData data;
    ASSERT_EQ(Read(data, twoSegments), 0u);
    ASSERT_EQ(data.waypoints.size(), 2u);
    EXPECT_TRUE(data.waypoints[0].name.IsEmpty());
    EXPECT_EQ(data.waypoints[1].name, CString("Caf\xC3\xA9 & bar"));
    const TPointFP degrees = Degrees(data.waypoints[1].point);
    EXPECT_NEAR(degrees.x, 7.43, 1e-6);
    EXPECT_NEAR(degrees.y, 43.74, 1e-6);
    // Two segments of 2 and 3 points make one track of 5; the track without points drops.
    ASSERT_EQ(data.tracks.size(), 1u);
    EXPECT_EQ(data.tracks[0].name, CString("Loop"));
    EXPECT_EQ(data.tracks[0].points.size(), 5u);
    // Index 4 is the third point of the second segment, after the two of the first, so the
    // segments are joined in document order.
    EXPECT_NEAR(Degrees(data.tracks[0].points[4]).y, 43.74, 1e-6);
    ASSERT_EQ(data.routes.size(), 1u);
    EXPECT_EQ(data.routes[0].points.size(), 2u);

    // The same through a database: waypoints, tracks and routes in that order.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    ASSERT_EQ(Load(*db, twoSegments), 0u);
    std::vector<std::string> layers;
    for (const auto& [id, object] : db->Store()->objects)
    {
        layers.push_back(object->Layer().ToUtf8());
        EXPECT_EQ(object->IntegerAttribute(), 0x4000u);
    }
    // Four entries and not six: the track named Empty and the route named Nothing have no points
    // and leave no object.
    EXPECT_EQ(layers, (std::vector<std::string>{"gpx/wpt", "gpx/wpt", "gpx/trk", "gpx/rte"}));

    // A byte-order mark is skipped.
    TGpxData withMark;
    ASSERT_EQ(Read(withMark, "\xEF\xBB\xBF" + twoSegments), 0u);
    EXPECT_EQ(withMark.waypoints.size(), 2u);
    EXPECT_EQ(withMark.tracks.size(), 1u);
}

TEST(Gpx, BadDocuments)
{
    struct TCase
    {
        const char* name;
        std::string text;
        uint32_t code;
        // The byte index of the error location; -1 when none is set.
        int64_t byteIndex;
    };
    // Byte indexes count from 0 and include a byte-order mark: 3 bytes of mark and 6 of <gpx/> put
    // the stray x at 9. A wrong end tag is located at its closing bracket, such as 31 for </trk>
    // starting at 26. Well-formed documents with bad content leave the index at -1. In the deep
    // case the root is level 1, so the <a> with number KMaxXmlElementDepth is one level too many,
    // and KMaxXmlElementDepth - 1 tags of 3 bytes stand between it and the 5 bytes of <gpx>.
    const TCase cases[] = {
        {"empty", "", 15, -1},
        {"white space only", " \n\t ", 10, -1},
        {"text after the root", "<gpx></gpx>\n junk", 10, 13},
        {"text after the root, after a byte-order mark", "\xEF\xBB\xBF<gpx/>x", 10, 9},
        {"prefixed root", R"(<g:gpx xmlns:g="x"><g:wpt lat="1" lon="1"/></g:gpx>)", 10, -1},
        {"other root", "<kml/>", 10, -1},
        {"waypoint without lon", R"(<gpx><wpt lat="1" lon="1"/><wpt lat="1"/></gpx>)", 10, -1},
        {"track point without lat", R"(<gpx><trk><trkseg><trkpt lon="1"/></trkseg></trk></gpx>)", 10, -1},
        {"route point without lon", R"(<gpx><rte><rtept lat="1"/></rte></gpx>)", 10, -1},
        {"coordinate not a number", R"(<gpx><wpt lat="1" lon="east"/></gpx>)", 10, -1},
        {"coordinate with more after the number", R"(<gpx><wpt lat="1" lon="2x"/></gpx>)", 10, -1},
        {"latitude beyond the pole", R"(<gpx><wpt lat="1e300" lon="0"/></gpx>)", 13, -1},
        {"unclosed element", "<gpx>\n<wpt lat=\"1\" lon=\"1\">\n</gpx>", 10, 33},
        {"mismatched end tag", "<gpx><wpt lat=\"1\" lon=\"1\"></trk></gpx>", 10, 31},
        // Nesting that would exhaust the parser's stack.
        {"elements nested a million deep", "<gpx>" + Repeated("<a>", 1000000) + Repeated("</a>", 1000000) + "</gpx>", 10,
         5 + 3 * (int64_t(KMaxXmlElementDepth) - 1)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TGpxData data;
        // Declared inside the loop so that a location set by one case cannot pass for that of the
        // next.
        TXmlErrorLocation location;
        EXPECT_EQ(Read(data, c.text, &location), c.code);
        EXPECT_EQ(location.byteIndex, c.byteIndex);
        if (c.byteIndex >= 0)
        {
            // The reader fills in the byte index alone; line and column keep their -1.
            EXPECT_EQ(location.line, -1);
            EXPECT_EQ(location.column, -1);
        }
        // Nothing is inserted into a database.
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        EXPECT_EQ(Load(*db, c.text), c.code);
        // In the case "waypoint without lon" a good waypoint comes first, so a count of 0 shows
        // that nothing is inserted until the whole document has been read.
        EXPECT_EQ(db->ObjectCount(), 0u);
    }
    // Nesting within the limit, with what looks like tags inside values, comments and CDATA.
    TGpxData data;
    // The root, the waypoint and 990 nested elements make 992 levels, and each <b/> briefly makes
    // 993. The 5000 siblings would pass the limit if the depth were not taken back when an element
    // ends, so the limit has to be at least 993.
    const std::string deep = "<gpx><!-- <a> --><wpt lat='1' lon='2' x='<b>'><![CDATA[<c>]]>" + Repeated("<a>", 990) +
                             Repeated("<b/>", 5000) + Repeated("</a>", 990) + "</wpt></gpx>";
    EXPECT_EQ(Read(data, deep), 0u);
    EXPECT_EQ(data.waypoints.size(), 1u);

    CMemoryMapDataBase noProjection;
    // The missing projection is refused even for a document that has no point to convert.
    EXPECT_EQ(Load(noProjection, "<gpx/>"), 24u);

    // The database passes the location of a document that is not well formed on.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    const std::string text = "<gpx></gpx>\n junk";
    TMemoryInputStream in(text.data(), int64_t(text.size()));
    TXmlErrorLocation location;
    EXPECT_EQ(CatchResult([&] { db->LoadGpx(in, &location); }), 10u);
    EXPECT_EQ(location.byteIndex, 13);
}

TEST(Gpx, ReadsTheWholeStreamFromItsStart)
{
    const std::string text = R"(<gpx><wpt lat="1" lon="2"/></gpx>)";
    TMemoryInputStream in(text.data(), int64_t(text.size()));
    const uint8_t* chunk = nullptr;
    size_t length = 0;
    // Moves the stream forward before the reader gets it. Without a return to the start, ReadGpx
    // would miss the beginning of the document and the waypoint with it.
    in.Read(chunk, length);
    TGpxData data;
    TXmlErrorLocation location;
    // The database is a temporary inside the lambda; it lasts until ReadGpx returns, which is as
    // long as the projection is needed.
    ASSERT_EQ(CatchResult([&] { ReadGpx(data, *NewMemoryDataBase()->Projection(), in, location); }), 0u);
    EXPECT_EQ(data.waypoints.size(), 1u);
}

} // namespace
TEST(Gpx, DressedDeepNestingIsRefusedWhereItGoesTooDeep)
{
    // However the depth is dressed for the parser, the read ends with 10 at the start tag that
    // opens one level too many; so does the load into a database.
    for (const Galdrimon::Test::TDeepXml& document : Galdrimon::Test::DeepXmlDocuments("<gpx>", "</gpx>"))
    {
        SCOPED_TRACE(document.name);
        TGpxData data;
        TXmlErrorLocation location;
        EXPECT_EQ(Read(data, document.text, &location), uint32_t(KErrorCorrupt));
        // The texts differ in length and form, so the helper works out the expected offset from
        // each text in place of a fixed number.
        EXPECT_EQ(location.byteIndex, int64_t(Galdrimon::Test::DeepXmlRefusedOffset(document.text)));
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        EXPECT_EQ(Load(*db, document.text), uint32_t(KErrorCorrupt));
    }
}

} // namespace Galdrimon
