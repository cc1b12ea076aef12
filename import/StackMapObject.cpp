/*
 * Builds map objects that lie in one block of memory together with their points, and trims them in
 * place. The Create functions work out the size, take the block from an arena and construct the
 * object there; the single-point and single-contour kinds leave the construction to CreateAt,
 * which also takes a place supplied by the caller. Normalize and Simplify only lower counts and
 * move contour headers, so a block never grows or gives memory back. Copy leads out of this
 * layout, into an object with contours of its own.
 */
#include "import/StackMapObject.h"

#include "geometry/SimplifyPointsByArea.h"
#include "mapdata/ContourMapObject.h"

#include <cstring>
#include <new>

namespace Galdrimon
{

// The sizes enter into the block sizes computed below, so a change to the fields that alters one
// stops the build here.
static_assert(sizeof(CStackSinglePointMapObject) == 72);
static_assert(sizeof(CStackSingleContourMapObject) == 72);
static_assert(sizeof(CStackMultiContourMapObject) == 72);

// The result is a separate heap object with the same layer, type, id, extra value, code list and
// integer attribute. Contours left empty by Normalize or Simplify are not filtered out here.
std::unique_ptr<CMapObject> CStackMapObject::Copy(TResult& result) const
{
    auto copy = std::make_unique<COnCurveMapObjectWithAttribSet>(LayerName(), Type(), Id(), ExtraValue(), m_codeList);
    copy->SetIntegerAttribute(IntegerAttribute());
    const size_t contours = ContourCount();
    copy->Contours().reserve(contours);
    for (size_t i = 0; i < contours; i++)
        copy->AppendContour(ContourAt(i));
    result = TResult();
    return copy;
}

CStackSinglePointMapObject* CStackSinglePointMapObject::Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                                               TCodeList* codeList, const TPoint& point,
                                                               uint32_t integerAttribute)
{
    return CreateAt(arena.Allocate(sizeof(CStackSinglePointMapObject)), std::move(layer), type, codeList, point,
                    integerAttribute);
}

// The place must hold sizeof(CStackSinglePointMapObject) bytes, aligned for the class. The object
// is built by placement new, so it must not be released with delete.
CStackSinglePointMapObject* CStackSinglePointMapObject::CreateAt(void* place, TLayerName layer, int32_t type,
                                                                 TCodeList* codeList, const TPoint& point,
                                                                 uint32_t integerAttribute)
{
    auto* object = new (place) CStackSinglePointMapObject(std::move(layer), type, codeList, point);
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

CStackSingleContourMapObject* CStackSingleContourMapObject::Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                                                   TCodeList* codeList, const TPoint* points,
                                                                   size_t count, uint32_t integerAttribute)
{
    return CreateAt(arena.Allocate(Bytes(count)), std::move(layer), type, codeList, points, count, integerAttribute);
}

size_t CStackSingleContourMapObject::Bytes(size_t count)
{
    // The object keeps its count in 32 bits, hence the first test. The second keeps the
    // multiplication below from wrapping round to a block that is too small.
    if (count > UINT32_MAX || count > (SIZE_MAX - sizeof(CStackSingleContourMapObject)) / sizeof(TPoint))
        throw std::bad_alloc();
    return sizeof(CStackSingleContourMapObject) + count * sizeof(TPoint);
}

// The place must have Bytes(count) bytes. Calling Bytes first also checks that count fits the
// 32-bit field it is narrowed to here.
CStackSingleContourMapObject* CStackSingleContourMapObject::CreateAt(void* place, TLayerName layer, int32_t type,
                                                                     TCodeList* codeList, const TPoint* points,
                                                                     size_t count, uint32_t integerAttribute)
{
    auto* object = new (place) CStackSingleContourMapObject(std::move(layer), type, codeList, uint32_t(count));
    // With no points the source may be null, and memcpy does not allow a null pointer even for
    // zero bytes.
    if (count)
        std::memcpy(object->Points(), points, count * sizeof(TPoint));
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

// A contour with too few points for its type is emptied as a whole. The object itself remains,
// with a count of zero.
void CStackSingleContourMapObject::Normalize()
{
    if (m_count < MinimumContourPoints(Type()))
        m_count = 0;
}

void CStackSingleContourMapObject::Simplify(int32_t resolution)
{
    // Squared as double, because int32_t would overflow from 46341 on.
    const double tolerance = double(resolution) * double(resolution);
    m_count = uint32_t(SimplifyPointsByArea(Points(), m_count, Closed(), tolerance));
}

CStackMultiContourMapObject* CStackMultiContourMapObject::Create(CMemoryArena& arena, TLayerName layer, int32_t type,
                                                                 TCodeList* codeList,
                                                                 const TContourSource* contours, size_t contourCount,
                                                                 uint32_t integerAttribute)
{
    // Sizes come from the maker's own data; an impossible total is an allocation failure.
    constexpr size_t KLimit = SIZE_MAX / 4;
    size_t points = 0;
    for (size_t i = 0; i < contourCount; i++)
    {
        // Written as a subtraction so that the sum itself cannot overflow: points never exceeds
        // KLimit / sizeof(TPoint), so the right side does not go below zero.
        if (contours[i].count > KLimit / sizeof(TPoint) - points)
            throw std::bad_alloc();
        points += contours[i].count;
    }
    if (contourCount > KLimit / sizeof(TArenaContour) - points)
        throw std::bad_alloc();
    // The block holds the object, then all contour headers, then the points of all contours
    // without gaps.
    void* place = arena.Allocate(sizeof(CStackMultiContourMapObject) + contourCount * sizeof(TArenaContour) +
                                 points * sizeof(TPoint));
    auto* object = new (place) CStackMultiContourMapObject(std::move(layer), type, codeList, contourCount);
    TPoint* next = reinterpret_cast<TPoint*>(object->m_contours + contourCount);
    const bool closed = object->Closed();
    for (size_t i = 0; i < contourCount; i++)
    {
        if (contours[i].count)
            std::memcpy(next, contours[i].points, contours[i].count * sizeof(TPoint));
        // Each header refers to its own run of points. Contours of 3 and 5 points start at points
        // 0 and 3, and next ends at 8. An empty contour still gets a header.
        new (object->m_contours + i) TArenaContour(next, contours[i].count, closed);
        next += contours[i].count;
    }
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

// Closes the gaps in one pass and keeps the order. With point counts 5, 2, 4 and a minimum of 3,
// the third header moves to the second place and the count becomes 2. keep is called once for each
// contour and may change it.
template <class F>
void CStackMultiContourMapObject::KeepContours(F keep)
{
    // Moving a header down leaves its points where they are.
    size_t kept = 0;
    for (size_t i = 0; i < m_contourCount; i++)
    {
        if (!keep(m_contours[i]))
            continue;
        if (kept != i)
            m_contours[kept] = m_contours[i];
        kept++;
    }
    m_contourCount = kept;
}

void CStackMultiContourMapObject::Normalize()
{
    const size_t minimum = MinimumContourPoints(Type());
    KeepContours([minimum](const TArenaContour& contour) { return contour.PointCount() >= minimum; });
}

void CStackMultiContourMapObject::Simplify(int32_t resolution)
{
    const double tolerance = double(resolution) * double(resolution);
    // Each contour is simplified inside the test, before its count is looked at. Only contours
    // left with no points go; the minimum for the type is applied by Normalize alone.
    KeepContours([tolerance](TArenaContour& contour) {
        contour.Simplify(tolerance);
        return contour.PointCount() > 0;
    });
}

} // namespace Galdrimon
