/*
 * Loads KML texts into memory databases, writes databases out as KML and reads the result back.
 * Load gives a result code, Objects lists what was stored and Written gives the document, so most
 * tests go from a text to objects, from objects to a text, or round the full circle. The reader
 * tests settle how placemarks become layers, attributes and contours, and which placemarks are
 * joined, dropped or refused. The writer tests settle styles, altitudes, ring order and flattened
 * curves, what becomes of characters XML cannot hold, and how saving to a file succeeds or fails.
 */
#include "DeepXml.h"
#include "MemoryDataBaseFixture.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/XmlReader.h"
#include "geometry/Projection.h"
#include "mapdata/KmlReader.h"
#include "mapdata/KmlWriter.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

using Test::NewMemoryDataBase;

// Adds to whatever the database holds already; nothing is cleared first. A failed load can
// therefore leave objects behind, and tests load twice into one database to look for repeats.
uint32_t Load(CMemoryMapDataBase& db, const std::string& text)
{
    return CatchResult([&] {
        TMemoryInputStream in(text.data(), int64_t(text.size()));
        db.Load(in, KMapDataKml);
    });
}

// The pointers are borrowed from the store and hold only while the database lives and the objects
// are neither deleted nor replaced. The order is that of the store, which lets tests pick objects
// by index.
std::vector<const CMapObject*> Objects(CMemoryMapDataBase& db)
{
    std::vector<const CMapObject*> objects;
    for (const auto& [id, object] : db.Store()->objects)
        objects.push_back(object.get());
    return objects;
}

// Puts everything on one line inside a single Document. Tests that check the line and column of an
// error write their documents out in full.
std::string Kml(const std::string& placemarks)
{
    return "<?xml version='1.0'?><kml xmlns='http://www.opengis.net/kml/2.2'><Document>" + placemarks +
           "</Document></kml>";
}

std::string Written(CMapDataBase& db)
{
    CMemoryOutputStream out;
    WriteKml(db, out);
    return std::string(out.Data().begin(), out.Data().end());
}

// Counts matches that do not overlap. The text sought must not be empty, because the search would
// then never move on.
size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// The degrees of a stored point.
TPointFP Degrees(CMemoryMapDataBase& db, const TOutlinePoint& point)
{
    return db.Projection()->MapPointToDegrees(TPointFP(point.x, point.y));
}

TEST(KmlReader, PlacemarkFields)
{
    struct TCase
    {
        const char* name;
        std::string placemark;
        std::string layer;
        std::string attributes; // the label, then "|key=value" per attribute
        uint32_t integer;
    };
    // Puts the fields under test in front of a fixed Point, so every row yields exactly one object
    // and differs from the others only in layer and attributes.
    const auto point = [](const std::string& inner) {
        return "<Placemark>" + inner + "<Point><coordinates>1,2</coordinates></Point></Placemark>";
    };
    // The layer is what follows a # at the very start of the styleUrl; the yellow pushpin names
    // are the exception and become "pushpin" even behind a URL. A Type that is a whole number
    // moves into the integer attribute and leaves the strings, while 12-1 and x stay as text. An
    // empty description is kept as desc=, but Data lacking a name or a value adds nothing.
    const TCase cases[] = {
        {"styleUrl #road", point("<styleUrl>#road</styleUrl>"), "road", "", 0},
        {"styleUrl # alone", point("<styleUrl>#</styleUrl>"), "", "", 0},
        {"styleUrl without #", point("<styleUrl>road</styleUrl>"), "", "", 0},
        {"styleUrl with a space first", point("<styleUrl> #road</styleUrl>"), "", "", 0},
        {"yellow pushpin", point("<styleUrl>#msn_ylw-pushpin</styleUrl>"), "pushpin", "", 0},
        {"yellow pushpin by URL", point("<styleUrl>http://x/y.kml#ylw-pushpin</styleUrl>"), "pushpin", "", 0},
        {"name and description", point("<name>A &amp; B</name><description>d</description>"), "", "A & B|desc=d", 0},
        {"empty description", point("<description></description>"), "", "|desc=", 0},
        {"markup in a description", point("<description>a<b>bold</b>c</description>"), "", "|desc=aboldc", 0},
        {"Type 12", point("<ExtendedData><Data name='Type'><value>12</value></Data></ExtendedData>"), "", "", 12},
        {"Type 12-1", point("<ExtendedData><Data name='Type'><value>12-1</value></Data></ExtendedData>"), "", "|Type=12-1", 0},
        {"Type x", point("<ExtendedData><Data name='Type'><value>x</value></Data></ExtendedData>"), "", "|Type=x", 0},
        {"Type above 2^31", point("<ExtendedData><Data name='Type'><value>3758096384</value></Data></ExtendedData>"), "", "", 0xE0000000},
        {"Data", point("<ExtendedData><Data name='ref'><value>A1</value></Data><Data name='x'><value>1</value></Data></ExtendedData>"), "", "|ref=A1|x=1", 0},
        {"Data without a value", point("<ExtendedData><Data name='ref'></Data></ExtendedData>"), "", "", 0},
        {"Data without a name", point("<ExtendedData><Data><value>A1</value></Data></ExtendedData>"), "", "", 0},
    };
    // Each row gets a new database, so the object count of one cannot hide a fault in another.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        ASSERT_EQ(Load(*db, Kml(c.placemark)), 0u);
        const std::vector<const CMapObject*> objects = Objects(*db);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->Layer().ToUtf8(), c.layer);
        std::string attributes = objects[0]->StringAttributes().ToUtf8();
        // The attribute string separates its entries by null characters, which the table could not
        // hold in plain literals. The label comes first, so an expected text that begins with |
        // has an empty label.
        std::replace(attributes.begin(), attributes.end(), '\0', '|');
        EXPECT_EQ(attributes, c.attributes);
        // 3758096384 is 0xE0000000, above the range of a signed 32-bit number, so Type has to be
        // read as unsigned.
        EXPECT_EQ(objects[0]->IntegerAttribute(), c.integer);
        EXPECT_EQ(objects[0]->Type(), KMapObjectPoint);
    }
}

