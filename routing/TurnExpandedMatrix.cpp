// The turn-expanded time-distance matrix (one one-to-many search per start, rows split
// over threads, each with its own copy of the router) and the connectivity probe.
#include "routing/TurnExpandedRouter.h"

#include "base/Result.h"
#include "routing/CompiledProfile.h"
#include "routing/Junction.h"
#include "routing/RouteAssembly.h"
#include "routing/SingleRouteCells.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <system_error>
#include <tuple>
#include <unordered_map>
#include <utility>

namespace Galdrimon
{

namespace
{

constexpr uint32_t KNoValue = 0xFFFFFFFF;

} // namespace

std::vector<std::pair<size_t, size_t>> CTurnExpandedRouter::MatrixSlices(size_t starts, size_t ends, size_t hardware)
{
    const size_t n = std::max<size_t>(1, std::min<size_t>(2 * starts * ends / 2500 + 1, std::max<size_t>(hardware, 1)));
    const size_t rows = starts / n;
    std::vector<std::pair<size_t, size_t>> slices;
    for (size_t k = 0; k < n; k++)
        slices.emplace_back(k * rows, k + 1 == n ? starts : (k + 1) * rows);
    return slices;
}

std::thread CTurnExpandedRouter::StartThread(std::function<void()> work)
{
    return std::thread(std::move(work));
}

size_t CTurnExpandedRouter::HardwareThreads() const
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void CTurnExpandedRouter::MatrixRows(std::vector<uint32_t>& matrix, const std::vector<uint32_t>& startNodes,
                                     const std::vector<uint32_t>& endNodes, size_t first, size_t last,
                                     TAssembledTurnFlags& assembled)
{
    const size_t ends = endNodes.size();
    std::vector<CRoadNode>& nodes = *m_nodes;
    // A turn's time flags as its route has them. A turn between two roads is measured as the
    // route assembly measures it, from the roads around the junction and the two nodes' lines:
    // the flags it has were measured along a stored table's arcs, or along the whole roads
    // (not a piece of a road a point split) among the ways the graph holds. A point's own line
    // has its turns measured so when joined, and going on along a road another point split is
    // no turn.
    std::unordered_map<uint32_t, std::pair<uint32_t, bool>> timed;
    const auto turnTime = [&](uint32_t turn) -> std::pair<uint32_t, bool>
    {
        const TRoadNodeTurn& made = m_turns[turn];
        uint8_t flags = made.time_flags;
        if (nodes[made.from].object_id != 0 && nodes[made.to].object_id != 0 &&
            !(made.junction == 0 && nodes[made.from].id == nodes[made.to].id))
        {
            if (const auto found = timed.find(turn); found != timed.end())
                return found->second;
            {
                const std::lock_guard<std::mutex> hold(assembled.lock);
                if (const auto known = assembled.flags.find(turn); known != assembled.flags.end())
                    flags = known->second;
                else
                {
                    if (!assembled.analyser->AssembledTimeFlags(turn, flags))
                        flags = made.time_flags;
                    assembled.flags.emplace(turn, flags);
                }
            }
            const uint8_t profiled = ProfileTurnFlags(turn, flags);
            uint32_t cost = 0, seconds = 0;
            TurnCostAndTime(profiled, m_compiledProfile, cost, seconds);
            return timed.emplace(turn, std::make_pair(seconds, (profiled & KTurnRealJunction) != 0)).first->second;
        }
        return {made.time, (ProfileTurnFlags(turn, flags) & KTurnRealJunction) != 0};
    };
    for (size_t i = first; i < last; i++)
    {
        const uint32_t s = startNodes[i];
        if (s == KNoNode)
            continue;
        NewSerial();
        TOpenSet open;
        StartLabel(s, 0, KNoNode);
        open.Insert(m_labels, s, 0);
        size_t unsettled = 0;
        for (uint32_t node : endNodes)
        {
            if (node == KNoNode || node == s || m_labels[node].target)
                continue;
            m_labels[node].target = true;
            m_labels[node].reached = false;
            unsettled++;
        }
        while (!open.Empty())
        {
            const uint32_t p = open.Minimum();
            if (m_labels[p].target)
            {
                m_labels[p].target = false;
                m_labels[p].reached = true;
                if (--unsettled == 0)
                {
                    open.Remove(m_labels, p);
                    m_labels[p].serial = m_serial;
                    m_labels[p].settled = true;
                    break;
                }
            }
            SettleAndRelax(open, p);
        }
        open.Clear(m_labels);
        for (uint32_t node : endNodes)
            if (node != KNoNode)
                m_labels[node].target = false;
        for (size_t j = 0; j < ends; j++)
        {
            const uint32_t d0 = endNodes[j];
            if (d0 == KNoNode || d0 == s || !m_labels[d0].reached || m_labels[d0].serial != m_serial)
                continue;
            // The parts of a road stretch split by other points of the matrix count as the
            // stretch they make up, as on a route between two points alone: one length, one
            // rounding of its length. Times keep their fractions of a second, as on a route.
            double time = 0;
            uint64_t distance = 0, run = 0;
            // As at the ends of a route's leg, a point less than 5 m before its first junction
            // with a choice of ways, or after its last, stands at the junction, whose turn is not
            // timed. The walk goes from the end: the turn the end stands at, and the last turns
            // walked with the metres walked to each (those the start may stand at).
            uint64_t walked = 0;
            std::array<std::pair<uint64_t, uint32_t>, 16> recent;
            size_t recentCount = 0;
            bool lastFound = false;
            uint32_t lastTurn = KNoNode;
            const auto choice = [&](uint32_t turn) { return turnTime(turn).second; };
            const auto onRoad = [&](uint32_t n)
            {
                const CRoadNode& line = nodes[n];
                return line.object_id == 0 && line.turns.Size() > 0 &&
                       nodes[m_turns[line.turns[0]].to].position == line.position;
            };
            uint32_t next = KNoNode;
            for (uint32_t d = d0, guard = 0;; guard++)
            {
                // A point on its road joins it by a node without length, which its route
                // leaves out.
                const CRoadNode& node = nodes[d];
                const bool pointOnRoad = onRoad(d);
                if (!pointOnRoad)
                {
                    run += node.length;
                    walked += node.length;
                }
                const uint32_t q = d == s ? KNoNode : m_labels[d].predecessor;
                if (d != s && (q == KNoNode || guard > nodes.size()))
                {
                    time = distance = KNoValue;
                    break;
                }
                const bool split = q != KNoNode && m_turns[q].junction == 0 && nodes[d].id != 0 &&
                                   nodes[m_turns[q].from].id == nodes[d].id;
                if (pointOnRoad)
                {
                    // No length and no time of its own.
                }
                else if (!split)
                {
                    // A point's line runs at the speed of the road next to it, as on a route.
                    if (run == node.length)
                        time += node.object_id != 0 ? node.Seconds(m_compiledProfile)
                                                    : LineOrNodeSeconds(d, next != KNoNode ? next
                                                                           : q != KNoNode  ? m_turns[q].from
                                                                                           : d);
                    else
                    {
                        CRoadNode whole = nodes[d];
                        whole.length = uint32_t(std::min<uint64_t>(run, KNoValue));
                        time += whole.Seconds(m_compiledProfile);
                    }
                    distance += run;
                    run = 0;
                }
                if (d == s)
                    break;
                next = d;
                // The turn out of a start or into an end on its road: the route leaves the
                // point's line out and times no turn there, and its leg begins (ends) with the
                // next.
                if (!(d == d0 && pointOnRoad) && !(m_turns[q].from == s && onRoad(s)))
                {
                    time += turnTime(q).first;
                    if (!lastFound && double(walked) < KPointAtJunctionMetres && choice(q))
                    {
                        lastFound = true;
                        lastTurn = q;
                    }
                    lastFound = lastFound || double(walked) >= KPointAtJunctionMetres;
                    recent[recentCount++ % recent.size()] = {walked, q};
                }
                d = m_turns[q].from;
            }
            if (time != KNoValue)
            {
                // The first junction with a choice from the start, when less than 5 m from it.
                uint32_t firstTurn = KNoNode;
                for (size_t r = 0; r < std::min(recentCount, recent.size()) && firstTurn == KNoNode; r++)
                {
                    const auto& [at, turn] = recent[(recentCount - 1 - r) % recent.size()];
                    if (double(walked - at) >= KPointAtJunctionMetres)
                        break;
                    if (choice(turn))
                        firstTurn = turn;
                }
                if (firstTurn != KNoNode)
                    time -= turnTime(firstTurn).first;
                if (lastTurn != KNoNode && lastTurn != firstTurn)
                    time -= turnTime(lastTurn).first;
            }
            matrix[2 * (i * ends + j)] = uint32_t(std::min(std::round(time), double(KNoValue)));
            matrix[2 * (i * ends + j) + 1] = uint32_t(std::min<uint64_t>(distance, KNoValue));
        }
    }
}

std::vector<std::pair<size_t, size_t>> CTurnExpandedRouter::ClosedJoinCells(const std::vector<uint32_t>& startNodes,
                                                                            const std::vector<uint32_t>& endNodes)
{
    std::vector<std::pair<size_t, size_t>> cells;
    if (m_closedJunctionJoins.empty())
        return cells;
    std::vector<uint32_t> points;
    for (const std::vector<uint32_t>* nodes : {&startNodes, &endNodes})
        for (const uint32_t node : *nodes)
            if (node != KNoNode)
                points.push_back(node);
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    // Leaving a point over the closed ways of its junction depends on the end, and so does
    // arriving over them on the start: a matrix's search from a start cannot tell which end
    // it is bound for, so neither way is joined to a search.
    for (const uint32_t point : points)
        for (const TTakenJoin& taken : ClosedJoinsInZoneOf(point))
            for (size_t i = 0; i < startNodes.size(); i++)
                for (size_t j = 0; j < endNodes.size(); j++)
                    if ((taken.outward && startNodes[i] == taken.join.line && endNodes[j] == point) ||
                        (taken.inward && startNodes[i] == point && endNodes[j] == taken.join.line))
                        cells.emplace_back(i, j);
    std::sort(cells.begin(), cells.end());
    cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
    return cells;
}

void CTurnExpandedRouter::TimeDistanceMatrix(std::vector<uint32_t>& matrix, const std::vector<TPoint>& starts,
                                             const std::vector<TPoint>& ends, const TLocationMatchParam& match)
{
    ResetSearch();
    const size_t f = starts.size(), t = ends.size();
    matrix.assign(2 * f * t, KNoValue);

    // Points at equal positions share one temporary node. The joining notes whether another
    // road lies as near (m_nextRoads).
    std::map<std::pair<int32_t, int32_t>, std::pair<uint32_t, TMatrixPointJoin>> attached;
    const auto attach = [&](const TPoint& position, bool isStart) -> std::pair<uint32_t, TMatrixPointJoin>
    {
        const auto key = std::make_pair(position.x, position.y);
        if (const auto found = attached.find(key); found != attached.end())
            return found->second;
        TRoutePoint point;
        point.point = position;
        point.match = match;
        m_nextRoads = TNextRoads();
        try
        {
            const uint32_t node = AttachPoint(point, false, isStart);
            const TMatrixPointJoin join =
                m_nextRoads.asNear[isStart ? 0 : 1] ? TMatrixPointJoin::RoadAsNear : TMatrixPointJoin::Joined;
            m_nextRoads = TNextRoads();
            return attached.emplace(key, std::make_pair(node, join)).first->second;
        }
        catch (const TResult&)
        {
            m_nextRoads = TNextRoads();
            return {KNoNode, TMatrixPointJoin::None};
        }
    };
    std::vector<uint32_t> startNodes(f), endNodes(t);
    std::vector<TMatrixPointJoin> startJoins(f), endJoins(t);
    for (size_t i = 0; i < f; i++)
        std::tie(startNodes[i], startJoins[i]) = attach(starts[i], true);
    for (size_t j = 0; j < t; j++)
        std::tie(endNodes[j], endJoins[j]) = attach(ends[j], false);
    const std::vector<std::pair<size_t, size_t>> routedCells = ClosedJoinCells(startNodes, endNodes);
    MarkTemporaryAndSavedZones();
    for (size_t i = 0; i < f; i++)
        for (size_t j = 0; j < t; j++)
            if (startNodes[i] != KNoNode && startNodes[i] == endNodes[j])
                matrix[2 * (i * t + j)] = matrix[2 * (i * t + j) + 1] = 0;

    const std::vector<std::pair<size_t, size_t>> slices =
        MatrixSlices(f, t, HardwareThreads());
    const size_t n = slices.size();
    // A cell left unreached where a point has another road as near is the single route's, and
    // so is one whose route joins closed ways at a point's junction.
    const auto fill = [&]
    {
        if (FillCellsFromSingleRoutes(*this, matrix, starts, ends, match, startJoins, endJoins, routedCells))
            ResetSearch();
    };
    TAssembledTurnFlags assembled;
    assembled.analyser = this;
    if (n == 1)
    {
        MatrixRows(matrix, startNodes, endNodes, 0, f, assembled);
        fill();
        return;
    }
    // The nodes are shared by the copies: their cached costs and times are filled here, so
    // that the threads only read them.
    for (CRoadNode& node : *m_nodes)
    {
        node.Cost(m_compiledProfile);
        node.Time(m_compiledProfile);
    }
    std::vector<std::unique_ptr<CTurnExpandedRouter>> copies;
    for (size_t k = 1; k < n; k++)
        copies.push_back(std::unique_ptr<CTurnExpandedRouter>(new CTurnExpandedRouter(*this)));
    std::vector<std::thread> threads;
    std::exception_ptr failure;
    for (size_t k = 0; k < n && !failure; k++)
    {
        CTurnExpandedRouter& router = k == 0 ? *this : *copies[k - 1];
        const size_t first = slices[k].first, last = slices[k].second;
        try
        {
            threads.push_back(
                StartThread([&router, &matrix, &startNodes, &endNodes, first, last, &assembled]
                            { router.MatrixRows(matrix, startNodes, endNodes, first, last, assembled); }));
        }
        catch (...)
        {
            failure = std::current_exception();
        }
    }
    // Every thread started is joined before a failure to start one leaves.
    for (std::thread& thread : threads)
        if (thread.joinable())
            thread.join();
    if (failure)
        std::rethrow_exception(failure);
    fill();
}

int32_t CTurnExpandedRouter::ProbeConnectivity(const TRoutePoint& point, double, double)
{
    constexpr uint32_t KLargeNetwork = 1000;
    ResetSearch();
    uint32_t t = KNoNode;
    try
    {
        t = AttachPoint(point, true, true);
    }
    catch (const TResult& result)
    {
        if (result.Code() == KErrorNoRoadsNearStartOfRoute)
            return 3;
        throw;
    }
    MarkTemporaryAndSavedZones();
    TOpenSet open;
    StartLabel(t, 0, KNoNode);
    open.Insert(m_labels, t, 0);
    uint32_t settled = 0;
    while (!open.Empty())
    {
        if (settled >= KLargeNetwork)
            break;
        SettleAndRelax(open, open.Minimum());
        settled++;
    }
    open.Clear(m_labels);
    return settled >= KLargeNetwork ? 1 : 2;
}

} // namespace Galdrimon
