// The junction analysis of the route assembly: which roads meet where an arc begins.
#include "routing/Router.h"

#include "geometry/ClipRegion.h"
#include "geometry/Path.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "routing/Junction.h"
#include "routing/RouteFlags.h"
#include "routing/Turn.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace Galdrimon
{
namespace Router
{

namespace
{

constexpr double KPi = std::numbers::pi;

bool SamePoint(const TOutlinePoint& a, const TOutlinePoint& b)
{
    return a.x == b.x && a.y == b.y && a.type == b.type;
}

// Closed rectangles that share at least a point.
bool Meets(const TRect& a, const TRect& b)
{
    return a.minX <= b.maxX && b.minX <= a.maxX && a.minY <= b.maxY && b.minY <= a.maxY;
}

double Direction(const TOutlinePoint& from, const TOutlinePoint& to)
{
    const double dx = double(to.x) - from.x, dy = double(to.y) - from.y;
    return dx == 0 && dy == 0 ? 0.0 : std::atan2(dy, dx);
}

double SquaredDistance(const TOutlinePoint& a, const TOutlinePoint& b)
{
    const double dx = double(b.x) - a.x, dy = double(b.y) - a.y;
    return dx * dx + dy * dy;
}

// The point next to the junction along a line that starts or ends there.
TOutlinePoint Neighbour(const TContour& points, const TOutlinePoint& junction)
{
    const size_t n = points.PointCount();
    return SamePoint(points.PointAt(0), junction) ? points.PointAt(1) : points.PointAt(n - 2);
}

// The direction leaving the junction along a line that starts or ends there.
double LeavingDirection(const TContour& points, const TOutlinePoint& junction, double r2)
{
    return StartDirection(points, 0, points.PointCount(), r2, !SamePoint(points.PointAt(0), junction));
}

} // namespace

const std::vector<uint32_t>& CRouter::SplitRoads(const CJunctionCells::TCell& cell,
                                                 const std::vector<TSplitRecord>* splits)
{
    TSplitRoads& memo = m_splitRoads;
    static const std::vector<TSplitRecord> none;
    const std::vector<TSplitRecord>& records = splits ? *splits : none;
    const auto sameRecords = [&]
    {
        if (memo.splits.size() != records.size())
            return false;
        for (size_t i = 0; i < records.size(); i++)
            if (!SamePoint(memo.splits[i].before, records[i].before) ||
                !SamePoint(memo.splits[i].split, records[i].split) ||
                !SamePoint(memo.splits[i].after, records[i].after))
                return false;
        return true;
    };
    if (memo.cell == &cell && memo.cell_reads == m_junctionCells.Reads() && sameRecords())
        return memo.roads;
    memo.cell = &cell;
    memo.cell_reads = m_junctionCells.Reads();
    memo.splits = records;
    memo.roads.clear();
    for (const TSplitRecord& split : records)
    {
        cell.RoadsThrough(split.before, memo.roads);
        cell.RoadsThrough(split.after, memo.roads);
    }
    std::sort(memo.roads.begin(), memo.roads.end());
    memo.roads.erase(std::unique(memo.roads.begin(), memo.roads.end()), memo.roads.end());
    // A split record puts its split point between the first two consecutive points of a road
    // that are its outer points. A router may record a second split of the same segment by the
    // road's own points too: its point goes among the split points already put between them,
    // in its place along the segment (none where one is there already).
    const auto isSplitPoint = [&](const TOutlinePoint& point)
    {
        return std::any_of(records.begin(), records.end(),
                           [&](const TSplitRecord& each) { return SamePoint(each.split, point); });
    };
    const auto splitAt = [&](const std::vector<TOutlinePoint>& points, const TSplitRecord& split)
    {
        for (size_t k = 0; k + 1 < points.size(); k++)
        {
            const bool fromBefore = SamePoint(points[k], split.before);
            if (!fromBefore && !SamePoint(points[k], split.after))
                continue;
            const TOutlinePoint& other = fromBefore ? split.after : split.before;
            size_t m = k + 1;
            while (m + 1 < points.size() && !SamePoint(points[m], other) && isSplitPoint(points[m]))
                m++;
            if (!SamePoint(points[m], other))
                continue;
            const double along = SquaredDistance(points[k], split.split);
            for (size_t i = k + 1; i < m; i++)
            {
                if (SamePoint(points[i], split.split))
                    return size_t(0);
                if (SquaredDistance(points[k], points[i]) > along)
                    return i;
            }
            return m;
        }
        return size_t(0);
    };
    memo.points.assign(memo.roads.size(), {});
    for (size_t r = 0; r < memo.roads.size(); r++)
    {
        const std::vector<TOutlinePoint>& points = cell.roads[memo.roads[r]].points;
        for (const TSplitRecord& split : records)
            if (splitAt(points, split) != 0)
            {
                std::vector<TOutlinePoint>& copy = memo.points[r];
                copy = points;
                for (const TSplitRecord& each : records)
                    if (const size_t k = splitAt(copy, each))
                        copy.insert(copy.begin() + std::ptrdiff_t(k), each.split);
                break;
            }
    }
    return memo.roads;
}

void CRouter::AnalyseJunction(TTurn& turn, TJunction& junction, const MFilter& filter, const TPoint& junctionPoint,
                              const TContour* previousPoints, const TContour& arcPoints,
                              std::unique_ptr<CMapObject>* roadOut, const std::vector<TSplitRecord>* splits)
{
    const CJunctionCells::TRoad* road = nullptr;
    const bool wanted = roadOut && !*roadOut;
    AnalyseJunctionCellRoad(turn, junction, filter, junctionPoint, previousPoints, arcPoints, wanted ? &road : nullptr,
                            splits);
    if (road)
    {
        TResult copied;
        *roadOut = road->object->Copy(copied);
    }
}

void CRouter::AnalyseJunctionCellRoad(TTurn& turn, TJunction& junction, const MFilter& filter,
                                      const TPoint& junctionPoint, const TContour* previousPoints,
                                      const TContour& arcPoints, const CJunctionCells::TRoad** roadOut,
                                      const std::vector<TSplitRecord>* splits)
{
    if (roadOut)
        *roadOut = nullptr;
    turn = TTurn();
    junction = TJunction();
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    if (databases.empty() || (previousPoints && previousPoints->PointCount() < 2) || arcPoints.PointCount() < 2)
        return;
    const double u = databases.front()->PointUnitSize();
    const double r = 10 / u;
    const double r2 = r * r;

    const CJunctionCells::TCell& cell = m_junctionCells.Cell(databases, filter, m_compiledProfile, junctionPoint);

    // Objects standing at the junction: those whose bounds lie within or meet the square
    // around it (a point object's bounds are a single point, which never contains it).
    const TRect square(junctionPoint.x - 1, junctionPoint.y - 1, junctionPoint.x + 1, junctionPoint.y + 1);
    bool named = false;
    bool trafficLight = false;
    for (size_t i = 0; i < cell.junction_objects.size(); i++)
    {
        if (!Meets(cell.junction_bounds[i], square))
            continue;
        if (cell.is_junction[i])
        {
            if (!named)
            {
                const CMapObject& object = *cell.junction_objects[i];
                const char* language = m_language.empty() ? nullptr : m_language.c_str();
                turn.junction_name = CString(object.StringAttributeInLanguage(CString(), language));
                turn.junction_ref = CString(object.StringAttributeInLanguage(CString("_jr"), nullptr));
                named = true;
            }
        }
        else
            trafficLight = true;
    }
    // At the start of a route there is no turn to describe, but the road the arc runs along
    // is found as at any other junction.
    if (!previousPoints && (!roadOut || *roadOut))
        return;

    const TOutlinePoint at(junctionPoint);
    const std::optional<TOutlinePoint> previousNeighbour =
        previousPoints ? std::optional<TOutlinePoint>(Neighbour(*previousPoints, at)) : std::nullopt;
    const TOutlinePoint arcNeighbour = Neighbour(arcPoints, at);
    std::vector<TJunctionWay>& ways = m_junctionWays;
    ways.clear();
    size_t arrival = SIZE_MAX, departure = SIZE_MAX;

    // Only roads through the junction give ways: those with a point there, and those into
    // which split records put points (the first split of a road lies between two of its own
    // points; later ones may lie beside earlier split points). In the cell's road order, as
    // the road search gave them.
    std::vector<uint32_t>& candidates = m_junctionCandidates;
    candidates.clear();
    const auto [pointsHere, pointsEnd] = cell.PointsAt(junctionPoint);
    // The roads through the junction (as RoadsThrough gives them, from the same entries).
    for (const CJunctionCells::TCell::TPointEntry* entry = pointsHere; entry != pointsEnd; ++entry)
        if (entry == pointsHere || entry[-1].road != entry->road)
            candidates.push_back(entry->road);
    const std::vector<uint32_t>& touched = SplitRoads(cell, splits);
    if (!touched.empty())
    {
        candidates.insert(candidates.end(), touched.begin(), touched.end());
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
    for (const uint32_t index : candidates)
    {
        const CJunctionCells::TRoad& road = cell.roads[index];
        if (!road.single_contour || !road.bounds.Intersects(square) || !road.routable)
            continue;
        const uint32_t flags = road.flags;
        const std::vector<TOutlinePoint>* pointsOf = &road.points;
        // A road with split points: the copy with all of them put in.
        if (const auto split = std::lower_bound(touched.begin(), touched.end(), index);
            split != touched.end() && *split == index && !m_splitRoads.points[size_t(split - touched.begin())].empty())
            pointsOf = &m_splitRoads.points[size_t(split - touched.begin())];
        const std::vector<TOutlinePoint>& points = *pointsOf;
        bool foundDeparture = false;
        // The road's points at the junction: from the index, or found in the copy that has
        // split points put in.
        const CJunctionCells::TCell::TPointEntry* entry = pointsHere;
        while (entry != pointsEnd && entry->road < index)
            ++entry;
        for (size_t i = 0; i < points.size(); i++)
        {
            if (pointsOf == &road.points)
            {
                if (entry == pointsEnd || entry->road != index)
                    break;
                i = (entry++)->index;
            }
            if (!SamePoint(points[i], at))
                continue;
            const auto addWay = [&](bool backward)
            {
                TJunctionWay way;
                const uint32_t wrongWay = backward ? KRouteFlagOneWayForward : KRouteFlagOneWayBackward;
                way.flags = (flags & ~KRouteFlagWrongWay) | ((flags & 0x300) == wrongWay ? KRouteFlagWrongWay : 0);
                size_t k = i;
                if (backward)
                    do
                        k--;
                    while (k > 0 && SquaredDistance(at, points[k]) < r2);
                else
                    do
                        k++;
                    while (k + 1 < points.size() && SquaredDistance(at, points[k]) < r2);
                way.direction = Direction(at, points[k]);
                const TOutlinePoint& next = points[backward ? i - 1 : i + 1];
                if (arrival == SIZE_MAX && previousNeighbour && SamePoint(next, *previousNeighbour))
                    arrival = ways.size();
                if (departure == SIZE_MAX && SamePoint(next, arcNeighbour))
                {
                    departure = ways.size();
                    foundDeparture = true;
                }
                ways.push_back(way);
            };
            if (i > 0)
                addWay(true);
            if (i + 1 < points.size())
                addWay(false);
        }
        if (foundDeparture && roadOut && !*roadOut)
        {
            *roadOut = &road;
            if (!previousPoints)
                return;
        }
    }
    if (!previousPoints)
        return;
    if (arrival == SIZE_MAX)
    {
        TJunctionWay way;
        way.flags = departure != SIZE_MAX ? ways[departure].flags : 10;
        way.direction = LeavingDirection(*previousPoints, at, r2);
        arrival = ways.size();
        ways.push_back(way);
    }
    if (departure == SIZE_MAX)
    {
        TJunctionWay way;
        way.flags = 10;
        way.direction = LeavingDirection(arcPoints, at, r2);
        departure = ways.size();
        ways.push_back(way);
    }
    junction.Build(ways, arrival, departure, m_compiledProfile, nullptr, trafficLight);
    const double in = ways[arrival].direction;
    const double arriving = in >= 0 ? in - KPi : in + KPi;
    turn.Set(arriving * 180 / KPi, ways[departure].direction * 180 / KPi, junction.choices, junction.left_ways,
             junction.right_ways, junction.near_straight_rival, junction.onto_lesser_road);
}

} // namespace Router
} // namespace Galdrimon
