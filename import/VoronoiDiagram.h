// The Voronoi diagram of a set of points, computed by a sweep line (Fortune's algorithm) in
// double precision: for every distinct point (a site) the closed polygon of its cell within
// a bounding rectangle, as a list of cell edges sorted anticlockwise (y up) and closed along
// the rectangle.
//
// Preparation sorts the points by y, then x, and drops a point equal to the one before it
// in that order, a point with a coordinate that is not a finite number, and, when a
// rectangle is given, every point outside it (points on its border stay). Without a rectangle the box of the points, rounded outwards to whole units
// and widened by 10 on every side, is used.
//
// Memory: one block holds the working context, the sites and the event heap; the edges,
// cell edges and beach-line records come from a pool of 16 KiB chunks (larger requests get
// a chunk of their own), and beach-line records are reused through a free list. The
// allocation functions are the caller's (or the C runtime's); everything goes at once when
// the diagram is freed or generated again. The allocator is trusted to succeed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Galdrimon
{

struct TVoronoiPoint
{
    double x;
    double y;
};

struct TVoronoiSite;
struct TVoronoiGraphEdge;

// The perpendicular bisector of two sites: a * x + b * y = c with a = 1 or b = 1. sites[0]
// comes before sites[1] in sweep order. An end counts only when its flag is set, so that
// any point, (-1, -1) included, can be an end.
struct TVoronoiEdge
{
    TVoronoiEdge* next;
    TVoronoiSite* sites[2];
    TVoronoiPoint pos[2];
    bool set[2];
    bool finished;
    double a;
    double b;
    double c;
};

// One side of an edge as seen from one site: pos[0] to pos[1] runs anticlockwise round the
// site. Gap edges along the rectangle have no neighbour.
struct TVoronoiGraphEdge
{
    TVoronoiGraphEdge* next;
    TVoronoiEdge* edge;
    TVoronoiSite* neighbour;
    TVoronoiPoint pos[2];
    double angle;
};

struct TVoronoiSite
{
    TVoronoiPoint p;
    // The position of the point in the input.
    uint32_t index;
    // The cell's edges, anticlockwise; the cell's polygon is the pos[0] of each in turn.
    TVoronoiGraphEdge* edges;
};

using TVoronoiAllocate = void* (*)(void* context, size_t size);
using TVoronoiRelease = void (*)(void* context, void* memory);

struct TVoronoiContext;

struct TVoronoiDiagram
{
    TVoronoiContext* internal = nullptr;
    // The number of sites kept.
    int32_t siteCount = 0;
    // The rectangle used.
    TVoronoiPoint min{0, 0};
    TVoronoiPoint max{0, 0};
};

// Computes the diagram of count points (a result the diagram holds is freed first). rect,
// when not null, holds the minimum and the maximum point of the rectangle.
void GenerateVoronoiDiagram(int32_t count, const TVoronoiPoint* points, const TVoronoiPoint* rect,
                            void* memoryContext, TVoronoiAllocate allocate, TVoronoiRelease release,
                            TVoronoiDiagram& diagram);
// The same with the C runtime's malloc and free.
void GenerateVoronoiDiagram(int32_t count, const TVoronoiPoint* points, const TVoronoiPoint* rect,
                            TVoronoiDiagram& diagram);
// Releases the pool chunks and the main block; the diagram is empty again.
void FreeVoronoiDiagram(TVoronoiDiagram& diagram);

// The sites kept, in sweep order (y, then x); siteCount of them. Null for an empty diagram.
TVoronoiSite* VoronoiSites(const TVoronoiDiagram& diagram);
// The finished edges (newest first, through next), dropped ones included; null when none.
const TVoronoiEdge* VoronoiEdges(const TVoronoiDiagram& diagram);

} // namespace Galdrimon
