// bench-library: graphics
// Fills the same 1000 random anti-aliased polygons (3 to 40 vertices anywhere in a 512 by
// 512 image, non-zero winding, one opaque colour) into 32-bit premultiplied pixels with
// TRasterizer, and, when they were found at build time, with AGG's
// rasterizer_scanline_aa and scanline_u8 and with cairo on an ARGB32 surface.
//
// TRasterizer runs over the engine's 64 KB pool (bands are halved when a polygon's cells do
// not fit) and, for comparison, over a 1 MB pool. Compare the times per iteration: one
// iteration fills all 1000 polygons.
#include "geometry/Path.h"
#include "graphics/Rasterizer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#ifdef GALDRIMON_BENCH_AGG
#include <agg_pixfmt_rgba.h>
#include <agg_rasterizer_scanline_aa.h>
#include <agg_renderer_base.h>
#include <agg_renderer_scanline.h>
#include <agg_rendering_buffer.h>
#include <agg_scanline_u.h>
#endif
#ifdef GALDRIMON_BENCH_CAIRO
#include <cairo.h>
#endif

namespace
{

using namespace Galdrimon;

constexpr int KSize = 512;
constexpr int KPolygons = 1000;

struct TPolygon
{
    std::vector<double> x, y;
};

const std::vector<TPolygon>& Polygons()
{
    static const std::vector<TPolygon> polygons = [] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> vertices(3, 40);
        std::uniform_real_distribution<double> coordinate(0, KSize);
        std::vector<TPolygon> result(KPolygons);
        for (TPolygon& p : result)
            for (int i = vertices(random); i > 0; i--)
            {
                // Coordinates on the 1/64 pixel grid, so that every rasteriser sees the same
                // polygon.
                p.x.push_back(std::round(coordinate(random) * 64) / 64);
                p.y.push_back(std::round(coordinate(random) * 64) / 64);
            }
        return result;
    }();
    return polygons;
}

// One closed polygon of plain points in 1/64 pixel.
class TPolygonPath : public MPath
{
public:
    explicit TPolygonPath(const TPolygon& polygon)
    {
        for (size_t i = 0; i < polygon.x.size(); i++)
            m_points.push_back(TPoint(int32_t(polygon.x[i] * 64), int32_t(polygon.y[i] * 64)));
    }
    size_t ContourCount() const override { return 1; }
    TContour ContourAt(size_t) const override { return TContour(m_points.data(), m_points.size(), true); }
    bool SupportsCurves() const override { return false; }

private:
    std::vector<TPoint> m_points;
};

// An opaque colour blended by coverage into premultiplied pixels (bytes alpha, blue,
// green, red): a fully covered run is filled, others are blended byte by byte.
class TColorRaster : public MRaster
{
public:
    TColorRaster(uint8_t* pixels, int32_t stride, const uint8_t colour[4]) : m_pixels(pixels), m_stride(stride)
    {
        std::memcpy(m_colour, colour, 4);
        std::memcpy(&m_word, colour, 4);
    }
    void DrawSpans(int32_t y, int32_t count, const TSpan* spans) override
    {
        uint8_t* row = m_pixels + size_t(y) * size_t(m_stride);
        for (int32_t i = 0; i < count; i++)
        {
            const TSpan& s = spans[i];
            uint8_t* p = row + 4 * s.x;
            if (s.coverage == 255)
            {
                uint32_t* w = reinterpret_cast<uint32_t*>(p);
                for (int32_t k = 0; k < s.length; k++)
                    w[k] = m_word;
                continue;
            }
            const uint32_t c = uint32_t(s.coverage), keep = 255 - c;
            for (int32_t k = 0; k < 4 * s.length; k++)
                p[k] = uint8_t((m_colour[k & 3] * c + p[k] * keep + 255) >> 8);
        }
    }
    const TRect* Clip() override { return &m_clip; }

private:
    uint8_t* m_pixels;
    int32_t m_stride;
    uint8_t m_colour[4];
    uint32_t m_word = 0;
    TRect m_clip{0, 0, KSize, KSize};
};

// Fills every polygon once into a cleared image of premultiplied pixels.
void RenderOnce(std::vector<uint8_t>& pixels)
{
    std::vector<uint8_t> pool(65536);
    TRasterizer rasterizer;
    rasterizer.Init(pool.data(), int32_t(pool.size()));
    const uint8_t colour[4] = {255, 40, 120, 200};
    TColorRaster sink(pixels.data(), KSize * 4, colour);
    for (const TPolygon& p : Polygons())
        rasterizer.DrawPath(TPolygonPath(p), sink);
}

void FillWithRasterizer(benchmark::State& state, int32_t poolSize)
{
    std::vector<TPolygonPath> paths;
    for (const TPolygon& p : Polygons())
        paths.emplace_back(p);
    std::vector<uint8_t> pixels(size_t(KSize) * KSize * 4);
    std::vector<uint8_t> pool(static_cast<size_t>(poolSize));
    TRasterizer rasterizer;
    rasterizer.Init(pool.data(), poolSize);
    const uint8_t colour[4] = {255, 40, 120, 200};
    TColorRaster sink(pixels.data(), KSize * 4, colour);
    for (auto _ : state)
    {
        std::memset(pixels.data(), 0, pixels.size());
        for (const TPolygonPath& path : paths)
            rasterizer.DrawPath(path, sink);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * KPolygons);
}

