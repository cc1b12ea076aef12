// fuzz-library: draw
// Feeds arbitrary bytes to the engine as a font held in memory; when a face loads, measures
// it at a size and renders a few glyphs. Every outcome must be a result code: no crash, no
// hang.
#include "draw/Engine.h"
#include "graphics/FreeTypeTypeface.h"

#include <cstddef>
#include <cstdint>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CatchResult([&] {
        auto engine = CEngine::CreateShared();
        engine->AddTypefaceAccessor(std::make_unique<CFreeTypeAccessor>());
        engine->LoadFontFromMemory(data, size, true);
        TFontSpec fontSpec;
        fontSpec.SetSize(17.5);
        TFont font(engine, fontSpec);
        const auto face = font.Resolve();
        font.Metrics();
        for (uint32_t c : {0x41u, 0x20u, 0x416u, 0x4E01u})
            if (auto glyph = font.GetGlyph(TGlyphKey{c, face}))
            {
                TRect box;
                glyph->Draw(nullptr, fontSpec, 1.3, 20.7, &box);
            }
    });
    return 0;
}
