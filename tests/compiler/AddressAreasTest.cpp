// The address step: postcode points and polygons and buildings from an OpenStreetMap
// fixture through a rules file and the skelbor program, and a large layer built directly.
#include "SkelborRun.h"

#include "BuilderTestDataBase.h"
#include "compiler/AddressAreas.h"
#include "compiler/LayerBuilder.h"
#include "import/AttribSetMapObject.h"
#include "import/VoronoiAreas.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace Galdrimon;

namespace
{

using namespace SkelborRun;
using namespace std::literals;
using TAttributes = std::map<std::string, std::string>;

// "type/integer|label|key=value|..." (as ReadMap gives it, the label only when there is
// one) as a map; the label under "".
TAttributes Attributes(const std::string& object, bool hasLabel)
{
    TAttributes attributes;
    std::vector<std::string> pieces;
    // Each pass cuts the text up to the next bar or, when none is left, up to the end. The last
    // piece sets start to size + 1, which ends the loop, so an empty text still yields one empty
    // piece.
    for (size_t start = 0, end; start <= object.size(); start = end + 1)
    {
        end = std::min(object.find('|', start), object.size());
        pieces.push_back(object.substr(start, end - start));
    }
    // Piece 0 holds the type and integer and is left out of the map. With a label, at() throws if
    // the text has no second piece.
    size_t first = 1;
    if (hasLabel)
        attributes[""] = pieces.at(first++);
    for (size_t i = first; i < pieces.size(); i++)
    {
        // Only the first equals sign splits, so a value may hold more of them. A piece without one
        // becomes both key and value, because npos + 1 wraps to 0.
        const size_t equals = pieces[i].find('=');
        attributes[pieces[i].substr(0, equals)] = pieces[i].substr(equals + 1);
    }
    return attributes;
}

// A closed square way of four new nodes around (lat, lon).
std::string Square(int id, double lat, double lon, double half, const std::string& tags)
{
    std::string text;
    // The offsets are (lat, lon) pairs in order round the square, so the outline doesn't cross
    // itself.
    const double corners[4][2] = {{-half, -half}, {-half, half}, {half, half}, {half, -half}};
    for (int i = 0; i < 4; i++)
        text += fmt::format("<node id=\"{}\" lat=\"{:.6f}\" lon=\"{:.6f}\"/>\n", id * 10 + i, lat + corners[i][0],
                            lon + corners[i][1]);
    // Way 201 owns nodes 2010 to 2013, so squares with different ids share no nodes, and the ids
    // stay clear of the single nodes 1 to 4.
    text += fmt::format("<way id=\"{}\">", id);
    // Five references to four nodes: i % 4 returns to the first node at the end, which closes the
    // way.
    for (int i = 0; i <= 4; i++)
        text += fmt::format("<nd ref=\"{}\"/>", id * 10 + i % 4);
    return text + tags + "</way>\n";
}

// Keys and values go into the XML as they are, so they must not hold quotes, ampersands or angle
// brackets.
std::string Tags(const std::vector<std::pair<std::string, std::string>>& tags)
{
    std::string text;
    for (const auto& [key, value] : tags)
        text += "<tag k=\"" + key + "\" v=\"" + value + "\"/>";
    return text;
}

// With postcodes false only the four buildings are written, so the same rules then produce no
// postcode layer at all.
std::string Fixture(bool postcodes)
{
    std::string osm = "<osm>\n";
    if (postcodes)
    {
        osm += "<node id=\"1\" lat=\"52.50\" lon=\"13.40\">" +
               Tags({{"pco", "10115"}, {"_p", "Mitte"}, {"_c", "DE"}, {"_a1", "Berlin"}, {"_a2", "Mitte-Bezirk"}}) + "</node>\n";
        osm += "<node id=\"2\" lat=\"52.50\" lon=\"13.50\">" +
               Tags({{"pco", "10245"}, {"_p", "Friedrichshain"}, {"_c", "DE"}, {"_a1", "Berlin"}}) + "</node>\n";
        osm += "<node id=\"3\" lat=\"52.60\" lon=\"13.45\">" +
               Tags({{"pco", "10999"}, {"_p", "Kreuzberg"}, {"_c", "DE"}, {"_a1", "Berlin"}, {"_a2", "K-Kreis"}}) + "</node>\n";
        // Inside the postal-code polygon, but of another postcode: not counted.
        osm += "<node id=\"4\" lat=\"52.605\" lon=\"13.457\">" + Tags({{"pco", "99999"}, {"_p", "Other"}}) + "</node>\n";
        // The square spans 52.588 to 52.612 by 13.438 to 13.462, so it holds nodes 3 and 4 and
        // building B4. It has no place tags of its own; those can only come from the point.
        osm += Square(100, 52.60, 13.45, 0.012, Tags({{"boundary", "postal_code"}, {"postal_code", "10999"}}));
    }
    // B1 lies 0.02 degrees from node 1 and 0.08 from node 2, so it belongs to 10115. B2 and B3 lie
    // nearest to node 2.
    osm += Square(201, 52.50, 13.42, 0.001, Tags({{"building", "yes"}, {"name", "B1"}}));
    osm += Square(202, 52.50, 13.48, 0.001, Tags({{"building", "yes"}, {"name", "B2"}, {"addr:postcode", "1"}, {"_a2", "old"}}));
    osm += Square(203, 52.51, 13.49, 0.001, Tags({{"building", "yes"}, {"name", "B3"}, {"addr:postcode", "10245-9876"}}));
    osm += Square(204, 52.60, 13.445, 0.001, Tags({{"building", "yes"}, {"name", "B4"}}));
    return osm + "</osm>\n";
}

// Each postcode rule ends with an exit, so such an object doesn't go on to the building rule. In
// the polygon rule the unquoted postal_code reads the tag's value, while the quoted one in the
// test is a literal. The building rule copies _a2 so that B2 arrives with an old value to be
// removed.
const char* const KRules = R"(<GaldrimonImportRules>
<if test="pco">
  <set_layer name="postcode"/>
  <copy name="pco"/><copy name="_p"/><copy name="_c"/><copy name="_a1"/><copy name="_a2"/>
  <commit type="point"/>
  <exit/>
</if>
<if test="boundary=='postal_code'">
  <set_layer name="postcode"/>
  <set name="pco" value="postal_code"/>
  <commit type="polygon"/>
  <exit/>
</if>
<if test="building">
  <set_layer name="building"/>
  <copy name="name"/><copy name="addr:postcode"/><copy name="_a2"/>
  <commit type="polygon"/>
</if>
</GaldrimonImportRules>
)";

