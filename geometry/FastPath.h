// Storage-reusing paths for the stroker, which builds outlines again and again: the vectors
// keep their storage across Clear (trimmed only above 16384 points and 1024 contours) and
// appends overwrite slots beyond the counts in use before growing.
#pragma once

#include "geometry/Path.h"
#include "geometry/Transform.h"

#include <vector>

namespace Galdrimon
{

// A path of outline-point contours with reusable storage. As a writable contour it acts on
// its last contour, so a contour must be begun (BeginContour) before any point is written.
// The contour queries of MContour read contour 0 (through ContourAt), so run them on the
// views that ContourAt gives rather than on the path itself.
class CFastPath : public MWritableContour
{
public:
    // The point and contour-record counts above which Clear gives storage back.
    static constexpr size_t KKeptPoints = 16384;
    static constexpr size_t KKeptContours = 1024;

    size_t ContourCount() const override { return m_contourCount; }
    TContour ContourAt(size_t index) const override;
    bool SupportsCurves() const override { return true; }
    size_t PointCount() const override;
    TOutlinePoint PointAt(size_t index) const override;
    bool IsClosed() const override;
    void SetPoint(size_t index, const TOutlinePoint& point) override;
    void Truncate(size_t count) override { Resize(count); }
    void Resize(size_t count) override;
    void SetClosed(bool closed) override;
    void AppendPoint(const TOutlinePoint& point) override;
    TOutlinePoint* OutlinePointData() override;
    TPoint* PointData() override { return nullptr; }

    // Empties the path, keeping storage up to the limits above.
    void Clear();
    // Starts a new, empty contour.
    void BeginContour(bool closed);
    // Transforms every point of every contour in place (rounded half away from zero).
    void TransformPoints(const TTransform& transform);

    size_t PointCapacity() const { return m_points.size(); }
    size_t ContourCapacity() const { return m_contours.size(); }

private:
    struct TContourRecord
    {
        size_t first = 0;
        size_t count = 0;
        bool closed = false;
    };

    TContourRecord& Last() { return m_contours[m_contourCount - 1]; }
    const TContourRecord& Last() const { return m_contours[m_contourCount - 1]; }

    std::vector<TOutlinePoint> m_points;
    size_t m_pointCount = 0;
    std::vector<TContourRecord> m_contours;
    size_t m_contourCount = 0;
};

// The result of stroking: the outline and a work path, both filled by the stroker. As a
// path it shows the outline.
class CEnvelope : public MPath
{
public:
    size_t ContourCount() const override { return m_outline.ContourCount(); }
    TContour ContourAt(size_t index) const override { return m_outline.ContourAt(index); }
    bool SupportsCurves() const override { return true; }

    CFastPath& Outline() { return m_outline; }
    const CFastPath& Outline() const { return m_outline; }
    CFastPath& WorkPath() { return m_work; }

private:
    CFastPath m_outline;
    CFastPath m_work;
};

} // namespace Galdrimon
