// The central path of a polygon: a line through its middle along which the map view writes
// the label of an area. A straight chord through the centroid is tried first; when it is too
// short for the polygon's size the polygon is filled into a small grey bitmap (at most 200 by
// 150 pixels), thinned to a one-pixel skeleton, turned into a graph of branches between end
// points and junctions, and the longest path through that graph is mapped back.
#pragma once

#include "geometry/Contour.h"
#include "geometry/Transform.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CBitmap;
class CDrawingResources;

// The central path of a closed contour clipped to `clip` (only the first contour of the
// clip counts). With unitsIn64ths the contour and the clip are in 64ths and so is the
// result. end1 and end2 receive the ends of the chord when a chord is chosen, else (0, 0).
// With horizontalOnly only a horizontal chord is tried. The result is open; it is empty for
// an open contour, one that the clip leaves with 2 points or fewer, and one whose bounds
// have no width or no height. Throws 10 for a skeleton graph that cannot be walked. The
// polygon is filled with the drawing resources given (an engine's, borrowed while no other
// context of it draws), or with a set of its own made for the call when none are given.
CContour CentralPath(const MContour& contour, const TRect& clip, bool unitsIn64ths, TPoint& end1, TPoint& end2,
                     bool horizontalOnly, std::shared_ptr<CDrawingResources> resources = nullptr);

// Traces a path through the set (non-zero) pixels of an 8-bit bitmap, mapping pixel (x, y)
// back through the inverse transform as (x + 1, y + 1). The bitmap is changed. One call.
class TCentralPathTracer
{
public:
    TCentralPathTracer(CBitmap& bitmap, const TTransform& inverse);

    // Clears the border, then takes the straight line of TryStraightLine(80) when there is
    // one; otherwise thins the pixels to a skeleton and takes the longest path through it,
    // replaced by TryStraightLine(50) when that path is too short; finally smooths it.
    CContour Trace();
    // Runs the graph steps on a bitmap that already holds a skeleton (no border clearing,
    // thinning or smoothing).
    CContour TraceSkeleton();
    // Appends a straight two-point line across the middle rows when, at least half as wide
    // as it is high, the rows from 40 to 70 percent of the height share a run of set pixels
    // covering `percent` of the width. Returns whether it did.
    bool TryStraightLine(int32_t percent);

    const CContour& Result() const { return m_result; }

private:
    struct TNode
    {
        TPoint pixel;
        // Edge indices; at most eight.
        std::vector<int32_t> edges;
    };
    struct TEdge
    {
        int32_t from = -1;
        int32_t to = -1;
        // The pixels traced from `from` toward `to`, mapped back, straight runs merged.
        std::vector<TPoint> points;
        int32_t count = 0;
        // Longest path lengths leaving `from` through the edge, and leaving `to` through it.
        int64_t forward = -1;
        int64_t backward = -1;
    };

    uint8_t& Pixel(int32_t x, int32_t y);
    bool IsSet(int32_t x, int32_t y) { return Pixel(x, y) != 0; }
    TPoint MapBack(int32_t x, int32_t y) const;
    bool ThinningPass();
    bool ThinningSubPass(bool first);
    void RemoveStaircases();
    std::vector<TPoint> TakeNeighbours(const TPoint& p);
    void BuildGraph();
    void ComputeBranchLengths();
    void ExtractPath();
    void CheckLength();
    void Smooth();
    static void AppendMerged(std::vector<TPoint>& points, const TPoint& p);

    CBitmap& m_bitmap;
    TTransform m_inverse;
    int32_t m_width;
    int32_t m_height;
    CContour m_result;
    std::vector<TNode> m_nodes;
    std::vector<TEdge> m_edges;
};

} // namespace Galdrimon
