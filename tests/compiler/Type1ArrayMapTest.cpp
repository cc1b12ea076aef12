// Array objects read back from a written map: decoded once, then shared from the cache.
#include "base/FileInputStream.h"
#include "base/Result.h"
#include "compiler/LayerSection.h"
#include "compiler/LayerTreeNode.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/MapFileWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "geometry/Outline.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1Array.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFormat.h"

#include "CompiledMapFixture.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// Arrays of 1,000 by 600 zero bytes (deflated, kind 1), each over its own rectangle of
// the given width (1,000 units: a square).
class CArrayObjects : public MLayerTreeObjects, public MLayerObjectRecords
{
public:
    explicit CArrayObjects(int count, int32_t width)
    {
        std::vector<uint8_t> zeros(600000);
        // compress() reads size as the room it has and overwrites it with the bytes it used, so
        // the buffer starts at the worst case and is trimmed afterwards.
        uLongf size = compressBound(uLong(zeros.size()));
        m_deflated.resize(size);
        compress(m_deflated.data(), &size, zeros.data(), uLong(zeros.size()));
        m_deflated.resize(size);
        // The outlines are complete before the constructor returns and the vector does not grow
        // again, so the pointers TreeObject() and the records take from it stay valid.
        for (int i = 0; i < count; i++)
        {
            COutline& outline = m_outlines.emplace_back();
            CContour& contour = outline.AppendContour();
            // Left edges fall at 1000, 3000 and 5000. With width 1000 that leaves a gap of 1000
            // between neighbours, so a small search rectangle can meet one array alone.
            const int32_t x = 1000 + i * 2000;
            for (const TPoint& p : {TPoint(x, 1000), TPoint(x, 2000), TPoint(x + width, 2000), TPoint(x + width, 1000)})
                contour.AppendPoint(TOutlinePoint(p));
            contour.SetClosed(true);
        }
        // One slot per object must exist before writing, because WriteObjectRecord() reads and
        // sets ids by index.
        ids.resize(size_t(count));
    }
    const MPath* TreeObject(TObjectIndex index) const override { return &m_outlines[index]; }
    int32_t TreeObjectType(TObjectIndex) const override { return KRecordTypeArray; }
    uint32_t TreeObjectAttribute(TObjectIndex) const override { return 0; }
    size_t EstimatedRecordSize(TObjectIndex) const override { return 0; }
    std::string TreeObjectLabel(TObjectIndex) const override { return {}; }
    bool WriteObjectRecord(COutputFile& file, uint32_t index, bool* changed) override
    {
        // A position that differs from the one stored by an earlier call is reported through
        // changed, when the caller passes it. The slot then takes the new position, so after the
        // last write ids holds where each record lies, which the tests use as object identifiers.
        if (changed && uint64_t(file.Position()) != ids[index])
            *changed = true;
        ids[index] = uint64_t(file.Position());
        const CString label("relief " + std::to_string(index));
        TObjectRecordInput input;
        input.type = KRecordTypeArray;
        input.path = &m_outlines[index];
        input.attributeText = label;
        // The byte count precedes the data and the width precedes the height. The lambda captures
        // locals by reference, so it must run before this method returns.
        input.writeArrayBody = [&](COutputFile& out) {
            out.WriteUint32(1);
            out.WriteUint32(uint32_t(m_deflated.size()));
            out.WriteUint32(1);
            out.WriteUint32(1000);
            out.WriteUint32(600);
            out.WriteBytes(m_deflated.data(), m_deflated.size());
        };
        // The qualification is needed: inside the class the plain name finds this member and hides
        // the free function.
        Galdrimon::WriteObjectRecord(file, input);
        return true;
    }
    std::vector<uint64_t> ids;

private:
    std::vector<COutline> m_outlines;
    std::vector<uint8_t> m_deflated;
};