// Keyed by label, so two buildings of one name would collapse into one entry and the size check in
// the test would notice.
std::map<std::string, TAttributes> Buildings(const std::vector<std::string>& objects)
{
    std::map<std::string, TAttributes> buildings;
    for (const std::string& object : objects)
    {
        TAttributes attributes = Attributes(object, true);
        buildings[attributes[""]] = attributes;
    }
    return buildings;
}

TEST(AddressAreas, PostcodesReachTheBuildingsThroughTheProgram)
{
    const std::string folder = MakeFolder();
    WriteFile(folder + "/rules.skelbor", KRules);
    WriteFile(folder + "/town.osm", Fixture(true));
    // The postcode layer itself is never an address layer, even when a pattern names it.
    TRun run = RunSkelbor(folder, "-compress=no -textindex=no '-setaddresslayers=building postcode' rules.skelbor town.osm");
    // Everything below reads the program's output, so a failed run stops here and shows its log.
    ASSERT_EQ(run.status, 0) << run.log;
    // The upper bound is exclusive: 0...4 covers the four buildings.
    EXPECT_NE(run.log.find("addresses were set for items 0...4 in layer building"), std::string::npos) << run.log;
    auto layers = ReadMap(folder + "/town.qvf1");
    auto buildings = Buildings(layers["building"]);
    ASSERT_EQ(buildings.size(), 4u);
    EXPECT_EQ(buildings["B1"], (TAttributes{{"", "B1"}, {"addr:postcode", "10115"}, {"_p", "Mitte"}, {"_c", "DE"},
                                            {"_a1", "Berlin"}, {"_a2", "Mitte-Bezirk"}}));
    // A shorter postcode is replaced; an area without "_a2" removes it.
    EXPECT_EQ(buildings["B2"], (TAttributes{{"", "B2"}, {"addr:postcode", "10245"}, {"_p", "Friedrichshain"}, {"_c", "DE"},
                                            {"_a1", "Berlin"}}));
    // A longer postcode is kept.
    EXPECT_EQ(buildings["B3"], (TAttributes{{"", "B3"}, {"addr:postcode", "10245-9876"}, {"_p", "Friedrichshain"},
                                            {"_c", "DE"}, {"_a1", "Berlin"}}));
    // B4 lies inside the polygon, whose single counted point is node 3, so it takes that point's
    // place and both area names.
    EXPECT_EQ(buildings["B4"], (TAttributes{{"", "B4"}, {"addr:postcode", "10999"}, {"_p", "Kreuzberg"}, {"_c", "DE"},
                                            {"_a1", "Berlin"}, {"_a2", "K-Kreis"}}));

    // The polygon absorbed the one point of its postcode, which left the map; the point of
    // another postcode inside it stays.
    std::vector<std::string> points, polygons;
    // The text of an object begins with its type number; 0 is a point, and anything else counts as
    // a polygon here.
    for (const std::string& object : layers["postcode"])
        (object[0] == '0' ? points : polygons).push_back(object);
    // Four points went in and 10999 was absorbed, which leaves 10115, 10245 and 99999.
    ASSERT_EQ(points.size(), 3u);
    for (const std::string& point : points)
        EXPECT_EQ(point.find("pco=10999"), std::string::npos) << point;
    EXPECT_NE(std::find(points.begin(), points.end(), "0/0|pco=99999|_p=Other"), points.end());
    ASSERT_EQ(polygons.size(), 1u);
    // The rules gave the polygon nothing but pco, so the other four attributes show that the
    // point's attributes were carried over.
    EXPECT_EQ(Attributes(polygons[0], false),
              (TAttributes{{"pco", "10999"}, {"_p", "Kreuzberg"}, {"_c", "DE"}, {"_a1", "Berlin"}, {"_a2", "K-Kreis"}}));
    std::filesystem::remove_all(folder);
}

