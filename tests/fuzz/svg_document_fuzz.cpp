// fuzz-library: graphics
// Arbitrary bytes read as an SVG document and drawn at 32 x 32 pixels with DejaVu Sans for
// text, once into a bitmap of its own and once into a caller's context. Every document must
// end in a bitmap or in none with the reader's error position, never in a crash or a hang,
// and a bitmap must have the size asked for.
#include "TestTypefaceSource.h"

#include "base/MemoryStream.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A source of its own for each input: the test source keeps every glyph it draws.
    const auto source =
        std::make_shared<Test::CTestTypefaceSource>(std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    auto engine = CDrawingResources::CreateShared();
    engine->SetTypefaceSource(source.get());

    CSvgXmlHandler handler(engine, 32, 32);
    TMemoryInputStream stream(data, int64_t(size));
    TXmlErrorLocation location;
    const std::unique_ptr<CBitmap> bitmap = CreateBitmapFromSvg(handler, stream, nullptr, &location);
    if (bitmap && (bitmap->Width() != 32 || bitmap->Height() != 32 || location.line != -1))
        std::abort();

    C32BitColorBitmapGraphicsContext context(engine, 32, 32);
    TMemoryInputStream again(data, int64_t(size));
    TTransform turn;
    turn.Rotate(0.5);
    handler.DrawSvg(again, &turn, context);
    return 0;
}
