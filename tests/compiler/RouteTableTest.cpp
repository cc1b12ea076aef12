// The A* route table that skelbor appends to its maps, read back by the library; hand-made
// tables that are corrupt; and the file operations of the route-table step.
#include "BuilderTestDataBase.h"
#include "CompiledMapFixture.h"
#include "StreetGridOsm.h"
#include "TemporaryFolder.h"
#include "ThrownCode.h"

#include "base/Crc.h"
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "compiler/MapFileHeader.h"
#include "compiler/OutputFile.h"
#include "compiler/RouteTableDriver.h"
#include "geometry/Geodesy.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "platform/HardwareThreads.h"
#include "routing/AStarRouteTable.h"
#include "routing/CompiledProfile.h"
#include "routing/RoadGraph.h"
#include "routing/RouteProfile.h"
#include "routing/TECHTable.h"
#include "routing/TileCode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

using namespace Galdrimon;

namespace
{

// A folder in the temporary folder of the test process, which goes when the process ends.
std::string MakeFolder(const char* name)
{
    static const Galdrimon::Test::CTemporaryFolder root("route-table");
    const std::filesystem::path folder = root / name;
    // What an earlier use of the name left goes first, because several tests compare the full list
    // of files in the folder.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder.string();
}

std::string Contents(const std::string& path)
{
    // Read as binary, byte for byte. A file that is missing gives an empty string and no error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs skelbor with the arguments in the folder, after launcher (a command that runs the
// rest) when one is given; returns its exit status and fills the log.
int RunSkelbor(const std::string& folder, const std::string& arguments, std::string& log,
               const std::string& launcher = "")
{
    // The log goes into the folder itself, which is why "log.txt" turns up in the expected file
    // lists. The single quotes allow blanks in the paths but no single quote.
    const std::string command =
        "cd '" + folder + "' && " + launcher + " '" + GALDRIMON_SKELBOR + "' " + arguments + " 2> log.txt";
    const int status = std::system(command.c_str());
    log = Contents(folder + "/log.txt");
    // A program that died of a signal gives -1, which no expected status equals.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> FolderNames(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // The order of a directory iterator is unspecified, so the names are sorted to compare with
    // fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aa"
    // occurs twice in "aaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// An arc as seen from its lower-numbered node: nodes, length, object stretch, the type of
// travel from the lower node, headings from it and the restriction values.
using TArcView = std::tuple<uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t, float, float,
                            std::vector<uint32_t>>;

// Makes two graphs comparable whose arcs may be stored in another order or the other way round.
// Each arc is described from its lower node, and the multiset drops the order but keeps
// duplicates.
std::multiset<TArcView> ArcViews(const CRoadGraph& graph)
{
    std::multiset<TArcView> views;
    const auto& types = *graph.ExtendedRoadTypes();
    for (const TRoadArc& arc : graph.Arcs())
    {
        // An arc stored from node 7 to node 3 is listed as 3 to 7: its type is replaced by the
        // reverse type, and its two headings change places and are turned round. An arc from a
        // node to itself counts as forward.
        const bool forward = arc.start_node <= arc.end_node;
        std::vector<uint32_t> restrictions;
        // List numbers count from 1 and 0 means no restrictions, hence the subtraction.
        if (arc.restriction_list)
            restrictions = graph.RestrictionLists()[arc.restriction_list - 1];
        views.emplace(std::min(arc.start_node, arc.end_node), std::max(arc.start_node, arc.end_node), arc.length,
                      arc.object_id, arc.first_point, arc.point_count,
                      forward ? arc.flags : types[arc.flags].reverse_index,
                      forward ? arc.start_heading : TurnedHeading(arc.end_heading),
                      forward ? arc.end_heading : TurnedHeading(arc.start_heading), restrictions);
    }
    return views;
}

} // namespace

TEST(RouteTable, MonacoGraphReadBackEqualsTheGraphBuiltFromItsRoads)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    const std::string folder = MakeFolder("route-table-monaco");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder, "'" + osm + "' monaco.qvf1", log), 0) << log;
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"log.txt", "monaco.qvf1"}));
    const std::string map = folder + "/monaco.qvf1";
    const std::string bytes = Contents(map);

    CFileInputStream stream(map, 65536, 32);
    CType1MapDataBase database(stream, 6);
    const TSectionPosition section10 = database.SectionLookup(KSectionRouteAStar);
    const TSectionPosition section12 = database.SectionLookup(KSectionRouteAStarSecondPart);
    const TSectionPosition index = database.SectionLookup(KSectionTextIndex);
    ASSERT_GT(section10.position, 0u);
    // Section 12 lies inside the appended table, which ends where the text index starts.
    EXPECT_GT(section12.position, section10.position);
    // The two sections and the text index follow each other without a gap, so the distance between
    // the starts of section 10 and the index is the size of the whole table.
    EXPECT_EQ(section10.position + section10.length, section12.position);
    EXPECT_EQ(section12.position + section12.length, index.position);

    // One graph is read from the table stored in the map, the other is built anew from the road
    // objects of the same file. The rest of the test holds the first against the second.
    CRoadGraph read({&database}, true, nullptr, false, nullptr, nullptr);
    CRoadGraph built({&database}, false, nullptr, true, nullptr, nullptr);
    ASSERT_GT(read.Arcs().size(), 1000u);
    ASSERT_EQ(read.Nodes().size(), built.Nodes().size());
    // Nodes are compared by index, so both graphs must also number them alike. The node numbers in
    // the arc views below depend on that.
    for (size_t i = 0; i < read.Nodes().size(); i++)
    {
        const TRoadNode& a = read.Nodes()[i];
        const TRoadNode& b = built.Nodes()[i];
        ASSERT_TRUE(a.x == b.x && a.y == b.y && a.flags == b.flags && a.arcs.Size() == b.arcs.Size()) << "node " << i;
    }
    ASSERT_TRUE(read.UsesExtendedTypes());
    const auto& readTypes = *read.ExtendedRoadTypes();
    const auto& builtTypes = *built.ExtendedRoadTypes();
    ASSERT_EQ(readTypes.size(), builtTypes.size());
    // Two types are taken as equal when neither sorts before the other. The index of the reverse
    // type is compared separately.
    const Router::TExtendedRoadTypeOrder before;
    for (size_t i = 0; i < readTypes.size(); i++)
        EXPECT_TRUE(!before(readTypes[i], builtTypes[i]) && !before(builtTypes[i], readTypes[i]) &&
                    readTypes[i].reverse_index == builtTypes[i].reverse_index)
            << "type " << i;
    // With EXPECT_TRUE a failure does not print the two sets with their thousands of arcs.
    EXPECT_TRUE(ArcViews(read) == ArcViews(built));
    // Arcs come in the order of their object ids. Several arcs may share an object, so equal
    // neighbours are allowed.
    for (size_t i = 1; i < read.Arcs().size(); i++)
        ASSERT_LE(read.Arcs()[i - 1].object_id, read.Arcs()[i].object_id);

    // Written again, the graph read gives the same bytes.
    CMemoryOutputStream again;
    // Write reports here how far into the output the second part begins, which has to match the
    // distance between sections 10 and 12 in the map.
    uint64_t tail = 0;
    read.Write(again, tail);
    EXPECT_EQ(tail, section12.position - section10.position);
    EXPECT_TRUE(std::string(again.Data().begin(), again.Data().end()) ==
                bytes.substr(size_t(section10.position), size_t(index.position - section10.position)));

    // The layers stored are the road layers of the map.
    std::vector<CString> roadLayers;
    // The expected layers come from a default filter asked about each layer of the map. The
    // comparison below includes their order.
    const Router::TStandardFilter defaults;
    for (size_t i = 0; i < database.LayerCount(); i++)
        if (defaults.AcceptLayer(*database.LayerName(i)))
            roadLayers.push_back(*database.LayerName(i));
    // The graph hands out its filter as a base class. The cast gives null if reading produced
    // another kind of filter, and the test stops there.
    const auto* stored = dynamic_cast<const Router::TStandardFilter*>(&read.Filter());
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->layers, roadLayers);

    // Every arc is the geodesic length of its stretch of road.
    std::map<uint64_t, std::unique_ptr<CMapObject>> objects;
    // Several arcs can lie on one road, so each object is loaded once and kept in the map under
    // its id.
    for (const TRoadArc& arc : read.Arcs())
    {
        auto& object = objects[arc.object_id];
        if (!object)
            object = database.LoadObject(arc.object_id);
        const TContour contour = object->ContourAt(0);
        // Checked first because the lambda below reads the contour at these indexes without a
        // check of its own.
        ASSERT_LE(size_t(arc.first_point) + arc.point_count, contour.PointCount());
        size_t k = arc.first_point;
        // Declared outside the lambda, since the lambda returns a pointer to it that must stay
        // valid after the call.
        TPoint2<double> degrees;
        // The function asks for one point after the other until it gets null. The stretch runs
        // from first_point over point_count points, so 4 and 3 give the points 4, 5 and 6.
        const double length = GeodesicLength([&]() -> const TPoint2<double>* {
            if (k >= size_t(arc.first_point) + arc.point_count)
                return nullptr;
            degrees = database.MapPointToDegrees(contour.XY(k++));
            return &degrees;
        });
        // The stored length is a whole number, so a difference of up to 1 from the computed one is
        // accepted.
        ASSERT_NEAR(double(arc.length), length, 1.0) << arc.object_id;
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, KindsAndMapsWithoutRoads)
{
    const std::string folder = MakeFolder("route-table-kinds");
    {
        // One file without any road, and one with a street and a footway that meet in node 2.
        std::ofstream(folder + "/cafe.osm") << "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"><tag k=\"amenity\" "
                                               "v=\"cafe\"/><tag k=\"name\" v=\"Blue\"/></node></osm>";
        std::ofstream(folder + "/lane.osm")
            << "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/><node id=\"2\" lat=\"52.501\" lon=\"13.402\"/>"
               "<node id=\"3\" lat=\"52.502\" lon=\"13.401\"/><way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/>"
               "<tag k=\"highway\" v=\"residential\"/></way><way id=\"6\"><nd ref=\"2\"/><nd ref=\"3\"/>"
               "<tag k=\"highway\" v=\"footway\"/></way></osm>";
    }
    const char* const notice = "route table not created because there are no roads or other routable objects";
    // An entry in the directory and a table are two things. The cafe map has the entry, but its
    // position stays 0 and the notice is logged once, whereas "-route=no" leaves out the entry and
    // logs nothing.
    const struct
    {
        const char* arguments;
        int status;
        bool entries;
        bool table;
        size_t notices;
        uint16_t section = KSectionRouteAStar;
    } cases[] = {
        {"cafe.osm map.qvf1", 0, true, false, 1},
        {"lane.osm map.qvf1", 0, true, true, 0},
        {"-route=no lane.osm map.qvf1", 0, false, false, 0},
        {"-route=a lane.osm map.qvf1", 0, true, true, 0},
        {"-route=t lane.osm map.qvf1", 0, true, true, 0, KSectionRouteTurnExpanded},
        {"-route=tc lane.osm map.qvf1", 0, true, true, 0, KSectionRouteTurnExpandedCompact},
        {"-route=t cafe.osm map.qvf1", 0, true, false, 1, KSectionRouteTurnExpanded},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        // Without this a run that wrote nothing could pass on the map of the case before.
        std::filesystem::remove(folder + "/map.qvf1");
        std::string log;
        ASSERT_EQ(RunSkelbor(folder, c.arguments, log), c.status) << log;
        EXPECT_EQ(Occurrences(log, notice), c.notices) << log;
        std::ifstream in(folder + "/map.qvf1", std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TMemoryInputStream headerStream(bytes.data(), int64_t(bytes.size()));
        const TMapFileHeader header = ReadMapFileHeader(headerStream);
        // Section 12 belongs to the A* table only, so for the other kinds neither its entry nor a
        // position may appear.
        const bool aStar = c.section == KSectionRouteAStar;
        EXPECT_EQ(header.HasSection(c.section), c.entries);
        EXPECT_EQ(header.HasSection(KSectionRouteAStarSecondPart), c.entries && aStar);
        EXPECT_EQ(header.SectionPosition(c.section) != 0, c.table);
        EXPECT_EQ(header.SectionPosition(KSectionRouteAStarSecondPart) != 0, c.table && aStar);
        // The list is complete, so it also shows that no temporary or ".route" file stayed behind.
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"cafe.osm", "lane.osm", "log.txt", "map.qvf1"}));
        if (c.table && aStar)
        {
            CFileInputStream stream(folder + "/map.qvf1", 65536, 8);
            CType1MapDataBase database(stream, 6);
            CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
            // The two ways share node 2, which gives three nodes and two arcs, one of them on the
            // footway.
            EXPECT_EQ(graph.Nodes().size(), 3u);
            EXPECT_EQ(graph.Arcs().size(), 2u);
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, TurnExpandedHierarchyTableAndSideFile)
{
    const std::string folder = MakeFolder("route-table-tech");
    std::ofstream(folder + "/lane.osm")
        << "<osm><node id=\"1\" lat=\"52.5\" lon=\"13.4\"/><node id=\"2\" lat=\"52.501\" lon=\"13.402\"/>"
           "<node id=\"3\" lat=\"52.502\" lon=\"13.401\"/><way id=\"5\"><nd ref=\"1\"/><nd ref=\"2\"/>"
           "<tag k=\"highway\" v=\"residential\"/></way><way id=\"6\"><nd ref=\"2\"/><nd ref=\"3\"/>"
           "<tag k=\"highway\" v=\"residential\"/><tag k=\"oneway\" v=\"yes\"/></way></osm>";
    // The expected first bytes of the table. The lengths are given because the second string
    // contains zero bytes, where a plain literal would end.
    const struct
    {
        const char* arguments;
        std::string start;
    } cases[] = {
        {"-route=tech lane.osm map.qvf1", std::string("\x02\x01", 2)},
        {"-route=tech -hublabels=yes lane.osm map.qvf1", std::string("\x03\x00\x00\x00\x08\x00\x01\x00\x01", 9)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.arguments);
        std::filesystem::remove(folder + "/map.qvf1");
        std::filesystem::remove(folder + "/map.qvf1.tech");
        std::string log;
        ASSERT_EQ(RunSkelbor(folder, c.arguments, log), 0) << log;
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"lane.osm", "log.txt", "map.qvf1", "map.qvf1.tech"}));
        const std::string bytes = Contents(folder + "/map.qvf1");
        TMemoryInputStream headerStream(bytes.data(), int64_t(bytes.size()));
        const TMapFileHeader header = ReadMapFileHeader(headerStream);
        const uint64_t table = header.SectionPosition(KSectionRouteTurnExpandedContractionHierarchy);
        ASSERT_NE(table, 0u);
        EXPECT_EQ(bytes.substr(size_t(table), c.start.size()), c.start);
        // The side file: global information, projection, an empty text index, the same table
        // and, last, the mark of the set it belongs to, which the map carries as well: the
        // CRC-32 of the table and the map's name.
        const std::string side = Contents(folder + "/map.qvf1.tech");
        TMemoryInputStream sideStream(side.data(), int64_t(side.size()));
        const TMapFileHeader sideHeader = ReadMapFileHeader(sideStream);
        // The directory is compared as a list, so the side file must hold these sections and no
        // others, in this order.
        std::vector<uint16_t> sections;
        for (const auto& entry : sideHeader.directory)
            sections.push_back(entry.type);
        EXPECT_EQ(sections, std::vector<uint16_t>({0, 4, 8, 15, KSectionMapSet}));
        const uint64_t sideTable = sideHeader.SectionPosition(KSectionRouteTurnExpandedContractionHierarchy);
        const uint64_t sideSet = sideHeader.SectionPosition(KSectionMapSet);
        ASSERT_LT(sideTable, sideSet);
        ASSERT_LT(sideSet, side.size());
        // In the side file the table ends where the set mark begins. That gives its length, by
        // which the map's own copy is then compared.
        const std::string sideBytes = side.substr(size_t(sideTable), size_t(sideSet - sideTable));
        EXPECT_EQ(bytes.substr(size_t(table), sideBytes.size()), sideBytes);
        uint32_t crcTable[KCrc32TableSize];
        const uint32_t crc = Crc32(MakeCrc32Table(crcTable), 0, sideBytes.data(), sideBytes.size());
        // The checksum goes in with its highest byte first, followed by the byte 8 and the eight
        // characters of the map's name.
        const std::string mark = std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc), 8} + "map.qvf1";
        // Taken up to the end of the file, so nothing may follow the mark. The same holds for the
        // map below.
        EXPECT_EQ(side.substr(size_t(sideSet)), mark);
        const uint64_t mapSet = header.SectionPosition(KSectionMapSet);
        ASSERT_NE(mapSet, 0u);
        EXPECT_EQ(bytes.substr(size_t(mapSet)), mark);
    }
    std::filesystem::remove_all(folder);
}

