// fuzz-library: geometry
// Feeds arbitrary bytes to the compact contour reader. Whatever it accepts must encode and
// decode back to the same outline (or be refused by the writer with 15), and the contour
// queries must run on it without undefined behaviour.
#include "geometry/CompactContour.h"

#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    COutline outline;
    try
    {
        outline = DecodeCompactOutline(data, size);
    }
    catch (const TResult& result)
    {
        if (result.Code() != KErrorEndOfData && result.Code() != KErrorCorrupt)
            std::abort();
        return 0;
    }

    try
    {
        const std::vector<uint8_t> bytes = EncodeCompactPath(outline);
        if (!(DecodeCompactOutline(bytes.data(), bytes.size()) == outline))
            std::abort();
    }
    catch (const TResult& result)
    {
        if (result.Code() != KErrorInvalidArgument)
            std::abort();
    }

    // Queries on hostile coordinates.
    outline.Bounds();
    outline.Area();
    outline.CentroidPoint();
    outline.PointAtLength(100);
    outline.MaxCoordinateRadius();
    outline.Contains(0, 0);
    outline.IntersectsRect(TRect(-100, -100, 100, 100));
    for (const CContour& contour : outline.Contours())
    {
        const double n = double(contour.PointCount());
        contour.IsAnticlockwise();
        contour.IsRectangle();
        contour.BoundsIntersectRect(TRect(-100, -100, 100, 100));
        contour.PointAtFractionalIndex(n - 0.5);
        contour.PointAtDistance(50, 3);
        contour.SubContour(0.5, n);
        contour.Trimmed(1, 1);
        TPointFP start(1, 2);
        contour.SubContourBetweenPoints(&start, nullptr);
        if (contour.PointCount() < 64)
            contour.DistanceToContour(outline.Contour(0));
    }
    return 0;
}
