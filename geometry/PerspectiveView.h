// The camera of a tilted map view: where the eye is above the flat map surface (pixels), in
// which direction it looks, and the matrices that take map-surface points to the pixels of
// the target the view is drawn on and back.
#pragma once

#include "geometry/PerspectiveTransform.h"
#include "geometry/Point.h"

namespace Galdrimon
{

struct TPerspectiveView
{
    // Pixels of the map surface; z is the height above it.
    double eyeX = 0;
    double eyeY = 0;
    double eyeZ = 0;
    // Degrees: azimuth clamped to 0..360, declination to -90..90; rotation about the view
    // axis, not clamped.
    double azimuth = 0;
    double declination = 0;
    double rotation = 0;
    // Degrees; a value out of range leaves the projection out.
    double fieldOfView = 30;
    // Pixels of the target.
    double viewportMinX = 0;
    double viewportMinY = 0;
    double viewportMaxX = 0;
    double viewportMaxY = 0;
    bool flipY = false;
};

class TPerspectiveTransform
{
public:
    // Builds the four matrices for the view.
    void Set(const TPerspectiveView& view);
    // The point of the map surface (z = 0) that a target pixel shows: where the line through
    // the pixel at depths 0 and 1 meets the surface; (x at depth 0, 0) when that line is
    // parallel to it.
    TPointFP UnprojectToMap(const TPointFP& point) const;

    // Map surface to target pixels (with the perspective divide), and its inverse.
    TTransform3D full;
    TTransform3D inverseFull;
    // Map surface to eye space, and its inverse.
    TTransform3D view;
    TTransform3D inverseView;
};

} // namespace Galdrimon
