/*
Every router kind held against the others and against plain reference searches, over one
OpenStreetMap file compiled by skelbor once per route-table kind (tests/routing/
RouteCrossCheckTest.cpp on a few hundred pairs; bench/route_cross_check_bench.cpp on a
thousand):

- A* against its own search without heuristic (a plain Dijkstra over the same graph);
- A*, the turn-expanded, compact turn-expanded and TECH routers against a Dijkstra over arcs
  travelled in one direction, with turn costs and turn bans as the turn-expanded routers
  count them, over a road graph built from the map's roads;
- the contraction hierarchies against the same Dijkstra without turns (whether they connect),
  and against A*'s route by length or time (their costs count turns their own way);
- every router's route against A*'s on the same path: the same road names, times within 2 %.

A route point is a pair of map positions; the checks compare path costs (cost units) with a
tolerance of 1 % plus a little for the different ways the routers join a point to a road.
Free of GoogleTest: each finding is a line of text.
*/
#pragma once

#include "DataBaseRoutingMap.h"
#include "PathTiming.h"
#include "ReferenceRouteSearch.h"
#include "RouterKinds.h"

#include "base/FileInputStream.h"
#include "base/OutputStream.h"
#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/Route.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Galdrimon::Test
{

// One router's answer for one pair of points.
struct TRouteRun
{
    // 0, or the code the search threw.
    uint32_t code = 0;
    uint64_t cost = 0;
    double distance = 0;
    double time = 0;
    // The segments' names (references where a road has no name), repeats of one name merged.
    std::vector<std::string> names;
    // The route's points, map coordinates.
    std::vector<TPoint> path;
    // Per segment: its name, length, time, turn time and end points.
    std::vector<std::string> segments;
    // The segments' turn times summed.
    double turn_time = 0;
};

class CRouteCrossCheck
{
public:
    struct TKindMap
    {
        TRouterKind kind;
        std::unique_ptr<CFileInputStream> stream;
        std::unique_ptr<CType1MapDataBase> database;
        std::vector<CMapDataBase*> list;
        std::unique_ptr<TDataBaseRoutingMap> map;
        std::unique_ptr<Router::CRouter> router;
    };

    /*
    Compiles osm with every route-table kind into folder (which must exist) with the profile
    (stored in the contraction hierarchies; the other routers take it), and opens the maps.
    status() is 0 when every compilation succeeded, else the failing skelbor's exit status;
    log() then holds its messages.
    */
    CRouteCrossCheck(const std::string& skelbor, const std::string& osm, const std::string& folder,
                     const TRouteProfile& profile)
        : m_folder(folder), m_profile(profile)
    {
        const std::string profileFile = folder + "/profile.xml";
        {
            CFileOutputStream out(profileFile);
            if (const TResult written = profile.WriteAsXml(out))
                throw written;
            out.Close();
        }
        for (const TRouterKind& kind : RouterKinds())
        {
            const std::string map = folder + "/" + kind.route + ".qvf1";
            const std::string command = "cd '" + folder + "' && '" + skelbor + "' -route=" + kind.route +
                                        " -routeprofile=profile.xml '" + osm + "' '" + map + "' 2> log.txt";
            const int status = std::system(command.c_str());
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (m_status != 0)
                return;
            TKindMap opened;
            opened.kind = kind;
            opened.stream = std::make_unique<CFileInputStream>(map, 65536, 64);
            opened.database = std::make_unique<CType1MapDataBase>(*opened.stream, 6);
            opened.list = {opened.database.get()};
            opened.map = std::make_unique<TDataBaseRoutingMap>(opened.list);
            opened.router = MakeRouterForTable(*opened.map, opened.list);
            if (opened.router->ProfileIsChangeable())
            {
                if (const TResult set = opened.router->SetProfile(profile, false))
                    throw set;
            }
            m_maps.push_back(std::move(opened));
        }
        // A* without its heuristic, and the reference graph built from the A* map's roads.
        TKindMap& astar = m_maps.front();
        m_dijkstra = std::make_unique<AStar::CRouter>(*astar.map, astar.list, true, nullptr, nullptr);
        m_dijkstra->SetUseHeuristic(false);
        if (const TResult set = m_dijkstra->SetProfile(profile, false))
            throw set;
        m_graph = std::make_unique<CRoadGraph>(astar.list, false, nullptr, true, nullptr, nullptr);
        m_compiled.Compile(profile, nullptr, m_graph->HasHeights(), m_graph->ExtendedRoadTypes());
        m_reference = std::make_unique<CReferenceRouteSearch>(*m_graph, m_compiled);
        m_timing = std::make_unique<CPathTiming>(*m_graph, *astar.database, profile);
    }

    int status() const { return m_status; }
    std::string log() const
    {
        std::FILE* file = std::fopen((m_folder + "/log.txt").c_str(), "rb");
        std::string text;
        if (!file)
            return text;
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
        return text;
    }
    std::vector<TKindMap>& Maps() { return m_maps; }
    CRoadGraph& Graph() { return *m_graph; }

    /*
    count pairs of random points on the roads the profile may use (each point on a random
    arc, chosen by length, at a random place; one point in ten exactly at a junction of three
    or more such arcs), the same for the same seed. With anyRoad the points lie on any road of
    the map, also those closed to the profile.
    */
    std::vector<std::pair<TPoint, TPoint>> RandomPairs(size_t count, uint32_t seed, bool anyRoad = false) const
    {
        std::mt19937 random(seed);
        const std::vector<double> cumulative = CumulativeArcLengths(anyRoad);
        std::vector<uint32_t> junctions;
        for (uint32_t n = 0; n < m_graph->Nodes().size(); n++)
        {
            const TRoadNodeArcs& at = m_graph->Nodes()[n].arcs;
            size_t usable = 0;
            for (size_t i = 0; i < at.Size(); i++)
                usable += ArcIsOpen(at[i]) ? 1 : 0;
            if (usable >= 3)
                junctions.push_back(n);
        }
        const auto point = [&]() -> TPoint
        {
            if (!junctions.empty() && random() % 10 == 0)
            {
                const TRoadNode& node = m_graph->Nodes()[junctions[random() % junctions.size()]];
                return TPoint(node.x, node.y);
            }
            const auto [p, q] = RandomSegment(random, cumulative);
            const double f = std::uniform_real_distribution<double>(0, 1)(random);
            return TPoint(int32_t(std::lround(p.x + f * (q.x - p.x))), int32_t(std::lround(p.y + f * (q.y - p.y))));
        };
        std::vector<std::pair<TPoint, TPoint>> pairs;
        for (size_t i = 0; i < count; i++)
        {
            const TPoint a = point();
            pairs.push_back({a, point()});
        }
        return pairs;
    }

    /*
    A start in the middle of a road's piece with a heading along the road, one way or the
    other at random (as a vehicle that has just passed a turn would have), and an end as in
    RandomPairs; count of them, the same for the same seed.
    */
    struct THeadedPair
    {
        TPoint start, heading, end;
    };
    std::vector<THeadedPair> RandomHeadedPairs(size_t count, uint32_t seed) const
    {
        std::mt19937 random(seed);
        const std::vector<double> cumulative = CumulativeArcLengths();
        std::vector<THeadedPair> pairs;
        while (pairs.size() < count)
        {
            TPoint points[2], heading;
            for (int k = 0; k < 2; k++)
            {
                const auto [p, q] = RandomSegment(random, cumulative);
                const double f = std::uniform_real_distribution<double>(0.3, 0.7)(random);
                points[k] =
                    TPoint(int32_t(std::lround(p.x + f * (q.x - p.x))), int32_t(std::lround(p.y + f * (q.y - p.y))));
                if (k == 0)
                    heading = random() % 2 ? TPoint(q.x - p.x, q.y - p.y) : TPoint(p.x - q.x, p.y - q.y);
            }
            if (heading.x != 0 || heading.y != 0)
                pairs.push_back({points[0], heading, points[1]});
        }
        return pairs;
    }

    /*
    Missed turns: for random pairs of points, A*'s route; at its first junction where it turns
    by more than 45 degrees, the road going on within 30 degrees of the way the route arrived
    (open to the profile that way) is the road the driver took by mistake, and the vehicle
    stands 40 metres along it (or half way along a shorter piece), heading along it. Each gives
    that position and heading and the pair's end; up to count of them, the same for the same
    seed.
    */
    std::vector<THeadedPair> RandomMissedTurns(size_t count, uint32_t seed)
    {
        auto* astar = dynamic_cast<AStar::CRouter*>(m_maps.front().router.get());
        std::vector<THeadedPair> missed;
        if (!astar)
            return missed;
        const auto wrapped = [](double a)
        {
            while (a > M_PI)
                a -= 2 * M_PI;
            while (a < -M_PI)
                a += 2 * M_PI;
            return a;
        };
        for (const auto& [a, b] : RandomPairs(count * 4, seed))
        {
            if (missed.size() >= count)
                break;
            if (Run(*astar, a, b).code != 0)
                continue;
            // Run made the route; the path stays until the next search.
            TRoutePoint start, end;
            start.point = a;
            end.point = b;
            astar->FindPath(start, end, 0, nullptr, nullptr);
            const CRoadGraph& graph = astar->Graph();
            const auto& nodes = astar->PathNodes();
            const auto& arcs = astar->PathArcs();
            const auto leaving = [&](uint32_t arc, uint32_t node)
            {
                const TRoadArc& r = graph.Arcs()[arc];
                return r.start_node == node ? double(r.start_heading) : wrapped(double(r.end_heading) + M_PI);
            };
            for (size_t i = 2; i + 2 < nodes.size(); i++)
            {
                const uint32_t node = nodes[i];
                const TRoadArc& in = graph.Arcs()[arcs[i - 1]];
                const double arriving = in.end_node == node ? double(in.end_heading)
                                                            : wrapped(double(in.start_heading) + M_PI);
                if (std::abs(wrapped(leaving(arcs[i], node) - arriving)) <= M_PI / 4)
                    continue;
                uint32_t wrong = KNoRoadGraphIndex;
                double best = M_PI / 6;
                for (uint32_t k = 0; k < graph.Nodes()[node].arcs.Size(); k++)
                {
                    const uint32_t arc = graph.Nodes()[node].arcs[k];
                    const double off = std::abs(wrapped(leaving(arc, node) - arriving));
                    if (arc != arcs[i] && arc != arcs[i - 1] && off < best &&
                        astar->ArcCost(arc, node, false) != KImpassable)
                    {
                        best = off;
                        wrong = arc;
                    }
                }
                if (wrong == KNoRoadGraphIndex)
                    break;
                const TRoadArc& arc = graph.Arcs()[wrong];
                std::unique_ptr<CMapObject> holder;
                const TContour contour = graph.ArcContour(arc, holder);
                std::vector<TPoint> points;
                for (uint32_t k = 0; k < arc.point_count; k++)
                    points.push_back(contour.XY(arc.first_point + k));
                if (arc.start_node != node)
                    std::reverse(points.begin(), points.end());
                const double along = std::min(40.0, arc.length / 2.0) / graph.MetresPerUnit();
                double walked = 0;
                for (size_t k = 0; k + 1 < points.size(); k++)
                {
                    const double dx = double(points[k + 1].x) - points[k].x, dy = double(points[k + 1].y) - points[k].y;
                    const double piece = std::hypot(dx, dy);
                    if (piece == 0)
                        continue;
                    if (walked + piece >= along || k + 2 == points.size())
                    {
                        const double f = std::min(1.0, (along - walked) / piece);
                        const TPoint at(int32_t(std::lround(points[k].x + f * dx)),
                                        int32_t(std::lround(points[k].y + f * dy)));
                        missed.push_back({at, TPoint(int32_t(std::lround(dx)), int32_t(std::lround(dy))), b});
                        break;
                    }
                    walked += piece;
                }
                break;
            }
        }
        return missed;
    }

    // A router's route between two points.
    static TRouteRun Run(Router::CRouter& router, const TPoint& a, const TPoint& b)
    {
        return Run(router, a, TPoint(0, 0), b);
    }

    // The same from a start that gives a heading (a direction vector, map units; (0, 0) none),
    // as the navigator gives one when it recalculates a route from the vehicle's position.
    static TRouteRun Run(Router::CRouter& router, const TPoint& a, const TPoint& heading, const TPoint& b)
    {
        TRouteRun run;
        TRoutePoint start, end;
        start.point = a;
        start.heading = heading;
        end.point = b;
        try
        {
            router.FindPath(start, end, 0, &run.cost, nullptr);
            const std::unique_ptr<CRoute> route = router.CreateRoute();
            run.distance = route->Distance();
            run.time = route->Time();
            for (const auto& segment : route->Segments())
            {
                const std::string name = (segment->name.IsEmpty() ? segment->ref : segment->name).ToUtf8();
                if (run.names.empty() || run.names.back() != name)
                    run.names.push_back(name);
                const auto& points = segment->path.Points();
                char buffer[160];
                std::snprintf(buffer, sizeof buffer, " %.1f m %.2f s (turn %.2f s) %d,%d-%d,%d", segment->distance,
                              segment->time, segment->turntime, points.empty() ? 0 : points.front().x,
                              points.empty() ? 0 : points.front().y, points.empty() ? 0 : points.back().x,
                              points.empty() ? 0 : points.back().y);
                run.segments.push_back(name + buffer);
                run.turn_time += segment->turntime;
            }
            for (const TPoint& point : route->Path().Points())
                run.path.push_back(point);
        }
        catch (const TResult& result)
        {
            run.code = result.Code();
        }
        return run;
    }

    // The reference paths between two points: with turns, and without.
    std::pair<CReferenceRouteSearch::TPath, CReferenceRouteSearch::TPath> Reference(const TPoint& a, const TPoint& b)
    {
        m_reference->Reset();
        TWaypointLocation start, end;
        start.point = a;
        end.point = b;
        try
        {
            m_reference->Attach(start, true);
            m_reference->Attach(end, false);
        }
        catch (const TResult&)
        {
            m_reference->Reset();
            return {};
        }
        auto paths = std::make_pair(m_reference->Find(true), m_reference->Find(false));
        m_reference->Reset();
        return paths;
    }

    /*
    Checks one pair; appends a line to findings for each disagreement: "<check>: <router>:
    <figures>". The tolerance is 1 % of the larger cost plus slack cost units.
    */
    void Check(const TPoint& a, const TPoint& b, std::vector<std::string>& findings, uint32_t slack)
    {
        const auto [turns, plain] = Reference(a, b);
        std::vector<TRouteRun> runs;
        for (TKindMap& map : m_maps)
            runs.push_back(Run(*map.router, a, b));
        const TRouteRun dijkstra = Run(*m_dijkstra, a, b);
        const std::string where = "(" + std::to_string(a.x) + "," + std::to_string(a.y) + ")-(" + std::to_string(b.x) +
                                  "," + std::to_string(b.y) + ") ";
        const auto apart = [&](uint64_t x, uint64_t y)
        { return double(std::max(x, y) - std::min(x, y)) > 0.01 * double(std::max(x, y)) + slack; };
        const auto add = [&](const std::string& check, const std::string& router, const std::string& detail)
        { findings.push_back(check + ": " + router + ": " + where + detail); };
        const TRouteRun& astar = runs.front();
        if (astar.code != dijkstra.code || (astar.code == 0 && apart(astar.cost, dijkstra.cost)))
            add("A* against its Dijkstra", "A*",
                "code " + std::to_string(astar.code) + "/" + std::to_string(dijkstra.code) + " cost " +
                    std::to_string(astar.cost) + "/" + std::to_string(dijkstra.cost));
        for (size_t k = 0; k < runs.size(); k++)
        {
            const TRouteRun& run = runs[k];
            const std::string name = m_maps[k].kind.name;
            const bool hierarchy = std::string(m_maps[k].kind.route)[0] == 'c';
            const CReferenceRouteSearch::TPath& reference = hierarchy ? plain : turns;
            const std::string against = hierarchy ? "Dijkstra without turns" : "Dijkstra with turns";
            const bool referenceFound = reference.cost != KImpassable;
            if ((run.code == 0) != referenceFound)
            {
                add("connection against " + against, name,
                    "code " + std::to_string(run.code) + ", reference " +
                        (referenceFound ? "found " + std::to_string(reference.cost) : std::string("found none")));
                continue;
            }
            if (run.code != 0)
                continue;
            CheckPath(name, run, findings);
            if (hierarchy)
            {
                // The hierarchies' costs count turns their own way, which the plain reference
                // leaves out: their routes are held against A*'s by length or time instead.
                const auto off = [](double x, double y, double slack)
                { return std::abs(x - y) > 0.01 * std::max(x, y) + slack; };
                if (astar.code == 0 && off(run.distance, astar.distance, 20) && off(run.time, astar.time, 5))
                    add(std::string(run.time < astar.time ? "faster" : "slower") + " than A*", name,
                        "length " + std::to_string(int(run.distance)) + " A* " + std::to_string(int(astar.distance)) +
                            " time " + std::to_string(int(run.time)) + " A* " + std::to_string(int(astar.time)));
            }
            else if (apart(run.cost, reference.cost))
                add(std::string(run.cost < reference.cost ? "cheaper" : "dearer") + " than " + against, name,
                    "cost " + std::to_string(run.cost) + " reference " + std::to_string(reference.cost) +
                        " length " + std::to_string(int(run.distance)) + " reference " +
                        std::to_string(int(reference.length)) +
                        (reference.banned_turns ? " (reference makes a banned turn)" : ""));
            // On A*'s path: the same names and a time within 2 %.
            if (k > 0 && astar.code == 0 && SamePath(run.path, astar.path))
            {
                if (run.names != astar.names)
                    add("names on A*'s path", name, Joined(run.names) + " against " + Joined(astar.names));
                if (std::abs(run.time - astar.time) > 0.02 * astar.time + 1)
                {
                    std::string segments;
                    for (const auto* route : {&run, &astar})
                    {
                        segments += route == &run ? "\n  " + name + ":" : "\n  A*:";
                        for (const std::string& segment : route->segments)
                            segments += "\n    " + segment;
                    }
                    add("time on A*'s path", name,
                        std::to_string(run.time) + " s against " + std::to_string(astar.time) + " s" + segments);
                }
            }
        }
    }

    /*
    Holds a route against its own path: its length the path's length (within 0.5 % and 5 m),
    its time without turn times that of driving the path at the profile's speeds (within 2 %
    and 2 s, plus the traffic lights it passes). Appends "length of its path: <router>: ..." or "time at the profile's speeds:
    <router>: ..." to findings.
    */
    void CheckPath(const std::string& router, const TRouteRun& run, std::vector<std::string>& findings) const
    {
        if (run.code != 0 || run.path.size() < 2)
            return;
        const CPathTiming::TFigures path = m_timing->Figures(run.path);
        const std::string where = "(" + std::to_string(run.path.front().x) + "," + std::to_string(run.path.front().y) +
                                  ")-(" + std::to_string(run.path.back().x) + "," +
                                  std::to_string(run.path.back().y) + ") ";
        if (std::abs(run.distance - path.metres) > 0.005 * path.metres + 5)
            findings.push_back("length of its path: " + router + ": " + where + std::to_string(run.distance) +
                               " m, path " + std::to_string(path.metres) + " m");
        const double driving = run.time - run.turn_time;
        const double lights = double(path.traffic_lights) * std::max(m_profile.traffic_light_time, 0);
        if (path.unpriced_metres == 0 &&
            (driving < 0.98 * path.seconds - 2 || driving > 1.02 * path.seconds + 2 + lights))
            findings.push_back("time at the profile's speeds: " + router + ": " + where + std::to_string(driving) +
                               " s and " + std::to_string(run.turn_time) + " s of turns, path " +
                               std::to_string(path.seconds) + " s");
    }

    // One line of figures for a pair: the references' cost, length and time, then every
    // router's code, cost, length and time, A* without heuristic last.
    std::string Figures(const TPoint& a, const TPoint& b)
    {
        const auto [turns, plain] = Reference(a, b);
        char buffer[128];
        std::snprintf(buffer, sizeof buffer, "%d %d %d %d", a.x, a.y, b.x, b.y);
        std::string text = buffer;
        for (const auto* path : {&turns, &plain})
        {
            std::snprintf(buffer, sizeof buffer, " %u %.1f %.1f %d", path->cost, path->length, path->time,
                          path->banned_turns);
            text += buffer;
        }
        std::vector<TRouteRun> runs;
        for (TKindMap& map : m_maps)
            runs.push_back(Run(*map.router, a, b));
        runs.push_back(Run(*m_dijkstra, a, b));
        for (size_t k = 0; k < runs.size(); k++)
        {
            const TRouteRun& run = runs[k];
            std::snprintf(buffer, sizeof buffer, " %u %llu %.1f %.1f %d", run.code, (unsigned long long)run.cost,
                          run.distance, run.time, k > 0 && SamePath(run.path, runs[0].path) ? 1 : 0);
            text += buffer;
        }
        return text;
    }

    // Every router's answer and the references' for one pair, one line each.
    std::string Describe(const TPoint& a, const TPoint& b, const TPoint& heading = TPoint(0, 0))
    {
        const auto [turns, plain] = Reference(a, b);
        std::string text;
        for (const TPoint& p : {a, b})
        {
            const TPointFP d = m_maps.front().database->MapPointToDegrees(p);
            char degrees[64];
            std::snprintf(degrees, sizeof degrees, "%.7f,%.7f ", d.x, d.y);
            text += degrees;
        }
        text += "\n";
        const auto line = [&](const std::string& name, const TRouteRun& run)
        {
            text += name + ": code " + std::to_string(run.code) + " cost " + std::to_string(run.cost) + " length " +
                    std::to_string(run.distance) + " time " + std::to_string(run.time) + " names " +
                    Joined(run.names) + "\n";
            for (const std::string& segment : run.segments)
                text += "    " + segment + "\n";
        };
        for (TKindMap& map : m_maps)
        {
            line(map.kind.name, Run(*map.router, a, heading, b));
            text += PathPieces(*map.router);
            text += Segments(*map.router);
        }
        line("A* without heuristic", Run(*m_dijkstra, a, heading, b));
        {
            // A*'s turns as the reference graph judges them. The stored table numbers the arcs
            // of one road in the order of their nodes, the built graph in the order of their
            // points: an arc is found by its road and points, its node by position.
            AStar::CRouter& astar = dynamic_cast<AStar::CRouter&>(*m_maps.front().router);
            Run(astar, a, heading, b);
            const auto& nodes = astar.PathNodes();
            const auto& arcs = astar.PathArcs();
            const CRoadGraph& stored = astar.Graph();
            const auto referenceArc = [&](uint32_t arc)
            {
                const TRoadArc& s = stored.Arcs()[arc];
                // A split half or connector of a route point is the search's own.
                if (s.temporary_object)
                    return KNoRoadGraphIndex;
                for (uint32_t r = 0; r < m_graph->Arcs().size(); r++)
                {
                    const TRoadArc& g = m_graph->Arcs()[r];
                    if (g.object_id == s.object_id && g.first_point == s.first_point && g.point_count == s.point_count)
                        return r;
                }
                return KNoRoadGraphIndex;
            };
            for (size_t i = 1; i < arcs.size(); i++)
            {
                const uint32_t from = referenceArc(arcs[i - 1]), to = referenceArc(arcs[i]);
                if (from == KNoRoadGraphIndex || to == KNoRoadGraphIndex || nodes[i] >= stored.Nodes().size())
                    continue;
                const TRoadNode& at = stored.Nodes()[nodes[i]];
                const TRoadArc& arc = m_graph->Arcs()[to];
                const uint32_t node = m_graph->Nodes()[arc.start_node].x == at.x &&
                                              m_graph->Nodes()[arc.start_node].y == at.y
                                          ? arc.start_node
                                          : arc.end_node;
                const auto [cost, banned] = m_reference->Turn(node, from, to);
                if (banned || from == to)
                    text += "A* turn " + std::to_string(i) + " at node " + std::to_string(node) + " from arc " +
                            std::to_string(from) + " to " + std::to_string(to) +
                            (banned ? " banned by the reference graph\n" : " turns back\n");
            }
        }
        for (const auto* path : {&turns, &plain})
        {
            text += std::string(path == &turns ? "reference with turns" : "reference without turns") + ": cost " +
                    std::to_string(path->cost) + " length " + std::to_string(path->length) + " time " +
                    std::to_string(path->time) + " banned turns " + std::to_string(path->banned_turns) + " arcs";
            for (const auto& [arc, from] : path->arcs)
                text += " " + std::to_string(arc) + (m_graph->Arcs()[arc].start_node == from ? "+" : "-");
            text += "\n";
        }
        return text;
    }

    // The pieces of the path found last by an A* or a turn-expanded router: road object,
    // length, cost of the piece, cost of the turn onto it.
    static std::string PathPieces(Router::CRouter& router)
    {
        std::string text;
        char buffer[96];
        if (auto* astar = dynamic_cast<AStar::CRouter*>(&router))
        {
            const auto& nodes = astar->PathNodes();
            const auto& arcs = astar->PathArcs();
            for (size_t i = 0; i < arcs.size(); i++)
            {
                const TRoadArc& arc = astar->Graph().Arcs()[arcs[i]];
                std::snprintf(buffer, sizeof buffer, "  %llu %u cost %u turn %u\n", (unsigned long long)arc.object_id,
                              arc.length, astar->ArcCost(arcs[i], nodes[i], true),
                              i > 0 ? astar->TurnCost(nodes[i], arcs[i - 1], arcs[i]) : 0);
                text += buffer;
            }
        }
        else if (auto* hierarchy = dynamic_cast<Router::CContractionHierarchyRouter*>(&router))
            for (const auto& element : hierarchy->Current().Path())
            {
                std::snprintf(buffer, sizeof buffer, "  arc %llu from %llu to %llu %u m cost %u\n",
                              (unsigned long long)element.arc->position, (unsigned long long)element.from_node,
                              (unsigned long long)(element.arc->start_node == element.from_node
                                                       ? element.arc->end_node
                                                       : element.arc->start_node),
                              element.arc->distance, element.arc->cost);
                text += buffer;
            }
        else if (auto* expanded = dynamic_cast<CTurnExpandedRouter*>(&router))
            for (uint32_t node : expanded->PathNodes())
            {
                bool restricted = false;
                const uint32_t turn = expanded->Labels()[node].predecessor;
                std::snprintf(buffer, sizeof buffer, "  %llu %u cost %u turn %u\n",
                              (unsigned long long)expanded->Nodes()[node].object_id, expanded->Nodes()[node].length,
                              expanded->NodeCostAndRestricted(node, restricted),
                              turn == CTurnExpandedRouter::KNoNode ? 0 : expanded->TurnCost(turn));
                text += buffer;
            }
        return text;
    }

    // The segments of the route found last: distance, time, turn time, road word and name.
    static std::string Segments(Router::CRouter& router)
    {
        std::string text;
        try
        {
            const std::unique_ptr<CRoute> route = router.CreateRoute();
            char buffer[128];
            for (const auto& segment : route->Segments())
            {
                std::snprintf(buffer, sizeof buffer, "    segment %.1f m %.1f s turn %.1f s word %x restricted %d ",
                              segment->distance, segment->time, segment->turntime, segment->type,
                              segment->restricted ? 1 : 0);
                text += buffer + segment->name.ToUtf8() + "\n";
            }
        }
        catch (const TResult&)
        {
        }
        return text;
    }

    // Whether two lines follow the same roads: every point of each, and the middle of every
    // piece, lies within 12 metres of the other.
    bool SamePath(const std::vector<TPoint>& p, const std::vector<TPoint>& q) const
    {
        if (p.size() < 2 || q.size() < 2)
            return false;
        const double tolerance = 12 / m_graph->MetresPerUnit();
        return Within(p, q, tolerance) && Within(q, p, tolerance);
    }

private:
    // Whether the profile may use the arc at least one way. Random points lie only on such
    // roads, where every router joins them to the road they lie on; a point on a closed road
    // is joined to the nearest open one by each router's own rule.
    bool ArcIsOpen(uint32_t a) const
    {
        const auto& arcs = m_graph->Arcs();
        uint32_t there = 0, back = 0;
        m_graph->AddArcCost(there, m_compiled, a, arcs[a].start_node, false);
        m_graph->AddArcCost(back, m_compiled, a, arcs[a].end_node, false);
        return there != KImpassable || back != KImpassable;
    }

    // The arcs' lengths summed in order (open arcs only, unless anyRoad), to draw points
    // evenly along roads.
    std::vector<double> CumulativeArcLengths(bool anyRoad = false) const
    {
        std::vector<double> cumulative;
        double total = 0;
        for (uint32_t a = 0; a < m_graph->Arcs().size(); a++)
            cumulative.push_back(total += anyRoad || ArcIsOpen(a) ? std::max<uint32_t>(m_graph->Arcs()[a].length, 1) : 0);
        return cumulative;
    }

    // The two ends of a random segment of a road: an arc chosen by length, one of its segments.
    std::pair<TPoint, TPoint> RandomSegment(std::mt19937& random, const std::vector<double>& cumulative) const
    {
        const auto& arcs = m_graph->Arcs();
        const double at = std::uniform_real_distribution<double>(0, cumulative.back())(random);
        const size_t a = size_t(std::lower_bound(cumulative.begin(), cumulative.end(), at) - cumulative.begin());
        const TRoadArc& arc = arcs[std::min(a, arcs.size() - 1)];
        std::unique_ptr<CMapObject> holder;
        const TContour contour = m_graph->ArcContour(arc, holder);
        const size_t k = arc.first_point + random() % std::max<uint32_t>(arc.point_count - 1, 1);
        return {contour.XY(k), contour.XY(std::min<size_t>(k + 1, contour.PointCount() - 1))};
    }

    static std::string Joined(const std::vector<std::string>& names)
    {
        std::string text;
        for (const std::string& name : names)
            text += (text.empty() ? "[" : ", ") + name;
        return text + "]";
    }

    static double DistanceToLine(double x, double y, const std::vector<TPoint>& line)
    {
        double best = 1e300;
        for (size_t i = 0; i + 1 < line.size(); i++)
        {
            const double ax = line[i].x, ay = line[i].y, dx = line[i + 1].x - ax, dy = line[i + 1].y - ay;
            const double n = dx * dx + dy * dy;
            const double t = n == 0 ? 0 : std::clamp(((x - ax) * dx + (y - ay) * dy) / n, 0.0, 1.0);
            best = std::min(best, std::hypot(ax + t * dx - x, ay + t * dy - y));
        }
        return best;
    }

    static bool Within(const std::vector<TPoint>& p, const std::vector<TPoint>& q, double tolerance)
    {
        for (size_t i = 0; i < p.size(); i++)
        {
            if (DistanceToLine(p[i].x, p[i].y, q) > tolerance)
                return false;
            if (i + 1 < p.size() &&
                DistanceToLine((double(p[i].x) + p[i + 1].x) / 2, (double(p[i].y) + p[i + 1].y) / 2, q) > tolerance)
                return false;
        }
        return true;
    }

    std::string m_folder;
    TRouteProfile m_profile;
    int m_status = 0;
    std::vector<TKindMap> m_maps;
    std::unique_ptr<AStar::CRouter> m_dijkstra;
    std::unique_ptr<CRoadGraph> m_graph;
    TCompiledProfile m_compiled;
    std::unique_ptr<CReferenceRouteSearch> m_reference;
    std::unique_ptr<CPathTiming> m_timing;
};

} // namespace Galdrimon::Test
