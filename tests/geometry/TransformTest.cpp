/*
 * Checks the affine transform: composition, inversion, mapping of points and rectangles, splitting
 * into parts, interpolation and serialization. A point maps to x' = a x + c y + tx and y' = b x +
 * d y + ty. Rotate, Scale, Translate and Concat act after what the transform already does, while
 * Prepend acts before it, and many expected values depend on that order. Results are compared
 * exactly where the arithmetic is exact, and within a tolerance where roots or trigonometry are
 * involved.
 */
#include "geometry/Transform.h"

#include "base/DataInputStream.h"
#include "base/DataOutputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace Galdrimon
{
namespace
{

// Gives the code thrown by the callable, or zero if it finishes, so failures can be checked as
// plain values.
uint32_t CodeOf(auto&& f)
{
    return CatchResult(f);
}

// Compares the six coefficients one by one, so a failure shows which of them differs. Chains of
// rotations about a distant point need a wider tolerance than the default.
void ExpectTransformNear(const TTransform& expected, const TTransform& actual, double tolerance = 1e-12)
{
    EXPECT_NEAR(expected.a, actual.a, tolerance);
    EXPECT_NEAR(expected.b, actual.b, tolerance);
    EXPECT_NEAR(expected.c, actual.c, tolerance);
    EXPECT_NEAR(expected.d, actual.d, tolerance);
    EXPECT_NEAR(expected.tx, actual.tx, tolerance);
    EXPECT_NEAR(expected.ty, actual.ty, tolerance);
}

// TransformPointDouble changes its argument in place; taking the point by value leaves the
// caller's copy alone.
TPoint2<double> Apply(const TTransform& t, TPoint2<double> p)
{
    t.TransformPointDouble(p);
    return p;
}

TEST(Transform, Concat_AppliesThisFirst)
{
    TTransform translation(1, 0, 0, 1, 5, 0);
    TTransform followed = translation;
    // The origin first moves to (5, 0) and the quarter turn then carries it to (0, 5).
    followed.Rotate(M_PI / 2);
    const TPoint2<double> p = Apply(followed, {0, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 5, 1e-12);

    TTransform rotation;
    rotation.Rotate(M_PI / 2);
    TTransform prepended = translation;
    // With the rotation first, the origin stays where it is and only the translation moves it, to
    // (5, 0).
    prepended.Prepend(rotation);
    const TPoint2<double> q = Apply(prepended, {0, 0});
    EXPECT_NEAR(q.x, 5, 1e-12);
    EXPECT_NEAR(q.y, 0, 1e-12);

    // A general pair: A followed by B maps every point as B(A(p)).
    const TTransform a(1.5, 0.25, -0.5, 2, 3, -4);
    const TTransform b(0.5, -1, 2, 0.75, -7, 11);
    TTransform ab = a;
    ab.Concat(b);
    // The three points are not on one line, so agreement on them fixes the whole affine map.
    for (TPoint2<double> p : {TPoint2<double>{0, 0}, TPoint2<double>{3, -2}, TPoint2<double>{-100, 250}})
    {
        const TPoint2<double> expected = Apply(b, Apply(a, p));
        const TPoint2<double> actual = Apply(ab, p);
        EXPECT_NEAR(expected.x, actual.x, 1e-9);
        EXPECT_NEAR(expected.y, actual.y, 1e-9);
    }
}

TEST(Transform, Invert_SingularThrowsAndKeepsTransform)
{
    // The determinant is 2 x 0 - 0 x 0 = 0. The transform must still hold its old values after the
    // throw.
    TTransform singular(2, 0, 0, 0, 1, 1);
    EXPECT_EQ(CodeOf([&] { singular.Invert(); }), KErrorNoInverse);
    EXPECT_EQ(singular, TTransform(2, 0, 0, 0, 1, 1));

    TTransform t(2, 0, 0, 4, 6, 8);
    t.Invert();
    // Exact comparison works because the scales are powers of two: the translation is -6 / 2 = -3
    // and -8 / 4 = -2.
    EXPECT_EQ(t, TTransform(0.5, 0, 0, 0.25, -3, -2));

    TTransform general(1.5, 0.25, -0.5, 2, 3, -4);
    TTransform inverse = general;
    inverse.Invert();
    // A transform followed by its inverse must give the identity, here with all coefficients in
    // play.
    general.Concat(inverse);
    ExpectTransformNear(TTransform(), general);
}

TEST(Transform, TransformPoint_RoundsHalfAwayFromZero)
{
    TPoint p(1, 1);
    TTransform(0.5, 0, 0, 0.5, 0, 0).TransformPoint(p);
    EXPECT_EQ(p, TPoint(1, 1));
    p = TPoint(1, 1);
    TTransform(-0.5, 0, 0, -0.5, 0, 0).TransformPoint(p);
    EXPECT_EQ(p, TPoint(-1, -1));
    p = TPoint(3, 5);
    // 3 + 0.49 = 3.49 gives 3, and 5 - 0.51 = 4.49 gives 4.
    TTransform(1, 0, 0, 1, 0.49, -0.51).TransformPoint(p);
    EXPECT_EQ(p, TPoint(3, 4));
}

TEST(Transform, TransformPoint_SaturatesOutOfRangeAndNaN)
{
    // Converting such doubles to 32-bit integers directly is undefined behaviour.
    TPoint p(1000, -1000);
    TTransform(1e10, 0, 0, 1e10, 0, 0).TransformPoint(p);
    EXPECT_EQ(p, TPoint(INT32_MAX, INT32_MIN));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    p = TPoint(1, 1);
    // A NaN result becomes 0 and an infinite one the nearest end of the range.
    TTransform(1, 0, 0, 1, nan, std::numeric_limits<double>::infinity()).TransformPoint(p);
    EXPECT_EQ(p, TPoint(0, INT32_MAX));

    TRect r(-10, -10, 10, 10);
    // Only x overflows, to the opposite ends of the range; y keeps its values.
    TTransform(1e300, 0, 0, 1, 0, 0).TransformRect(r);
    EXPECT_EQ(r, TRect(INT32_MIN, -10, INT32_MAX, 10));
}

// The result is the upright box around the four turned corners, not a turned rectangle. (10, 0)
// goes to about (7.07, 7.07), (0, 10) to (-7.07, 7.07) and (10, 10) to (0, 14.14).
TEST(Transform, TransformRect_BoundsOfRotatedCorners)
{
    TTransform rotation;
    rotation.Rotate(M_PI / 4);
    TRectFP r(0, 0, 10, 10);
    rotation.TransformRect(r);
    EXPECT_NEAR(r.minX, -10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(r.maxX, 10 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR(r.minY, 0, 1e-9);
    EXPECT_NEAR(r.maxY, 20 / std::sqrt(2.0), 1e-9);

    TRect ri(0, 0, 10, 10);
    // The integer form rounds those bounds to the nearest whole number, 7.07 to 7 and 14.14 to 14,
    // and does not widen them outwards.
    rotation.TransformRect(ri);
    EXPECT_EQ(ri, TRect(-7, 0, 7, 14));
}

TEST(Transform, Scale_ZeroFactorChangesNothing)
{
    TTransform t(1, 2, 3, 4, 5, 6);
    // One zero factor cancels the whole call, so y is not scaled by 3 either. The transform
    // therefore stays invertible.
    t.Scale(0, 3);
    EXPECT_EQ(t, TTransform(1, 2, 3, 4, 5, 6));
    t.Scale(2, 3);
    // Scaling acts on the output: a, c and tx are doubled, while b, d and ty are tripled.
    EXPECT_EQ(t, TTransform(2, 6, 6, 12, 10, 18));
}

TEST(Transform, Equality_NaNIsNeverEqual)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const TTransform t(nan, 0, 0, 1, 0, 0);
    // Comparing the object with itself shows that equality looks at the coefficients and takes no
    // shortcut through identity.
    EXPECT_FALSE(t == t);
}

// The kind is a sum of flags: 2 for a translation, 1 for a plain mirroring of y, and 4 for other
// changes to a, b, c or d. Mirroring x gives 4, not 1, and a skew with a translation gives 4 + 2 =
// 6.
TEST(Transform, Kind_Table)
{
    const struct
    {
        TTransform transform;
        int kind;
    } cases[] = {
        {TTransform(1, 0, 0, 1, 0, 0), 0}, {TTransform(1, 0, 0, 1, 3, 0), 2},  {TTransform(1, 0, 0, -1, 0, 0), 1},
        {TTransform(1, 0, 0, -1, 0, 10), 3}, {TTransform(2, 0, 0, 2, 0, 0), 4}, {TTransform(1, 0, 0, 2, 0, 0), 4},
        {TTransform(1, 0.5, 0, 1, 1, 0), 6}, {TTransform(-1, 0, 0, 1, 0, 0), 4},
    };
    for (size_t i = 0; i < std::size(cases); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(cases[i].transform.Kind(), cases[i].kind);
    }
}

TEST(Transform, ExtractScale_SplitsScaleFromRemainder)
{
    TTransform rotated(0, 3, -3, 0, 7, 8);
    double sx = 0;
    double sy = 0;
    // The x scale is the length of (a, b) and the y scale that of (c, d), both 3 here. The
    // remainder keeps the rotation and the translation.
    rotated.ExtractScale(sx, sy);
    EXPECT_NEAR(sx, 3, 1e-12);
    EXPECT_NEAR(sy, 3, 1e-12);
    ExpectTransformNear(TTransform(0, 1, -1, 0, 7, 8), rotated);

    TTransform axisAligned(-2, 0, 0, 3, 1, 1);
    axisAligned.ExtractScale(sx, sy);
    // Scales come out positive, so the sign of -2 stays in the remainder.
    EXPECT_EQ(sx, 2);
    EXPECT_EQ(sy, 3);
    EXPECT_EQ(axisAligned, TTransform(-1, 0, 0, 1, 1, 1));

    // The scale followed by the remainder is the original transform.
    const TTransform original(1.5, 0.25, -0.5, 2, 3, -4);
    TTransform remainder = original;
    remainder.ExtractScale(sx, sy);
    // The scale must be applied first; the other order would also scale the translation.
    TTransform rebuilt(sx, 0, 0, sy, 0, 0);
    rebuilt.Concat(remainder);
    ExpectTransformNear(original, rebuilt);

    // With c and d both zero, the y scale is zero and the remainder cannot be found by division.
    TTransform degenerate(0, 2, 0, 0, 0, 0);
    EXPECT_EQ(CodeOf([&] { degenerate.ExtractScale(sx, sy); }), KErrorNoInverse);
}

// Moves the centre to the origin, rotates and moves it back. The calls must stay in this order
// because each acts after the previous ones.
TTransform RotationAbout(double angle, double x, double y)
{
    TTransform t(1, 0, 0, 1, -x, -y);
    t.Rotate(angle);
    t.Translate(x, y);
    return t;
}

TEST(Transform, FixedPoint_CentreOfRotation)
{
    const TPoint2<double> centre = RotationAbout(0.3, 100, 50).FixedPoint();
    EXPECT_NEAR(centre.x, 100, 1e-6);
    EXPECT_NEAR(centre.y, 50, 1e-6);

    // Scaling keeps the origin in place. The identity keeps every point, and the origin is the
    // answer chosen for it.
    EXPECT_EQ(TTransform(2, 0, 0, 2, 0, 0).FixedPoint(), TPoint2<double>(0, 0));
    EXPECT_EQ(TTransform(1, 0, 0, 1, 0, 0).FixedPoint(), TPoint2<double>(0, 0));
    // A pure translation moves every point the same way: the bisectors are parallel.
    EXPECT_EQ(TTransform(1, 0, 0, 1, 5, 5).FixedPoint(), TPoint2<double>(0, 0));
}

TEST(Transform, Decompose_RotationScaleAndTranslation)
{
    // A rotation about a distant point has nonzero tx and ty, but these are reported as a centre,
    // leaving the translation parts at zero.
    const TTransformComponents rotation = RotationAbout(0.3, 100, 50).Decompose();
    EXPECT_NEAR(rotation.rotation, 0.3, 1e-12);
    EXPECT_NEAR(rotation.centreX, 100, 1e-6);
    EXPECT_NEAR(rotation.centreY, 50, 1e-6);
    EXPECT_NEAR(rotation.scaleX, 1, 1e-12);
    EXPECT_NEAR(rotation.scaleY, 1, 1e-12);
    EXPECT_NEAR(rotation.translationX, 0, 1e-6);
    EXPECT_NEAR(rotation.translationY, 0, 1e-6);

    const TTransformComponents negative = RotationAbout(-0.3, 0, 0).Decompose();
    EXPECT_NEAR(negative.rotation, -0.3, 1e-12);

    // Without a rotation there is no centre to explain the shift, so it is returned unchanged as
    // the translation.
    const TTransformComponents translation = TTransform(1, 0, 0, 1, 5, 7).Decompose();
    EXPECT_EQ(translation.rotation, 0);
    EXPECT_EQ(translation.translationX, 5);
    EXPECT_EQ(translation.translationY, 7);

    const TTransformComponents scale = TTransform(2, 0, 0.5, -3, 0, 0).Decompose();
    EXPECT_EQ(scale.scaleX, 2);
    EXPECT_EQ(scale.scaleY, -3);
    // The tangent of the skew is 1 / 4, equal to c / a = 0.5 / 2. The mirroring shows only in the
    // negative y scale.
    EXPECT_NEAR(scale.skewX, std::atan2(1.0, 4.0), 1e-12);

    // Only c and d set: the image of the x axis is zero.
    const TTransformComponents column = TTransform(0, 0, 0, 2, 0, 0).Decompose();
    EXPECT_NEAR(column.rotation, 0, 1e-12);
    EXPECT_EQ(column.scaleY, 2);
}

TEST(Transform, InterpolateTransform_PartOfTheChange)
{
    const TTransform identity;
    const TTransform scale(4, 0, 0, 4, 0, 0);
    // The reciprocal of the scale changes evenly, not the scale itself: halfway between 1 and 1 /
    // 4 is 0.625, and 1 / 0.625 = 1.6.
    ExpectTransformNear(TTransform(1.6, 0, 0, 1.6, 0, 0), InterpolateTransform(identity, scale, 0.5));
    EXPECT_EQ(InterpolateTransform(identity, scale, 0), identity);
    // A fraction above 1 stops at the target and gives it exactly.
    EXPECT_EQ(InterpolateTransform(identity, scale, 1.5), scale);

    // Translations change evenly: half of (10, -4) is (5, -2).
    ExpectTransformNear(TTransform(1, 0, 0, 1, 5, -2),
                        InterpolateTransform(identity, TTransform(1, 0, 0, 1, 10, -4), 0.5));
    // Half of the rotation keeps the same centre and halves the angle, so the path is an arc and
    // not a straight blend of coefficients.
    ExpectTransformNear(RotationAbout(0.2, 30, 40), InterpolateTransform(identity, RotationAbout(0.4, 30, 40), 0.5), 1e-9);

    // A reflection has a negative scale: no interpolation.
    EXPECT_EQ(InterpolateTransform(identity, TTransform(1, 0, 0, -1, 0, 0), 0.5), identity);

    // The change is measured relative to the first transform, so that one must have an inverse.
    EXPECT_EQ(CodeOf([&] { InterpolateTransform(TTransform(0, 0, 0, 0, 0, 0), scale, 0.5); }), KErrorNoInverse);
}

TEST(Transform, ReadWrite_SixBigEndianDoubles)
{
    const TTransform t(1.5, -2, 0.25, 3, 1e9, -7);
    CMemoryOutputStream output;
    TDataOutputStream writer(output);
    t.Write(writer);
    // Six doubles of 8 bytes each, with no header or padding.
    ASSERT_EQ(output.Data().size(), 48u);
    // 1.5 big-endian.
    EXPECT_EQ(output.Data()[0], 0x3F);
    EXPECT_EQ(output.Data()[1], 0xF8);

    TMemoryInputStream input(output.Data().data(), int64_t(output.Data().size()));
    TDataInputStream reader(input);
    TTransform read;
    read.Read(reader);
    EXPECT_EQ(read, t);

    // Twenty bytes hold two whole doubles and half of the third. Read must therefore collect all
    // six values before storing any of them, or the transform would be left partly changed.
    TMemoryInputStream truncated(output.Data().data(), 20);
    TDataInputStream truncatedReader(truncated);
    TTransform unchanged;
    EXPECT_EQ(CodeOf([&] { unchanged.Read(truncatedReader); }), KErrorEndOfData);
    EXPECT_EQ(unchanged, TTransform());
}

} // namespace
} // namespace Galdrimon
