// Two-dimensional affine transforms.
//
// TTransform maps map units to display units, carries the extra transform of a projection
// and of georeferenced images, and places every drawn path, label and icon. It is a plain
// value of six doubles; no operation allocates and all arithmetic is in double precision.
#pragma once

#include "geometry/Point.h"
#include "geometry/Rect.h"

#include <cstdint>

namespace Galdrimon
{

class TDataInputStream;
class TDataOutputStream;
class TTransform3D;

// The parts of an affine transform found by TTransform::Decompose. Angles are in radians.
struct TTransformComponents
{
    double translationX = 0;
    double translationY = 0;
    double centreX = 0;
    double centreY = 0;
    double rotation = 0;
    double scaleX = 1;
    double scaleY = 1;
    double skewX = 0;
    double skewY = 0;
};

// A two-dimensional affine transform: the point (x, y) maps to
//   x' = a x + c y + tx
//   y' = b x + d y + ty
// Composition is named from the point of view of a transformed point: "A followed by B"
// applies A first, then B.
class TTransform
{
public:
    // The identity.
    constexpr TTransform() = default;
    constexpr TTransform(double aA, double aB, double aC, double aD, double aTx, double aTy)
        : a(aA), b(aB), c(aC), d(aD), tx(aTx), ty(aTy)
    {
    }
    // The two-dimensional part of a 4 x 4 matrix: a = m00, b = m10, c = m01, d = m11,
    // tx = m03, ty = m13.
    explicit TTransform(const TTransform3D& transform);

    // This becomes this followed by other.
    void Concat(const TTransform& other);
    // This becomes other followed by this.
    void Prepend(const TTransform& other);
    // Replaces the transform by its inverse. Throws 12 ("transform has no inverse") when the
    // determinant is exactly 0; the transform is then unchanged.
    void Invert();
    // This followed by a rotation of angle radians.
    void Rotate(double angle);
    // This followed by a scaling; nothing changes when either factor is exactly 0.
    void Scale(double scaleX, double scaleY);
    // This followed by a translation.
    void Translate(double x, double y);

    // Transforms an integer point in place. Each coordinate is rounded half away from zero;
    // results beyond the 32-bit range saturate to the nearest limit and a result that is not
    // a number gives 0.
    void TransformPoint(TPoint& point) const;
    // Transforms a point of doubles in place, without rounding.
    void TransformPointDouble(TPoint2<double>& point) const;
    // Replaces a rectangle by the bounding rectangle of its four transformed corners.
    void TransformRect(TRectFP& rect) const;
    // The same for an integer rectangle: each edge is rounded half away from zero and
    // saturates at the 32-bit limits.
    void TransformRect(TRect& rect) const;

    // True when all six coefficients are equal as doubles (a NaN is never equal).
    bool operator==(const TTransform& other) const
    {
        return a == other.a && b == other.b && c == other.c && d == other.d && tx == other.tx && ty == other.ty;
    }

    // Flags of the transform's kind: 2 when it translates; 4 when it scales, rotates or skews;
    // otherwise 1 when it reflects y alone. The identity gives 0.
    int Kind() const;
    // Splits the transform into a scale followed by a remainder: the transform becomes the
    // remainder, and the scale (scaleX, scaleY) followed by it equals the old transform.
    // Without rotation or skew the scales are |a| and |d| and a and d keep their signs.
    // Throws 12 when a rotated transform has a zero scale factor.
    void ExtractScale(double& scaleX, double& scaleY);
    // The point the transform leaves in place (the centre of a rotation), found from the
    // perpendicular bisectors of the movements of (0, 0), (1000, 1000) and (0, 1000);
    // (0, 0) when they are parallel.
    TPoint2<double> FixedPoint() const;
    // Translation, centre, rotation, scales and skews of the transform.
    TTransformComponents Decompose() const;

    // Reads and writes the six coefficients a, b, c, d, tx, ty as 8-byte IEEE doubles in the
    // stream's byte order.
    void Read(TDataInputStream& stream);
    void Write(TDataOutputStream& stream) const;

    double a = 1;
    double b = 0;
    double c = 0;
    double d = 1;
    double tx = 0;
    double ty = 0;
};

// A transform between from (fraction 0 or less) and to (fraction 1 or more): translation,
// scale and rotation of the change from one to the other are applied in part. Throws 12
// when from has no inverse.
TTransform InterpolateTransform(const TTransform& from, const TTransform& to, double fraction);

} // namespace Galdrimon
