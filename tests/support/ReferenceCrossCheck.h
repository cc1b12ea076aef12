/*
Every router kind held against the independent reference router (ReferenceRouter.h) over one
OpenStreetMap file: the file is compiled by skelbor once per route-table kind (the tiled ones
with tiles of one degree, routed over their tile maps) with four
stored profiles (car, walk, shortest car, shortest walk); pairs of points are drawn from the
reference network's roads; each router's route is laid on the reference network and judged
under the cost model of that router (turn costs where it charges them) against the
reference's cheapest route. Used by tests/routing/ReferenceCrossCheckTest.cpp on 80 pairs
a map and profile and by bench/reference_cross_check_bench.cpp on many.

For one map, router kind and profile the figures are:
- pairs drawn; pairs the reference routes; pairs the router routes where the reference does
  not (extra), and pairs it refuses where the reference routes (refused);
- of the pairs both route, those whose route costs within 1 % of the reference's cheapest,
  and beyond 10 % (a banned turn, or a piece of road the profile may not use at all, counts
  as beyond);
- routes over a road closed to the profile (restricted, or against a one-way rule) between
  their first and last open road;
- routes whose reported time, turns aside, lies more than 25 % from driving their roads at
  the profile's speeds.
Free of GoogleTest.
*/
#pragma once

#include "ReferenceRouter.h"
#include "RouteCrossCheck.h"
#include "RouterKinds.h"

#include "base/FileInputStream.h"
#include "base/OutputStream.h"
#include "mapdata/Type1MapDataBase.h"
#include "routing/RouteProfile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <sys/wait.h>

namespace Galdrimon::Test
{

// The profiles checked, in the order they are stored in the compiled maps.
struct TCheckedProfile
{
    const char* name;
    TRouteProfile profile;
};

inline std::vector<TCheckedProfile> CheckedProfiles()
{
    std::vector<TCheckedProfile> profiles{{"car", TRouteProfile(TRouteProfile::KCar)},
                                          {"walk", TRouteProfile(TRouteProfile::KWalk)},
                                          {"shortest car", TRouteProfile(TRouteProfile::KCar)},
                                          {"shortest walk", TRouteProfile(TRouteProfile::KWalk)}};
    profiles[2].profile.shortest = profiles[3].profile.shortest = true;
    profiles[2].profile.name = "shortest-car";
    profiles[3].profile.name = "shortest-walk";
    return profiles;
}

// How a router kind charges turns.
inline TTurnModel TurnModelOf(const std::string& route)
{
    if (route == "c" || route == "cs" || route.rfind("ct", 0) == 0)
        return TTurnModel::KNone;
    return TTurnModel::KJunction;
}

struct TCrossCheckFigures
{
    size_t pairs = 0;
    size_t reference_routed = 0;
    size_t compared = 0;
    size_t within_1_percent = 0;
    size_t beyond_10_percent = 0;
    size_t refused = 0;
    size_t extra = 0;
    size_t closed_between = 0;
    size_t time_off = 0;
    // The largest cost ratio to the reference and the pair that gives it, and the first pair
    // of each other finding, for the report.
    double worst_ratio = 1;
    std::string worst, first_refused, first_extra, first_closed, first_time_off;
    // Every compared pair beyond 1 %, every pair refused and every extra pair, for reports.
    std::vector<std::string> beyond_1_percent, refused_pairs, extra_pairs;

