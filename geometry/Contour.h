// Owning and caller-storage contours.
//
// CContour: outline points with curve kinds, growable; a new one is empty and open.
// COnCurveContour: plain points, growable.
// TSimpleContourData: plain points in a caller-owned array; it never allocates.
// TWritableContour: a handle forwarding to another writable contour.
// TFixedSizeContour<N, 1>: N outline points held inline, always closed.
#pragma once

#include "geometry/Path.h"

#include <array>
#include <cstddef>
#include <vector>

namespace Galdrimon
{

class TDataInputStream;

// A growable vector of points of type TPointType (TPoint or TOutlinePoint) and a closed
// flag. Growing past the available memory throws std::bad_alloc (result code 2).
template <class TPointType>
class CContourBase : public MWritableContour
{
public:
    TContour ContourAt(size_t) const override { return TContour(m_points.data(), m_points.size(), m_closed); }
    size_t PointCount() const override { return m_points.size(); }
    TOutlinePoint PointAt(size_t index) const override { return TOutlinePoint(m_points[index]); }
    bool IsClosed() const override { return m_closed; }
    void SetPoint(size_t index, const TOutlinePoint& point) override { m_points[index] = TPointType(point); }
    void Truncate(size_t count) override { m_points.resize(count); }
    void Resize(size_t count) override { m_points.resize(count); }
    void SetClosed(bool closed) override { m_closed = closed; }

    const std::vector<TPointType>& Points() const { return m_points; }
    std::vector<TPointType>& Points() { return m_points; }
    void Reserve(size_t count) { m_points.reserve(count); }
    // Removes every point; the closed flag stays.
    void Clear() { m_points.clear(); }

protected:
    CContourBase() = default;
    CContourBase(const CContourBase&) = default;
    CContourBase(CContourBase&&) noexcept = default;
    CContourBase& operator=(const CContourBase&) = default;
    CContourBase& operator=(CContourBase&&) noexcept = default;

    std::vector<TPointType> m_points;
    bool m_closed = false;
};

// A contour of outline points.
class CContour : public CContourBase<TOutlinePoint>
{
public:
    CContour() = default;
    CContour(const CContour&) = default;
    CContour(CContour&&) noexcept = default;
    CContour& operator=(const CContour&) = default;
    CContour& operator=(CContour&&) noexcept = default;
    // A copy of any contour's points and closed flag.
    explicit CContour(const MContour& contour);
    // Reads one contour in the compact contour encoding. Throws 10 for a corrupt varint and
    // the stream's end-of-data code when the data runs out.
    explicit CContour(TDataInputStream& stream);
    // A closed 13-point circle; centre in 64ths of a pixel, radius in pixels.
    CContour(const TPoint& centre, double radius);
    // A closed 13-point ellipse; centre in 64ths of a pixel, radii in pixels.
    CContour(const TPoint& centre, double radiusX, double radiusY, double rotation);
    // A closed rectangle with elliptical corners; corner in 64ths of a pixel, sizes in pixels.
    CContour(const TPoint& topLeft, double width, double height, double cornerRadiusX, double cornerRadiusY);

    void SetToCircle(double x, double y, double radius);
    // Direction modes: 0 the shorter way, 1 the other way, 2 increasing angle, 3 decreasing.
    void AppendEllipticalArc(const TPoint& centre, double radiusX, double radiusY, double rotation, double startAngle,
                             double endAngle, int32_t directionMode, bool appendStart);
    void AppendArcJoin(const TPoint& start, const TPoint& end, double radiusX, double radiusY, double rotation,
                       bool largeArc, bool sweep, bool appendStart);

    bool SupportsCurves() const override { return true; }
    // Appends the point unless it and the last point are both on-curve with equal x and y.
    void AppendPoint(const TOutlinePoint& point) override;
    TOutlinePoint* OutlinePointData() override { return m_points.data(); }
    TPoint* PointData() override { return nullptr; }
};

// A contour of plain (on-curve) points.
class COnCurveContour : public CContourBase<TPoint>
{
public:
    COnCurveContour() = default;
    COnCurveContour(const COnCurveContour&) = default;
    COnCurveContour(COnCurveContour&&) noexcept = default;
    COnCurveContour& operator=(const COnCurveContour&) = default;
    COnCurveContour& operator=(COnCurveContour&&) noexcept = default;

