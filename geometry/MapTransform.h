// The transform between map units and display coordinates of a map view.
#pragma once

#include <cstdint>

#include "geometry/Path.h"
#include "geometry/Transform.h"

namespace Galdrimon
{

// Map units to display coordinates in 64ths of a pixel (the forward transform) and back
// (the inverse), with the display scale and a thinning step for transforming whole contours
// quickly at small scales. Every change of the forward transform recomputes the inverse,
// the scale and the step; a change that leaves the forward transform without an inverse
// throws 12 (KErrorNoInverse) and leaves the object as it was before the change.
//
// Operations taking or giving display coordinates have a flag in64ths: when false the
// display values are whole pixels (multiplied by 64 on the way in, divided on the way out).
// Integer results are rounded half away from zero and saturate at the 32-bit limits.
// A plain value; not thread-safe while being changed.
class TMapTransform
{
public:
    // Both transforms start as the identity; a given forward transform is taken. shift is
    // the map's unit shift (2^shift map units make one metre).
    explicit TMapTransform(int32_t shift, const TTransform* forward = nullptr);
    // The same on an existing object; without a transform the forward transform is kept.
    void SetTransform(int32_t shift, const TTransform* forward = nullptr);
    // Recomputes the inverse, the pixels per unit and the thinning step from the forward
    // transform; throws 12, changing nothing, when it has no inverse.
    void Recompute();

    TPointFP MapToDisplayDouble(const TPointFP& point, bool in64ths) const;
    TPoint MapToDisplay(const TPoint& point, bool in64ths) const;
    TPointFP DisplayToMap(const TPointFP& point, bool in64ths) const;
    TPoint DisplayToMapInt(const TPoint& point, bool in64ths) const;
    // Bounding rectangles of the four transformed corners.
    TRect DisplayRectToMapRect(const TRect& rect, bool in64ths) const;
    TRectFP DisplayRectToMapRectDouble(const TRectFP& rect, bool in64ths) const;
    TRect MapRectToDisplayRect(const TRect& rect, bool in64ths) const;
    TRectFP MapRectToDisplayRectDouble(const TRectFP& rect, bool in64ths) const;
    // Transforms a contour of map units in place into display 64ths. With a thinning step
    // above 1, points within the step of the last kept point (in map units) are dropped
    // before being transformed; the first and last points, control points and the point
    // after a control point are always kept. Kept points are truncated toward zero.
    void TransformContour(MWritableContour& contour) const;

    // The view moves by a map-unit offset: a translation followed by the forward transform.
    void TranslateMap(double dx, double dy);
    void TranslateDisplay(double dx, double dy, bool in64ths);
    // The forward transform followed by a scaling (a factor of 0 changes nothing).
    void Zoom(double factor);
    // Rotates by angle radians and scales by factor about the display point (px, py), pixels.
    void RotateAndScaleAbout(double angle, double factor, double px, double py);
    // Sets the absolute rotation to angle radians about the display point (px, py), pixels.
    void SetRotationAbout(double angle, double px, double py);
    // The rotation of the forward transform in radians: the angle of the image of the unit
    // x vector; 0 when that image is (0, 0).
    double Rotation() const;

    const TTransform& Forward() const { return m_forward; }
    const TTransform& Inverse() const { return m_inverse; }
    int32_t ThinningStep() const { return m_step; }
    double PixelsPerUnit() const { return m_pixelsPerUnit; }
    int32_t Shift() const { return m_shift; }

private:
    // Applies a change of the forward transform; restores everything when the result has
    // no inverse.
    template <class F>
    void Change(F change);

    TTransform m_forward;
    TTransform m_inverse;
    int32_t m_step = 1;
    double m_pixelsPerUnit = 0;
    int32_t m_shift = 0;
};

} // namespace Galdrimon
