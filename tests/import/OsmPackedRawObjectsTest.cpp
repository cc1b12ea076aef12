#include "import/OsmPackedRawObjects.h"

#include "base/MemoryArena.h"
#include "import/OsmObjectBuilds.h"
#include "import/OsmRawObjects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TRawCase
{
    const char* name;
    bool pointObject;
    int64_t id;
    int32_t type;
    int32_t layerIndex;
    uint32_t integerAttribute;
    bool codeList;
    // Node identifiers (one for a point object).
    std::vector<int64_t> nodes;
};

const std::vector<TRawCase>& RawCases()
{
    constexpr int64_t KHigh = INT64_MAX;
    constexpr int64_t KLow = INT64_MIN;
    static const std::vector<TRawCase> cases = {
        {"point of its own node", true, 42, 0, 3, 0, true, {42}},
        {"point of another node", true, 7, 0, 0, 0xFFFFFFFF, false, {-9000000000}},
        {"line of near nodes", false, 1000, 1, 1, 0x31, true, {5000, 5001, 4999, 5100}},
        {"closed polygon", false, 12, 2, 0, 0, false, {1, 2, 3, 1}},
        {"no layer, far apart", false, -5, 1, KOsmNoLayer, 7, true, {KHigh, KLow, 0, KHigh, -1}},
        {"no points", false, 99, 1, 2, 0, false, {}},
        {"widest identifier", true, KLow, 0, 1, 1, false, {KHigh}},
        {"other type", false, 123456789012, 5, 40000, 0x80000000u, false, {3, 3, 3}},
    };
    return cases;
}

// The plan of a case, its points kept in `points`.
TOsmObjectPlan Plan(const TRawCase& c, const TLayerName& layer, TCodeList* codeList, std::vector<TPoint>& points)
{
    TOsmObjectPlan plan;
    plan.layerName = &layer;
    plan.codeList = c.codeList ? codeList : nullptr;
    plan.pointObject = c.pointObject;
    plan.id = c.id;
    plan.type = c.type;
    plan.layerIndex = c.layerIndex;
    plan.integerAttribute = c.integerAttribute;
    points.clear();
    for (int64_t node : c.nodes)
        points.push_back(OsmIdToPoint(node));
    if (c.pointObject)
        plan.point = points[0];
    else
    {
        plan.points = points.data();
        plan.count = points.size();
    }
    return plan;
}

struct TDestroy
{
    void operator()(CMapObject* object) const { DestroyOsmObject(object); }
};

} // namespace

// Every kind of raw object comes back from its record as the object its plan builds, and
// what the reader asks of an entry before that is the same for a packed one.
TEST(OsmPackedRawObjects, UnpackedObjectsEqualThoseBuiltFromThePlans)
{
    CMemoryArena arena;
    const TLayerName layer = MakeLayerName("road");
    // Only the code list's address is kept: any address will do.
    TCodeList* const codeList = reinterpret_cast<TCodeList*>(uintptr_t(0x123456789ABCDEF0));
    COsmPackedRawObjects store;
    std::vector<CMapObject*> entries;
    std::vector<TPoint> points;
    std::vector<void*> places;
    for (const TRawCase& c : RawCases())
    {
        TOsmObjectPlan plan = Plan(c, layer, codeList, points);
        places.push_back(plan.Place(arena));
        entries.push_back(store.Pack(plan));
    }
    const void* place = nullptr;
    for (size_t i = 0; i < entries.size(); i++)
    {
        const TRawCase& c = RawCases()[i];
        SCOPED_TRACE(c.name);
        TOsmObjectPlan plan = Plan(c, layer, codeList, points);
        plan.Place(arena);
        std::unique_ptr<CMapObject, TDestroy> built(plan.Build());
        const CMapObject* entry = entries[i];
        ASSERT_TRUE(COsmPackedRawObjects::IsPacked(entry));
        ASSERT_FALSE(COsmPackedRawObjects::IsPacked(built.get()));
        for (const CMapObject* either : {entry, static_cast<const CMapObject*>(built.get())})
        {
            EXPECT_EQ(store.Id(either), c.id);
            EXPECT_EQ(store.NotPoint(either), !c.pointObject);
            EXPECT_EQ(store.LayerIndex(either), c.layerIndex);
            std::vector<int64_t> nodes;
            store.ForEachNodeId(either, [&](int64_t id) { nodes.push_back(id); });
            EXPECT_EQ(nodes, c.nodes);
        }
        // The object goes to the place its plan took.
        place = store.Place(entry, place);
        EXPECT_EQ(place, places[i]);
        std::unique_ptr<CMapObject, TDestroy> unpacked(store.Unpack(entry, const_cast<void*>(place), layer));
        EXPECT_EQ(unpacked->Id(), built->Id());
        EXPECT_EQ(unpacked->Type(), built->Type());
        EXPECT_EQ(unpacked->ExtraValue(), built->ExtraValue());
        EXPECT_EQ(unpacked->IntegerAttribute(), built->IntegerAttribute());
        EXPECT_EQ(OsmCodeList(*unpacked), OsmCodeList(*built));
        EXPECT_EQ(unpacked->LayerName(), built->LayerName());
        ASSERT_EQ(unpacked->ContourCount(), built->ContourCount());
        for (size_t k = 0; k < built->ContourCount(); k++)
        {
            const TContour a = unpacked->ContourAt(k), b = built->ContourAt(k);
            EXPECT_EQ(a.IsClosed(), b.IsClosed());
            ASSERT_EQ(a.PointCount(), b.PointCount());
            for (size_t p = 0; p < b.PointCount(); p++)
                EXPECT_EQ(a.XY(p), b.XY(p)) << p;
        }
    }
    // Entries that stand for packed objects are passed over when the list is ended.
    for (CMapObject* entry : entries)
        DestroyOsmObject(entry);
}

