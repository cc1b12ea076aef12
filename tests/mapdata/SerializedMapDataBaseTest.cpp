/*
 * Checks the binary form in which a memory map database writes its objects and reads them back, as
 * round trips between databases and against byte sequences built by hand. Serialize turns a
 * database, or the part a query selects, into bytes; LoadBytes feeds bytes to a database and
 * returns its result code, 0 for success. Header and PointRecord build the pieces that Append
 * joins, so a test can spoil one detail at a time. The header comes first, and a record's layer
 * has to be among the layers it names. Coordinates travel as degrees, which lets the two databases
 * differ in projection.
 */
#include "ContourText.h"
#include "MemoryDataBaseFixture.h"

#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"
#include "graphics/Bitmap.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"
#include "mapdata/ObjectQuery.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

using Test::NewMemoryDataBase;

using Test::MakeOutline;
using TBytes = std::vector<uint8_t>;

TBytes Serialize(CMemoryMapDataBase& db, const TObjectQuery& query = TObjectQuery())
{
    CMemoryOutputStream out;
    db.WriteSerialized(out, query);
    return out.Data();
}

// The failure of a load comes back as a number instead of an exception, so that tests can compare
// good and bad files alike. The stream reads the caller's bytes, which outlive it here.
uint32_t LoadBytes(CMemoryMapDataBase& db, const TBytes& bytes)
{
    return CatchResult([&] {
        TMemoryInputStream in(bytes.data(), int64_t(bytes.size()));
        db.Load(in, KMapDataSerialized);
    });
}

// A file header of the given version naming the layers.
TBytes Header(uint64_t version, const std::vector<const char*>& layers)
{
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    stream.Write("QVfS", 4);
    stream.WriteUint64Varint(version);
    stream.WriteUint64Varint(7);
    stream.WriteUint64Varint(9);
    stream.WriteVarintString(CString("set"));
    stream.WriteVarintString(CString("(c)"));
    stream.WriteUint64Varint(layers.size());
    for (const char* layer : layers)
        stream.WriteVarintString(CString(layer));
    return out.Data();
}

void Append(TBytes& bytes, const TBytes& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
}

// A point record: identifier 5, the layer, the type, attribute 0, no text, one point (in
// degrees times 2^22).
TBytes PointRecord(const char* layer, uint64_t type = KMapObjectPoint, const char* point = "1000,2000")
{
    // The defaults give a record that loads. A test changes one argument to get one error: a layer
    // the header lacks, a type out of range, or a point that cannot be projected.
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    stream.WriteUint64Varint(5);
    stream.WriteVarintString(CString(layer));
    stream.WriteUint64Varint(type);
    stream.WriteInt64Varint(0);
    stream.WriteVarintString(CString());
    MakeOutline(point).WriteCompact(stream);
    return out.Data();
}

TEST(SerializedMapDataBase, EmptyDataBase_IsTheHeaderAlone)
{
    CMemoryMapDataBase db;
    // Ten bytes: four for the tag, one for version 3, then five zeros, namely the two header
    // values, the lengths of two empty strings and the layer count. No end mark follows the
    // header.
    EXPECT_EQ(Serialize(db), (TBytes{0x51, 0x56, 0x66, 0x53, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00}));

    // Save writes the same bytes to the file.
    const std::string path =
        (std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "_empty.qvfs")).string();
    db.Save(CString(path.c_str()), KMapDataSerialized);
    std::ifstream file(path, std::ios::binary);
    const TBytes saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(saved, Serialize(db));
    std::filesystem::remove(path);
}

