// bench-library: draw
// Strokes and fills through the 32-bit colour context at 1024 by 1024, and, when they were
// found at build time, the same drawing with AGG (conv_stroke, conv_dash,
// rasterizer_scanline_aa) and with cairo (cairo_stroke, cairo_fill on an ARGB32 surface,
// default antialiasing).
//
// Scenes: one random polyline of 10,000 segments (5 to 30 pixels each, reflected at the
// edges) stroked with round caps and joins at widths 1 and 8, the same dashed (10, 5) at
// width 2, and 1000 random polygons of 3 to 40 vertices filled (non-zero winding). Items
// are segments (edges of the polygons for the fills); compare items per second.
#include "draw/Engine.h"
#include "geometry/Outline.h"
#include "graphics/ColorGraphicsContext.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#ifdef GALDRIMON_BENCH_AGG
#include <agg_conv_dash.h>
#include <agg_conv_stroke.h>
#include <agg_path_storage.h>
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

// Draws the same seeded random shapes with each library and reports segments or edges per second.
// Walk and Polygons build the shapes once, on first use, and hand out references to them;
// ToContour and AggPath convert them, while the cairo functions and Agg_Fill feed the points in
// directly. Canvas and drawing settings are prepared before the timed loop. Each iteration then
// clears the whole canvas, draws the scene and exposes the pixels to DoNotOptimize.
constexpr int KSize = 1024;
constexpr int KSegments = 10000;
constexpr int KPolygons = 1000;

// Point i is (x[i], y[i]) in pixels, so both vectors must keep the same length.
struct TPolyline
{
    std::vector<double> x, y;
};

// Coordinates on the 1/64 pixel grid, so that every library sees the same shapes.
double OnGrid(double v)
{
    // Multiples of 1/64 are exact in a double. For example 10.01 becomes 640.64, rounds to 641 and
    // returns as 10.015625.
    return std::round(v * 64) / 64;
}

// Holds KSegments + 1 points, starting at the centre. The fixed seed repeats the same walk in
// every run with the same standard library; the distributions may give other values with another
// one.
const TPolyline& Walk()
{
    static const TPolyline walk = [] {
        std::mt19937 random(4711);
        std::uniform_real_distribution<double> step(5, 30), turn(0, 2 * 3.141592653589793);
        TPolyline line;
        double x = KSize / 2.0, y = KSize / 2.0;
        line.x.push_back(x);
        line.y.push_back(y);
        for (int i = 0; i < KSegments; i++)
        {
            const double length = step(random), angle = turn(random);
            x += length * std::cos(angle);
            y += length * std::sin(angle);
            // Mirrors the position at a margin of 4 pixels: x = 1 becomes 7, and x = 1030 becomes
            // 1010. A step is at most 30 pixels, so one reflection always brings it back inside.
            // The margin equals half the largest stroke width, 8, which keeps the strokes on the
            // canvas. The walk goes on from the unrounded position; only the stored copy is put on
            // the grid.
            x = x < 4 ? 8 - x : x > KSize - 4 ? 2 * (KSize - 4) - x : x;
            y = y < 4 ? 8 - y : y > KSize - 4 ? 2 * (KSize - 4) - y : y;
            line.x.push_back(OnGrid(x));
            line.y.push_back(OnGrid(y));
        }
        return line;
    }();
    return walk;
}

// Vertices are spread over the whole canvas, so the polygons are large, overlap and mostly cross
// themselves, which is why all libraries need the same winding rule. Each has at least 3 vertices,
// so callers may read the first point unchecked.
const std::vector<TPolyline>& Polygons()
{
    static const std::vector<TPolyline> polygons = [] {
        std::mt19937 random(12345);
        std::uniform_int_distribution<int> vertices(3, 40);
        std::uniform_real_distribution<double> coordinate(0, KSize);
        std::vector<TPolyline> result(KPolygons);
        // The vertex count is drawn once per polygon, in the loop's initialiser, and then counted
        // down.
        for (TPolyline& p : result)
            for (int i = vertices(random); i > 0; i--)
            {
                p.x.push_back(OnGrid(coordinate(random)));
                p.y.push_back(OnGrid(coordinate(random)));
            }
        return result;
    }();
    return polygons;
}

// A closed polygon has as many edges as vertices, because the closing edge counts although the
// first point is not stored again.
int64_t PolygonEdges()
{
    int64_t edges = 0;
    for (const TPolyline& p : Polygons())
        edges += int64_t(p.x.size());
    return edges;
}

