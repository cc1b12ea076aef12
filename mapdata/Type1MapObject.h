// The map objects a compiled map file's reader makes from its object records.
//
// Every class derives from CType1MapObjectBase, which holds the two text views (the
// attribute text and the label, the text up to its first NUL) and decodes the geometry part
// of a record with ReadGeometry. The class follows from the record:
//
//   record                                       heap class                  arena class
//   point, one point                             CType1SinglePoint           CType1StackSinglePoint
//   point with several points; line or polygon   CType1SingleContourObject   CType1StackSingleContourObject
//     of one contour
//   line or polygon of several contours          CType1MultiContourObject    CType1StackMultiContourObject
//
// Heap classes (CType1MapObject) own their text and point buffers and share the database's
// projection. Arena classes (CType1StackMapObject) take the object itself, its points,
// contour views and text from the reader's object arena, so a bulk search allocates nothing
// on the heap. Deleting an arena object (its unique_ptr going out of scope) runs its
// destructors only; its memory goes with the arena, so it must be deleted before the arena
// is cleared. Arena objects report no projection: the database's applies.
//
// A multi-contour object keeps all its points in one buffer, each contour a view of its
// part of it. Polygon contours are closed, all others open.
#pragma once

#include "geometry/Contour.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

namespace Galdrimon
{

class CMemoryArena;
class TType1Reader;

class CType1MapObjectBase : public CMapObject
{
public:
    bool SupportsCurves() const override { return false; }
    TText StringAttributes() const override { return m_attributes; }
    TText Label() const override { return m_label; }

    // Reads the geometry part of the record at the reader's position, with the count width,
    // delta flag and corner the reader holds for the record (TType1Reader::TRecordState).
    // Throws 10 when the counts ask for more points than the record's bytes can hold, 3
    // when the file ends first.
    virtual void ReadGeometry(TType1Reader& reader) = 0;
    // Gives the object the geometry that ReadGeometry gave an object of the same record
    // before: the contours' points one after another, and each contour's point count.
    // The points are copied into the object's own storage.
    // Objects that ReadGeometry gives no contours of points (arrays) leave it alone.
    virtual void SetGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount)
    {
        (void)points;
        (void)counts;
        (void)contourCount;
    }
    // Stores a copy of the attribute text in the object's own storage and sets the two
    // views over it. The text may be a view of the object's current text.
    void SetStringAttributes(const MString& text);

    // The views point into the object's own storage (a single point's contour into the
    // object itself): objects are never copied, only made anew by Copy.
    CType1MapObjectBase(const CType1MapObjectBase&) = delete;
    CType1MapObjectBase& operator=(const CType1MapObjectBase&) = delete;

protected:
    CType1MapObjectBase(TLayerName layer, int32_t type) : CMapObject(std::move(layer), type) {}

    // Storage for the text, the points and the contour views of this object, valid while
    // it lives. The points and the views are asked for once per object, the text each time
    // it is set.
    virtual char16_t* AllocateText(size_t count) = 0;
    virtual TPoint* AllocatePoints(size_t count) = 0;
    virtual TSimpleContourData* AllocateContours(size_t count) = 0;

    // Reads a record count in the reader's count width.
    static uint32_t ReadCount(TType1Reader& reader);
    // Reads count points into storage of this object; throws 10 when the rest of the
    // record is too short for them.
    TPoint* ReadPoints(TType1Reader& reader, uint32_t count);

private:
    TText m_attributes;
    TText m_label;
};

// The base of the heap classes.
class CType1MapObject : public CType1MapObjectBase
{
public:
    CType1MapObject(TLayerName layer, int32_t type, std::shared_ptr<CProjection> projection) :
        CType1MapObjectBase(std::move(layer), type), m_projection(std::move(projection))
    {
    }
    std::shared_ptr<CProjection> Projection() const override { return m_projection; }

protected:
    char16_t* AllocateText(size_t count) override;
    TPoint* AllocatePoints(size_t count) override;
    TSimpleContourData* AllocateContours(size_t count) override;

private:
    // Texts up to this many units (most of them) are held in the object itself, which spares
    // an allocation for each object found.
    static constexpr size_t KInlineTextUnits = 64;
    // Likewise the points of objects of up to this many (a building's outline, a short
    // segment of a street).
    static constexpr size_t KInlinePoints = 8;

