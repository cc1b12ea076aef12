#include "import/OsmRingAssembly.h"

#include "geometry/ContourQueries.h"
#include "geometry/Rect.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>

namespace Galdrimon
{

namespace
{

// Products of two coordinate differences need 65 bits.
using TWide = __int128;

uint64_t PointKey(const TPoint& p)
{
    return uint64_t(uint32_t(p.x)) << 32 | uint32_t(p.y);
}

// (a - o) x (b - o), exact: positive when b lies anticlockwise of a seen from o (y up).
TWide CrossAt(const TPoint& o, const TPoint& a, const TPoint& b)
{
    return TWide(int64_t(a.x) - o.x) * (int64_t(b.y) - o.y) - TWide(int64_t(a.y) - o.y) * (int64_t(b.x) - o.x);
}

int Sign(TWide v)
{
    return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

// True when the segments cross at one point inside both; touching and overlapping do not
// count.
bool CrossProperly(const TPoint& p1, const TPoint& p2, const TPoint& q1, const TPoint& q2)
{
    return Sign(CrossAt(p1, p2, q1)) * Sign(CrossAt(p1, p2, q2)) < 0 &&
           Sign(CrossAt(q1, q2, p1)) * Sign(CrossAt(q1, q2, p2)) < 0;
}

// A member way in the point buffer: points [begin, end); a closed one ends with its first
// point.
struct TTrail
{
    size_t begin;
    size_t end;
    bool closed;
    bool outer;
};

// A piece of a way between two shared nodes: points begin..end of the buffer, both included.
// Its ends are numbered 2 * arc (at begin) and 2 * arc + 1 (at end).
struct TArc
{
    size_t begin;
    size_t end;
    int32_t startNode;
    int32_t endNode;
    bool outer;
};

// A ring before nesting: closed, simple, with area.
struct TRing
{
    std::vector<TPoint> points;
    bool outer = false;
    TRect box;
    // |S|, twice the area.
    double area = 0;
    // A point inside the ring's outline but on no other ring, for the nesting test.
    TPointFP probe;
    int32_t parent = -1;
    int32_t depth = 0;
    bool kept = true;
};

// The edges of a large ring by horizontal bands, so that a containment test reads only the
// edges of one band.
struct TRingBands
{
    double minY = 0;
    double height = 1;
    std::vector<uint32_t> start;
    std::vector<uint32_t> edges;
};

// Rings with more edges than this get bands when they are tested for containment.
constexpr size_t KBandedRing = 32;
// Edges per band, on average.
constexpr size_t KEdgesPerBand = 8;

/*
Items with boxes met in the order of their left edges (a sweep in x), kept in horizontal rows
of the whole extent so that a search reads only the items of the rows it covers; items whose
boxes end left of the sweep line are dropped as they are met. With about the square root of
the item count as rows, a search reads a few items of each row in typical data instead of all
the items that the sweep line crosses.
*/
class CSweepRows
{
public:
    CSweepRows(int32_t minY, int32_t maxY, size_t items) :
        m_count(std::max<size_t>(1, size_t(std::sqrt(double(items))))),
        m_minY(minY),
        m_height((double(maxY) - minY + 1) / double(m_count)),
        m_rows(m_count)
    {
    }

    size_t RowOf(int32_t y) const
    {
        const double row = (double(y) - m_minY) / m_height;
        return row <= 0 ? 0 : std::min(m_count - 1, size_t(row));
    }

    void Add(uint32_t item, int32_t minY, int32_t maxY)
    {
        for (size_t r = RowOf(minY), last = RowOf(maxY); r <= last; r++)
            m_rows[r].push_back(item);
    }

    // Calls visit(item) for each item of row r for which ended(item) is false, dropping the
    // others; stops and returns true when visit does.
    template <class TEnded, class TVisit>
    bool Search(size_t r, TEnded ended, TVisit visit)
    {
        std::vector<uint32_t>& row = m_rows[r];
        for (size_t k = 0; k < row.size();)
        {
            if (ended(row[k]))
            {
                row[k] = row.back();
                row.pop_back();
                continue;
            }
            if (visit(row[k++]))
                return true;
        }
        return false;
    }

private:
    size_t m_count;
    double m_minY;
    double m_height;
    std::vector<std::vector<uint32_t>> m_rows;
};

class CRingBuilder
{
public:
    void Run(const std::vector<TOsmRingWay>& ways, TOsmRings& result);

private:
    void CopyWays(const std::vector<TOsmRingWay>& ways);
    void DropRepeatedRings();
    void FindNodes();
    int32_t NodeOf(const TPoint& p) const;
    void CutArcs();
    void Cut(size_t begin, size_t end, bool closed, bool outer);
    const TPoint& Neighbour(int32_t end) const;
    void PairEnds();
    void PairAtNode(std::vector<int32_t>& ends);
    void TraceCycles();
    void SplitCycle(const std::vector<TPoint>& cycle, const std::vector<std::pair<size_t, int32_t>>& junctions,
                    bool outer);
    void AddRing(std::vector<TPoint> points, bool outer);
    bool Contains(size_t ring, const TPointFP& point);
    void Nest();
    bool Crossing() const;

    std::vector<TPoint> m_points;
    std::vector<TTrail> m_trails;
    // Points passed more than once, or where open ways end, as sorted keys.
    std::vector<uint64_t> m_nodes;
    std::vector<TArc> m_arcs;
    // For each arc end: the end that continues it along the same way, or -1 (the ends of
    // open ways).
    std::vector<int32_t> m_natural;
    // For each arc end: the end it is joined to, or -1.
    std::vector<int32_t> m_partner;
    std::vector<int32_t> m_position;
    std::vector<int64_t> m_nodePosition;
    std::vector<TRing> m_rings;
    std::vector<TRingBands> m_bands;
};

void CRingBuilder::CopyWays(const std::vector<TOsmRingWay>& ways)
{
    // Repeated consecutive points add no edge and would have no direction.
    for (const TOsmRingWay& way : ways)
    {
        const size_t begin = m_points.size();
        for (size_t i = 0; i < way.count; i++)
            if (m_points.size() == begin || way.points[i] != m_points.back())
                m_points.push_back(way.points[i]);
        const size_t n = m_points.size() - begin;
        if (n < 2)
        {
            m_points.resize(begin);
            continue;
        }
        m_trails.push_back({begin, m_points.size(), n >= 3 && m_points[begin] == m_points.back(), way.outer});
    }
    DropRepeatedRings();
}

/*
Drops closed ways that repeat an earlier one point for point (in either direction, from any
start): two copies of a ring cancel each other under the even-odd rule, while the data means
the ring once. Rings are compared by a signature of their points first.
*/
void CRingBuilder::DropRepeatedRings()
{
    std::vector<std::pair<uint64_t, size_t>> signatures;
    for (size_t t = 0; t < m_trails.size(); t++)
    {
        const TTrail& trail = m_trails[t];
        if (!trail.closed)
            continue;
        uint64_t sum = trail.end - trail.begin;
        for (size_t i = trail.begin; i + 1 < trail.end; i++)
        {
            // A mix of each point's key, summed so that order and start do not matter.
            uint64_t key = PointKey(m_points[i]) * 0x9E3779B97F4A7C15ull;
            sum += key ^ (key >> 29);
        }
        signatures.emplace_back(sum, t);
    }
    std::sort(signatures.begin(), signatures.end());
    std::vector<uint8_t> repeated(m_trails.size(), 0);
    auto same = [this](const TTrail& a, const TTrail& b) {
        const size_t n = a.end - a.begin - 1;
        if (b.end - b.begin - 1 != n)
            return false;
        // The start of b within a, then the points either way round.
        size_t start = 0;
        while (start < n && m_points[a.begin + start] != m_points[b.begin])
            start++;
        if (start == n)
            return false;
        bool forward = true;
        bool backward = true;
        for (size_t i = 0; i < n && (forward || backward); i++)
        {
            forward = forward && m_points[a.begin + (start + i) % n] == m_points[b.begin + i];
            backward = backward && m_points[a.begin + (start + n - i) % n] == m_points[b.begin + i];
        }
        return forward || backward;
    };
    for (size_t i = 0; i < signatures.size(); i++)
        for (size_t j = i + 1; j < signatures.size() && signatures[j].first == signatures[i].first; j++)
        {
            const size_t a = std::min(signatures[i].second, signatures[j].second);
            const size_t b = std::max(signatures[i].second, signatures[j].second);
            if (!repeated[a] && !repeated[b] && same(m_trails[a], m_trails[b]))
                repeated[b] = 1;
        }
    size_t kept = 0;
    for (size_t t = 0; t < m_trails.size(); t++)
        if (!repeated[t])
            m_trails[kept++] = m_trails[t];
    m_trails.resize(kept);
}

void CRingBuilder::FindNodes()
{
    std::vector<uint64_t> keys;
    keys.reserve(m_points.size());
    for (const TTrail& trail : m_trails)
    {
        const size_t end = trail.closed ? trail.end - 1 : trail.end;
        for (size_t i = trail.begin; i < end; i++)
            keys.push_back(PointKey(m_points[i]));
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 0; i + 1 < keys.size(); i++)
        if (keys[i] == keys[i + 1] && (m_nodes.empty() || m_nodes.back() != keys[i]))
            m_nodes.push_back(keys[i]);
    bool open = false;
    for (const TTrail& trail : m_trails)
        if (!trail.closed)
        {
            m_nodes.push_back(PointKey(m_points[trail.begin]));
            m_nodes.push_back(PointKey(m_points[trail.end - 1]));
            open = true;
        }
    if (open)
    {
        std::sort(m_nodes.begin(), m_nodes.end());
        m_nodes.erase(std::unique(m_nodes.begin(), m_nodes.end()), m_nodes.end());
    }
}

int32_t CRingBuilder::NodeOf(const TPoint& p) const
{
    if (m_nodes.empty())
        return -1;
    const uint64_t key = PointKey(p);
    const auto found = std::lower_bound(m_nodes.begin(), m_nodes.end(), key);
    return found != m_nodes.end() && *found == key ? int32_t(found - m_nodes.begin()) : -1;
}

void CRingBuilder::CutArcs()
{
    // Closed ways are copied once more, starting at a node; reading the buffer while it grows
    // needs the room beforehand.
    size_t room = m_points.size();
    for (const TTrail& trail : m_trails)
        if (trail.closed)
            room += trail.end - trail.begin;
    m_points.reserve(room);
    const size_t trailCount = m_trails.size();
    for (size_t t = 0; t < trailCount; t++)
    {
        const TTrail trail = m_trails[t];
        if (!trail.closed)
        {
            Cut(trail.begin, trail.end, false, trail.outer);
            continue;
        }
        size_t first = trail.end;
        for (size_t i = trail.begin; i + 1 < trail.end && first == trail.end; i++)
            if (NodeOf(m_points[i]) >= 0)
                first = i;
        if (first == trail.end)
        {
            // A closed way that meets nothing is a ring as it stands.
            AddRing(std::vector<TPoint>(m_points.begin() + ptrdiff_t(trail.begin), m_points.begin() + ptrdiff_t(trail.end)),
                    trail.outer);
            continue;
        }
        // The ring again, starting and ending at its first node.
        const size_t start = m_points.size();
        for (size_t i = first; i + 1 < trail.end; i++)
            m_points.push_back(m_points[i]);
        for (size_t i = trail.begin; i <= first; i++)
            m_points.push_back(m_points[i]);
        Cut(start, m_points.size(), true, trail.outer);
    }
}

void CRingBuilder::Cut(size_t begin, size_t end, bool closed, bool outer)
{
    const size_t firstArc = m_arcs.size();
    size_t arcStart = begin;
    int32_t startNode = NodeOf(m_points[begin]);
    for (size_t i = begin + 1; i < end; i++)
    {
        const int32_t node = NodeOf(m_points[i]);
        if (node < 0)
            continue;
        m_arcs.push_back({arcStart, i, startNode, node, outer});
        arcStart = i;
        startNode = node;
    }
    m_natural.resize(m_arcs.size() * 2, -1);
    for (size_t a = firstArc; a + 1 < m_arcs.size(); a++)
    {
        m_natural[2 * a + 1] = int32_t(2 * (a + 1));
        m_natural[2 * (a + 1)] = int32_t(2 * a + 1);
    }
    if (closed && m_arcs.size() > firstArc)
    {
        const size_t last = m_arcs.size() - 1;
        m_natural[2 * last + 1] = int32_t(2 * firstArc);
        m_natural[2 * firstArc] = int32_t(2 * last + 1);
    }
}

// The point next to the node at the given end of an arc: the direction in which the arc
// leaves the node.
const TPoint& CRingBuilder::Neighbour(int32_t end) const
{
    const TArc& arc = m_arcs[size_t(end / 2)];
    return end % 2 ? m_points[arc.end - 1] : m_points[arc.begin + 1];
}

void CRingBuilder::PairEnds()
{
    std::vector<std::pair<int32_t, int32_t>> ends;
    ends.reserve(m_arcs.size() * 2);
    for (size_t a = 0; a < m_arcs.size(); a++)
    {
        ends.emplace_back(m_arcs[a].startNode, int32_t(2 * a));
        ends.emplace_back(m_arcs[a].endNode, int32_t(2 * a + 1));
    }
    std::sort(ends.begin(), ends.end());
    m_partner.assign(m_arcs.size() * 2, -1);
    m_position.assign(m_arcs.size() * 2, -1);
    std::vector<int32_t> group;
    for (size_t i = 0; i < ends.size();)
    {
        size_t j = i;
        group.clear();
        while (j < ends.size() && ends[j].first == ends[i].first)
            group.push_back(ends[j++].second);
        if (group.size() == 2)
        {
            // Two ends meet: the usual joint of two ways, or a way passing a node.
            m_partner[size_t(group[0])] = group[1];
            m_partner[size_t(group[1])] = group[0];
        }
        else if (group.size() > 2)
            PairAtNode(group);
        i = j;
    }
}

/*
Pairs the ends meeting at one node. Sorted by the angle at which they leave it, ends that are
paired with their neighbours in that order never pass through each other. The ways' own
continuations are kept when they are properly nested in that order (rings touching without
crossing); otherwise neighbours are paired, choosing of the two ways to do so the one that
keeps more continuations. With an odd number of ends, one end without continuation is left
over (a piece that closes no ring).
*/
void CRingBuilder::PairAtNode(std::vector<int32_t>& ends)
{
    const TArc& arc = m_arcs[size_t(ends[0] / 2)];
    const TPoint node = ends[0] % 2 ? m_points[arc.end] : m_points[arc.begin];
    std::vector<size_t> order(ends.size());
    for (size_t i = 0; i < ends.size(); i++)
        order[i] = i;
    // Angles from 0 up to but excluding 180 degrees first, then the rest, anticlockwise.
    auto lower = [&node](const TPoint& p) { return p.y < node.y || (p.y == node.y && p.x < node.x); };
    auto before = [&](int32_t a, int32_t b) {
        const TPoint& pa = Neighbour(a);
        const TPoint& pb = Neighbour(b);
        const bool la = lower(pa);
        const bool lb = lower(pb);
        if (la != lb)
            return lb;
        return CrossAt(node, pa, pb) > 0;
    };
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(ends[a], ends[b]); });
    std::vector<int32_t> sorted(ends.size());
    // Ends leaving in the same direction (ways sharing an edge) share an angle class.
    std::vector<size_t> angle(ends.size());
    for (size_t i = 0; i < order.size(); i++)
    {
        sorted[i] = ends[order[i]];
        m_position[size_t(sorted[i])] = int32_t(i);
        angle[i] = i > 0 && !before(sorted[i - 1], sorted[i]) ? angle[i - 1] : i;
    }

