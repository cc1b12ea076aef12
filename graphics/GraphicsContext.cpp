/*
 * Keeps the paint, stroke, clip and background of a drawing context and turns rectangles and
 * undashed strokes into paths for FillPath, with coordinates in 1/64 pixel. A stroke is first
 * widened into an outline held by the engine. The paint, clip and background setters raise a
 * change flag only when the value really differs, while changes of clip or stroke also refresh the
 * stroke clip box that StrokePath may cut with. The point transforms, perspective and shadow do
 * nothing here and serve as defaults.
 */
#include "graphics/GraphicsContext.h"

#include "geometry/ClipRegion.h"
#include "geometry/Outline.h"
#include "graphics/PaintServer.h"
#include "graphics/StrokeOutline.h"

#include <algorithm>
#include <vector>

namespace Galdrimon
{

TTransform PathTransform(const TTransform& transform)
{
    // Only the translation is scaled, since the points are already in 1/64 pixel: a shift of 1.5
    // pixels becomes 96, while a scale of 2 stays 2.
    TTransform t = transform;
    t.tx *= 64;
    t.ty *= 64;
    return t;
}

namespace
{

int32_t Saturate(int64_t v)
{
    // A coordinate of 40000000 pixels times 64 is 2560000000, which becomes 2147483647 here
    // instead of wrapping to a negative number.
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// A copy of every contour with its points transformed for a path in 1/64 pixel.
COutline TransformedCopy(const MPath& path, const TTransform& transform)
{
    const TTransform t = PathTransform(transform);
    COutline result;
    for (size_t i = 0, n = path.ContourCount(); i < n; i++)
    {
        const TContour view = path.ContourAt(i);
        CContour& contour = result.AppendContour();
        contour.SetClosed(view.IsClosed());
        for (size_t k = 0, m = view.PointCount(); k < m; k++)
        {
            TOutlinePoint p = view.PointAt(k);
            t.TransformPoint(p);
            contour.AppendPoint(p);
        }
    }
    return result;
}

// Long open polylines stroked with round caps and round joins are stroked in pieces of
// this many segments, each piece with round caps. The union is the same area (a round join
// is the disc at its vertex, which both round caps cover), and the rasteriser, which walks
// the path once for every band of rows, skips the pieces that miss a band.
constexpr size_t KStrokePieceSegments = 16;

// A path's open polylines of plain points cut into pieces that share their end points.
class TStrokePieces : public MPath
{
public:
    // Stores a reference to the path and index ranges into its contours, so the path must outlive
    // this object and keep its points.
    explicit TStrokePieces(const MPath& path) : m_path(path)
    {
        for (size_t i = 0, n = path.ContourCount(); i < n; i++)
        {
            const TContour contour = path.ContourAt(i);
            const size_t points = contour.PointCount();
            if (!Cuttable(contour))
            {
                m_pieces.push_back({i, 0, points});
                continue;
            }
            // Steps by 16 segments but takes up to 17 points, so neighbours share a point: 40
            // points give pieces at 0, 16 and 32 with 17, 17 and 8 points. The loop condition
            // prevents a last piece of a single point, as with 33 points.
            for (size_t start = 0; start + 1 < points; start += KStrokePieceSegments)
                m_pieces.push_back({i, start, std::min(KStrokePieceSegments + 1, points - start)});
        }
    }
    size_t ContourCount() const override { return m_pieces.size(); }
    TContour ContourAt(size_t index) const override
    {
        const TPiece& piece = m_pieces[index];
        const TContour contour = m_path.ContourAt(piece.contour);
        // An uncut contour passes through unchanged and so keeps its closed flag and curve points.
        // A cut piece never gets here, as it has at most 17 points of a contour of more than 32.
        if (piece.start == 0 && piece.count == contour.PointCount())
            return contour;
        if (contour.HasTypes())
            return TContour(contour.OutlinePoints() + piece.start, piece.count, false);
        return TContour(contour.Points() + piece.start, piece.count, false);
    }
    bool SupportsCurves() const override { return m_path.SupportsCurves(); }

    // An open polyline long enough to cut, of plain points or of on-curve outline points.
    static bool Cuttable(const TContour& contour)
    {
        // At least 33 points are needed, which give two full pieces of 16 segments. A closed
        // contour has no ends for the caps and stays whole.
        if (contour.IsClosed() || contour.PointCount() <= 2 * KStrokePieceSegments)
            return false;
        if (contour.HasTypes())
        {
            const TOutlinePoint* p = contour.OutlinePoints();
            // A cut could fall on a control point and tear its curve apart, so one such point
            // rules out the whole contour.
            for (size_t i = 0, n = contour.PointCount(); i < n; i++)
                if (p[i].type != KOnCurvePoint)
                    return false;
        }
        return true;
    }
    // Whether cutting changes anything.
    static bool Worthwhile(const MPath& path)
    {
        for (size_t i = 0, n = path.ContourCount(); i < n; i++)
            if (Cuttable(path.ContourAt(i)))
                return true;
        return false;
    }

private:
    struct TPiece
    {
        size_t contour;
        size_t start;
        size_t count;
    };
    const MPath& m_path;
    std::vector<TPiece> m_pieces;
};

} // namespace

CGraphicsContext::CGraphicsContext(std::shared_ptr<CDrawingResources> engine, const TRect& bounds,
                                   std::unique_ptr<CBitmap> bitmap) :
    m_engine(std::move(engine)), m_bounds(bounds), m_bitmap(std::move(bitmap))
{
    if (!m_engine)
        m_engine = CDrawingResources::CreateShared();
    // Set directly, so that construction raises no clip flag; the stroke clip box is then computed
    // below, once the line width is known.
    m_param.clip = bounds;
    m_param.stroke.lineWidth = 1;
    m_param.stroke.cap = KStrokeCapRound;
    m_param.stroke.join = KStrokeJoinRound;
    m_param.stroke.miterLimit = 2;
    UpdateStrokeClipBox();
}

CGraphicsContext::~CGraphicsContext() = default;

int32_t CGraphicsContext::FillRect(const TRect& rect)
{
    // The coordinates are widened to 64 bits before the multiplication, so that Saturate sees the
    // true product.
    const TPoint points[4] = {{Saturate(int64_t(rect.minX) * 64), Saturate(int64_t(rect.minY) * 64)},
                              {Saturate(int64_t(rect.maxX) * 64), Saturate(int64_t(rect.minY) * 64)},
                              {Saturate(int64_t(rect.maxX) * 64), Saturate(int64_t(rect.maxY) * 64)},
                              {Saturate(int64_t(rect.minX) * 64), Saturate(int64_t(rect.maxY) * 64)}};
    return FillPath(TContour(points, 4, true));
}

int32_t CGraphicsContext::TransformPoint(TPointFP&, int32_t)
{
    return 0;
}

int32_t CGraphicsContext::TransformPoint3D(double&, double&, double&)
{
    return 0;
}

void CGraphicsContext::InverseTransformPoint(TPointFP&, int32_t)
{
}

bool CGraphicsContext::SetPerspective(bool)
{
    return false;
}

// The stroke is widened in the path's own coordinates and its outline transformed afterwards, so a
// scale of 2 also doubles the line width. Dashed strokes leave early through DrawDashedStroke.
int32_t CGraphicsContext::StrokePath(const MPath& path, const TTransform* transform, bool clipToStrokeBox)
{
    transform = EffectiveTransform(transform);
    if (m_param.stroke.dashArray)
        return DrawDashedStroke(path, transform);
    // The envelope belongs to the engine, so contexts sharing an engine share it, and its outline
    // must be filled before the next stroke is built.
    CEnvelope& envelope = m_engine->StrokeEnvelope();
    const bool pieces = m_param.stroke.cap == KStrokeCapRound && m_param.stroke.join == KStrokeJoinRound &&
                        TStrokePieces::Worthwhile(path);
    const TClipRegion* clip = nullptr;
    // The clip region is in untransformed coordinates and would cut the wrong parts of a stroke
    // that is still to be transformed. For an unbounded clip the region is not kept up to date, so
    // it must not be used then.
    if (!transform && clipToStrokeBox && !m_strokeClipBox.IsUnbounded())
        clip = &m_strokeClipRegion;
    if (pieces)
        StrokeToEnvelope(envelope, TStrokePieces(path), m_param.stroke, clip);
    else
        StrokeToEnvelope(envelope, path, m_param.stroke, clip);
    if (transform)
        envelope.Outline().TransformPoints(PathTransform(*transform));
    return FillPath(envelope);
}

void CGraphicsContext::SetShadow(TColor, double, const TPointFP&)
{
}

void CGraphicsContext::GetShadow(TColor& color, double& blur, TPointFP& offset) const
{
    color = TColor(0);
    blur = 0;
    offset = TPointFP(0, 0);
}

int32_t CGraphicsContext::DrawBitmapInColor(const CBitmap& bitmap, const TPoint& topLeft)
{
    return DrawBitmap(bitmap, topLeft);
}

void CGraphicsContext::SetClip(const TRect& clip)
{
    TRect rect = clip;
    if (!IsPerspective())
        rect.Intersection(m_bounds);
    if (!(rect == m_param.clip))
    {
        m_param.clip = rect;
        m_changeFlags |= KClipChanged;
    }
    // Runs even when the clip is unchanged, because the line width may have changed; see
    // SetGraphicsParam.
    UpdateStrokeClipBox();
}

void CGraphicsContext::SetColor(TColor color)
{
    // An equal colour is not enough to stop here, as a paint server still has to be removed.
    if (color == m_param.paint.color && !m_param.paint.paintServer)
        return;
    m_param.paint.color = color;
    m_param.paint.paintServer.reset();
    m_changeFlags |= KPaintChanged;
}

void CGraphicsContext::SetAlpha(uint32_t alpha)
{
    // Only the low 8 bits count, so 256 acts as 0. Unlike SetColor, this keeps the paint server:
    // alpha 0x80 turns 0xFF102030 into 0x80102030.
    alpha &= 0xFF;
    if (alpha == m_param.paint.color.Alpha())
        return;
    m_param.paint.color = TColor(alpha << 24 | (m_param.paint.color.value & 0xFFFFFF));
    m_changeFlags |= KPaintChanged;
}

void CGraphicsContext::SetPaint(const TPaint& paint)
{
    if (paint.color == m_param.paint.color && paint.paintServer == m_param.paint.paintServer)
        return;
    m_param.paint = paint;
    m_changeFlags |= KPaintChanged;
}

void CGraphicsContext::SetPaintServer(std::shared_ptr<CPaintServer> server)
{
    if (server)
    {
        // Installing a server also resets the colour, so a change in either raises the flag. The
        // comparison has to come before server is moved from.
        if (!(m_param.paint.color == TColor()) || server != m_param.paint.paintServer)
            m_changeFlags |= KPaintChanged;
        m_param.paint.color = TColor();
        m_param.paint.paintServer = std::move(server);
    }
    else if (m_param.paint.paintServer)
    {
        m_param.paint.paintServer.reset();
        m_changeFlags |= KPaintChanged;
    }
}

void CGraphicsContext::SetStroke(const TStrokeStyle& stroke)
{
    m_param.stroke = stroke;
    UpdateStrokeClipBox();
}

void CGraphicsContext::SetGraphicsParam(const TGraphicsParam& param)
{
    SetPaint(param.paint);
    // Must come before SetClip, which recomputes the stroke clip box from this line width.
    m_param.stroke = param.stroke;
    SetClip(param.clip);
}

void CGraphicsContext::SetBackgroundColor(TColor color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    m_changeFlags |= KBackgroundChanged;
}

int32_t CGraphicsContext::FillAndStroke(const MPath& path, const TPaint& border, const TTransform* transform)
{
    transform = EffectiveTransform(transform);
    if (m_param.paint.IsVisible())
    {
        // FillPath is given no transform, so the points are transformed in a copy and the caller's
        // path stays as it is for the stroke below.
        const int32_t result = transform ? FillPath(TransformedCopy(path, *transform)) : FillPath(path);
        if (result != 0)
            return result;
    }
    if (!border.IsVisible())
        return 0;
    const TPaint saved = m_param.paint;
    SetPaint(border);
    // The fill paint comes back even when the stroke throws.
    struct TRestore
    {
        CGraphicsContext& context;
        const TPaint& saved;
        ~TRestore()
        {
            if (!(context.m_param.paint.color == saved.color) || context.m_param.paint.paintServer != saved.paintServer)
            {
                context.m_param.paint = saved;
                context.m_changeFlags |= KPaintChanged;
            }
        }
    } restore{*this, saved};
    // The stroke is filled with the border paint before restore's destructor runs. Passing false
    // keeps it from being cut to the stroke clip box.
    return StrokePath(path, transform, false);
}

// The point is written back rounded even when TransformPoint returns a non-zero result.
int32_t CGraphicsContext::TransformRounded(TPoint& point, int32_t fractionalBits)
{
    TPointFP p(point.x, point.y);
    const int32_t result = TransformPoint(p, fractionalBits);
    point = p.Rounded();
    return result;
}

// Has to run after each change of the clip or the line width, or StrokePath would cut strokes to
// an outdated box.
void CGraphicsContext::UpdateStrokeClipBox()
{
    const TRect& clip = m_param.clip;
    if (clip.IsUnbounded())
    {
        m_strokeClipBox = clip;
        return;
    }
    // Being 64-bit, n makes the sums and products below 64-bit too. A clip from 0 to 100 with a
    // line width of 3 gives a box from -192 to 6592.
    const int64_t n = RoundToInt32(m_param.stroke.lineWidth);
    // Clips beyond +-2^25 pixels (perspective contexts only) saturate at the 32-bit limits.
    const TRect box(Saturate((clip.minX - n) * 64), Saturate((clip.minY - n) * 64), Saturate((clip.maxX + n) * 64),
                    Saturate((clip.maxY + n) * 64));
    // Spares building the region again when neither the clip nor the rounded width has moved the
    // box.
    if (box == m_strokeClipBox)
        return;
    m_strokeClipBox = box;
    m_strokeClipRegion = TClipRegion(box);
}

TRect CGraphicsContext::BitmapClip() const
{
    // The clip can reach beyond the bitmap, for example in a perspective context, where SetClip
    // does not cut it to the bounds. The stored clip is not changed.
    TRect clip = m_param.clip;
    if (m_bitmap)
        clip.Intersection(TRect(0, 0, m_bitmap->Width(), m_bitmap->Height()));
    else
        clip = TRect();
    return clip;
}

} // namespace Galdrimon