TEST(KmlReader, Coordinates)
{
    struct TCase
    {
        const char* text;
        std::vector<TPointFP> degrees;
    };
    // White space separates tuples and commas separate the numbers in one. A third number and any
    // after it are passed over, and a missing latitude counts as 0, so "1 2" is two points on the
    // equator.
    const TCase cases[] = {
        {"1,2 3,4", {{1, 2}, {3, 4}}},
        {"1,2,100 3,4,200", {{1, 2}, {3, 4}}},
        {"\n  1,2,100\t3,4,200,7  \n", {{1, 2}, {3, 4}}},
        {"1 2", {{1, 0}, {2, 0}}},
        {"1e-05,-2.5", {{0.00001, -2.5}}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        ASSERT_EQ(Load(*db, Kml(std::string("<Placemark><LineString><coordinates>") + c.text +
                                "</coordinates></LineString></Placemark>")),
                  0u);
        const std::vector<const CMapObject*> objects = Objects(*db);
        ASSERT_EQ(objects.size(), 1u);
        ASSERT_EQ(objects[0]->ContourCount(), 1u);
        const TContour contour = objects[0]->ContourAt(0);
        EXPECT_FALSE(contour.IsClosed());
        // Has to stop the test on a mismatch, since the loop below indexes both lists by the
        // expected size.
        ASSERT_EQ(contour.PointCount(), c.degrees.size());
        for (size_t i = 0; i < c.degrees.size(); ++i)
        {
            const TPointFP degrees = Degrees(*db, contour.PointAt(i));
            EXPECT_NEAR(degrees.x, c.degrees[i].x, 1e-6);
            EXPECT_NEAR(degrees.y, c.degrees[i].y, 1e-6);
        }
    }
}

TEST(KmlReader, RingsAreClosedAndOriented)
{
    // The outer ring clockwise and anticlockwise, an inner ring anticlockwise; KML repeats the
    // first point of a ring at its end.
    for (const char* outer : {"0,0 1,0 1,1 0,1 0,0", "0,0 0,1 1,1 1,0 0,0"})
    {
        SCOPED_TRACE(outer);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        ASSERT_EQ(Load(*db, Kml(std::string("<Placemark><Polygon><outerBoundaryIs><LinearRing><coordinates>") + outer +
                                "</coordinates></LinearRing></outerBoundaryIs><innerBoundaryIs><LinearRing>"
                                "<coordinates>0.2,0.2 0.4,0.2 0.4,0.4 0.2,0.2</coordinates></LinearRing>"
                                "</innerBoundaryIs></Polygon></Placemark>")),
                  0u);
        const std::vector<const CMapObject*> objects = Objects(*db);
        ASSERT_EQ(objects.size(), 1u);
        EXPECT_EQ(objects[0]->Type(), KMapObjectPolygon);
        ASSERT_EQ(objects[0]->ContourCount(), 2u);
        const TContour ring = objects[0]->ContourAt(0), hole = objects[0]->ContourAt(1);
        EXPECT_TRUE(ring.IsClosed());
        EXPECT_TRUE(hole.IsClosed());
        EXPECT_GT(ring.Area(), 0);
        EXPECT_LT(hole.Area(), 0);
        // The five tuples of the outer ring leave four points and the four of the hole leave
        // three: the repeated end point is dropped and the closed flag stands in for it.
        EXPECT_EQ(ring.PointCount(), 4u);
        EXPECT_EQ(hole.PointCount(), 3u);
    }
}

TEST(KmlReader, PlacemarksWithoutGeometryAreLeftOutAndReported)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    // The placemark b comes after the two that cannot be used and is still stored. The code
    // therefore reports what was left out once the rest has been read; it does not mean that the
    // load stopped there.
    EXPECT_EQ(Load(*db, Kml("<Placemark><name>a</name><Point><coordinates>1,2</coordinates></Point></Placemark>"
                            "<Placemark><name>only a name</name></Placemark>"
                            "<Placemark><name>track</name><gx:Track xmlns:gx='http://www.google.com/kml/ext/2.2'>"
                            "<gx:coord>1 2 0</gx:coord></gx:Track></Placemark>"
                            "<Placemark><name>b</name><Point><coordinates>3,4</coordinates></Point></Placemark>")),
              uint32_t(KErrorUnimplemented));
    const std::vector<const CMapObject*> objects = Objects(*db);
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->Label().ToUtf8(), "a");
    EXPECT_EQ(objects[1]->Label().ToUtf8(), "b");
}

TEST(KmlReader, DocumentInsideAFolder)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    // One point lies in the inner Document, one after it in the Folder and one after the Folder.
    // All three count only if the end of the inner Document is not taken for the end of the outer
    // one.
    EXPECT_EQ(Load(*db, Kml("<Folder><Document><Placemark><Point><coordinates>1,2</coordinates></Point></Placemark>"
                            "</Document><Placemark><Point><coordinates>3,4</coordinates></Point></Placemark></Folder>"
                            "<Placemark><Point><coordinates>5,6</coordinates></Point></Placemark>")),
              0u);
    EXPECT_EQ(db->ObjectCount(), 3u);
}