// A line's or polygon's nodes packed beforehand from its node references (as a worker does
// while its rules run) make the same records as its points packed at the commit.
TEST(OsmPackedRawObjects, NodesPackedBeforehandMakeTheSameRecords)
{
    CMemoryArena arena;
    const TLayerName layer = MakeLayerName("road");
    TCodeList* const codeList = reinterpret_cast<TCodeList*>(uintptr_t(0x123456789ABCDEF0));
    COsmPackedRawObjects fromPoints, fromNodes;
    std::vector<TPoint> points;
    std::vector<uint8_t> nodes;
    for (const TRawCase& c : RawCases())
    {
        SCOPED_TRACE(c.name);
        TOsmObjectPlan plan = Plan(c, layer, codeList, points);
        plan.Place(arena);
        const CMapObject* expected = fromPoints.Pack(plan);
        COsmPackedRawObjects::PackNodes(c.nodes, nodes);
        plan.points = nullptr;
        const CMapObject* entry = fromNodes.Pack(plan, c.pointObject ? nullptr : &nodes);
        EXPECT_EQ(entry, expected);
        EXPECT_EQ(fromNodes.Bytes(), fromPoints.Bytes());
        std::vector<int64_t> read;
        fromNodes.ForEachNodeId(entry, [&](int64_t id) { read.push_back(id); });
        EXPECT_EQ(read, c.nodes);
    }
}

TEST(OsmPackedRawObjects, NearNodesTakeAByteEach)
{
    // A line of 100 nodes one apart, in a layer below 64, no code list: the flags, the
    // identifier (2 bytes), the type, the layer, the attribute, the place, the count and a
    // byte a node but the first (3 bytes), against 72 + 8 * 100 as an arena object.
    const TLayerName layer = MakeLayerName("road");
    TRawCase c{"line", false, 1000, 1, 1, 0, false, {}};
    for (int64_t n = 0; n < 100; n++)
        c.nodes.push_back(100000 + n);
    COsmPackedRawObjects store;
    std::vector<TPoint> points;
    TOsmObjectPlan plan = Plan(c, layer, nullptr, points);
    // (A place 8 bytes after the object packed before, which is none here.)
    plan.place = reinterpret_cast<void*>(uintptr_t(8));
    store.Pack(plan);
    EXPECT_EQ(store.Bytes(), 1u + 2 + 1 + 1 + 1 + 1 + 1 + 3 + 99);
}

TEST(OsmPackedRawObjects, RecordsUnpackedInOrderAsTheStoreIsGivenBack)
{
    // Some MiB of lines: each record read after the memory before it went back.
    CMemoryArena arena;
    const TLayerName layer = MakeLayerName("road");
    COsmPackedRawObjects store;
    std::vector<CMapObject*> entries;
    std::vector<TPoint> points;
    TRawCase c{"line", false, 0, 1, 0, 0, false, {}};
    for (int64_t n = 0; n < 200; n++)
        c.nodes.push_back(n * 1000003);
    for (int64_t id = 1; store.Bytes() < (size_t(5) << 20); id++)
    {
        c.id = id;
        TOsmObjectPlan plan = Plan(c, layer, nullptr, points);
        plan.Place(arena);
        entries.push_back(store.Pack(plan));
    }
    const void* place = nullptr;
    for (size_t i = 0; i < entries.size(); i++)
    {
        store.ReleaseBefore(entries[i]);
        place = store.Place(entries[i], place);
        std::unique_ptr<CMapObject, TDestroy> object(store.Unpack(entries[i], const_cast<void*>(place), layer));
        ASSERT_EQ(object->Id(), i + 1);
        ASSERT_EQ(object->ContourAt(0).PointCount(), c.nodes.size());
        ASSERT_EQ(OsmPointToId(object->ContourAt(0).XY(199)), c.nodes[199]);
    }
}
