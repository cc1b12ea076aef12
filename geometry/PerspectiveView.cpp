/*
 * Composes the matrices of a tilted map view and finds the map point under a target pixel. Set
 * grows one matrix step by step, keeping it first as the eye-space transform and then as the full
 * one down to pixels. UnprojectToMap depends on the inverse that Set stores.
 */
#include "geometry/PerspectiveView.h"

#include <algorithm>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;

} // namespace

void TPerspectiveTransform::Set(const TPerspectiveView& v)
{
    const double azimuth = std::clamp(v.azimuth, 0.0, 360.0) * KRadiansPerDegree;
    const double declination = std::clamp(v.declination, -90.0, 90.0) * KRadiansPerDegree;
    const double rotation = v.rotation * KRadiansPerDegree;
    full = inverseFull = view = inverseView = TTransform3D();

    TTransform3D m;
    if (v.flipY)
        m.Scale(1, -1, 1);
    m.Translate(-v.eyeX, -v.eyeY, -v.eyeZ);
    // A quarter turn makes height the eye's y and map y its negative z.
    m.RotateX(-1.5707963267948966);
    m.RotateY(azimuth);
    m.RotateX(-declination);
    if (rotation != 0)
        m.RotateZ(rotation);
    view = m;
    inverseView = m;
    inverseView.Invert();

    const double width = v.viewportMaxX - v.viewportMinX;
    const double height = v.viewportMaxY - v.viewportMinY;
    m.Scale(1, 1, -1);
    m.SetPerspective(v.fieldOfView, 1, 1.0, std::max(100.0, width));
    m.FlipVertically(0);
    m.Translate(1, 1, 1);
    // Width scales both axes; the next line centres the result vertically.
    m.Scale(width / 2, width / 2, 0.5);
    m.Translate(0, (height - width) / 2, 0);
    full = m;
    inverseFull = m;
    inverseFull.Invert();
}

TPointFP TPerspectiveTransform::UnprojectToMap(const TPointFP& point) const
{
    TPoint3D p0{point.x, point.y, 0};
    TPoint3D p1{point.x, point.y, 1};
    inverseFull.TransformPoint(p0);
    inverseFull.TransformPoint(p1);
    if (p1.z != p0.z)
    {
        // Depths z of 10 and -10 give t = -0.5, the middle of the line.
        const double t = p0.z / (p1.z - p0.z);
        return TPointFP(p0.x - (p1.x - p0.x) * t, p0.y - (p1.y - p0.y) * t);
    }
    return TPointFP(p0.x, 0);
}

} // namespace Galdrimon
