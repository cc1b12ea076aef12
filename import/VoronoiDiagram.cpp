/*
 * Builds a Voronoi diagram with Fortune's sweep, moving up in y, and closes the cells along a
 * rectangle. GenerateVoronoiDiagram sorts and thins the points, then takes two kinds of event in
 * order of y: SiteEvent adds a point's arc to the beach line, CircleEvent removes an arc and fixes
 * a vertex. An edge with both ends known is clipped and entered in the lists of its two sites;
 * edges still open after the sweep are finished next, and only then does CloseCell fill the gaps
 * on the border. FreeVoronoiDiagram releases all the memory through the TVoronoiContext.
 */
#include "import/VoronoiDiagram.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Galdrimon
{

namespace
{

// The least size of a chunk; a request that does not fit in it gets a chunk of its own size.
constexpr size_t KChunkSize = 16384;
// Parallel bisectors: the single-precision value of 1e-5.
constexpr double KParallel = double(1e-5f);
// The single-precision value of 2 pi, added to negative angles.
constexpr double KTwoPi = double(6.28318530718f);

// A beach-line element.
struct THalfEdge
{
    // Null for the two ends of the beach line and for records on the free list.
    TVoronoiEdge* edge;
    THalfEdge* left;
    // Also links the free list while the record is unused.
    THalfEdge* right;
    // Where this half-edge meets its right neighbour; meaningful only while the event is queued.
    TVoronoiPoint vertex;
    // The sweep coordinate of the pending circle event.
    double y;
    // 0 for the part of the bisector left of its upper site, 1 for the part right of it. It is
    // also the index in edge->sites of the site on the left, and the index of the edge end that
    // this half-edge runs towards.
    int32_t direction;
    // Index in the event heap; 0 when not queued.
    int32_t heapIndex;
    // The search bucket that holds this half-edge, or -1.
    int32_t bucket;
};

// The header of a pool chunk: three machine words.
struct TChunk
{
    TChunk* next;
    char* top;
    char* end;
};

} // namespace

// State of one diagram. The context, sites, heap and buckets share a single block, while
// half-edges, edges and graph edges come from the chunks.
struct TVoronoiContext
{
    void* memoryContext;
    TVoronoiAllocate allocate;
    TVoronoiRelease release;
    TChunk* chunks;
    TVoronoiSite* sites;
    int32_t siteCount;
    int32_t nextSite;
    THalfEdge** heap;
    int32_t heapCount;
    THalfEdge* freeHalfEdges;
    THalfEdge* leftEnd;
    THalfEdge* rightEnd;
    // Beach-line half-edges by x, where searches start: each bucket holds a half-edge
    // found near its stretch of x, or null.
    THalfEdge** buckets;
    int32_t bucketCount;
    // The lowest site. It stands in for the site right of leftEnd, which has no edge to ask.
    TVoronoiSite* bottomSite;
    TVoronoiEdge* edges;
    TVoronoiPoint min;
    TVoronoiPoint max;
};

namespace
{

// Hands out memory from the top of the newest chunk, rounded up to 16 bytes (40 becomes 48).
// Pieces are not given back one by one, and the memory is not cleared, so callers must set each
// field.
void* PoolAllocate(TVoronoiContext& c, size_t size)
{
    size = (size + 15) & ~size_t(15);
    TChunk* chunk = c.chunks;
    if (!chunk || size_t(chunk->end - chunk->top) < size)
    {
        constexpr size_t KHeader = (sizeof(TChunk) + 15) & ~size_t(15);
        const size_t bytes = size + KHeader > KChunkSize ? size + KHeader : KChunkSize;
        chunk = static_cast<TChunk*>(c.allocate(c.memoryContext, bytes));
        chunk->next = c.chunks;
        chunk->top = reinterpret_cast<char*>(chunk) + KHeader;
        chunk->end = reinterpret_cast<char*>(chunk) + bytes;
        c.chunks = chunk;
    }
    void* memory = chunk->top;
    chunk->top += size;
    return memory;
}

// The order in which the sweep meets the sites: by y, then by x.
bool SiteLess(const TVoronoiPoint& a, const TVoronoiPoint& b)
{
    return a.y < b.y || (a.y == b.y && a.x < b.x);
}

// The same order as SiteLess for qsort. Equal points compare as 0 and end up side by side, which
// the removal of repeats relies on; qsort leaves their order among themselves open.
int CompareSites(const void* a, const void* b)
{
    const TVoronoiPoint& p = static_cast<const TVoronoiSite*>(a)->p;
    const TVoronoiPoint& q = static_cast<const TVoronoiSite*>(b)->p;
    if (p.y != q.y)
        return p.y < q.y ? -1 : 1;
    if (p.x != q.x)
        return p.x < q.x ? -1 : 1;
    return 0;
}

bool PointsEqual(const TVoronoiPoint& a, const TVoronoiPoint& b)
{
    return a.x == b.x && a.y == b.y;
}

double Distance(const TVoronoiPoint& a, const TVoronoiPoint& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

// --- Event heap (from index 1) ---

bool EventLess(const THalfEdge* a, const THalfEdge* b)
{
    return a->y < b->y || (a->y == b->y && a->vertex.x < b->vertex.x);
}

// Shifts larger parents down into the gap and writes the item once at the end. Each move also
// updates heapIndex, which HeapRemove needs to find an element without a search.
void HeapMoveUp(TVoronoiContext& c, int32_t position)
{
    THalfEdge* item = c.heap[position];
    while (position > 1 && EventLess(item, c.heap[position / 2]))
    {
        c.heap[position] = c.heap[position / 2];
        c.heap[position]->heapIndex = position;
        position /= 2;
    }
    c.heap[position] = item;
    item->heapIndex = position;
}

void HeapMoveDown(TVoronoiContext& c, int32_t position)
{
    THalfEdge* item = c.heap[position];
    for (;;)
    {
        int32_t child = position * 2;
        if (child > c.heapCount)
            break;
        // Takes the smaller of the two children, so that the one moved up is not larger than its
        // new sibling.
        if (child < c.heapCount && EventLess(c.heap[child + 1], c.heap[child]))
            child++;
        if (!EventLess(c.heap[child], item))
            break;
        c.heap[position] = c.heap[child];
        c.heap[position]->heapIndex = position;
        position = child;
    }
    c.heap[position] = item;
    item->heapIndex = position;
}

// The caller must have set vertex and y, which give the order, and the half-edge must not be
// queued already.
void HeapPush(TVoronoiContext& c, THalfEdge* he)
{
    c.heap[++c.heapCount] = he;
    HeapMoveUp(c, c.heapCount);
}

// Does nothing for a half-edge that is not queued, so callers need not ask first.
void HeapRemove(TVoronoiContext& c, THalfEdge* he)
{
    const int32_t position = he->heapIndex;
    if (position == 0)
        return;
    he->heapIndex = 0;
    THalfEdge* last = c.heap[c.heapCount--];
    // The removed element was the last one: with five queued and position 5, the count is now 4
    // and no gap is left to fill.
    if (position > c.heapCount)
        return;
    c.heap[position] = last;
    last->heapIndex = position;
    // The last element may come from another branch of the heap, so it can be smaller than its new
    // parent as well as larger than its new children.
    if (position > 1 && EventLess(last, c.heap[position / 2]))
        HeapMoveUp(c, position);
    else
        HeapMoveDown(c, position);
}

// Needs a heap that is not empty; the main loop tests heapCount before it calls CircleEvent.
THalfEdge* HeapPop(TVoronoiContext& c)
{
    THalfEdge* top = c.heap[1];
    HeapRemove(c, top);
    return top;
}

// --- Records ---

THalfEdge* NewHalfEdge(TVoronoiContext& c, TVoronoiEdge* edge, int32_t direction)
{
    THalfEdge* he = c.freeHalfEdges;
    if (he)
        c.freeHalfEdges = he->right;
    else
        he = static_cast<THalfEdge*>(PoolAllocate(c, sizeof(THalfEdge)));
    he->edge = edge;
    he->left = he->right = nullptr;
    he->vertex = {0, 0};
    he->y = 0;
    he->direction = direction;
    he->heapIndex = 0;
    he->bucket = -1;
    return he;
}

// The half-edge must already be out of the heap and the beach line, since its record may be reused
// by the next NewHalfEdge. Its bucket is emptied so that FindLeft cannot start from it; the
// comparison matters because another half-edge may have taken that bucket since.
void FreeHalfEdge(TVoronoiContext& c, THalfEdge* he)
{
    if (he->bucket >= 0 && c.buckets[he->bucket] == he)
        c.buckets[he->bucket] = nullptr;
    he->edge = nullptr;
    he->right = c.freeHalfEdges;
    c.freeHalfEdges = he;
}

// at must not be rightEnd, which has no right neighbour to relink.
void InsertAfter(THalfEdge* at, THalfEdge* he)
{
    he->left = at;
    he->right = at->right;
    at->right->left = he;
    at->right = he;
}

void Unlink(THalfEdge* he)
{
    he->left->right = he->right;
    he->right->left = he->left;
    he->left = he->right = nullptr;
}

// The bisector of p (below) and q.
TVoronoiEdge* NewEdge(TVoronoiContext& c, TVoronoiSite* p, TVoronoiSite* q)
{
    // The line is a * x + b * y = c, through the midpoint and square to the line from p to q,
    // divided by the larger of dx and dy so that its coefficient is 1. For p = (0, 0) and q = (4,
    // 2), cc is 4 * 2 + 2 * 1 = 10, giving x + 0.5 y = 2.5. The points must differ, or the
    // division is by 0.
    auto* e = static_cast<TVoronoiEdge*>(PoolAllocate(c, sizeof(TVoronoiEdge)));
    e->sites[0] = p;
    e->sites[1] = q;
    // Only a placeholder: the set flags tell whether an end is known.
    e->pos[0] = e->pos[1] = {-1, -1};
    e->set[0] = e->set[1] = false;
    e->finished = false;
    const double dx = q->p.x - p->p.x;
    const double dy = q->p.y - p->p.y;
    double cc = dx * (p->p.x + dx * 0.5) + dy * (p->p.y + dy * 0.5);
    if (std::fabs(dx) > std::fabs(dy))
    {
        e->a = 1;
        e->b = dy / dx;
        cc /= dx;
    }
    else
    {
        // With dx equal to dy both coefficients are 1. Later tests of a == 1 then treat the edge
        // like the steep ones above, which is valid because x can still be solved for.
        e->b = 1;
        e->a = dx / dy;
        cc /= dy;
    }
    e->c = cc;
    e->next = c.edges;
    c.edges = e;
    return e;
}

TVoronoiSite* LeftSite(const THalfEdge* he)
{
    return he->edge->sites[he->direction];
}

TVoronoiSite* RightSite(const THalfEdge* he)
{
    return he->edge->sites[1 - he->direction];
}

// Finds where two neighbouring half-edges meet, which is a possible vertex. There is none next to
// an end of the beach line, between edges with the same upper site, or between nearly parallel
// bisectors. The lines x = 2 (1, 0, 2) and y = 3 (0, 1, 3) give d = 1 and the point (2, 3).
bool Intersect(const THalfEdge* h1, const THalfEdge* h2, TVoronoiPoint& out)
{
    const TVoronoiEdge* e1 = h1->edge;
    const TVoronoiEdge* e2 = h2->edge;
    if (!e1 || !e2 || e1->sites[1] == e2->sites[1] || PointsEqual(e1->sites[1]->p, e2->sites[1]->p))
        return false;
    const double d = e1->a * e2->b - e1->b * e2->a;
    if (std::fabs(d) < KParallel)
        return false;
    const double x = (e1->c * e2->b - e1->b * e2->c) / d;
    const double y = (e1->a * e2->c - e1->c * e2->a) / d;
    const TVoronoiEdge* e = e1;
    const THalfEdge* he = h1;
    // The lines meet, but the half-edges may not. The one whose upper site comes first in the
    // sweep decides: direction 0 covers only x left of that site, direction 1 only x from the site
    // on.
    if (!SiteLess(e1->sites[1]->p, e2->sites[1]->p))
    {
        e = e2;
        he = h2;
    }
    const bool rightOfSite = x >= e->sites[1]->p.x;
    if ((rightOfSite && he->direction == 0) || (!rightOfSite && he->direction == 1))
        return false;
    out = {x, y};
    return true;
}

// Tells whether p lies right of the boundary he, with the sweep line at p.y. Left of the upper
// site only a direction 0 half-edge needs the curve, right of it only a direction 1 half-edge; the
// other two cases are answered at once. Must not be called for leftEnd or rightEnd, which have no
// edge.
bool RightOf(const THalfEdge* he, const TVoronoiPoint& p)
{
    const TVoronoiEdge* e = he->edge;
    const TVoronoiPoint& t = e->sites[1]->p;
    const bool rightOfSite = p.x > t.x;
    if (rightOfSite && he->direction == 0)
        return true;
    if (!rightOfSite && he->direction == 1)
        return false;
    bool above;
    if (e->a == 1)
    {
        const double dxp = p.x - t.x;
        const double dyp = p.y - t.y;
        bool fast = false;
        // Cheap tests against straight lines come first; fast is set when their result already
        // decides, and otherwise the full comparison below replaces it.
        if ((!rightOfSite && e->b < 0) || (rightOfSite && e->b >= 0))
        {
            above = dyp >= e->b * dxp;
            fast = above;
        }
        else
        {
            above = p.x + p.y * e->b > e->c;
            if (e->b < 0)
                above = !above;
            if (!above)
                fast = true;
        }
        if (!fast)
        {
            // Not 0 here: a is 1 only when the two sites differ in x, so the division below is
            // defined.
            const double dxs = t.x - e->sites[0]->p.x;
            above = e->b * (dxp * dxp - dyp * dyp) < dxs * dyp * (1.0 + 2.0 * dxp / dxs + e->b * e->b);
            if (e->b < 0)
                above = !above;
        }
    }
    else
    {
        // Compares p's height above the bisector with the distance from the bisector to the upper
        // site, both squared to avoid a root. For sites (0, 0) and (0, 4) and p = (3, 6), yl is 2,
        // and 16 > 9 + 4 makes above true. A direction 1 half-edge then returns false: its
        // boundary is at x = 3.46, right of p.
        const double yl = e->c - e->a * p.x;
        const double t1 = p.y - yl;
        const double t2 = p.x - t.x;
        const double t3 = yl - t.y;
        above = t1 * t1 > t2 * t2 + t3 * t3;
    }
    return he->direction == 0 ? above : !above;
}

bool IsRightEnd(const TVoronoiContext& c, const THalfEdge* he)
{
    return he == c.rightEnd;
}

// The half-edge of a bucket (a half-edge leaving the beach line leaves its bucket).
THalfEdge* BucketHalfEdge(const TVoronoiContext& c, int32_t bucket)
{
    return bucket < 0 || bucket >= c.bucketCount ? nullptr : c.buckets[bucket];
}

// The half-edge immediately left of p on the beach line. The walk starts from a half-edge
// near p's x (any half-edge of the beach line gives the same answer, a near one a short
// walk), so the search costs about the same whatever the number of sites.
THalfEdge* FindLeft(TVoronoiContext& c, const TVoronoiPoint& p)
{
    // With x from 0 to 100 and 10 buckets, 37 falls in bucket 3, and 100 gives place 10, which is
    // held to bucket 9. A box without width uses bucket 0.
    const double width = c.max.x - c.min.x;
    const double place = width > 0 ? (p.x - c.min.x) / width * c.bucketCount : 0;
    const int32_t bucket = place >= 0 ? (place < c.bucketCount ? int32_t(place) : c.bucketCount - 1) : 0;
    THalfEdge* he = BucketHalfEdge(c, bucket);
    // Looks outwards on both sides in turn. This ends because the first bucket keeps leftEnd and
    // the last keeps rightEnd.
    for (int32_t i = 1; !he; i++)
    {
        he = BucketHalfEdge(c, bucket - i);
        if (!he)
            he = BucketHalfEdge(c, bucket + i);
    }
    // If p is right of the start, walk right past the boundaries left of p and step back one.
    // Otherwise walk left to the first boundary that p is right of, or to leftEnd. The end tests
    // come before RightOf, which needs an edge.
    if (he == c.leftEnd || (!IsRightEnd(c, he) && RightOf(he, p)))
    {
        do
            he = he->right;
        while (!IsRightEnd(c, he) && RightOf(he, p));
        he = he->left;
    }
    else
    {
        do
            he = he->left;
        while (he != c.leftEnd && !RightOf(he, p));
    }
    // The two outer buckets are left alone, so that the search above can rely on them.
    if (bucket > 0 && bucket < c.bucketCount - 1 && he != c.leftEnd)
    {
        // A half-edge sits in one bucket at a time.
        if (he->bucket >= 0 && c.buckets[he->bucket] == he)
            c.buckets[he->bucket] = nullptr;
        // A half-edge displaced here keeps its old bucket number, so that number counts only when
        // the bucket still points back to it.
        c.buckets[bucket] = he;
        he->bucket = bucket;
    }
    return he;
}

// --- Finishing edges ---

bool OnBorder(const TVoronoiContext& c, const TVoronoiPoint& p)
{
    // Exact comparison works because ClipEdge and CornerAfter assign the border values themselves
    // instead of computing them.
    return p.x == c.min.x || p.x == c.max.x || p.y == c.min.y || p.y == c.max.y;
}

// Cuts the edge to the rectangle, using the border for an end that is not set; false when nothing
// of any length is left. In the box (-10, -10) to (14, 12), x + 0.5 y = 2.5 without ends gives
// (7.5, -10) and (-3.5, 12). Afterwards pos is ordered by y or x along the line, no longer by the
// half-edges' directions.
bool ClipEdge(const TVoronoiContext& c, TVoronoiEdge* e)
{
    const TVoronoiPoint* s1;
    const TVoronoiPoint* s2;
    // s1 is to be the lower end. pos[0] is the left end, and with b >= 0 the line falls to the
    // right, so here the lower end is pos[1].
    if (e->a == 1 && e->b >= 0)
    {
        s1 = e->set[1] ? &e->pos[1] : nullptr;
        s2 = e->set[0] ? &e->pos[0] : nullptr;
    }
    else
    {
        s1 = e->set[0] ? &e->pos[0] : nullptr;
        s2 = e->set[1] ? &e->pos[1] : nullptr;
    }
    double x1, y1, x2, y2;
    if (e->a == 1)
    {
        y1 = s1 && s1->y > c.min.y ? s1->y : c.min.y;
        // An edge wholly above the box gets y1 and y2 both equal to max.y. Its ends then coincide
        // and the last line of the method rejects it.
        if (y1 > c.max.y)
            y1 = c.max.y;
        x1 = e->c - e->b * y1;
        y2 = s2 && s2->y < c.max.y ? s2->y : c.max.y;
        if (y2 < c.min.y)
            y2 = c.min.y;
        x2 = e->c - e->b * y2;
        // Also keeps b = 0 from the divisions below: such a line has x1 equal to x2, so if one is
        // outside, both are on the same side.
        if ((x1 > c.max.x && x2 > c.max.x) || (x1 < c.min.x && x2 < c.min.x))
            return false;
        if (x1 > c.max.x)
        {
            x1 = c.max.x;
            y1 = (e->c - x1) / e->b;
        }
        else if (x1 < c.min.x)
        {
            x1 = c.min.x;
            y1 = (e->c - x1) / e->b;
        }
        if (x2 > c.max.x)
        {
            x2 = c.max.x;
            y2 = (e->c - x2) / e->b;
        }
        else if (x2 < c.min.x)
        {
            x2 = c.min.x;
            y2 = (e->c - x2) / e->b;
        }
    }
    else
    {
        x1 = s1 && s1->x > c.min.x ? s1->x : c.min.x;
        if (x1 > c.max.x)
            x1 = c.max.x;
        y1 = e->c - e->a * x1;
        x2 = s2 && s2->x < c.max.x ? s2->x : c.max.x;
        if (x2 < c.min.x)
            x2 = c.min.x;
        y2 = e->c - e->a * x2;
        // The counterpart for flat lines: with a = 0 both y are equal, so the divisions by a below
        // are not reached.
        if ((y1 > c.max.y && y2 > c.max.y) || (y1 < c.min.y && y2 < c.min.y))
            return false;
        if (y1 > c.max.y)
        {
            y1 = c.max.y;
            x1 = (e->c - y1) / e->a;
        }
        else if (y1 < c.min.y)
        {
            y1 = c.min.y;
            x1 = (e->c - y1) / e->a;
        }
        if (y2 > c.max.y)
        {
            y2 = c.max.y;
            x2 = (e->c - y2) / e->a;
        }
        else if (y2 < c.min.y)
        {
            y2 = c.min.y;
            x2 = (e->c - y2) / e->a;
        }
    }
    e->pos[0] = {x1, y1};
    e->pos[1] = {x2, y2};
    e->set[0] = e->set[1] = true;
    return !PointsEqual(e->pos[0], e->pos[1]);
}

// The direction from the site to the middle of the edge, from 0 up to 2 pi, so that rising angles
// run anticlockwise. Straight down, atan2 gives -1.57, which becomes 4.71.
double GraphEdgeAngle(const TVoronoiSite* site, const TVoronoiGraphEdge* ge)
{
    const double dx = (ge->pos[0].x + ge->pos[1].x) * 0.5 - site->p.x;
    const double dy = (ge->pos[0].y + ge->pos[1].y) * 0.5 - site->p.y;
    double angle = std::atan2(dy, dx);
    if (dy < 0)
        angle += KTwoPi;
    return angle;
}

// Inserts a graph edge into the site's list by angle; a follower equal to it is unlinked.
void InsertGraphEdge(TVoronoiSite* site, TVoronoiGraphEdge* ge)
{
    // An equal angle puts the new edge first, so a duplicate can be looked for in its follower.
    if (!site->edges || site->edges->angle >= ge->angle)
    {
        ge->next = site->edges;
        site->edges = ge;
    }
    else
    {
        TVoronoiGraphEdge* prev = site->edges;
        while (prev->next && prev->next->angle < ge->angle)
            prev = prev->next;
        ge->next = prev->next;
        prev->next = ge;
    }
    TVoronoiGraphEdge* follower = ge->next;
    if (follower && follower->angle == ge->angle && PointsEqual(follower->pos[0], ge->pos[0]) &&
        PointsEqual(follower->pos[1], ge->pos[1]))
        ge->next = follower->next;
}

// Clips the edge and gives each of its two sites a graph edge. The finished flag matters because
// both half-edges of one edge may still be on the beach line after the sweep, and a second
// clipping would misread the reordered ends.
void FinishEdge(TVoronoiContext& c, TVoronoiEdge* e)
{
    if (e->finished)
        return;
    e->finished = true;
    if (!ClipEdge(c, e))
        return;
    const TVoronoiPoint& s0 = e->sites[0]->p;
    // Positive when pos[0] to pos[1] runs anticlockwise round site 0. For site (0, 0) and ends
    // (7.5, -10) and (-3.5, 12) it is 90 - 35 = 55, so site 0 takes the ends as they are and site
    // 1 takes them reversed.
    const double cross = (e->pos[0].x - s0.x) * (e->pos[1].y - s0.y) - (e->pos[1].x - s0.x) * (e->pos[0].y - s0.y);
    const int flip = cross > 0 ? 0 : 1;
    for (int i = 0; i < 2; i++)
    {
        auto* ge = static_cast<TVoronoiGraphEdge*>(PoolAllocate(c, sizeof(TVoronoiGraphEdge)));
        ge->edge = e;
        ge->neighbour = e->sites[1 - i];
        ge->pos[flip] = e->pos[i];
        ge->pos[1 - flip] = e->pos[1 - i];
        ge->angle = GraphEdgeAngle(e->sites[i], ge);
        ge->next = nullptr;
        InsertGraphEdge(e->sites[i], ge);
    }
}

void SetEdgeEnd(TVoronoiContext& c, TVoronoiEdge* e, int end, const TVoronoiPoint& p)
{
    e->pos[end] = p;
    e->set[end] = true;
    // The second end completes the edge. An edge that does not get both during the sweep is
    // finished after it, with the border in place of the missing end.
    if (e->set[1 - end])
        FinishEdge(c, e);
}

// --- Closing the cells along the rectangle ---

TVoronoiGraphEdge* NewGapEdge(TVoronoiContext& c, TVoronoiSite* site, TVoronoiEdge* edge, const TVoronoiPoint& from,
                              const TVoronoiPoint& to)
{
    // Makes a piece of border, marked by a null neighbour. It is not linked here: the caller puts
    // it straight after the edge it continues, not by angle.
    auto* ge = static_cast<TVoronoiGraphEdge*>(PoolAllocate(c, sizeof(TVoronoiGraphEdge)));
    ge->edge = edge;
    ge->neighbour = nullptr;
    ge->pos[0] = from;
    ge->pos[1] = to;
    ge->angle = GraphEdgeAngle(site, ge);
    ge->next = nullptr;
    return ge;
}

// The next corner anticlockwise from a point on the border; false when there is none.
bool CornerAfter(const TVoronoiContext& c, const TVoronoiPoint& p, TVoronoiPoint& corner)
{
    // The strict comparisons send a corner on to the next side: (max.x, min.y) fails the first
    // test and reaches the last, which gives (max.x, max.y).
    if (p.y == c.min.y && p.x < c.max.x)
        corner = {c.max.x, c.min.y};
    else if (p.y == c.max.y && p.x > c.min.x)
        corner = {c.min.x, c.max.y};
    else if (p.x == c.min.x && p.y > c.min.y)
        corner = {c.min.x, c.min.y};
    else if (p.x == c.max.x && p.y < c.max.y)
        corner = {c.max.x, c.max.y};
    else
        return false;
    return true;
}

// True when q follows p anticlockwise along one side of the rectangle, so that the border
// leads from p straight to q.
bool AheadOnSide(const TVoronoiContext& c, const TVoronoiPoint& p, const TVoronoiPoint& q)
{
    return (p.y == c.min.y && q.y == c.min.y && q.x > p.x) || (p.x == c.max.x && q.x == c.max.x && q.y > p.y) ||
           (p.y == c.max.y && q.y == c.max.y && q.x < p.x) || (p.x == c.min.x && q.x == c.min.x && q.y < p.y);
}

// Adds border pieces until each edge starts where the one before it ends. For the edge (7.5, -10)
// to (-3.5, 12) in the box (-10, -10) to (14, 12), the walk adds the corners (-10, 12) and (-10,
// -10), then goes along the bottom back to (7.5, -10).
void CloseCell(TVoronoiContext& c, TVoronoiSite* site)
{
    // Without any edge the cell is the whole rectangle, as for a single site; it starts with the
    // bottom side and the steps below add the other three.
    if (!site->edges)
        site->edges = NewGapEdge(c, site, nullptr, c.min, {c.max.x, c.min.y});
    TVoronoiGraphEdge* current = site->edges;
    if (!current->next)
    {
        TVoronoiPoint corner;
        if (!CornerAfter(c, current->pos[1], corner))
            return;
        TVoronoiGraphEdge* gap = NewGapEdge(c, site, current->edge, current->pos[1], corner);
        current->next = gap;
        current = gap;
    }
    // A cell has at most four corners: more corner steps in a row mean the border does not
    // lead back to the cell's next edge.
    int corners = 0;
    while (current)
    {
        // The last edge is followed by the first, which closes the ring.
        TVoronoiGraphEdge* next = current->next ? current->next : site->edges;
        const TVoronoiPoint& end = current->pos[1];
        const TVoronoiPoint& start = next->pos[0];
        if (OnBorder(c, end) && !PointsEqual(end, start))
        {
            TVoronoiGraphEdge* gap;
            if (AheadOnSide(c, end, start))
            {
                gap = NewGapEdge(c, site, current->edge, end, start);
                corners = 0;
            }
            else
            {
                TVoronoiPoint corner;
                // If the next edge does not start on the border, or no corner leads there, the
                // walk stops and the cell keeps the edges linked so far.
                if (!OnBorder(c, start) || ++corners > 4 || !CornerAfter(c, end, corner))
                    return;
                gap = NewGapEdge(c, site, current->edge, end, corner);
            }
            // The piece becomes the current edge, so the next turn measures the gap from its end.
            gap->next = current->next;
            current->next = gap;
        }
        else
            corners = 0;
        current = current->next;
    }
}

// The new site's arc splits the arc above it, which belongs to bottom. Both new half-edges lie on
// the bisector of bottom and site, one for each side of the new arc, and either may now meet its
// outer neighbour.
void SiteEvent(TVoronoiContext& c, TVoronoiSite* site)
{
    THalfEdge* left = FindLeft(c, site->p);
    THalfEdge* right = left->right;
    TVoronoiSite* bottom = left->edge ? RightSite(left) : c.bottomSite;
    TVoronoiEdge* edge = NewEdge(c, bottom, site);
    THalfEdge* newLeft = NewHalfEdge(c, edge, 0);
    THalfEdge* newRight = NewHalfEdge(c, edge, 1);
    InsertAfter(left, newLeft);
    InsertAfter(newLeft, newRight);
    TVoronoiPoint p;
    if (Intersect(left, newLeft, p))
    {
        // left may be queued for a meeting with its former neighbour. It must leave the heap
        // before its key changes, or the heap order breaks.
        HeapRemove(c, left);
        left->vertex = p;
        // The event is due when the sweep reaches the top of the circle round the vertex: a vertex
        // at y = 3 with the site 5 away is due at y = 8.
        left->y = p.y + Distance(site->p, p);
        HeapPush(c, left);
    }
    if (Intersect(newRight, right, p))
    {
        newRight->vertex = p;
        newRight->y = p.y + Distance(site->p, p);
        HeapPush(c, newRight);
    }
}

// The arc between the popped half-edge and its right neighbour shrinks to the vertex v. Both
// boundaries end there, and one new boundary between the outer sites starts from it. Neighbours
// and sites are read first, because unlinking and freeing clear those fields.
void CircleEvent(TVoronoiContext& c)
{
    THalfEdge* left = HeapPop(c);
    THalfEdge* leftLeft = left->left;
    THalfEdge* right = left->right;
    THalfEdge* rightRight = right->right;
    TVoronoiSite* bottom = LeftSite(left);
    TVoronoiSite* top = RightSite(right);
    const TVoronoiPoint v = left->vertex;
    SetEdgeEnd(c, left->edge, left->direction, v);
    SetEdgeEnd(c, right->edge, right->direction, v);
    // right may have an event of its own, which must go before the record is freed for reuse.
    HeapRemove(c, right);
    Unlink(left);
    Unlink(right);
    FreeHalfEdge(c, left);
    FreeHalfEdge(c, right);

    int direction = 0;
    // NewEdge takes the lower site first. When the sites are swapped, direction 1 makes LeftSite
    // and RightSite still return them as they lie on the beach line.
    if (bottom->p.y > top->p.y)
    {
        TVoronoiSite* swap = bottom;
        bottom = top;
        top = swap;
        direction = 1;
    }
    TVoronoiEdge* edge = NewEdge(c, bottom, top);
    THalfEdge* he = NewHalfEdge(c, edge, direction);
    InsertAfter(leftLeft, he);
    // The new half-edge runs away from v, so v is the end opposite to its direction.
    SetEdgeEnd(c, edge, 1 - direction, v);
    TVoronoiPoint p;
    if (Intersect(leftLeft, he, p))
    {
        HeapRemove(c, leftLeft);
        leftLeft->vertex = p;
        // The site bottom belongs to the new edge and so lies on the circle; any other site on it
        // would give the same radius.
        leftLeft->y = p.y + Distance(bottom->p, p);
        HeapPush(c, leftLeft);
    }
    if (Intersect(he, rightRight, p))
    {
        he->vertex = p;
        he->y = p.y + Distance(bottom->p, p);
        HeapPush(c, he);
    }
}

// Throws instead of returning null, because callers write to the memory at once.
void* MallocAllocate(void*, size_t size)
{
    void* memory = std::malloc(size);
    if (!memory)
        throw std::bad_alloc();
    return memory;
}

void MallocRelease(void*, void* memory)
{
    std::free(memory);
}

} // namespace

// Releases the chunks, then the block with the context. Pointers to sites and edges are invalid
// afterwards. The diagram is reset, so a second call does nothing.
void FreeVoronoiDiagram(TVoronoiDiagram& diagram)
{
    TVoronoiContext* c = diagram.internal;
    if (!c)
        return;
    TChunk* chunk = c->chunks;
    while (chunk)
    {
        TChunk* next = chunk->next;
        c->release(c->memoryContext, chunk);
        chunk = next;
    }
    // Copied out first, since c itself is the memory being released.
    TVoronoiRelease release = c->release;
    void* memoryContext = c->memoryContext;
    release(memoryContext, c);
    diagram = TVoronoiDiagram();
}

void GenerateVoronoiDiagram(int32_t count, const TVoronoiPoint* points, const TVoronoiPoint* rect,
                            void* memoryContext, TVoronoiAllocate allocate, TVoronoiRelease release,
                            TVoronoiDiagram& diagram)
{
    // Lets a diagram be used again; it must therefore be initialised before the call.
    FreeVoronoiDiagram(diagram);
    if (count < 0)
        count = 0;
    // One block: the context, the sites, the heap, then the buckets. The beach line holds
    // fewer than two half-edges a site, each queued at most once; index 0 of the heap is
    // unused. Two buckets per square root of the number of sites, at least two.
    const size_t contextBytes = (sizeof(TVoronoiContext) + 15) & ~size_t(15);
    const size_t siteBytes = sizeof(TVoronoiSite) * size_t(count);
    const size_t heapBytes = sizeof(THalfEdge*) * (2 * size_t(count) + 2);
    // For 100 points this gives 22 buckets, and the heap above has 202 entries.
    const int32_t bucketCount = 2 * int32_t(std::sqrt(double(count))) + 2;
    const size_t bucketBytes = sizeof(THalfEdge*) * size_t(bucketCount);
    char* block = static_cast<char*>(allocate(memoryContext, contextBytes + siteBytes + heapBytes + bucketBytes));
    // The empty parentheses clear the context, so the lists start null and the heap count at 0.
    auto* c = new (block) TVoronoiContext();
    c->memoryContext = memoryContext;
    c->allocate = allocate;
    c->release = release;
    c->sites = reinterpret_cast<TVoronoiSite*>(block + contextBytes);
    c->heap = reinterpret_cast<THalfEdge**>(block + contextBytes + siteBytes);
    c->buckets = reinterpret_cast<THalfEdge**>(block + contextBytes + siteBytes + heapBytes);
    c->bucketCount = bucketCount;
    for (int32_t i = 0; i < bucketCount; i++)
        c->buckets[i] = nullptr;
    // Set before the first pool allocation, so that if one throws the caller can still free
    // everything through the diagram.
    diagram.internal = c;

    // Points that are not finite numbers have no place in the order: they are left out
    // before sorting.
    int32_t finite = 0;
    // Keeps the position in the input as the site's index, since sorting is about to lose it.
    for (int32_t i = 0; i < count; i++)
        if (std::isfinite(points[i].x) && std::isfinite(points[i].y))
            c->sites[finite++] = TVoronoiSite{points[i], uint32_t(i), nullptr};
    count = finite;
    if (count > 1)
        std::qsort(c->sites, size_t(count), sizeof(TVoronoiSite), CompareSites);

    // Drop repeated points (compared with the neighbour in sorted order) and points outside
    // the rectangle.
    int32_t kept = 0;
    TVoronoiPoint previous{0, 0};
    for (int32_t i = 0; i < count; i++)
    {
        const TVoronoiSite site = c->sites[i];
        // The test of i is needed because previous starts as (0, 0), which may be a real point.
        const bool repeated = i > 0 && PointsEqual(site.p, previous);
        previous = site.p;
        if (repeated)
            continue;
        if (rect && (site.p.x < rect[0].x || site.p.y < rect[0].y || site.p.x > rect[1].x || site.p.y > rect[1].y))
            continue;
        c->sites[kept++] = site;
    }
    c->siteCount = kept;
    diagram.siteCount = kept;

    if (rect)
    {
        c->min = rect[0];
        c->max = rect[1];
    }
    else if (kept > 0)
    {
        TVoronoiPoint lo = c->sites[0].p;
        TVoronoiPoint hi = lo;
        for (int32_t i = 1; i < kept; i++)
        {
            const TVoronoiPoint& p = c->sites[i].p;
            lo.x = p.x < lo.x ? p.x : lo.x;
            lo.y = p.y < lo.y ? p.y : lo.y;
            hi.x = p.x > hi.x ? p.x : hi.x;
            hi.y = p.y > hi.y ? p.y : hi.y;
        }
        // The margin gives even a single point a box with area: x from 0.5 to 7.2 becomes -10 to
        // 18.
        c->min = {std::floor(lo.x) - 10, std::floor(lo.y) - 10};
        c->max = {std::ceil(hi.x) + 10, std::ceil(hi.y) + 10};
    }
    diagram.min = c->min;
    diagram.max = c->max;
    if (kept == 0)
        return;

    c->leftEnd = NewHalfEdge(*c, nullptr, 0);
    c->rightEnd = NewHalfEdge(*c, nullptr, 0);
    c->leftEnd->right = c->rightEnd;
    c->rightEnd->left = c->leftEnd;
    // These two entries bound the search in FindLeft and must stay for the whole sweep.
    c->buckets[0] = c->leftEnd;
    c->buckets[bucketCount - 1] = c->rightEnd;
    // The first site gets no event: with no edge yet, it owns the whole beach line until the
    // second site arrives.
    c->bottomSite = &c->sites[0];
    c->nextSite = 1;

    for (;;)
    {
        TVoronoiSite* site = c->nextSite < kept ? &c->sites[c->nextSite] : nullptr;
        // The lower event goes first, and at equal y the one with smaller x. If both are equal,
        // the circle event is taken.
        if (site && (c->heapCount == 0 || site->p.y < c->heap[1]->y ||
                     (site->p.y == c->heap[1]->y && site->p.x < c->heap[1]->vertex.x)))
        {
            SiteEvent(*c, site);
            c->nextSite++;
        }
        else if (c->heapCount > 0)
            CircleEvent(*c);
        else
            break;
    }

    // What is left on the beach line are edges without a second end; the sites' lists are complete
    // only after this loop, which CloseCell needs.
    for (THalfEdge* he = c->leftEnd->right; he != c->rightEnd; he = he->right)
        FinishEdge(*c, he->edge);
    for (int32_t i = 0; i < kept; i++)
        CloseCell(*c, &c->sites[i]);
}

void GenerateVoronoiDiagram(int32_t count, const TVoronoiPoint* points, const TVoronoiPoint* rect,
                            TVoronoiDiagram& diagram)
{
    GenerateVoronoiDiagram(count, points, rect, nullptr, MallocAllocate, MallocRelease, diagram);
}

// The array holds siteCount entries ordered by y, then x, and lives until the diagram is freed or
// generated again.
TVoronoiSite* VoronoiSites(const TVoronoiDiagram& diagram)
{
    return diagram.internal ? diagram.internal->sites : nullptr;
}

// The head of a list linked by next, newest edge first. It also holds edges that clipping
// rejected.
const TVoronoiEdge* VoronoiEdges(const TVoronoiDiagram& diagram)
{
    return diagram.internal ? diagram.internal->edges : nullptr;
}

} // namespace Galdrimon
