/*
 * Works directly on the six coefficients: the editing methods recompute them, and points and
 * rectangles pass through them in double precision, with integers rounded only at the end.
 * FixedPoint and Decompose go the other way and take a transform apart. InterpolateTransform ties
 * these together: it finds the change between two transforms with Invert and Concat, splits it
 * with Decompose and reapplies a fraction of its translation, scale and rotation, in that order.
 */
#include "geometry/Transform.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/Result.h"
#include "geometry/PerspectiveTransform.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

TTransform::TTransform(const TTransform3D& t)
    : a(t.m[0][0]), b(t.m[1][0]), c(t.m[0][1]), d(t.m[1][1]), tx(t.m[0][3]), ty(t.m[1][3])
{
}

void TTransform::Concat(const TTransform& o)
{
    // The results wait in locals because later products still need the old coefficients, and
    // because o may be this same object.
    const double na = a * o.a + b * o.c;
    const double nb = a * o.b + b * o.d;
    const double nc = c * o.a + d * o.c;
    const double nd = c * o.b + d * o.d;
    const double ntx = tx * o.a + ty * o.c + o.tx;
    const double nty = tx * o.b + ty * o.d + o.ty;
    a = na;
    b = nb;
    c = nc;
    d = nd;
    tx = ntx;
    ty = nty;
}

void TTransform::Prepend(const TTransform& other)
{
    TTransform t = other;
    t.Concat(*this);
    *this = t;
}

void TTransform::Invert()
{
    // Only an exact 0 is refused; a tiny determinant passes and gives very large coefficients.
    const double det = a * d - b * c;
    if (det == 0)
        throw TResult(KErrorNoInverse);
    // The new translation is the old one negated and passed through the inverse matrix: a = d = 2
    // with tx = 6 has determinant 4 and gives tx = -6 * 2 / 4 = -3.
    const TTransform inverse(d / det, -b / det, -c / det, a / det, (ty * c - tx * d) / det, (tx * b - ty * a) / det);
    *this = inverse;
}

void TTransform::Rotate(double angle)
{
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    // The turn is about the origin, so tx and ty turn too; a positive angle takes the x axis
    // towards the y axis.
    Concat(TTransform(cosine, sine, -sine, cosine, 0, 0));
}

void TTransform::Scale(double scaleX, double scaleY)
{
    // A zero factor would make the determinant 0 and a later Invert throw, so the whole call is
    // dropped, the other factor included.
    if (scaleX == 0 || scaleY == 0 || (scaleX == 1 && scaleY == 1))
        return;
    a *= scaleX;
    c *= scaleX;
    tx *= scaleX;
    b *= scaleY;
    d *= scaleY;
    ty *= scaleY;
}

void TTransform::Translate(double x, double y)
{
    tx += x;
    ty += y;
}

void TTransform::TransformPoint(TPoint& point) const
{
    const double x = point.x;
    const double y = point.y;
    point.x = RoundToInt32(a * x + c * y + tx);
    point.y = RoundToInt32(b * x + d * y + ty);
}

void TTransform::TransformPointDouble(TPoint2<double>& point) const
{
    const double x = point.x;
    const double y = point.y;
    point.x = a * x + c * y + tx;
    point.y = b * x + d * y + ty;
}