TEST(SerializedMapDataBase, SaveAndLoad_KeepObjectsNamesAndIdentifiers)
{
    std::unique_ptr<CMemoryMapDataBase> source = NewMemoryDataBase();
    source->DataSetName() = CString("Monaco");
    source->Copyright() = CString("(c) contributors");
    source->SetHeaderValues(3, 65535);
    // A type code starting with a late letter sets the top bit.
    const uint32_t lateCode = 0xF8C60000;
    // An identifier of 0 asks the database to assign one, which InsertObject writes back. The
    // target starts empty and so keeps these identifiers, which lets the loop look up both sides
    // with the same number.
    uint64_t pointId = 0, lineId = 0, areaId = 0;
    source->InsertObject(KMapObjectPoint, CString("amenity"), MakeOutline("81000,4387000"),
                         CString(u"Caf\u00e9\0cuisine=pizza", 17), lateCode, pointId, false);
    source->InsertObject(KMapObjectLine, CString("road/major"), MakeOutline("0,0 50000,30000q 100000,-20000"),
                         CString("A1"), 0x1C0, lineId, false);
    source->InsertObject(KMapObjectPolygon, CString("land/park"), MakeOutline("-10000,-10000 -10000,9000 9000,0", true),
                         CString(""), 0x12345, areaId, false);
    const TBytes bytes = Serialize(*source);

    std::unique_ptr<CMemoryMapDataBase> target = NewMemoryDataBase();
    ASSERT_EQ(LoadBytes(*target, bytes), 0u);
    EXPECT_EQ(target->DataSetName(), CString("Monaco"));
    EXPECT_EQ(target->Copyright(), CString("(c) contributors"));
    EXPECT_EQ(target->HeaderValue1(), 3);
    EXPECT_EQ(target->HeaderValue2(), 65535);
    ASSERT_EQ(target->ObjectCount(), 3u);
    for (const uint64_t id : {pointId, lineId, areaId})
    {
        const std::unique_ptr<CMapObject> before = source->LoadObject(id);
        const std::unique_ptr<CMapObject> after = target->LoadObject(id);
        SCOPED_TRACE(before->Layer().ToUtf8());
        EXPECT_EQ(after->Layer(), before->Layer());
        EXPECT_EQ(after->Type(), before->Type());
        EXPECT_EQ(after->IntegerAttribute(), before->IntegerAttribute());
        EXPECT_EQ(after->StringAttributes(), before->StringAttributes());
        EXPECT_EQ(after->Projection(), target->Projection());
        ASSERT_EQ(after->ContourCount(), before->ContourCount());
        const TContour a = after->ContourAt(0), b = before->ContourAt(0);
        EXPECT_EQ(a.IsClosed(), b.IsClosed());
        ASSERT_EQ(a.PointCount(), b.PointCount());
        // 2^-22 degree is about 2.7 m at the equator: up to 86 units of 1/32 m.
        for (size_t i = 0; i < a.PointCount(); ++i)
        {
            EXPECT_NEAR(a.PointAt(i).x, b.PointAt(i).x, 90);
            EXPECT_NEAR(a.PointAt(i).y, b.PointAt(i).y, 90);
            EXPECT_EQ(a.PointAt(i).type, b.PointAt(i).type);
        }
    }
    // The loop compares the two databases only with each other; this check against the constant
    // also catches a code that both of them changed in the same way.
    EXPECT_EQ(target->LoadObject(pointId)->IntegerAttribute(), lateCode);

    // A second load adds nothing: every object duplicates itself.
    ASSERT_EQ(LoadBytes(*target, bytes), 0u);
    EXPECT_EQ(target->ObjectCount(), 3u);

    // Into a database that holds objects: new identifiers, its own names kept.
    std::unique_ptr<CMemoryMapDataBase> busy = NewMemoryDataBase();
    uint64_t own = 0;
    busy->InsertObject(KMapObjectPoint, CString("other"), MakeOutline("-500000,-500000"), CString("x"), 0, own, false);
    busy->DataSetName() = CString("mine");
    // The identifiers in the bytes could clash with the one already in use here, so the loaded
    // objects have to get higher ones. The data set name stays "mine" and the header value stays
    // 0, not the 3 from the file.
    ASSERT_EQ(LoadBytes(*busy, bytes), 0u);
    EXPECT_EQ(busy->DataSetName(), CString("mine"));
    EXPECT_EQ(busy->HeaderValue1(), 0);
    ASSERT_EQ(busy->ObjectCount(), 4u);
    for (const auto& [id, object] : busy->Store()->objects)
        EXPECT_TRUE(id == own || id > own) << id;
    busy->RefreshLayers();
    EXPECT_GE(busy->LayerIndex(CString("land/park")), 0);
}