TEST(AddressAreas, WithoutAPostcodeLayerNothingChanges)
{
    const std::string folder = MakeFolder();
    WriteFile(folder + "/rules.skelbor", KRules);
    WriteFile(folder + "/town.osm", Fixture(false));
    TRun plain = RunSkelbor(folder, "-compress=no -textindex=no rules.skelbor town.osm");
    ASSERT_EQ(plain.status, 0) << plain.log;
    // Both runs write the same town.qvf1, so the first result must be read into memory before the
    // second run replaces it.
    auto before = ReadMap(folder + "/town.qvf1");
    TRun addressed = RunSkelbor(folder, "-compress=no -textindex=no -setaddresslayers=building,road/ rules.skelbor town.osm");
    ASSERT_EQ(addressed.status, 0) << addressed.log;
    EXPECT_EQ(ReadMap(folder + "/town.qvf1"), before);
    // Guards against two equally empty maps passing the comparison: B2 must be there, with its
    // short postcode and old _a2 untouched.
    EXPECT_EQ(Buildings(before["building"])["B2"], (TAttributes{{"", "B2"}, {"addr:postcode", "1"}, {"_a2", "old"}}));
    std::filesystem::remove_all(folder);
}

TEST(AddressAreas, VoronoiCellsTileTheBoxAroundTheSites)
{
    TBuilderTestDataBase points;
    std::vector<std::unique_ptr<CMapObject>> sources;
    // Sources are numbered by their position in the list, and the list keeps ownership; the reader
    // lambdas below hand out plain pointers into it.
    auto add = [&](int32_t x, int32_t y, const char* label) {
        auto object = NewOnCurveMapObject(MakeLayerName("p"), KMapObjectPoint, nullptr, 0, 0);
        COnCurveContour& contour = object->AppendContour();
        contour.Points() = {{x, y}};
        object->SetLabel(CString(label));
        object->SetIntegerAttribute(uint32_t(sources.size()));
        sources.push_back(std::move(object));
    };
    add(100, 100, "a");
    add(300, 100, "b");
    add(300, 100, "b again");
    add(200, 300, "c");
    size_t next = 0;
    std::vector<std::unique_ptr<CMapObject>> cells;
    // The sites are pulled one at a time until the callback returns null. The counter lives
    // outside the lambda, so it must be set back to 0 before another call.
    CreateVoronoiAreas(cells, [&]() -> const CMapObject* { return next < sources.size() ? sources[next++].get() : nullptr; },
                       MakeLayerName("_v"), nullptr, 1);
    // One cell per distinct point, by y then x; the box is 90..310 by 90..310.
    ASSERT_EQ(cells.size(), 3u);
    double area = 0;
    // The two sites at (300, 100) share one cell, and it keeps the label of the first, "b", not "b
    // again".
    const char* labels[] = {"a", "b", "c"};
    for (size_t i = 0; i < cells.size(); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cells[i]->Label().ToUtf8(), labels[i]);
        EXPECT_EQ(cells[i]->Type(), KMapObjectPolygon);
        EXPECT_EQ(cells[i]->ExtraValue(), 1u);
        EXPECT_EQ(*cells[i]->LayerName(), CString("_v"));
        // Because source 2 is the duplicate, cell 2 belongs to source 3; cells 0 and 1 match their
        // sources directly.
        EXPECT_TRUE(cells[i]->Contains(sources[i == 2 ? 3 : i]->ContourAt(0).XY(0).x, sources[i == 2 ? 3 : i]->ContourAt(0).XY(0).y));
        area += std::abs(cells[i]->Area());
    }
    // The box is 10 wider than the sites on each side, 220 by 220 = 48400. Gaps or overlaps would
    // shift the sum; the slack of 880 allows for rounding along the edges.
    EXPECT_NEAR(area, 220.0 * 220.0, 220.0 * 4);
    // A clip path leaves only the part inside it.
    COnCurveMapObject clip(MakeLayerName("clip"), KMapObjectPolygon);
    COnCurveContour& square = clip.AppendContour();
    square.SetClosed(true);
    square.Points() = {{90, 90}, {150, 90}, {150, 150}, {90, 150}};
    next = 0;
    cells.clear();
    CreateVoronoiAreas(cells, [&]() -> const CMapObject* { return next < sources.size() ? sources[next++].get() : nullptr; },
                       MakeLayerName("_v"), &clip, 1);
    ASSERT_EQ(cells.size(), 3u);
    // The whole clip square is nearer to a than to b or c: the border with b is x = 200, and even
    // the corner (150, 150) is on a's side. So cell a becomes the full 60 by 60.
    EXPECT_NEAR(std::abs(cells[0]->Area()), 60.0 * 60.0, 1);
    // A cell clipped away entirely stays in the list without contours, so callers must be ready
    // for empty cells.
    EXPECT_EQ(cells[2]->ContourCount(), 0u);
}

