/*
 * Turns the geometry part of a compiled map's object record into an object in memory, with one
 * implementation for heap objects and one for objects in an arena. CreateObject picks the class by
 * record type and contour flag; its ReadGeometry then takes the counts and points from the reader.
 * The reader's record state must be filled before that, because the count width, the delta flag,
 * the corner and the record's end all come from it. Geometry can also be set from point arrays in
 * memory through SetGeometry. Both ways ask the storage class for buffers, and the contours are
 * views into these, so they last no longer than the storage.
 */
#include "mapdata/Type1MapObject.h"

#include "base/AttributeString.h"
#include "base/MemoryArena.h"
#include "base/Result.h"
#include "mapdata/Type1MapFile.h"
#include "mapdata/Type1MapFormat.h"

#include <algorithm>
#include <functional>
#include <memory>

namespace Galdrimon
{

void CType1MapObjectBase::SetStringAttributes(const MString& text)
{
    const size_t length = text.Length();
    // The text may be a view of this object's own buffer, which a heap object frees when it
    // takes a new one: copy it out first.
    const char16_t* own = m_attributes.Text();
    // std::less orders pointers into unrelated buffers too, where the built-in < gives no
    // dependable result. The test also catches a text that starts in the middle of the own buffer.
    const std::less<const char16_t*> before;
    if (length > 0 && own && !before(text.Text(), own) && before(text.Text(), own + m_attributes.Length()))
    {
        const CString copy(text);
        // The copy has a buffer of its own, so the second call passes the overlap test and goes
        // straight to the allocation.
        SetStringAttributes(copy);
        return;
    }
    char16_t* units = AllocateText(length);
    std::copy_n(text.Text(), length, units);
    m_attributes = TText(units, length);
    // The label is not copied: it shares the buffer with the attributes and covers their front
    // part, up to where the search for a zero unit stops. Both views must therefore be renewed
    // together whenever the text changes.
    m_label = TText(units, FindEitherUnit(units, 0, length, 0, 0));
}

// Contour counts, cumulative totals and point counts all have the width the record state gives, so
// this must not be called before that state is set.
uint32_t CType1MapObjectBase::ReadCount(TType1Reader& reader)
{
    return reader.ReadUint(reader.Record().countWidth);
}

TPoint* CType1MapObjectBase::ReadPoints(TType1Reader& reader, uint32_t count)
{
    // The first point takes 8 bytes, each further one 4 (deltas) or 8: a count the record's
    // bytes cannot hold is corrupt, and is refused before anything is allocated for it.
    const TType1Reader::TRecordState& record = reader.Record();
    const int64_t left = record.end - reader.Position();
    // Dividing the bytes left, rather than multiplying the count, keeps the test free of overflow.
    // With deltas and 15 bytes left, (15 - 8) / 4 = 1 further point fits, so a count of 3 is
    // refused; with 16 bytes left it passes.
    if (count > 0 && (left < 8 || int64_t(count - 1) > (left - 8) / (record.deltas ? 4 : 8)))
        throw TResult(KErrorCorrupt);
    TPoint* points = AllocatePoints(count);
    if (count == 0)
        return points;
    // Points whose bytes lie in the reader's current chunk are decoded there at once.
    const size_t bytes = 8 + size_t(count - 1) * (record.deltas ? 4 : 8);
    // This shortcut decodes big-endian bytes by hand, so a little-endian stream goes to the
    // decoder below, as do points that TakeInChunk gives no pointer for. Both ways must give the
    // same points.
    if (const uint8_t* p = reader.LittleEndian() ? nullptr : reader.TakeInChunk(bytes))
    {
        auto u32 = [](const uint8_t* q) {
            return uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3];
        };
        // Sign-extends the delta and then makes it unsigned so that the addition may wrap: bytes
        // FF FE become 0xFFFFFFFE, and added to 100 they give 98.
        auto i16 = [](const uint8_t* q) { return uint32_t(int32_t(int16_t(uint16_t(q[0] << 8 | q[1])))); };
        TPoint point(int32_t(u32(p)), int32_t(u32(p + 4)));
        points[0] = point;
        p += 8;
        for (uint32_t i = 1; i < count; i++)
        {
            if (record.deltas)
            {
                // As TType1PointReader: a delta past the end of the range wraps round.
                point.x = int32_t(uint32_t(point.x) + i16(p));
                point.y = int32_t(uint32_t(point.y) + i16(p + 2));
                p += 4;
            }
            else
            {
                point.x = int32_t(u32(p));
                point.y = int32_t(u32(p + 4));
                p += 8;
            }
            points[i] = point;
        }
        return points;
    }
    // One decoder serves the whole call, since each delta builds on the point before it.
    TType1PointReader decoder(record.deltas);
    for (uint32_t i = 0; i < count; i++)
        points[i] = decoder.Read(reader);
    return points;
}

