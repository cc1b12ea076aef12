// The importers' arena map objects: an object and its points in one piece of a
// CMemoryArena, so that millions of objects cost no heap allocation each. The OpenStreetMap
// reader makes all its objects this way.
//
//   class                          arena bytes
//   CStackMapObject                (base: the map object and its code-list pointer)
//   CStackSinglePointMapObject     72
//   CStackSingleContourMapObject   72 + 8 * points
//   CStackMultiContourMapObject    72 + 32 * contours + 8 * points
//
// The points of a contour follow its header directly. Contours are closed exactly when the
// object is a polygon (type 2); their closed flag cannot be changed, and they never grow:
// Resize and Truncate accept any count up to the points allocated, AppendPoint does
// nothing. String attributes are held only as a code list of the run's CStringTable
// (CodeList); StringAttributes and Label are empty.
//
// Lifetime: the objects are made only by the Create functions, in an arena. Destroying one
// (also through std::unique_ptr<CMapObject>) runs its destructor, which releases its
// shared layer name, and frees no memory: the memory goes when the arena is cleared, and
// no object may outlive its arena. Copy makes an ordinary heap object.
#pragma once

#include "base/MemoryArena.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Galdrimon
{

class CStackMapObject : public CMapObject
{
public:
    bool SupportsCurves() const override { return false; }
    // A new heap COnCurveMapObjectWithAttribSet with the same layer, type, identifier,
    // extra value, integer attribute and code list (shared, not duplicated) and a copy of
    // every contour with its closed flag. result receives 0.
    std::unique_ptr<CMapObject> Copy(TResult& result) const override;
    TText StringAttributes() const override { return TText(); }
    TText Label() const override { return TText(); }
    TCodeList** CodeList() override { return &m_codeList; }

    // Arena objects are built in place and never freed one by one.
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void* operator new(size_t) = delete;
    static void operator delete(void*) noexcept {}

protected:
    CStackMapObject(TLayerName layer, int32_t type, TCodeList* codeList) :
        CMapObject(std::move(layer), type), m_codeList(codeList)
    {
    }
    bool Closed() const { return Type() == KMapObjectPolygon; }

    TCodeList* m_codeList;
};

// A point object: one open contour of one point.
class CStackSinglePointMapObject final : public CStackMapObject, public MWritableContour
{
public:
    // A point object in the arena; the integer attribute is set last.
    static CStackSinglePointMapObject* Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                              TCodeList* codeList, const TPoint& point, uint32_t integerAttribute);
    // The same in memory of sizeof(CStackSinglePointMapObject) bytes taken beforehand.
    static CStackSinglePointMapObject* CreateAt(void* place, TLayerName layer, int32_t type, TCodeList* codeList,
                                                const TPoint& point, uint32_t integerAttribute);

    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t) const override { return TContour(&m_point, 1, false); }
    bool SupportsCurves() const override { return false; }
    TWritableContour WritableContour(size_t) override { return TWritableContour(*this); }

    // The contour: one point, open; its count cannot change.
    size_t PointCount() const override { return 1; }
    TOutlinePoint PointAt(size_t) const override { return TOutlinePoint(m_point); }
    bool IsClosed() const override { return false; }
    void SetPoint(size_t, const TOutlinePoint& point) override { m_point = point; }
    void Truncate(size_t) override {}
    void Resize(size_t) override {}
    void SetClosed(bool) override {}
    void AppendPoint(const TOutlinePoint&) override {}
    TOutlinePoint* OutlinePointData() override { return nullptr; }
    TPoint* PointData() override { return &m_point; }

    const TPoint& Point() const { return m_point; }

private:
    CStackSinglePointMapObject(TLayerName layer, int32_t type, TCodeList* codeList, const TPoint& point) :
        CStackMapObject(std::move(layer), type, codeList), m_point(point)
    {
    }

    TPoint m_point;
};

