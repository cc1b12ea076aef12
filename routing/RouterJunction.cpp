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
constexpr uint32_t KJunctionCode = PackOsmType('j', 'c', 't');
constexpr uint32_t KTrafficLightCode = PackOsmType('t', 'r', 'f');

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
    double start = 0, end = 0;
    if (SamePoint(points.PointAt(0), junction))
    {
        EndDirections(points, 0, points.PointCount(), r2, false, start, end);
        return start;
    }
    EndDirections(points, 0, points.PointCount(), r2, true, start, end);
    return start;
}

} // namespace

const CRouter::TJunctionCell& CRouter::JunctionCell(const MFilter& filter, const TPoint& point)
{
    constexpr size_t KMostCells = 16;
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    const double u = databases.front()->PointUnitSize();
    if (m_cachedSerial != m_compiledProfile.serial_number)
    {
        m_junctionCells.clear();
        m_cachedSerial = m_compiledProfile.serial_number;
    }
    for (const auto& cached : m_junctionCells)
        if (point.x >= cached->cell.minX && point.x < cached->cell.maxX && point.y >= cached->cell.minY &&
            point.y < cached->cell.maxY)
            return *cached;

    const int64_t side = u < 1 ? 65536 : 2048;
    const auto corner = [&](int32_t v) { return int64_t(std::floor(double(v) / double(side))) * side; };
    const int64_t x0 = corner(point.x), y0 = corner(point.y);
    const auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    auto cell = std::make_unique<TJunctionCell>();
    cell->cell = TRect(clamp(x0), clamp(y0), clamp(x0 + side), clamp(y0 + side));
    m_junctionCellReads++;
    std::vector<TRoadObject> roads;
    size_t pointCount = 0;
    FindRoadObjectsInRect(databases, filter, roads, cell->cell, pointCount, &m_compiledProfile, true, true);
    const int64_t bucketSide = (side + KJunctionBuckets - 1) / KJunctionBuckets;
    cell->buckets.resize(size_t(KJunctionBuckets) * KJunctionBuckets);
    const auto bucketOf = [&](int64_t v, int64_t origin)
    { return int64_t(std::clamp<int64_t>((v - origin) / bucketSide, 0, KJunctionBuckets - 1)); };
    for (TRoadObject& road : roads)
    {
        const uint32_t index = uint32_t(cell->roads.size());
        const TRect bounds = road.object->Bounds();
        cell->bounds.push_back(bounds);
        cell->roads.push_back(std::move(road.object));
        // Junctions lie inside the cell; a road's bounds meet the square around one when
        // they come within a unit of it.
        const int64_t bx0 = bucketOf(int64_t(bounds.minX) - 1, x0), bx1 = bucketOf(int64_t(bounds.maxX) + 1, x0);
        const int64_t by0 = bucketOf(int64_t(bounds.minY) - 1, y0), by1 = bucketOf(int64_t(bounds.maxY) + 1, y0);
        for (int64_t by = by0; by <= by1; by++)
            for (int64_t bx = bx0; bx <= bx1; bx++)
                cell->buckets[size_t(by * KJunctionBuckets + bx)].push_back(index);
    }
    const CString layer("amenity/minor");
    TLayerQuery query;
    query.layer = &layer;
    query.clipRegion = TClipRegion(cell->cell);
    std::unique_ptr<CMapDataContext> context = databases.front()->NewContext();
    if (context->Start(query))
        while (std::unique_ptr<CMapObject> object = context->NextObject())
        {
            const uint32_t code = object->IntegerAttribute() & KOsmTypeMask;
            if (code != KJunctionCode && code != KTrafficLightCode)
                continue;
            cell->isJunction.push_back(object->IntegerAttribute() - KJunctionCode < 0x20000);
            cell->junctionObjects.push_back(std::move(object));
        }
    if (m_junctionCells.size() >= KMostCells)
        m_junctionCells.erase(m_junctionCells.begin());
    m_junctionCells.push_back(std::move(cell));
    return *m_junctionCells.back();
}

void CRouter::AnalyseJunction(TTurn& turn, TJunction& junction, const MFilter& filter, const TPoint& junctionPoint,
                              const TContour* previousPoints, const TContour& arcPoints,
                              std::unique_ptr<CMapObject>* roadOut, const std::vector<TSplitRecord>* splits)
{
    turn = TTurn();
    junction = TJunction();
    const std::vector<CMapDataBase*> databases = m_map->MapDataBases();
    if (databases.empty() || (previousPoints && previousPoints->PointCount() < 2) || arcPoints.PointCount() < 2)
        return;
    const double u = databases.front()->PointUnitSize();
    const double r = 10 / u;
    const double r2 = r * r;

    const TJunctionCell& cell = JunctionCell(filter, junctionPoint);

    // Objects standing at the junction: those whose bounds lie within or meet the square
    // around it (a point object's bounds are a single point, which never contains it).
    const TRect square(junctionPoint.x - 1, junctionPoint.y - 1, junctionPoint.x + 1, junctionPoint.y + 1);
    bool named = false;
    bool trafficLight = false;
    for (size_t i = 0; i < cell.junctionObjects.size(); i++)
    {
        const CMapObject& object = *cell.junctionObjects[i];
        if (!Meets(object.Bounds(), square))
            continue;
        if (cell.isJunction[i])
        {
            if (!named)
            {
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
    std::vector<TJunctionWay> ways;
    size_t arrival = SIZE_MAX, departure = SIZE_MAX;
    const int64_t bucketSide = (int64_t(cell.cell.maxX) - cell.cell.minX + KJunctionBuckets - 1) / KJunctionBuckets;
    const auto bucketOf = [&](int64_t v, int32_t origin)
    { return int32_t(std::clamp<int64_t>((v - origin) / std::max<int64_t>(bucketSide, 1), 0, KJunctionBuckets - 1)); };
    const std::vector<uint32_t>& nearby = cell.buckets[size_t(bucketOf(junctionPoint.y, cell.cell.minY)) * KJunctionBuckets +
                                                       size_t(bucketOf(junctionPoint.x, cell.cell.minX))];
    for (const uint32_t index : nearby)
    {
        const auto& road = cell.roads[index];
        if (road->ContourCount() != 1 || !cell.bounds[index].Intersects(square))
            continue;
        uint32_t flags = 0;
        if (!filter.GetRouteFlags(*road, flags))
            continue;
        const TContour contour = road->ContourAt(0);
        std::vector<TOutlinePoint> points;
        points.reserve(contour.PointCount() + 1);
        for (size_t k = 0; k < contour.PointCount(); k++)
            points.push_back(contour.PointAt(k));
        if (splits)
            for (const TSplitRecord& split : *splits)
                for (size_t k = 0; k + 1 < points.size(); k++)
                    if ((SamePoint(points[k], split.before) && SamePoint(points[k + 1], split.after)) ||
                        (SamePoint(points[k], split.after) && SamePoint(points[k + 1], split.before)))
                    {
                        points.insert(points.begin() + k + 1, split.split);
                        break;
                    }
        bool foundDeparture = false;
        for (size_t i = 0; i < points.size(); i++)
        {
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
            TResult copied;
            *roadOut = road->Copy(copied);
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