char16_t* CType1MapObject::AllocateText(size_t count)
{
    // SetStringAttributes has copied a text that lay in this object's storage before
    // asking for new storage, so the old storage may go.
    if (count <= KInlineTextUnits)
    {
        m_text.reset();
        return m_inlineText;
    }
    // The units are left uninitialised; the caller has to write all of them before anything reads
    // the text.
    m_text = std::make_unique_for_overwrite<char16_t[]>(count);
    return m_text.get();
}

TPoint* CType1MapObject::AllocatePoints(size_t count)
{
    // Asked for once per object (see the class), so the inline points are never in use when
    // asked for again.
    if (count <= KInlinePoints)
    {
        m_points.reset();
        return m_inlinePoints;
    }
    m_points = std::make_unique_for_overwrite<TPoint[]>(count);
    return m_points.get();
}

TSimpleContourData* CType1MapObject::AllocateContours(size_t count)
{
    // Unlike text and points, contours have no inline storage. A second call frees the earlier
    // array, and views into it go with it.
    m_contours = std::make_unique<TSimpleContourData[]>(count);
    return m_contours.get();
}

void* CType1StackMapObject::operator new(size_t size, CMemoryArena& arena)
{
    return arena.Allocate(size);
}

char16_t* CType1StackMapObject::AllocateText(size_t count)
{
    return static_cast<char16_t*>(m_arena->Allocate(count * sizeof(char16_t)));
}

TPoint* CType1StackMapObject::AllocatePoints(size_t count)
{
    auto* points = static_cast<TPoint*>(m_arena->Allocate(count * sizeof(TPoint)));
    // Arena memory is raw, so the points' lifetimes are started here; their values are for the
    // caller to fill in.
    std::uninitialized_default_construct_n(points, count);
    return points;
}

TSimpleContourData* CType1StackMapObject::AllocateContours(size_t count)
{
    // The views hold no resources: the arena never runs their destructors.
    auto* contours = static_cast<TSimpleContourData*>(m_arena->Allocate(count * sizeof(TSimpleContourData)));
    std::uninitialized_default_construct_n(contours, count);
    return contours;
}

template <class TStorage>
void TType1SinglePoint<TStorage>::ReadGeometry(TType1Reader& reader)
{
    // Takes nothing from the stream: the point was already read as the corner of the record.
    m_point = reader.Record().corner;
}

// Serves lines and polygons of one contour as well as records of several points; of these, only a
// polygon gives a closed contour.
template <class TStorage>
void TType1SingleContourObject<TStorage>::ReadGeometry(TType1Reader& reader)
{
    const uint32_t count = this->ReadCount(reader);
    TPoint* points = this->ReadPoints(reader, count);
    m_contour = TSimpleContourData(points, count, this->Type() == KRecordTypePolygon);
}

template <class TStorage>
void TType1MultiContourObject<TStorage>::ReadGeometry(TType1Reader& reader)
{
    const TType1Reader::TRecordState& record = reader.Record();
    const uint32_t contourCount = this->ReadCount(reader);
    // Each contour has a total of countWidth bytes, so a count that the rest of the record cannot
    // hold is refused before the contours are allocated.
    if (int64_t(contourCount) * record.countWidth > record.end - reader.Position())
        throw TResult(KErrorCorrupt);
    TSimpleContourData* contours = this->AllocateContours(contourCount);
    // Each view first holds its contour's cumulative total, then its place in the buffer.
    uint32_t previous = 0;
    for (uint32_t i = 0; i < contourCount; i++)
    {
        const uint32_t total = this->ReadCount(reader);
        // A falling total would make the subtraction below wrap to a huge point count. Equal
        // totals are accepted and give an empty contour.
        if (total < previous)
            throw TResult(KErrorCorrupt);
        contours[i].Resize(total);
        previous = total;
    }
    // The last total is the number of points in the whole record. They are read in one go, so with
    // deltas the first point of a later contour is relative to the last point of the contour
    // before it.
    TPoint* points = this->ReadPoints(reader, previous);
    const bool closed = this->Type() == KRecordTypePolygon;
    uint32_t start = 0;
    for (uint32_t i = 0; i < contourCount; i++)
    {
        // The total must be taken out before the view is overwritten. Totals 3, 7, 7 give contours
        // of 3, 4 and 0 points, starting at 0, 3 and 7.
        const uint32_t total = uint32_t(contours[i].PointCount());
        contours[i] = TSimpleContourData(points + start, total - start, closed);
        start = total;
    }
    m_contours = contours;
    m_contourCount = contourCount;
}