// The compile shares its work out over every processor it may use; the tables it writes are
// the same as on one. A grid's hierarchy grows dense, where a search or a priority that
// depended on the order of the threads' work would show first.
TEST(RouteTable, TablesOfAStreetGridAreTheSameOnOneProcessorAndOnAll)
{
    // The shell returns a status other than 0 when taskset is missing or may not bind to processor
    // 0, and then the comparison cannot be made.
    if (Platform::HardwareThreadCount() < 2 || std::system("taskset -c 0 true > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "needs two processors and taskset";
    const std::string folder = MakeFolder("route-table-threads");
    std::ofstream(folder + "/grid.osm") << Galdrimon::Test::StreetGridOsm(12);
    for (const char* route : {"tech", "tech -hublabels=yes", "c"})
    {
        SCOPED_TRACE(route);
        std::string files[2][2];
        // The first round runs on the processors available, the second is bound to processor 0 by
        // the launcher.
        for (int one = 0; one < 2; one++)
        {
            std::string log;
            ASSERT_EQ(RunSkelbor(folder, std::string("-route=") + route + " grid.osm map.qvf1", log,
                                 one ? "taskset -c 0" : ""),
                      0)
                << log;
            files[one][0] = Contents(folder + "/map.qvf1");
            // A run that leaves no ".tech" file gives an empty string, so for such a route the
            // later comparison finds two empty strings.
            files[one][1] = Contents(folder + "/map.qvf1.tech");
            // Both files go before the next round, which must not be compared with leftovers of
            // this one.
            std::filesystem::remove(folder + "/map.qvf1");
            std::filesystem::remove(folder + "/map.qvf1.tech");
        }
        // Two missing maps would be equal as well, so an empty one has to fail here.
        EXPECT_FALSE(files[0][0].empty());
        EXPECT_TRUE(files[0][0] == files[1][0]) << "the map differs";
        EXPECT_TRUE(files[0][1] == files[1][1]) << "the side file differs";
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, RouteLayerNames)
{
    // Commas and blanks both separate names, and empty entries are dropped. Single or double
    // quotes keep a blank inside a name, as in "road/a b".
    EXPECT_EQ(SplitRouteLayerNames(CString("major-road, minor-road")),
              std::vector<CString>({CString("major-road"), CString("minor-road")}));
    EXPECT_EQ(SplitRouteLayerNames(CString(",, 'road/a b' \"ferry\",")),
              std::vector<CString>({CString("road/a b"), CString("ferry")}));
    EXPECT_TRUE(SplitRouteLayerNames(CString(" , ")).empty());
}

namespace
{

// A small map of one road with directory entries for sections 10 and 12 (positions 0).
std::string WriteRoadMap(const std::string& folder, uint16_t minorVersion, std::unique_ptr<CLayerBuilder>& builder,
                         CStringTable& strings)
{
    // The builder handed to the caller was given pointers to the projection and the input, so both
    // must outlive this call. The string table belongs to the caller for the same reason.
    static CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
    static TBuilderTestDataBase input;
    // The input is shared by all calls and filled by the first one, otherwise each call would add
    // another road. The road is a straight line of 100 map units, which gives one arc.
    if (input.LayerCount() == 0)
        input.Add("road/minor", KMapObjectLine, {TPoint(7 << 21, 43 << 21), TPoint((7 << 21) + 100, 43 << 21)})
            .SetIntegerAttribute(0x400);
    TLayerBuilderInput builderInput;
    builderInput.strings = &strings;
    builderInput.dataBases = {&input};
    builderInput.projection = &projection;
    builderInput.recordSizeEstimate = static_cast<size_t (*)(const CMapObject&)>(&EstimateObjectRecordSize);
    builder = std::make_unique<CLayerBuilder>(builderInput, TRect());
    TMapFileContent content;
    content.minorVersion = minorVersion;
    content.info = TMapGlobalInfo(CString(), CString(), CString("road.qvf1"));
    content.projection = &projection;
    content.stringTable = &strings;
    // This sets the directory up with the entries for sections 10 and 12, whose positions are
    // filled in later.
    content.routeKind = KSectionRouteAStar;
    // The name depends on the minor version only, so a second call with the same version and
    // folder writes the same path again.
    const std::string path = folder + "/road-" + std::to_string(minorVersion) + ".qvf1";
    WriteMapFile(CString(path), *builder, content);
    return path;
}

// Seven bits to a byte, lowest first, with the top bit set on all bytes but the last. 200 becomes
// C8 01, and 0 becomes a single zero byte.
void Varint(std::string& out, uint64_t v)
{
    for (; v > 127; v >>= 7)
        out.push_back(char((v & 0x7F) | 0x80));
    out.push_back(char(v));
}

// Appends the two sections through the ".route" file and enters section 12 (when given).
void AppendTable(const std::string& map, const std::string& section10, const std::string* section12)
{
    // The stream is closed at the end of the statement, so the bytes are in the file when the next
    // call reads it.
    std::ofstream(map + ".route", std::ios::binary) << section10 << (section12 ? *section12 : std::string());
    AppendRouteSection(CString(map), KSectionRouteAStar);
    // A failed assertion returns from this helper only. The calling test goes on.
    ASSERT_FALSE(std::filesystem::exists(map + ".route"));
    if (!section12)
        return;
    // The call above entered section 10 alone. Section 12 starts right behind it, at the position
    // of section 10 plus its size, and has to be entered by hand.
    TMapFileHeader header;
    {
        // The block ends the reading before the same file is opened for writing.
        CFileInputStream stream(map, 65536, 1);
        header = ReadMapFileHeader(stream);
    }
    header.SetSectionPosition(KSectionRouteAStarSecondPart,
                              header.SectionPosition(KSectionRouteAStar) + section10.size());
    COutputFile file(CString(map), header.positionWidth, true, false, nullptr);
    // The header is written over the old one at the start of the file. Only a position has
    // changed, so it takes the same room and the data behind it stays untouched.
    file.Seek(0);
    header.Write(file);
}

// Section 10 of two nodes and one arc from node 0 with those fields.
std::string Section10(uint64_t nodes, uint64_t other, uint32_t flags, uint64_t list, uint64_t lists = 0)
{
    std::string s;
    Varint(s, nodes);
    // Two node records are written whatever count was put in front of them. That is how a test
    // gets a table whose node count is false.
    for (int i = 0; i < 2; i++)
    {
        Varint(s, uint64_t(i * 200));
        Varint(s, 0);
    }
    // Each restriction list written holds one value, 40. As list numbers count from 1, list 2 with
    // only one list written is out of range.
    Varint(s, lists);
    for (uint64_t i = 0; i < lists; i++)
    {
        Varint(s, 1);
        Varint(s, 40);
    }
    Varint(s, 1);
    Varint(s, other);
    Varint(s, 100);
    Varint(s, flags);
    Varint(s, 1);
    Varint(s, 0);
    Varint(s, 2);
    s.append(8, '\0');
    Varint(s, list);
    Varint(s, 0);
    return s;
}

// Opens the map and reads its table the way a user of the library would. Gives 0 when nothing was
// thrown and otherwise the code of the error, while other exceptions pass through and fail the
// test.
int ReadCode(const std::string& map)
{
    try
    {
        CFileInputStream stream(map, 65536, 8);
        CType1MapDataBase database(stream, 6);
        CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
        return 0;
    }
    catch (const TResult& result)
    {
        return int(result.Code());
    }
}

} // namespace

TEST(RouteTable, CorruptTablesAreRejected)
{
    const std::string folder = MakeFolder("route-table-corrupt");
    // One type record of 31 bytes: two single-byte numbers, 28 zero bytes and a last zero byte.
    // The case with the bad reverse index replaces the first two bytes.
    const std::string type = [] {
        std::string t;
        Varint(t, 9);
        Varint(t, 0);
        t.append(28, '\0');
        t.push_back(0);
        return t;
    }();
    // The sound table, in which one arc leads from node 0 to node 1. The bad cases below change
    // one thing in it or in section 12.
    const std::string valid = Section10(2, 1, 9, 0);
    // Section 12 is full of zero bytes, so its strings are built with explicit lengths. A number
    // past the end, such as node 5 of two or 2 to the power of 40 nodes, must be answered with
    // code 10 before it is used as an index or a size.
    const struct
    {
        const char* name;
        std::string section10;
        std::string section12;
        int code;
    } cases[] = {
        {"a good table", valid, std::string("\0\1\1\1", 4), 0},
        {"a light gap past the last node", valid, std::string("\0\1\1\2", 4), 10},
        {"a zero extension marker", valid, std::string("\0\1\0\0\1", 5), 10},
        {"a node index out of range", Section10(2, 5, 9, 0), std::string("\0\1\0", 3), 10},
        {"a restriction list out of range", Section10(2, 1, 9, 2, 1), std::string("\0\1\0", 3), 10},
        {"a node count beyond the section", Section10(uint64_t(1) << 40, 1, 9, 0), std::string("\0\1\0", 3), 10},
        {"a type index out of range", valid, std::string("\0\1\0\1\1", 5) + type + "\3", 10},
        {"a reverse type index out of range", valid, std::string("\0\1\0\1\1\x09\x05", 7) + type.substr(2) + "\0",
         10},
        {"a good table with a type", valid, std::string("\0\1\0\1\1", 5) + type + std::string("\0", 1), 0},
        {"section 10 cut short", valid.substr(0, valid.size() - 4), std::string("\0\1\0", 3), 10},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CStringTable strings;
        // Declared after the string table and so destroyed before it, because the builder was
        // given a pointer to the table. The other tests keep the same order.
        std::unique_ptr<CLayerBuilder> builder;
        const std::string map = WriteRoadMap(folder, 1, builder, strings);
        AppendTable(map, c.section10, &c.section12);
        EXPECT_EQ(ReadCode(map), c.code);
    }
    // A map without section 10.
    CStringTable strings;
    std::unique_ptr<CLayerBuilder> builder;
    const std::string map = WriteRoadMap(folder, 1, builder, strings);
    CFileInputStream stream(map, 65536, 8);
    CType1MapDataBase database(stream, 6);
    // Built from the roads, since there is no table to read yet. Only the explicit Read below
    // meets the section whose position is still 0.
    CRoadGraph graph({&database}, false, nullptr, true, nullptr, nullptr);
    try
    {
        graph.Read(database);
        // Without this line a Read that returns normally would let the test pass.
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& result)
    {
        // A missing table is reported as a wrong request, not with the code 10 of a corrupt one.
        EXPECT_EQ(result.Code(), KErrorInvalidArgument);
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, OldFormatPedestrianBits)
{
    const std::string folder = MakeFolder("route-table-versions");
    // Version 1 returns the stored value unchanged. In version 0 the bit 0x00100000 is dropped, as
    // in 0x00100109 to 0x109, and 0x20000000 is dropped when it stands without the other high bits
    // but kept within 0x7FE00000.
    const struct
    {
        uint16_t minor;
        uint32_t stored;
        uint32_t read;
    } cases[] = {
        {0, 0x20000009, 0x9},
        {1, 0x20000009, 0x20000009},
        {0, 0x7FF00009, 0x7FE00009},
        {0, 0x00100109, 0x109},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        CStringTable strings;
        std::unique_ptr<CLayerBuilder> builder;
        const std::string map = WriteRoadMap(folder, c.minor, builder, strings);
        // Without section 12 there are no extended types, so the flags of the arc are the stored
        // value itself and can be compared directly.
        AppendTable(map, Section10(2, 1, c.stored, 0), nullptr);
        CFileInputStream stream(map, 65536, 8);
        CType1MapDataBase database(stream, 6);
        CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
        ASSERT_EQ(graph.Arcs().size(), 1u);
        EXPECT_FALSE(graph.UsesExtendedTypes());
        EXPECT_EQ(graph.Arcs()[0].flags, c.read);
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, FileOperations)
{
    const std::string folder = MakeFolder("route-table-files");
    std::ofstream(folder + "/a") << "abc";
    std::ofstream(folder + "/b") << "defg";
    // The result is the size of the target before the append, thus the position at which the new
    // part begins: 3 here and 7 for the next call.
    EXPECT_EQ(AppendFile(folder + "/a", folder + "/b"), 3u);
    EXPECT_EQ(Contents(folder + "/a"), "abcdefg");
    // A source of several copy blocks and a part of one.
    std::string large(size_t(5) << 19 | 3, '\0');
    // The product alone repeats after 256 bytes. The quotient shifts the pattern every 4099 bytes,
    // so that a block copied twice or in the wrong place shows up.
    for (size_t i = 0; i < large.size(); i++)
        large[i] = char(i * 131 + i / 4099);
    std::ofstream(folder + "/c", std::ios::binary) << large;
    EXPECT_EQ(AppendFile(folder + "/a", folder + "/c"), 7u);
    EXPECT_TRUE(Contents(folder + "/a") == "abcdefg" + large);
    // A target that opens but takes no data, as Linux's /dev/full does, a source that does not
    // exist, and a target in a folder that does not exist. The three must give the same error
    // code.
    const struct
    {
        std::string target;
        std::string source;
    } failures[] = {{"/dev/full", folder + "/b"}, {folder + "/a", folder + "/missing"},
                    {folder + "/none/a", folder + "/b"}};
    for (const auto& f : failures)
    {
        SCOPED_TRACE(f.target + " " + f.source);
        try
        {
            AppendFile(f.target, f.source);
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& result)
        {
            EXPECT_EQ(result.Code(), KErrorIo);
        }
    }

    // A directory without the section asked for: 15, and the ".route" file is gone all the same.
    CStringTable strings;
    std::unique_ptr<CLayerBuilder> builder;
    const std::string map = WriteRoadMap(folder, 1, builder, strings);
    // Put there by hand, so that the check at the end shows it was removed although the call
    // failed.
    std::ofstream(map + ".route") << "x";
    try
    {
        AppendRouteSection(CString(map), KSectionRouteTurnExpanded);
        ADD_FAILURE() << "no error";
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorInvalidArgument);
    }
    EXPECT_FALSE(std::filesystem::exists(map + ".route"));
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, AppendedTableEntersItsSectionsAndTheGradientsFlag)
{
    const std::string folder = MakeFolder("route-table-append");
    for (const bool terrain : {false, true})
    {
        SCOPED_TRACE(terrain);
        CStringTable strings;
        std::unique_ptr<CLayerBuilder> builder;
        const std::string map = WriteRoadMap(folder, 1, builder, strings);
        TMapFileHeader header;
        {
            CFileInputStream stream(map, 65536, 1);
            header = ReadMapFileHeader(stream);
        }
        // The size before the call is where the appended table has to begin.
        const uint64_t end = std::filesystem::file_size(map);
        TRouteTableParameters parameters;
        // The header is passed in to be updated as well. It was read with empty route positions,
        // so the comparison with the directory on disk holds only if the call entered the new ones
        // in both.
        ASSERT_TRUE(AppendRouteTableToMap(parameters, CString(map), header, TMapGlobalInfo(), terrain));
        EXPECT_FALSE(std::filesystem::exists(map + ".route"));
        TMapFileHeader written;
        {
            CFileInputStream stream(map, 65536, 1);
            written = ReadMapFileHeader(stream);
        }
        EXPECT_TRUE(written.directory == header.directory);
        EXPECT_EQ(written.SectionPosition(KSectionRouteAStar), end);
        // The second part lies behind the first and inside the file, so its position was entered
        // by the call, without the manual step that AppendTable needs.
        EXPECT_GT(written.SectionPosition(KSectionRouteAStarSecondPart), end);
        EXPECT_LT(written.SectionPosition(KSectionRouteAStarSecondPart), std::filesystem::file_size(map));
        EXPECT_EQ((written.flags & KMapFlagRouteTableUsesHeights) != 0, terrain);
        CFileInputStream stream(map, 65536, 8);
        CType1MapDataBase database(stream, 6);
        CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
        // The flag in the header is what tells a reader that the table uses heights, so the graph
        // must report the same value as was passed in.
        EXPECT_EQ(graph.HasHeights(), terrain);
        EXPECT_EQ(graph.Arcs().size(), 1u);
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, SideFileHoldsProjectionAndTable)
{
    const std::string folder = MakeFolder("route-table-side");
    CStringTable strings;
    std::unique_ptr<CLayerBuilder> builder;
    const std::string map = WriteRoadMap(folder, 1, builder, strings);
    TMapFileHeader header;
    {
        CFileInputStream stream(map, 65536, 1);
        header = ReadMapFileHeader(stream);
    }
    // Stand-in table bytes at the end of the map: a table of 8 bytes without a tree.
    const std::string tableBytes("\0\0\0\x08\0\0\0\0", 8);
    // The old size of the file is the position of the bytes appended next.
    const uint64_t table = std::filesystem::file_size(map);
    std::ofstream(map, std::ios::binary | std::ios::app) << tableBytes;
    const uint64_t projectionStart = header.SectionPosition(KSectionProjection);
    uint64_t projectionEnd = table;
    // The directory gives starts but no ends. The projection therefore ends at the nearest later
    // start, or at the table if there is none, and entries with position 0 drop out because they
    // do not lie behind its start.
    for (const auto& entry : header.directory)
        if (entry.position > projectionStart && entry.position < projectionEnd)
            projectionEnd = entry.position;
    TMapGlobalInfo info(CString("Side"), CString(), CString(map));
    // Tiled contraction hierarchies have no side file.
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] {
                  WriteRouteSideFile(header, info, CString(map), KSectionRouteTiledContractionHierarchy, table,
                                     projectionStart, projectionEnd);
              }),
              uint32_t(KErrorInvalidArgument));
    // The refused call must not leave a file behind.
    EXPECT_FALSE(std::filesystem::exists(map + ".tech"));
    WriteRouteSideFile(header, info, CString(map), KSectionRouteContractionHierarchyStandAlone, table, projectionStart,
                       projectionEnd);
    const std::string side = map + ".cs";
    ASSERT_TRUE(std::filesystem::exists(side));
    EXPECT_FALSE(std::filesystem::exists(side + ".partial"));
    // The side file is opened like any map, so it must be complete enough for the database class
    // by itself.
    CFileInputStream stream(side, 65536, 8);
    CType1MapDataBase database(stream, 6);
    const std::string bytes = Contents(side);
    const TSectionPosition route = database.SectionLookup(KSectionRouteContractionHierarchyStandAlone);
    // Read up to the end of the file, so the table must be the last thing in it.
    EXPECT_EQ(bytes.substr(size_t(route.position)), tableBytes);
    EXPECT_GT(database.SectionLookup(KSectionTextIndex).position, 0u);
    const std::string mapBytes = Contents(map);
    const TSectionPosition projection = database.SectionLookup(KSectionProjection);
    // The projection has to arrive byte for byte as it stands in the map.
    EXPECT_EQ(bytes.substr(size_t(projection.position), size_t(projection.length)),
              mapBytes.substr(size_t(projectionStart), size_t(projectionEnd - projectionStart)));
    ASSERT_TRUE(database.Projection());
    EXPECT_EQ(database.DataSetName(), CString("Side"));
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, MonacoAttachingRandomPointsAndRemovingThemRestoresTheGraph)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    const std::string folder = MakeFolder("route-attach-monaco");
    std::string log;
    ASSERT_EQ(RunSkelbor(folder, "'" + osm + "' monaco.qvf1", log), 0) << log;
    CFileInputStream stream(folder + "/monaco.qvf1", 65536, 32);
    CType1MapDataBase database(stream, 6);
    CRoadGraph graph({&database}, true, nullptr, false, nullptr, nullptr);
    ASSERT_GT(graph.Arcs().size(), 1000u);
    TCompiledProfile profile;
    profile.Compile(TRouteProfile(), nullptr, false, graph.ExtendedRoadTypes());

    // Copies the arc numbers at each node in their order, so the comparison at the end also
    // notices arcs that came back in another order.
    const auto arcLists = [&] {
        std::vector<std::vector<uint32_t>> lists;
        for (const TRoadNode& node : graph.Nodes())
        {
            lists.emplace_back();
            for (size_t i = 0; i < node.arcs.Size(); i++)
                lists.back().push_back(node.arcs[i]);
        }
        return lists;
    };
    const auto before = arcLists();
    const size_t arcCount = graph.Arcs().size();
    // Points over the area the nodes cover.
    TRect bounds(graph.Nodes()[0].x, graph.Nodes()[0].y, graph.Nodes()[0].x, graph.Nodes()[0].y);
    // The rectangle starts from the first node and not from zero, which could lie far outside the
    // area and draw most points away from the roads.
    for (const TRoadNode& node : graph.Nodes())
        bounds.Combine(TPoint(node.x, node.y));
    // A fixed seed gives the same points in each run, so a failure can be repeated.
    uint32_t seed = 12345;
    const auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // The shift leaves 24 bits, so the result is at least 0 and below 1. The multiplication
        // above wraps round, which is well defined for unsigned numbers.
        return double(seed >> 8) / double(1u << 24);
    };
    size_t attached = 0, missed = 0;
    for (int i = 0; i < 1000; i++)
    {
        TWaypointLocation point;
        // The width is computed in double, as the difference of two 32-bit coordinates may not fit
        // in 32 bits.
        point.point = TPoint(int32_t(bounds.minX + next() * (double(bounds.maxX) - bounds.minX)),
                             int32_t(bounds.minY + next() * (double(bounds.maxY) - bounds.minY)));
        // One point in three also asks for a direction of travel, and every second call below
        // passes true for its fourth argument, so the combinations get mixed.
        if (i % 3 == 0)
            point.heading = TPoint(1024, 0);
        bool headingConnector = false;
        try
        {
            const uint32_t node = graph.Attach(point, profile, false, i % 2 == 0, headingConnector);
            ASSERT_LT(node, graph.Nodes().size());
            attached++;
        }
        catch (const TResult& r)
        {
            // A point without a road nearby is a proper outcome, reported for the start or the end
            // of a route. Any other code fails the test.
            ASSERT_TRUE(r.Code() == KErrorNoRoadsNearStartOfRoute || r.Code() == KErrorNoRoadsNearEndOfRoute);
            missed++;
        }
    }
    // Keeps the test from passing when nearly all points were missed and there was little to
    // remove.
    EXPECT_GT(attached, 100u);
    // The temporary nodes and arcs of all attached points have piled up by now and must go in this
    // one call.
    graph.RemoveTemporaryObjects();
    EXPECT_EQ(graph.Arcs().size(), arcCount);
    EXPECT_TRUE(arcLists() == before);
}

