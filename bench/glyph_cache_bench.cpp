// bench-library: draw
// Glyphs of a 2,000-word text in DejaVu Sans at 12 px (found through fc-match), drawn to
// whole pixels:
//   BM_EngineCache  through a TFont of the engine: cached glyph and its kept rendering;
//   BM_FreeType     a fresh FT_Load_Glyph + FT_Render_Glyph per glyph, the same face and size.
// Both report glyphs per second (items_per_second); BM_EngineCache also reports the glyph
// cache's hit ratio over all its iterations (hit_ratio).
#include "DejaVuSans.h"

#include "draw/Engine.h"
#include "graphics/FreeTypeTypeface.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace Galdrimon;

// 2,000 words of 2 to 10 letters, some capitalised, some with accented letters.
std::vector<uint32_t> Text()
{
    std::mt19937 random(42);
    const std::u32string letters = U"abcdefghijklmnopqrstuvwxyzéèàüößç";
    std::vector<uint32_t> text;
    for (int w = 0; w < 2000; w++)
    {
        const int length = 2 + int(random() % 9);
        for (int i = 0; i < length; i++)
        {
            uint32_t c = letters[random() % letters.size()];
            if (i == 0 && random() % 4 == 0 && c < 128)
                c -= 32;
            text.push_back(c);
        }
        text.push_back(' ');
    }
    return text;
}

void BM_EngineCache(benchmark::State& state)
{
    auto engine = CEngine::CreateShared();
    engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
    engine->LoadFontFile(CString(Bench::DejaVuSansFile()));
    TFontSpec fontSpec;
    TFont font(engine, fontSpec);
    const auto face = font.Resolve();
    const std::vector<uint32_t> text = Text();
    int64_t glyphs = 0;
    for (auto _ : state)
    {
        double x = 0;
        for (uint32_t c : text)
        {
            auto glyph = font.GetGlyph(TGlyphKey{c, face});
            TRect box;
            glyph->Draw(nullptr, fontSpec, std::floor(x), 20, &box);
            benchmark::DoNotOptimize(box);
            x += glyph->advance * fontSpec.size;
            if (x > 1000)
                x = 0;
        }
        glyphs += int64_t(text.size());
    }
    state.SetItemsProcessed(glyphs);
    const double total = double(engine->GlyphCacheHits() + engine->GlyphCacheMisses());
    state.counters["hit_ratio"] = total ? double(engine->GlyphCacheHits()) / total : 0;
}
BENCHMARK(BM_EngineCache);

void BM_FreeType(benchmark::State& state)
{
    FT_Library library;
    FT_Init_FreeType(&library);
    FT_Face face;
    if (FT_New_Face(library, Bench::DejaVuSansFile().c_str(), 0, &face))
    {
        state.SkipWithError("font not found");
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 12);
    const std::vector<uint32_t> text = Text();
    int64_t glyphs = 0;
    for (auto _ : state)
    {
        for (uint32_t c : text)
        {
            FT_Load_Glyph(face, FT_Get_Char_Index(face, c), FT_LOAD_NO_HINTING);
            FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
        glyphs += int64_t(text.size());
    }
    state.SetItemsProcessed(glyphs);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeType);

} // namespace

BENCHMARK_MAIN();