template <class TStorage>
void TType1SinglePoint<TStorage>::SetGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount)
{
    // Without a first point the object keeps the point it had.
    if (contourCount > 0 && counts[0] > 0)
        m_point = points[0];
}

template <class TStorage>
void TType1SingleContourObject<TStorage>::SetGeometry(const TPoint* points, const uint32_t* counts,
                                                      size_t contourCount)
{
    const uint32_t count = contourCount > 0 ? counts[0] : 0;
    // Contours after the first are ignored here. The points passed in must not lie in this
    // object's own storage, which the allocation may free before they are copied.
    TPoint* own = this->AllocatePoints(count);
    std::copy_n(points, count, own);
    m_contour = TSimpleContourData(own, count, this->Type() == KRecordTypePolygon);
}

template <class TStorage>
void TType1MultiContourObject<TStorage>::SetGeometry(const TPoint* points, const uint32_t* counts,
                                                     size_t contourCount)
{
    // The counts here are per contour, not cumulative as in a record: 3 and 4 mean 7 points, with
    // the second contour starting at 3.
    size_t total = 0;
    for (size_t i = 0; i < contourCount; i++)
        total += counts[i];
    TSimpleContourData* contours = this->AllocateContours(contourCount);
    TPoint* own = this->AllocatePoints(total);
    std::copy_n(points, total, own);
    const bool closed = this->Type() == KRecordTypePolygon;
    size_t start = 0;
    for (size_t i = 0; i < contourCount; i++)
    {
        contours[i] = TSimpleContourData(own + start, counts[i], closed);
        start += counts[i];
    }
    m_contours = contours;
    m_contourCount = contourCount;
}

// The member templates are defined in this source file, so the combinations used elsewhere have to
// be instantiated here; a new storage class needs its own lines.
template class TType1SinglePoint<CType1MapObject>;
template class TType1SinglePoint<CType1StackMapObject>;
template class TType1SingleContourObject<CType1MapObject>;
template class TType1SingleContourObject<CType1StackMapObject>;
template class TType1MultiContourObject<CType1MapObject>;
template class TType1MultiContourObject<CType1StackMapObject>;

TPoint TType1PointReader::Read(TType1Reader& reader)
{
    // The first point is absolute even in a delta record. After (1000, 2000), the delta units FFFB
    // and 000A give (995, 2010).
    if (m_first || !m_deltas)
    {
        m_previous.x = int32_t(reader.ReadUint32());
        m_previous.y = int32_t(reader.ReadUint32());
        m_first = false;
    }
    else
    {
        // A delta past the end of the coordinate range wraps round (only corrupt data has
        // one) rather than overflow.
        m_previous.x = int32_t(uint32_t(m_previous.x) + uint32_t(int32_t(int16_t(reader.ReadUint16()))));
        m_previous.y = int32_t(uint32_t(m_previous.y) + uint32_t(int32_t(int16_t(reader.ReadUint16()))));
    }
    return m_previous;
}

namespace
{

template <template <class> class TObject>
std::unique_ptr<CType1MapObjectBase> NewObject(TType1Reader& reader, int32_t type, const TLayerName& layer)
{
    if (CMemoryArena* arena = reader.ObjectArena())
    {
        using TStack = TObject<CType1StackMapObject>;
        static_assert(alignof(TStack) <= 8, "the arena aligns to 8 bytes");
        // An arena object is given the arena for its later buffers but, unlike a heap object, not
        // the reader's projection.
        return std::unique_ptr<CType1MapObjectBase>(new (*arena) TStack(layer, type, *arena));
    }
    return std::make_unique<TObject<CType1MapObject>>(layer, type, reader.Projection());
}

} // namespace

std::unique_ptr<CType1MapObjectBase> TType1Reader::CreateObject(int32_t type, bool severalContours,
                                                                const TLayerName& layer)
{
    switch (type)
    {
    case KRecordTypePoint:
        // Several points are kept as one contour with a point each, so they need no contour
        // totals; a lone point needs no buffer at all.
        return severalContours ? NewObject<TType1SingleContourObject>(*this, type, layer)
                               : NewObject<TType1SinglePoint>(*this, type, layer);
    case KRecordTypeLine:
    case KRecordTypePolygon:
        return severalContours ? NewObject<TType1MultiContourObject>(*this, type, layer)
                               : NewObject<TType1SingleContourObject>(*this, type, layer);
    default:
        // The caller must test for null before using the object, as types without a class here end
        // up in this branch.
        return nullptr;
    }
}

} // namespace Galdrimon