    std::shared_ptr<CProjection> m_projection;
    char16_t m_inlineText[KInlineTextUnits];
    TPoint m_inlinePoints[KInlinePoints];
    std::unique_ptr<char16_t[]> m_text;
    std::unique_ptr<TPoint[]> m_points;
    std::unique_ptr<TSimpleContourData[]> m_contours;
};

// The base of the arena classes. They are made with new (arena) and never freed one by one.
class CType1StackMapObject : public CType1MapObjectBase
{
public:
    CType1StackMapObject(TLayerName layer, int32_t type, CMemoryArena& arena) :
        CType1MapObjectBase(std::move(layer), type), m_arena(&arena)
    {
    }

    static void* operator new(size_t size, CMemoryArena& arena);
    // Called when a constructor throws; the memory stays in the arena.
    static void operator delete(void*, CMemoryArena&) noexcept {}
    // Deleting an arena object runs its destructors only.
    static void operator delete(void*) noexcept {}

protected:
    char16_t* AllocateText(size_t count) override;
    TPoint* AllocatePoints(size_t count) override;
    TSimpleContourData* AllocateContours(size_t count) override;

private:
    CMemoryArena* m_arena;
};

// One contour: a point record of several points, or a line or polygon of one contour.
template <class TStorage>
class TType1SingleContourObject : public TStorage
{
public:
    using TStorage::TStorage;

    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t) const override { return m_contour.ContourAt(0); }
    TWritableContour WritableContour(size_t) override { return TWritableContour(m_contour); }
    void ReadGeometry(TType1Reader& reader) override;
    void SetGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount) override;

protected:
    TSimpleContourData m_contour;
};

// A point record of one point: the record's corner, held in the object.
template <class TStorage>
class TType1SinglePoint : public TType1SingleContourObject<TStorage>
{
public:
    template <class... TArgs>
    explicit TType1SinglePoint(TArgs&&... args) : TType1SingleContourObject<TStorage>(std::forward<TArgs>(args)...)
    {
        this->m_contour = TSimpleContourData(&m_point, 1, false);
    }
    void ReadGeometry(TType1Reader& reader) override;
    void SetGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount) override;

private:
    TPoint m_point;
};

// Several contours over one shared point buffer. A count of 0 gives no contours.
template <class TStorage>
class TType1MultiContourObject : public TStorage
{
public:
    using TStorage::TStorage;

    size_t ContourCount() const override { return m_contourCount; }
    TContour ContourAt(size_t index) const override { return m_contours[index].ContourAt(0); }
    TWritableContour WritableContour(size_t index) override { return TWritableContour(m_contours[index]); }
    void ReadGeometry(TType1Reader& reader) override;
    void SetGeometry(const TPoint* points, const uint32_t* counts, size_t contourCount) override;

private:
    size_t m_contourCount = 0;
    TSimpleContourData* m_contours = nullptr;
};

using CType1SinglePoint = TType1SinglePoint<CType1MapObject>;
using CType1StackSinglePoint = TType1SinglePoint<CType1StackMapObject>;
using CType1SingleContourObject = TType1SingleContourObject<CType1MapObject>;
using CType1StackSingleContourObject = TType1SingleContourObject<CType1StackMapObject>;
using CType1MultiContourObject = TType1MultiContourObject<CType1MapObject>;
using CType1StackMultiContourObject = TType1MultiContourObject<CType1StackMapObject>;

extern template class TType1SinglePoint<CType1MapObject>;
extern template class TType1SinglePoint<CType1StackMapObject>;
extern template class TType1SingleContourObject<CType1MapObject>;
extern template class TType1SingleContourObject<CType1StackMapObject>;
extern template class TType1MultiContourObject<CType1MapObject>;
extern template class TType1MultiContourObject<CType1StackMapObject>;

// Decodes the points of a record: the first as two int32, each further one as two int16
// added to the one before when the record's delta flag is set, else as two int32. Deltas run
// on from contour to contour.
class TType1PointReader
{
public:
    explicit TType1PointReader(bool deltas) : m_deltas(deltas) {}
    TPoint Read(TType1Reader& reader);

private:
    TPoint m_previous;
    bool m_deltas;
    bool m_first = true;
};

} // namespace Galdrimon
