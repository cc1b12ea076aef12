#include "BuilderTestDataBase.h"
#include "CompiledMapFixture.h"
#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/StringMatch.h"
#include "mapdata/MapMetaData.h"
#include "mapdata/MapObject.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"
#include "mapdata/Type1TextIndex.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

constexpr int32_t D = 1 << 20;

// Two layers with a few named objects, written with and without a text index.
struct TNamedMaps
{
    TNamedMaps()
    {
        input.Add("amenity", KMapObjectPoint, {{D / 10, D / 10}}, "Park Avenue");
        input.Add("amenity", KMapObjectPoint, {{D / 8, D / 9}}, "Mill Lane");
        // Its name twice: the index reports the record once for each value.
        input.Add("amenity", KMapObjectPoint, {{D / 7, D / 6}}, "")
            .SetStringAttributes(CString(u"Twice\0alt_name=Twice"s));
        input.Add("amenity", KMapObjectPoint, {{D / 3, D / 3}}, "Far Away");
        input.Add("shop", KMapObjectLine, {{D / 9, D / 9}, {D / 6, D / 7}}, "Park Avenue");
        indexed = WriteBuilderMap(input, strings, "indexed.qvf1", builder, true);
        plain = WriteBuilderMap(input, strings, "plain.qvf1", builder, false);
    }
    ~TNamedMaps()
    {
        std::filesystem::remove(indexed);
        std::filesystem::remove(plain);
    }
    CStringTable strings;
    TBuilderTestDataBase input;
    std::unique_ptr<CLayerBuilder> builder;
    std::string indexed;
    std::string plain;
};

// The labels and layers of the objects a text search hands out, in order.
std::vector<std::string> FindText(CMapDataBase& database, const char* text, const char* layer = nullptr,
                                  const TRect* clip = nullptr, int64_t deadline = INT64_MAX, bool stopAtFirst = false)
{
    std::vector<std::string> found;
    const TFoundObjectCallback callback = [&](std::unique_ptr<CMapObject> object) {
        found.push_back(object->Layer().ToUtf8() + ":" + object->Label().ToUtf8());
        return !stopAtFirst;
    };
    if (layer)
        database.FindLayer(CString(text), callback, KStringMatchExact, CString(layer), {}, clip, deadline);
    else
        database.FindAllLayers(CString(text), callback, KStringMatchExact, {}, clip, deadline);
    return found;
}

std::string Describe(const CMapObject& object)
{
    std::string text = std::to_string(object.Type()) + "|" + object.StringAttributes().ToUtf8();
    for (size_t c = 0; c < object.ContourCount(); c++)
        for (size_t i = 0; i < object.ContourAt(c).PointCount(); i++)
            text += " " + std::to_string(object.ContourAt(c).PointAt(i).x) + "," +
                    std::to_string(object.ContourAt(c).PointAt(i).y);
    return text;
}

} // namespace

TEST(Type1MapDataBase, LoadObject_ByTheIdentifierOfAFoundObject)
{
    TNamedMaps maps;
    CFileInputStream stream(maps.indexed, 65536, 32);
    CType1MapDataBase database(stream, 6);
    size_t loaded = 0;
    for (const char* layer : {"amenity", "shop"})
        for (const auto& object : Search(database, CString(layer), TRect()))
        {
            const std::unique_ptr<CMapObject> again = database.LoadObject(object->Id());
            EXPECT_EQ(Describe(*again), Describe(*object));
            EXPECT_EQ(again->Layer().ToUtf8(), layer);
            EXPECT_EQ(again->Id(), object->Id());
            loaded++;
        }
    EXPECT_EQ(loaded, 5u);
    // Positions outside every object tree are not found.
    for (const uint64_t id : {uint64_t(0), uint64_t(8), uint64_t(stream.Size()), UINT64_MAX})
        EXPECT_EQ(CatchResult([&] { database.LoadObject(id); }), KErrorNotFound) << id;
}

