/*
 * Checks how map objects decode the geometry of a record and hold it, both on the heap and in a
 * CMemoryArena. TBytes builds the record's bytes, TChunkedStream feeds them whole or in small
 * pieces, and TDecoder creates the object, fills in the reader's record state and then lets the
 * object read its geometry. The tests compare contours, classes, text, reader positions and error
 * codes. The last test instead changes a record inside a seed map and reads it through
 * CType1MapDataBase.
 */
#include "mapdata/Type1MapObject.h"

#include "base/MemoryArena.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1MapFormat.h"

#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Galdrimon;
using namespace std::string_literals;

namespace
{

// The geometry part of a record, big-endian.
struct TBytes
{
    std::vector<uint8_t> data;
    // Appends the low `width` bytes of the value, highest byte first: Put(3, 2) gives 00 03.
    TBytes& Put(uint32_t value, int width)
    {
        for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
            data.push_back(uint8_t(value >> shift));
        return *this;
    }
    TBytes& Point(int32_t x, int32_t y) { return Put(uint32_t(x), 4).Put(uint32_t(y), 4); }
    // Negative steps are stored in two's complement: Delta(-1, 5) gives FF FF 00 05.
    TBytes& Delta(int16_t dx, int16_t dy) { return Put(uint16_t(dx), 2).Put(uint16_t(dy), 2); }
};

using TPoints = std::vector<std::vector<TPoint>>;

// Copies the coordinates out of the path, so that a result can be compared with a plain list and
// stays the same when the object is edited later.
TPoints Contours(const MPath& path)
{
    TPoints contours;
    for (size_t c = 0; c < path.ContourCount(); c++)
    {
        const TContour contour = path.ContourAt(c);
        std::vector<TPoint>& points = contours.emplace_back();
        for (size_t i = 0; i < contour.PointCount(); i++)
            points.push_back(TPoint(contour.PointAt(i).x, contour.PointAt(i).y));
    }
    return contours;
}

// A memory stream that hands out at most `chunk` bytes at a time (0: all at once), so that
// a record's values straddle chunks.
class TChunkedStream : public MInputStream
{
public:
    TChunkedStream(const std::vector<uint8_t>& data, size_t chunk) :
        m_memory(data.data(), int64_t(data.size())), m_chunk(chunk)
    {
    }
    void Read(const uint8_t*& data, size_t& length) override
    {
        m_memory.Read(data, length);
        if (m_chunk && length > m_chunk)
        {
            // The memory stream has already moved past all it handed out, so it goes back by the
            // part cut off. With 13 bytes and chunks of 3, the position goes to 13 and back by 10
            // to 3; without this the next read would skip those 10 bytes.
            m_memory.Seek(m_memory.Position() - int64_t(length - m_chunk));
            length = m_chunk;
        }
    }
    bool EndOfData() const override { return m_memory.EndOfData(); }
    void Seek(int64_t position) override { m_memory.Seek(position); }
    int64_t Position() const override { return m_memory.Position(); }
    int64_t Size() const override { return m_memory.Size(); }

private:
    TMemoryInputStream m_memory;
    size_t m_chunk;
};

// Decodes one record's geometry as the database does once it has read the fixed part.
struct TDecoder
{
    TDecoder(const TBytes& bytes, CMemoryArena* arena, size_t chunk = 0) : stream(bytes.data, chunk), reader(stream)
    {
        // With a null arena the reader creates the heap classes, otherwise the arena ones.
        reader.SetObjectArena(arena);
    }
    std::unique_ptr<CType1MapObjectBase> Decode(int32_t type, bool several, int countWidth, bool deltas,
                                                TPoint corner = TPoint(5, 6))
    {
        std::unique_ptr<CType1MapObjectBase> object = reader.CreateObject(type, several, layer);
        TType1Reader::TRecordState& record = reader.Record();
        // ReadGeometry takes all this from the reader, so it must be set first. The record ends
        // where the stream ends, so counts are checked against exactly the bytes given. The corner
        // is what a single point takes as its position, since such a record has no geometry bytes
        // of its own.
        record = {corner, stream.Size(), countWidth, deltas, several, TRect()};
        object->ReadGeometry(reader);
        return object;
    }
    // Must stay declared before the reader: members are initialised in the order of their
    // declaration, and the reader is built on the stream.
    TChunkedStream stream;
    TType1Reader reader;
    TLayerName layer = MakeLayerName("road");
};

std::vector<uint8_t> MapSeed(const char* name)
{
    std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/../fuzz/corpus/map_open/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(Type1MapObject, ClassesAndGeometryByRecord)
{
    struct TCase
    {
        const char* name;
        int32_t type;
        bool several;
        int width;
        bool deltas;
        TBytes bytes;
        // References, because std::type_info cannot be copied; the objects that typeid yields live
        // until the program ends.
        const std::type_info& heapClass;
        const std::type_info& arenaClass;
        TPoints contours;
        bool closed;
    };
    // The layouts differ by record. A single point has no bytes here. A point record with
    // `several` set holds a point count and its points, as a line or polygon without it does. A
    // line or polygon with it holds a contour count, then for each contour the running total of
    // points, then the points: totals 2 and 5 mean contours of 2 and 3 points. Each count takes
    // `width` bytes. With deltas only the first point is absolute: (100, 200), then (-1, 5), gives
    // (99, 205).
    const TCase cases[] = {
        {"point", KRecordTypePoint, false, 1, false, TBytes(), typeid(CType1SinglePoint),
         typeid(CType1StackSinglePoint), {{{5, 6}}}, false},
        {"point of several points", KRecordTypePoint, true, 1, false, TBytes().Put(2, 1).Point(1, 2).Point(-3, 4),
         typeid(CType1SingleContourObject), typeid(CType1StackSingleContourObject), {{{1, 2}, {-3, 4}}}, false},
        {"line with deltas, 2-byte count", KRecordTypeLine, false, 2, true,
         TBytes().Put(3, 2).Point(100, 200).Delta(-1, 5).Delta(32767, -32768), typeid(CType1SingleContourObject),
         typeid(CType1StackSingleContourObject), {{{100, 200}, {99, 205}, {32866, -32563}}}, false},
        {"polygon ring, closed", KRecordTypePolygon, false, 4, false,
         TBytes().Put(3, 4).Point(0, 0).Point(10, 0).Point(10, 10), typeid(CType1SingleContourObject),
         typeid(CType1StackSingleContourObject), {{{0, 0}, {10, 0}, {10, 10}}}, true},
        // Two contours of 2 and 3 points: one absolute point, then four deltas running on
        // from the first contour into the second.
        {"line of two contours with deltas", KRecordTypeLine, true, 1, true,
         TBytes().Put(2, 1).Put(2, 1).Put(5, 1).Point(10, 10).Delta(1, 1).Delta(2, 2).Delta(3, 3).Delta(4, 4),
         typeid(CType1MultiContourObject), typeid(CType1StackMultiContourObject),
         {{{10, 10}, {11, 11}}, {{13, 13}, {16, 16}, {20, 20}}}, false},
        {"polygon of two rings", KRecordTypePolygon, true, 2, false,
         TBytes().Put(2, 2).Put(3, 2).Put(6, 2).Point(0, 0).Point(9, 0).Point(0, 9).Point(1, 1).Point(2, 1).Point(1, 2),
         typeid(CType1MultiContourObject), typeid(CType1StackMultiContourObject),
         {{{0, 0}, {9, 0}, {0, 9}}, {{1, 1}, {2, 1}, {1, 2}}}, true},
        // Hostile deltas wrap around the coordinate range.
        {"deltas past the range's ends", KRecordTypeLine, false, 1, true,
         TBytes().Put(2, 1).Point(INT32_MAX, INT32_MIN).Delta(1, -1), typeid(CType1SingleContourObject),
         typeid(CType1StackSingleContourObject), {{{INT32_MAX, INT32_MIN}, {INT32_MIN, INT32_MAX}}}, false},
        {"no contours", KRecordTypeLine, true, 1, false, TBytes().Put(0, 1), typeid(CType1MultiContourObject),
         typeid(CType1StackMultiContourObject), {}, false},
        {"empty contour", KRecordTypeLine, false, 1, false, TBytes().Put(0, 1), typeid(CType1SingleContourObject),
         typeid(CType1StackSingleContourObject), {{}}, false},
    };
    // Points are decoded in place when their bytes lie in one chunk, else value by value.
    for (const TCase& c : cases)
        for (const bool inArena : {false, true})
            for (const size_t chunk : {size_t(0), size_t(3)})
            {
                SCOPED_TRACE(std::string(c.name) + (inArena ? " (arena)" : " (heap)") +
                             (chunk ? " in chunks of 3 bytes" : ""));
                // Declared before the decoder and the object, and so destroyed after them: an
                // arena object's destructor still needs the arena's memory.
                CMemoryArena arena;
                TDecoder decoder(c.bytes, inArena ? &arena : nullptr, chunk);
                const std::unique_ptr<CType1MapObjectBase> object = decoder.Decode(c.type, c.several, c.width, c.deltas);
                // Through a reference to a polymorphic class, typeid gives the class of the object
                // itself, not that of the pointer.
                const CMapObject& base = *object;
                EXPECT_EQ(typeid(base), inArena ? c.arenaClass : c.heapClass);
                EXPECT_EQ(Contours(*object), c.contours);
                for (size_t i = 0; i < object->ContourCount(); i++)
                    EXPECT_EQ(object->ContourAt(i).IsClosed(), c.closed);
                EXPECT_FALSE(object->SupportsCurves());
                // The geometry must be used up to its last byte and no further, also when values
                // straddle chunks.
                EXPECT_EQ(decoder.reader.Position(), decoder.stream.Size());
                EXPECT_EQ(arena.BlockCount() > 0, inArena);

                // The same geometry handed to a new object of the record, as a database
                // does with a record it kept: equal contours in the object's own storage.
                std::vector<TPoint> points;
                // Sizes of the contours, not running totals as in the record: the line of two
                // contours gives 5 points in a row and the counts 2 and 3.
                std::vector<uint32_t> counts;
                for (const std::vector<TPoint>& contour : Contours(*object))
                {
                    points.insert(points.end(), contour.begin(), contour.end());
                    counts.push_back(uint32_t(contour.size()));
                }
                const std::unique_ptr<CType1MapObjectBase> copy = decoder.reader.CreateObject(c.type, c.several, decoder.layer);
                // The number of counts tells no contours from an empty one: the first passes 0
                // counts, the second a single count of 0, which must come back as one contour
                // without points.
                copy->SetGeometry(points.data(), counts.data(), counts.size());
                // Overwrites the source after the call: a copy that still pointed into this array
                // would now show (-7, -7).
                points.assign(points.size(), TPoint(-7, -7));
                EXPECT_EQ(Contours(*copy), c.contours);
                for (size_t i = 0; i < copy->ContourCount(); i++)
                    EXPECT_EQ(copy->ContourAt(i).IsClosed(), c.closed);
            }
}

TEST(Type1MapObject, ArraysHaveNoClassHere)
{
    TDecoder decoder(TBytes(), nullptr);
    // The reader answers with null instead of throwing, so the result has to be checked before
    // use.
    EXPECT_FALSE(decoder.reader.CreateObject(KRecordTypeArray, false, decoder.layer));
}

TEST(Type1MapObject, CountsTheRecordCannotHoldAreCorrupt)
{
    struct TCase
    {
        const char* name;
        int32_t type;
        bool several;
        bool deltas;
        TBytes bytes;
        uint32_t code;
    };
    // A one-byte count of 0xFF asks for 255 * 8 = 2040 bytes where 8 are left, and a total of 250
    // for 2000. The falling totals, 2 then 1, would give the second contour -1 points; both totals
    // fit the 16 bytes that are there, so comparing them with the record's size alone would not
    // catch this.
    const TCase cases[] = {
        // Four points need 8 + 3 * 4 bytes with deltas; 16 are there.
        {"points beyond the record", KRecordTypeLine, false, true, TBytes().Put(4, 1).Point(1, 1).Delta(1, 1).Delta(1, 1),
         KErrorCorrupt},
        {"a huge count", KRecordTypeLine, false, false, TBytes().Put(0xFF, 1).Point(1, 1), KErrorCorrupt},
        {"contour totals falling", KRecordTypeLine, true, false, TBytes().Put(2, 1).Put(2, 1).Put(1, 1).Point(1, 1).Point(2, 2),
         KErrorCorrupt},
        {"contour count beyond the record", KRecordTypePolygon, true, false, TBytes().Put(200, 1).Put(1, 1), KErrorCorrupt},
        {"total beyond the record", KRecordTypePolygon, true, false, TBytes().Put(1, 1).Put(250, 1).Point(1, 1),
         KErrorCorrupt},
    };
    // Points are decoded in place when their bytes lie in one chunk, else value by value.
    for (const TCase& c : cases)
        for (const bool inArena : {false, true})
            for (const size_t chunk : {size_t(0), size_t(3)})
            {
                SCOPED_TRACE(std::string(c.name) + (inArena ? " (arena)" : " (heap)") +
                             (chunk ? " in chunks of 3 bytes" : ""));
                CMemoryArena arena;
                TDecoder decoder(c.bytes, inArena ? &arena : nullptr, chunk);
                // The object exists before its geometry is read, so the exception also destroys a
                // half-read object, in the arena as well as on the heap.
                EXPECT_EQ(CatchResult([&] { decoder.Decode(c.type, c.several, 1, c.deltas); }), c.code);
            }
    // A record whose stated end lies beyond the data runs out of data.
    TBytes bytes;
    bytes.Put(2, 1).Point(1, 1);
    TDecoder decoder(bytes, nullptr);
    std::unique_ptr<CType1MapObjectBase> object = decoder.reader.CreateObject(KRecordTypeLine, false, decoder.layer);
    // Set by hand because Decode would take the stream's size as the record's end. Two points need
    // 16 bytes after the count, which fits a record ending at 100, so the count is accepted; only
    // 8 bytes are there, and the stream runs out at the second point.
    decoder.reader.Record() = {TPoint(), 100, 1, false, false, TRect()};
    EXPECT_EQ(CatchResult([&] { object->ReadGeometry(decoder.reader); }), KErrorEndOfData);
}

TEST(Type1MapObject, AttributeTextAndLabelViews)
{
    for (const bool inArena : {false, true})
    {
        SCOPED_TRACE(inArena ? "arena" : "heap");
        CMemoryArena arena;
        TDecoder decoder(TBytes(), inArena ? &arena : nullptr);
        std::unique_ptr<CType1MapObjectBase> object = decoder.Decode(KRecordTypePoint, false, 1, false);
        // An object that was given no text has an empty label.
        EXPECT_EQ(object->Label().Length(), 0u);
        // The s suffix keeps the whole literal with its embedded zeros, where a plain pointer
        // would end at the first one. The label is the part before the first zero, and the
        // attributes are the full text.
        object->SetStringAttributes(CString(u"Rue Grimaldi\0highway=primary\0ref=D6"s));
        EXPECT_EQ(object->Label().ToUtf16String(), u"Rue Grimaldi");
        EXPECT_EQ(object->StringAttributes().ToUtf16String(), u"Rue Grimaldi\0highway=primary\0ref=D6"s);
        // The object's own label as its new text: the old buffer is read before it goes.
        object->SetStringAttributes(object->Label());
        // The new text replaces everything, so the attributes after the label are gone.
        EXPECT_EQ(object->StringAttributes().ToUtf16String(), u"Rue Grimaldi");
        object->SetStringAttributes(CString(u"Only a label"));
        EXPECT_EQ(object->Label().ToUtf16String(), u"Only a label");
        EXPECT_EQ(object->StringAttributes().ToUtf16String(), u"Only a label");
        // No writable text is offered here; SetStringAttributes replaces it as a whole.
        EXPECT_FALSE(object->WritableStringAttributes());
    }
}

// An arena object lives in the arena: deleting it runs its destructors (it lets go of the
// shared layer name) without freeing anything, and its geometry can be edited in place.
TEST(Type1MapObject, ArenaObjectsAreDestroyedNotFreed)
{
    CMemoryArena arena;
    TBytes bytes;
    bytes.Put(2, 1).Point(1, 2).Point(3, 4);
    TDecoder decoder(bytes, &arena);
    // Later counts are compared with this one, so it does not matter how many owners the name has
    // besides the object and its copy.
    const long uses = decoder.layer.use_count();
    std::unique_ptr<CType1MapObjectBase> object = decoder.Decode(KRecordTypeLine, false, 1, false);
    EXPECT_EQ(decoder.layer.use_count(), uses + 1);
    EXPECT_FALSE(object->Projection());
    // Taken once the object is decoded, so that it spans the edit, the copy and both deletions,
    // none of which may change the space left in the arena.
    const size_t free = arena.Remaining();
    TWritableContour contour = object->WritableContour(0);
    contour.SetPoint(1, TOutlinePoint(7, 8));
    EXPECT_EQ(Contours(*object), (TPoints{{{1, 2}, {7, 8}}}));
    // A copy is an ordinary heap object with the same geometry.
    TResult result;
    // Made after the edit, so it must show (7, 8) and not the (3, 4) of the record.
    std::unique_ptr<CMapObject> copy = object->Copy(result);
    EXPECT_EQ(Contours(*copy), (TPoints{{{1, 2}, {7, 8}}}));
    object.reset();
    EXPECT_EQ(decoder.layer.use_count(), uses + 1); // the copy's
    copy.reset();
    EXPECT_EQ(decoder.layer.use_count(), uses);
    EXPECT_EQ(arena.Remaining(), free);
}

// A record at the top of the coordinate range still has a box of one unit (growing downwards
// there), so a read without a query area finds it.
TEST(Type1MapObject, PointAtTheTopOfTheCoordinateRange)
{
    std::vector<uint8_t> bytes = MapSeed("v71");
    // MapSeed gives an empty vector for a file it cannot open, and the code below writes into the
    // bytes by index.
    ASSERT_FALSE(bytes.empty());
    uint64_t id = 0;
    {
        // This block only finds out where the first point's record lies: the object's identifier
        // is that record's position in the file. Its database and stream are gone before the bytes
        // change.
        TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
        CType1MapDataBase database(stream, 0);
        TLayerQuery query;
        query.layer = database.LayerName(0).get();
        std::unique_ptr<CMapDataContext> context = database.NewContext();
        ASSERT_TRUE(context->Start(query));
        std::unique_ptr<CMapObject> object = context->NextObject();
        ASSERT_TRUE(object);
        ASSERT_EQ(object->Type(), KMapObjectPoint);
        id = object->Id();
    }
    // x0 and y0 follow the record length and the flags.
    ASSERT_LE(id + 13, bytes.size());
    // The record is 4 bytes of length, 1 of flags and 4 each for x0 and y0, 13 in all, so the
    // coordinates start at 5 and 9. Eight FF bytes, with the first of each value then set to 7F,
    // give 7F FF FF FF twice, which is INT32_MAX in big-endian order.
    std::fill_n(bytes.begin() + int64_t(id) + 5, 8, uint8_t(0xFF));
    bytes[id + 5] = bytes[id + 9] = 0x7F;

    TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
    CType1MapDataBase database(stream, 0);
    // ReadObject starts at the reader's position, so the seek has to come first.
    database.Reader().Seek(int64_t(id));
    std::unique_ptr<CMapObject> object;
    EXPECT_EQ(database.ReadObject(0, nullptr, object), CType1MapDataBase::KObjectFound);
    ASSERT_TRUE(object);
    // Widening the box must leave the point itself where it is.
    EXPECT_EQ(Contours(*object), (TPoints{{{INT32_MAX, INT32_MAX}}}));
    // The reader is left right behind the record's 13 bytes, where a following record would start.
    EXPECT_EQ(database.Reader().Position(), int64_t(id + 13));
}
