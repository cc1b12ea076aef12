#include "routing/MapJunctions.h"

#include "geometry/Rect.h"
#include "mapdata/MapObject.h"
#include "routing/Junction.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

uint64_t Key(const TPoint& p)
{
    return uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y);
}

} // namespace

std::vector<size_t> CMapJunctions::InnerJunctionsNear(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                                                      const std::vector<TPoint>& line, double metresPerUnit)
{
    const std::vector<size_t> inner = InnerPointsNear(point, line, metresPerUnit);
    if (m_known.size() + inner.size() > KKept)
        m_known.clear();
    std::vector<size_t> unknown;
    for (const size_t i : inner)
        if (!m_known.contains(Key(line[i])))
            unknown.push_back(i);
    if (!unknown.empty())
    {
        TRect bounds(line[unknown.front()].x, line[unknown.front()].y, line[unknown.front()].x,
                     line[unknown.front()].y);
        for (const size_t i : unknown)
            bounds = TRect(std::min(bounds.minX, line[i].x), std::min(bounds.minY, line[i].y),
                           std::max(bounds.maxX, line[i].x), std::max(bounds.maxY, line[i].y));
        std::vector<TRoadObject> roads;
        size_t pointCount = 0;
        if (!databases.empty())
            FindRoadObjectsInRect(databases, Router::TStandardFilter(), roads,
                                  TRect(bounds.minX - 1, bounds.minY - 1, bounds.maxX + 1, bounds.maxY + 1), pointCount,
                                  nullptr, true, true);
        std::vector<int> passes(unknown.size(), 0);
        for (const TRoadObject& road : roads)
        {
            const TContour contour = road.object->ContourAt(0);
            for (size_t k = 0; k < contour.PointCount(); k++)
            {
                const TPoint q = contour.XY(k);
                for (size_t u = 0; u < unknown.size(); u++)
                    if (line[unknown[u]] == q)
                        passes[u]++;
            }
        }
        for (size_t u = 0; u < unknown.size(); u++)
            m_known[Key(line[unknown[u]])] = passes[u] >= 2;
    }
    std::vector<size_t> junctions;
    for (const size_t i : inner)
        if (const auto known = m_known.find(Key(line[i])); known != m_known.end() && known->second)
            junctions.push_back(i);
    return junctions;
}

} // namespace Galdrimon