// 600000 buildings over a grid of postcode points whose cells cover them all: three chunks,
// and the same addresses in two runs.
TEST(AddressAreas, LargeLayerRunsInChunksAndAlwaysAlike)
{
    const int KBuildings = 600000;
    constexpr int32_t D = 2097152; // one degree
    TBuilderTestDataBase data;
    // A 10 by 10 grid with a spacing of D / 9, so the outer points lie on the edges of the degree
    // square. Point i is in column i % 10 and row i / 10.
    for (int i = 0; i < 100; i++)
    {
        COnCurveMapObject& point = data.Add("postcode", KMapObjectPoint, {{(i % 10) * D / 9, (i / 10) * D / 9}});
        point.SetStringAttribute(CString("pco"), CString(fmt::format("P{:03}", i).c_str()));
        point.SetStringAttribute(CString("_p"), CString(fmt::format("Place {}", i).c_str()));
    }
    for (int i = 0; i < KBuildings; i++)
    {
        // D is a power of two and the factors are odd, so no two buildings share an x or a y. The
        // products pass 32 bits (599999 * 104729 is about 6.3e10), hence the 64-bit arithmetic.
        const int32_t x = int32_t((uint64_t(i) * 7919) % D), y = int32_t((uint64_t(i) * 104729) % D);
        data.Add("building", KMapObjectPoint, {{x, y}});
    }
    // Each call starts with a new string table and builder over the same data, so nothing is
    // carried from one run to the next.
    auto build = [&](std::string& log) {
        CStringTable strings;
        TLayerBuilderInput input;
        input.strings = &strings;
        input.dataBases = {&data};
        input.addressLayers = CString("building");
        // The builder does its work in the constructor, so the capture has to surround it.
        testing::internal::CaptureStderr();
        CLayerBuilder builder(input, TRect());
        log = testing::internal::GetCapturedStderr();
        std::vector<std::string> addresses;
        // The table keeps the objects in the order they were gathered.
        const CMapObjectTable& table = builder.ObjectTable();
        for (size_t i = 0; i < table.Size(); i++)
        {
            CMapObject* object = table.Object(i);
            // A table slot may be null, and the postcode objects are in the same table; both are
            // passed over.
            if (!object || !(object->Layer() == CString("building")))
                continue;
            // Attributes are held either as a code list, which needs the string table to turn into
            // text, or directly as text.
            TCodeList** codeList = object->CodeList();
            addresses.push_back(codeList ? strings.CodeListToText(*codeList, true).ToUtf8()
                                         : object->StringAttributes().ToUtf8());
        }
        return addresses;
    };
    std::string log;
    const std::vector<std::string> first = build(log);
    for (const char* chunk : {"items 0...250000 in layer building", "items 250000...500000 in layer building",
                              "items 500000...600000 in layer building"})
        EXPECT_NE(log.find(chunk), std::string::npos) << chunk;
    ASSERT_EQ(first.size(), size_t(KBuildings));
    // Every building lies in the cell of the nearest grid point.
    for (size_t i = 0; i < first.size(); i += 997)
    {
        const int32_t x = int32_t((uint64_t(i) * 7919) % D), y = int32_t((uint64_t(i) * 104729) % D);
        // On a square grid the nearest point is found by rounding each axis on its own. For i =
        // 997, x = 1603787 and y = 1654365 are 6.88 and 7.10 spacings, so column 7, row 7, and the
        // postcode is P077.
        const int cell = int(std::lround(y / (D / 9.0))) * 10 + int(std::lround(x / (D / 9.0)));
        EXPECT_NE(first[i].find(fmt::format("addr:postcode=P{:03}", cell)), std::string::npos) << i << ": " << first[i];
    }
    std::string secondLog;
    // A plain truth check, since a failing comparison of the vectors themselves would try to print
    // their contents.
    EXPECT_TRUE(build(secondLog) == first);
}

