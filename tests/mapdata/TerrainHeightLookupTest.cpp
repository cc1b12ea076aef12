// Heights of the ground from height arrays: 16-bit metres and 8-bit coded feet.
#include "ContourText.h"

#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/TerrainHeightLookup.h"

#include <gtest/gtest.h>

using namespace Galdrimon;

namespace
{

// An array of one row of samples, one map unit a pixel.
std::unique_ptr<CBasicArrayMapObject> Row(int bits, const std::vector<uint8_t>& bytes)
{
    auto object = std::make_unique<CBasicArrayMapObject>(MakeLayerName("terrain-height-metres"), nullptr);
    const int32_t width = int32_t(bytes.size()) * 8 / bits;
    CBitmap bitmap(uint32_t(bits), width, 1, int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), bitmap.Row(0));
    *object->ArrayData() = std::move(bitmap);
    return object;
}

} // namespace

TEST(TerrainHeightLookup, EightBitSamplesAreHundredsOfFeet)
{
    const auto object = Row(8, {0, 1, 15, 195, 196, 255});
    const int32_t expected[] = {KUnknownHeight, -427, 0, 5486, 5547, 9144};
    for (int32_t x = 0; x < 6; x++)
    {
        SCOPED_TRACE(x);
        int32_t height = 0;
        EXPECT_EQ(object->TerrainHeightAt(TPoint(x, 0), false, nullptr, height), x != 0);
        EXPECT_EQ(height, expected[x]);
    }
    // Asked for 16-bit samples, an 8-bit array knows nothing.
    int32_t height = 0;
    EXPECT_FALSE(object->TerrainHeightAt(TPoint(1, 0), true, nullptr, height));
    EXPECT_EQ(height, KUnknownHeight);
}

TEST(TerrainHeightLookup, SixteenBitSamplesInterpolateAroundUnknownOnes)
{
    // 100, unknown, 300, 128 (big-endian).
    const auto object = Row(16, {0, 100, 0x80, 0, 1, 44, 0, 128});
    const struct
    {
        double x;
        bool known;
        int32_t height;
    } cases[] = {{0, true, 100}, {1, false, KUnknownHeight}, {2, true, 300}, {3, true, 128}, {2.5, true, 214},
                 {0.5, true, 100}, {-5, true, 100}, {9, true, 128}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.x);
        // The transform maps map units to pixels: here a shift by a fraction of a pixel.
        const TTransform toPixel(1, 0, 0, 1, c.x - std::floor(c.x), 0);
        int32_t height = 0;
        EXPECT_EQ(object->TerrainHeightAt(TPoint(int32_t(std::floor(c.x)), 0), true, &toPixel, height), c.known);
        EXPECT_EQ(height, c.height);
    }
}

namespace
{

// A memory database that counts its searches.
class CCountingDataBase : public CMemoryMapDataBase
{
public:
    explicit CCountingDataBase(const TMapDataBaseParam& param) : CMemoryMapDataBase(param) {}
    std::unique_ptr<CMapDataContext> NewContext() override
    {
        searches++;
        return CMemoryMapDataBase::NewContext();
    }
    int searches = 0;
};

// A memory database holding height arrays of two pixels, each 3200 units (100 metres) wide
// and high, the first starting at x = x0, one map unit a 32nd of a metre. 16-bit arrays go
// into the metres layer, 8-bit ones into the feet layer.
struct THeightArray
{
    int32_t x0;
    int bits;
    std::vector<uint8_t> samples;
};

std::unique_ptr<CCountingDataBase> HeightDataBase(const std::vector<THeightArray>& arrays)
{
    TMapDataBaseParam param;
    param.pointFormat = KPointFormat32ndMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto db = std::make_unique<CCountingDataBase>(param);
    // The serialized form is the way arrays go into a memory database: a header naming the
    // layers, then one record per array.
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    stream.Write("QVfS", 4);
    for (const uint64_t value : {3, 0, 0})
        stream.WriteUint64Varint(value);
    stream.WriteVarintString(CString("heights"));
    stream.WriteVarintString(CString());
    stream.WriteUint64Varint(2);
    stream.WriteVarintString(CString("terrain-height-metres"));
    stream.WriteVarintString(CString("terrain-height-feet"));
    uint64_t id = 1;
    for (const THeightArray& a : arrays)
    {
        CBasicArrayMapObject array(MakeLayerName(a.bits == 16 ? "terrain-height-metres" : "terrain-height-feet"),
                                   db->Projection(), id++);
        const std::string x0 = std::to_string(a.x0), x1 = std::to_string(a.x0 + 3200);
        COutline bounds = Test::MakeOutline(x0 + ",0 " + x0 + ",3200 " + x1 + ",3200 " + x1 + ",0", true);
        array.SetContours(bounds);
        *array.ArrayTransform() = TTransform(1600, 0, 0, 3200, a.x0, 0);
        CBitmap samples(a.bits == 16 ? KBitmapTypeMono16Bit : KBitmapTypeMono8Bit, int32_t(a.samples.size()) * 8 / a.bits, 1);
        std::copy(a.samples.begin(), a.samples.end(), samples.Pixels());
        *array.ArrayData() = std::move(samples);
        EXPECT_EQ(array.WriteSerialized(stream, nullptr).Code(), 0u);
    }
    const std::vector<uint8_t> bytes = out.Data();
    TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
    db->Load(in, KMapDataSerialized);
    return db;
}

// A point in the first pixel of an array starting at x0.
TPoint In(int32_t x0)
{
    return TPoint(x0 + 16, 1600);
}

} // namespace

