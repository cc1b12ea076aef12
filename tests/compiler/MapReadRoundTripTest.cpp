#include "BuilderTestDataBase.h"
#include "CompiledMapFixture.h"
#include "base/FileInputStream.h"
#include "compiler/LayerBuilder.h"
#include "compiler/MapFileWriter.h"
#include "compiler/ObjectRecord.h"
#include "geometry/Projection.h"
#include "import/OsmDataBase.h"
#include "import/StandardImportRules.h"
#include "base/MemoryArena.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/StringTable.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapObject.h"
#include "mapdata/Type1TextIndex.h"
#include "base/StringMatch.h"

#include "StandardOsmImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Galdrimon;

namespace
{

// What must survive writing and reading: type, integer attribute, label, the attributes
// (in any order: coded ones move to the end of the text), and the geometry (map units
// written as they were projected, so exactly).
std::string Describe(int32_t type, uint32_t integerAttribute, const std::u16string& attributes, const MPath& path)
{
    std::vector<std::u16string> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= attributes.size(); i++)
        if (i == attributes.size() || attributes[i] == 0)
        {
            pieces.push_back(attributes.substr(start, i - start));
            start = i + 1;
        }
    std::sort(pieces.begin() + 1, pieces.end());
    std::string text = std::to_string(type) + "/" + std::to_string(integerAttribute);
    for (const std::u16string& p : pieces)
        text += "|" + CString(p).ToUtf8();
    for (size_t c = 0; c < path.ContourCount(); c++)
    {
        const TContour contour = path.ContourAt(c);
        text += ";";
        // A polygon's ring is stored without repeating its first point.
        size_t n = contour.PointCount();
        if (type == KMapObjectPolygon && n > 1 && contour.PointAt(n - 1) == contour.PointAt(0))
            n--;
        for (size_t i = 0; i < n; i++)
            text += std::to_string(contour.PointAt(i).x) + "," + std::to_string(contour.PointAt(i).y) + " ";
    }
    return text;
}

TRect Box(const MPath& path)
{
    TRect box = path.Bounds();
    if (box.maxX == box.minX)
        box.maxX++;
    if (box.maxY == box.minY)
        box.maxY++;
    return box;
}

} // namespace

// Every extract, compiled with the built-in rules, reads back object for object: once as
// heap objects and once, with an object arena set, as arena objects.
class MapReadRoundTrip_Extract : public testing::TestWithParam<const char*>
{
};

TEST_P(MapReadRoundTrip_Extract, EveryObjectIsFoundAgain)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/" + GetParam();
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    TStandardOsmImport imported(osm);
    CStringTable& strings = imported.strings;
    COsmDataBase* input = imported.database.get();
    std::unique_ptr<CLayerBuilder> built;
    const std::string path = WriteBuilderMap(*input, strings, "extract.qvf1", built, true);
    CLayerBuilder& builder = *built;

    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    ASSERT_EQ(database.LayerCount(), builder.Layers().size());
    const TRect extent = database.Extent();
    const TRect area(extent.minX + (extent.maxX - extent.minX) / 3, extent.minY + (extent.maxY - extent.minY) / 3,
                     extent.minX + (extent.maxX - extent.minX) / 2, extent.minY + (extent.maxY - extent.minY) / 2);
    size_t total = 0;
    CMemoryArena arena;
    for (size_t i = 0; i < builder.Layers().size(); i++)
    {
        const CBuilderLayer& layer = *builder.Layers()[i];
        SCOPED_TRACE(layer.Name()->ToUtf8());
        std::multiset<std::string> written;
        size_t inArea = 0;
        layer.Root().Walk([&](const CLayerTreeNode& node) {
            for (TObjectIndex index : node.Objects())
            {
                CMapObject& object = *builder.ObjectTable().Object(index);
                TCodeList** list = object.CodeList();
                const std::u16string text = list && *list ? strings.CodeListToText(*list, true).ToUtf16String()
                                                          : object.StringAttributes().ToUtf16String();
                written.insert(Describe(object.Type(), object.IntegerAttribute(), text, object));
                inArea += Box(object).Intersects(area);
            }
        });
        for (const bool inArena : {false, true})
        {
            SCOPED_TRACE(inArena ? "arena objects" : "heap objects");
            database.SetObjectArena(inArena ? &arena : nullptr);
            database.ArenaChanged();
            std::multiset<std::string> read;
            for (const auto& object : Search(database, *layer.Name(), TRect()))
            {
                read.insert(Describe(object->Type(), object->IntegerAttribute(),
                                     object->StringAttributes().ToUtf16String(), *object));
                // Heap objects share the database's projection; arena objects leave it to
                // the database.
                if (inArena)
                    ASSERT_TRUE(dynamic_cast<CType1StackMapObject*>(object.get()));
                else
                    ASSERT_EQ(object->Projection(), database.Projection());
            }
            EXPECT_EQ(read.size(), written.size());
            if (read != written)
            {
                std::vector<std::string> onlyRead, onlyWritten;
                std::set_difference(read.begin(), read.end(), written.begin(), written.end(),
                                    std::back_inserter(onlyRead));
                std::set_difference(written.begin(), written.end(), read.begin(), read.end(),
                                    std::back_inserter(onlyWritten));
                ADD_FAILURE() << onlyRead.size() << " differ; read: "
                              << (onlyRead.empty() ? "" : onlyRead[0].substr(0, 300))
                              << "\nwritten: " << (onlyWritten.empty() ? "" : onlyWritten[0].substr(0, 300));
            }
            EXPECT_EQ(Search(database, *layer.Name(), area).size(), inArea);
            if (inArena)
                total += read.size();
        }
    }
    database.SetObjectArena(nullptr);
    database.ArenaChanged();
    EXPECT_GT(total, 200u);

    // A text search hands out every object the index points to, once, however often the
    // index names it (a name matching both as label and as the name attribute, say).
    ASSERT_TRUE(database.TextIndex());
    for (size_t i = 0; i < database.LayerCount(); i++)
        for (const char* text : {"a", "b", "c", "h", "l", "m", "p", "r", "s", "v", "\xD1\x83", "\xD0\xBF"})
        {
            std::set<uint64_t> positions;
            const uint32_t layerNumber = uint32_t(i);
            database.TextIndex()->Find(
                [&](uint64_t position) { positions.insert(position); },
                database.Reader(), CString(text), KStringMatchPrefix, &layerNumber, 1, nullptr);
            std::vector<uint64_t> ids;
            database.FindLayer(
                CString(text),
                [&](std::unique_ptr<CMapObject> object) {
                    ids.push_back(object->Id());
                    return true;
                },
                KStringMatchPrefix, *database.LayerName(i), {}, nullptr, INT64_MAX);
            EXPECT_EQ(ids.size(), positions.size()) << text;
            EXPECT_EQ(std::set<uint64_t>(ids.begin(), ids.end()), positions) << text;
        }

    EXPECT_GT(arena.BlockCount(), 0u);
    std::filesystem::remove(path);
}