// Buildings beyond the box of the postcode points still lie in the cell of the nearest
// point, and a postcode polygon's cells cover the whole polygon, not only the box of its
// points: X1 and X2 divide the polygon (0, 0)-(100000, 100000); Q lies outside it.
TEST(AddressAreas, CellsCoverTheWholeMapAndEveryPolygon)
{
    TBuilderTestDataBase data;
    auto postcode = [&](int32_t x, int32_t y, const char* pco, const char* place) {
        COnCurveMapObject& point = data.Add("postcode", KMapObjectPoint, {{x, y}});
        point.SetStringAttribute(CString("pco"), CString(pco));
        point.SetStringAttribute(CString("_p"), CString(place));
    };
    postcode(10000, 10000, "X", "X1");
    postcode(20000, 10000, "X", "X2");
    postcode(105000, 90000, "Q", "Q");
    // The polygon has a postcode but no place, so a building inside it can only get its place from
    // X1 or X2.
    data.Add("postcode", KMapObjectPolygon, {{0, 0}, {100000, 0}, {100000, 100000}, {0, 100000}})
        .SetStringAttribute(CString("pco"), CString("X"));
    struct TCase
    {
        const char* name;
        TPoint position;
        const char* place;
    };
    // X1 and X2 divide at x = 15000. The first case is 10000 from Q and about 110000 from X2, yet
    // the polygon decides. Outside it plain distance counts: (12000, 200000) is about 144000 from
    // Q and 190000 from X1.
    const TCase cases[] = {
        // Nearer Q than the polygon's points, but inside the polygon: its cells win.
        {"in the polygon, beyond its points' box", {95000, 90000}, "X2"},
        {"west of every point", {-50000, 50000}, "X1"},
        {"north of every point", {12000, 200000}, "Q"},
        {"south-east of every point", {300000, 0}, "Q"},
    };
    for (const TCase& c : cases)
        data.Add("building", KMapObjectPoint, {c.position}, c.name);

    CStringTable strings;
    TLayerBuilderInput input;
    input.strings = &strings;
    input.dataBases = {&data};
    input.addressLayers = CString("building");
    testing::internal::CaptureStderr();
    CLayerBuilder builder(input, TRect());
    testing::internal::GetCapturedStderr();
    std::map<std::string, std::string> places;
    const CMapObjectTable& table = builder.ObjectTable();
    for (size_t i = 0; i < table.Size(); i++)
        if (CMapObject* object = table.Object(i); object && object->Layer() == CString("building"))
        {
            TCodeList** codeList = object->CodeList();
            const CString text =
                codeList && *codeList ? strings.CodeListToText(*codeList, true) : CString(object->StringAttributes());
            places[object->Label().ToUtf8()] = text.Attribute("_p").ToUtf8();
        }
    // A building that is absent from the map reads as an empty place and so fails the comparison.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(places[c.name], c.place);
    }
}

