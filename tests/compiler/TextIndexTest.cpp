#include "compiler/TextIndexBuilder.h"

#include "base/DataInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/ThreadPool.h"
#include "compiler/OutputFile.h"
#include "geometry/Outline.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1TextIndex.h"

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <set>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

struct TValue
{
    size_t layer;
    const char* key;
    const char* text;
    uint64_t position;
};

// Shortens "street" to "st", as an abbreviation dictionary would.
void AbbreviateStreet(MString& text)
{
    const std::u16string_view view = text.View();
    const size_t at = view.find(u"street");
    if (at != std::u16string_view::npos)
        text.Replace(at, at + 6, u"st", 2);
}

class TextIndexTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = (std::filesystem::path(::testing::TempDir()) /
                  (std::string("galdrimon_textindex_") + info->name() + "_" + std::to_string(getpid())))
                     .string();
    }
    void TearDown() override { std::filesystem::remove(m_path); }

    // Writes three marker bytes and then the index of the values; returns the file's bytes.
    std::vector<uint8_t> WriteIndex(const std::vector<TValue>& values, int mode, unsigned width = 4,
                                    TTextAbbreviator abbreviator = nullptr)
    {
        {
            CTextIndexBuilder builder(std::move(abbreviator), mode);
            for (const TValue& v : values)
                builder.AddText(CString(v.text), CString(v.key), v.layer, v.position);
            COutputFile file(CString(m_path), width, false, false, nullptr);
            file.WriteBytes("abc", 3);
            EXPECT_EQ(builder.Write(file), 0u);
        }
        std::ifstream in(m_path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }

    std::string m_path;
};

// Searches an index held in memory and collects the positions found; a search must hand out
// each position once.
class TIndexFixture
{
public:
    // Keeps its own copy of the bytes: callers often pass a temporary.
    TIndexFixture(std::vector<uint8_t> bytes, bool wide = false, int preload = 6)
        : m_bytes(std::move(bytes)), m_source(m_bytes.data(), int64_t(m_bytes.size())),
          m_reader(wide ? std::unique_ptr<TDataInputStream>(new TType1Reader5ByteFilePos(m_source))
                        : std::make_unique<TDataInputStream>(m_source))
    {
        m_reader->Seek(3);
        m_index = std::make_unique<CType1TextIndex>(*m_reader, preload);
    }

    std::set<uint64_t> Find(const char* query, TStringMatchMethod method, const std::vector<uint32_t>* layers = nullptr,
                            const std::vector<CString>* names = nullptr)
    {
        std::set<uint64_t> found;
        static const uint32_t noLayer = 0;
        const uint32_t* layerList = !layers ? nullptr : layers->empty() ? &noLayer : layers->data();
        m_index->Find([&](uint64_t p) { EXPECT_TRUE(found.insert(p).second) << "position " << p << " repeated"; },
                      *m_reader, CString(query), method, layerList, layers ? layers->size() : 0, names);
        return found;
    }

    CType1TextIndex& Index() { return *m_index; }
    TDataInputStream& Reader() { return *m_reader; }

private:
    std::vector<uint8_t> m_bytes;
    TMemoryInputStream m_source;
    std::unique_ptr<TDataInputStream> m_reader;
    std::unique_ptr<CType1TextIndex> m_index;
};

const std::vector<TValue> KSampleValues = {
    {0, "", "Main Street", 100},
    {0, "", "Münchener Straße", 200},
    {1, "name", "Berlin", 300},
    {1, "", "Hamburg", 400},
    {1, "", "Hamburger Hafen", 500},
    {1, "name:de", "Köln", 600},
    {2, "", "a b c", 800},
};

} // namespace

