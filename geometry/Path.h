// The path interfaces through which every geometric object is seen.
//
// MPath: a sequence of contours, each read through a TContour view.
// MContour: a single contour (an MPath of one contour) read point by point.
// MWritableContour: a contour that can be edited.
// TContour: the non-owning view of one contour's points. It costs no allocation and is
//   valid only while the object it was taken from is unchanged.
//
// Points are treated as polyline vertices by the measures and queries declared here: curve
// control points (types 1 and 2) count as ordinary vertices; nothing is flattened.
// Geometric operations never change their source; they return new contours or outlines.
// Nothing here holds state between calls, so const operations may run on several threads.
#pragma once

#include "base/Result.h"
#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Galdrimon
{

class TContour;
class CContour;
class COutline;
class CProjection;
class TDataOutputStream;
class TClipRegion;
class TTransform;
class MPointTransformer;

// How two contours or paths relate.
enum TPathIntersectionType : int32_t
{
    // No common point.
    KSeparate = 1,
    // The two touch or cross (distance 0), or are the same object.
    KIntersects = 2,
    // The first contains the second.
    KContains = 3,
    // The first lies inside the second.
    KContained = 4
};

// The relation between two contours or paths with their distance and nearest points.
struct TPathIntersectionInfo
{
    TPathIntersectionType type = TPathIntersectionType(0);
    double distance = 0;
    TPointFP nearest;
    TPointFP otherNearest;
};

// Up to three interior lines of a polygon on which a label can be written; lines not
// found are all zero.
struct TInteriorLabelLines
{
    struct TLine
    {
        TPoint start;
        TPoint end;
        bool operator==(const TLine&) const = default;
    };
    std::array<TLine, 3> lines{};
};

// A sequence of contours. Map objects, outlines and single contours implement it, so every
// path algorithm runs on all of them.
class MPath
{
public:
    virtual ~MPath() = default;
    // The number of contours.
    virtual size_t ContourCount() const = 0;
    // A view of contour `index` (< ContourCount, not checked).
    virtual TContour ContourAt(size_t index) const = 0;
    // True when points may carry curve types; views then have types.
    virtual bool SupportsCurves() const = 0;

    // Same contour count and, contour by contour, the same points (x, y and type; plain
    // points have type 0). Closed flags are not compared.
    bool operator==(const MPath& other) const;

    // --- Measures ---

    // Rectangle of all points, maxima being the largest coordinates themselves. A path
    // without contours gives (0, 0, 0, 0); one whose contours are all empty gives the
    // inverted start value (INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN).
    TRect Bounds() const;
    // Signed area: positive for contours running anticlockwise with y up. Every contour of
    // more than two points counts, open or closed.
    double Area() const;
    // Area centroid of the contours of more than two points; the first point of the first
    // non-empty contour when there is no area; (0, 0) for an empty path.
    TPointFP Centroid() const;
    // The centroid rounded half away from zero.
    TPoint CentroidPoint() const;
    // Total length of the contours in storage order (no closing segments).
    double Length() const;
    // Walks the path up to `distance` (negative counts as 0). Returns the length walked:
    // the total when the path is shorter, else the length up to the end of the segment in
    // which the distance falls. When `point` is given it receives the point at the
    // distance (the last point of the last non-empty contour when beyond the end).
    double LengthAndPointAt(double distance, TPointFP* point) const;
    // The point at a distance along the path; (0, 0) for an empty path.
    TPointFP PointAtLength(double distance) const;
    // The last point of the last non-empty contour, or (0, 0) with `found` false.
    TPoint LastPoint(bool* found = nullptr) const;
    // A bound just above m times the square root of 2, m being the largest absolute
    // coordinate. Saturates at INT32_MAX instead of overflowing.
    int32_t MaxCoordinateRadius() const;
    // True when the points' width or height exceeds `size`.
    bool ExtentExceeds(int32_t size) const;
    // Even-odd containment; each contour is taken as closed whatever its flag. A single
    // contour answers as MContour::Contains.
    bool Contains(double x, double y) const;
    bool Contains(const TPointFP& point) const { return Contains(point.x, point.y); }
    // Distance from a point to the nearest contour, taken in order (first strictly nearer
    // wins; the walk stops at distance 0). A point inside a closed contour of more than two
    // points is at distance 0 unless `ignoreInside`. Returns the largest double for a path
    // without contours. The outputs are set only when some contour is nearer than that.
    double DistanceToPoint(const TPointFP& point, TPointFP* nearest = nullptr, int32_t* contourIndex = nullptr,
                           int32_t* segmentIndex = nullptr, double* fractionalIndex = nullptr,
                           bool ignoreInside = false) const;
    // Distance and topological relation to another path, with the nearest points on each.
    TPathIntersectionType DistanceAndRelation(const MPath& other, double* distance = nullptr, TPointFP* nearest = nullptr,
                                              TPointFP* otherNearest = nullptr) const;
    TPathIntersectionInfo IntersectionInfo(const MPath& other) const;
    // True when some contour meets the rectangle (half-open; see MContour::IntersectsRect).
    bool IntersectsRect(const TRect& rect) const;
    // True when every contour has no points (also for no contours).
    bool IsEmpty() const;
    // True for one contour of exactly one point.
    bool IsSinglePoint() const;
    // True for one contour that MContour::IsRectangle accepts; fills `rect`.
    bool IsRectangle(TRect* rect = nullptr) const;
    // True when `rect` is unbounded or holds every point, edges included.
    bool IsInsideRect(const TRect& rect) const;
    // True when some contour with types holds a point of type other than 0.
    bool HasOffCurvePoints() const;
    // Geodesic area (square metres) and length (metres) on the WGS84 ellipsoid of a path in
    // the projection's map units. Open contours add length only. Throws 15 when both
    // outputs are null; projection errors propagate.
    void GeodesicAreaAndLength(const CProjection& projection, double* area, double* length) const;

    // Writes the contour count as an unsigned varint, then each contour in the compact
    // contour encoding.
    void WriteCompact(TDataOutputStream& stream) const;

    // --- Clipping, boolean operations and offsets ---

    COutline ClipToRect(const TRect& rect) const;
    COutline ClipToRegion(const TClipRegion& region) const;
    bool BoundsIntersectRect(const TRect& rect) const;
    bool BoundsIntersectRectWithMargin(const TRect& rect, int32_t margin) const;
    bool Intersects(const MPath& other, const TRect* bounds = nullptr) const;
    // Whether the path meets a rectangle of positive width and height: the answer of
    // Intersects for the rectangle's outline, mostly in one pass over the points. False for
    // an empty rectangle.
    bool MeetsRect(const TRect& rect) const;
    // Boolean operation: 0 intersection, 1 union, 2 difference, 3 exclusive or.
    COutline Clip(int32_t operation, const MPath& other) const;
    COutline Intersection(const MPath& other) const;
    COutline Offset(double distance) const;
    COutline OffsetOutline(double distance) const;
    COutline OpenCopy() const;
    // 0 no clipping needed, 1 clipping needed and no off-curve points, 2 clipping needed
    // with off-curve points.
    int32_t ClipKind(const TClipRegion& region) const;
    bool NeedsClipping(const TClipRegion& region) const;
    // The same for a rectangular region, without making one: the rectangle is given with
    // min <= max on each axis.
    int32_t ClipKind(const TRect& rect) const;
    bool NeedsClipping(const TRect& rect) const { return ClipKind(rect) != 0; }

    // --- Flattening, clean-up, label lines and transformed copies ---

    COutline Flatten(double tolerance) const;
    bool CleanUp(COutline* target = nullptr) const;
    bool NeedsCleanUp() const;
    COutline CleanedUpOutline() const;
    TInteriorLabelLines InteriorLabelLine(int32_t minLength, int32_t step, const TPointFP& direction,
                                          const TRect* bounds = nullptr, const TRect* clip = nullptr) const;
    COutline Trimmed(double startLength, double endLength) const;
    // The copy with every point passed through the transformer; on the first failure an
    // empty outline and the transformer's code in `result`.
    COutline TransformToOutline(MPointTransformer& transformer, int32_t flags, TResult& result) const;
    COutline TransformedOutline(const TTransform& transform) const;

protected:
    MPath() = default;
    MPath(const MPath&) = default;
    MPath& operator=(const MPath&) = default;
};

// The distance between two paths; `type` receives their relation.
double DistanceBetweenPaths(const MPath& a, const MPath& b, TPointFP* nearestA = nullptr, TPointFP* nearestB = nullptr,
                            TPathIntersectionType* type = nullptr);

// A single contour. Segment k runs from point k to point k + 1; a closed contour has
// one more segment, from its last point back to its first, unless its last point repeats
// its first (x, y and type).
class MContour : public MPath
{
public:
    size_t ContourCount() const override { return 1; }
    // The number of points.
    virtual size_t PointCount() const = 0;
    // Point `index` (< PointCount, not checked); plain points have type 0.
    virtual TOutlinePoint PointAt(size_t index) const = 0;
    virtual bool IsClosed() const = 0;

    // --- Queries ---

    // Orientation: true when the contour runs anticlockwise with y up. False for fewer than
    // three points.
    bool IsAnticlockwise() const;
    // Even-odd containment, the contour taken as closed. Fewer than three points contain
    // nothing. Points on the boundary fall either way.
    bool Contains(double x, double y) const;
    bool Contains(const TPointFP& point) const { return Contains(point.x, point.y); }
    // Distance from a point to the contour. Outputs: the nearest point, the distance along
    // the contour to it, whether the point lies to the left of the nearest segment (y up),
    // that segment's index (-1 when there is none) and the fractional index of the nearest
    // point. A point inside a closed contour of more than two points is at distance 0 unless
    // `ignoreInside`. An empty contour gives the largest double.
    double DistanceToPoint(const TPointFP& point, TPointFP* nearest = nullptr, double* distanceAlong = nullptr,
                           bool* leftSide = nullptr, int32_t* segmentIndex = nullptr, double* fractionalIndex = nullptr,
                           bool ignoreInside = false) const;
    // The point at fractional index i + f: point i when f is 0 (with its type), else the
    // on-curve point a fraction f of the way to the next point, rounded. Indexes are limited
    // to 0 .. n on a closed contour (n - 1 + f lies on the closing segment, n is point 0) and
    // to 0 .. n - 1 on an open one, so no point beyond the last is ever read. An empty
    // contour gives (0, 0).
    TOutlinePoint PointAtFractionalIndex(double index) const;
    // The point at a distance along the contour (closing segment not walked), moved by
    // `offset` to the left (y up). `segmentIndex` receives the segment's index (-1 for a
    // contour of fewer than two points).
    TPointFP PointAtDistance(double distance, double offset = 0, int32_t* segmentIndex = nullptr) const;
    // Exact test against a half-open rectangle: some point inside, some segment crossing, or
    // (closed contours) the rectangle lying wholly inside.
    bool IntersectsRect(const TRect& rect) const;
    // Coarse test used to skip contours quickly; may answer true for contours that miss.
    bool BoundsIntersectRect(const TRect& rect) const;
    // True for a closed contour of 4 points (or 5, the fifth repeating the first) going round
    // an axis-aligned rectangle; `rect` receives it.
    bool IsRectangle(TRect* rect = nullptr) const;
    // Relation and distance to another contour, with the nearest point on each.
    TPathIntersectionType DistanceToContour(const MContour& other, double* distance = nullptr, TPointFP* nearest = nullptr,
                                            TPointFP* otherNearest = nullptr) const;
    TPathIntersectionInfo IntersectionInfo(const MContour& other) const;
    using MPath::IntersectionInfo;
    // The distance to another contour; `type` receives the relation.
    double DistanceTo(const MContour& other, TPointFP* nearest = nullptr, TPointFP* otherNearest = nullptr,
                      TPathIntersectionType* type = nullptr) const;

    // --- Derived contours ---

    // The stretch between two fractional indexes: a full copy when it spans the whole
    // contour, else an open contour of at least two points.
    CContour SubContour(double start, double end) const;
    // The stretch between the positions nearest two points; a missing point stands for the
    // start or the end.
    CContour SubContourBetweenPoints(const TPointFP* start, const TPointFP* end) const;
    // An open copy with the given lengths removed at the start and the end.
    CContour Trimmed(double startLength, double endLength) const;
    // Directions (radians) from each end into the line, taken to the points at `distance`
    // from the ends. Both 0 for fewer than two points or a distance not above 0.
    void EndAngles(double distance, double& startAngle, double& endAngle) const;
    // The centroid and the unit direction of the principal axis. Returns IsAnticlockwise.
    bool PrincipalAxis(TPointFP& centre, TPointFP& axis) const;

    // Writes the contour in the compact contour encoding.
    void WriteCompact(TDataOutputStream& stream) const;

    // --- Clipping, simplification and central paths ---

    // Appends the clipped contour (closed input: at most one contour) or its pieces (open
    // input) to `output`.
    void ClipToRect(COutline& output, const TRect& rect) const;
    using MPath::ClipToRect;
    // Appends the pieces on either side of a line; returns the number appended.
    int32_t SplitByLine(COutline& output, const TPointFP& point, const TPointFP& direction) const;
    CContour Simplified(double tolerance) const;
    // The central path of a polygon, along which area labels are written, needs a raster
    // and lives with the graphics (graphics/CentralPath.h); these two are its geometric
    // parts.
    //
    // The direction of the principal axis about a centre in integer arithmetic, each
    // component within -2047 .. 2047; (0, 1) when there is none.
    TPoint PrincipalAxisDirection(const TPoint& centre) const;
    // The longest stretch of the line through a and b that lies inside the contour (taken as
    // closed), between two crossings of the line with its edges; both ends are a when the
    // line crosses fewer than two edges. With a clip rectangle the contour is first cut to it.
    void LongestInteriorChord(const TPoint& a, const TPoint& b, const TRect* clip, TPoint& end1, TPoint& end2) const;

protected:
    MContour() = default;
    MContour(const MContour&) = default;
    MContour& operator=(const MContour&) = default;
};

// A contour that can be edited. Truncate and Resize both set the point count: points
// beyond it are dropped and new points are (0, 0) on-curve (storage that belongs to the
// caller only changes its count).
class MWritableContour : public MContour
{
public:
    // Overwrites point `index` (plain-point storage drops the type).
    virtual void SetPoint(size_t index, const TOutlinePoint& point) = 0;
    virtual void Truncate(size_t count) = 0;
    virtual void Resize(size_t count) = 0;
    virtual void SetClosed(bool closed) = 0;
    // Adds a point at the end (some contours skip a repeated point or cannot grow).
    virtual void AppendPoint(const TOutlinePoint& point) = 0;
    // The outline-point storage, or null.
    virtual TOutlinePoint* OutlinePointData() = 0;
    // The plain-point storage, or null.
    virtual TPoint* PointData() = 0;

    // Appends all points of a view, converting between plain and outline points. A contour
    // that cannot grow is left unchanged. The closed flag is not touched.
    void AppendContour(const TContour& view);

    // --- Construction and simplification in place ---

    void Simplify(double areaTolerance);
    void SetToRegularPolygon(double x, double y, double radius, int32_t vertexCount);
    void SetToRoundedSegment(double x1, double y1, double x2, double y2, double width, double cornerRadius);
    void AppendRoundCap(const TPoint& centre, const TPoint& start, const TPoint& end, bool appendStart);
    void AppendArc(double centreX, double centreY, const TPointFP& startVector, const TPointFP& endVector, double radius,
                   bool appendStart, bool halfTurn, bool direction);

protected:
    MWritableContour() = default;
    MWritableContour(const MWritableContour&) = default;
    MWritableContour& operator=(const MWritableContour&) = default;
};

// A non-owning view of one contour: plain points or outline points, a count and a closed
// flag. Valid only while its source is unchanged.
class TContour final : public MContour
{
public:
    TContour() = default;
    TContour(const TPoint* points, size_t count, bool closed) : m_points(points), m_count(count), m_closed(closed) {}
    TContour(const TOutlinePoint* points, size_t count, bool closed) :
        m_points(points), m_count(count), m_closed(closed), m_hasTypes(true)
    {
    }
    TContour(const TContour&) = default;
    TContour& operator=(const TContour&) = default;

    TContour ContourAt(size_t) const override { return *this; }
    bool SupportsCurves() const override { return m_hasTypes; }
    size_t PointCount() const override { return m_count; }
    TOutlinePoint PointAt(size_t index) const override
    {
        return m_hasTypes ? static_cast<const TOutlinePoint*>(m_points)[index]
                          : TOutlinePoint(static_cast<const TPoint*>(m_points)[index]);
    }
    bool IsClosed() const override { return m_closed; }

    bool HasTypes() const { return m_hasTypes; }
    // The storage: outline points when HasTypes, else plain points.
    const TOutlinePoint* OutlinePoints() const { return m_hasTypes ? static_cast<const TOutlinePoint*>(m_points) : nullptr; }
    const TPoint* Points() const { return m_hasTypes ? nullptr : static_cast<const TPoint*>(m_points); }
    // Coordinates of point `index` without its type.
    TPoint XY(size_t index) const
    {
        return m_hasTypes ? static_cast<const TPoint&>(static_cast<const TOutlinePoint*>(m_points)[index])
                          : static_cast<const TPoint*>(m_points)[index];
    }
    TPointFP PointFP(size_t index) const { return TPointFP(XY(index)); }

private:
    const void* m_points = nullptr;
    size_t m_count = 0;
    bool m_closed = false;
    bool m_hasTypes = false;
};

} // namespace Galdrimon
