/*
 * Keeps the query and its test list between calls, so a concrete context's StartQuery finds them
 * here whether it begins a new search or moves to another layer.
 */
#include "mapdata/MapDataContext.h"

#include "base/Result.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

bool CMapDataContext::Start(const TLayerQuery& query)
{
    m_tests = nullptr;
    m_highestAttributeBound = INT32_MAX;
    m_query = query;
    if (query.tests)
    {
        m_tests = query.tests;
        m_highestAttributeBound = m_tests->HighestAttributeBound();
    }
    return StartQuery();
}

bool CMapDataContext::StartLayer(const MString& layer)
{
    m_query.layer = &layer;
    return StartQuery();
}

bool CMapDataContext::StartPlainLayerQuery(const TRect& extent, TRect& rect) const
{
    if (!m_query.layer)
        return false;
    // Comes after the layer check, so a query without a layer returns false even when it carries
    // tests.
    if (m_tests || m_query.styleLayer)
        throw TResult(KErrorUnimplemented);
    rect = m_query.clipRegion.Rect().IsEmpty() ? TRect::Unbounded() : m_query.clipRegion.Rect();
    return extent.Intersects(rect);
}

} // namespace Galdrimon