TEST_F(TextIndexTest, Write_EmptyIndexHasBareRoot)
{
    const std::vector<uint8_t> bytes = WriteIndex({}, KTextIndexFull);
    const std::vector<uint8_t> expected = {'a', 'b', 'c', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(bytes, expected);
    TIndexFixture fixture(bytes);
    EXPECT_TRUE(fixture.Index().TotalsPresent());
    EXPECT_EQ(fixture.Index().Root().TotalPositions(), 0u);
    EXPECT_TRUE(fixture.Find("a", KStringMatchPrefix).empty());
}

TEST_F(TextIndexTest, Write_KeysInOrderOfFirstUseAndRepeatsOnce)
{
    const std::vector<uint8_t> bytes =
        WriteIndex({{0, "ref", "12", 40}, {0, "name", "x", 50}, {0, "ref", "13", 60}, {0, "", "x", 50}}, KTextIndexValues);
    TIndexFixture fixture(bytes);
    ASSERT_EQ(fixture.Index().Keys().size(), 2u);
    EXPECT_EQ(fixture.Index().Keys()[0], "ref");
    EXPECT_EQ(fixture.Index().Keys()[1], "name");
    EXPECT_EQ(fixture.Index().Root().TotalPositions(), 4u);
    const std::vector<CString> names = {CString("name"), CString("")};
    EXPECT_EQ(fixture.Find("x", KStringMatchExact, nullptr, &names), (std::set<uint64_t>{50}));
}

TEST_F(TextIndexTest, Builder_AbbreviatedWordsAndPairs)
{
    CTextIndexBuilder builder(AbbreviateStreet, KTextIndexFull);
    builder.AddText(CString("High Street"), CString(), 3, 10);
    builder.AddText(CString("a b c"), CString(), 3, 11);
    // High Street: the value, high, street, high st, st (high twice is one entry);
    // a b c: the value, a, a b, b, b c, c and the pair a c.
    EXPECT_EQ(builder.EntryCount(), 5u + 7u);
    builder.Build();
    EXPECT_EQ(builder.Root().total, 6u + 7u);
}

TEST_F(TextIndexTest, AddObject_SkipsHiddenKeysAndEmptyValues)
{
    CBasicMapObject object(MakeLayerName("roads"), KMapObjectLine, nullptr, 77);
    object.WritableStringAttributes()->Set(CString(u"Ring\0_p=secret\0ref=\0name=Ring Road"s));
    CTextIndexBuilder builder(nullptr, KTextIndexValues);
    builder.AddObject(2, object);
    EXPECT_EQ(builder.EntryCount(), 2u);
    EXPECT_EQ(builder.KeyCount(), 1u) << "only name gets a number";
    builder.Build();
    EXPECT_EQ(builder.Root().total, 2u);
}

TEST_F(TextIndexTest, Builder_LongValueAddsFirstSixteenWordsOnce)
{
    std::string text;
    for (int i = 0; i < 17; i++)
        text += "w" + std::to_string(i) + " ";
    text.pop_back();
    CTextIndexBuilder builder(nullptr, KTextIndexFull);
    builder.AddText(CString(text), CString(), 0, 1);
    // Phrases from word i: 16 for i = 0 (the whole value excluded), 17 - i after that;
    // pairs: 15 * 16 / 2 = 120; plus the value itself. All distinct.
    size_t phrases = 16;
    for (size_t i = 1; i < 17; i++)
        phrases += 17 - i;
    EXPECT_EQ(builder.EntryCount(), 1 + phrases + 120);
}

TEST_F(TextIndexTest, Find_MatchMethods)
{
    struct TCase
    {
        const char* query;
        TStringMatchMethod method;
        int mode;
        std::set<uint64_t> expected;
    };
    const TStringMatchMethod fuzzy{TStringMatchMethod::KFuzzy};
    const TCase cases[] = {
        {"main", KStringMatchExact, KTextIndexFull, {100}},
        {"main", KStringMatchExact, KTextIndexValues, {}},
        {"mai", KStringMatchPrefix, KTextIndexValues, {100}},
        {"MAIN STREET", KStringMatchExact, KTextIndexValues, {100}},
        {"ham", KStringMatchPrefix, KTextIndexFull, {400, 500}},
        {"hamburger", KStringMatchExact, KTextIndexFull, {500}},
        {"hafen", KStringMatchExact, KTextIndexValues, {}},
        {"hamburg", KStringMatchExact, KTextIndexValues, {400}},
        {"munchener", KStringMatchFoldAccents, KTextIndexFull, {200}},
        {"munchener", KStringMatchExact, KTextIndexFull, {}},
        {"koln", KStringMatchFoldAccents, KTextIndexFull, {600}},
        {"Main-Street!", TStringMatchMethod(TStringMatchMethod::KIgnoreSymbols, TStringMatchMethod::KIgnoreWhiteSpace),
         KTextIndexValues, {100}},
        {"a c", KStringMatchExact, KTextIndexFull, {800}},
        // Fuzzy: 3 letters exact, 4 to 6 one error, 7 or more two.
        {"hax", fuzzy, KTextIndexValues, {}},
        {"berlon", fuzzy, KTextIndexValues, {300}},
        {"barlon", fuzzy, KTextIndexValues, {}},
        {"hmaburg", fuzzy, KTextIndexValues, {400}},
        {"hamxyrg", fuzzy, KTextIndexValues, {400}},
        {"hambxrk", fuzzy, KTextIndexValues, {400}},
        {"hxmbxrk", fuzzy, KTextIndexValues, {}},
        // An inserted letter early in the query is still one error.
        {"haammburg", fuzzy, KTextIndexValues, {400}},
        {"hamburgr hafen", TStringMatchMethod(TStringMatchMethod::KFuzzy, TStringMatchMethod::KPrefix),
         KTextIndexValues, {500}},
        {"", KStringMatchPrefix, KTextIndexFull, {}},
        {"!!", TStringMatchMethod(TStringMatchMethod::KIgnoreSymbols, TStringMatchMethod::KPrefix), KTextIndexFull, {}},
    };
    // Without preloading every node is read by the searches that reach it and kept for later
    // ones: a second pass over the cases meets the kept nodes and must find the same.
    for (const int mode : {KTextIndexValues, KTextIndexFull})
        for (const int preload : {6, 0})
        {
            TIndexFixture fixture(WriteIndex(KSampleValues, mode), false, preload);
            for (int pass = 0; pass < 2; pass++)
                for (const TCase& c : cases)
                {
                    if (c.mode != mode)
                        continue;
                    SCOPED_TRACE(std::string(c.query) + " method " + std::to_string(c.method.Flags()) + " mode " +
                                 std::to_string(mode) + " preload " + std::to_string(preload) + " pass " +
                                 std::to_string(pass));
                    EXPECT_EQ(fixture.Find(c.query, c.method), c.expected);
                }
        }
}

// A record whose texts match at several places (its whole value and words of it, several
// attributes, a fuzzy query close to several of its texts) is handed out once by a search.
TEST_F(TextIndexTest, Find_EachRecordOnce)
{
    const std::vector<TValue> values = {
        {0, "", "Camí de Camp Camí", 100},     {0, "name:ca", "Camí de Camp Camí", 100},
        {0, "alt_name", "Camí Vell", 100},      {0, "", "Camí Ral", 200},
        {0, "name:es", "Camino Real", 200},     {1, "", "Camí", 300},
    };
    const TStringMatchMethod fuzzy{TStringMatchMethod::KFuzzy};
    const TStringMatchMethod fuzzyPrefix{TStringMatchMethod::KFuzzy, TStringMatchMethod::KPrefix};
    const struct
    {
        const char* query;
        TStringMatchMethod method;
        std::set<uint64_t> expected;
    } cases[] = {
        {"cam", KStringMatchPrefix, {100, 200, 300}},
        {"camí", KStringMatchExact, {100, 200, 300}},
        {"cami", KStringMatchFoldAccents, {100, 200, 300}},
        {"camí", fuzzy, {100, 200, 300}},
        {"camí", fuzzyPrefix, {100, 200, 300}},
        {"c", TStringMatchMethod(TStringMatchMethod::KIgnoreSymbols, TStringMatchMethod::KPrefix), {100, 200, 300}},
    };
    for (const int mode : {KTextIndexValues, KTextIndexFull})
    {
        TIndexFixture fixture(WriteIndex(values, mode));
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.query) + " method " + std::to_string(c.method.Flags()) + " mode " +
                         std::to_string(mode));
            const std::set<uint64_t> found = fixture.Find(c.query, c.method);
            // The whole index in full mode; the values that begin with the query otherwise.
            if (mode == KTextIndexFull || c.method.HasAny(TStringMatchMethod::KPrefix))
            {
                EXPECT_EQ(found, c.expected);
            }
        }
        const std::vector<uint32_t> firstLayer = {0};
        EXPECT_EQ(fixture.Find("ca", KStringMatchPrefix, &firstLayer), (std::set<uint64_t>{100, 200}));
    }
}