// A line or polygon of one contour; the object is its own writable contour.
class CStackSingleContourMapObject final : public CStackMapObject, public MWritableContour
{
public:
    // An object with a copy of the points in the arena; the integer attribute is set last.
    static CStackSingleContourMapObject* Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                                TCodeList* codeList, const TPoint* points, size_t count,
                                                uint32_t integerAttribute);
    // The arena bytes of an object of count points; throws std::bad_alloc for a count no
    // object can have.
    static size_t Bytes(size_t count);
    // The same object as Create in memory of Bytes(count) bytes taken from an arena
    // beforehand (by any thread: the object and its points are written only here).
    static CStackSingleContourMapObject* CreateAt(void* place, TLayerName layer, int32_t type, TCodeList* codeList,
                                                  const TPoint* points, size_t count, uint32_t integerAttribute);

    // 1 when the contour has points, else 0.
    size_t ContourCount() const override { return m_count ? 1 : 0; }
    TContour ContourAt(size_t) const override { return TContour(Points(), m_count, Closed()); }
    bool SupportsCurves() const override { return false; }
    TWritableContour WritableContour(size_t) override { return TWritableContour(*this); }
    // Drops the contour when it has fewer points than the type needs.
    void Normalize() override;
    // Thins the points by area with the tolerance resolution squared.
    void Simplify(int32_t resolution) override;

    size_t PointCount() const override { return m_count; }
    TOutlinePoint PointAt(size_t index) const override { return TOutlinePoint(Points()[index]); }
    bool IsClosed() const override { return Closed(); }
    void SetPoint(size_t index, const TOutlinePoint& point) override { Points()[index] = point; }
    // Both set the count; a count above the points allocated is cut to them.
    void Truncate(size_t count) override { m_count = uint32_t(count < m_capacity ? count : m_capacity); }
    void Resize(size_t count) override { Truncate(count); }
    void SetClosed(bool) override {}
    void AppendPoint(const TOutlinePoint&) override {}
    TOutlinePoint* OutlinePointData() override { return nullptr; }
    TPoint* PointData() override { return Points(); }

    TPoint* Points() { return reinterpret_cast<TPoint*>(this + 1); }
    const TPoint* Points() const { return reinterpret_cast<const TPoint*>(this + 1); }

private:
    CStackSingleContourMapObject(TLayerName layer, int32_t type, TCodeList* codeList, uint32_t count) :
        CStackMapObject(std::move(layer), type, codeList), m_count(count), m_capacity(count)
    {
    }

    uint32_t m_count;
    uint32_t m_capacity;
};

// A line or polygon of several contours: a table of contour headers, then all points.
class CStackMultiContourMapObject final : public CStackMapObject
{
public:
    // The contours of an object as its maker has them: each a run of points.
    struct TContourSource
    {
        const TPoint* points;
        size_t count;
    };

    // An object with a copy of every contour in the arena; the integer attribute is set
    // last.
    static CStackMultiContourMapObject* Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                               TCodeList* codeList, const TContourSource* contours,
                                               size_t contourCount, uint32_t integerAttribute);

    size_t ContourCount() const override { return m_contourCount; }
    TContour ContourAt(size_t index) const override { return m_contours[index].ContourAt(0); }
    TWritableContour WritableContour(size_t index) override { return TWritableContour(m_contours[index]); }
    // Removes the contours with fewer points than the type needs.
    void Normalize() override;
    // Simplifies each contour with the tolerance resolution squared and removes the contours
    // left without points.
    void Simplify(int32_t resolution) override;

private:
    // A contour over points in the arena: its closed flag is fixed and it never grows.
    class TArenaContour final : public TSimpleContourData
    {
    public:
        using TSimpleContourData::TSimpleContourData;
        // Both set the count; the count never grows (the points after this contour belong
        // to the next one).
        void Truncate(size_t count) override { TSimpleContourData::Truncate(count < PointCount() ? count : PointCount()); }
        void Resize(size_t count) override { Truncate(count); }
        void SetClosed(bool) override {}
    };
    static_assert(sizeof(TArenaContour) == 32);

    CStackMultiContourMapObject(TLayerName layer, int32_t type, TCodeList* codeList, size_t contourCount) :
        CStackMapObject(std::move(layer), type, codeList),
        m_contourCount(contourCount),
        m_contours(reinterpret_cast<TArenaContour*>(this + 1))
    {
    }
    // Keeps the contours that pass, in order.
    template <class F>
    void KeepContours(F keep);

    size_t m_contourCount;
    TArenaContour* m_contours;
};

} // namespace Galdrimon