TEST(TerrainHeightLookup, LoadAllUsesMetresElseFeetPerDatabase)
{
    // The first database has both kinds: only its metres array is used. The second has
    // feet alone.
    const auto both = HeightDataBase({{0, 16, {0, 120, 0, 130}}, {10000, 8, {16, 16}}});
    const auto feet = HeightDataBase({{20000, 8, {25, 25}}});
    const std::vector<CMapDataBase*> databases{both.get(), feet.get()};
    CTerrainHeightLookup lookup(databases);
    const int searches = both->searches + feet->searches;
    EXPECT_EQ(lookup.HeightAt(In(0)), 120);
    EXPECT_EQ(lookup.HeightAt(In(10000)), KUnknownHeight);
    EXPECT_EQ(lookup.HeightAt(In(20000)), 305); // 1000 feet
    EXPECT_EQ(lookup.HeightAt(TPoint(-5000, 0)), KUnknownHeight);
    // Everything was loaded: nothing is searched again.
    EXPECT_EQ(both->searches + feet->searches, searches);
}

TEST(TerrainHeightLookup, CacheKeepsTheLastUsedArrays)
{
    const struct
    {
        int32_t cacheSize;
        bool searchesEveryTime;
    } cases[] = {{1, true}, {2, false}, {3, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.cacheSize);
        const auto db = HeightDataBase({{0, 16, {0, 120, 0, 130}}, {10000, 8, {16, 16}}});
        const std::vector<CMapDataBase*> databases{db.get()};
        CTerrainHeightLookup lookup(databases, c.cacheSize);
        EXPECT_EQ(db->searches, 0);
        EXPECT_EQ(lookup.HeightAt(In(0)), 120);
        EXPECT_EQ(lookup.HeightAt(In(10000)), 30); // 100 feet, from the feet layer
        for (int i = 0; i < 4; i++)
        {
            const int before = db->searches;
            EXPECT_EQ(lookup.HeightAt(In(i % 2 ? 10000 : 0)), i % 2 ? 30 : 120);
            EXPECT_EQ(db->searches > before, c.searchesEveryTime) << i;
        }
    }
}

TEST(TerrainHeightLookup, CacheOfSizeZeroKeepsOneArray)
{
    const auto db = HeightDataBase({{0, 16, {0, 120, 0, 130}}});
    const std::vector<CMapDataBase*> databases{db.get()};
    CTerrainHeightLookup lookup(databases, 0);
    EXPECT_EQ(lookup.HeightAt(In(0)), 120);
    const int searches = db->searches;
    EXPECT_EQ(lookup.HeightAt(In(0)), 120);
    EXPECT_EQ(lookup.HeightAt(TPoint(1700, 1600)), 130);
    EXPECT_EQ(db->searches, searches);
    // Outside every array the databases are searched, and the height is unknown.
    EXPECT_EQ(lookup.HeightAt(TPoint(-5000, 0)), KUnknownHeight);
    EXPECT_GT(db->searches, searches);
}