void BM_Galdrimon_Pool64K(benchmark::State& state)
{
    FillWithRasterizer(state, 65536);
}
BENCHMARK(BM_Galdrimon_Pool64K)->Unit(benchmark::kMillisecond);

void BM_Galdrimon_Pool1M(benchmark::State& state)
{
    FillWithRasterizer(state, 1 << 20);
}
BENCHMARK(BM_Galdrimon_Pool1M)->Unit(benchmark::kMillisecond);

#ifdef GALDRIMON_BENCH_AGG
void BM_Agg(benchmark::State& state)
{
    std::vector<uint8_t> pixels(size_t(KSize) * KSize * 4);
    agg::rendering_buffer buffer(pixels.data(), KSize, KSize, KSize * 4);
    agg::pixfmt_rgba32_pre format(buffer);
    agg::renderer_base<agg::pixfmt_rgba32_pre> renderer(format);
    agg::rasterizer_scanline_aa<> rasterizer;
    rasterizer.filling_rule(agg::fill_non_zero);
    agg::scanline_u8 scanline;
    const agg::rgba8 colour(200, 120, 40, 255);
    for (auto _ : state)
    {
        std::memset(pixels.data(), 0, pixels.size());
        for (const TPolygon& p : Polygons())
        {
            rasterizer.reset();
            rasterizer.move_to_d(p.x[0], p.y[0]);
            for (size_t i = 1; i < p.x.size(); i++)
                rasterizer.line_to_d(p.x[i], p.y[i]);
            rasterizer.close_polygon();
            agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, colour);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * KPolygons);
}
BENCHMARK(BM_Agg)->Unit(benchmark::kMillisecond);
#endif

#ifdef GALDRIMON_BENCH_CAIRO
// Fills every polygon, one path each, in the context's current source and fill rule.
void CairoFillPolygons(cairo_t* cr)
{
    for (const TPolygon& p : Polygons())
    {
        cairo_move_to(cr, p.x[0], p.y[0]);
        for (size_t i = 1; i < p.x.size(); i++)
            cairo_line_to(cr, p.x[i], p.y[i]);
        cairo_close_path(cr);
        cairo_fill(cr);
    }
}

void BM_Cairo(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KSize, KSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_rgba(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 1);
    for (auto _ : state)
    {
        std::memset(cairo_image_surface_get_data(surface), 0, size_t(cairo_image_surface_get_stride(surface)) * KSize);
        cairo_surface_mark_dirty(surface);
        CairoFillPolygons(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * KPolygons);
}
BENCHMARK(BM_Cairo)->Unit(benchmark::kMillisecond);
#endif

// The mean difference per channel between two images of the same polygons.
double MeanDifference(const uint8_t* a, const uint8_t* b, bool bgraB)
{
    double sum = 0;
    for (size_t i = 0; i < size_t(KSize) * KSize; i++)
    {
        // a: alpha, blue, green, red; b: the same, or blue, green, red, alpha (cairo).
        const uint8_t* p = a + 4 * i;
        const uint8_t* q = b + 4 * i;
        const int other[4] = {bgraB ? q[3] : q[0], bgraB ? q[0] : q[1], bgraB ? q[1] : q[2], bgraB ? q[2] : q[3]};
        for (int c = 0; c < 4; c++)
            sum += std::abs(int(p[c]) - other[c]);
    }
    return sum / (4.0 * KSize * KSize);
}

// Checks once that the three draw the same picture, to within anti-aliasing differences.
void CompareImages()
{
    std::vector<uint8_t> ours(size_t(KSize) * KSize * 4);
    RenderOnce(ours);
#ifdef GALDRIMON_BENCH_AGG
    {
        std::vector<uint8_t> pixels(ours.size());
        agg::rendering_buffer buffer(pixels.data(), KSize, KSize, KSize * 4);
        agg::pixfmt_abgr32_pre format(buffer);
        agg::renderer_base<agg::pixfmt_abgr32_pre> renderer(format);
        agg::rasterizer_scanline_aa<> rasterizer;
        agg::scanline_u8 scanline;
        for (const TPolygon& p : Polygons())
        {
            rasterizer.reset();
            rasterizer.move_to_d(p.x[0], p.y[0]);
            for (size_t i = 1; i < p.x.size(); i++)
                rasterizer.line_to_d(p.x[i], p.y[i]);
            agg::render_scanlines_aa_solid(rasterizer, scanline, renderer, agg::rgba8(200, 120, 40, 255));
        }
        std::printf("mean difference from AGG: %.3f of 255 per channel\n", MeanDifference(ours.data(), pixels.data(), false));
    }
#endif
#ifdef GALDRIMON_BENCH_CAIRO
    {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KSize, KSize);
        cairo_t* cr = cairo_create(surface);
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
        cairo_set_source_rgba(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0, 1);
        CairoFillPolygons(cr);
        cairo_surface_flush(surface);
        // ARGB32 words in little-endian memory: blue, green, red, alpha.
        std::printf("mean difference from cairo: %.3f of 255 per channel\n",
                    MeanDifference(ours.data(), cairo_image_surface_get_data(surface), true));
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
#endif
}

} // namespace

int main(int argc, char** argv)
{
    CompareImages();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
