// Contours built from circular and elliptical arcs, regular polygons and rounded shapes.
// Arcs are cubic Bezier parts of at most a quarter turn: on-curve points with pairs of cubic
// control points between them. Three placements of the control points are used: the
// circle constant (quarter circles), the integer constant 565/1024 (round caps) and the
// angle formula 4/3 tan(theta/4) (elliptical arcs and joins).
#include <algorithm>
#include <cmath>

#include "geometry/Contour.h"

namespace Galdrimon
{

namespace
{

constexpr double KPi = 3.141592653589793;
constexpr double KCircleConstant = 0.551915024494;
constexpr double KArcEpsilon = 0.00001;

// One step of 2 pi into [-pi, pi].
double Reduced(double angle)
{
    if (angle > KPi)
        return angle - 2 * KPi;
    if (angle < -KPi)
        return angle + 2 * KPi;
    return angle;
}

// The control factor of a circular arc part of theta radians.
double ArcControlFactor(double theta)
{
    // Equals 4/3 tan(theta/4), about 0.5523 for a quarter turn. It has the sign of theta, so a
    // negative sweep turns the control points the other way by itself. Zero is taken out first
    // because it would divide 0 by 0.
    return theta == 0 ? 0 : (1 - std::cos(theta / 2)) * 4 / (3 * std::sin(theta / 2));
}

// The number of parts of at most a quarter turn (plus a little) for a sweep.
int ArcParts(double sweep)
{
    // A sweep that is no number (from infinite radii) makes one part, of points at the origin.
    if (!(std::fabs(sweep) <= 4 * KPi))
        return 1;
    // The small constant keeps a sweep of exactly a quarter turn, or a hair more, at one part: 1 +
    // int(0.99999) = 1, and a full turn gives 1 + int(3.99999) = 4. A sweep of 0 still makes one
    // part.
    return 1 + int((std::fabs(sweep) - KArcEpsilon) / (KPi / 2));
}

TPoint RoundedPoint(double x, double y)
{
    return TPoint(RoundToInt32(x), RoundToInt32(y));
}

// Writes count points to the contour's outline-point storage after growing it; a contour
// without such storage is resized and left without the points.
TOutlinePoint* GrowOutline(MWritableContour& contour, size_t count)
{
    // The old count must be read before Resize and the data pointer after it, since growing may
    // move the storage. The result holds only until the contour grows again.
    const size_t old = contour.PointCount();
    contour.Resize(old + count);
    TOutlinePoint* data = contour.OutlinePointData();
    return data ? data + old : nullptr;
}

// The 13 points of a circle of radius r about (cx, cy), starting at (cx, cy - r).
void WriteCircle(TOutlinePoint* out, double cx, double cy, double r)
{
    // The circle runs from the least y over the least x, so that indices 0, 3, 6, 9 and 12 lie on
    // the curve and the last point repeats the first.
    const double k = r * KCircleConstant;
    const double points[13][2] = {{cx, cy - r},     {cx - k, cy - r}, {cx - r, cy - k}, {cx - r, cy},
                                  {cx - r, cy + k}, {cx - k, cy + r}, {cx, cy + r},     {cx + k, cy + r},
                                  {cx + r, cy + k}, {cx + r, cy},     {cx + r, cy - k}, {cx + k, cy - r},
                                  {cx, cy - r}};
    for (int i = 0; i < 13; i++)
        out[i] = TOutlinePoint(RoundedPoint(points[i][0], points[i][1]),
                               i % 3 == 0 ? KOnCurvePoint : KCubicControlPoint);
}

} // namespace

CContour::CContour(const TPoint& centre, double radius)
{
    m_points.resize(13);
    WriteCircle(m_points.data(), centre.x, centre.y, radius * 64);
    m_closed = true;
}

void CContour::SetToCircle(double x, double y, double radius)
{
    // Unlike in the constructor, the radius is in the units of the points. The centre is rounded
    // before the radius is applied: x 10.4 and radius 5.3 give a circle from 4.7 to 15.3.
    m_points.resize(13);
    m_closed = true;
    WriteCircle(m_points.data(), RoundHalfAway(x), RoundHalfAway(y), radius);
}

CContour::CContour(const TPoint& centre, double radiusX, double radiusY, double rotation)
{
    // Equal angles in mode 1 become a full turn, which makes four parts and, with the start point,
    // 13 points.
    AppendEllipticalArc(centre, radiusX, radiusY, rotation, 0, 0, 1, true);
    m_closed = true;
}

CContour::CContour(const TPoint& topLeft, double width, double height, double radiusX, double radiusY)
{
    m_closed = true;
    if (radiusX == 0 || radiusY == 0)
    {
        const int64_t w = RoundToInt32(width * 64), h = RoundToInt32(height * 64);
        auto at = [&](int64_t dx, int64_t dy) {
            return TOutlinePoint(RoundToInt32(double(topLeft.x + dx)), RoundToInt32(double(topLeft.y + dy)));
        };
        // Only a corner equal to the one just before it is dropped. Width 0 leaves two points;
        // height 0 leaves three, since the last corner equals the first but not its predecessor.
        for (const TOutlinePoint& p : {at(0, 0), at(w, 0), at(w, h), at(0, h)})
            if (m_points.empty() || !(m_points.back() == p))
                m_points.push_back(p);
        return;
    }
    const double x = topLeft.x / 64.0, y = topLeft.y / 64.0;
    auto corner = [](double cx, double cy) { return RoundedPoint(cx * 64, cy * 64); };
    // The quarters run left to top, top to right, right to bottom and bottom to left. Each begins
    // with its own start point, which makes the straight edges; the left edge is the closing
    // segment. From pi to -pi/2 the difference of -3 pi/2 is reduced to +pi/2.
    AppendEllipticalArc(corner(x + radiusX, y + radiusY), radiusX, radiusY, 0, KPi, -KPi / 2, 0, true);
    AppendEllipticalArc(corner(x + width - radiusX, y + radiusY), radiusX, radiusY, 0, -KPi / 2, 0, 0, true);
    AppendEllipticalArc(corner(x + width - radiusX, y + height - radiusY), radiusX, radiusY, 0, 0, KPi / 2, 0, true);
    AppendEllipticalArc(corner(x + radiusX, y + height - radiusY), radiusX, radiusY, 0, KPi / 2, KPi, 0, true);
}

void CContour::AppendEllipticalArc(const TPoint& centre, double radiusX, double radiusY, double rotation,
                                   double startAngle, double endAngle, int32_t mode, bool appendStart)
{
    // Taking off the rotation gives angles in the ellipse's own axes. The reduced difference lies
    // in [-pi, pi], the shorter way round, which mode 0 keeps.
    const double start = Reduced(startAngle - rotation);
    double sweep = Reduced(Reduced(endAngle - rotation) - start);
    // Mode 1 takes the longer way, mode 2 the way of growing angles and mode 3 the way of falling
    // ones. A difference of pi/2 stays as it is in mode 2 and becomes -3 pi/2 in modes 1 and 3.
    // Equal angles make a full turn in modes 1 and 2.
    if ((mode == 1 || mode == 2) && sweep <= 0)
        sweep += 2 * KPi;
    else if ((mode == 1 || mode == 3) && sweep > 0)
        sweep -= 2 * KPi;
    const int parts = ArcParts(sweep);
    const double theta = sweep / parts;
    const double c = ArcControlFactor(theta);
    // Work on the circle of radius ry; x is scaled by rx / ry when mapped to the ellipse.
    const double r = radiusY != 0 ? radiusY : radiusX;
    // With radiusY 0 the circle has radius radiusX and y is scaled by 0, which flattens the arc to
    // a line. With both 0 the points fall on the centre.
    const double scaleX = r != 0 ? radiusX / r : 0, scaleY = r != 0 ? radiusY / r : 0;
    const double cosR = std::cos(rotation), sinR = std::sin(rotation);
    const double cx = centre.x / 64.0, cy = centre.y / 64.0;
    auto map = [&](const TPointFP& p, int32_t type) {
        const double x = p.x * scaleX, y = p.y * scaleY;
        return TOutlinePoint(RoundedPoint((cx + x * cosR - y * sinR) * 64, (cy + x * sinR + y * cosR) * 64), type);
    };
    const double cosT = std::cos(theta), sinT = std::sin(theta);
    auto rotate = [cosT, sinT](const TPointFP& p) { return TPointFP(p.x * cosT - p.y * sinT, p.x * sinT + p.y * cosT); };
    const TPointFP s(r * std::cos(start), r * std::sin(start));
    // c1 goes along the tangent from the start; c2 is its mirror image at the start, turned by
    // theta so that it lies before the end of the part.
    const TPointFP perpendicular = TPointFP(-s.y, s.x) * c;
    TPointFP c1 = s + perpendicular, c2 = rotate(s - perpendicular), end = rotate(s);
    m_points.reserve(m_points.size() + 3 * parts + 1);
    if (appendStart)
        m_points.push_back(map(s, KOnCurvePoint));
    for (int i = 0; i < parts; i++)
    {
        m_points.push_back(map(c1, KCubicControlPoint));
        m_points.push_back(map(c2, KCubicControlPoint));
        m_points.push_back(map(end, KOnCurvePoint));
        c1 = rotate(c1);
        c2 = rotate(c2);
        end = rotate(end);
    }
}

void CContour::AppendArcJoin(const TPoint& start, const TPoint& end, double radiusX, double radiusY, double rotation,
                             bool largeArc, bool sweep, bool appendStart)
{
    if (start == end)
        return;
    // Map to the space where the ellipse is a circle of radius ry: undo the rotation, then
    // the scaling of x by rx / ry.
    const double scale = radiusY != 0 ? radiusX / radiusY : 1;
    const double cosR = std::cos(rotation), sinR = std::sin(rotation);
    auto toCircle = [&](const TPoint& p) {
        const double x = p.x / 64.0, y = p.y / 64.0;
        const double ux = x * cosR + y * sinR, uy = -x * sinR + y * cosR;
        return TPointFP(scale != 0 ? ux / scale : 0, uy);
    };
    auto fromCircle = [&](const TPointFP& p) {
        const double x = p.x * scale, y = p.y;
        return TPointFP(x * cosR - y * sinR, x * sinR + y * cosR);
    };
    const TPointFP a = toCircle(start), b = toCircle(end);
    const TPointFP delta = b - a;
    const double d = VectorLength(delta);
    // Radii too small for the chord by more than 64 pixels: the command fails.
    if (2 * radiusY - d < -64)
        return;
    const TPointFP middle = (a + b) * 0.5;
    // The centre lies e from the middle of the chord: radius 5 and chord 6 give sqrt(8 * 2) = 4. A
    // chord longer than the diameter puts the centre on its middle.
    const double e = radiusY - d / 2 > 0 ? std::sqrt((radiusY + d / 2) * (radiusY - d / 2)) : 0;
    const double f = d == 0 ? 0 : (largeArc != sweep ? e / d : -e / d);
    const TPointFP circleCentre = middle + TPointFP(-delta.y, delta.x) * f;
    auto angleOf = [&](const TPointFP& p) {
        const TPointFP v = p - circleCentre;
        // The rotation is added because AppendEllipticalArc takes it off again.
        return (v.x == 0 && v.y == 0 ? 0.0 : std::atan2(v.y, v.x)) + rotation;
    };
    const TPointFP centre = fromCircle(circleCentre) * 64;
    const TPoint roundedCentre = centre.Rounded();
    if (centre.x == start.x && centre.y == start.y)
    {
        m_points.push_back(TOutlinePoint(end));
        return;
    }
    if (centre.x == end.x && centre.y == end.y)
    {
        m_points.push_back(TOutlinePoint(end));
        return;
    }
    AppendEllipticalArc(roundedCentre, radiusX, radiusY, rotation, angleOf(a), angleOf(b), sweep ? 2 : 3, appendStart);
    // The computed last point is replaced by the exact end, so that rounding, or a radius too
    // short for the chord, leaves no gap there.
    if (!m_points.empty())
        m_points.back() = TOutlinePoint(end);
}

void MWritableContour::SetToRegularPolygon(double centreX, double centreY, double radius, int32_t vertexCount)
{
    if (vertexCount < 3)
        return;
    Resize(size_t(vertexCount));
    SetClosed(true);
    double angle = 0;
    for (int32_t i = 0; i < vertexCount; i++)
    {
        // The first vertex lies at (centreX + radius, centreY) and is not repeated at the end; the
        // closed flag makes the last side.
        SetPoint(size_t(i), TOutlinePoint(RoundedPoint(centreX + radius * std::cos(angle), centreY + radius * std::sin(angle))));
        angle += 2 * KPi / vertexCount;
    }
}

void MWritableContour::SetToRoundedSegment(double x1, double y1, double x2, double y2, double width, double radius)
{
    const TPointFP p1(x1, y1), p2(x2, y2);
    const double length = VectorLength(p2 - p1);
    // Equal end points have no direction; the segment then lies along the x axis.
    const TPointFP u = length > 0 ? (p2 - p1) * (1 / length) : TPointFP(1, 0);
    const TPointFP v(-u.y, u.x);
    const double l = std::max(0.0, width) / 2;
    // A corner takes at most half the length and half the width: length 100, width 20 and radius
    // 30 give 10, so the ends are half circles. A radius up to 0.5 gives square corners.
    const double m = radius > 0.5 ? std::min({length / 2, l, radius}) : 0;
    const TPointFP a = p1 - v * l, b = p2 - v * l, c = p2 + v * l, d = p1 + v * l;
    Truncate(0);
    SetClosed(true);
    if (m <= 0)
    {
        Resize(5);
        const TPointFP corners[5] = {a, b, c, d, a};
        for (size_t i = 0; i < 5; i++)
            SetPoint(i, TOutlinePoint(corners[i].Rounded()));
        return;
    }
    const double k = m * KCircleConstant;
    TOutlinePoint p[17];
    auto on = [](const TPointFP& q) { return TOutlinePoint(q.Rounded()); };
    auto control = [](const TOutlinePoint& base, const TPointFP& offset) {
        return TOutlinePoint((TPointFP(base) + offset).Rounded(), KCubicControlPoint);
    };
    // The points on the curve come first, because the control points are set off from their
    // rounded positions. Points 0 to 3 go round corner a, 3 to 4 is a straight side, and so on up
    // to 16, which repeats 0.
    p[0] = on(a + v * m);
    p[3] = on(a + u * m);
    p[4] = on(b - u * m);
    p[7] = on(b + v * m);
    p[8] = on(c - v * m);
    p[11] = on(c - u * m);
    p[12] = on(d + u * m);
    p[15] = on(d - v * m);
    p[1] = control(p[0], v * -k);
    p[2] = control(p[3], u * -k);
    p[5] = control(p[4], u * k);
    p[6] = control(p[7], v * -k);
    p[9] = control(p[8], v * k);
    p[10] = control(p[11], u * k);
    p[13] = control(p[12], u * -k);
    p[14] = control(p[15], v * k);
    p[16] = p[0];
    Resize(17);
    for (size_t i = 0; i < 17; i++)
        SetPoint(i, p[i]);
}

void MWritableContour::AppendRoundCap(const TPoint& centre, const TPoint& start, const TPoint& end, bool appendStart)
{
    if (start == end)
        return;
    if (start == centre || end == centre)
    {
        AppendPoint(TOutlinePoint(end));
        return;
    }
    // About -0.55 times a, in 64 bits because the product may not fit in 32. The shift rounds
    // down, so k(100) is -56 but k(-100) is 55; k(-dx) may therefore not be replaced by -k(dx).
    auto k = [](int64_t a) { return (a * -565) >> 10; };
    auto clamp32 = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int64_t dx = int64_t(start.x) - centre.x, dy = int64_t(start.y) - centre.y;
    const int64_t ex = int64_t(end.x) - centre.x, ey = int64_t(end.y) - centre.y;
    // The middle of the cap is the start turned a quarter about the centre; end is taken to lie
    // opposite the start. With centre (0, 0), start (1024, 0) and end (-1024, 0) the middle is (0,
    // -1024) and the first control point (1024, -565).
    const int64_t mx = int64_t(centre.x) + dy, my = int64_t(centre.y) - dx;
    TOutlinePoint* out = GrowOutline(*this, appendStart ? 7 : 6);
    if (!out)
        return;
    if (appendStart)
        *out++ = TOutlinePoint(start);
    out[0] = TOutlinePoint(clamp32(start.x - k(dy)), clamp32(start.y + k(dx)), KCubicControlPoint);
    out[1] = TOutlinePoint(clamp32(mx + k(-dx)), clamp32(my - k(dy)), KCubicControlPoint);
    out[2] = TOutlinePoint(clamp32(mx), clamp32(my));
    out[3] = TOutlinePoint(clamp32(mx - k(-dx)), clamp32(my + k(dy)), KCubicControlPoint);
    out[4] = TOutlinePoint(clamp32(end.x + k(ey)), clamp32(end.y - k(ex)), KCubicControlPoint);
    out[5] = TOutlinePoint(end);
}

void MWritableContour::AppendArc(double centreX, double centreY, const TPointFP& start, const TPointFP& end,
                                 double radius, bool appendStart, bool halfTurn, bool direction)
{
    const TPointFP centre(centreX, centreY);
    auto at = [](const TPointFP& p, int32_t type) { return TOutlinePoint((p * 64).Rounded(), type); };
    if (std::fabs(start.x - end.x) < 1.0 / 64 && std::fabs(start.y - end.y) < 1.0 / 64)
    {
        AppendPoint(at(centre + start, KOnCurvePoint));
        return;
    }
    // One part of at most a quarter turn.
    auto part = [&](const TPointFP& s, const TPointFP& e, bool quarter, bool withStart) {
        double k = KCircleConstant;
        // The angle formula, worked from the cosine through half angles: a cosine of 0.5 gives
        // about 0.357. It relies on radius being the length of both s and e.
        if (!quarter && Dot(s, e) != 0 && radius != 0)
        {
            const double cosine = Dot(s * (1 / radius), e * (1 / radius));
            k = 4 * (1 - std::sqrt((1 + cosine) / 2)) / (3 * std::sqrt((1 - cosine) / 2));
        }
        const double u = direction ? k : -k;
        TOutlinePoint* out = GrowOutline(*this, withStart ? 4 : 3);
        if (!out)
            return;
        if (withStart)
            *out++ = at(centre + s, KOnCurvePoint);
        out[0] = at(centre + s + TPointFP(s.y, -s.x) * u, KCubicControlPoint);
        out[1] = at(centre + e + TPointFP(-e.y, e.x) * u, KCubicControlPoint);
        out[2] = at(centre + e, KOnCurvePoint);
    };
    // In a single part, direction only sets the side of the control points, so it must agree with
    // the way from start to end.
    if (!halfTurn && Dot(start, end) >= 0)
    {
        part(start, end, Dot(start, end) == 0, appendStart);
        return;
    }
    // Beyond a quarter turn the first part is an exact quarter and the second covers the rest,
    // which for a half turn is a quarter too. The first part has already written the middle, so
    // the second leaves out its start.
    const TPointFP middle = direction ? TPointFP(start.y, -start.x) : TPointFP(-start.y, start.x);
    part(start, middle, true, appendStart);
    part(middle, end, halfTurn, false);
}

} // namespace Galdrimon