TEST(KmlReader, MisplacedElements)
{
    struct TCase
    {
        const char* name;
        std::string text;
        // Line and column of the start tag that is misplaced.
        uint32_t line, column;
    };
    const std::string point = "<Point><coordinates>1,2</coordinates></Point>";
    // Every misplaced tag starts a new line, so its position is easy to tell. Lines count from 1
    // and columns from 0: the nested Placemark stands on the third line behind two spaces, hence 3
    // and 2.
    const TCase cases[] = {
        {"nested Placemark", "<kml><Document>\n<Placemark><name>a</name>\n  <Placemark>" + point + "</Placemark></Placemark></Document></kml>", 3, 2},
        {"Document in a Document", "<kml><Document>\n<Document></Document></Document></kml>", 2, 0},
        {"second kml", "<kml>\n<kml/></kml>", 2, 0},
        {"geometry outside a placemark", "<kml><Document>\n" + point + "</Document></kml>", 2, 0},
        {"ExtendedData outside a placemark", "<kml>\n<ExtendedData/></kml>", 2, 0},
        {"LinearRing in a Polygon", "<kml><Placemark><Polygon>\n<LinearRing/></Polygon></Placemark></kml>", 2, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        // The position is part of the result code itself, so a single comparison checks both the
        // kind of error and the place. Note the order of the arguments, column before line.
        EXPECT_EQ(Load(*db, c.text), XmlErrorCode(0, c.column, c.line));
    }
    // Objects read before the failure stay.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    // Differs from the GPX load, which inserts nothing when it fails: here the first placemark is
    // stored as soon as it is complete, and the error in the second does not take it back.
    EXPECT_NE(Load(*db, "<kml><Document><Placemark>" + point + "</Placemark><Placemark><Placemark>"), 0u);
    EXPECT_EQ(db->ObjectCount(), 1u);
    // Not well formed.
    EXPECT_GE(Load(*db, "<kml><Document>"), uint32_t(KErrorXmlBase));
}

// A database of a few objects of every kind, in the layers "road" and "building".
std::unique_ptr<CMemoryMapDataBase> SampleDataBase()
{
    // Several tests depend on the exact contents: the ids 7, 8 and 9, which appear as element ids
    // in the document, the two layers for three objects, and the order line, polygon, point.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    db->DataSetName() = CString("Sample & test");
    const auto at = [&](double longitude, double latitude) {
        return TOutlinePoint(db->DegreesToMapPointInt(longitude, latitude));
    };
    // Three separate pieces of two points each: contour k starts at longitude 7.4 + k * 0.01 and
    // ends 0.005 further east.
    COutline line;
    for (int k = 0; k < 3; ++k)
    {
        CContour& contour = line.AppendContour();
        contour.AppendPoint(at(7.4 + k * 0.01, 43.7));
        contour.AppendPoint(at(7.405 + k * 0.01, 43.71));
    }
    uint64_t id = 7;
    // The text before the first key is the label, which the writer gives as the name; desc becomes
    // the description and ref a Data element.
    CString attributes("Main street");
    attributes.SetAttribute("desc", "x");
    attributes.SetAttribute("ref", "A1");
    db->InsertObject(KMapObjectLine, CString("road"), line, attributes, 0x1234, id, false);
    COutline polygon;
    CContour& ring = polygon.AppendContour();
    for (const auto& [x, y] : {std::pair{7.41, 43.73}, {7.42, 43.73}, {7.42, 43.74}, {7.41, 43.74}})
        ring.AppendPoint(at(x, y));
    ring.SetClosed(true);
    // Gives the ring a positive area, the orientation the reader gives to outer rings. Otherwise
    // the reader would turn it round and the comparison point by point in ReadsBack would fail.
    if (ring.Area() < 0)
        std::reverse(ring.Points().begin(), ring.Points().end());
    CContour& hole = polygon.AppendContour();
    for (const auto& [x, y] : {std::pair{7.413, 43.733}, {7.413, 43.737}, {7.417, 43.737}})
        hole.AppendPoint(at(x, y));
    hole.SetClosed(true);
    // The same for the hole, which needs a negative area.
    if (hole.Area() > 0)
        std::reverse(hole.Points().begin(), hole.Points().end());
    id = 8;
    // The attribute has its top bit set, so a path through a signed number would show up when the
    // document is read back.
    db->InsertObject(KMapObjectPolygon, CString("building"), polygon, CString(), 0xE0000000, id, false);
    id = 9;
    COutline single;
    single.AppendContour().AppendPoint(at(7.43, 43.75));
    // The angle brackets in the label must be escaped on writing and restored on reading.
    db->InsertObject(KMapObjectPoint, CString("building"), single, CString("<Entrance>"), 0, id, false);
    return db;
}

TEST(KmlWriter, Document)
{
    std::unique_ptr<CMemoryMapDataBase> db = SampleDataBase();
    const std::string text = Written(*db);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the document without scanning the rest.
    EXPECT_EQ(text.rfind("<?xml version='1.0' encoding='UTF-8'?>\n<kml xmlns='http://www.opengis.net/kml/2.2'>\n"
                         "<Document>\n<name>Sample &amp; test</name><Style id='road'>\n",
                         0),
              0u);
    // Styles are written per layer and not per object: the polygon and the point share "building".
    EXPECT_EQ(Count(text, "<Style id="), 2u);
    // The line of three contours: three placemarks of one id, Type N, N-1 and N-2.
    EXPECT_EQ(Count(text, "<LineString id='7'>"), 3u);
    // 0x1234 is 4660. The first contour carries the plain number, and the suffix on the others
    // lets the reader join them to it again.
    EXPECT_EQ(Count(text, "<value>4660</value>"), 1u);
    EXPECT_EQ(Count(text, "<value>4660-1</value>"), 1u);
    EXPECT_EQ(Count(text, "<value>4660-2</value>"), 1u);
    EXPECT_EQ(Count(text, "<description>x</description>"), 3u);
    EXPECT_EQ(Count(text, "<Data name='ref'><value>A1</value></Data>"), 3u);
    // The description has an element of its own, so desc must not turn up a second time as Data.
    EXPECT_EQ(Count(text, "<Data name='desc'"), 0u);
    // The ring of four points as five tuples, the last the first.
    const std::regex ring("<outerBoundaryIs>\n<LinearRing>\n<coordinates>(([^ <]+ ){5})</coordinates>");
    std::smatch match;
    // Must stop the test when nothing matches, because match[1] is read next.
    ASSERT_TRUE(std::regex_search(text, match, ring));
    const std::string tuples = match[1];
    // The captured text ends in a space, so the search for the last tuple starts one character
    // before it and finds the space in front of that tuple. Both pieces are cut to the length of
    // the first tuple and must be equal.
    EXPECT_EQ(tuples.substr(0, tuples.find(' ')), tuples.substr(tuples.rfind(' ', tuples.size() - 2) + 1,
                                                                 tuples.find(' ') ));
    EXPECT_EQ(Count(text, "<innerBoundaryIs>"), 1u);
    // A point without integer attribute or attributes other than the label.
    EXPECT_NE(text.find("<Placemark>\n<styleUrl>#building</styleUrl>\n<name>&lt;Entrance&gt;</name>\n<Point id='9'>\n"
                        "<coordinates>7.4"),
              std::string::npos);
    // The two closing lines have 12 and 7 characters, 19 together, so nothing may follow them.
    EXPECT_EQ(text.substr(text.size() - 19), "</Document>\n</kml>\n");
}

// The third numbers of the coordinate tuples of a document, separated by spaces.
std::string Altitudes(const std::string& text)
{
    // A tuple needs three numbers followed by a space. A list of elevations inside a value element
    // ends at a tag and so is not taken for a tuple. The expression is static to be compiled once.
    static const std::regex tuple("[^ <>,]+,[^ <>,]+,([^ <>,]+) ");
    std::string altitudes;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), tuple); it != std::sregex_iterator(); ++it)
        altitudes += (altitudes.empty() ? "" : " ") + (*it)[1].str();
    return altitudes;
}

