// Dashed lines: CDashedStrokeTraverser cuts the flattened contours of a path into the
// dashes of a context's dash array and strokes each dash solid through the context. The
// pattern restarts with its first dash at the start of every contour, and so where a
// clipped line re-enters the clip rectangle.
#pragma once

#include "geometry/Flatten.h"
#include "graphics/GraphicsContext.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

// Feeds every contour of a path (1/64 pixel) to a traverser: with a clip rectangle (not the
// unbounded one), contours that need clipping are cut to it first and each piece is walked
// as a contour of its own; curves are flattened within the traverser's tolerance.
void TraversePathForDashes(const MPath& path, TFlattenTraverser& traverser, const TRect* clip);

// Lives for one dashed stroke. While it lives the context has no dash array, so that each
// dash is stroked solid with the context's caps and joins; the destructor gives the dash
// array back, also when drawing a dash throws.
class CDashedStrokeTraverser : public TFlattenTraverser
{
public:
    CDashedStrokeTraverser(CGraphicsContext& context, const TTransform* transform, int64_t mostDashes);
    ~CDashedStrokeTraverser() override;

    using TFlattenTraverser::LineTo;
    using TFlattenTraverser::MoveTo;
    // Points in 1/64 pixel.
    void MoveTo(const TPointFP& point) override;
    void LineTo(const TPointFP& point) override;
    // Strokes the dash that is still open at the end of the path.
    void Finish();
    // Whether the path asked for more dashes than one stroke may make; the walk stopped there.
    bool TooManyDashes() const { return m_dashes > m_mostDashes; }

    // The dashes one stroke may make: each counts 64 plus the square of the part of its width
    // (in pixels) that the clip can show, against a budget many times what a line across a
    // large picture needs. This bounds the work of a document that dashes a line far longer
    // than it shows with a width that brings every dash into the picture.
    static int64_t MostDashes(double widthInPixels, const TRect& clip);
    static constexpr double KDashWork = double(1 << 24);

private:
    void AppendPointAt(const TPointFP& a, const TPointFP& b, double distance, double length);
    void StrokeDash();

    CGraphicsContext& m_context;
    const TTransform* m_transform;
    std::shared_ptr<const CDashArray> m_dashArray;
    int32_t m_index = -1;
    // Pixels left of the current element.
    double m_remaining = 0;
    bool m_penDown = false;
    std::vector<TPoint> m_points;
    // Pixels.
    TPointFP m_position;
    bool m_newContour = true;
    int64_t m_mostDashes;
    int64_t m_dashes = 0;
};

} // namespace Galdrimon
