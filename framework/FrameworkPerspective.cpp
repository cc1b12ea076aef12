// The framework's perspective view: the settings, the camera built from them and the
// perspective context that drawing and conversions go through while perspective is on.
#include "framework/Framework.h"

#include "draw/Map.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/PerspectiveGraphicsContext.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;

// The camera record before the framework fills it in.
TPerspectiveView InitialView()
{
    TPerspectiveView view;
    view.declination = 30;
    view.fieldOfView = 22.5;
    view.viewportMaxX = 1;
    view.viewportMaxY = 1;
    return view;
}

// A setting that is not finite would make every matrix of the camera NaN: it is taken as
// its default.
double Finite(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// The field of view the projection can take.
double UsableFieldOfView(double degrees)
{
    return std::clamp(Finite(degrees, 22.5), 1.0, 179.0);
}

} // namespace

void CFramework::BuildPerspectiveView(TPerspectiveView& view, int32_t width, int32_t height)
{
    view = InitialView();
    TPerspectiveParam& p = m_perspectiveParam;
    // An explicit azimuth and position take effect once; their codes are not looked at.
    if (!p.autoAzimuth)
    {
        SetRotation(p.azimuthDegrees);
        p.autoAzimuth = true;
    }
    const double declinationSetting = Finite(p.declinationDegrees, 30);
    const double declination = std::clamp(declinationSetting, 1.0, 90.0);
    if (!p.autoPosition)
    {
        // A position that is no place on the earth (1e308 degrees) would move the view where
        // its centre has no degrees any more: it is not applied.
        if (IsPlaceOnEarth(p.positionLongitude, p.positionLatitude))
            Pan(p.positionLongitude, p.positionLatitude, KCoordTypeDegrees, m_map->Width() / 2,
                m_map->Height() / 2, KCoordTypeDisplay);
        p.autoPosition = true;
    }
    view.declination = std::clamp(declinationSetting, -90.0, 90.0);

    // The eye stands e display widths from the display centre. Without a height, e is
    // refined so that a straight-down camera at that distance shows the unit square filling
    // the view for the field of view in use.
    const double fieldOfView = UsableFieldOfView(p.fieldOfViewDegrees);
    double e = 2.613125929752753;
    const double heightInMeters = Finite(p.heightInMeters, 0);
    if (heightInMeters == 0)
        for (int i = 0; i < 3; i++)
        {
            TPerspectiveView test = InitialView();
            test.eyeX = 0.5;
            test.eyeY = 0.5;
            test.eyeZ = e;
            test.declination = 90;
            test.fieldOfView = fieldOfView;
            TPerspectiveTransform transform;
            transform.Set(test);
            TPointFP corner(1, 1);
            transform.full.TransformPoint2D(corner);
            e *= corner.x * corner.x;
        }
    const double d = declination * KRadiansPerDegree;
    view.eyeX = width * 0.5;
    view.eyeY = height * 0.5 + std::cos(d) * width * e;
    view.eyeZ = std::sin(d) * width * e;
    if (heightInMeters > 0)
        view.eyeZ = heightInMeters * m_map->Transform().PixelsPerUnit();
    view.rotation = Finite(p.rotationDegrees, 0);
    view.fieldOfView = fieldOfView;
    view.azimuth = 0;
    view.viewportMinX = 0;
    view.viewportMinY = 0;
    view.viewportMaxX = width;
    view.viewportMaxY = height;
    view.flipY = false;
}

std::unique_ptr<CPerspectiveGraphicsContext> CFramework::MakePerspectiveContext(
    C32BitColorBitmapGraphicsContext& target)
{
    TPerspectiveView view;
    BuildPerspectiveView(view, m_map->Width(), m_map->Height());
    return std::make_unique<CPerspectiveGraphicsContext>(target, view);
}

void CFramework::SetPerspective(bool on)
{
    if (on == m_perspective)
        return;
    m_perspective = on;
    ViewChanged();
}

void CFramework::SetPerspective(const TPerspectiveParam& param)
{
    m_perspective = true;
    m_perspectiveParam = param;
    // The old context stays until the notification has gone out.
    std::unique_ptr<CPerspectiveGraphicsContext> old = MakePerspectiveContext(*m_bitmapContext);
    std::swap(old, m_perspectiveContext);
    ViewChanged();
}

} // namespace Galdrimon