// Elevations of GPX points reach the KML coordinates as altitudes, and come back through the
// extended data; an elevation list that does not fit the points is not used.
TEST(KmlWriter, GpxElevationsBecomeAltitudes)
{
    struct TCase
    {
        const char* name;
        const char* gpx;
        // The altitudes of the coordinates.
        const char* altitudes;
    };
    // A point without an elevation, or with one that is no number, gets 0 and the others keep
    // theirs. Blanks around a number are ignored, so " 114 " gives 114.
    const TCase cases[] = {
        {"track", "<trk><trkseg><trkpt lat='43.7' lon='7.4'><ele>86.25</ele></trkpt>"
                  "<trkpt lat='43.71' lon='7.41'><ele> 114 </ele></trkpt></trkseg></trk>",
         "86.25 114"},
        {"point without one", "<trk><trkseg><trkpt lat='43.7' lon='7.4'/>"
                              "<trkpt lat='43.71' lon='7.41'><ele>-3.5</ele></trkpt></trkseg></trk>",
         "0 -3.5"},
        {"elevation no number", "<rte><rtept lat='43.7' lon='7.4'><ele>high</ele></rtept>"
                                "<rtept lat='43.71' lon='7.41'><ele>12</ele></rtept></rte>",
         "0 12"},
        {"waypoint", "<wpt lat='43.7' lon='7.4'><ele>1500</ele></wpt>", "1500"},
        {"none", "<trk><trkseg><trkpt lat='43.7' lon='7.4'/><trkpt lat='43.71' lon='7.41'/></trkseg></trk>",
         "0 0"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        const std::string gpx = std::string("<gpx version='1.1'>") + c.gpx + "</gpx>";
        ASSERT_EQ(CatchResult([&] {
                      TMemoryInputStream in(gpx.data(), int64_t(gpx.size()));
                      db->LoadGpx(in);
                  }),
                  0u);
        const std::string text = Written(*db);
        EXPECT_EQ(Altitudes(text), c.altitudes) << text;
        // The reader passes over the third number of a tuple, so the altitudes can only survive
        // through the extended data. Writing the second database again shows whether they did.
        std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
        ASSERT_EQ(Load(*back, text), 0u);
        EXPECT_EQ(Altitudes(Written(*back)), c.altitudes);
    }

    // A list of elevations that does not fit the points gives altitude 0.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    // Three elevations for two points: there is no telling which belongs to which, so both
    // altitudes fall back to 0 and the load still succeeds.
    ASSERT_EQ(Load(*db, Kml("<Placemark><styleUrl>#a</styleUrl><ExtendedData><Data name='_ele'><value>1,2,3</value>"
                            "</Data></ExtendedData><LineString><coordinates>7.4,43.7 7.41,43.71</coordinates>"
                            "</LineString></Placemark>")),
              0u);
    EXPECT_EQ(Altitudes(Written(*db)), "0 0");
}

// A style source gives each layer's colours and width; without one every layer is grey.
TEST(KmlWriter, LayerStylesFromTheSource)
{
    std::unique_ptr<CMemoryMapDataBase> db = SampleDataBase();
    CMemoryOutputStream out;
    // The source is asked with a layer and returns its style by value. For "building" it hands
    // back an untouched TKmlLayerStyle, so the greys expected further down are the defaults of
    // that type.
    WriteKml(*db, out, {}, [](const MString& layer) {
        TKmlLayerStyle style;
        if (layer.ToUtf8() == "road")
        {
            style.lineColor = 0xFF9C18C8;
            style.lineWidth = 9.5;
            style.polygonColor = 0x40123456;
        }
        return style;
    });
    const std::string text(out.Data().begin(), out.Data().end());
    // Colours are written as eight hexadecimal digits in the order of the number given, so
    // 0xFF9C18C8 appears as FF9C18C8.
    EXPECT_NE(text.find("<Style id='road'>\n<LineStyle><color>FF9C18C8</color><width>9.5</width></LineStyle>\n"
                        "<PolyStyle><color>40123456</color></PolyStyle>"),
              std::string::npos);
    EXPECT_NE(text.find("<Style id='building'>\n<LineStyle><color>80C0C0C0</color><width>2</width></LineStyle>\n"
                        "<PolyStyle><color>80808080</color></PolyStyle>"),
              std::string::npos);
}

TEST(KmlWriter, ReadsBack)
{
    std::unique_ptr<CMemoryMapDataBase> db = SampleDataBase();
    const std::string text = Written(*db);
    std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
    ASSERT_EQ(Load(*back, text), 0u);
    // Both lists follow the order of their store, and the objects were inserted as line, polygon,
    // point, so the same index means the same object in each.
    const std::vector<const CMapObject*> original = Objects(*db), read = Objects(*back);
    // The line of three contours comes back as one line of three contours.
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0]->Layer().ToUtf8(), "road");
    EXPECT_EQ(read[0]->IntegerAttribute(), 0x1234u);
    // Compares the whole string with its separators, so the label, the keys and their order must
    // return unchanged, and no Type may be left among them.
    EXPECT_EQ(read[0]->StringAttributes(), original[0]->StringAttributes());
    ASSERT_EQ(read[0]->ContourCount(), 3u);
    // The comparison is exact, not within a tolerance: the degrees in the document need enough
    // digits to round back to the same map point.
    for (size_t k = 0; k < 3; ++k)
        EXPECT_EQ(read[0]->ContourAt(k).PointAt(1).x, original[0]->ContourAt(k).PointAt(1).x);
    const CMapObject& polygon = *read[1];
    EXPECT_EQ(polygon.IntegerAttribute(), 0xE0000000u);
    ASSERT_EQ(polygon.ContourCount(), 2u);
    for (size_t k = 0; k < 2; ++k)
    {
        const TContour a = original[1]->ContourAt(k), b = polygon.ContourAt(k);
        // Points are compared index by index, so the start point and the direction of each ring
        // have to survive as well as its shape.
        ASSERT_EQ(b.PointCount(), a.PointCount());
        for (size_t i = 0; i < a.PointCount(); ++i)
        {
            EXPECT_EQ(b.PointAt(i).x, a.PointAt(i).x);
            EXPECT_EQ(b.PointAt(i).y, a.PointAt(i).y);
        }
    }
    EXPECT_EQ(read[2]->Label().ToUtf8(), "<Entrance>");
    // Written again, the document is the same but for the line's identifiers.
    EXPECT_EQ(Count(Written(*back), "<Placemark>"), Count(text, "<Placemark>"));
}

