// Pictures drawn through the 32-bit context compared with an independent reference: every
// pixel of the reference is sampled at 16 x 16 points, each tested against the exact shape
// (a round-capped, round-joined stroke is the set of points within half the width of the
// line; a butt or square end and a mitre join are rectangles and wedges; fills are non-zero
// winding). The pen is opaque black, so the drawn alpha is the coverage. Each scene must
// reach a PSNR of 35 dB; the pictures of a scene that does not are written as PNG files into
// the temporary folder for inspection, and the failure names them.
#include <gtest/gtest.h>

#include "base/OutputStream.h"
#include "base/Result.h"
#include "geometry/Outline.h"
#include "graphics/ColorGraphicsContext.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

// Side of the square target in pixels. The coordinates in Scenes() are plain pixels laid out for
// 256, so a smaller value would cut shapes off.
constexpr int KSize = 256;
constexpr double KPi = 3.141592653589793;
// The least peak signal-to-noise ratio (dB) of a drawn scene against its reference.
constexpr double KMinimumPsnr = 35;

using TVec = TPointFP;

// A shape of the reference: a containment test inside a bounding box.
struct TShape
{
    // The box must enclose the whole shape: RunScene asks inside() only for pixels that touch it,
    // so a box that is too tight silently loses coverage.
    double minX, minY, maxX, maxY;
    std::function<bool(double, double)> inside;
};

// Projects p onto the line through a and b and clamps the parameter to the segment, so points
// beyond an end measure to that end. With a = (0, 0), b = (10, 0) and p = (13, 4), t is cut from
// 1.3 to 1 and the distance is 5. A segment of zero length is treated as the point a.
double SegmentDistance(TVec p, TVec a, TVec b)
{
    const TVec d = b - a;
    const double l2 = Dot(d, d);
    const double t = l2 > 0 ? std::clamp(Dot(p - a, d) / l2, 0.0, 1.0) : 0;
    return Distance(p, a + d * t);
}

// Sums signed crossings of the horizontal line through p, counting only the edges that pass on one
// side of it. The result is zero outside, and its sign depends on the direction of the contour.
int Winding(const std::vector<TVec>& polygon, TVec p)
{
    int winding = 0;
    for (size_t i = 0, n = polygon.size(); i < n; i++)
    {
        const TVec a = polygon[i], b = polygon[(i + 1) % n];
        const double side = Cross(b - a, p - a);
        // Each edge includes its upper end and excludes its lower one, so a vertex shared by two
        // edges is not counted twice and horizontal edges never count.
        if (a.y <= p.y && b.y > p.y && side > 0)
            winding++;
        else if (b.y <= p.y && a.y > p.y && side < 0)
            winding--;
    }
    return winding;
}

// Windings are added over all contours before the test against zero, so an opposite contour inside
// another cuts a hole, while overlaps in the same direction stay filled.
TShape PolygonShape(std::vector<std::vector<TVec>> contours)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const auto& c : contours)
        for (const TVec& p : c)
            x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    // The lambda holds its own copy of the contours, because the shape outlives this call.
    return {x0, y0, x1, y1, [contours](double x, double y) {
                int w = 0;
                for (const auto& c : contours)
                    w += Winding(c, TVec(x, y));
                return w != 0;
            }};
}

// Points within r of the polyline: round caps and joins.
TShape RoundStroke(std::vector<TVec> line, double r)
{
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const TVec& p : line)
        x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    // The box grows by r on each side, since the stroke reaches that far from its line.
    return {x0 - r, y0 - r, x1 + r, y1 + r, [line, r](double x, double y) {
                for (size_t i = 0; i + 1 < line.size(); i++)
                    if (SegmentDistance(TVec(x, y), line[i], line[i + 1]) <= r)
                        return true;
                // A single point has no segments, so the loop finds nothing; it then stands for a
                // disc of radius r, which the round joins use.
                return line.size() == 1 && Distance(TVec(x, y), line[0]) <= r;
            }};
}

