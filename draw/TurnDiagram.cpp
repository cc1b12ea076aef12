/*
 * Strokes a shaft from the bottom edge through the centre to a tip, then fills a triangular head
 * over the tip. All geometry comes from the side length in 64ths of a pixel and the sine and
 * cosine of the turn's angle, so the picture scales with the side. Colour and stroke style are set
 * once, before the first path.
 */
#include "draw/TurnDiagram.h"

#include "base/Result.h"
#include "draw/Engine.h"
#include "geometry/Contour.h"
#include "graphics/ColorGraphicsContext.h"
#include "routing/RouteProfile.h"
#include "routing/TurnInstruction.h"
#include "routing/VehicleType.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Galdrimon
{

namespace
{

constexpr int32_t KSmallestSide = 12;
constexpr int32_t KLargestSide = 4096;

TPoint Rounded(double x, double y)
{
    return TPoint(RoundToInt32(x), RoundToInt32(y));
}

void StrokeLine(C32BitColorBitmapGraphicsContext& context, std::initializer_list<TPoint> points)
{
    CContour line;
    for (const TPoint& p : points)
        line.AppendPoint(TOutlinePoint(p));
    context.StrokePath(line, nullptr, false);
}

} // namespace

CBitmap CreateTurnDiagram(const TTurnInstruction& instruction, const std::shared_ptr<CEngine>& engine,
                          const TRouteProfile& profile, int32_t size, TColor color)
{
    if (size > KLargestSide)
        throw TResult(KErrorInvalidArgument);
    const int32_t side = std::max(size, KSmallestSide);
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), side, side);

    // Everything below is in 64ths of a pixel, y downwards.
    const int32_t c = side * 64;
    context.SetColor(color);
    TStrokeStyle stroke;
    // For side 48, c is 3072 and the width is 384 / 64 = 6 pixels.
    stroke.lineWidth = (c / 8) / 64.0;
    stroke.cap = KStrokeCapButt;
    stroke.join = KStrokeJoinRound;
    stroke.miterLimit = 2.0;
    context.SetStroke(stroke);

    const double angle = std::isfinite(instruction.turn.angle) ? instruction.turn.angle : 0;
    const double a = angle * std::numbers::pi / 180;
    const double s = std::sin(a);
    const double k = std::cos(a);
    const int32_t h = c / 6;
    const int32_t l = c / 2;
    const int32_t m = l - h;
    // With y downwards, 0 degrees points up and 90 right. For side 48, l = 1536, h = 512 and m =
    // 1024, so at 90 degrees the tip is (2560, 1536), 16 pixels right of the centre.
    const TPoint tip = Rounded(l + m * s, l - m * k);

    if (instruction.turn.roundabout == ERoundaboutEnter && (profile.vehicle.access_flags & KVehicleObeysOneWay))
    {
        // The tip lies a third of the side from the centre, the circle a fifth, which leaves room
        // for the exit line between them.
        const int32_t r = c / 5;
        CContour circle;
        circle.SetToCircle(l, l, r);
        context.StrokePath(circle, nullptr, false);
        StrokeLine(context, {TPoint(l, c), TPoint(l, l + r)});
        StrokeLine(context, {Rounded(l + r * s, l - r * k), tip});
    }
    else
        StrokeLine(context, {TPoint(l, c), TPoint(l, l), tip});

    // The head: its base one pixel short of the tip, its apex on the inscribed circle.
    const TPoint base = Rounded(l + (m - 64) * s, l - (m - 64) * k);
    // Perpendicular to the arrow's direction (s, -k) and h long, so the head's base is 2h wide.
    const TPoint across = Rounded(k * h, s * h);
    CContour head;
    head.AppendPoint(TOutlinePoint(base.x - across.x, base.y - across.y));
    head.AppendPoint(TOutlinePoint(base.x + across.x, base.y + across.y));
    head.AppendPoint(TOutlinePoint(Rounded(l + l * s, l - l * k)));
    head.SetClosed(true);
    context.FillPath(head);

    TRect trimmed;
    return context.Bitmap()->Trim(trimmed, true, true, true, true);
}

} // namespace Galdrimon