TEST(KmlWriter, TextsXmlCannotHoldAreLeftOut)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    COutline point;
    point.AppendContour().AppendPoint(TOutlinePoint(TPoint(1000, 1000)));
    // Coded relation members as compiled maps store them: units that are no characters.
    const char16_t coded[] = {u'_', u'R', u'=', 0x0001, 0xD801, u'x', 0};
    // The escape ends at the l because that is no hexadecimal digit; a label going on with a
    // letter from a to f would be swallowed by it.
    CString attributes(u"bad\x0002label");
    // Sets the separator between the label and the coded attribute, which is appended raw and not
    // through SetAttribute.
    attributes.Append(u'\0');
    attributes.Append(coded);
    attributes.SetAttribute("ok", "1");
    uint64_t id = 0;
    db->InsertObject(KMapObjectPoint, CString("layer"), point, attributes, 0, id, false);
    const std::string text = Written(*db);
    // An attribute or label with such a unit is left out whole, not cleaned unit by unit, and the
    // attribute ok beside it is still written.
    EXPECT_EQ(text.find("_R"), std::string::npos);
    // Holds for the document as well as the placemark: the database was given no data set name, so
    // a name element could only come from the bad label.
    EXPECT_EQ(text.find("<name>"), std::string::npos);
    EXPECT_NE(text.find("<Data name='ok'><value>1</value></Data>"), std::string::npos);
    std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
    ASSERT_EQ(Load(*back, text), 0u);
    EXPECT_EQ(back->ObjectCount(), 1u);
}