    // Whether the figures meet the thresholds.
    bool Met() const
    {
        return refused == 0 && extra == 0 && closed_between == 0 && time_off == 0 && beyond_10_percent == 0 &&
               double(within_1_percent) >= 0.99 * double(compared);
    }
    std::string Text() const
    {
        char buffer[256];
        std::snprintf(buffer, sizeof buffer,
                      "%zu pairs, reference routes %zu; compared %zu: within 1 %% %zu (%.1f %%), beyond 10 %% %zu, "
                      "worst %.3f; refused %zu, extra %zu, closed between ends %zu, time off %zu",
                      pairs, reference_routed, compared, within_1_percent,
                      compared ? 100.0 * double(within_1_percent) / double(compared) : 100.0, beyond_10_percent,
                      worst_ratio, refused, extra, closed_between, time_off);
        std::string text = buffer;
        for (const auto& [what, pair] : {std::pair{"worst", &worst}, std::pair{"refused", &first_refused},
                                         std::pair{"extra", &first_extra}, std::pair{"closed", &first_closed},
                                         std::pair{"time off", &first_time_off}})
            if (!pair->empty())
                text += "\n    " + std::string(what) + ": " + *pair;
        return text;
    }
};

// The router kinds checked: every untiled kind, and the tiled contraction hierarchy and TECH
// with tiles of one degree.
inline const std::vector<TRouterKind>& ReferenceCheckedKinds()
{
    static const std::vector<TRouterKind> kinds = []
    {
        std::vector<TRouterKind> all = RouterKinds();
        all.push_back({"tiled contraction hierarchy", "ct1"});
        all.push_back({"tiled TECH", "tt1"});
        return all;
    }();
    return kinds;
}

// The tiled kinds with every tile size skelbor writes (1, 2, 4, 8 and 16 degrees), checked when
// named.
inline const std::vector<TRouterKind>& TiledRouterKinds()
{
    static const std::vector<TRouterKind> kinds{
        {"tiled contraction hierarchy", "ct1"},       {"tiled contraction hierarchy, 2 degrees", "ct2"},
        {"tiled contraction hierarchy, 4 degrees", "ct4"}, {"tiled contraction hierarchy, 8 degrees", "ct8"},
        {"tiled contraction hierarchy, 16 degrees", "ct16"}, {"tiled TECH", "tt1"},
        {"tiled TECH, 2 degrees", "tt2"},           {"tiled TECH, 4 degrees", "tt4"},
        {"tiled TECH, 8 degrees", "tt8"},           {"tiled TECH, 16 degrees", "tt16"}};
    return kinds;
}

class CReferenceCrossCheck
{
public:
    // The maps of one router kind, opened, and its router.
    struct TKindMaps
    {
        TRouterKind kind;
        std::vector<std::unique_ptr<CFileInputStream>> streams;
        std::vector<std::unique_ptr<CType1MapDataBase>> databases;
        std::vector<CMapDataBase*> list;
        // The first of them.
        CMapDataBase* database = nullptr;
        std::unique_ptr<TDataBaseRoutingMap> map;
        std::unique_ptr<Router::CRouter> router;
    };

    struct TPair
    {
        double lon1, lat1, lon2, lat2;
    };

    /*
    Reads osm (plain or .gz; a .gz file is unpacked into folder for skelbor), compiles it
    into folder (which must exist) once per router kind with the checked profiles stored,
    and opens the maps. status() is 0 when every compilation succeeded, else the failing
    skelbor's exit status, and log() holds its messages. Throws std::runtime_error when the
    reference cannot read the file. routes, when not empty, names the kinds checked (skelbor's
    -route values, the tiled ones with any tile size); the others are left out.
    */
    CReferenceCrossCheck(const std::string& skelbor, std::string osm, const std::string& folder,
                         const std::vector<std::string>& routes = {})
        : m_folder(folder), m_osm(osm)
    {
        if (osm.size() > 3 && osm.compare(osm.size() - 3, 3, ".gz") == 0)
        {
            const std::string unpacked = folder + "/extract.osm";
            if (std::system(("gzip -dc '" + osm + "' > '" + unpacked + "'").c_str()) != 0)
                throw std::runtime_error("cannot unpack " + osm);
            osm = unpacked;
        }
        std::string list;
        const auto profiles = CheckedProfiles();
        for (size_t p = 0; p < profiles.size(); p++)
        {
            const std::string file = "profile" + std::to_string(p) + ".xml";
            CFileOutputStream out(folder + "/" + file);
            if (const TResult written = profiles[p].profile.WriteAsXml(out))
                throw written;
            out.Close();
            list += (list.empty() ? "" : ",") + file;
        }
        // Named kinds: any checked kind, and the tiled ones with any tile size.
        std::vector<TRouterKind> kinds = ReferenceCheckedKinds();
        if (!routes.empty())
        {
            std::vector<TRouterKind> named;
            for (const auto* list : {&ReferenceCheckedKinds(), &TiledRouterKinds()})
                for (const TRouterKind& kind : *list)
                    if (std::find(routes.begin(), routes.end(), kind.route) != routes.end() &&
                        std::none_of(named.begin(), named.end(), [&](const TRouterKind& taken)
                                     { return std::string(taken.route) == kind.route; }))
                        named.push_back(kind);
            kinds = named;
        }
        for (const TRouterKind& kind : kinds)
        {
            const std::string map = folder + "/" + kind.route + ".qvf1";
            const std::string command = "cd '" + folder + "' && '" + skelbor + "' -route=" + kind.route +
                                        " -routeprofile=" + list + " '" + osm + "' '" + map + "' 2> log.txt";
            const int status = std::system(command.c_str());
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (m_status != 0)
                return;
            // A tiled table is routed over its tile maps, as an application that opens the
            // tiles of a folder does; data within one tile has none, and the map itself is used.
            std::vector<std::string> files;
            for (const auto& entry : std::filesystem::directory_iterator(folder))
            {
                const std::string name = entry.path().filename().string();
                if (name.rfind(std::string(kind.route) + "_", 0) == 0 && entry.path().extension() == ".qvf1")
                    files.push_back(entry.path().string());
            }
            std::sort(files.begin(), files.end());
            if (files.empty())
                files.push_back(map);
            auto opened = std::make_unique<TKindMaps>();
            opened->kind = kind;
            for (const std::string& file : files)
            {
                opened->streams.push_back(std::make_unique<CFileInputStream>(file, 65536, 64));
                opened->databases.push_back(std::make_unique<CType1MapDataBase>(*opened->streams.back(), 6));
                opened->list.push_back(opened->databases.back().get());
            }
            opened->database = opened->list.front();
            opened->map = std::make_unique<TDataBaseRoutingMap>(opened->list);
            opened->router = MakeRouterForTable(*opened->map, opened->list);
            m_maps.push_back(std::move(opened));
        }
        if (!m_maps.empty())
        {
            // The skelbor temporary beside each map is gone; the unpacked copy is not needed.
            std::remove((folder + "/extract.osm").c_str());
        }
    }