INSTANTIATE_TEST_SUITE_P(Extracts, MapReadRoundTrip_Extract,
                         testing::Values("monaco-2021-04-21.osm", "moscow-ostankino-small.osm",
                                         "moscow-ostankino-api-unordered.osm"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Records of a tree node are stored in increasing order of their integer attribute: once
// one lies above what the query's tests can match, the rest of the node is not read. The
// record after it is made unreadable to show that.
TEST(MapReadRoundTrip, IntegerAttributeAboveTheBoundEndsTheNode)
{
    CStringTable strings;
    TBuilderTestDataBase input;
    for (const uint32_t attribute : {0x40000u, 0x10000u, 0x30000u, 0x20000u})
        input.Add("amenity", KMapObjectPoint, {{1000 + int32_t(attribute >> 12), 1000}}, "p")
            .SetIntegerAttribute(attribute);
    std::unique_ptr<CLayerBuilder> builder;
    const std::string path = WriteBuilderMap(input, strings, "bound.qvf1", builder);
    uint64_t last = 0;
    {
        CFileInputStream stream(path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        for (const auto& object : Search(database, CString("amenity"), TRect()))
            if (object->IntegerAttribute() == 0x40000)
                last = object->Id();
    }
    ASSERT_NE(last, 0u);
    {
        // A record length running far past the end of the file.
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(std::streamoff(last));
        file.write("\xFF\xFF\xFF\xFF", 4);
    }

    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    std::vector<CMapAttributeTest> tests(1);
    tests[0].SetFromStyle(TText(u"Type <= #20000"));
    CMapAttributeTestList list;
    list.Reference(tests);
    ASSERT_EQ(list.HighestAttributeBound(), 0x20000);
    const CString layer("amenity");
    TLayerQuery query;
    query.layer = &layer;
    query.tests = &list;
    std::unique_ptr<CMapDataContext> context = database.NewContext();
    std::vector<uint32_t> found;
    ASSERT_TRUE(context->Start(query));
    while (std::unique_ptr<CMapObject> object = context->NextObject())
        found.push_back(object->IntegerAttribute());
    EXPECT_EQ(found, (std::vector<uint32_t>{0x10000, 0x20000}));
    // Without a bound the broken record is read, and refused as corrupt.
    EXPECT_EQ(CatchResult([&] {
                  for (const auto& object : Search(database, layer, TRect()))
                      (void)object;
              }),
              KErrorCorrupt);
    std::filesystem::remove(path);
}

// A vertical line on the map's east edge and a horizontal one on its north edge have boxes
// that start on the extent's maximum x or y: a whole-layer search must still hand them out
// (it starts from the tree's root, the extent grown by one unit).
TEST(MapReadRoundTrip, WholeLayerSearchFindsObjectOnExtentMaximum)
{
    constexpr int32_t D = 1 << 21;
    CStringTable strings;
    TBuilderTestDataBase input;
    input.Add("amenity", KMapObjectPoint, {{D / 10, D / 10}}, "low corner");
    input.Add("amenity", KMapObjectPoint, {{D / 5, D / 5}}, "high corner");
    input.Add("amenity", KMapObjectLine, {{D / 4, D / 10}, {D / 4, D / 7}}, "east edge");
    input.Add("amenity", KMapObjectLine, {{D / 9, D / 4}, {D / 6, D / 4}}, "north edge");
    input.Add("amenity", KMapObjectPoint, {{D / 7, D / 6}}, "inside");
    std::unique_ptr<CLayerBuilder> builder;
    const std::string path = WriteBuilderMap(input, strings, "corner.qvf1", builder);

    CFileInputStream stream(path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    std::set<std::string> labels;
    for (const auto& object : Search(database, CString("amenity"), TRect()))
        labels.insert(object->Label().ToUtf8());
    EXPECT_EQ(labels, (std::set<std::string>{"low corner", "high corner", "inside", "east edge", "north edge"}));
    std::filesystem::remove(path);
}
