#include "routing/MapJunctions.h"

#include "geometry/NearestOnPolyline.h"
#include "geometry/Rect.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"
#include "routing/Junction.h"
#include "routing/RoadObjects.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Galdrimon
{

namespace
{

uint64_t Key(const TPoint& p)
{
    return uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y);
}

// Whether two road objects ending at a point are the pieces of one road that the tiled route
// data cut at a line of the grid of whole degrees: alike in road word and name, meeting end
// to end on a whole degree of longitude or latitude. Such a cut is no junction of the map's
// roads (the untiled data have none there).
bool CutOfOneRoad(const CMapDataBase& database, const TPoint& at, const CMapObject& a, const CMapObject& b)
{
    if (a.IntegerAttribute() != b.IntegerAttribute() || !(a.Label() == b.Label()))
        return false;
    const TPointFP degrees = database.MapPointToDegrees(at);
    return database.DegreesToMapPointInt(std::round(degrees.x), degrees.y).x == at.x ||
           database.DegreesToMapPointInt(degrees.x, std::round(degrees.y)).y == at.y;
}

} // namespace

std::vector<size_t> CMapJunctions::InnerJunctionsNear(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                                                      const std::vector<TPoint>& line, double metresPerUnit)
{
    return Junctions(databases, line, InnerPointsNear(point, line, metresPerUnit));
}

std::vector<size_t> CMapJunctions::JunctionsNear(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                                                 const std::vector<TPoint>& line, double metresPerUnit,
                                                 const std::optional<TPoint>& onRoad)
{
    if (line.empty())
        return {};
    const auto near = [&](size_t i)
    { return std::hypot(double(line[i].x) - point.x, double(line[i].y) - point.y) * metresPerUnit <= 5; };
    std::vector<size_t> points;
    if (near(0))
        points.push_back(0);
    for (const size_t i : InnerPointsNear(point, line, metresPerUnit))
        points.push_back(i);
    if (line.size() >= 2 && near(line.size() - 1))
        points.push_back(line.size() - 1);
    std::vector<size_t> junctions = Junctions(databases, line, points);
    // A point whose nearest point of the line is an end lies at or beyond it: it stands there,
    // dead end or not, as nothing of the road lies between them.
    const TPoint nearest = onRoad ? *onRoad : NearestOnPolyline(line, point).second;
    for (const size_t end : {size_t(0), line.size() - 1})
        if (line[end] == nearest && near(end) && !std::ranges::binary_search(junctions, end))
            junctions.insert(std::ranges::lower_bound(junctions, end), end);
    return junctions;
}

bool CMapJunctions::StartStaysOnRoad(const TPoint& start, const TPoint& end, const TPoint& junction)
{
    const auto squared = [&](const TPoint& p)
    {
        const double dx = double(p.x) - junction.x, dy = double(p.y) - junction.y;
        return dx * dx + dy * dy;
    };
    return squared(start) > squared(end);
}

int CMapJunctions::StandsAt(const std::vector<CMapDataBase*>& databases, const TPoint& point,
                            const std::vector<TPoint>& line, size_t segment, double metresPerUnit,
                            const std::optional<TPoint>& onRoad)
{
    return NearLineJunction(point, line, segment, metresPerUnit,
                            JunctionsNear(databases, point, line, metresPerUnit, onRoad));
}

std::vector<size_t> CMapJunctions::Junctions(const std::vector<CMapDataBase*>& databases,
                                             const std::vector<TPoint>& line, const std::vector<size_t>& points)
{
    if (m_passes.size() + points.size() > KKept)
        m_passes.clear();
    std::vector<size_t> unknown;
    for (const size_t i : points)
        if (!m_passes.contains(Key(line[i])))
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
        // Of each point, the first two road objects that end there: two pieces of one road
        // cut where the tile maps' grid crosses it meet end to end on a whole degree.
        std::vector<std::array<const CMapObject*, 2>> ends(unknown.size(), {nullptr, nullptr});
        for (const TRoadObject& road : roads)
        {
            const TContour contour = road.object->ContourAt(0);
            for (size_t k = 0; k < contour.PointCount(); k++)
            {
                const TPoint q = contour.XY(k);
                for (size_t u = 0; u < unknown.size(); u++)
                    if (line[unknown[u]] == q)
                    {
                        passes[u]++;
                        if (k == 0 || k + 1 == contour.PointCount())
                            ends[u][ends[u][0] ? 1 : 0] = road.object.get();
                    }
            }
        }
        for (size_t u = 0; u < unknown.size(); u++)
        {
            if (passes[u] == 2 && ends[u][1] && CutOfOneRoad(*databases.front(), line[unknown[u]], *ends[u][0], *ends[u][1]))
                passes[u] = 1;
            m_passes[Key(line[unknown[u]])] = uint8_t(std::min(passes[u], 2));
        }
    }
    std::vector<size_t> junctions;
    for (const size_t i : points)
    {
        const auto known = m_passes.find(Key(line[i]));
        if (known == m_passes.end())
            continue;
        const bool end = i == 0 || i + 1 == line.size();
        if (known->second >= 2 || (end && known->second == 0))
            junctions.push_back(i);
    }
    return junctions;
}

} // namespace Galdrimon