TEST(SerializedMapDataBase, LoadIntoAnotherProjection)
{
    std::unique_ptr<CMemoryMapDataBase> source = NewMemoryDataBase();
    uint64_t id = 0;
    // The map point is derived from known degrees, so the test can compare the result with 7.42
    // and 43.73 after the point has passed through two projections. The casts to whole units drop
    // the fraction, a small part of the tolerance below.
    const TPointFP monaco = source->Projection()->DegreesToMapPoint(TPointFP(7.42, 43.73));
    const TPoint at(int32_t(monaco.x), int32_t(monaco.y));
    source->InsertPoint(CString("p"), at, CString("here"), 0, id, false);
    std::unique_ptr<CMemoryMapDataBase> utm = NewMemoryDataBase("+proj=utm +zone=32 +datum=WGS84 +units=m +no_defs");
    ASSERT_EQ(LoadBytes(*utm, Serialize(*source)), 0u);
    const std::unique_ptr<CMapObject> object = utm->LoadObject(id);
    const TOutlinePoint p = object->ContourAt(0).PointAt(0);
    const TPointFP degrees = utm->Projection()->MapPointToDegrees(TPointFP(p.x, p.y));
    // One step of the file's coordinates is 2^-22 degree, about 2.4e-7, so the tolerance of 1e-6
    // leaves room for about four steps of rounding.
    EXPECT_NEAR(degrees.x, 7.42, 1e-6);
    EXPECT_NEAR(degrees.y, 43.73, 1e-6);
}

TEST(SerializedMapDataBase, LayerSelection_KeepsTheSelectedLayersOnly)
{
    std::unique_ptr<CMemoryMapDataBase> source = NewMemoryDataBase();
    uint64_t id = 0;
    for (const char* layer : {"road/major", "road/minor", "roads", "water"})
    {
        // The identifier is set back to 0 in each round because InsertObject has overwritten it;
        // otherwise the next insert would ask for the identifier just given.
        id = 0;
        source->InsertObject(KMapObjectPoint, CString(layer), MakeOutline("10,10"), CString(layer), 0, id, false);
    }
    TObjectQuery query;
    // An entry ending in a slash selects the layers below that name: "road/" takes road/major and
    // road/minor but not "roads", which merely begins with the same letters. The blank after the
    // comma is not part of the name. Three of the four objects remain.
    query.layers = CString("road/, water");
    std::unique_ptr<CMemoryMapDataBase> target = NewMemoryDataBase();
    ASSERT_EQ(LoadBytes(*target, Serialize(*source, query)), 0u);
    target->RefreshLayers();
    EXPECT_EQ(target->LayerCount(), 3u);
    EXPECT_LT(target->LayerIndex(CString("roads")), 0);
    EXPECT_EQ(target->ObjectCount(), 3u);
}

TEST(SerializedMapDataBase, ArrayObjects_KeepTransformAndSamples)
{
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    CBasicArrayMapObject array(MakeLayerName("terrain"), db->Projection(), 77);
    // The bounds agree with the transform set below: a bitmap of 2 by 1 samples at 3200 units a
    // sample covers 6400 by 3200, and the negative y scale with the offset 3200 puts the first row
    // at the top.
    COutline bounds = MakeOutline("0,0 0,3200 6400,3200 6400,0", true);
    array.SetContours(bounds);
    *array.ArrayTransform() = TTransform(3200, 0, 0, -3200, 0, 3200);
    // Two samples of two bytes make four bytes. The test sets the first and the last of them, so a
    // lost byte at either end would show.
    CBitmap samples(KBitmapTypeMono16Bit, 2, 1);
    samples.Pixels()[0] = 0x80;
    samples.Pixels()[3] = 0x07;
    *array.ArrayData() = samples;

    // The file is put together by hand, header and one record, so that WriteSerialized of the
    // object is tested without the database's own writer. The layer name must be the one the
    // object carries.
    TBytes bytes = Header(3, {"terrain"});
    CMemoryOutputStream record;
    TDataOutputStream stream(record);
    ASSERT_EQ(array.WriteSerialized(stream, nullptr).Code(), 0u);
    Append(bytes, record.Data());
    ASSERT_EQ(LoadBytes(*db, bytes), 0u);
    const std::unique_ptr<CMapObject> read = db->LoadObject(77);
    ASSERT_EQ(read->Type(), KMapObjectArray);
    ASSERT_TRUE(read->ArrayData() && read->ArrayTransform());
    EXPECT_EQ(*read->ArrayTransform(), *array.ArrayTransform());
    EXPECT_EQ(read->ArrayData()->Type(), KBitmapTypeMono16Bit);
    ASSERT_EQ(read->ArrayData()->Width(), 2);
    EXPECT_EQ(read->ArrayData()->Pixels()[0], 0x80);
    EXPECT_EQ(read->ArrayData()->Pixels()[3], 0x07);
}

