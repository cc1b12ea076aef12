/*
 * Checks the 4 by 4 transform used for perspective: the order in which operations combine, the
 * division by w, the projection set-up, inversion and the conversion to and from the flat
 * TTransform. Operations change the matrix in place, each applied after those already in it. A
 * call that is rejected or has no effect must leave the matrix exactly as it was, and the tests
 * compare it with a copy taken before.
 */
#include "geometry/PerspectiveTransform.h"

#include "base/Result.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace Galdrimon
{
namespace
{

// Compares bytes, which is stricter than comparing numbers: 0 and -0 differ here, so even a
// harmless rewrite of the matrix is noticed.
bool SameMatrix(const TTransform3D& a, const TTransform3D& b)
{
    return std::memcmp(a.m, b.m, sizeof a.m) == 0;
}

void ExpectNearIdentity(const TTransform3D& t)
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            EXPECT_NEAR(t.m[i][j], i == j ? 1 : 0, 1e-9) << i << "," << j;
}

// The point is taken by value because TransformPoint changes its argument in place.
TPoint3D Apply(const TTransform3D& t, TPoint3D p)
{
    t.TransformPoint(p);
    return p;
}

TEST(Transform3D, Concat_AppliesThisFirst)
{
    // The origin moves to (5,0,0) and is then turned to (0,5,0). In the other order it would end
    // at (5,0,0).
    TTransform3D t;
    t.Translate(5, 0, 0);
    t.RotateZ(M_PI / 2);
    const TPoint3D p = Apply(t, {0, 0, 0});
    EXPECT_NEAR(p.x, 0, 1e-12);
    EXPECT_NEAR(p.y, 5, 1e-12);

    TTransform3D x;
    x.RotateX(M_PI / 2);
    // The next two turns fix the signs: about X, y goes to z; about Y, x goes to -z.
    const TPoint3D px = Apply(x, {0, 1, 0});
    EXPECT_NEAR(px.z, 1, 1e-12);
    TTransform3D y;
    y.RotateY(M_PI / 2);
    const TPoint3D py = Apply(y, {1, 0, 0});
    EXPECT_NEAR(py.z, -1, 1e-12);
}

TEST(Transform3D, NoOpOperations_LeaveMatrixUnchanged)
{
    TTransform3D t;
    t.RotateZ(0.5);
    t.Translate(1, 2, 3);
    const TTransform3D before = t;
    // One zero factor makes the whole call a no-op, since a zero scale would flatten the matrix
    // for good.
    t.Scale(1, 1, 0);
    EXPECT_TRUE(SameMatrix(t, before));
    t.Translate(0, 0, 0);
    EXPECT_TRUE(SameMatrix(t, before));
    t.Scale(2, 3, 4);
    // Rotation and translation have determinant 1, so only 2 * 3 * 4 = 24 is left.
    EXPECT_NEAR(t.Determinant(), 24, 1e-12);
}

TEST(Transform3D, TransformPoint_DividesUnlessWIsZeroOrOne)
{
    TTransform3D t;
    // The point gets w = 2, so x = 2 becomes 1. With w = 0 there is nothing to divide by, and the
    // coordinates stay as they are.
    t.m[3][3] = 2;
    EXPECT_EQ(Apply(t, {2, 4, 6}).x, 1);
    t.m[3][3] = 1;
    EXPECT_EQ(Apply(t, {2, 4, 6}).x, 2);
    t.m[3][3] = 0;
    const TPoint3D undivided = Apply(t, {2, 4, 6});
    EXPECT_EQ(undivided.x, 2);
    EXPECT_EQ(undivided.y, 4);
    EXPECT_EQ(undivided.z, 6);
}

TEST(Transform3D, FlipVertically_ReflectsInLineY)
{
    TTransform3D t;
    t.FlipVertically(5);
    // Reflection in y = 5 gives 2 * 5 - 1 = 9.
    EXPECT_EQ(Apply(t, {0, 1, 0}).y, 9);
    TTransform3D zero;
    zero.FlipVertically(0);
    EXPECT_EQ(Apply(zero, {0, 3, 0}).y, -3);
}

TEST(Transform3D, SetPerspective_RejectsBadParameters)
{
    const struct
    {
        // NAN fails every ordered comparison, so a range check has to be written to reject it, not
        // merely to look for values that are too small or too large.
        double fieldOfView, aspect, nearDistance, farDistance;
    } bad[] = {{0, 1, 1, 10}, {60, 1, 10, 10}, {181, 1, 1, 10}, {60, 0, 1, 10}, {60, 1, 0, 10}, {60, 1, -1, 10}, {NAN, 1, 1, 10}};
    for (size_t i = 0; i < std::size(bad); i++)
    {
        SCOPED_TRACE(i);
        TTransform3D t;
        t.Translate(1, 2, 3);
        const TTransform3D before = t;
        EXPECT_EQ(t.SetPerspective(bad[i].fieldOfView, bad[i].aspect, bad[i].nearDistance, bad[i].farDistance),
                  KErrorInvalidArgument);
        EXPECT_TRUE(SameMatrix(t, before));
    }

    TTransform3D t;
    EXPECT_EQ(t.Frustum(1, 1, -1, 1, 1, 10), KErrorInvalidArgument);
    ASSERT_EQ(t.SetPerspective(90, 2, 1, 10), KErrorNone);
    // The near plane maps to z = -1 and the far plane to z = 1; the corner of the near plane
    // to x = 1 (left = -2, right = 2 at near 1 with aspect 2).
    EXPECT_NEAR(Apply(t, {0, 0, -1}).z, -1, 1e-12);
    EXPECT_NEAR(Apply(t, {0, 0, -10}).z, 1, 1e-12);
    EXPECT_NEAR(Apply(t, {2, 1, -1}).x, 1, 1e-12);
    EXPECT_NEAR(Apply(t, {2, 1, -1}).y, 1, 1e-12);
}

TEST(Transform3D, Invert_GivesInverseOrThrows)
{
    TTransform3D t;
    t.RotateX(0.3);
    t.RotateY(-0.7);
    t.Translate(10, -20, 5);
    t.Scale(2, 3, 0.5);
    ASSERT_EQ(t.SetPerspective(45, 1.5, 0.5, 100), KErrorNone);
    TTransform3D inverse = t;
    inverse.Invert();
    TTransform3D product = t;
    product.Concat(inverse);
    ExpectNearIdentity(product);

    TTransform3D singular;
    // Clearing one diagonal element of the identity empties a whole row, which makes the
    // determinant 0. The 7 makes any change to the matrix visible afterwards.
    singular.m[2][2] = 0;
    singular.m[0][1] = 7;
    const TTransform3D before = singular;
    EXPECT_EQ(singular.Determinant(), 0);
    EXPECT_EQ(CatchResult([&] { singular.Invert(); }), KErrorNoInverse);
    EXPECT_TRUE(SameMatrix(singular, before));
}

TEST(Transform3D, ConversionsWithTransform_KeepTheTwoDimensionalPart)
{
    const TTransform affine(3, 0.5, -4, 2, 10, 20);
    const TTransform3D t(affine);
    // The z scale becomes 5, not 1. The way back drops it, so only the flat part has to survive
    // the round trip.
    EXPECT_EQ(t.m[2][2], 5);
    EXPECT_EQ(t.m[3][3], 1);
    EXPECT_EQ(TTransform(t), affine);
}

} // namespace
} // namespace Galdrimon