    int status() const { return m_status; }
    std::string log() const
    {
        std::string text;
        if (std::FILE* file = std::fopen((m_folder + "/log.txt").c_str(), "rb"))
        {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
                text.append(buffer, n);
            std::fclose(file);
        }
        return text;
    }
    const std::vector<std::unique_ptr<TKindMaps>>& Maps() const { return m_maps; }
    const COsmRoadData& Osm() const { return m_osm; }

    /*
    count pairs of points on the roads of a network (each on a random edge chosen by length,
    at a random place along it): one in five on any road, also those closed to the profile,
    the others on roads open to it; the same for the same seed.
    */
    static std::vector<TPair> Pairs(const CReferenceRouter& router, size_t count, uint32_t seed)
    {
        const CReferenceRoadNetwork& net = router.Network();
        std::vector<double> open, any;
        double o = 0, a = 0;
        for (uint32_t e = 0; e < net.Edges().size(); e++)
        {
            const double metres = net.Usable(e) ? net.Edges()[e].metres : 0;
            open.push_back(o += net.OpenEitherWay(e) ? metres : 0);
            any.push_back(a += metres);
        }
        std::vector<TPair> pairs;
        if (o <= 0)
            return pairs;
        std::mt19937 random(seed);
        const auto point = [&]() -> std::pair<double, double>
        {
            const std::vector<double>& cumulative = random() % 5 == 0 ? any : open;
            const double at = std::uniform_real_distribution<double>(0, cumulative.back())(random);
            const size_t e = std::min(size_t(std::lower_bound(cumulative.begin(), cumulative.end(), at) -
                                             cumulative.begin()),
                                      cumulative.size() - 1);
            const double along = std::uniform_real_distribution<double>(0, 1)(random) * net.Edges()[e].metres;
            return router.Position(CReferenceRouter::TJoin{uint32_t(e), along, 0, false});
        };
        for (size_t i = 0; i < count; i++)
        {
            const auto p = point();
            const auto q = point();
            pairs.push_back({p.first, p.second, q.first, q.second});
        }
        return pairs;
    }

