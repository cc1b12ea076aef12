// The 4 x 4 homogeneous transform of the perspective map view.
#pragma once

#include "geometry/Point.h"
#include "geometry/Transform.h"

namespace Galdrimon
{

// A point of three doubles, transformed by TTransform3D.
struct TPoint3D
{
    double x = 0;
    double y = 0;
    double z = 0;
};

// A 4 x 4 homogeneous matrix, row-major (m[row][column]). Points are column vectors:
// (x, y, z, 1) maps to x' = m00 x + m01 y + m02 z + m03, and likewise for y' (row 1),
// z' (row 2) and w' (row 3). Every composing operation makes this transform "this followed
// by" the new one (the new matrix multiplied on the left). A plain value; nothing allocates.
class TTransform3D
{
public:
    // The identity.
    TTransform3D();
    // The 3D form of an affine transform: the 2D coefficients in rows 0 and 1, z scaled by
    // the length of (a, c) (the first row of the 2D transform).
    explicit TTransform3D(const TTransform& transform);

    // This followed by other: the matrix product other x this.
    void Concat(const TTransform3D& other);
    // Applies the matrix to a homogeneous vector in place.
    void TransformVector(double& x, double& y, double& z, double& w) const;
    // Transforms a point in place; x, y and z are divided by w' unless w' is 0 or 1.
    void TransformPoint(TPoint3D& point) const;
    // Transforms the point (x, y, 0) and keeps its x and y.
    void TransformPoint2D(TPointFP& point) const;
    // This followed by a translation; nothing changes when all three are 0.
    void Translate(double x, double y, double z);
    // This followed by a scaling; nothing changes when any factor is 0.
    void Scale(double x, double y, double z);
    // This followed by a rotation of angle radians about the x, y or z axis.
    void RotateX(double angle);
    void RotateY(double angle);
    void RotateZ(double angle);
    // This followed by a reflection in the line y = h (y' = 2h - y).
    void FlipVertically(double h);
    // This followed by the perspective projection of a vertical field of view in degrees
    // (more than 0, at most 180), an aspect ratio and near and far distances
    // (0 < near < far). Returns 15 ("invalid function parameter"), leaving the matrix
    // unchanged, when a parameter is out of range; otherwise 0.
    uint32_t SetPerspective(double fieldOfView, double aspect, double nearDistance, double farDistance);
    // This followed by the perspective frustum with the given clipping planes. Returns 15,
    // leaving the matrix unchanged, unless left < right, bottom < top and 0 < near < far.
    uint32_t Frustum(double left, double right, double bottom, double top, double nearDistance, double farDistance);
    // Replaces the matrix by its inverse (adjugate over determinant). Throws 12 ("transform
    // has no inverse") when the determinant is exactly 0; the matrix is then unchanged.
    void Invert();
    // The determinant of the whole matrix.
    double Determinant() const;

    double m[4][4];
};

} // namespace Galdrimon