TEST_F(TextIndexTest, Find_LayersAndAttributes)
{
    struct TCase
    {
        const char* query;
        std::vector<uint32_t> layers;
        std::vector<const char*> names;
        std::set<uint64_t> expected;
    };
    const TCase cases[] = {
        {"berlin", {1}, {}, {300}},
        {"berlin", {0, 2}, {}, {}},
        {"berlin", {1}, {"name", ""}, {300}},
        {"berlin", {}, {""}, {}},
        {"berlin", {}, {"ref"}, {}},
        {"köln", {}, {"name:*"}, {600}},
        {"köln", {}, {"name"}, {}},
        {"main street", {0}, {""}, {100}},
        {"main street", {0x10000}, {}, {}},
    };
    TIndexFixture fixture(WriteIndex(KSampleValues, KTextIndexFull));
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.query);
        std::vector<CString> names;
        for (const char* n : c.names)
            names.emplace_back(n);
        EXPECT_EQ(fixture.Find(c.query, KStringMatchExact, c.layers.empty() ? nullptr : &c.layers, &names), c.expected);
    }
    const std::vector<uint32_t> none;
    EXPECT_TRUE(fixture.Find("berlin", KStringMatchExact, &none).empty());
}

TEST_F(TextIndexTest, Find_ListedValueStartsGiveTheTreeWalksPositionsInOrder)
{
    // Layers and attributes sharing first letters; layer 4 has one attribute whose values
    // all begin with "st", so its values begin inside the node that holds its numbers.
    const std::vector<TValue> values = {
        {0, "", "Main Street", 100},    {0, "name", "Market", 110},     {0, "ref", "M1", 120},
        {0, "", "a", 130},              {1, "", "Market Hall", 200},    {1, "name", "Main", 210},
        {1, "name:de", "Marktplatz", 220}, {1, "name:fr", "Marché", 230}, {2, "", "Main Street", 300},
        {2, "ref", "A1", 310},          {4, "name", "Stadium", 400},    {4, "name", "Station", 410},
        {4, "name", "Street Market", 420}, {5, "", "Market", 500},     {5, "", "Main", 510},
    };
    const std::vector<uint8_t> bytes = WriteIndex(values, KTextIndexFull);
    TIndexFixture listed(bytes, false, 6);
    TIndexFixture walked(bytes, false, 1);
    ASSERT_TRUE(listed.Index().ValueStartsListed());
    EXPECT_GT(listed.Index().ValueStartCount(), 0u);
    EXPECT_FALSE(walked.Index().ValueStartsListed()) << "value places below the preloaded levels are not listed";

    const std::vector<uint32_t> allLayers = {0, 1, 2, 3, 4, 5};
    const std::vector<uint32_t> unordered = {5, 1, 0};
    const std::vector<uint32_t> fourOnly = {4};
    const std::vector<CString> label = {CString("")};
    const std::vector<CString> nameAndLabel = {CString("name"), CString("")};
    const std::vector<CString> nameKeys = {CString("name:*")};
    struct TLayers
    {
        const char* name;
        const std::vector<uint32_t>* list;
    } const layerLists[] = {{"any layer", nullptr}, {"all layers", &allLayers}, {"5, 1, 0", &unordered},
                            {"4", &fourOnly}};
    struct TNames
    {
        const char* name;
        const std::vector<CString>* list;
    } const nameLists[] = {{"any attribute", nullptr}, {"label", &label}, {"name and label", &nameAndLabel},
                           {"name:*", &nameKeys}};
    auto find = [](TIndexFixture& fixture, const char* query, TStringMatchMethod method,
                   const std::vector<uint32_t>* layers, const std::vector<CString>* names, size_t stopAfter) {
        std::vector<uint64_t> found;
        fixture.Index().Find(
            [&](uint64_t p) {
                found.push_back(p);
                if (found.size() == stopAfter)
                    fixture.Index().Stop();
            },
            fixture.Reader(), CString(query), method, layers ? layers->data() : nullptr, layers ? layers->size() : 0,
            names);
        return found;
    };
    size_t nonEmpty = 0;
    for (const char* query : {"main", "market", "mar", "m", "main street", "st", "street", "stadium", "a", "a1", "z"})
        for (const TStringMatchMethod method : {KStringMatchExact, KStringMatchPrefix})
            for (const TLayers& layers : layerLists)
                for (const TNames& names : nameLists)
                    for (const size_t stopAfter : {size_t(0), size_t(2)})
                    {
                        SCOPED_TRACE(std::string(query) + (method.Flags() ? " prefix, " : " exact, ") + layers.name +
                                     ", " + names.name + (stopAfter ? ", stopped after 2" : ""));
                        const std::vector<uint64_t> expected =
                            find(walked, query, method, layers.list, names.list, stopAfter);
                        EXPECT_EQ(find(listed, query, method, layers.list, names.list, stopAfter), expected);
                        nonEmpty += !expected.empty();
                    }
    EXPECT_GT(nonEmpty, 100u);
}