    /*
    Routes the pairs with every router kind under profile index `profile` of
    CheckedProfiles() and judges them; one figure set per kind, in the order of Maps(). A
    kind that cannot route with the profile gets every pair refused.
    */
    std::vector<TCrossCheckFigures> Run(size_t profile, const std::vector<TPair>& pairs,
                                        const CReferenceRouter& reference)
    {
        const TRouteProfile chosen = CheckedProfiles()[profile].profile;
        std::vector<TCrossCheckFigures> figures(m_maps.size());
        // The reference's cheapest route under each turn model, per pair.
        struct TReferenceResult
        {
            bool joined = false;
            std::vector<CReferenceRouter::TJoin> starts, ends;
            CReferenceRouter::TRoute route[3];
            // Whether a route is found from the points' nearest roads alone, as near within a
            // few centimetres (a router that finds the nearer of two roads a few centimetres
            // apart leaving no route tries the farther only within that, RoadJoining.h), and
            // from a point at the 5-metre limit both standing at its junction and held on its
            // road.
            bool nearest_routed[3] = {true, true, true};
        };
        std::vector<TReferenceResult> results(pairs.size());
        for (size_t i = 0; i < pairs.size(); i++)
        {
            const auto [a, b] = reference.PairJoins(pairs[i].lon1, pairs[i].lat1, pairs[i].lon2, pairs[i].lat2);
            if (a.empty() || b.empty())
                continue;
            results[i].joined = true;
            results[i].starts = a;
            results[i].ends = b;
            for (TTurnModel model : {TTurnModel::KNone, TTurnModel::KJunction, TTurnModel::KCompact})
                results[i].route[int(model)] = reference.Find(a, b, model);
            // A point by an island's road and a few centimetres farther from an open road off
            // the island joins either, as the routers' whole units put them: where the first
            // leaves no route, one from the second stands, and so does a refusal.
            if (std::none_of(std::begin(results[i].route), std::end(results[i].route),
                             [](const CReferenceRouter::TRoute& route) { return route.Found(); }))
            {
                const auto wideA = reference.Joins(pairs[i].lon1, pairs[i].lat1, true);
                const auto wideB = reference.Joins(pairs[i].lon2, pairs[i].lat2, true);
                const auto same = [](const std::vector<CReferenceRouter::TJoin>& x,
                                     const std::vector<CReferenceRouter::TJoin>& y)
                {
                    return std::equal(x.begin(), x.end(), y.begin(), y.end(),
                                      [](const CReferenceRouter::TJoin& p, const CReferenceRouter::TJoin& q)
                                      { return p.edge == q.edge && p.along == q.along && p.restricted == q.restricted; });
                };
                if (!same(wideA, a) || !same(wideB, b))
                {
                    results[i].starts = wideA;
                    results[i].ends = wideB;
                    for (TTurnModel model : {TTurnModel::KNone, TTurnModel::KJunction, TTurnModel::KCompact})
                    {
                        results[i].route[int(model)] = reference.Find(wideA, wideB, model);
                        results[i].nearest_routed[int(model)] = false;
                    }
                    continue;
                }
            }
            // A point by an island's road whose join is an open road off the island or a
            // closed road a few centimetres farther: a router's whole units may put that road
            // beyond the few centimetres it takes as near and hold the point to the island,
            // which leaves no route; a refusal stands (the other way round from the widening
            // above).
            bool pastA = false, pastB = false;
            reference.Joins(pairs[i].lon1, pairs[i].lat1, false, &pastA);
            reference.Joins(pairs[i].lon2, pairs[i].lat2, false, &pastB);
            if (pastA || pastB)
                for (bool& routed : results[i].nearest_routed)
                    routed = false;
            const auto nearestOnly = [](std::vector<CReferenceRouter::TJoin> joins)
            {
                double nearest = std::numeric_limits<double>::max();
                for (const auto& join : joins)
                    nearest = std::min(nearest, join.distance);
                std::erase_if(joins, [&](const CReferenceRouter::TJoin& join)
                              { return join.distance > nearest + CReferenceRouter::KTie; });
                return joins;
            };
            // A point 5 map metres from a junction within a few centimetres stands there in one
            // router and stays on its road in another, as their whole units put it: a refusal
            // stands where either leaves no route.
            const auto limitChoices = [](const std::vector<CReferenceRouter::TJoin>& joins)
            {
                std::vector<std::vector<CReferenceRouter::TJoin>> choices{joins};
                if (std::none_of(joins.begin(), joins.end(), [](const auto& join) { return join.at_limit; }))
                    return choices;
                choices.clear();
                for (const bool atJunction : {false, true})
                {
                    std::vector<CReferenceRouter::TJoin> held;
                    for (const auto& join : joins)
                        if (!join.at_limit || (join.on_road >= 0) == atJunction)
                            held.push_back(join);
                    if (!held.empty())
                        choices.push_back(held);
                }
                return choices;
            };
            const auto nearA = nearestOnly(a), nearB = nearestOnly(b);
            const auto startChoices = limitChoices(nearA), endChoices = limitChoices(nearB);
            if (nearA.size() < a.size() || nearB.size() < b.size() || startChoices.size() > 1 || endChoices.size() > 1)
                for (TTurnModel model : {TTurnModel::KNone, TTurnModel::KJunction, TTurnModel::KCompact})
                    for (const auto& starts : startChoices)
                        for (const auto& ends : endChoices)
                            results[i].nearest_routed[int(model)] =
                                results[i].nearest_routed[int(model)] && reference.Find(starts, ends, model).Found();
        }
        for (size_t k = 0; k < m_maps.size(); k++)
        {
            TKindMaps& kind = *m_maps[k];
            TCrossCheckFigures& f = figures[k];
            const TTurnModel model = TurnModelOf(kind.kind.route);
            const bool usable = UseProfile(*kind.router, profile, chosen);
            for (size_t i = 0; i < pairs.size(); i++)
            {
                const TPair& pair = pairs[i];
                CReferenceRouter::TRoute best = results[i].route[int(model)];
                f.pairs++;
                if (best.Found())
                    f.reference_routed++;
                char where[128];
                std::snprintf(where, sizeof where, "%.9f,%.9f -> %.9f,%.9f", pair.lon1, pair.lat1, pair.lon2,
                              pair.lat2);
                CMapDataBase& map = *kind.database;
                const TPoint a = map.DegreesToMapPointInt(pair.lon1, pair.lat1);
                const TPoint b = map.DegreesToMapPointInt(pair.lon2, pair.lat2);
                TRouteRun run;
                if (usable)
                    run = CRouteCrossCheck::Run(*kind.router, a, b);
                else
                    run.code = 7;
                // Points of one position (a few centimetres apart) make the empty route, of no
                // cost, which every router gives them; the reference measures what lies between.
                TRoutePoint from, to;
                from.point = a;
                to.point = b;
                if (run.code == 0 && run.path.size() < 2 && best.Found() && kind.router->OnePosition(from, to))
                {
                    f.compared++;
                    f.within_1_percent++;
                    continue;
                }
                // A route without a path (between points that stand at one junction, a metre
                // apart beside it on one road, say) is judged as a route of their two lines
                // alone, not refused.
                if (run.code != 0)
                {
                    if (best.Found() && results[i].nearest_routed[int(model)])
                    {
                        f.refused_pairs.push_back(std::string(where) + ": code " + std::to_string(run.code));
                        if (f.refused++ == 0)
                            f.first_refused = f.refused_pairs.back();
                    }
                    continue;
                }
                if (!best.Found())
                {
                    f.extra_pairs.push_back(std::string(where) + ": " + std::to_string(run.distance) + " m");
                    if (f.extra++ == 0)
                        f.first_extra = f.extra_pairs.back();
                    continue;
                }
                std::vector<std::pair<double, double>> path;
                for (const TPoint& p : run.path)
                {
                    const TPointFP d = map.MapPointToDegrees(p);
                    path.push_back({d.x, d.y});
                }
                const auto laid = reference.Lay(path, results[i].starts, results[i].ends);
                // A point where roads cross at different levels joins either: the route is held
                // to the reference's cheapest from (to) the road it starts (ends) on. A point as
                // near the two junctions of its road stands at either, and one 5 metres from a
                // junction within a few centimetres stands there or stays on its road: a route
                // along the road is held to the join where its run on the road begins (ends),
                // found from the road's other end or, for a route along that road alone, from
                // the other point's join on the road or at one of the road's ends (a point that
                // stands at the junction where the road begins); where that is not known either,
                // to the join behind it at the start (ahead of it at the end).
                const auto& edges = reference.Network().Edges();
                // The vertex a join stands at, if any.
                const auto vertexOf = [&edges](const CReferenceRouter::TJoin& join) -> std::optional<uint32_t>
                {
                    const auto& edge = edges[join.edge];
                    if (join.along == 0)
                        return edge.from;
                    if (join.along == edge.metres)
                        return edge.to;
                    return std::nullopt;
                };
                if (!laid.runs.empty())
                {
                    const bool alone = laid.runs.size() == 1;
                    const auto onEdge = [](const std::vector<CReferenceRouter::TJoin>& joins, uint32_t edge)
                    {
                        std::vector<CReferenceRouter::TJoin> on;
                        for (const auto& join : joins)
                            if (join.edge == edge)
                                on.push_back(join);
                        return on;
                    };
                    // The place along an edge of a point that stands at one of the edge's ends
                    // on another road (the run along the edge alone begins or ends there), where
                    // its joins put it at one end only.
                    const auto atVertexOf = [&](const std::vector<CReferenceRouter::TJoin>& joins,
                                                uint32_t edge) -> std::optional<double>
                    {
                        std::optional<double> at;
                        for (const auto& join : joins)
                        {
                            const std::optional<uint32_t> vertex = vertexOf(join);
                            if (!vertex || edges[edge].from == edges[edge].to)
                                return std::nullopt;
                            const double here = *vertex == edges[edge].from ? 0
                                : *vertex == edges[edge].to                 ? edges[edge].metres
                                                                            : -1;
                            if (here < 0 || (at && *at != here))
                                return std::nullopt;
                            at = here;
                        }
                        return at;
                    };
                    const auto onRun = [&](const std::vector<CReferenceRouter::TJoin>& joins,
                                           const std::vector<CReferenceRouter::TJoin>& others,
                                           const CReferenceRouter::TRun& run, bool atEnd)
                    {
                        std::vector<CReferenceRouter::TJoin> on = onEdge(joins, run.edge);
                        if (on.size() == 2 && on[0].along != on[1].along)
                        {
                            const bool atFirstVertex = run.forward != atEnd;
                            const bool firstAtZero = on[0].along < on[1].along;
                            size_t k = atFirstVertex == firstAtZero ? 0 : 1;
                            // Where the run begins (ends) along the edge, when known.
                            std::optional<double> at;
                            if (!alone)
                            {
                                const double metres = reference.Network().Edges()[run.edge].metres;
                                at = atFirstVertex ? metres - run.metres : run.metres;
                            }
                            else if (const auto other = onEdge(others, run.edge); other.size() == 1)
                                at = other[0].along + (atFirstVertex ? -run.metres : run.metres);
                            else if (const auto standing = atVertexOf(others, run.edge))
                                at = *standing + (atFirstVertex ? -run.metres : run.metres);
                            if (at)
                                k = std::abs(on[0].along - *at) <= std::abs(on[1].along - *at) ? 0 : 1;
                            on = {on[k]};
                        }
                        return on.empty() ? joins : on;
                    };
                    const auto starts = onRun(results[i].starts, results[i].ends, laid.runs.front(), false);
                    const auto ends = onRun(results[i].ends, results[i].starts, laid.runs.back(), true);
                    if (starts.size() < results[i].starts.size() || ends.size() < results[i].ends.size())
                        if (const auto held = reference.Find(starts, ends, model); held.Found())
                            best = held;
                }
                auto judged = reference.Judge(laid, model);
                // A route that leaves (reaches) a junction where such equally near roads meet by
                // another road shows none of them: it may have started (ended) on any, and is
                // held to the one whose cheapest route it comes nearest, judged as turning from
                // (onto) that one there. So is one that leaves (reaches) it by one of them where
                // another stands at that junction too: it may have ended on the other, turning
                // onto it there (a point a few centimetres from a junction, along a road onto
                // which a turn from a third one is banned).
                const auto single = [](const std::vector<CReferenceRouter::TJoin>& joins)
                {
                    std::vector<std::vector<CReferenceRouter::TJoin>> each;
                    for (const auto& join : joins)
                        each.push_back({join});
                    return each;
                };
                const auto onNone = [&](const std::vector<CReferenceRouter::TJoin>& joins, bool atEnd)
                {
                    if (joins.size() < 2 || laid.runs.empty())
                        return false;
                    const CReferenceRouter::TRun& run = atEnd ? laid.runs.back() : laid.runs.front();
                    const auto& edge = edges[run.edge];
                    // The junction where the route leaves (reaches) the run's road.
                    const uint32_t junction = run.forward != atEnd ? edge.from : edge.to;
                    bool onRoad = false, atJunction = false, otherThere = false;
                    for (const auto& join : joins)
                    {
                        const bool there = vertexOf(join) == junction;
                        if (join.edge == run.edge)
                        {
                            onRoad = true;
                            atJunction = atJunction || there;
                        }
                        else
                            otherThere = otherThere || there;
                    }
                    return !onRoad || (atJunction && otherThere);
                };
                const bool startOnNone = onNone(results[i].starts, false), endOnNone = onNone(results[i].ends, true);
                if (startOnNone || endOnNone)
                {
                    const auto startSets = startOnNone ? single(results[i].starts)
                                                       : std::vector<std::vector<CReferenceRouter::TJoin>>{laid.starts};
                    const auto endSets = endOnNone ? single(results[i].ends)
                                                   : std::vector<std::vector<CReferenceRouter::TJoin>>{laid.ends};
                    double nearest = std::abs(judged.cost / std::max(best.cost, 1e-9) - 1);
                    for (const auto& s : startSets)
                        for (const auto& e : endSets)
                        {
                            const auto held = reference.Find(s, e, model);
                            if (!held.Found())
                                continue;
                            auto from = laid;
                            from.starts = s;
                            from.ends = e;
                            const auto judgedFrom = reference.Judge(from, model);
                            const double off = std::abs(judgedFrom.cost / std::max(held.cost, 1e-9) - 1);
                            if (judgedFrom.cost != CReferenceRouter::KNoPrice && off < nearest)
                            {
                                nearest = off;
                                best = held;
                                judged = judgedFrom;
                            }
                        }
                }
                f.compared++;
                const double ratio = judged.cost / std::max(best.cost, 1e-9);
                char figures[256];
                std::snprintf(figures, sizeof figures,
                              "%s: route %.0f cost %.0f m %.0f s reported %.0f m %.0f s; reference %.0f cost %.0f m "
                              "%.0f s",
                              where, judged.cost, judged.metres, judged.seconds, run.distance, run.time, best.cost,
                              best.metres, best.seconds);
                // Costs within a unit of each other are the same (both nothing, say, where
                // both points join their road at one place), and so are costs within what a
                // tenth of a map metre of the roads at the route's ends costs: the routers place
                // the points and split the roads in whole map units, which may move each end by
                // a unit or more, the whole of a route a few centimetres long.
                double price = 0;
                if (!best.edges.empty())
                    for (const auto& edge : {best.edges.front(), best.edges.back()})
                        if (const double p = reference.Network().Price(edge.first, edge.second, true);
                            p != CReferenceRouter::KNoPrice)
                            price = std::max(price, p);
                const double units =
                    std::max(1.0, price * CReferenceRouter::KNearTie * CReferenceRouter::MapMetre(pair.lat1));
                const bool same = std::abs(judged.cost - best.cost) < units;
                if (std::abs(ratio - 1) <= 0.01 || same)
                    f.within_1_percent++;
                else
                    f.beyond_1_percent.push_back(figures);
                if (!(std::abs(ratio - 1) <= 0.10) && !same)
                    f.beyond_10_percent++;
                if (!same && !(std::abs(ratio - 1) <= std::abs(f.worst_ratio - 1)))
                {
                    f.worst_ratio = ratio;
                    f.worst = figures;
                }
                if (judged.closed_between > 0 && f.closed_between++ == 0)
                    f.first_closed = figures;
                const double driving = run.time - run.turn_time;
                if (std::abs(driving - judged.seconds) > 0.25 * judged.seconds + 1 && f.time_off++ == 0)
                    f.first_time_off = figures;
            }
        }
        return figures;
    }

