#include "geometry/SimplifyPointsByArea.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

double TriangleArea(const TPoint& a, const TPoint& b, const TPoint& c)
{
    const double abx = double(b.x) - a.x, aby = double(b.y) - a.y;
    const double acx = double(c.x) - a.x, acy = double(c.y) - a.y;
    return std::fabs(abx * acy - aby * acx) / 2;
}

template <class P>
size_t SimplifyByArea(P* points, size_t count, bool closed, double tolerance)
{
    if (count < 3)
        return count;
    double sum = 0;
    size_t written = 0;
    if (closed)
    {
        // A last point that repeats the first closes the contour again: it is the first
        // point. Taken as a point of its own, it would be the first reference, so that the
        // first point (a triangle of no area) and then itself (closing on the first) were
        // both dropped, and a rectangle starting at a corner lost that corner.
        if (TPoint(points[count - 1]) == TPoint(points[0]))
            count--;
        P reference = points[count - 1];
        // The last triangle closes on the original first point: by then its place may hold
        // a kept point, which would make that triangle degenerate.
        const P first = points[0];
        for (size_t i = 0; i < count; i++)
        {
            const P& next = i + 1 < count ? points[i + 1] : first;
            sum += TriangleArea(reference, points[i], next);
            if (sum >= tolerance)
            {
                reference = points[i];
                points[written++] = reference;
                sum = 0;
            }
        }
        return written;
    }
    P reference = points[0];
    written = 1;
    for (size_t i = 1; i + 1 < count; i++)
    {
        sum += TriangleArea(reference, points[i], points[i + 1]);
        if (sum >= tolerance)
        {
            reference = points[i];
            points[written++] = reference;
            sum = 0;
        }
    }
    points[written++] = points[count - 1];
    return written;
}

} // namespace

size_t SimplifyPointsByArea(TPoint* points, size_t count, bool closed, double tolerance)
{
    return SimplifyByArea(points, count, closed, tolerance);
}

size_t SimplifyOutlinePointsByArea(TOutlinePoint* points, size_t count, bool closed, double tolerance)
{
    return SimplifyByArea(points, count, closed, tolerance);
}

} // namespace Galdrimon