TEST(Type1MapDataBase, FindText_ThroughTheIndexAsWithout)
{
    TNamedMaps maps;
    for (const std::string& path : {maps.indexed, maps.plain})
    {
        SCOPED_TRACE(path);
        CFileInputStream stream(path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        EXPECT_EQ(database.TextIndex() != nullptr, path == maps.indexed);
        const std::multiset<std::string> both = {"amenity:Park Avenue", "shop:Park Avenue"};
        const auto all = FindText(database, "Park Avenue");
        EXPECT_EQ(std::multiset<std::string>(all.begin(), all.end()), both);
        EXPECT_EQ(FindText(database, "Park Avenue", "shop"), (std::vector<std::string>{"shop:Park Avenue"}));
        // One object however many of its values match.
        EXPECT_EQ(FindText(database, "Twice", "amenity"), (std::vector<std::string>{"amenity:Twice"}));
        EXPECT_TRUE(FindText(database, "Park Avenue", "no such layer").empty());
        // A false from the callback ends the layer; the next layer is searched.
        EXPECT_EQ(FindText(database, "Park Avenue", nullptr, nullptr, INT64_MAX, true).size(), 2u);
        // The clip rectangle keeps objects outside it out.
        const TRect nearOrigin(0, 0, D / 5, D / 5);
        EXPECT_TRUE(FindText(database, "Far Away", nullptr, &nearOrigin).empty());
        EXPECT_EQ(FindText(database, "Far Away").size(), 1u);
        // A search whose deadline has passed hands out nothing.
        EXPECT_TRUE(FindText(database, "Park Avenue", nullptr, nullptr, 0).empty());
        // Searches leave the reader ready for ordinary searches.
        EXPECT_EQ(Search(database, CString("amenity"), TRect()).size(), 4u);
    }
}

// Many hits, each object reported twice (label and alt_name) and the names' positions
// arriving interleaved: every object once, also once the positions handed out have been
// merged into the sorted list more than once.
TEST(Type1MapDataBase, FindText_ManyHitsEachObjectOnce)
{
    CStringTable strings;
    TBuilderTestDataBase input;
    for (int32_t i = 0; i < 2500; i++)
    {
        const std::u16string name = u"Main Street " + std::u16string(1, char16_t(u'0' + i % 7));
        input.Add("amenity", KMapObjectPoint, {{D / 10 + (i % 40) * 1000, D / 10 + (i / 40) * 1000}}, "")
            .SetStringAttributes(CString(name + u'\0' + u"alt_name=" + name));
    }
    std::unique_ptr<CLayerBuilder> builder;
    const std::string path = WriteBuilderMap(input, strings, "many.qvf1", builder, true);
    {
        CFileInputStream stream(path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        std::set<uint64_t> ids;
        size_t calls = 0;
        database.FindLayer(
            CString("Main Street"),
            [&](std::unique_ptr<CMapObject> object) {
                ids.insert(object->Id());
                calls++;
                return true;
            },
            KStringMatchPrefix, CString("amenity"), {}, nullptr, INT64_MAX);
        EXPECT_EQ(ids.size(), 2500u);
        EXPECT_EQ(calls, 2500u);
    }
    std::filesystem::remove(path);
}

// A callback that reads the text index again does not pull it from under the running search.
TEST(Type1MapDataBase, FindText_CallbackReloadsTheIndex)
{
    TNamedMaps maps;
    CFileInputStream stream(maps.indexed, 65536, 32);
    CType1MapDataBase database(stream, 6);
    std::multiset<std::string> found;
    database.FindAllLayers(
        CString("Park Avenue"),
        [&](std::unique_ptr<CMapObject> object) {
            found.insert(object->Layer().ToUtf8());
            database.LoadTextIndex(1);
            return true;
        },
        KStringMatchExact, {}, nullptr, INT64_MAX);
    EXPECT_EQ(found, (std::multiset<std::string>{"amenity", "shop"}));
    EXPECT_EQ(database.PreloadDepth(), 1);
    EXPECT_EQ(FindText(database, "Mill Lane"), (std::vector<std::string>{"amenity:Mill Lane"}));
}

TEST(Type1MapDataBase, Clone_OpensTheFileAgain)
{
    TNamedMaps maps;
    CType1MapDataAccessor accessor;
    std::unique_ptr<CMapDataBase> opened = accessor.OpenFile(CString(maps.indexed));
    auto& database = static_cast<CType1MapDataBase&>(*opened);
    database.LoadTextIndex(6);
    database.SetNoClip(false);
    const std::unique_ptr<CMapDataBase> clone = database.Clone();
    const std::unique_ptr<CMapDataBase> shallow = database.Clone(false);
    opened.reset();
    for (CMapDataBase* copy : {clone.get(), shallow.get()})
    {
        EXPECT_FALSE(copy->NoClip());
        const auto found = FindText(*copy, "Mill Lane");
        EXPECT_EQ(found, (std::vector<std::string>{"amenity:Mill Lane"}));
    }
    EXPECT_EQ(static_cast<CType1MapDataBase&>(*clone).PreloadDepth(), 6);
    // Without keeping the depth only the root and its children are in memory.
    const CType1TextIndex& index = *static_cast<CType1MapDataBase&>(*shallow).TextIndex();
    EXPECT_TRUE(index.Root().childrenLoaded);
    for (const auto& child : index.Root().children)
        EXPECT_FALSE(child && child->childrenLoaded && !child->children.empty());

    // A database over a stream its caller keeps has nothing to copy.
    CFileInputStream stream(maps.indexed, 65536, 32);
    CType1MapDataBase borrowed(stream, 6);
    EXPECT_EQ(CatchResult([&] { borrowed.Clone(); }), KErrorUnimplemented);
}

TEST(Type1MapDataBase, RouteTableReaderAndCacheLimit)
{
    TNamedMaps maps;
    CFileInputStream stream(maps.plain, 65536, 32);
    CType1MapDataBase database(stream, 6);
    // The map has no route table: every kind gives none, in range or not.
    for (const int32_t kind : {9, 10, 11, 12, 18, 19})
        EXPECT_FALSE(database.RouteTableReader(kind)) << kind;
    EXPECT_EQ(database.SetCacheSize(-5), -5);
    EXPECT_EQ(database.SetCacheSize(1000000), 1000000);
}

// A 7.1 map with only section 0 and an A* route table in two parts (sections 10 and 12);
// section 13 is listed at position 0. Header flags: driving side known, heights used.
TEST(Type1MapDataBase, RouteTableReader_AtTheListedSection)
{
    std::vector<uint8_t> bytes;
    auto put = [&](uint64_t value, int width) {
        for (int i = width - 1; i >= 0; i--)
            bytes.push_back(uint8_t(value >> (8 * i)));
    };
    bytes = {'Q', 'V', 'f', '1'};
    put(7, 2), put(1, 2), put(4, 1), put(KMapFlagDrivingSideKnown | KMapFlagRouteTableUsesHeights, 4);
    const uint64_t global = 13 + 2 + 4 * 6, aStar = global + 47, secondPart = aStar + 4;
    put(4, 2);
    put(KSectionGlobalInfo, 2), put(global, 4), put(KSectionRouteAStar, 2), put(aStar, 4);
    put(KSectionRouteAStarSecondPart, 2), put(secondPart, 4), put(KSectionRouteTurnExpanded, 2), put(0, 4);
    put(1, 1), put(0, 1), put(0, 1), put(708, 2), put(28, 2);
    for (const int32_t value : {0, 0, 1000, 1000})
        put(uint32_t(value), 4);
    put(0, 4), put(2, 1), put(0, 1), put(1, 1), put(1, 1);
    put(0, 8), put(0, 8);
    ASSERT_EQ(bytes.size(), aStar);
    put(0x0A0A0A0A, 4), put(0x0C0C0C0C, 4);

    TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
    CType1MapDataBase database(stream, 6);
    EXPECT_EQ(database.MetaData()->routeTableKind, KSectionRouteAStar);
    EXPECT_TRUE(database.DrivingSideKnown());
    EXPECT_TRUE(database.HasTerrainHeightLayer());
    EXPECT_FALSE(database.MetaData()->driveOnLeft);
    struct TCase
    {
        int32_t kind;
        int64_t position; // 0: no reader
        uint32_t firstWord;
    };
    for (const TCase& c : {TCase{9, 0, 0}, TCase{KSectionRouteAStar, int64_t(aStar), 0x0A0A0A0A},
                           TCase{KSectionRouteContractionHierarchy, 0, 0},
                           TCase{KSectionRouteAStarSecondPart, int64_t(secondPart), 0x0C0C0C0C},
                           TCase{KSectionRouteTurnExpanded, 0, 0}, TCase{19, 0, 0}})
    {
        SCOPED_TRACE(c.kind);
        TDataInputStream* reader = database.RouteTableReader(c.kind);
        ASSERT_EQ(reader != nullptr, c.position != 0);
        if (!reader)
            continue;
        EXPECT_EQ(reader->Position(), c.position);
        EXPECT_EQ(reader->ReadUint32(), c.firstWord);
    }
}