// The rectangle of a segment a-b of half-width r, extended by the given lengths at its ends.
std::vector<TVec> SegmentRectangle(TVec a, TVec b, double r, double extendStart, double extendEnd)
{
    // The ends must differ, as the direction is divided by their distance. For a = (0, 0), b =
    // (10, 0), r = 2 and both extensions 1, the corners are (-1, 2), (11, 2), (11, -2) and (-1,
    // -2).
    const TVec d = (b - a) * (1 / Distance(a, b));
    const TVec n(-d.y * r, d.x * r);
    const TVec s = a - d * extendStart, e = b + d * extendEnd;
    return {s + n, e + n, e - n, s - n};
}

// Draws with the context and builds the reference, then compares.
struct TScene
{
    // Also names the PNG files and the recorded test property, so it must be unique and usable in
    // a file name.
    std::string name;
    std::function<void(CGraphicsContext&)> draw;
    // The reference is the union of these shapes: a sample inside several of them counts once.
    std::vector<TShape> shapes;
};

CContour ContourOf(const std::vector<TVec>& points, bool closed)
{
    CContour contour;
    contour.SetClosed(closed);
    // The scenes are written in pixels and paths in 1/64 pixel, so 2.5 becomes 160. Rounding moves
    // a coordinate by at most 1/128 pixel.
    for (const TVec& p : points)
        contour.Points().push_back(TOutlinePoint((p * 64.0).Rounded()));
    return contour;
}

void WriteCoverage(const std::vector<uint8_t>& coverage, const std::string& name)
{
    CBitmap bitmap(KBitmapTypeColor32Bit, KSize, KSize);
    // Fills the same byte of each four-byte pixel that RunScene reads back as coverage.
    for (int i = 0; i < KSize * KSize; i++)
        bitmap.Pixels()[4 * i] = coverage[size_t(i)];
    CFileOutputStream out(testing::TempDir() + name + ".png");
    TResult result(1);
    bitmap.WritePng(result, out, false);
    out.Close();
    EXPECT_EQ(result.Code(), 0u);
}

double RunScene(const TScene& scene)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), KSize, KSize);
    scene.draw(context);
    std::vector<uint8_t> drawn(size_t(KSize) * KSize), reference(size_t(KSize) * KSize);
    for (int y = 0; y < KSize; y++)
        for (int x = 0; x < KSize; x++)
            drawn[size_t(y * KSize + x)] = context.Bitmap()->Row(y)[4 * x];
    for (int y = 0; y < KSize; y++)
        for (int x = 0; x < KSize; x++)
        {
            // Only shapes whose box touches the pixel are tested at its 256 points; a pixel near
            // none keeps the reference value 0.
            std::vector<const TShape*> near;
            for (const TShape& s : scene.shapes)
                if (x + 1 >= s.minX && x <= s.maxX && y + 1 >= s.minY && y <= s.maxY)
                    near.push_back(&s);
            if (near.empty())
                continue;
            int count = 0;
            for (int j = 0; j < 16; j++)
                for (int i = 0; i < 16; i++)
                {
                    // Samples sit at the centres of a 16 x 16 grid, from 1/32 to 31/32 of the
                    // pixel, so they are symmetric and none falls on the pixel's border.
                    const double sx = x + (i + 0.5) / 16, sy = y + (j + 0.5) / 16;
                    for (const TShape* s : near)
                        if (s->inside(sx, sy))
                        {
                            count++;
                            break;
                        }
                }
            // Scales 0 to 256 hits onto 0 to 255, so that full coverage fits a byte: 256 hits give
            // 255 and 128 give 128.
            reference[size_t(y * KSize + x)] = uint8_t(std::lround(count * 255.0 / 256));
        }
    double squares = 0;
    for (size_t i = 0; i < drawn.size(); i++)
        squares += (double(drawn[i]) - reference[i]) * (double(drawn[i]) - reference[i]);
    const double mse = squares / double(drawn.size());
    // Identical pictures would divide by zero, so they report 99. The limit of 35 dB corresponds
    // to a mean square error of about 20.6, or some 4.5 levels root mean square, averaged over the
    // whole picture including its blank parts.
    const double psnr = mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
    if (psnr < KMinimumPsnr)
    {
        WriteCoverage(drawn, "stroke_" + scene.name);
        WriteCoverage(reference, "stroke_" + scene.name + "_reference");
    }
    return psnr;
}

