/*
 * Builds and applies the 4 x 4 matrices behind a tilted map view. An instance starts as the
 * identity or as a lifted 2D transform, and each later step is multiplied on the left, so steps
 * take effect in the order of the calls. Turns and projections reach the matrix through Concat,
 * while Translate and Scale edit its rows directly. Points then pass through TransformVector, and
 * TransformPoint adds the division by w.
 */
#include "geometry/PerspectiveTransform.h"

#include "base/Result.h"

#include <cmath>

namespace Galdrimon
{

namespace
{

// The determinant of the 3 x 3 matrix left when row r and column c are removed.
double Minor(const double (&m)[4][4], int r, int c)
{
    double s[3][3];
    for (int i = 0, si = 0; i < 4; i++)
    {
        if (i == r)
            continue;
        for (int j = 0, sj = 0; j < 4; j++)
        {
            if (j == c)
                continue;
            s[si][sj++] = m[i][j];
        }
        // The row index advances just for rows that are kept, as sj does for columns, so the nine
        // values close up: for r = 1, rows 0, 2 and 3 land in rows 0, 1 and 2.
        si++;
    }
    return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) - s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
           s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
}

} // namespace

TTransform3D::TTransform3D()
{
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            m[i][j] = i == j ? 1 : 0;
}

TTransform3D::TTransform3D(const TTransform& t)
{
    for (auto& row : m)
        for (double& value : row)
            value = 0;
    m[0][0] = t.a;
    m[0][1] = t.c;
    m[0][3] = t.tx;
    m[1][0] = t.b;
    m[1][1] = t.d;
    m[1][3] = t.ty;
    m[2][2] = std::sqrt(t.a * t.a + t.c * t.c);
    m[3][3] = 1;
}

// Columns of this matrix are rewritten while other is still being read, so other has to be a
// separate object.
void TTransform3D::Concat(const TTransform3D& other)
{
    // Each column of this, read as a homogeneous vector, is replaced by other applied to it.
    for (int column = 0; column < 4; column++)
        other.TransformVector(m[0][column], m[1][column], m[2][column], m[3][column]);
}

void TTransform3D::TransformVector(double& x, double& y, double& z, double& w) const
{
    const double v[4] = {x, y, z, w};
    // Results are gathered here and written back at the end, since each row needs the old x, y, z
    // and w.
    double r[4];
    for (int row = 0; row < 4; row++)
        r[row] = m[row][0] * v[0] + m[row][1] * v[1] + m[row][2] * v[2] + m[row][3] * v[3];
    x = r[0];
    y = r[1];
    z = r[2];
    w = r[3];
}

void TTransform3D::TransformPoint(TPoint3D& point) const
{
    double w = 1;
    TransformVector(point.x, point.y, point.z, w);
    if (w != 0 && w != 1)
    {
        point.x /= w;
        point.y /= w;
        point.z /= w;
    }
}

void TTransform3D::TransformPoint2D(TPointFP& point) const
{
    TPoint3D p{point.x, point.y, 0};
    TransformPoint(p);
    point = TPointFP(p.x, p.y);
}

void TTransform3D::Translate(double x, double y, double z)
{
    if (x == 0 && y == 0 && z == 0)
        return;
    // Adding the translation times row 3 to rows 0 to 2 is the product with a translation.
    for (int column = 0; column < 4; column++)
    {
        m[0][column] += x * m[3][column];
        m[1][column] += y * m[3][column];
        m[2][column] += z * m[3][column];
    }
}

void TTransform3D::Scale(double x, double y, double z)
{
    // A zero factor would flatten the matrix and leave it without an inverse, so such a call
    // changes nothing, not even along the other axes.
    if (x == 0 || y == 0 || z == 0 || (x == 1 && y == 1 && z == 1))
        return;
    for (int column = 0; column < 4; column++)
    {
        m[0][column] *= x;
        m[1][column] *= y;
        m[2][column] *= z;
    }
}