// Writes the map on construction and deletes it on destruction. Tests declare it before the stream
// and the database, so those are destroyed first and the file is removed last.
struct TArrayMap
{
    explicit TArrayMap(int count, int32_t width = 1000) : objects(count, width)
    {
        // The process number keeps parallel test runs apart, but within one process the name is
        // the same each time, so two of these must not be alive together.
        path = (std::filesystem::path(::testing::TempDir()) /
                ("galdrimon_arrays_" + std::to_string(getpid()) + ".qvf1"))
                   .string();
        CLayerTreeNode root(nullptr, objects);
        // A single root node holds every object; the entries are indexes into objects.
        for (uint32_t i = 0; i < uint32_t(count); i++)
            root.Objects().push_back(i);
        // Encloses all the squares: for three arrays it reaches x = 7001, while the last square
        // ends at 6000.
        root.SetRect(TRect(0, 0, 2000 * count + 1001, 2001));
        std::vector<TWriterLayer> layers = {{CString("terrain"), &root, KLayerHasArrays, 1}};
        CProjection projection(TCoordPrecision{5, 5}, CString(KDefaultWebMercatorParameters));
        TMapFileContent content;
        content.info = TMapGlobalInfo(CString("Arrays"), CString(), CString(path));
        content.info.mapBounds = TRect(1000, 1000, 2000 * count, 2000);
        content.info.extent = TRect(-(1 << 21), -(1 << 21), 1 << 21, 1 << 21);
        // The content only points to the layers, records and projection, which therefore have to
        // live until WriteMapFile() returns.
        content.layers = &layers;
        content.records = &objects;
        content.projection = &projection;
        WriteMapFile(CString(path), content);
    }
    ~TArrayMap() { std::filesystem::remove(path); }
    CArrayObjects objects;
    std::string path;
};

} // namespace

TEST(Type1ArrayMap, ArraysAreDecodedOnceAndShared)
{
    TArrayMap map(3);
    CFileInputStream stream(map.path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    const CString layer("terrain");
    auto first = Search(database, layer, TRect());
    ASSERT_EQ(first.size(), 3u);
    for (const auto& object : first)
    {
        ASSERT_EQ(object->Type(), KMapObjectArray);
        ASSERT_TRUE(object->ArrayData());
        EXPECT_EQ(object->ArrayData()->Width(), 1000);
        EXPECT_EQ(object->ArrayData()->Height(), 600);
        EXPECT_EQ(object->Label().ToUtf8().substr(0, 7), "relief ");
    }
    EXPECT_EQ(database.ArrayCache().Count(), 3u);
    // Each array counts as 600,320: its 1000 x 600 sample bytes and 320 more.
    EXPECT_EQ(database.ArrayCache().Total(), 3u * 600320u);

    // Moving a handed-out array's rectangle does not move the next one handed out.
    first[0]->WritableContour(0).SetPoint(0, TOutlinePoint(0, 0));
    auto second = Search(database, layer, TRect());
    ASSERT_EQ(second.size(), 3u);
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(static_cast<CType1Array&>(*second[i]).Data(), static_cast<CType1Array&>(*first[i]).Data());
        EXPECT_EQ(second[i]->Id(), first[i]->Id());
    }
    // The first search's copy now has this corner at (0, 0); the written corner must still come
    // back although both objects share their samples.
    EXPECT_EQ(second[0]->ContourAt(0).XY(0), TPoint(1000, 1000));
    // An area search that misses a cached array's box does not hand it out.
    EXPECT_EQ(Search(database, layer, TRect(900, 900, 2100, 2100)).size(), 1u);

    // Loading by identifier goes through the cache as well.
    EXPECT_EQ(static_cast<CType1Array&>(*database.LoadObject(first[1]->Id())).Data(),
              static_cast<CType1Array&>(*first[1]).Data());

    // Once the cache is emptied the blocks are decoded again.
    EXPECT_EQ(database.SetCacheSize(-5), -5);
    EXPECT_EQ(database.ArrayCache().Count(), 0u);
    database.SetCacheSize(16777216);
    const auto third = Search(database, layer, TRect());
    ASSERT_EQ(third.size(), 3u);
    // The samples are zeros in both, so only separate blocks can make these differ.
    EXPECT_NE(static_cast<CType1Array&>(*third[0]).Data(), static_cast<CType1Array&>(*first[0]).Data());
    EXPECT_EQ(database.ArrayCache().Count(), 3u);
    database.ClearCache();
    EXPECT_EQ(database.ArrayCache().Count(), 0u);
    EXPECT_EQ(database.ArrayCache().Total(), 0u);
}

