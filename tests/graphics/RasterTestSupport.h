// Helpers of the rasteriser tests: polygons as paths and a sink that records spans.
#pragma once

#include "geometry/Path.h"
#include "graphics/Rasterizer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>
#include <vector>

namespace Galdrimon
{

// Closed polygons of plain points (1/64 pixel).
class TPolygonPath : public MPath
{
public:
    TPolygonPath() = default;
    explicit TPolygonPath(std::vector<std::vector<TPoint>> contours) : m_contours(std::move(contours)) {}

    size_t ContourCount() const override { return m_contours.size(); }
    TContour ContourAt(size_t i) const override { return TContour(m_contours[i].data(), m_contours[i].size(), true); }
    bool SupportsCurves() const override { return false; }

    std::vector<std::vector<TPoint>> m_contours;
};

// The contour of a rectangle in 1/64 pixel, clockwise (y down) or not.
inline std::vector<TPoint> RectangleContour(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool clockwise = true)
{
    if (clockwise)
        return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

struct TRecordedSpan
{
    int32_t y, x, length, coverage;
    bool operator==(const TRecordedSpan&) const = default;
};

// Records every span and call, and checks the order the sink relies on.
class TSpanRecorder : public MRaster
{
public:
    explicit TSpanRecorder(TRect clip) : m_clip(clip) {}

    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override
    {
        calls++;
        EXPECT_GT(count, 0);
        EXPECT_LE(count, 32);
        for (int32_t i = 0; i < count; i++)
        {
            const TSpan& s = spans[i];
            EXPECT_GE(s.coverage, 1);
            EXPECT_LE(s.coverage, 255);
            EXPECT_GE(s.length, 1);
            EXPECT_GE(s.x, m_clip.minX);
            EXPECT_LE(s.x + s.length, m_clip.maxX);
            EXPECT_GE(y, m_clip.minY);
            EXPECT_LT(y, m_clip.maxY);
            if (!spans_.empty())
            {
                const TRecordedSpan& last = spans_.back();
                EXPECT_TRUE(y > last.y || (y == last.y && s.x >= last.x + last.length)) << "out of order";
            }
            spans_.push_back({y, s.x, s.length, s.coverage});
        }
    }
    const TRect* Clip() override { return &m_clip; }

    // The coverage of one pixel (0 when no span covers it).
    int32_t Coverage(int32_t x, int32_t y) const
    {
        for (const TRecordedSpan& s : spans_)
            if (s.y == y && x >= s.x && x < s.x + s.length)
                return s.coverage;
        return 0;
    }

    TRect m_clip;
    std::vector<TRecordedSpan> spans_;
    int calls = 0;
};

} // namespace Galdrimon