    // The continuations pass through each other when their angles strictly alternate; ends of
    // one angle class may be taken in any order.
    std::vector<std::pair<size_t, size_t>> chords;
    bool nested = true;
    for (size_t i = 0; i < sorted.size() && nested; i++)
    {
        const int32_t natural = m_natural[size_t(sorted[i])];
        if (natural < 0 || m_position[size_t(natural)] < 0)
            nested = false;
        else if (size_t(m_position[size_t(natural)]) > i)
            chords.emplace_back(angle[i], angle[size_t(m_position[size_t(natural)])]);
    }
    for (size_t i = 0; i < chords.size() && nested; i++)
        for (size_t j = i + 1; j < chords.size() && nested; j++)
        {
            const auto [a, b] = chords[i];
            const auto [c, d] = chords[j];
            nested = !((a < c && c < b && b < d) || (c < a && a < d && d < b));
        }
    if (nested)
    {
        for (int32_t end : sorted)
            m_partner[size_t(end)] = m_natural[size_t(end)];
    }
    else
    {
        if (sorted.size() % 2)
        {
            size_t left = 0;
            for (size_t i = 0; i < sorted.size(); i++)
                if (m_natural[size_t(sorted[i])] < 0)
                {
                    left = i;
                    break;
                }
            std::rotate(sorted.begin(), sorted.begin() + ptrdiff_t(left), sorted.end());
            sorted.erase(sorted.begin());
        }
        const size_t m = sorted.size();
        size_t kept[2] = {0, 0};
        for (size_t shift = 0; shift < 2; shift++)
            for (size_t i = 0; i + 1 < m; i += 2)
                if (m_natural[size_t(sorted[(shift + i) % m])] == sorted[(shift + i + 1) % m])
                    kept[shift]++;
        const size_t shift = kept[1] > kept[0] ? 1 : 0;
        for (size_t i = 0; i + 1 < m; i += 2)
        {
            const int32_t a = sorted[(shift + i) % m];
            const int32_t b = sorted[(shift + i + 1) % m];
            m_partner[size_t(a)] = b;
            m_partner[size_t(b)] = a;
        }
    }
    for (int32_t end : ends)
        m_position[size_t(end)] = -1;
}

void CRingBuilder::TraceCycles()
{
    std::vector<uint8_t> visited(m_arcs.size(), 0);
    std::vector<TPoint> cycle;
    // The positions in the cycle where it passes a node, with the node.
    std::vector<std::pair<size_t, int32_t>> junctions;
    m_nodePosition.assign(m_nodes.size(), -1);
    for (size_t first = 0; first < m_arcs.size(); first++)
    {
        if (visited[first])
            continue;
        cycle.clear();
        junctions.clear();
        junctions.emplace_back(0, m_arcs[first].startNode);
        bool outer = false;
        bool closed = false;
        int32_t enter = int32_t(2 * first);
        for (;;)
        {
            const size_t a = size_t(enter / 2);
            if (visited[a])
                break;
            visited[a] = 1;
            const TArc& arc = m_arcs[a];
            outer = outer || arc.outer;
            const bool forward = enter % 2 == 0;
            const size_t skip = cycle.empty() ? 0 : 1;
            if (forward)
                cycle.insert(cycle.end(), m_points.begin() + ptrdiff_t(arc.begin + skip),
                             m_points.begin() + ptrdiff_t(arc.end + 1));
            else
                for (size_t i = arc.end + 1 - skip; i-- > arc.begin;)
                    cycle.push_back(m_points[i]);
            junctions.emplace_back(cycle.size() - 1, forward ? arc.endNode : arc.startNode);
            const int32_t next = m_partner[size_t(forward ? 2 * a + 1 : 2 * a)];
            if (next < 0)
                break;
            if (next == int32_t(2 * first))
            {
                closed = true;
                break;
            }
            enter = next;
        }
        // A chain that does not close is no ring.
        if (closed)
            SplitCycle(cycle, junctions, outer);
    }
}

// Splits a closed cycle where it passes a node again: the part since the earlier pass is a
// ring of its own. Only nodes can be passed twice.
void CRingBuilder::SplitCycle(const std::vector<TPoint>& cycle, const std::vector<std::pair<size_t, int32_t>>& junctions,
                              bool outer)
{
    std::vector<TPoint> stack;
    std::vector<int32_t> passed;
    size_t j = 0;
    for (size_t i = 0; i < cycle.size(); i++)
    {
        if (j < junctions.size() && junctions[j].first == i)
        {
            const int32_t node = junctions[j++].second;
            const int64_t earlier = m_nodePosition[size_t(node)];
            if (earlier >= 0)
            {
                std::vector<TPoint> ring(stack.begin() + earlier, stack.end());
                ring.push_back(cycle[i]);
                AddRing(std::move(ring), outer);
                stack.resize(size_t(earlier) + 1);
                while (!passed.empty() && m_nodePosition[size_t(passed.back())] > earlier)
                {
                    m_nodePosition[size_t(passed.back())] = -1;
                    passed.pop_back();
                }
                continue;
            }
            m_nodePosition[size_t(node)] = int64_t(stack.size());
            passed.push_back(node);
        }
        stack.push_back(cycle[i]);
    }
    for (int32_t node : passed)
        m_nodePosition[size_t(node)] = -1;
}

void CRingBuilder::AddRing(std::vector<TPoint> points, bool outer)
{
    if (!IsOsmRing(points.data(), points.size()))
        return;
    const double sum = OsmRingSum(points.data(), points.size());
    if (sum == 0)
        return;
    TRing ring;
    ring.outer = outer;
    ring.area = sum < 0 ? -sum : sum;
    ring.box = TRect(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (const TPoint& p : points)
        ring.box.Combine(p);
    // A point on no other ring: one that is no shared node, else the middle of the first
    // edge.
    ring.probe = TPointFP((double(points[0].x) + points[1].x) / 2, (double(points[0].y) + points[1].y) / 2);
    for (size_t i = 0; i + 1 < points.size(); i++)
        if (NodeOf(points[i]) < 0)
        {
            ring.probe = points[i];
            break;
        }
    ring.points = std::move(points);
    m_rings.push_back(std::move(ring));
}

// Even-odd containment of a point in a ring; large rings are searched by bands.
bool CRingBuilder::Contains(size_t index, const TPointFP& point)
{
    const TRing& ring = m_rings[index];
    const std::vector<TPoint>& p = ring.points;
    const size_t edgeCount = p.size() - 1;
    bool inside = false;
    if (edgeCount <= KBandedRing)
    {
        for (size_t e = 0; e < edgeCount; e++)
            if (EdgeCrossesRay(p[e], p[e + 1], point.x, point.y))
                inside = !inside;
        return inside;
    }
    TRingBands& bands = m_bands[index];
    const size_t bandCount = std::max<size_t>(1, edgeCount / KEdgesPerBand);
    auto bandOf = [&bands, bandCount](double y) {
        const double b = (y - bands.minY) / bands.height;
        return b <= 0 ? size_t(0) : std::min(bandCount - 1, size_t(b));
    };
    if (bands.start.empty())
    {
        bands.minY = ring.box.minY;
        bands.height = (double(ring.box.maxY) - ring.box.minY + 1) / double(bandCount);
        bands.start.assign(bandCount + 1, 0);
        for (size_t e = 0; e < edgeCount; e++)
            for (size_t b = bandOf(std::min(p[e].y, p[e + 1].y)), last = bandOf(std::max(p[e].y, p[e + 1].y)); b <= last;
                 b++)
                bands.start[b + 1]++;
        for (size_t b = 0; b < bandCount; b++)
            bands.start[b + 1] += bands.start[b];
        bands.edges.resize(bands.start[bandCount]);
        std::vector<uint32_t> fill(bands.start.begin(), bands.start.end() - 1);
        for (size_t e = 0; e < edgeCount; e++)
            for (size_t b = bandOf(std::min(p[e].y, p[e + 1].y)), last = bandOf(std::max(p[e].y, p[e + 1].y)); b <= last;
                 b++)
                bands.edges[fill[b]++] = uint32_t(e);
    }
    const size_t b = bandOf(point.y);
    for (uint32_t i = bands.start[b]; i < bands.start[b + 1]; i++)
    {
        const uint32_t e = bands.edges[i];
        if (EdgeCrossesRay(p[e], p[e + 1], point.x, point.y))
            inside = !inside;
    }
    return inside;
}

/*
Finds for each ring the smallest ring around it (its parent) and from that its depth. A ring
can only lie inside a ring whose box holds its box and whose area is larger; such a ring is
met earlier in the sweep and lies in the row of the ring's lowest point.
*/
void CRingBuilder::Nest()
{
    const size_t n = m_rings.size();
    if (n == 0)
        return;
    m_bands.assign(n, TRingBands());
    std::vector<size_t> order(n);
    TRect extent = m_rings[0].box;
    for (size_t i = 0; i < n; i++)
    {
        order[i] = i;
        extent.Combine(m_rings[i].box);
    }
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        if (m_rings[a].box.minX != m_rings[b].box.minX)
            return m_rings[a].box.minX < m_rings[b].box.minX;
        return m_rings[a].area > m_rings[b].area;
    });
    CSweepRows rows(extent.minY, extent.maxY, n);
    for (size_t index : order)
    {
        TRing& ring = m_rings[index];
        double parentArea = std::numeric_limits<double>::infinity();
        rows.Search(
            rows.RowOf(ring.box.minY), [&](uint32_t other) { return m_rings[other].box.maxX < ring.box.minX; },
            [&](uint32_t k) {
                const TRing& other = m_rings[k];
                if (other.area > ring.area && other.area < parentArea && other.box.maxX >= ring.box.maxX &&
                    other.box.minY <= ring.box.minY && other.box.maxY >= ring.box.maxY && Contains(k, ring.probe))
                {
                    ring.parent = int32_t(k);
                    parentArea = other.area;
                }
                return false;
            });
        rows.Add(uint32_t(index), ring.box.minY, ring.box.maxY);
    }

