#include "graphics/DashedStroke.h"

#include "base/Result.h"
#include "geometry/ClipRegion.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// Elements shorter than this are used up.
constexpr double KUsedUp = 0.00001;
constexpr double KShortestElement = 1.0 / 16;

} // namespace

void TraversePathForDashes(const MPath& path, TFlattenTraverser& traverser, const TRect* clip)
{
    if (clip && !clip->IsUnbounded())
    {
        const TClipRegion region(*clip);
        traverser.TraversePathClipped(path, &region);
    }
    else
        traverser.TraversePathClipped(path, nullptr);
}

CDashedStrokeTraverser::CDashedStrokeTraverser(CGraphicsContext& context, const TTransform* transform,
                                               int64_t mostDashes) :
    m_context(context), m_transform(transform), m_dashArray(context.m_param.stroke.dashArray),
    m_mostDashes(mostDashes)
{
    // A flattening tolerance of 1/16 of the 1/64-pixel units.
    SetTolerance(0.0625);
    m_points.reserve(4);
    m_context.m_param.stroke.dashArray.reset();
}

CDashedStrokeTraverser::~CDashedStrokeTraverser()
{
    m_context.m_param.stroke.dashArray = m_dashArray;
}

void CDashedStrokeTraverser::MoveTo(const TPointFP& point)
{
    m_position = point * (1.0 / 64);
    m_newContour = true;
}

void CDashedStrokeTraverser::AppendPointAt(const TPointFP& a, const TPointFP& b, double distance, double length)
{
    const TPointFP p = length > 0 ? a + (b - a) * (distance / length) : a;
    m_points.push_back((p * 64.0).Rounded());
}

void CDashedStrokeTraverser::LineTo(const TPointFP& point)
{
    if (TooManyDashes())
        return;
    if (m_newContour)
    {
        if (m_index != -1)
        {
            if (m_penDown)
                StrokeDash();
            m_index = -1;
            m_remaining = 0;
            m_penDown = false;
        }
        m_newContour = false;
    }
    const TPointFP a = m_position;
    const TPointFP b = point * (1.0 / 64);
    m_position = b;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const std::vector<double>& lengths = m_dashArray->Lengths();
    const int32_t count = int32_t(lengths.size());
    // Elements are at least 1/16 of a unit of the path and 1/16 of a pixel of the picture, so
    // that a drawing scaled down cannot ask for more than 16 dashes a pixel either.
    double shortest = KShortestElement;
    if (m_transform && length > 0)
    {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double pixels = std::hypot(m_transform->a * dx + m_transform->c * dy, m_transform->b * dx + m_transform->d * dy);
        if (pixels > 0 && pixels < length)
            shortest = KShortestElement * length / pixels;
    }
    double c = 0;
    while (c < length)
    {
        if (m_remaining < KUsedUp)
        {
            if (m_penDown)
                StrokeDash();
            m_index = m_index + 1 >= count ? 0 : m_index + 1;
            m_penDown = !m_penDown;
            m_remaining = lengths[size_t(m_index)];
            // A gap of no length counts as one pixel, so that a pattern of zeros ends; other
            // elements are at least the shortest, so that a pattern of tiny lengths cannot make
            // the walk take billions of steps.
            if (m_remaining <= 0)
                m_remaining = m_penDown ? 0 : std::max(1.0, shortest);
            else if (m_remaining < shortest)
                m_remaining = shortest;
            if (m_penDown)
            {
                if (++m_dashes > m_mostDashes)
                {
                    m_penDown = false;
                    return;
                }
                m_points.clear();
                AppendPointAt(a, b, c, length);
            }
        }
        const double end = c + m_remaining;
        if (end < length)
        {
            m_remaining = 0;
            c = end;
        }
        else
        {
            m_remaining -= length - c;
            c = length;
        }
        if (m_penDown)
            AppendPointAt(a, b, c, length);
    }
}

void CDashedStrokeTraverser::Finish()
{
    if (m_penDown)
    {
        m_points.push_back((m_position * 64.0).Rounded());
        StrokeDash();
    }
}

int64_t CDashedStrokeTraverser::MostDashes(double widthInPixels, const TRect& clip)
{
    double shown = std::fabs(widthInPixels);
    if (!clip.IsUnbounded())
        shown = std::min(shown, std::hypot(double(clip.maxX) - clip.minX, double(clip.maxY) - clip.minY));
    if (!(shown < 1e9))
        shown = 1e9;
    return int64_t(KDashWork / (64 + shown * shown));
}

void CDashedStrokeTraverser::StrokeDash()
{
    m_context.StrokePath(TContour(m_points.data(), m_points.size(), false), m_transform, false);
}

int32_t CGraphicsContext::DrawDashedStroke(const MPath& path, const TTransform* transform)
{
    transform = EffectiveTransform(transform);
    const std::shared_ptr<const CDashArray> dashes = m_param.stroke.dashArray;
    if (!dashes || dashes->Size() == 0)
        return 0;
    TRect clip = TRect::Unbounded();
    if (transform && !m_param.clip.IsUnbounded())
    {
        // The clip seen from the path: the box of its corners taken back through the
        // transform, grown by the line width, which is in the path's units. Dashes far outside
        // the picture, which a scaled drawing makes no cheaper to cut, are not made at all.
        // A transform without an inverse squeezes every stroke to no area: nothing to draw.
        TTransform back(transform->a, transform->b, transform->c, transform->d, transform->tx * 64,
                        transform->ty * 64);
        if (back.a * back.d - back.b * back.c == 0)
            return 0;
        back.Invert();
        TRectFP area(m_param.clip.minX * 64.0, m_param.clip.minY * 64.0, m_param.clip.maxX * 64.0,
                     m_param.clip.maxY * 64.0);
        back.TransformRect(area);
        const double grow = (std::fabs(m_param.stroke.lineWidth) + 1) * 64;
        auto edge = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, double(INT32_MIN), double(INT32_MAX)); };
        clip = TRect(int32_t(edge(std::floor(area.minX - grow))), int32_t(edge(std::floor(area.minY - grow))),
                     int32_t(edge(std::ceil(area.maxX + grow))), int32_t(edge(std::ceil(area.maxY + grow))));
    }
    else if (!transform && !m_param.clip.IsUnbounded())
    {
        const int64_t n = RoundToInt32(m_param.stroke.lineWidth);
        const TRect& c = m_param.clip;
        int64_t v[4] = {c.minX, c.minY, c.maxX, c.maxY};
        for (int i = 0; i < 2; i++)
            if (v[i] > int64_t(INT32_MIN) + n)
                v[i] -= n;
        for (int i = 2; i < 4; i++)
            if (v[i] < int64_t(INT32_MAX) - n)
                v[i] += n;
        // Coordinates that would not fit in 32 bits as 1/64 pixel stay unscaled.
        for (int64_t& x : v)
            if (x >= -33554431 && x <= 33554430)
                x *= 64;
        clip = TRect(int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3]));
    }
    // The width in pixels: through a transform, scaled by the square root of its area factor.
    const double width =
        m_param.stroke.lineWidth * (transform ? std::sqrt(std::fabs(transform->a * transform->d - transform->b * transform->c)) : 1);
    CDashedStrokeTraverser traverser(*this, transform, CDashedStrokeTraverser::MostDashes(width, m_param.clip));
    TraversePathForDashes(path, traverser, &clip);
    traverser.Finish();
    return traverser.TooManyDashes() ? int32_t(KErrorOverflow) : 0;
}

} // namespace Galdrimon
