// Compiler runs over the MasterMap and JMnedict inputs: a hand-written MasterMap folder
// compiles into a map whose roads read back, and a JMnedict dictionary gives Japanese place
// names their English form.
#include "compiler/MapCompiler.h"

#include "base/FileInputStream.h"
#include "compiler/ParsedCommandLine.h"
#include "import/GeneratedObjectId.h"
#include "mapdata/Type1MapDataBase.h"
#include "MasterMapFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace Galdrimon;

namespace
{

// Runs the compiler inside the test process, so the test can capture its stderr and go on to read
// the map it wrote.
void Compile(const std::vector<std::string>& args)
{
    // The counter outlives a single compile. Without the reset, a run's generated ids would depend
    // on the compiles done earlier in the same process.
    SetGeneratedObjectIdCounter(0);
    TProjectionNameTable table;
    // The parser fills `table` through the pointer while it builds the parameters, so it must
    // finish before both are moved into the compiler.
    TCompileParameters parameters = ParseArguments(args, &table);
    CMapCompiler(std::move(parameters), std::move(table)).Run();
}

// A folder for the test, relative to the current directory (an absolute path would begin
// with the option prefix '/').
std::filesystem::path TestFolder(const char* name)
{
    // The process id keeps test processes running at the same time apart, and `name` keeps the
    // tests of one process apart.
    const auto folder = std::filesystem::path(testing::TempDir()) / (std::to_string(getpid()) + "_" + name);
    // A folder left by an earlier process with the same id would mix its files into this run, so
    // the test starts from an empty one.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return std::filesystem::relative(folder);
}

// Each object of a layer as its label and attribute text (NULs as '|').
std::map<std::string, std::vector<std::string>> Layers(const std::string& map)
{
    CFileInputStream stream(map, 65536, 8);
    CType1MapDataBase database(stream, 6);
    std::map<std::string, std::vector<std::string>> layers;
    for (size_t i = 0; i < database.LayerCount(); i++)
    {
        const CString& layer = *database.LayerName(i);
        database.FindInLayer(layer, TRect::Unbounded(), [&](std::unique_ptr<CMapObject> object) {
            std::string text = object->StringAttributes().ToUtf8();
            // Label and attributes are separated by NULs. As '|' they can be searched with
            // ordinary literals such as "|name:en=".
            std::replace(text.begin(), text.end(), '\0', '|');
            // The low 16 bits of the integer attribute follow the '#': 0x10280 is written as
            // "#640". The layer's entry is made here, so a layer without objects has no key in the
            // result.
            layers[layer.ToUtf8()].push_back(text + "#" + std::to_string(object->IntegerAttribute() & 0xFFFF));
            return true;
        });
    }
    return layers;
}

// Looks for `part` anywhere inside an object's text, not for an equal text. An empty list gives
// false.
bool Contains(const std::vector<std::string>& objects, const std::string& part)
{
    for (const std::string& object : objects)
        if (object.find(part) != std::string::npos)
            return true;
    return false;
}

TEST(SourceImportRun, MasterMapFolderCompilesIntoAMap)
{
    const auto folder = TestFolder("mastermap_run");
    MasterMapFixture::WriteSampleFolder(folder / "highways");
    const std::string map = (folder / "roads.qvf1").string();
    testing::internal::CaptureStderr();
    Compile({"-mastermap=" + (folder / "highways").string(), map});
    const std::string log = testing::internal::GetCapturedStderr();
    // The log must announce the reading and must not mention Highways_RoadLink_FULL_002. The whole
    // log is printed when either check fails.
    EXPECT_NE(log.find("Starting to read Mastermap file"), std::string::npos) << log;
    EXPECT_EQ(log.find("Highways_RoadLink_FULL_002"), std::string::npos) << log;

    const auto layers = Layers(map);
    // These assertions come before the calls to at(), which would throw on a missing layer instead
    // of naming it in the failure.
    ASSERT_TRUE(layers.count("road/major"));
    ASSERT_TRUE(layers.count("road/mid"));
    ASSERT_TRUE(layers.count("road/minor"));
    EXPECT_EQ(layers.at("road/major").size(), 2u);
    EXPECT_EQ(layers.at("road/mid").size(), 1u);
    EXPECT_EQ(layers.at("road/minor").size(), 6u);
    EXPECT_TRUE(Contains(layers.at("road/major"), "ref=M1"));
    EXPECT_TRUE(Contains(layers.at("road/minor"), "High Street"));
    EXPECT_TRUE(Contains(layers.at("road/minor"), "_maxweight=7.5"));
    EXPECT_TRUE(Contains(layers.at("road/minor"), "_maxheight=4.2"));
    EXPECT_TRUE(Contains(layers.at("road/minor"), "_R="));
    std::filesystem::remove_all(folder);
}

TEST(SourceImportRun, JapanesePlaceNamesFromTheDictionary)
{
    const std::string mini = std::string(GALDRIMON_SHARED_DATA) + "/jmnedict/jmendict_mini.xml";
    // The check comes before the folder is made, so a skipped test leaves nothing to remove.
    if (!std::filesystem::exists(mini))
        GTEST_SKIP() << mini << " is not available";
    const auto folder = TestFolder("jmnedict_run");
    // The dictionary is later passed as a plain input beside the OSM file, with no option marking
    // it as one.
    std::filesystem::copy_file(mini, folder / "JMnedict.xml");
    const auto osm = folder / "places.osm";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler opens it. The escapes give the names as UTF-8 bytes, whatever the
    // encoding of the source.
    std::ofstream(osm) << "<osm>"
                          "<node id=\"1\" lat=\"24.48\" lon=\"118.09\"><tag k=\"place\" v=\"city\"/>"
                          "<tag k=\"name\" v=\"\xE5\x8E\xA6\xE9\x96\x80\"/></node>"
                          "<node id=\"2\" lat=\"24.49\" lon=\"118.10\"><tag k=\"place\" v=\"town\"/>"
                          "<tag k=\"name\" v=\"\xE5\x9B\xBD\xE5\x8A\xB4\"/></node>"
                          "<node id=\"3\" lat=\"24.50\" lon=\"118.11\"><tag k=\"place\" v=\"village\"/>"
                          "<tag k=\"name\" v=\"\xCE\xA3\xCF\x80\xCE\xAC\xCF\x81\xCF\x84\xCE\xB7\"/></node>"
                          "</osm>";
    const std::string map = (folder / "places.qvf1").string();
    testing::internal::CaptureStderr();
    Compile({(folder / "JMnedict.xml").string(), osm.string(), map});
    // The log is dropped; the call ends the capture begun above.
    testing::internal::GetCapturedStderr();

    std::vector<std::string> places;
    // The three kinds of place may lie in different layers, so the objects of each layer whose
    // name begins with "place" are gathered into one list.
    for (const auto& [layer, objects] : Layers(map))
        if (layer.starts_with("place"))
            places.insert(places.end(), objects.begin(), objects.end());
    ASSERT_EQ(places.size(), 3u);
    // Sorting gives the failure messages a fixed order. The size asserted above makes the indexes
    // 0 to 2 used below valid.
    std::sort(places.begin(), places.end());
    // Found in the dictionary: its translation. An organisation's name: nothing. A name the
    // dictionary does not hold: the general transliteration (Greek under any locale).
    EXPECT_TRUE(Contains(places, "\xE5\x8E\xA6\xE9\x96\x80|name:en=Xiamen (China)"));
    // Reads as "if it is this name, it has no name:en". The other two places pass through the
    // first half of the condition.
    for (const std::string& place : places)
        EXPECT_TRUE(!place.starts_with("\xE5\x9B\xBD\xE5\x8A\xB4") || place.find("name:en") == std::string::npos)
            << place;
    // Checks just the beginning of the transliteration and leaves the rest of its spelling open.
    EXPECT_TRUE(Contains(places, "name:en=Sp")) << places[0] << "\n" << places[1] << "\n" << places[2];
    std::filesystem::remove_all(folder);
}

} // namespace