namespace
{

// The rotation by angle in the plane of axes p and q, turning p towards q.
TTransform3D PlaneRotation(int p, int q, double angle)
{
    TTransform3D r;
    const double cosine = std::cos(angle);
    const double sine = std::sin(angle);
    r.m[p][p] = cosine;
    r.m[p][q] = -sine;
    r.m[q][p] = sine;
    r.m[q][q] = cosine;
    return r;
}

} // namespace

void TTransform3D::RotateX(double angle)
{
    Concat(PlaneRotation(1, 2, angle));
}

void TTransform3D::RotateY(double angle)
{
    // The axes are given as z, x rather than x, z, which keeps the turn right-handed about y.
    Concat(PlaneRotation(2, 0, angle));
}

void TTransform3D::RotateZ(double angle)
{
    Concat(PlaneRotation(0, 1, angle));
}

void TTransform3D::FlipVertically(double h)
{
    // The line y = h is moved to 0, mirrored and moved back: with h = 100, y = 30 becomes -70,
    // then 70, then 170.
    Translate(0, -h, 0);
    Scale(1, -1, 1);
    if (h != 0)
        Translate(0, h, 0);
}

uint32_t TTransform3D::SetPerspective(double fieldOfView, double aspect, double nearDistance, double farDistance)
{
    // Written so that NaN parameters fail the tests too.
    if (!(fieldOfView > 0 && fieldOfView <= 180 && nearDistance > 0 && farDistance > 0 && aspect > 0 &&
          nearDistance < farDistance))
        return KErrorInvalidArgument;
    const double bottom = -nearDistance * std::tan(fieldOfView / 2 * M_PI / 180);
    const double top = -bottom;
    const double left = bottom * aspect;
    const double right = -left;
    if (!(left < right && bottom < top))
        return KErrorInvalidArgument;
    return Frustum(left, right, bottom, top, nearDistance, farDistance);
}

uint32_t TTransform3D::Frustum(double left, double right, double bottom, double top, double nearDistance,
                               double farDistance)
{
    if (!(left < right && bottom < top && nearDistance < farDistance && nearDistance > 0 && farDistance > 0))
        return KErrorInvalidArgument;
    TTransform3D f;
    f.m[0][0] = 2 * nearDistance / (right - left);
    f.m[0][2] = (right + left) / (right - left);
    f.m[1][1] = 2 * nearDistance / (top - bottom);
    f.m[1][2] = (top + bottom) / (top - bottom);
    f.m[2][2] = -(farDistance + nearDistance) / (farDistance - nearDistance);
    f.m[2][3] = -2 * farDistance * nearDistance / (farDistance - nearDistance);
    // This makes w' equal to -z, so the later division shrinks things by their distance along the
    // negative z axis. Depth runs from -1 at near to 1 at far: for distances 1 and 3, z = -3 gives
    // z' = 6 - 3 = 3 and w' = 3.
    f.m[3][2] = -1;
    f.m[3][3] = 0;
    Concat(f);
    return KErrorNone;
}

double TTransform3D::Determinant() const
{
    double det = 0;
    for (int column = 0; column < 4; column++)
    {
        const double cofactor = ((column & 1) ? -1 : 1) * Minor(m, 0, column);
        det += m[0][column] * cofactor;
    }
    return det;
}

void TTransform3D::Invert()
{
    const double det = Determinant();
    if (det == 0)
        throw TResult(KErrorNoInverse);
    // Minor still reads m, so the result is built apart; writing to [column][row] does the
    // transposing.
    TTransform3D inverse;
    // The inverse is the transposed matrix of cofactors divided by the determinant.
    for (int row = 0; row < 4; row++)
        for (int column = 0; column < 4; column++)
            inverse.m[column][row] = (((row + column) & 1) ? -1 : 1) * Minor(m, row, column) / det;
    *this = inverse;
}

} // namespace Galdrimon
