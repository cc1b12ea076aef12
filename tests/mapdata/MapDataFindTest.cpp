/*
 * Exercises searching a memory database and opening databases through an accessor. The MapDataFind
 * fixture fills two layers with labelled points on the x axis, and its tests count the objects a
 * callback receives under clips, conditions, text matches and deadlines. The accessor tests use
 * CTestAccessor, whose Open can be told to throw, and compare the number of open file descriptors
 * before and after, so that a stream left open on either the success or the failure path shows up.
 */
#include "ContourText.h"
#include "TemporaryFolder.h"

#include "base/FileInputStream.h"
#include "base/Result.h"
#include "mapdata/EncryptedFileInputStream.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/SqliteAccessor.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>

namespace Galdrimon
{
namespace
{

using Test::MakeOutline;

// Three layers of points on a line: "a" at x = 0..9, "b" at x = 100..104, "c" empty.
class MapDataFind : public testing::Test
{
protected:
    // Odd x in "a" are "Oak Street" and even x are "Elm Road", five of each. The expected counts
    // below follow from this split.
    void SetUp() override
    {
        for (int i = 0; i < 10; ++i)
            Insert("a", i, i % 2 ? "Oak Street" : "Elm Road");
        for (int i = 0; i < 5; ++i)
            Insert("b", 100 + i, "Oakham");
    }
    // The x position doubles as the integer attribute, so a condition on Type selects by position.
    // Each object also gets kind=tree beside its label, which gives the text search a value under
    // a named key.
    void Insert(const char* layer, int x, const char* label)
    {
        uint64_t id = 0;
        CString attributes(label);
        attributes.SetAttribute("kind", "tree");
        m_db.InsertObject(KMapObjectPoint, CString(layer), MakeOutline(std::to_string(x) + ",0"), attributes,
                          uint32_t(x), id, false);
    }
    CMemoryMapDataBase m_db;
};

TEST_F(MapDataFind, FindInLayer_RespectsClipConditionAndCallback)
{
    std::vector<std::unique_ptr<CMapObject>> found;
    // The point at x = 1 is indexed as (1,0)-(2,1), which touches the clip rectangle.
    m_db.FindInLayer(CString("a"), TRect(2, -1, 5, 1), found);
    EXPECT_EQ(found.size(), 5u);

    found.clear();
    // Type reads the integer attribute, so the points at 7, 8 and 9 remain.
    const CString condition("Type >= 7");
    m_db.FindInLayer(CString("a"), TRect(0, -1, 200, 1), found, &condition);
    EXPECT_EQ(found.size(), 3u);
    // A condition that is present but empty filters nothing, just like a null pointer. The clip
    // reaches x = 200, yet "b" adds nothing because one layer is named.
    const CString empty{};
    found.clear();
    m_db.FindInLayer(CString("a"), TRect(0, -1, 200, 1), found, &empty);
    EXPECT_EQ(found.size(), 10u);

    int calls = 0;
    // The callback returns false on its third call, and the search must stop there instead of
    // visiting the remaining seven points.
    m_db.FindInLayer(CString("a"), TRect(0, -1, 200, 1), [&](std::unique_ptr<CMapObject>) { return ++calls < 3; });
    EXPECT_EQ(calls, 3);
}

TEST_F(MapDataFind, ClipBoundary_LimitsSearches)
{
    // The boundary polygon takes effect once NoClip is off. It spans x = 50 to 500, so it shuts
    // out all of "a", although the search rectangle covers it.
    m_db.SetNoClip(false);
    m_db.ClipBoundary() = MakeOutline("50,-10 500,-10 500,10 50,10", true);
    int calls = 0;
    m_db.FindInLayer(CString("a"), TRect(0, -1, 20, 1), [&](std::unique_ptr<CMapObject>) { return ++calls > 0; });
    EXPECT_EQ(calls, 0);
    std::vector<std::unique_ptr<CMapObject>> found;
    // The rectangle ends at 102, which leaves the points at 100, 101 and 102.
    m_db.FindInLayer(CString("b"), TRect(0, -1, 102, 1), found);
    EXPECT_EQ(found.size(), 3u);
}

// Returning false ends the current layer, and the search goes on with the next one, so one object
// arrives from "a" and one from "b". A caller that wants to stop entirely has to keep returning
// false.
TEST_F(MapDataFind, FindInAllLayers_FalseEndsOnlyItsLayer)
{
    std::vector<std::string> layers;
    m_db.FindInAllLayers(TRect(-1000, -1000, 1000, 1000), [&](std::unique_ptr<CMapObject> object) {
        layers.push_back(object->Layer().ToUtf8());
        return false;
    });
    EXPECT_EQ(layers, (std::vector<std::string>{"a", "b"}));

    int near = 0;
    // A radius of 1 around x = 101 searches 100 to 102 and meets three points.
    m_db.FindNearPoint(TPoint(101, 0), 1, [&](std::unique_ptr<CMapObject>) { return ++near > 0; });
    EXPECT_EQ(near, 3);
    near = 0;
    // The right edge, INT32_MAX + INT32_MAX, does not fit in 32 bits and has to saturate; a
    // wrapped edge would lose points. The left edge is 0, so all ten points of "a" are in range.
    m_db.FindInLayerNearPoint(CString("a"), TPoint(INT32_MAX, 0), INT32_MAX, [&](std::unique_ptr<CMapObject>) {
        return ++near > 0;
    });
    EXPECT_EQ(near, 10);
}

TEST_F(MapDataFind, TextSearch_PrefixSubstringKeysAndDeadline)
{
    // The deadline is an absolute reading of the performance counter in nanoseconds, not a
    // duration. Sixty seconds ahead is far enough not to cut a search short.
    const int64_t later = PerformanceCounterNanoseconds() + 60'000'000'000;
    struct TCase
    {
        const char* text;
        uint16_t method;
        std::vector<CString> keys;
        size_t expected;
    } cases[] = {
        {"Oak", TStringMatchMethod::KPrefix, {}, 10},                 // "Oak Street" x5 and "Oakham" x5
        {"Street", TStringMatchMethod::KPrefix, {}, 0},               // prefix only
        {"Street", 0, {}, 5},                                         // anywhere in the value
        {"street", TStringMatchMethod::KFoldCase, {}, 5},
        {"tree", 0, {}, 15},                                          // every object's "kind" value
        {"tree", 0, {CString("name")}, 0},                            // only the given key
        {"Oak", TStringMatchMethod::KPrefix, {CString("kind")}, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        size_t found = 0;
        m_db.FindAllLayers(CString(c.text), [&](std::unique_ptr<CMapObject>) { return ++found > 0; },
                           TStringMatchMethod(c.method), c.keys, nullptr, later);
        EXPECT_EQ(found, c.expected);
    }

    // A deadline that has already passed yields no objects, even though "Oak" would match five in
    // this layer. The counter therefore still stands at 0 for the next search.
    size_t found = 0;
    m_db.FindLayer(CString("Oak"), [&](std::unique_ptr<CMapObject>) { return ++found > 0; },
                   TStringMatchMethod(TStringMatchMethod::KPrefix), CString("a"), {}, nullptr,
                   PerformanceCounterNanoseconds() - 1);
    EXPECT_EQ(found, 0u);
    // Clip and text apply together: of x = 0 to 4, the points at 1 and 3 are labelled "Oak
    // Street".
    const TRect clip(0, -1, 4, 1);
    m_db.FindLayer(CString("Oak"), [&](std::unique_ptr<CMapObject>) { return ++found > 0; },
                   TStringMatchMethod(TStringMatchMethod::KPrefix), CString("a"), {}, &clip, later);
    EXPECT_EQ(found, 2u);
}

// Pins the values a caller gets for the fields it leaves alone; code that fills in just a few of
// them relies on these.
TEST(ObjectQuery, Defaults)
{
    const TObjectQuery query{};
    EXPECT_EQ(query.maxCount, -1);
    EXPECT_TRUE(query.clip.ToOutline().IsEmpty());
    EXPECT_TRUE(query.merge);
    EXPECT_EQ(query.timeLimit, 0.5);
    EXPECT_EQ(query.matchMethod, TStringMatchMethod());
}

// Counts the entries of /proc/self/fd, which exists on Linux. The figure includes "." and ".." and
// the descriptor opendir itself uses, so it is meaningful only when compared with another count
// from this function. Without that directory the result is 0.
size_t OpenDescriptorCount()
{
    size_t count = 0;
    if (DIR* dir = opendir("/proc/self/fd"))
    {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// An accessor whose databases are memory databases; Open fails on request.
class CTestAccessor : public CMapDataAccessor
{
public:
    // Records the block size before it may throw, so a test can see which settings reached the
    // stream even when opening fails.
    std::unique_ptr<CMapDataBase> Open(CFileInputStream& stream) override
    {
        lastBlockSize = stream.BlockSize();
        if (failure)
            throw TResult(failure);
        return std::make_unique<CMemoryMapDataBase>();
    }
    uint32_t failure = 0;
    size_t lastBlockSize = 0;
};

TEST(MapDataAccessor, OpenFile_HandsTheStreamToTheDatabase)
{
    const Galdrimon::Test::CTemporaryFolder folder("accessor");
    const std::string path = folder / "accessor_test.bin";
    // The temporary stream closes at the end of the statement, so the text is on disk and its
    // descriptor is gone before the count below is taken.
    std::ofstream(path) << "some bytes";
    const size_t before = OpenDescriptorCount();
    CTestAccessor accessor;
    accessor.SetCacheLimits(4, 1);
    EXPECT_EQ(accessor.BlockSize(), 4);
    EXPECT_EQ(accessor.BlockCount(), 1);
    {
        // The database takes over the stream and keeps the file open for its own lifetime: one
        // more descriptor inside this block, none after it. The block size of 4 shows that the
        // cache limits were applied before Open ran.
        std::unique_ptr<CMapDataBase> db = accessor.OpenFile(CString(path.c_str()));
        ASSERT_TRUE(db && db->FileStream());
        EXPECT_EQ(accessor.lastBlockSize, 4u);
        EXPECT_EQ(db->FileStream()->Name(), path);
        EXPECT_EQ(OpenDescriptorCount(), before + 1);
    }
    EXPECT_EQ(OpenDescriptorCount(), before);

    EXPECT_EQ(CatchResult([&] { accessor.OpenFile(CString((path + ".missing").c_str())); }), 6u);
    // Open now throws after the file has been opened. The code must reach the caller unchanged,
    // and the stream must still be closed.
    accessor.failure = 10;
    EXPECT_EQ(CatchResult([&] { accessor.OpenFile(CString(path.c_str())); }), 10u);
    EXPECT_EQ(OpenDescriptorCount(), before);

    // Zeros select the default limits of 65536 and 32 rather than a cache of size zero.
    accessor.SetCacheLimits(0, 0);
    EXPECT_EQ(accessor.BlockSize(), 65536);
    EXPECT_EQ(accessor.BlockCount(), 32);
    EXPECT_EQ(accessor.ReaderSetting(), 6u);
    EXPECT_EQ(accessor.WritableKind(), -1);
    EXPECT_EQ(CatchResult([&] { accessor.Create(TMapDataBaseParam()); }), 7u);
    EXPECT_EQ(CSqliteAccessor().WritableKind(), 1);
}

TEST(MapDataAccessor, OpenEncrypted_ChecksKeyAndHeader)
{
    const Galdrimon::Test::CTemporaryFolder folder("accessor");
    const std::string path = folder / "accessor_encrypted.bin";
    std::ofstream(path) << "short";
    const size_t before = OpenDescriptorCount();
    CTestAccessor accessor;
    // The key is seven characters long. The file exists, so code 41 can only come from the key
    // check.
    EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString(path.c_str()), "1234567"); }), 41u);
    EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString((path + ".missing").c_str()), "12345678"); }), 6u);
    // Here the key passes and the file opens, but its five bytes are too few, which gives code 9.
    EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString(path.c_str()), "12345678"); }), 9u);
    // Opening the stream again truncates the file. With 64 bytes the length is sufficient, and the
    // failure moves on to the content, giving code 7.
    std::ofstream(path) << std::string(64, 'x');
    EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString(path.c_str()), "12345678"); }), 7u);
    EXPECT_EQ(OpenDescriptorCount(), before);
}

} // namespace
} // namespace Galdrimon