    bool SupportsCurves() const override { return false; }
    // Appends the point unless its x and y equal the last point's.
    void AppendPoint(const TOutlinePoint& point) override;
    TOutlinePoint* OutlinePointData() override { return nullptr; }
    TPoint* PointData() override { return m_points.data(); }
};

// A contour over a caller-owned array of plain points. It never allocates: AppendPoint does
// nothing, and Resize only sets the count, so the array must hold that many points.
class TSimpleContourData : public MWritableContour
{
public:
    TSimpleContourData() = default;
    TSimpleContourData(TPoint* points, size_t count, bool closed = false) : m_points(points), m_count(count), m_closed(closed) {}
    TSimpleContourData(const TSimpleContourData&) = default;
    TSimpleContourData& operator=(const TSimpleContourData&) = default;

    TContour ContourAt(size_t) const override { return TContour(m_points, m_count, m_closed); }
    bool SupportsCurves() const override { return false; }
    size_t PointCount() const override { return m_count; }
    TOutlinePoint PointAt(size_t index) const override { return TOutlinePoint(m_points[index]); }
    bool IsClosed() const override { return m_closed; }
    void SetPoint(size_t index, const TOutlinePoint& point) override { m_points[index] = point; }
    void Truncate(size_t count) override { m_count = count; }
    void Resize(size_t count) override { m_count = count; }
    void SetClosed(bool closed) override { m_closed = closed; }
    void AppendPoint(const TOutlinePoint&) override {}
    TOutlinePoint* OutlinePointData() override { return nullptr; }
    TPoint* PointData() override { return m_points; }

private:
    TPoint* m_points = nullptr;
    size_t m_count = 0;
    bool m_closed = false;
};

// A handle that forwards every operation to a target writable contour: the one given, or an
// embedded empty TSimpleContourData (which ignores appends) when none is.
class TWritableContour : public MWritableContour
{
public:
    TWritableContour() = default;
    explicit TWritableContour(MWritableContour& target) : m_target(&target) {}
    TWritableContour(const TWritableContour& other) : m_target(other.m_target == &other.m_empty ? &m_empty : other.m_target) {}
    TWritableContour& operator=(const TWritableContour& other)
    {
        m_target = other.m_target == &other.m_empty ? &m_empty : other.m_target;
        return *this;
    }

    TContour ContourAt(size_t index) const override { return m_target->ContourAt(index); }
    bool SupportsCurves() const override { return m_target->SupportsCurves(); }
    size_t PointCount() const override { return m_target->PointCount(); }
    TOutlinePoint PointAt(size_t index) const override { return m_target->PointAt(index); }
    bool IsClosed() const override { return m_target->IsClosed(); }
    void SetPoint(size_t index, const TOutlinePoint& point) override { m_target->SetPoint(index, point); }
    void Truncate(size_t count) override { m_target->Truncate(count); }
    void Resize(size_t count) override { m_target->Resize(count); }
    void SetClosed(bool closed) override { m_target->SetClosed(closed); }
    void AppendPoint(const TOutlinePoint& point) override { m_target->AppendPoint(point); }
    TOutlinePoint* OutlinePointData() override { return m_target->OutlinePointData(); }
    TPoint* PointData() override { return m_target->PointData(); }

private:
    TSimpleContourData m_empty;
    MWritableContour* m_target = &m_empty;
};

// A closed contour of N outline points held inline (N is 3 or 4). The second parameter is
// the number of contours, always 1.
template <size_t N, size_t M = 1>
class TFixedSizeContour : public MContour
{
    static_assert(M == 1, "a fixed-size contour holds one contour");

public:
    TFixedSizeContour() = default;
    TFixedSizeContour(const std::array<TOutlinePoint, N>& points) : m_points(points) {}

    TContour ContourAt(size_t) const override { return TContour(m_points.data(), N, true); }
    bool SupportsCurves() const override { return true; }
    size_t PointCount() const override { return N; }
    TOutlinePoint PointAt(size_t index) const override { return m_points[index]; }
    bool IsClosed() const override { return true; }

    TOutlinePoint& operator[](size_t index) { return m_points[index]; }
    const TOutlinePoint& operator[](size_t index) const { return m_points[index]; }

private:
    std::array<TOutlinePoint, N> m_points{};
};

} // namespace Galdrimon
