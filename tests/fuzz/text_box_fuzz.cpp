// fuzz-library: graphics
// Arbitrary UTF-16 text with markup (the bytes after the first two taken as units) laid out
// in a text box of DejaVu Sans, with a wrap width, break mode, alignment, direction, nested
// box styles and an alternative font chosen by the first two bytes, then drawn into a small
// context. Layout must end, a box never has more lines than units, and nothing but result
// codes may leave.
#include "TestTypefaceSource.h"

#include "base/Result.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/TextBox.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const auto source =
        std::make_shared<Test::CTestTypefaceSource>(std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    if (size < 2)
        return 0;
    const uint8_t settings = data[0], widthByte = data[1];
    std::vector<char16_t> units((size - 2) / 2);
    if (!units.empty())
        std::memcpy(units.data(), data + 2, units.size() * 2);
    const CString text(units.data(), units.size());

    TFontSpec fontSpec;
    fontSpec.SetSize(8 + (settings >> 5) * 3);
    fontSpec.textColor = TColor(0xFF000000);
    TFontSpec alternativeFontSpec = fontSpec;
    alternativeFontSpec.SetSize(fontSpec.size * 1.5);
    alternativeFontSpec.textColor = TColor(0xFF0000FF);
    TFont fonts[1] = {TFont(source, alternativeFontSpec)};
    TBoxStyle styles[2];
    styles[0].padding = 2;
    styles[0].backgroundColor = TColor(0x8000FF00);
    styles[1].borderWidth = 1.5;
    styles[1].borderColor = TColor(0xFFFF0000);
    styles[1].borderRadius = 4;
    styles[1].width = 30;
    TTextParam param;
    param.align = settings % 5;
    param.direction = (settings >> 3) & 3;
    param.leading = (settings & 0x10) ? KTextLeadingAutomatic : 1;
    param.fontCount = 1;
    param.fonts = fonts;
    param.boxCount = 2;
    param.boxes = styles;
    param.baselineFromMarkedLine = settings & 0x80;
    TBoxStyle style;
    style.width = widthByte;
    style.margin = 1;
    style.backgroundColor = TColor(0xFFEEEEEE);
    const int32_t mode = (widthByte >> 6) % 3;

    CatchResult([&] {
        auto box = CreateVerticalTextBox(source, fontSpec, param, style, text, mode);
        if (box->LineCount() > int32_t(units.size()) || box->Width() < 0 || box->Height() < 0)
            std::abort();
        auto resources = CDrawingResources::CreateShared();
        resources->SetTypefaceSource(source.get());
        C32BitColorBitmapGraphicsContext context(resources, 64, 48);
        TRect bounds(0, 0, 0, 0);
        box->Draw(context, param, TPoint(2, 2 + box->Baseline()), TPoint(0, 0), (settings & 1) != 0, &bounds);
    });
    return 0;
}
