// COutline: the owning multi-contour path that path operations return.
#pragma once

#include "geometry/Contour.h"

#include <vector>

namespace Galdrimon
{

class TDataInputStream;

// A vector of owned contours. The contours are stored by value: a reference returned by
// AppendContour or Contour is valid until the next contour is added or removed.
class COutline : public MPath
{
public:
    COutline() = default;
    COutline(const COutline&) = default;
    COutline(COutline&&) noexcept = default;
    COutline& operator=(const COutline&) = default;
    COutline& operator=(COutline&&) noexcept = default;
    // A copy of any path: each contour becomes a CContour with the view's closed flag.
    explicit COutline(const MPath& path);
    // The rectangle as one closed contour (see SetToRect).
    explicit COutline(const TRect& rect);
    // Reads an outline in the compact encoding: an unsigned varint contour count, then the
    // contours. Throws 10 for a corrupt varint and the stream's end-of-data code when the
    // data runs out; contours are added as they are read, so a huge count costs nothing
    // until data backs it.
    explicit COutline(TDataInputStream& stream);

    size_t ContourCount() const override { return m_contours.size(); }
    TContour ContourAt(size_t index) const override { return m_contours[index].ContourAt(0); }
    bool SupportsCurves() const override { return true; }

    // Replaces the contours by copies of the path's (nothing happens when the path is this
    // outline).
    void Assign(const MPath& path);
    // Replaces the contours by one closed contour (min x, min y), (max x, min y),
    // (max x, max y), (min x, max y); repeated points of a rectangle of zero width or
    // height are left out.
    void SetToRect(const TRect& rect);
    // Appends an empty open contour and returns it.
    CContour& AppendContour();
    // Appends a copy of a contour.
    CContour& AppendContour(const CContour& contour);
    CContour& AppendContour(CContour&& contour);
    // Converts the points in place between degrees (fixed point with `shift` fraction
    // bits) and the projection's map units.
    void ProjectFromDegrees(const CProjection& projection, int32_t shift);
    void UnprojectToDegrees(const CProjection& projection, int32_t shift);

    // Removes every contour.
    void Clear() { m_contours.clear(); }

    CContour& Contour(size_t index) { return m_contours[index]; }
    const CContour& Contour(size_t index) const { return m_contours[index]; }
    std::vector<CContour>& Contours() { return m_contours; }
    const std::vector<CContour>& Contours() const { return m_contours; }

private:
    std::vector<CContour> m_contours;
};

} // namespace Galdrimon