TStrokeStyle Style(double width, int32_t cap, int32_t join, double miterLimit = 2)
{
    return TStrokeStyle(TStrokeParameters{width, cap, join, miterLimit});
}

// Each scene states its geometry twice, once as drawing calls and once as reference shapes, both
// from the same local values. The drawing lambdas run after this function has returned, so they
// must capture by value.
std::vector<TScene> Scenes()
{
    std::vector<TScene> scenes;

    // A pentagram (its centre filled under non-zero) and a ring of two opposite circles.
    {
        std::vector<TVec> star, outer, inner;
        for (int i = 0; i < 5; i++)
        {
            // Steps of 144 degrees visit every second corner, which makes the outline cross itself
            // and wind twice around the centre.
            const double a = -KPi / 2 + i * 4 * KPi / 5;
            star.emplace_back(70 + 60 * std::cos(a), 70 + 60 * std::sin(a));
        }
        for (int i = 0; i < 96; i++)
        {
            const double a = 2 * KPi * i / 96;
            outer.emplace_back(180 + 60 * std::cos(a), 180 + 60 * std::sin(a));
            // The negated angle reverses the inner circle, so the two windings cancel within
            // radius 35.
            inner.emplace_back(180 + 35 * std::cos(-a), 180 + 35 * std::sin(-a));
        }
        scenes.push_back({"fills",
                          [=](CGraphicsContext& c) {
                              c.FillPath(ContourOf(star, true));
                              COutline ring;
                              ring.AppendContour(ContourOf(outer, true));
                              ring.AppendContour(ContourOf(inner, true));
                              // Both circles have to be in one path for their windings to cancel;
                              // two separate fills would paint over the hole.
                              c.FillPath(ring);
                          },
                          {PolygonShape({star}), PolygonShape({outer, inner})}});
    }

    // Widths 1 to 40 with every cap.
    {
        const double widths[] = {1, 2.5, 5, 12, 25, 40};
        TScene scene{"caps", nullptr, {}};
        std::vector<std::function<void(CGraphicsContext&)>> steps;
        for (int cap = 0; cap < 3; cap++)
        {
            double y = 8;
            for (double w : widths)
            {
                const double x0 = 30 + cap * 80, x1 = x0 + 25 + (cap == 0 ? 30 : 0);
                const TVec a(x0, y + w / 2), b(x1, y + w / 2 + 3);
                steps.push_back([=](CGraphicsContext& c) {
                    c.SetStroke(Style(w, cap, KStrokeJoinRound));
                    c.StrokePath(ContourOf({a, b}, false), nullptr, true);
                });
                if (cap == KStrokeCapRound)
                    scene.shapes.push_back(RoundStroke({a, b}, w / 2));
                else
                {
                    // A square cap lengthens the line by half its width at both ends, 6 pixels for
                    // width 12.
                    const double e = cap == KStrokeCapSquare ? w / 2 : 0;
                    scene.shapes.push_back(PolygonShape({SegmentRectangle(a, b, w / 2, e, e)}));
                }
                // The 6 pixels added outweigh the 3 by which each line drops, keeping neighbouring
                // strokes apart.
                y += w + 6;
            }
        }
        scene.draw = [steps](CGraphicsContext& c) {
            for (const auto& step : steps)
                step(c);
        };
        scenes.push_back(scene);
    }

    // Round and mitre joins from 10 to 170 degrees (mitres within a limit of 10 only).
    for (int join : {int(KStrokeJoinRound), int(KStrokeJoinMiter)})
    {
        TScene scene{join == KStrokeJoinRound ? "round_joins" : "miter_joins", nullptr, {}};
        std::vector<std::function<void(CGraphicsContext&)>> steps;
        const double w = 6, r = w / 2;
        int k = 0;
        // The angle is the one between the two legs. Mitres start at 20 degrees, where the mitre
        // is 1 / sin(10°), about 5.8 widths long; at 10 degrees it would be about 11.5, above the
        // limit of 10 set below.
        for (double degrees = join == KStrokeJoinRound ? 10 : 20; degrees <= 170; degrees += 20, k++)
        {
            const TVec v(40 + (k % 3) * 80, 50 + (k / 3) * 75);
            const double turn = KPi - degrees * KPi / 180;
            const TVec d1(1, 0), d2(std::cos(turn), std::sin(turn));
            const TVec a = v - d1 * 30, b = v + d2 * 30;
            steps.push_back([=](CGraphicsContext& c) {
                c.SetStroke(Style(w, KStrokeCapButt, join, 10));
                c.StrokePath(ContourOf({a, v, b}, false), nullptr, true);
            });
            // The two butt-ended rectangles meet at v and leave a gap on the outer side of the
            // bend, which the join shape added next fills.
            scene.shapes.push_back(PolygonShape({SegmentRectangle(a, v, r, 0, 0)}));
            scene.shapes.push_back(PolygonShape({SegmentRectangle(v, b, r, 0, 0)}));
            if (join == KStrokeJoinRound)
                scene.shapes.push_back(RoundStroke({v}, r));
            else
            {
                // Both normals are turned to the outer side of the bend: n1 away from the outgoing
                // leg, n2 onward along the incoming one.
                TVec n1(-d1.y, d1.x), n2(-d2.y, d2.x);
                if (Dot(n1, d2) > 0)
                    n1 = n1 * -1.0;
                if (Dot(n2, d1) < 0)
                    n2 = n2 * -1.0;
                // The point at distance r from v along both normals, where the outer edges meet.
                // At 60 degrees the normals' dot product is -0.5 and their sum has length 1, so
                // the tip lies 3 / 0.5 = 6 pixels from v.
                const TVec tip = v + (n1 + n2) * (r / (1 + Dot(n1, n2)));
                scene.shapes.push_back(PolygonShape({{v, v + n1 * r, tip, v + n2 * r}}));
            }
        }
        scene.draw = [steps](CGraphicsContext& c) {
            for (const auto& step : steps)
                step(c);
        };
        scenes.push_back(scene);
    }

    // A long polyline (a spiral of 120 segments), stroked in pieces.
    {
        std::vector<TVec> spiral;
        // Successive turns lie about 22.6 pixels apart, so the stroke of width 4 never touches
        // itself, and the last radius of 120 stays inside the picture.
        for (int i = 0; i <= 120; i++)
        {
            const double a = i * 0.25, radius = 12 + i * 0.9;
            spiral.emplace_back(128 + radius * std::cos(a), 128 + radius * std::sin(a));
        }
        scenes.push_back({"long_polyline",
                          [spiral](CGraphicsContext& c) {
                              c.SetStroke(Style(4, KStrokeCapRound, KStrokeJoinRound));
                              c.StrokePath(ContourOf(spiral, false), nullptr, true);
                          },
                          {RoundStroke(spiral, 2)}});
    }

    // A cubic curve and a dashed zigzag, round caps and joins.
    {
        const TVec p0(20, 110), p1(70, -40), p2(170, 200), p3(236, 30);
        std::vector<TVec> flat;
        // With 512 chords the polyline stays within 0.002 pixel of the true curve, so the
        // reference can treat it as a round stroke.
        for (int i = 0; i <= 512; i++)
        {
            const double t = i / 512.0, u = 1 - t;
            flat.push_back(p0 * (u * u * u) + p1 * (3 * u * u * t) + p2 * (3 * u * t * t) + p3 * (t * t * t));
        }
        std::vector<TVec> zigzag;
        for (int i = 0; i <= 10; i++)
            zigzag.emplace_back(20 + 21.6 * i, i % 2 ? 160 : 230);
        scenes.push_back({"curve",
                          [p0, p1, p2, p3](CGraphicsContext& c) {
                              c.SetStroke(Style(6, KStrokeCapRound, KStrokeJoinRound));
                              CContour curve;
                              curve.Points() = {TOutlinePoint((p0 * 64.0).Rounded()),
                                                TOutlinePoint((p1 * 64.0).Rounded(), KCubicControlPoint),
                                                TOutlinePoint((p2 * 64.0).Rounded(), KCubicControlPoint),
                                                TOutlinePoint((p3 * 64.0).Rounded())};
                              c.StrokePath(curve, nullptr, true);
                          },
                          {RoundStroke(flat, 3)}});
        TScene scene{"dashes", nullptr, {}};
        // The dashes (10, 5) along the zigzag, measured along the line.
        std::vector<double> lengths{0};
        // lengths[i] is the distance along the line from its start to corner i. Each leg is about
        // 73.26 pixels long.
        for (size_t i = 1; i < zigzag.size(); i++)
            lengths.push_back(lengths.back() + Distance(zigzag[i - 1], zigzag[i]));
        // Finds the point at distance s along the line. For s = 80 the first leg is too short, so
        // i becomes 2 and t is (80 - 73.26) / 73.26, about 0.09.
        auto at = [&](double s) {
            size_t i = 1;
            while (i + 1 < zigzag.size() && lengths[i] < s)
                i++;
            const double t = (s - lengths[i - 1]) / (lengths[i] - lengths[i - 1]);
            return zigzag[i - 1] + (zigzag[i] - zigzag[i - 1]) * t;
        };
        for (double s = 0; s < lengths.back(); s += 15)
        {
            std::vector<TVec> dash{at(s)};
            const double end = std::min(s + 10, lengths.back());
            // Corners strictly inside a dash are kept so that it bends with the line: the dash
            // from 210 to 220 contains the third corner, at about 219.8.
            for (size_t i = 1; i + 1 < zigzag.size(); i++)
                if (lengths[i] > s && lengths[i] < end)
                    dash.push_back(zigzag[i]);
            dash.push_back(at(end));
            // The round caps add 1.5 pixels at both ends of a dash, so about 2 of the 5 pixels
            // between dashes stay blank.
            scene.shapes.push_back(RoundStroke(dash, 1.5));
        }
        scene.draw = [zigzag](CGraphicsContext& c) {
            TStrokeStyle dashed = Style(3, KStrokeCapRound, KStrokeJoinRound);
            // These lengths must agree with the dash of 10 and the period of 15 used for the
            // reference above.
            dashed.dashArray = CDashArray::CreateShared({10, 5});
            c.SetStroke(dashed);
            c.StrokePath(ContourOf(zigzag, false), nullptr, true);
        };
        scenes.push_back(scene);
    }
    return scenes;
}

TEST(StrokePicture, ScenesMatchSupersampledReference)
{
    for (const TScene& scene : Scenes())
    {
        SCOPED_TRACE(scene.name);
        const double psnr = RunScene(scene);
        RecordProperty(scene.name, std::to_string(psnr));
        std::printf("%s: PSNR %.1f dB\n", scene.name.c_str(), psnr);
        // A failed expectation does not stop the loop, so the remaining scenes are still drawn and
        // reported.
        EXPECT_GE(psnr, KMinimumPsnr) << scene.name << ": the pictures are " << testing::TempDir() << "stroke_"
                                      << scene.name << "*.png";
    }
}

} // namespace
} // namespace Galdrimon