TEST_F(TextIndexTest, Find_StopFlagEndsSearch)
{
    TIndexFixture fixture(WriteIndex(KSampleValues, KTextIndexFull), false, 0);
    int calls = 0;
    fixture.Index().Find(
        [&](uint64_t) {
            calls++;
            fixture.Index().Stop();
        },
        fixture.Reader(), CString("h"), KStringMatchPrefix, nullptr, 0, nullptr);
    EXPECT_EQ(calls, 1);
    // The next search clears the flag.
    EXPECT_EQ(fixture.Find("h", KStringMatchPrefix), (std::set<uint64_t>{400, 500}));
}

TEST_F(TextIndexTest, Find_WidePositionsAndNodesReadOnDemand)
{
    std::vector<TValue> values = KSampleValues;
    for (TValue& v : values)
        v.position += 0x100000000ull;
    for (const int preload : {0, 1, 6})
    {
        SCOPED_TRACE(preload);
        TIndexFixture fixture(WriteIndex(values, KTextIndexFull, 5), true, preload);
        EXPECT_EQ(fixture.Find("ham", KStringMatchPrefix), (std::set<uint64_t>{0x100000000ull + 400, 0x100000000ull + 500}));
        EXPECT_EQ(fixture.Find("hamburk", TStringMatchMethod(TStringMatchMethod::KFuzzy)),
                  (std::set<uint64_t>{0x100000000ull + 400}));
    }
}