namespace
{

// The bounding rectangle of the four transformed corners of (x0, y0)-(x1, y1).
TRectFP TransformedBounds(const TTransform& t, double x0, double y0, double x1, double y1)
{
    TPoint2<double> corners[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    for (auto& p : corners)
        t.TransformPointDouble(p);
    TRectFP r;
    // Starting from a corner rather than from 0 keeps the origin out of the bounds. A mirrored
    // rectangle comes out ordered: scaling x by -1 turns 0..10 into -10..0.
    r.minX = r.maxX = corners[0].x;
    r.minY = r.maxY = corners[0].y;
    for (int i = 1; i < 4; i++)
    {
        r.minX = std::min(r.minX, corners[i].x);
        r.maxX = std::max(r.maxX, corners[i].x);
        r.minY = std::min(r.minY, corners[i].y);
        r.maxY = std::max(r.maxY, corners[i].y);
    }
    return r;
}

} // namespace

void TTransform::TransformRect(TRectFP& rect) const
{
    rect = TransformedBounds(*this, rect.minX, rect.minY, rect.maxX, rect.maxY);
}

void TTransform::TransformRect(TRect& rect) const
{
    const TRectFP r = TransformedBounds(*this, rect.minX, rect.minY, rect.maxX, rect.maxY);
    rect.minX = RoundToInt32(r.minX);
    rect.minY = RoundToInt32(r.minY);
    rect.maxX = RoundToInt32(r.maxX);
    rect.maxY = RoundToInt32(r.maxY);
}

int TTransform::Kind() const
{
    int kind = (tx != 0 || ty != 0) ? 2 : 0;
    // A reflection of y counts only with a = 1 and b = c = 0; together with a translation it gives
    // 3, while mirroring x gives 4.
    if (a != 1 || b != 0 || c != 0)
        kind |= 4;
    else if (d == -1)
        kind |= 1;
    else if (d != 1)
        kind |= 4;
    return kind;
}

void TTransform::ExtractScale(double& scaleX, double& scaleY)
{
    if (b == 0 && c == 0)
    {
        // The scale acts before the remainder, so tx and ty stay as they are: a = -2, d = 3 gives
        // scales 2 and 3 and leaves a = -1, d = 1.
        scaleX = std::fabs(a);
        scaleY = std::fabs(d);
        a = a >= 0 ? 1 : -1;
        d = d >= 0 ? 1 : -1;
        return;
    }

    // Rotate a copy so that its image of the x axis lies on the positive x axis: its a is
    // then the length of (a, b) and its d the determinant divided by that length.
    TTransform rotated = *this;
    rotated.Rotate(std::atan2(-b, a));
    // Skew is left out here and so stays in the remainder. For a = 0, b = 2, c = -3, d = 0 the
    // scales are 2 and 3 and the remainder is a quarter turn. Invert may throw, which is before
    // this object or the outputs change.
    TTransform remainder(rotated.a, 0, 0, rotated.d, 0, 0);
    remainder.Invert();
    remainder.Concat(*this);
    scaleX = rotated.a;
    scaleY = rotated.d;
    *this = remainder;
}

TPoint2<double> TTransform::FixedPoint() const
{
    TPoint2<double> p0{0, 0};
    TransformPointDouble(p0);
    // An unmoved probe point is already the answer, and its zero displacement would give no
    // bisector direction.
    if (p0.x == 0 && p0.y == 0)
        return p0;
    TPoint2<double> p1{1000, 1000};
    TransformPointDouble(p1);
    if (p1.x == 1000 && p1.y == 1000)
        return p1;
    TPoint2<double> p2{0, 1000};
    TransformPointDouble(p2);
    if (p2.x == 0 && p2.y == 1000)
        return p2;

    // The perpendicular bisector of the movement from s to t: a point on it and its
    // direction, half the perpendicular of the displacement.
    struct TLine
    {
        double x, y, dx, dy;
    };
    auto bisector = [](double sx, double sy, const TPoint2<double>& t) {
        const double ddx = t.x - sx;
        const double ddy = t.y - sy;
        return TLine{(sx + t.x) / 2, (sy + t.y) / 2, -ddy / 2, ddx / 2};
    };
    // A rotation centre is equally far from a point and its image, so it lies where two such
    // bisectors cross.
    const TLine first = bisector(0, 0, p0);
    TLine second = bisector(1000, 1000, p1);
    // Happens when the centre is on the line through the first two probes: a quarter turn about
    // (500, 500) gives x = 500 twice. The third probe lies off that line and gives y = 500.
    if (std::fabs(first.dx * second.dy - first.dy * second.dx) < 1e-4)
        second = bisector(0, 1000, p2);

    const double denominator = first.dx * second.dy - first.dy * second.dx;
    if (denominator == 0)
        return {0, 0};
    const double t = ((second.x - first.x) * second.dy - (second.y - first.y) * second.dx) / denominator;
    return {first.x + t * first.dx, first.y + t * first.dy};
}

TTransformComponents TTransform::Decompose() const
{
    TTransformComponents result;
    const double det = a * d - b * c;
    if (a != 0 || b != 0)
    {
        const double r = std::hypot(a, b);
        // a / r can exceed 1 by a rounding error, which would make acos give NaN.
        result.rotation = std::acos(std::clamp(a / r, -1.0, 1.0));
        // acos covers only 0 to pi, so the sign of b picks the direction: a = 0, b = -1 gives -pi
        // / 2.
        if (b < 0)
            result.rotation = -result.rotation;
        result.scaleX = r;
        // The determinant's sign goes here, so a reflection shows as a negative scaleY.
        result.scaleY = det / r;
        const double dot = a * c + b * d;
        result.skewX = (dot == 0 && r == 0) ? 0 : std::atan2(dot, r * r);
        result.skewY = 0;
    }
    else if (c != 0 || d != 0)
    {
        const double s = std::hypot(c, d);
        result.rotation = d >= 0 ? M_PI / 2 - std::acos(std::clamp(-c / s, -1.0, 1.0))
                                 : M_PI / 2 + std::acos(std::clamp(c / s, -1.0, 1.0));
        result.scaleX = det / s;
        result.scaleY = s;
        result.skewX = 0;
        const double dot = a * c + b * d;
        result.skewY = (dot == 0 && s == 0) ? 0 : std::atan2(dot, s * s);
    }

    const TPoint2<double> centre = FixedPoint();
    result.centreX = centre.x;
    result.centreY = centre.y;

    TTransform copy = *this;
    if (result.rotation != 0)
    {
        // Turns the copy back about the centre, so a pure rotation ends with translation 0, apart
        // from rounding.
        copy.Translate(-centre.x, -centre.y);
        copy.Rotate(-result.rotation);
        copy.Translate(centre.x, centre.y);
    }
    // Undoing the scale divides the translation too, so translationX and translationY are in units
    // from before the scale. InterpolateTransform must therefore add them before it scales.
    const double inverseScaleX = 1 / result.scaleX;
    const double inverseScaleY = 1 / result.scaleY;
    if (inverseScaleX != 0 && inverseScaleY != 0)
        copy.Scale(inverseScaleX, inverseScaleY);
    result.translationX = copy.tx;
    result.translationY = copy.ty;
    return result;
}

void TTransform::Read(TDataInputStream& stream)
{
    // Filled aside so that a read that throws leaves this transform unchanged.
    TTransform t;
    t.a = stream.ReadDouble();
    t.b = stream.ReadDouble();
    t.c = stream.ReadDouble();
    t.d = stream.ReadDouble();
    t.tx = stream.ReadDouble();
    t.ty = stream.ReadDouble();
    *this = t;
}

void TTransform::Write(TDataOutputStream& stream) const
{
    for (double value : {a, b, c, d, tx, ty})
        stream.WriteDouble(value);
}

TTransform InterpolateTransform(const TTransform& from, const TTransform& to, double fraction)
{
    // The ends return exact copies and come before Invert, so they work even when from has no
    // inverse.
    if (fraction <= 0)
        return from;
    if (fraction >= 1)
        return to;

    // The change that, applied after from, gives to: the inverse of from followed by to.
    TTransform delta = from;
    delta.Invert();
    delta.Concat(to);
    const TTransformComponents parts = delta.Decompose();
    // A mirrored or collapsed change has no gradual path here; the result stays at from until
    // fraction reaches 1.
    if (parts.scaleX <= 0 || parts.scaleY <= 0)
        return from;

    TTransform result = from;
    result.tx += fraction * parts.translationX;
    result.ty += fraction * parts.translationY;
    if (parts.scaleX != 1 || parts.scaleY != 1)
    {
        // The reciprocal of the scale moves linearly, so a scale of 4 at fraction 0.5 gives 1 /
        // 0.625 = 1.6, not 2.5. With positive scales the divisor stays above 0.
        const double scaleX = 1 / ((1 / parts.scaleX - 1) * fraction + 1);
        const double scaleY = 1 / ((1 / parts.scaleY - 1) * fraction + 1);
        result.Scale(scaleX, scaleY);
    }
    if (parts.rotation != 0)
    {
        result.Translate(-parts.centreX, -parts.centreY);
        result.Rotate(fraction * parts.rotation);
        result.Translate(parts.centreX, parts.centreY);
    }
    return result;
}

} // namespace Galdrimon