    // Parents before children; a dropped ring passes its own parent on.
    std::sort(order.begin(), order.end(), [this](size_t a, size_t b) { return m_rings[a].area > m_rings[b].area; });
    for (size_t index : order)
    {
        TRing& ring = m_rings[index];
        if (ring.parent >= 0 && !m_rings[size_t(ring.parent)].kept)
            ring.parent = m_rings[size_t(ring.parent)].parent;
        ring.depth = ring.parent >= 0 ? m_rings[size_t(ring.parent)].depth + 1 : 0;
        ring.kept = ring.outer || ring.depth % 2;
    }
}

// True when two edges of the kept rings cross, found by sweeping the edges in order of
// their left ends.
bool CRingBuilder::Crossing() const
{
    struct TEdge
    {
        uint32_t ring;
        uint32_t index;
        int32_t minX, maxX, minY, maxY;
    };
    std::vector<TEdge> edges;
    TRect extent(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (size_t r = 0; r < m_rings.size(); r++)
    {
        if (!m_rings[r].kept)
            continue;
        const std::vector<TPoint>& p = m_rings[r].points;
        for (size_t i = 0; i + 1 < p.size(); i++)
            edges.push_back({uint32_t(r), uint32_t(i), std::min(p[i].x, p[i + 1].x), std::max(p[i].x, p[i + 1].x),
                             std::min(p[i].y, p[i + 1].y), std::max(p[i].y, p[i + 1].y)});
        extent.Combine(m_rings[r].box);
    }
    if (edges.empty())
        return false;
    std::sort(edges.begin(), edges.end(), [](const TEdge& a, const TEdge& b) { return a.minX < b.minX; });
    CSweepRows rows(extent.minY, extent.maxY, edges.size());
    for (size_t e = 0; e < edges.size(); e++)
    {
        const TEdge& edge = edges[e];
        const std::vector<TPoint>& p = m_rings[edge.ring].points;
        auto crosses = [&](uint32_t k) {
            const TEdge& other = edges[k];
            if (other.maxY < edge.minY || other.minY > edge.maxY)
                return false;
            if (other.ring == edge.ring)
            {
                // Neighbouring edges share a point, the first and the last included.
                const uint32_t last = uint32_t(p.size() - 2);
                const uint32_t a = std::min(other.index, edge.index);
                const uint32_t b = std::max(other.index, edge.index);
                if (b - a == 1 || (a == 0 && b == last))
                    return false;
            }
            const std::vector<TPoint>& q = m_rings[other.ring].points;
            return CrossProperly(p[edge.index], p[edge.index + 1], q[other.index], q[other.index + 1]);
        };
        for (size_t r = rows.RowOf(edge.minY), last = rows.RowOf(edge.maxY); r <= last; r++)
            if (rows.Search(r, [&](uint32_t k) { return edges[k].maxX < edge.minX; }, crosses))
                return true;
        rows.Add(uint32_t(e), edge.minY, edge.maxY);
    }
    return false;
}

void CRingBuilder::Run(const std::vector<TOsmRingWay>& ways, TOsmRings& result)
{
    result.rings.clear();
    result.outerCount = 0;
    result.crossing = false;
    CopyWays(ways);
    FindNodes();
    CutArcs();
    if (!m_arcs.empty())
    {
        PairEnds();
        TraceCycles();
    }
    Nest();
    bool anyOuter = false;
    for (const TRing& ring : m_rings)
        anyOuter = anyOuter || (ring.kept && ring.depth % 2 == 0);
    if (!anyOuter)
        return;
    result.crossing = Crossing();
    for (int hole = 0; hole < 2; hole++)
        for (TRing& ring : m_rings)
        {
            if (!ring.kept || ring.depth % 2 != hole)
                continue;
            const double sum = OsmRingSum(ring.points.data(), ring.points.size());
            if (hole ? sum > 0 : sum < 0)
                std::reverse(ring.points.begin(), ring.points.end());
            COnCurveContour& contour = result.rings.emplace_back();
            contour.Points() = std::move(ring.points);
            contour.SetClosed(true);
            if (!hole)
                result.outerCount++;
        }
}

} // namespace

void AssembleOsmRings(const std::vector<TOsmRingWay>& ways, TOsmRings& result)
{
    CRingBuilder().Run(ways, result);
}

} // namespace Galdrimon