    /*
    One pair in detail, for finding out why a router and the reference disagree: the
    reference's route under each router's turn model and every router's route laid on the
    network, each as its pieces (OpenStreetMap way, route flags, direction, metres, price a
    metre, "closed" where the profile may use it only restricted, the turn cost onto the next).
    */
    std::string Describe(size_t profile, const TPair& pair, const CReferenceRouter& reference)
    {
        const CReferenceRoadNetwork& net = reference.Network();
        const auto line = [&](uint32_t e, bool forward, double metres, const char* after)
        {
            char buffer[200];
            std::snprintf(buffer, sizeof buffer, "    way %lld flags %08x %s %.1f m price %.3f%s%s\n",
                          (long long)net.WayId(e), net.Edges()[e].flags, forward ? "+" : "-", metres,
                          net.Price(e, forward, true), net.Open(e, forward) ? "" : " closed", after);
            return std::string(buffer);
        };
        const auto turnText = [&](uint32_t e, bool forward, uint32_t f, bool fForward, TTurnModel model)
        {
            const auto& edges = net.Edges();
            const uint32_t at = forward ? edges[e].to : edges[e].from;
            if ((fForward ? edges[f].from : edges[f].to) != at)
                return std::string(" (no shared vertex)");
            const uint64_t turn = reference.TurnCost(at, e, forward, f, fForward, model);
            return turn == KImpassable ? std::string(" then a banned turn") : " then turn " + std::to_string(turn);
        };
        std::string text;
        const auto [a, b] = reference.PairJoins(pair.lon1, pair.lat1, pair.lon2, pair.lat2);
        if (a.empty() || b.empty())
            return "no join\n";
        for (const auto* joins : {&a, &b})
        {
            text += joins == &a ? "start joins" : "end joins";
            for (const auto& join : *joins)
                text += " way " + std::to_string(net.WayId(join.edge)) + " at " + std::to_string(join.distance) +
                        " m" + (join.restricted ? " restricted" : "");
            text += "\n";
        }
        const TRouteProfile chosen = CheckedProfiles()[profile].profile;
        for (auto& kind : m_maps)
        {
            const TTurnModel model = TurnModelOf(kind->kind.route);
            const auto best = reference.Find(a, b, model);
            text += std::string(kind->kind.name) + ": reference cost " + std::to_string(best.cost) + ", " +
                    std::to_string(best.metres) + " m\n";
            for (size_t i = 0; i < best.edges.size(); i++)
            {
                const auto [e, forward] = best.edges[i];
                const std::string after =
                    i + 1 < best.edges.size()
                        ? turnText(e, forward, best.edges[i + 1].first, best.edges[i + 1].second, model)
                        : "";
                text += line(e, forward, net.Edges()[e].metres, after.c_str());
            }
            if (!UseProfile(*kind->router, profile, chosen))
            {
                text += "  the router cannot use the profile\n";
                continue;
            }
            CMapDataBase& map = *kind->database;
            const TRouteRun run = CRouteCrossCheck::Run(*kind->router, map.DegreesToMapPointInt(pair.lon1, pair.lat1),
                                                        map.DegreesToMapPointInt(pair.lon2, pair.lat2));
            if (run.code != 0)
            {
                text += "  router: code " + std::to_string(run.code) + "\n";
                continue;
            }
            std::vector<std::pair<double, double>> path;
            for (const TPoint& p : run.path)
            {
                const TPointFP d = map.MapPointToDegrees(p);
                path.push_back({d.x, d.y});
            }
            const auto laid = reference.Lay(path, a, b);
            const auto judged = reference.Judge(laid, model);
            text += "  router: cost " + std::to_string(run.cost) + " judged " + std::to_string(judged.cost) + ", " +
                    std::to_string(run.distance) + " m, " + std::to_string(run.time) + " s (" +
                    std::to_string(run.turn_time) + " s of turns; its roads driven " + std::to_string(judged.seconds) +
                    " s), unmatched " + std::to_string(laid.unmatched_metres) + " m\n";
            for (const std::string& segment : run.segments)
                text += "    segment " + segment + "\n";
            for (const auto& [lon, lat] : laid.unmatched)
            {
                char buffer[64];
                std::snprintf(buffer, sizeof buffer, "    along no road near %.7f,%.7f\n", lon, lat);
                text += buffer;
            }
            for (size_t i = 0; i < laid.runs.size(); i++)
            {
                const auto& r = laid.runs[i];
                const std::string after =
                    i + 1 < laid.runs.size()
                        ? turnText(r.edge, r.forward, laid.runs[i + 1].edge, laid.runs[i + 1].forward, model)
                        : "";
                text += line(r.edge, r.forward, r.metres, after.c_str());
            }
        }
        return text;
    }

    // Makes the router use the profile: as its own profile where it may change, else the
    // stored profile of that index when it equals the profile. False when neither.
    static bool UseProfile(Router::CRouter& router, size_t index, const TRouteProfile& profile)
    {
        if (router.ProfileIsChangeable())
            return router.SetProfile(profile, true) == 0;
        if (router.StoredProfileCount() <= int32_t(index))
            return false;
        router.SelectStoredProfile(int32_t(index));
        const TRouteProfile* stored = router.StoredProfile(int32_t(index));
        return stored && stored->shortest == profile.shortest &&
               stored->vehicle.access_flags == profile.vehicle.access_flags;
    }

private:
    std::string m_folder;
    COsmRoadData m_osm;
    int m_status = 0;
    std::vector<std::unique_ptr<TKindMaps>> m_maps;
};

} // namespace Galdrimon::Test