TEST_F(TextIndexTest, AppendTextIndex_IndexesEveryLayerOfTheDataBase)
{
    CMemoryMapDataBase db;
    struct TObject
    {
        const char* layer;
        TPoint point;
        std::u16string attributes;
    };
    // One object sits on the extent's maximum corner: a whole-layer search must still find it.
    const TObject objects[] = {
        {"roads", TPoint(0, 0), u"Ring Road"},
        {"towns", TPoint(100, 50), u"Monaco"},
        {"towns", TPoint(-20, 7), u"Fontvieille\0name:fr=Fontvieille\0_p=x"s},
    };
    std::vector<uint64_t> ids;
    for (const TObject& o : objects)
    {
        uint64_t id = 0;
        COutline outline;
        outline.AppendContour().AppendPoint(TOutlinePoint(o.point));
        db.InsertObject(KMapObjectPoint, CString(o.layer), outline, CString(o.attributes), 0, id, false);
        ids.push_back(id);
    }
    db.RefreshLayers();
    {
        std::ofstream(m_path, std::ios::binary).write("abc", 3);
    }
    const int64_t position = AppendTextIndex(CString(m_path), 5, db, nullptr, KTextIndexFull);
    EXPECT_EQ(position, 3);
    std::ifstream in(m_path, std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
    TIndexFixture fixture(bytes, true);
    const std::vector<uint32_t> towns = {uint32_t(db.LayerIndex(CString("towns")))};
    EXPECT_EQ(fixture.Find("monaco", KStringMatchExact, &towns), (std::set<uint64_t>{ids[1]}));
    EXPECT_EQ(fixture.Find("ring", KStringMatchExact), (std::set<uint64_t>{ids[0]}));
    const std::vector<CString> names = {CString("name:*")};
    EXPECT_EQ(fixture.Find("fontvieille", KStringMatchExact, nullptr, &names), (std::set<uint64_t>{ids[2]}));
    EXPECT_EQ(fixture.Index().Keys().size(), 1u);
}

namespace
{

// A database over a memory database's store whose searches of some layers fail with a
// code, and whose clones (sharing the store) are counted.
class TFailingDataBase : public CMapDataBase
{
public:
    TFailingDataBase(std::unique_ptr<CMapDataBase> inner, std::map<std::string, uint32_t> failures,
                     std::atomic<int>& clones)
        : m_inner(std::move(inner)), m_failures(std::move(failures)), m_clones(clones)
    {
        for (size_t i = 0; i < m_inner->LayerCount(); i++)
            AddLayer(*m_inner->LayerName(i));
    }
    std::unique_ptr<CMapDataBase> Clone() override
    {
        m_clones++;
        return std::make_unique<TFailingDataBase>(m_inner->Clone(), m_failures, m_clones);
    }
    std::unique_ptr<CMapDataContext> NewContext() override { return std::make_unique<TContext>(*this); }

private:
    class TContext : public CMapDataContext
    {
    public:
        explicit TContext(TFailingDataBase& database) : m_database(database) {}
        bool StartQuery() override
        {
            const auto failure = m_database.m_failures.find(Query().layer->ToUtf8());
            if (failure != m_database.m_failures.end())
                throw TResult(failure->second);
            m_inner = m_database.m_inner->NewContext();
            return m_inner->Start(Query());
        }
        std::unique_ptr<CMapObject> NextObject() override { return m_inner->NextObject(); }

    private:
        TFailingDataBase& m_database;
        std::unique_ptr<CMapDataContext> m_inner;
    };

    std::unique_ptr<CMapDataBase> m_inner;
    std::map<std::string, uint32_t> m_failures;
    std::atomic<int>& m_clones;
};

// An ASCII text as UTF-16.
std::u16string Ascii16(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// Labels and attributes of point objects by layer, in layer order.
struct TLayerObjects
{
    std::string layer;
    std::vector<std::u16string> attributes;
};

// Forty layers: layer i meets key k(i mod 5) only from layer 35 on, so keys are first met in
// a later layer, in an order unlike their names; "name" and "ref" are in every layer, with
// values that repeat across layers and words that repeat within a value.
std::vector<TLayerObjects> ManyLayers()
{
    std::vector<TLayerObjects> layers;
    for (int i = 0; i < 40; i++)
    {
        const std::u16string n = Ascii16(std::to_string(i));
        const std::u16string late = i >= 35 ? u"\0k"s + Ascii16(std::to_string(39 - i)) + u"=late value" : u"";
        layers.push_back({"layer" + std::to_string(i),
                          {u"Main Street " + n + u"\0name=Rue de la Rue\0ref=A"s + n, u"Place " + n + late,
                           u"Main Street\0name=Main Street"s}});
    }
    return layers;
}

// Enough entries for the index tree to be built and written in subtrees on several threads:
// a few layers of objects with distinct names of several words each.
std::vector<TLayerObjects> ManyEntries()
{
    std::vector<TLayerObjects> layers;
    for (int i = 0; i < 3; i++)
    {
        TLayerObjects layer{"names" + std::to_string(i), {}};
        for (int j = 0; j < 900; j++)
            layer.attributes.push_back(u"Road " + Ascii16(std::to_string(j * 7 + i)) + u" of Quarter " +
                                       Ascii16(std::to_string(j % 97)) + u"\0ref=R"s + Ascii16(std::to_string(j)));
        layers.push_back(std::move(layer));
    }
    return layers;
}

} // namespace

// The index of a database read on one thread and on several is the same file, keys numbered
// in the order one thread meets them; a failing layer gives the code of the first failing
// layer whatever the threads; copies of the database are bounded by the threads.
TEST_F(TextIndexTest, AppendTextIndex_SameBytesOnAnyNumberOfThreads)
{
    struct TCase
    {
        const char* name;
        std::vector<TLayerObjects> layers;
        std::map<std::string, uint32_t> failures;
        std::vector<std::string> keys;
        uint32_t code;
    };
    const TCase cases[] = {
        {"many layers", ManyLayers(), {}, {"name", "ref", "k4", "k3", "k2", "k1", "k0"}, 0},
        {"key first met in the last layer",
         {{"roads", {u"Ring Road\0ref=A1"s, u"Ring Road"}},
          {"towns", {u"Monaco\0ref=A1"s}},
          {"water", {u"Port\0name:fr=Port Hercule\0ref=P"s}}},
         {},
         {"ref", "name:fr"},
         0},
        {"many entries", ManyEntries(), {}, {"ref"}, 0},
        {"failing layers", ManyLayers(), {{"layer30", 3}, {"layer7", KErrorCorrupt}, {"layer12", 9}}, {}, KErrorCorrupt},
    };
    // The arenas are ordinary blocks, or heap blocks when the heap is said to be in large
    // pages: the same bytes either way.
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> first;
        for (const auto& [threads, heapArenas] : {std::pair(1u, false), std::pair(2u, false), std::pair(8u, false),
                                                   std::pair(1u, true), std::pair(8u, true)})
        {
            SCOPED_TRACE(threads);
            SCOPED_TRACE(heapArenas ? "heap arenas" : "ordinary arenas");
            const Galdrimon::Test::CScopedEnvironment tunables("GLIBC_TUNABLES",
                                                               heapArenas ? "glibc.malloc.hugetlb=1" : nullptr);
            EXPECT_EQ(TextIndexArenaBlockBytes() != 0, heapArenas);
            auto memory = std::make_unique<CMemoryMapDataBase>();
            int x = 0;
            for (const TLayerObjects& layer : c.layers)
                for (const std::u16string& attributes : layer.attributes)
                {
                    uint64_t id = 0;
                    COutline outline;
                    outline.AppendContour().AppendPoint(TOutlinePoint(TPoint(x++, 0)));
                    memory->InsertObject(KMapObjectPoint, CString(layer.layer), outline, CString(attributes), 0, id,
                                         false);
                }
            memory->RefreshLayers();
            std::atomic<int> clones{0};
            TFailingDataBase db(std::move(memory), c.failures, clones);
            {
                std::ofstream(m_path, std::ios::binary).write("abc", 3);
            }
            CThreadPool::Shared().SetSize(threads);
            uint32_t code = 0;
            try
            {
                AppendTextIndex(CString(m_path), 5, db, AbbreviateStreet, KTextIndexFull);
            }
            catch (const TResult& r)
            {
                code = r.Code();
            }
            CThreadPool::Shared().SetSize(0);
            EXPECT_EQ(code, c.code);
            EXPECT_LE(clones, int(threads));
            if (code)
                continue;
            std::ifstream in(m_path, std::ios::binary);
            const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(in), {});
            TIndexFixture fixture(bytes, true);
            std::vector<std::string> keys;
            for (const CString& key : fixture.Index().Keys())
                keys.push_back(key.ToUtf8());
            EXPECT_EQ(keys, c.keys);
            if (first.empty())
                first = bytes;
            EXPECT_EQ(bytes, first);
        }
    }
}