// Converts pixels to integers in units of 1/64 pixel, so 12.5 becomes 800. The casts truncate, but
// lose nothing because the points are already on that grid; other input would be shifted towards
// zero.
CContour ToContour(const TPolyline& line, bool closed)
{
    CContour contour;
    contour.SetClosed(closed);
    for (size_t i = 0; i < line.x.size(); i++)
        contour.Points().push_back(TOutlinePoint(int32_t(line.x[i] * 64), int32_t(line.y[i] * 64)));
    return contour;
}

// The width is in pixels. A dashed scene uses dashes of 10 and gaps of 5, which each stroke
// function sets up in its own library's terms.
struct TScene
{
    double width;
    bool dashed;
};

void Galdrimon_Stroke(benchmark::State& state, TScene scene)
{
    const std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), KSize, KSize);
    context.SetColor(TColor::FromRgba(200, 120, 40));
    TStrokeStyle style(TStrokeParameters{scene.width, KStrokeCapRound, KStrokeJoinRound, 2});
    // The dash array has to be in the style before SetStroke receives it.
    if (scene.dashed)
        style.dashArray = CDashArray::CreateShared({10, 5});
    context.SetStroke(style);
    // Converted ahead of the loop, so the timing covers the stroking and not the conversion.
    const CContour line = ToContour(Walk(), false);
    for (auto _ : state)
    {
        context.Clear();
        context.StrokePath(line, nullptr, true);
        benchmark::DoNotOptimize(context.Bitmap()->Pixels());
    }
    state.SetItemsProcessed(state.iterations() * KSegments);
}
// The scene names are the same for every library, so a filter such as width8 selects the matching
// runs side by side.
BENCHMARK_CAPTURE(Galdrimon_Stroke, width1, TScene{1, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Galdrimon_Stroke, width8, TScene{8, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Galdrimon_Stroke, dashed, TScene{2, true})->Unit(benchmark::kMillisecond);

void Galdrimon_Fill(benchmark::State& state)
{
    const std::shared_ptr<CEngine> engine = CEngine::CreateShared();
    C32BitColorBitmapGraphicsContext context(CEngine::DrawingResources(engine), KSize, KSize);
    context.SetColor(TColor::FromRgba(200, 120, 40));
    std::vector<CContour> polygons;
    for (const TPolyline& p : Polygons())
        polygons.push_back(ToContour(p, true));
    for (auto _ : state)
    {
        context.Clear();
        // One call per polygon, so later polygons paint over earlier ones instead of joining them
        // in a single winding count.
        for (const CContour& polygon : polygons)
            context.FillPath(polygon);
        benchmark::DoNotOptimize(context.Bitmap()->Pixels());
    }
    state.SetItemsProcessed(state.iterations() * PolygonEdges());
}
BENCHMARK(Galdrimon_Fill)->Unit(benchmark::kMillisecond);

#ifdef GALDRIMON_BENCH_AGG
// The order of the members matters: buffer points into pixels, format refers to buffer and
// renderer to format, and members are initialised in order of declaration. A copy would still
// refer to the original's members, so use the canvas in place.
struct TAggCanvas
{
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(KSize) * KSize * 4);
    agg::rendering_buffer buffer{pixels.data(), KSize, KSize, KSize * 4};
    agg::pixfmt_rgba32_pre format{buffer};
    agg::renderer_base<agg::pixfmt_rgba32_pre> renderer{format};
    agg::rasterizer_scanline_aa<> rasterizer;
    agg::scanline_u8 scanline;
    // With full alpha the premultiplied components equal the plain ones, as the premultiplied
    // pixel format expects.
    const agg::rgba8 colour{200, 120, 40, 255};
};

// The line must have at least one point, since the first is read unchecked.
agg::path_storage AggPath(const TPolyline& line, bool closed)
{
    agg::path_storage path;
    path.move_to(line.x[0], line.y[0]);
    for (size_t i = 1; i < line.x.size(); i++)
        path.line_to(line.x[i], line.y[i]);
    if (closed)
        path.close_polygon();
    return path;
}

void Agg_Stroke(benchmark::State& state, TScene scene)
{
    TAggCanvas canvas;
    agg::path_storage path = AggPath(Walk(), false);
    for (auto _ : state)
    {
        std::memset(canvas.pixels.data(), 0, canvas.pixels.size());
        canvas.rasterizer.reset();
        // The converters form a chain that produces vertices only when add_path pulls them, so
        // dashing and stroking happen inside the timing. Each converter refers to the one before
        // it, which must therefore live until add_path returns. The branches are separate because
        // the stroke's type depends on its source.
        if (scene.dashed)
        {
            agg::conv_dash<agg::path_storage> dash(path);
            dash.add_dash(10, 5);
            agg::conv_stroke<agg::conv_dash<agg::path_storage>> stroke(dash);
            stroke.width(scene.width);
            stroke.line_cap(agg::round_cap);
            stroke.line_join(agg::round_join);
            canvas.rasterizer.add_path(stroke);
        }
        else
        {
            agg::conv_stroke<agg::path_storage> stroke(path);
            stroke.width(scene.width);
            stroke.line_cap(agg::round_cap);
            stroke.line_join(agg::round_join);
            canvas.rasterizer.add_path(stroke);
        }
        // The rasterizer now holds the outline as its own cells, so the converters may already be
        // out of scope.
        agg::render_scanlines_aa_solid(canvas.rasterizer, canvas.scanline, canvas.renderer, canvas.colour);
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * KSegments);
}
BENCHMARK_CAPTURE(Agg_Stroke, width1, TScene{1, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Agg_Stroke, width8, TScene{8, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Agg_Stroke, dashed, TScene{2, true})->Unit(benchmark::kMillisecond);

void Agg_Fill(benchmark::State& state)
{
    TAggCanvas canvas;
    // Resetting the rasterizer keeps the filling rule, so setting it once is enough.
    canvas.rasterizer.filling_rule(agg::fill_non_zero);
    for (auto _ : state)
    {
        std::memset(canvas.pixels.data(), 0, canvas.pixels.size());
        for (const TPolyline& p : Polygons())
        {
            // Starting afresh and rendering for each polygon paints them one over another, as the
            // other fill benchmarks do.
            canvas.rasterizer.reset();
            canvas.rasterizer.move_to_d(p.x[0], p.y[0]);
            for (size_t i = 1; i < p.x.size(); i++)
                canvas.rasterizer.line_to_d(p.x[i], p.y[i]);
            canvas.rasterizer.close_polygon();
            agg::render_scanlines_aa_solid(canvas.rasterizer, canvas.scanline, canvas.renderer, canvas.colour);
        }
        benchmark::DoNotOptimize(canvas.pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * PolygonEdges());
}
BENCHMARK(Agg_Fill)->Unit(benchmark::kMillisecond);
#endif

#ifdef GALDRIMON_BENCH_CAIRO
void Cairo_Stroke(benchmark::State& state, TScene scene)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KSize, KSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0);
    cairo_set_line_width(cr, scene.width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    if (scene.dashed)
    {
        const double dashes[2] = {10, 5};
        // Cairo copies the dash lengths, so the local array may go out of scope. The offset 0
        // starts the line with a full dash.
        cairo_set_dash(cr, dashes, 2, 0);
    }
    const TPolyline& line = Walk();
    for (auto _ : state)
    {
        // Save and restore enclose only the change of operator, so drawing returns to the normal
        // operator while width, caps, joins and dashes stay set.
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        // Stroking consumes the current path, so it has to be built again in every iteration. Its
        // construction is therefore part of the timing here, whereas Galdrimon_Stroke and
        // Agg_Stroke reuse a prepared path.
        cairo_move_to(cr, line.x[0], line.y[0]);
        for (size_t i = 1; i < line.x.size(); i++)
            cairo_line_to(cr, line.x[i], line.y[i]);
        cairo_stroke(cr);
        // Cairo requires a flush before the pixels are accessed directly, so that pending drawing
        // has reached them.
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    state.SetItemsProcessed(state.iterations() * KSegments);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK_CAPTURE(Cairo_Stroke, width1, TScene{1, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cairo_Stroke, width8, TScene{8, false})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Cairo_Stroke, dashed, TScene{2, true})->Unit(benchmark::kMillisecond);

void Cairo_Fill(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, KSize, KSize);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 200 / 255.0, 120 / 255.0, 40 / 255.0);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto _ : state)
    {
        cairo_save(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        for (const TPolyline& p : Polygons())
        {
            cairo_move_to(cr, p.x[0], p.y[0]);
            for (size_t i = 1; i < p.x.size(); i++)
                cairo_line_to(cr, p.x[i], p.y[i]);
            cairo_close_path(cr);
            // Filling also empties the path, so the next polygon starts alone and is composited
            // separately.
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
    }
    state.SetItemsProcessed(state.iterations() * PolygonEdges());
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(Cairo_Fill)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