TEST(SerializedMapDataBase, BadFiles_GiveTheirCodes)
{
    struct TCase
    {
        const char* name;
        TBytes bytes;
        bool projection;
        uint32_t code;
    };
    TBytes version2 = Header(2, {"a"});
    // Version 2 has one more varint between the layer names and the first record. If the reader
    // did not skip it, 0x2A would be taken for the identifier and the rest of the record would be
    // read out of step.
    version2.push_back(0x2A);
    Append(version2, PointRecord("a"));
    TBytes unknownLayer = Header(3, {"a"});
    Append(unknownLayer, PointRecord("b"));
    TBytes badType = Header(3, {"a"});
    Append(badType, PointRecord("a", 4));
    TBytes cutRecord = Header(3, {"a"});
    Append(cutRecord, PointRecord("a"));
    cutRecord.pop_back();
    // The pole: Web Mercator has no map point for it.
    TBytes offTheWorld = Header(3, {"a"});
    // The latitude is 90 degrees times 2^22, which is 377487360.
    Append(offTheWorld, PointRecord("a", KMapObjectPoint, "0,377487360"));
    TBytes longVarint = Header(3, {});
    // A varint carries seven bits a byte, so 64 bits need at most ten bytes. Here eleven bytes in
    // a row all announce another one, at the place where the first record's identifier is read.
    Append(longVarint, TBytes(11, 0xFF));
    const TCase cases[] = {
        {"version 2 with its extra varint", version2, true, 0},
        {"short file", {'Q', 'V', 'f'}, true, 10},
        {"empty file", {}, true, 10},
        {"wrong tag", {'Q', 'V', 'F', 'S', 3, 0, 0, 0, 0, 0}, true, 10},
        {"version 4", Header(4, {}), true, 7},
        {"unknown layer", unknownLayer, true, 6},
        {"type above 3", badType, true, 7},
        {"no projection", Header(3, {"a"}), false, 24},
        {"record cut short", cutRecord, true, 3},
        {"varint too long", longVarint, true, 10},
        {"point without map units", offTheWorld, true, 13},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case gets a new database, so nothing loaded by one case can act as a duplicate in
        // the next. Without a projection even a file that holds only a header is refused with 24.
        std::unique_ptr<CMemoryMapDataBase> db = c.projection ? NewMemoryDataBase() : std::make_unique<CMemoryMapDataBase>();
        EXPECT_EQ(LoadBytes(*db, c.bytes), c.code);
    }

    // The header of a version 2 file is taken over like that of version 3.
    std::unique_ptr<CMemoryMapDataBase> db = NewMemoryDataBase();
    ASSERT_EQ(LoadBytes(*db, version2), 0u);
    EXPECT_EQ(db->DataSetName(), CString("set"));
    EXPECT_EQ(db->HeaderValue2(), 9);
    ASSERT_EQ(db->ObjectCount(), 1u);
    // The object is found under the record's own identifier 5, which also shows that the extra
    // varint was not read as part of the record.
    EXPECT_EQ(db->LoadObject(5)->Type(), KMapObjectPoint);
}

TEST(SerializedMapDataBase, ObjectWithoutProjection_IsNotWritten)
{
    COnCurveMapObject object(MakeLayerName("a"), KMapObjectPoint);
    const COutline point = MakeOutline("1,1");
    object.AppendContour(point.ContourAt(0));
    CMemoryOutputStream out;
    TDataOutputStream stream(out);
    // The missing projection has to be noticed before the first byte goes out, since a partly
    // written record would leave the stream unreadable from there on. The empty output checks
    // that.
    EXPECT_EQ(object.WriteSerialized(stream, nullptr).Code(), 24u);
    EXPECT_TRUE(out.Data().empty());
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

TEST(SerializedMapDataBase, PointsBeyondTheDegreeRange_AreRefusedNotSaturated)
{
    // A map point of Web Mercator in whole metres far beyond the world: its longitude times
    // 2^22 does not fit in 32 bits.
    TMapDataBaseParam param;
    param.pointFormat = KPointFormatMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    CMemoryMapDataBase db(param);
    uint64_t id = 0;
    // The insert itself accepts the point, because it fits the database's own units; only the
    // conversion to degrees on writing fails. At about 111 km a degree the longitude is near 18000
    // degrees, and times 2^22 that is some 7.5e10, far above the 32-bit limit of about 2.1e9.
    db.InsertObject(KMapObjectPoint, CString("a"), MakeOutline("2000000000,0"), CString(), 0, id, false);
    CMemoryOutputStream out;
    EXPECT_EQ(CatchResult([&] { db.WriteSerialized(out, TObjectQuery()); }), 13u);
}

} // namespace
} // namespace Galdrimon
