/*
The length and driving time of a route's path worked out apart from the routers: each piece
of the path (two consecutive points) is found on a road of a road graph built from the map's
roads, measured on the ellipsoid and driven at the profile's speed for that road's type, no
faster than the road's speed limit. Pieces that lie on no road (the line from a point off the
roads to the road it joins) are driven at the speed of the road piece next to them. Gradients
are not counted: the maps it is used on carry no heights.
*/
#pragma once

#include "geometry/Geodesy.h"
#include "mapdata/MapDataBase.h"
#include "routing/RoadGraph.h"
#include "routing/RouteFlags.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Galdrimon::Test
{

class CPathTiming
{
public:
    struct TFigures
    {
        double metres = 0;
        // Driving at the profile's speeds, without turn times.
        double seconds = 0;
        // Metres on roads the profile gives no speed.
        double unpriced_metres = 0;
        // Traffic lights passed between the ends: a route's segment times include their time
        // where a road simply goes on through one, without counting it as turn time.
        size_t traffic_lights = 0;
    };

    CPathTiming(const CRoadGraph& graph, const CMapDataBase& database, const TRouteProfile& profile)
        : m_database(database), m_profile(profile)
    {
        // Cells of about 64 m.
        m_cell = std::max(1.0, 64 / graph.MetresPerUnit());
        const auto& types = graph.ExtendedRoadTypes();
        for (const TRoadArc& arc : graph.Arcs())
        {
            std::unique_ptr<CMapObject> holder;
            const TContour contour = graph.ArcContour(arc, holder);
            const uint32_t flags = types && arc.flags < types->size() ? (*types)[arc.flags].flags : arc.flags;
            for (uint32_t k = 0; k + 1 < arc.point_count; k++)
            {
                const TPoint a = contour.XY(arc.first_point + k), b = contour.XY(arc.first_point + k + 1);
                const size_t index = m_pieces.size();
                m_pieces.push_back({a, b, flags});
                for (int64_t cx = Cell(std::min(a.x, b.x)); cx <= Cell(std::max(a.x, b.x)); cx++)
                    for (int64_t cy = Cell(std::min(a.y, b.y)); cy <= Cell(std::max(a.y, b.y)); cy++)
                        m_cells[Key(cx, cy)].push_back(index);
            }
        }
        m_tolerance = 1 / graph.MetresPerUnit();
        for (const TRoadNode& node : graph.Nodes())
            if (node.flags & TRoadNode::KTrafficLight)
                m_lights.insert(Key(node.x, node.y));
    }

    TFigures Figures(const std::vector<TPoint>& path) const
    {
        TFigures figures;
        // The speed of each piece, 0 when it lies on no road; then those take a neighbour's.
        std::vector<double> metres, speed;
        for (size_t i = 0; i + 1 < path.size(); i++)
        {
            metres.push_back(Length(path[i], path[i + 1]));
            speed.push_back(metres.back() > 0 ? Speed(path[i], path[i + 1]) : 0);
        }
        for (size_t i = 0; i < speed.size(); i++)
            if (speed[i] == 0)
            {
                for (size_t k = i + 1; k < speed.size() && speed[i] == 0; k++)
                    speed[i] = speed[k];
                for (size_t k = i; k-- > 0 && speed[i] == 0;)
                    speed[i] = speed[k];
            }
        for (size_t i = 1; i + 1 < path.size(); i++)
            figures.traffic_lights += m_lights.count(Key(path[i].x, path[i].y));
        for (size_t i = 0; i < metres.size(); i++)
        {
            figures.metres += metres[i];
            if (speed[i] > 0)
                figures.seconds += metres[i] / (speed[i] / 3.6);
            else if (speed[i] < 0)
                figures.unpriced_metres += metres[i];
        }
        return figures;
    }

private:
    struct TPiece
    {
        TPoint a, b;
        uint32_t flags;
    };

    int64_t Cell(double v) const { return int64_t(std::floor(v / m_cell)); }
    static uint64_t Key(int64_t x, int64_t y) { return uint64_t(x) * 0x9E3779B97F4A7C15ull ^ uint64_t(y); }

    double Length(const TPoint& p, const TPoint& q) const
    {
        const TPoint points[2] = {p, q};
        size_t k = 0;
        TPoint2<double> degrees;
        return GeodesicLength([&]() -> const TPoint2<double>* {
            if (k >= 2)
                return nullptr;
            degrees = m_database.MapPointToDegrees(points[k++]);
            return &degrees;
        });
    }

    static double DistanceToPiece(const TPoint& p, const TPiece& piece)
    {
        const double ax = piece.a.x, ay = piece.a.y, dx = piece.b.x - ax, dy = piece.b.y - ay;
        const double n = dx * dx + dy * dy;
        const double t = n == 0 ? 0 : std::clamp(((p.x - ax) * dx + (p.y - ay) * dy) / n, 0.0, 1.0);
        return std::hypot(ax + t * dx - p.x, ay + t * dy - p.y);
    }

    // The profile's speed on the road both points lie on (km/h); 0 for none, -1 for a road
    // the profile gives no speed.
    double Speed(const TPoint& p, const TPoint& q) const
    {
        const auto found = m_cells.find(Key(Cell((double(p.x) + q.x) / 2), Cell((double(p.y) + q.y) / 2)));
        if (found == m_cells.end())
            return 0;
        for (const size_t index : found->second)
        {
            const TPiece& piece = m_pieces[index];
            if (DistanceToPiece(p, piece) > m_tolerance || DistanceToPiece(q, piece) > m_tolerance)
                continue;
            double speed = m_profile.speed[piece.flags & KRouteFlagRoadTypeMask];
            if (speed <= 0)
                return -1;
            const uint32_t limit = (piece.flags & KRouteFlagMaxSpeedMask) >> KRouteFlagMaxSpeedShift;
            if (limit != 0 && limit < speed)
                speed = limit;
            return speed;
        }
        return 0;
    }

    const CMapDataBase& m_database;
    TRouteProfile m_profile;
    double m_cell = 1;
    double m_tolerance = 1;
    std::vector<TPiece> m_pieces;
    std::unordered_map<uint64_t, std::vector<size_t>> m_cells;
    std::unordered_set<uint64_t> m_lights;
};

} // namespace Galdrimon::Test
