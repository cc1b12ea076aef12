#include "mapdata/MapDataContext.h"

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

} // namespace Galdrimon