TEST(TextIndexReader, CorruptTreeIsRefused)
{
    struct TCase
    {
        const char* name;
        std::vector<uint8_t> bytes;
        uint32_t code;
    };
    const TCase cases[] = {
        // A root whose child is the root itself.
        {"loop", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 0xFF, 0xFF, 0xFF, 0xFF, 0}, KErrorCorrupt},
        // A child beyond the end of the file.
        {"outside", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 99, 0xFF, 0xFF, 0xFF, 0xFF, 0}, KErrorCorrupt},
        // A position count larger than the data.
        {"truncated", {0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, KErrorEndOfData},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TMemoryInputStream source(c.bytes.data(), int64_t(c.bytes.size()));
        TDataInputStream reader(source);
        try
        {
            CType1TextIndex index(reader, 6);
            ADD_FAILURE() << "no error";
        }
        catch (const TResult& r)
        {
            EXPECT_EQ(r.Code(), c.code);
        }
    }
}

// A chain of nodes far deeper than matching may descend, each node one unit 'a' with one
// position. However deep the caller asks to preload, opening reads no deeper than the limit
// (so it cannot exhaust the stack); a prefix search still reports the whole chain below the
// query, while a query that would have to descend past the limit is refused as corrupt.
TEST(TextIndexReader, DeepChainReportedWithinTheDepthLimit)
{
    const uint32_t levels = 200000;
    std::vector<uint8_t> bytes = {0, 0, 0, 0};
    auto put32 = [&](uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.push_back(uint8_t(v >> shift));
    };
    for (uint32_t i = 0; i < levels; i++)
    {
        bytes.push_back(1);
        bytes.push_back('a');
        put32(1);
        put32(i + 1);
        const bool last = i + 1 == levels;
        put32(last ? 0 : 1);
        if (!last)
            put32(uint32_t(bytes.size() + 4 + (i == 0 ? 4 : 0)));
        if (i == 0)
            put32(0);
    }
    TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
    TDataInputStream reader(source);
    CType1TextIndex index(reader, INT32_MAX);
    size_t reported = 0;
    EXPECT_EQ(CatchResult([&] {
                  index.Find([&](uint64_t) { reported++; }, reader, CString("aaa"), KStringMatchPrefix, nullptr, 0,
                             nullptr);
              }),
              0u);
    // The first two units are the layer and attribute numbers: "aaa" ends at the fifth node.
    EXPECT_EQ(reported, levels - 4);
    const CString deep(std::u16string(CType1TextIndex::KMaxDepth + 10, u'a'));
    EXPECT_EQ(CatchResult([&] {
                  index.Find([](uint64_t) {}, reader, deep, KStringMatchExact, nullptr, 0, nullptr);
              }),
              uint32_t(KErrorCorrupt));
}