TEST(Type1ArrayMap, CacheLimitKeepsTheMostRecentArrays)
{
    TArrayMap map(3);
    CFileInputStream stream(map.path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    // Has to precede the search, since the limit acts as arrays are added.
    database.SetCacheSize(1000000);
    const auto all = Search(database, CString("terrain"), TRect());
    ASSERT_EQ(all.size(), 3u);
    // The trim runs before each array goes in: the last two stay.
    EXPECT_EQ(database.ArrayCache().Count(), 2u);
    // The total may pass the limit by the newest array. The second goes in at 600,320 and makes
    // 1,200,640; before the third, that exceeds 1,000,000, so the oldest leaves and the total
    // returns to 1,200,640.
    EXPECT_EQ(database.ArrayCache().Total(), 2u * 600320u);
}

TEST(Type1ArrayMap, CachedArrayIsFoundWhereItWasFoundBefore)
{
    // A record without width counts as one unit wide where its box is tested; the cached
    // array must be met by the same clip rectangles as its record.
    TArrayMap map(1, 0);
    CFileInputStream stream(map.path, 65536, 32);
    CType1MapDataBase database(stream, 6);
    const CString layer("terrain");
    // The array's left and right edges both lie at x = 1000, exactly on this rectangle's left
    // edge.
    const TRect touching(1000, 900, 1500, 2100);
    const auto first = Search(database, layer, touching);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_FALSE(first[0]->ArrayData());
    // An array without width yields no bitmap, yet still takes a cache entry, so the next search
    // exercises the cached path.
    EXPECT_EQ(database.ArrayCache().Count(), 1u);
    EXPECT_EQ(Search(database, layer, touching).size(), 1u);
}

TEST(Type1ArrayMap, CachedArrayMeetsTheQueryTestsLikeANewOne)
{
    // The test needs the attribute text, so it cannot run on the raw record: a cached array
    // must still be refused or accepted by it, with the test's value as its extra value.
    CMapAttributeTest test;
    test.SetCondition(CString("$ == 'relief 1'"));
    test.SetUserValue(42);
    const CMapAttributeTestList tests(test);
    for (const bool cachedFirst : {false, true})
    {
        SCOPED_TRACE(cachedFirst ? "cached" : "not cached");
        TArrayMap map(3);
        CFileInputStream stream(map.path, 65536, 32);
        CType1MapDataBase database(stream, 6);
        if (cachedFirst)
        {
            // Loading by identifier fills the cache with no test involved, so the extra value is
            // UINT64_MAX here. The query below must hand out 42 instead of this value.
            for (const uint64_t id : map.objects.ids)
                EXPECT_EQ(database.LoadObject(id)->ExtraValue(), UINT64_MAX);
        }
        const CString layer("terrain");
        // The query holds pointers to layer and tests, so both are declared ahead of it and
        // outlive the context's use of them.
        TLayerQuery query;
        query.layer = &layer;
        query.tests = &tests;
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        ASSERT_TRUE(context->Start(query));
        std::vector<std::unique_ptr<CMapObject>> found;
        while (std::unique_ptr<CMapObject> object = context->NextObject())
            found.push_back(std::move(object));
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(found[0]->Label().ToUtf8(), "relief 1");
        EXPECT_EQ(found[0]->ExtraValue(), 42u);
        EXPECT_EQ(found[0]->Id(), map.objects.ids[1]);
    }
}