TEST(KmlReader, ContoursOfOneLineJoinOnlyWhenTheyContinueIt)
{
    // Placemarks as WriteKml writes the contours of one line, and near misses of them.
    const auto line = [](const char* layer, const char* id, const char* type, const char* name, double x) {
        std::string text = std::string("<Placemark><styleUrl>#") + layer + "</styleUrl><name>" + name + "</name>";
        if (*type)
            text += std::string("<ExtendedData><Data name='Type'><value>") + type + "</value></Data></ExtendedData>";
        return text + "<LineString id='" + id + "'><coordinates>" + std::to_string(x) + ",43.7 " +
               std::to_string(x + 0.001) + ",43.71</coordinates></LineString></Placemark>";
    };
    // The expected list has one entry per object, its number of contours: {3} is one line made of
    // three placemarks, {1, 1} two lines kept apart. Joining needs the same id, layer, name and N,
    // and a contour number above the last one. Gaps are allowed, so 7 and 7-3 join, but 7-1 after
    // 7-2 starts a new object. Placemarks without an id are never joined.
    const struct
    {
        const char* name;
        std::string placemarks;
        std::vector<size_t> contours;
    } cases[] = {
        {"N, N-1, N-2", line("a", "5", "7", "x", 7.4) + line("a", "5", "7-1", "x", 7.5) + line("a", "5", "7-2", "x", 7.6),
         {3}},
        {"without integer attribute", line("a", "5", "", "x", 7.4) + line("a", "5", "", "x", 7.5), {2}},
        {"a contour left out", line("a", "5", "7", "x", 7.4) + line("a", "5", "7-3", "x", 7.5), {2}},
        {"another id", line("a", "5", "7", "x", 7.4) + line("a", "6", "7-1", "x", 7.5), {1, 1}},
        {"another layer", line("a", "5", "7", "x", 7.4) + line("b", "5", "7-1", "x", 7.5), {1, 1}},
        {"another name", line("a", "5", "7", "x", 7.4) + line("a", "5", "7-1", "y", 7.5), {1, 1}},
        {"another N", line("a", "5", "7", "x", 7.4) + line("a", "5", "8-1", "x", 7.5), {1, 1}},
        {"contour numbers going back", line("a", "5", "7", "x", 7.4) + line("a", "5", "7-2", "x", 7.5) +
                                           line("a", "5", "7-1", "x", 7.6), {2, 1}},
        {"no id", line("a", "", "", "x", 7.4) + line("a", "", "", "x", 7.5), {1, 1}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        ASSERT_EQ(Load(*db, Kml(c.placemarks)), 0u);
        std::vector<size_t> contours;
        for (const CMapObject* object : Objects(*db))
            contours.push_back(object->ContourCount());
        EXPECT_EQ(contours, c.contours);
    }
    // A Type "N-k" that joins nothing stays a string attribute, in its place.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    // Here the suffix has no line to belong to. Keeping the text as it is means that nothing from
    // the document is lost.
    ASSERT_EQ(Load(*db, Kml(line("a", "5", "12-1", "x", 7.4))), 0u);
    ASSERT_EQ(db->ObjectCount(), 1u);
    EXPECT_EQ(Objects(*db)[0]->StringAttributes().Attribute("Type").ToUtf8(), "12-1");
}

// Objects close together with the same name and integer attribute (three benches a metre
// apart, a boundary line and the area it encloses) are different objects when their geometry
// ids differ; a placemark repeated, or one of a document read a second time, is a repeat.
TEST(KmlReader, OnlyRepeatsOfOneObjectAreDropped)
{
    // Name and Type are the same for every placemark, so only layer, id, kind of geometry and
    // position can keep two apart. An empty id leaves the attribute out. A Point takes the first
    // position alone; lines and polygons share the same three points.
    const auto placemark = [](const char* layer, const char* id, const char* geometry, double x) {
        const std::string points = std::to_string(x) + ",43.7 " + std::to_string(x + 0.00001) + ",43.70001 " +
                                   std::to_string(x) + ",43.70001 ";
        std::string text = std::string("<Placemark><styleUrl>#") + layer +
                           "</styleUrl><name>x</name><ExtendedData><Data name='Type'><value>7</value></Data>"
                           "</ExtendedData><" + geometry + (*id ? std::string(" id='") + id + "'" : "") + ">";
        if (std::string(geometry) == "Polygon")
            text += "<outerBoundaryIs><LinearRing><coordinates>" + points + "</coordinates></LinearRing></outerBoundaryIs>";
        else
            text += "<coordinates>" + (std::string(geometry) == "Point" ? std::to_string(x) + ",43.7" : points) +
                    "</coordinates>";
        return text + "</" + geometry + "></Placemark>";
    };
    // Different ids keep even close neighbours apart, while the same id at a slightly different
    // place is a repeat. Without ids, layer and kind of geometry still separate objects, but two
    // near points of one layer become one.
    const struct
    {
        const char* name;
        std::string placemarks;
        size_t objects;
    } cases[] = {
        {"points a metre apart", placemark("a", "1", "Point", 7.4) + placemark("a", "2", "Point", 7.40001) +
                                     placemark("a", "3", "Point", 7.40002), 3},
        {"a line and a polygon", placemark("a", "1", "LineString", 7.4) + placemark("a", "2", "Polygon", 7.4), 2},
        {"a line and a polygon without ids", placemark("a", "", "LineString", 7.4) + placemark("a", "", "Polygon", 7.4), 2},
        {"two layers", placemark("a", "", "Point", 7.4) + placemark("b", "", "Point", 7.4), 2},
        {"a placemark repeated", placemark("a", "1", "Point", 7.4) + placemark("a", "1", "Point", 7.40001), 1},
        {"without ids", placemark("a", "", "Point", 7.4) + placemark("a", "", "Point", 7.40001), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        // The same text is loaded twice into one database, so repeats have to be found both within
        // a document and against objects from an earlier load. The second load still reports
        // success.
        ASSERT_EQ(Load(*db, Kml(c.placemarks)), 0u);
        EXPECT_EQ(db->ObjectCount(), c.objects);
        // Read again, every placemark repeats an object there before.
        ASSERT_EQ(Load(*db, Kml(c.placemarks)), 0u);
        EXPECT_EQ(db->ObjectCount(), c.objects);
    }
}

TEST(KmlWriter, CurvesAreFlattenedAndEveryPolygonHasAnOuterBoundary)
{
    // A circle inserted as a polygon is made of curves and may turn either way.
    for (const bool clockwise : {false, true})
    {
        SCOPED_TRACE(clockwise ? "clockwise" : "anticlockwise");
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        const TPoint centre = db->DegreesToMapPointInt(7.42, 43.73);
        uint64_t id = 0;
        db->InsertCircle(CString("circle"), centre, 3200, CString("c"), 0, id, false);
        const CMapObject* circle = Objects(*db)[0];
        // Without curve points there would be nothing to flatten and the checks below would prove
        // little.
        ASSERT_TRUE(circle->HasOffCurvePoints());
        // Negative area counts as clockwise here. Whichever way InsertCircle turns, exactly one of
        // the two passes finds the wrong direction and reverses the contour, so both directions
        // are written in any case.
        if (clockwise != (circle->ContourAt(0).Area() < 0))
        {
            COutline turned(*circle);
            ReverseContour(turned.Contour(0));
            // The last argument is true so that the reversed outline replaces the circle under its
            // id and does not join it as a second object. The outline was copied beforehand, and
            // circle is not used after this point.
            db->InsertObject(KMapObjectPolygon, CString("circle"), turned, CString("c"), 0, id, true);
        }
        const std::string text = Written(*db);
        // A ring with negative area could be taken for a hole. As the sole ring of its polygon it
        // must be written as the outer boundary in either direction.
        EXPECT_EQ(Count(text, "<outerBoundaryIs>"), 1u);
        EXPECT_EQ(Count(text, "<innerBoundaryIs>"), 0u);
        std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
        ASSERT_EQ(Load(*back, text), 0u);
        ASSERT_EQ(back->ObjectCount(), 1u);
        const TContour ring = Objects(*back)[0]->ContourAt(0);
        // Many corners, each on the circle (radius 3200 units, within a unit or two).
        EXPECT_GT(ring.PointCount(), 16u);
        for (size_t i = 0; i < ring.PointCount(); ++i)
            EXPECT_NEAR(std::hypot(ring.PointAt(i).x - centre.x, ring.PointAt(i).y - centre.y), 3200, 3) << i;
    }
}

TEST(KmlWriter, LayerNamesXmlCannotHoldAreReplaced)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    COutline point;
    point.AppendContour().AppendPoint(TOutlinePoint(TPoint(1000, 1000)));
    // A control character, a surrogate without its partner and a unit that is no character,
    // between two plain letters that must survive.
    const char16_t units[] = {u'a', 0x0001, 0xD800, 0xFFFE, u'b', 0};
    uint64_t id = 0;
    db->InsertObject(KMapObjectPoint, CString(units), point, CString(), 0, id, false);
    const std::string text = Written(*db);
    // Each unit that XML cannot carry is written as U+FFFD, and the document reads.
    EXPECT_NE(text.find("<Style id='a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b'>"), std::string::npos);
    // The style id and the styleUrl have to be changed in the same way, or the placemark would
    // point to a style that does not exist. The literal is split before b because b is a
    // hexadecimal digit and would be read as part of the escape.
    EXPECT_NE(text.find("<styleUrl>#a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b</styleUrl>"), std::string::npos);
    std::unique_ptr<CMemoryMapDataBase> back = NewMemoryDataBase();
    ASSERT_EQ(Load(*back, text), 0u);
    // A layer name is repaired where an attribute would be dropped: the object needs a layer, and
    // the repaired name is what it has after reading.
    EXPECT_EQ(Objects(*back)[0]->Layer().ToUtf8(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b");
}

TEST(KmlWriter, EmptyFirstLayer)
{
    // The first layer of the table loses its only object.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    COutline point;
    point.AppendContour().AppendPoint(TOutlinePoint(TPoint(1000, 1000)));
    uint64_t id = 0;
    db->InsertObject(KMapObjectPoint, CString("empty"), point, CString(), 0, id, false);
    uint64_t deleted = 0;
    // The range includes both ends, so equal ends delete just this object. The layer itself
    // remains in the table.
    db->DeleteObjectRange(id, id, deleted);
    ASSERT_EQ(deleted, 1u);
    id = 0;
    db->InsertObject(KMapObjectPoint, CString("full"), point, CString(), 0, id, false);
    const std::string text = Written(*db);
    // The empty layer still gets its style but no placemark, and the writer has to go on past it
    // to reach the object in "full".
    EXPECT_EQ(Count(text, "<Style id="), 2u);
    EXPECT_EQ(Count(text, "<Placemark>"), 1u);
}

TEST(KmlWriter, SaveAndLoadFiles)
{
    std::unique_ptr<CMemoryMapDataBase> db = SampleDataBase();
    // The process id keeps test runs that share the temporary folder from using the same file.
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("kml_save_" + std::to_string(getpid()) + ".kml");
    ASSERT_EQ(CatchResult([&] { db->Save(CString(file.string()), KMapDataKml); }), 0u);
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Removed before the comparison, so a mismatch leaves no file behind.
    std::filesystem::remove(file);
    EXPECT_EQ(text, Written(*db));
    // A folder that does not exist and an empty file name fail with different codes.
    EXPECT_EQ(CatchResult([&] { db->Save(CString("/nonexistent/out.kml"), KMapDataKml); }), 6u);
    EXPECT_EQ(CatchResult([&] { db->Save(CString(), KMapDataKml); }), 15u);
}

TEST(KmlWriter, FailedSaveKeepsTheOldFile)
{
    // A database without a projection cannot give its points in degrees: the save fails after
    // the start of the document was written.
    CMemoryMapDataBase db;
    COutline point;
    point.AppendContour().AppendPoint(TOutlinePoint(TPoint(1, 1)));
    uint64_t id = 0;
    db.InsertObject(KMapObjectPoint, CString("a"), point, CString(), 0, id, false);
    const std::filesystem::path folder =
        std::filesystem::path(testing::TempDir()) / ("kml_failed_save_" + std::to_string(getpid()));
    // A folder of its own makes the count of entries below exact: one file, the old one, and
    // nothing beside it.
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "old.kml";
    // The stream is a temporary and closes at the end of the statement, so "old" is on disk before
    // the save begins.
    std::ofstream(file) << "old";
    EXPECT_EQ(CatchResult([&] { db.Save(CString(file.string()), KMapDataKml); }), uint32_t(KErrorNoProjection));
    // Read after the failed save. The old text can survive only if the new document is not written
    // over it before it is complete.
    std::ifstream in(file);
    const std::string kept{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(kept, "old");
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
    std::filesystem::remove_all(folder);
}

// The sample KML files of the shared data.
std::string SampleKml(const char* name)
{
    // A file that cannot be opened gives an empty string and no error here; the load of that text
    // is what then fails in the test.
    const std::filesystem::path path = std::filesystem::path(GALDRIMON_SHARED_DATA) / "kml" / name;
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(KmlReader, SampleFiles)
{
    // Checks for the folder alone. A sample missing from an existing folder makes the test fail
    // and not skip.
    if (!std::filesystem::exists(std::filesystem::path(GALDRIMON_SHARED_DATA) / "kml"))
        GTEST_SKIP() << "the KML samples are not in the shared data";
    {
        SCOPED_TRACE("gnis-ak-first-101.kml");
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        ASSERT_EQ(Load(*db, SampleKml("gnis-ak-first-101.kml")), 0u);
        std::map<std::string, size_t> layers;
        for (const CMapObject* object : Objects(*db))
        {
            EXPECT_EQ(object->Type(), KMapObjectPoint);
            ++layers[object->Layer().ToUtf8()];
        }
        // 101 placemarks, each a point with a styleUrl of one of 23 styles (counted with
        // grep on the file).
        EXPECT_EQ(db->ObjectCount(), 101u);
        EXPECT_EQ(layers.size(), 23u);
        EXPECT_EQ(layers["style-Stream"], 16u);
        EXPECT_EQ(layers["style-School"], 15u);
        EXPECT_EQ(layers["style-Lake"], 13u);
        // Every placemark holds 14 Data elements, 1008 of them with a value (counted with grep
        // on the file); those without a value add nothing.
        size_t attributes = 0;
        for (const CMapObject* object : Objects(*db))
        {
            // The position is the cursor of the walk and must start at 0 for each object. Entries
            // without a key are not counted.
            size_t position = 0;
            TText key, value;
            while (object->NextStringAttribute(position, key, value))
                attributes += !key.IsEmpty();
        }
        EXPECT_EQ(attributes, 1008u);
        // The first placemark is the one of California among those of Alaska.
        EXPECT_EQ(Objects(*db)[0]->StringAttributes().Attribute("STATE_ALPHA").ToUtf8(), "CA");
    }
    {
        SCOPED_TRACE("kmlsamples.kml");
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        // 20 placemarks: 19 with a Point, LineString or Polygon, one with a description only.
        EXPECT_EQ(Load(*db, SampleKml("kmlsamples.kml")), uint32_t(KErrorUnimplemented));
        std::map<int32_t, size_t> types;
        for (const CMapObject* object : Objects(*db))
            ++types[object->Type()];
        // 4 + 6 + 9 are the 19 placemarks with a geometry. Comparing the whole map also rules out
        // objects of any other type.
        EXPECT_EQ(types, (std::map<int32_t, size_t>{{KMapObjectPoint, 4}, {KMapObjectLine, 6}, {KMapObjectPolygon, 9}}));
    }
    {
        SCOPED_TRACE("gxmultitrack.kml");
        std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
        // Two points and a placemark of tracks only.
        EXPECT_EQ(Load(*db, SampleKml("gxmultitrack.kml")), uint32_t(KErrorUnimplemented));
        // The two points are kept although the load ends with an error for the placemark that
        // holds tracks only.
        EXPECT_EQ(db->ObjectCount(), 2u);
    }
}

} // namespace
TEST(KmlReader, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    // The helper makes the nested documents between the given start and end tags and calls back
    // for each one. Every call loads into a new database, so no document meets what another left
    // behind.
    Galdrimon::Test::ExpectDeepXmlRefused(
        [](const std::string& text) {
            std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
            return Load(*db, text);
        },
        "<kml>", "</kml>");
}

} // namespace Galdrimon