// The attribute keys are strings in the file's encoding, UTF-16 as well as UTF-8.
TEST(TextIndexReader, KeysInTheFileEncoding)
{
    const std::vector<uint8_t> bytes = {0, 0, 0, 1, 4, 0, 'n', 0, 'a', 0, 'm', 0, 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    TMemoryInputStream source(bytes.data(), int64_t(bytes.size()));
    TDataInputStream reader(source);
    reader.SetTextEncoding(TDataStream::KTextEncodingUtf16);
    CType1TextIndex index(reader, 6);
    ASSERT_EQ(index.Keys().size(), 1u);
    EXPECT_EQ(index.Keys()[0].ToUtf8(), "name");
}

// Texts met again are found among thousands (the lookup growing several times), whatever
// their length against the hash's four-unit steps and however long a prefix they share;
// after renumbering the lookup is forgotten and a text met again is a new entry.
TEST(TextIndexEntries, RepeatsFoundAmongManyTexts)
{
    const TTextAbbreviator none;
    CTextIndexEntries entries(none, false, nullptr, false);
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < 6000; i++)
    {
        std::u16string text(2, u'\0');
        text += u"abcdefgh"s.substr(0, i % 9);
        for (size_t n = i; n; n /= 26)
            text.push_back(char16_t(u'a' + n % 26));
        texts.push_back(text);
    }
    // Text 0 is the two number units alone.
    for (uint64_t round = 0; round < 2; round++)
        for (size_t i = 0; i < texts.size(); i++)
            entries.AddEntry(texts[i], i * 2 + round);
    ASSERT_EQ(entries.Entries().size(), texts.size());
    for (size_t i = 0; i < texts.size(); i++)
    {
        const auto& entry = entries.Entries()[i];
        ASSERT_EQ(entry.Text(), texts[i]) << i;
        ASSERT_EQ(entry.list.count, 2u) << i;
        EXPECT_EQ(entry.list.positions[0], i * 2) << i;
        EXPECT_EQ(entry.list.positions[1], i * 2 + 1) << i;
    }
    entries.RenumberAndSort({0});
    entries.AddEntry(texts[5], 99);
    entries.AddEntry(texts[5], 100);
    ASSERT_EQ(entries.Entries().size(), texts.size() + 1);
    EXPECT_EQ(entries.Entries().back().Text(), texts[5]);
    EXPECT_EQ(entries.Entries().back().list.count, 2u);
}

// Position lists of many texts growing at different times (the lists given up by one text's
// growth serving another's) each keep every position of their own text, in order.
TEST(TextIndexEntries, GrowingListsKeepTheirOwnPositions)
{
    const TTextAbbreviator none;
    CTextIndexEntries entries(none, false, nullptr, false);
    constexpr size_t KTexts = 40;
    std::vector<std::u16string> texts;
    for (size_t i = 0; i < KTexts; i++)
        texts.push_back(u"\x01\x00"s + char16_t(u'a' + i % 26) + char16_t(u'a' + i / 26));
    // Text i is met at every position p with p % (i % 7 + 1) == 0, so that lists reach
    // different sizes and double in turns.
    std::vector<std::vector<uint64_t>> expected(KTexts);
    for (uint64_t p = 0; p < 700; p++)
        for (size_t i = 0; i < KTexts; i++)
            if (p % (i % 7 + 1) == 0)
            {
                entries.AddEntry(texts[i], p * 100 + i);
                expected[i].push_back(p * 100 + i);
            }
    ASSERT_EQ(entries.Entries().size(), KTexts);
    for (size_t i = 0; i < KTexts; i++)
    {
        const auto& list = entries.Entries()[i].list;
        ASSERT_EQ(std::vector<uint64_t>(list.positions, list.positions + list.count), expected[i]) << i;
    }
}

// Places kept in four bytes while collecting are read back as they were given and stay four
// bytes, sorted, through the renumbering; joining sets widens them into eight-byte positions
// (here beyond 2^32), a text of several sets taking its places set by set. A place beyond 32
// bits is refused rather than cut.
TEST(TextIndexEntries, NarrowPlacesWidenedWhenJoined)
{
    const TTextAbbreviator none;
    CTextIndexEntries first(none, false, nullptr, false);
    CTextIndexEntries second(none, false, nullptr, false);
    first.KeepNarrowPositions();
    second.KeepNarrowPositions();
    const std::u16string a = u"\x01\x00"s + u"a";
    const std::u16string b = u"\x01\x00"s + u"b";
    const std::u16string c = u"\x01\x00"s + u"c";
    // Places met in descending order, so that the renumbering has to sort them.
    for (uint64_t place = 40; place-- > 0;)
        first.AddEntry(place % 3 ? a : b, place);
    for (uint64_t place = 59; place >= 40; place--)
        second.AddEntry(place % 2 ? a : c, place);
    EXPECT_THROW(first.AddEntry(a, uint64_t(1) << 32), std::length_error);
    ASSERT_EQ(first.Entries().size(), 2u);
    const auto& listA = first.Entries()[1].list;
    ASSERT_EQ(listA.count, 26u);
    EXPECT_EQ(first.PositionAt(listA, 0), 38u);
    EXPECT_EQ(first.PositionAt(listA, 25), 1u);

    first.RenumberAndSort({0});
    second.RenumberAndSort({0});
    std::vector<std::vector<uint64_t>> places(3);
    for (const CTextIndexEntries* set : {&first, &second})
        for (const auto& entry : set->Entries())
        {
            ASSERT_GE(entry.Text().size(), 3u);
            for (uint32_t i = 0; i < entry.list.count; i++)
                places[size_t(entry.Text()[2] - u'a')].push_back(set->PositionAt(entry.list, i));
        }
    std::vector<std::vector<uint64_t>> expected(3);
    for (uint64_t place = 0; place < 40; place++)
        expected[place % 3 ? 0 : 1].push_back(place);
    for (uint64_t place = 40; place < 60; place++)
        expected[place % 2 ? 0 : 2].push_back(place);
    EXPECT_EQ(places, expected);

    std::vector<uint64_t> positions;
    for (uint64_t place = 0; place < 60; place++)
        positions.push_back((uint64_t(5) << 32) + place * 1000);
    CTextIndexEntries joined(none, false, nullptr, false);
    joined.MergeSorted({std::span(first.Entries()), std::span(second.Entries())}, &positions);
    first.ReleaseEntries();
    second.ReleaseEntries();
    ASSERT_EQ(joined.Entries().size(), 3u);
    for (size_t t = 0; t < 3; t++)
    {
        const auto& entry = joined.Entries()[t];
        EXPECT_EQ(entry.Text()[2], char16_t(u'a' + t));
        std::vector<uint64_t> want;
        for (const uint64_t place : expected[t])
            want.push_back(positions[place]);
        EXPECT_EQ(std::vector<uint64_t>(entry.list.positions, entry.list.positions + entry.list.count), want) << t;
    }
}