// Chunks of objects that keep their attributes as code lists, run at once: every thread
// reads and makes code lists of the one string table (under the step's mutex).
TEST(AddressAreas, ChunksOfCodeListObjectsRunTogether)
{
    CStringTable strings;
    CMapObjectTable table(&strings);
    CBuilderLayer layer(MakeLayerName("building"), nullptr, table);
    for (int i = 0; i < 3000; i++)
    {
        // The text is the label, then a zero byte before each key=value. The sv suffix keeps the
        // leading zero byte, where an ordinary C string would end at once. The postcode "1" is
        // short enough to be replaced.
        auto object = NewMapObjectWithAttribSet(MakeLayerName("building"), KMapObjectPoint, 0, uint64_t(i) + 1,
                                                strings.MakeCodeList(fmt::format("B{}", i) + std::string("\0addr:postcode=1"sv)));
        // Positions run from (0, 0) to (99, 29), all strictly inside the area outlined below.
        object->AppendContour().Points() = {{i % 100, i / 100}};
        layer.Root().Objects().push_back(table.Append(std::move(object)));
    }
    TMapObjectList areas;
    // The text begins with a zero byte, so the area has no label. Its pco arrives at the buildings
    // as addr:postcode.
    auto area = NewMapObjectWithAttribSet(MakeLayerName("_v"), KMapObjectPolygon, 0, 0,
                                          strings.MakeCodeList("\0pco=12345\0_p=Town\0_c=XY"sv));
    area->SetExtraValue(1);
    COnCurveContour& outline = area->AppendContour();
    outline.SetClosed(true);
    outline.Points() = {{-1, -1}, {101, -1}, {101, 31}, {-1, 31}};
    areas.push_back(std::move(area));

    // One mutex for all the threads; a mutex for each would not keep them apart in the string
    // table.
    std::mutex mutex;
    testing::internal::CaptureStderr();
    std::vector<std::thread> threads;
    // The chunk start is captured by value because the loop changes it while threads run. The rest
    // is captured by reference and must outlive them.
    for (size_t first = 0; first < 3000; first += 1000)
        threads.emplace_back([&, first] { SetAddressesInChunk(strings, table, layer, first, first + 1000, nullptr, areas, mutex); });
    // All threads must be finished before the capture ends and before the table is read without
    // the mutex.
    for (std::thread& thread : threads)
        thread.join();
    testing::internal::GetCapturedStderr();
    // The areas were kept in their own list, so the table holds just the buildings and index i is
    // building B followed by i.
    for (size_t i = 0; i < table.Size(); i++)
    {
        CMapObject* object = table.Object(i);
        EXPECT_EQ(strings.CodeListToText(*object->CodeList(), true).ToUtf8(),
                  fmt::format("B{}", i) + std::string("\0addr:postcode=12345\0_p=Town\0_c=XY"sv))
            << i;
        // The area carries extra value 1, but the buildings must come out with 0.
        EXPECT_EQ(object->ExtraValue(), 0u);
    }
}

} // namespace