TEST(RouteTable, TiledRouteDataOneMapPerDegreeSquareOfTheData)
{
    const std::string folder = MakeFolder("route-table-tiles");
    struct TCase
    {
        const char* what;
        double west, south, east, north;
        std::vector<std::string> files;
    };
    // A road from the south-west to the north-east corner of the data.
    const TCase cases[] = {
        {"three squares", 2.5, 50.1, 4.2, 50.9,
         {"log.txt", "m.qvf1", "m_N50E002.qvf1", "m_N50E003.qvf1", "m_N50E004.qvf1", "road.osm"}},
        {"an east edge on a whole degree makes no square beyond it", 2.5, 50.1, 4.0, 50.9,
         {"log.txt", "m.qvf1", "m_N50E002.qvf1", "m_N50E003.qvf1", "road.osm"}},
        {"one square: ordinary route data", 2.5, 50.1, 2.9, 50.9, {"log.txt", "m.qvf1", "m.qvf1.cs", "road.osm"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The whole folder is emptied, because the set of files differs from case to case and is
        // compared in full.
        for (const std::string& name : FolderNames(folder))
            std::filesystem::remove(folder + "/" + name);
        char osm[1024];
        // The middle node is halfway between the corners. For the first case that is latitude 50.5
        // and longitude 3.35, in the square E003.
        std::snprintf(osm, sizeof osm,
                      "<?xml version='1.0' encoding='UTF-8'?><osm version=\"0.6\">"
                      "<node id=\"1\" lat=\"%.6f\" lon=\"%.6f\"/><node id=\"2\" lat=\"%.6f\" lon=\"%.6f\"/>"
                      "<node id=\"3\" lat=\"%.6f\" lon=\"%.6f\"/>"
                      "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/>"
                      "<tag k=\"highway\" v=\"primary\"/></way></osm>",
                      c.south, c.west, (c.south + c.north) / 2, (c.west + c.east) / 2, c.north, c.east);
        std::ofstream(folder + "/road.osm") << osm;
        std::string log;
        ASSERT_EQ(RunSkelbor(folder, "-route=ct1 road.osm m.qvf1", log), 0) << log;
        EXPECT_EQ(FolderNames(folder), c.files) << log;
        // The single square leaves four names and the tiled cases five or six, so the length of
        // the list tells them apart.
        const bool tiled = c.files.size() > 4;
        EXPECT_EQ(log.find("creating ordinary route data instead of tiled data because data fits in a single "
                           "1-degree square") == std::string::npos,
                  tiled)
            << log;
        CFileInputStream stream(folder + "/m.qvf1", 65536, 8);
        CType1MapDataBase database(stream, 6);
        // The main map carries this table in each case, whether the data was tiled or not.
        EXPECT_GT(database.SectionLookup(KSectionRouteContractionHierarchyStandAlone).length, 0u);
        if (!tiled)
            continue;
        // The square of the road's start holds its arc; a square the road crosses without a
        // node has a section 16 too, whose layer holds the arc's copy.
        const auto section16 = [&](const std::string& name) {
            // Gives the position of the section, or 0 when the square has no table.
            CFileInputStream tile(folder + "/" + name, 65536, 1);
            return ReadMapFileHeader(tile).SectionPosition(KSectionRouteTiledContractionHierarchy);
        };
        EXPECT_GT(section16("m_N50E002.qvf1"), 0u);
        EXPECT_GT(section16("m_N50E003.qvf1"), 0u);
    }
    std::filesystem::remove_all(folder);
}

TEST(RouteTable, TiledTurnExpandedHierarchy)
{
    const std::string folder = MakeFolder("route-table-tech-tiles");
    // A road from E002 through E003 to E004, split at the squares' edges, a short road in
    // E004, and a cafe in E005.
    std::ofstream(folder + "/road.osm")
        << "<?xml version='1.0' encoding='UTF-8'?><osm version=\"0.6\">"
           "<node id=\"1\" lat=\"50.1\" lon=\"2.5\"/><node id=\"2\" lat=\"50.5\" lon=\"3.35\"/>"
           "<node id=\"3\" lat=\"50.9\" lon=\"4.2\"/><node id=\"4\" lat=\"50.5\" lon=\"4.5\"/>"
           "<node id=\"5\" lat=\"50.6\" lon=\"4.6\"/><node id=\"6\" lat=\"50.6\" lon=\"5.5\">"
           "<tag k=\"amenity\" v=\"cafe\"/><tag k=\"name\" v=\"Blue\"/></node>"
           "<way id=\"10\"><nd ref=\"1\"/><nd ref=\"2\"/><nd ref=\"3\"/><tag k=\"highway\" v=\"primary\"/></way>"
           "<way id=\"11\"><nd ref=\"4\"/><nd ref=\"5\"/><tag k=\"highway\" v=\"primary\"/></way></osm>";
    std::string log;
    // Hub labels have no use in tiled tables: refused before any map is written.
    EXPECT_EQ(RunSkelbor(folder, "-route=tt1 -hublabels=yes road.osm m.qvf1", log), 15);
    // The message must name both options that do not go together.
    EXPECT_NE(log.find("'hublabels=yes' and 'route=tt{N}'"), std::string::npos) << log;
    // No map may be there, not even a partial one. The log comes from the run itself.
    EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"log.txt", "road.osm"}));

    // Section 17: version 1 (2 with 5-byte positions), one profile, a 12-byte header with the
    // run's map set id, the tile code and the size twice. A square without road objects has
    // none.
    for (const auto& [options, version] : {std::pair{"-route=tt1", '\x01'}, {"-route=tt1 -largefile=yes", '\x02'}})
    {
        SCOPED_TRACE(options);
        // What the run before left is removed, so the list below can only be made of files from
        // this run.
        for (const std::string& name : FolderNames(folder))
            if (name != "road.osm")
                std::filesystem::remove(folder + "/" + name);
        ASSERT_EQ(RunSkelbor(folder, std::string(options) + " road.osm m.qvf1", log), 0) << log;
        // The square E005 gets a map of its own although it holds nothing but the cafe.
        EXPECT_EQ(FolderNames(folder), std::vector<std::string>({"log.txt", "m.qvf1", "m_N50E002.qvf1", "m_N50E003.qvf1",
                                                                 "m_N50E004.qvf1", "m_N50E005.qvf1", "road.osm"}));
        {
            CFileInputStream stream(folder + "/m.qvf1", 65536, 8);
            EXPECT_GT(ReadMapFileHeader(stream).SectionPosition(KSectionRouteTurnExpandedContractionHierarchy), 0u);
        }
        // Collects the ids found in the squares. One run must give one id to its whole set, so a
        // single element is left at the end.
        std::set<std::string> mapSetIds;
        for (const auto& [name, objects] : {std::pair{"m_N50E002.qvf1", true}, {"m_N50E003.qvf1", true},
                                            {"m_N50E004.qvf1", true}, {"m_N50E005.qvf1", false}})
        {
            SCOPED_TRACE(name);
            const std::string bytes = Contents(folder + "/" + name);
            TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
            const uint64_t section =
                ReadMapFileHeader(stream).SectionPosition(KSectionRouteTiledTurnExpandedContractionHierarchy);
            // The cafe's square must have no table, and the checks of its contents are then
            // skipped.
            EXPECT_EQ(section != 0, objects);
            if (!objects)
                continue;
            // The bytes 0 to 13 of the section are read below and have to lie inside the file.
            ASSERT_LT(section + 14, bytes.size());
            // The version, the number of profiles and the header size 12 in four bytes, highest
            // first. The map set id follows at offset 6, and the size stands twice at offsets 12
            // and 13.
            EXPECT_EQ(bytes.substr(size_t(section), 6), std::string(1, version) + std::string("\x01\x00\x00\x00\x0C", 5));
            mapSetIds.insert(bytes.substr(size_t(section) + 6, 4));
            EXPECT_EQ(bytes.substr(size_t(section) + 12, 2), std::string("\x01\x01", 2));
            // Read back: the header's fields, the tile's code and the profile.
            TMemoryInputStream tableStream(bytes.data(), int64_t(bytes.size()));
            // Positions take 5 bytes in a table of version 2 and 4 bytes otherwise, and the reader
            // has to be told which. The last argument is a tag that selects the tiled layout.
            CTECHTable table(tableStream, int64_t(section), int64_t(bytes.size()), version == '\x02' ? 5 : 4,
                             CTECHTable::TTiled{});
            // The id is put together by hand from four bytes, highest first. The casts to uint8_t
            // keep a byte above 127 from spreading its sign over the upper bits.
            EXPECT_EQ(table.MapSetId(), uint32_t(uint8_t(bytes[section + 6])) << 24 |
                                            uint32_t(uint8_t(bytes[section + 7])) << 16 |
                                            uint32_t(uint8_t(bytes[section + 8])) << 8 | uint8_t(bytes[section + 9]));
            // The character at index 8 is the last digit of the longitude, 2 in "m_N50E002.qvf1".
            // The code is then computed for 2.5 and 50.5, the middle of that square.
            const int east = name[8] - '0';
            EXPECT_EQ(table.TileCode(), TileCode(east + 0.5, 50.5, 1));
            EXPECT_EQ(table.TileSize(), 1);
            ASSERT_EQ(table.ProfileCount(), 1u);
            EXPECT_EQ(table.Profile(0).name, "car");
            EXPECT_GT(table.LayerPosition(0), int64_t(section));
        }
        EXPECT_EQ(mapSetIds.size(), 1u);
        // The log of the run must not report that an object moved while the squares were written.
        EXPECT_EQ(log.find("object position changed"), std::string::npos) << log;
    }
    std::filesystem::remove_all(folder);
}
