// CImageArrayMapObject: an array object whose grid is an image in its own pixel space. The
// rows run from the top of the image; a shared pixel projection takes pixel positions to
// map units: its input side applies the image's world transform to pixel coordinates and
// treats the result as coordinates of the image's own coordinate system, its output side is
// the map projection. The fixed-point unit on the pixel side is 1/65536 pixel (degree shift
// 0), its map units those of the map.
//
// The base level's rectangle is the image's footprint in 2^-21 degree: it bounds the object
// for queries, but the samples are placed through the pixel projection, not through it.
#pragma once

#include "import/ArrayMapObject.h"

#include <memory>

namespace Galdrimon
{

class CImageArrayMapObject : public CArrayMapObject
{
public:
    // An image of width x height pixels of sampleWidth bytes (1 palette index or grey level,
    // 2 a big-endian height), rows from the top, over the footprint (2^-21 degree); one
    // sample a pixel, fill value 0. palette: the index in the compiler's palette list, or -1.
    CImageArrayMapObject(TLayerName layer, const TRect& footprint, int32_t sampleWidth, int32_t width, int32_t height,
                         std::vector<uint8_t>&& data, int32_t palette, std::shared_ptr<CProjection> pixelProjection);

    // A new image object of the current level only, sharing the pixel projection.
    std::unique_ptr<CMapObject> Copy(TResult& result) const override;

    // Resamples the image into the map projection (the given one) at an interval of about
    // one pixel, whatever interval is asked for: the pixel size is measured at the image's
    // centre through the pixel projection. Then every level's cells outside the footprint
    // (densified and projected) are cleared, so that no image reaches beyond where it lies.
    // messageRect is ignored: the log names the footprint's corner. Throws as
    // CArrayMapObject::Project.
    void Project(const CProjection& projection, int32_t intervalMetres, const TRect* messageRect = nullptr) override;

    const std::shared_ptr<CProjection>& PixelProjection() const { return m_pixelProjection; }
    void SetPixelProjection(std::shared_ptr<CProjection> projection) { m_pixelProjection = std::move(projection); }

    // The sample interval in metres that Project uses: the distance in map units between the
    // pixel positions (width / 2, height / 2) and (width / 2 + 1, height / 2), rounded, in
    // whole metres; at least 1.
    int32_t PixelSizeMetres() const;

private:
    std::shared_ptr<CProjection> m_pixelProjection;
};

// The rectangle (2^-21 degree) as the closed polygon (x0, y0), (x0, y1), (x1, y1), (x1, y0),
// (x0, y0) on the layer "dummy", densified at every multiple of 1/64 degree and converted to
// map units by the projection. Throws the projection's codes.
std::unique_ptr<COnCurveMapObject> ProjectedRectPolygon(const TRect& rect, const CProjection& projection);

} // namespace Galdrimon