// A set written as a packed run (in pieces of any size) comes back with the same texts and
// places, its keys those of the set it was written from; a run cut short is refused. A set
// emptied afterwards keeps its keys and their first places and collects anew.
TEST(TextIndexEntries, PackedRunComesBackAndEmptiedSetKeepsItsKeys)
{
    const TTextAbbreviator none;
    CTextIndexEntries set(none, true, nullptr, false);
    set.RecordFirstKeyPositions();
    set.KeepNarrowPositions();
    set.AddText(CString("High Street"), CString("name"), 1, 7);
    set.AddText(CString("Mill Lane"), CString(), 1, 9);
    set.AddText(CString("high"), CString("note"), 2, 12);
    set.AddEntry(u"\x03\x00x"s, 12);
    const auto texts = [](const CTextIndexEntries& entries) {
        std::vector<std::pair<std::u16string, std::vector<uint64_t>>> all;
        for (const auto& entry : entries.Entries())
        {
            std::vector<uint64_t> places;
            for (uint32_t i = 0; i < entry.list.count; i++)
                places.push_back(entries.PositionAt(entry.list, i));
            all.emplace_back(std::u16string(entry.Text()), places);
        }
        return all;
    };
    const auto written = texts(set);
    ASSERT_GT(written.size(), 6u);
    for (const size_t piece : {size_t(3), size_t(64), size_t(1) << 16})
    {
        SCOPED_TRACE(piece);
        std::vector<uint8_t> run;
        ASSERT_TRUE(set.Pack(piece, [&](const uint8_t* data, size_t size) {
            EXPECT_LE(size, piece);
            run.insert(run.end(), data, data + size);
            return true;
        }));
        EXPECT_EQ(run.size(), set.PackedBytes());
        CTextIndexEntries back(none, true, &set.Keys(), false);
        back.KeepNarrowPositions();
        ASSERT_TRUE(back.Unpack(run));
        EXPECT_EQ(texts(back), written);
        EXPECT_EQ(&back.Keys(), &set.Keys());
        CTextIndexEntries cut(none, true, nullptr, false);
        cut.KeepNarrowPositions();
        EXPECT_FALSE(cut.Unpack(std::span(run).first(run.size() - 1)));
    }
    EXPECT_FALSE(set.Pack(64, [](const uint8_t*, size_t) { return false; }));

    const size_t held = set.HeldBytes();
    set.ClearEntries();
    EXPECT_TRUE(set.Entries().empty());
    EXPECT_LT(set.HeldBytes(), held);
    ASSERT_EQ(set.Keys().Count(), 2u);
    EXPECT_EQ(set.Keys().EntriesBefore(), (std::vector<size_t>{7, 12}));
    set.AddText(CString("Mill"), CString("note"), 4, 20);
    ASSERT_EQ(set.Entries().size(), 1u);
    EXPECT_EQ(set.Entries()[0].Text(), u"\x04\x02mill"s);
    EXPECT_EQ(set.Keys().Count(), 2u);
}

// A thread's set past its size goes to an unnamed file in TMPDIR and is emptied; the folder
// stays empty, also when the process is killed meanwhile. Where no file can be made the set
// stays in memory.
TEST(TextIndexCollector, SpilledSetsLeaveNothingBehind)
{
    Galdrimon::Test::CTemporaryFolder folder("text-spill");
    const auto collect = [](CTextIndexCollector& collector) -> CTextIndexEntries& {
        collector.BeginMap(TRect(0, 0, 100, 100), nullptr, true, {CString("a")});
        collector.SetSpillBytes(1, 0);
        CTextIndexEntries& set = collector.ThreadSet();
        set.AddText(CString("Mill Lane"), CString(), 0, 3);
        collector.SpillWhenFull(set);
        return set;
    };
    {
        Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", (folder / "missing").c_str());
        CTextIndexCollector collector(TTextAbbreviator(), KTextIndexValues);
        const CTextIndexEntries& set = collect(collector);
        EXPECT_EQ(collector.SpilledRuns(), 0u);
        EXPECT_EQ(set.Entries().size(), 1u);
    }
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    {
        CTextIndexCollector collector(TTextAbbreviator(), KTextIndexValues);
        const CTextIndexEntries& set = collect(collector);
        EXPECT_EQ(collector.SpilledRuns(), 1u);
        EXPECT_TRUE(set.Entries().empty());
        EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    }
    const auto killedWhileSpilled = [&collect] {
        CTextIndexCollector collector(TTextAbbreviator(), KTextIndexValues);
        collect(collector);
        raise(SIGKILL);
    };
    EXPECT_EXIT(killedWhileSpilled(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}
