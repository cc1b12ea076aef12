/*
 * Maintains the contours and attribute text of map objects whose points are their own. Two
 * cleaning passes drop contours left with too few points, one by object type alone, the other
 * after thinning. Copying and appending rebuild contours as plain on-curve points, so the new
 * object does not depend on the source's storage.
 */
#include "mapdata/ContourMapObject.h"

#include <algorithm>

namespace Galdrimon
{

template <class TContourType>
TText CContourMapObject<TContourType>::Label() const
{
    // For a text of "Oslo", a NUL and "ref=5", end is 4 and the label "Oslo"; without a NUL the
    // whole text is the label.
    const std::u16string_view text = m_attributes.View();
    const size_t end = text.find(u'\0');
    return TText(m_attributes.Text(), end == std::u16string_view::npos ? text.size() : end);
}

template <class TContourType>
void CContourMapObject<TContourType>::Normalize()
{
    // Arrays keep even their shortest contours.
    if (Type() == KMapObjectArray)
        return;
    const size_t minimum = MinimumContourPoints(Type());
    std::erase_if(m_contours, [minimum](const TContourType& c) { return c.PointCount() < minimum; });
}

template <class TContourType>
void CContourMapObject<TContourType>::Simplify(int32_t resolution)
{
    // The tolerance is a squared distance. Converting before multiplying matters: 50000 squared is
    // 2.5e9, beyond int32_t.
    const double tolerance = double(resolution) * double(resolution);
    std::erase_if(m_contours,
                  [tolerance](TContourType& c)
                  {
                      c.Simplify(tolerance);
                      // Counted after thinning: a closed contour needs three points, an open one
                      // two.
                      return c.PointCount() < (c.IsClosed() ? 3u : 2u);
                  });
}

// The member templates are defined only in this source file, so another contour type needs its own
// instantiation here.
template class CContourMapObject<COnCurveContour>;
template class CContourMapObject<CContour>;

COnCurveContour& COnCurveMapObject::AppendContour(const TContour& source)
{
    COnCurveContour& contour = m_contours.emplace_back();
    contour.SetClosed(source.IsClosed());
    const size_t n = source.PointCount();
    contour.Reserve(n);
    for (size_t i = 0; i < n; i++)
        contour.Points().push_back(source.XY(i));
    return contour;
}

std::unique_ptr<CMapObject> COnCurveMapObjectWithAttribSet::Copy(TResult& result) const
{
    auto copy = std::make_unique<COnCurveMapObjectWithAttribSet>(LayerName(), Type(), Id(), ExtraValue(), m_codeList);
    copy->SetIntegerAttribute(IntegerAttribute());
    copy->m_contours.reserve(m_contours.size());
    for (const COnCurveContour& contour : m_contours)
        copy->m_contours.push_back(contour);
    result = TResult();
    return copy;
}

std::unique_ptr<COnCurveMapObject> NewOnCurveMapObject(TLayerName layer, int32_t type,
                                                       std::shared_ptr<CProjection> projection, uint64_t id,
                                                       uint64_t extraValue)
{
    return std::make_unique<COnCurveMapObject>(std::move(layer), type, std::move(projection), id, extraValue);
}

} // namespace Galdrimon
