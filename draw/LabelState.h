// CLabelState: one label being placed. The drawer owns two (the main label and the extra
// label a style may carry), made once per drawing pass and reused for every object, so the
// texts are fixed buffers and the fonts and box styles survive from object to object while
// the label style stays the same.
//
// Threads: a state belongs to one drawing pass on one thread.
#pragma once

#include "base/String.h"
#include "graphics/Color.h"
#include "graphics/Font.h"
#include "graphics/TextBox.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapObject;
struct TLabelStyle;

class CLabelState
{
public:
    // The most box styles a label holds; further box markup writes its codes but no style.
    static constexpr int32_t KMaxBoxStyles = 8;
    // The longest label text in UTF-16 units; longer texts are cut.
    static constexpr size_t KMaxTextLength = 1024;

    // Makes the style the label's style. When it differs from the previous one, the font list
    // becomes the style's font alone (made on the engine), the glyph colours flag is cleared
    // and the box styles are dropped; returns whether that happened (the label format's font
    // and box markup must then be read again).
    bool SetLabelStyle(const std::shared_ptr<MTypefaceSource>& engine, const TLabelStyle* style);

    // Builds the label text of the object from the format (see LabelFormatReader.h), reading
    // font and box markup into fonts and box styles when rebuildMarkup is set. A malformed
    // format appends "??". severalLines receives whether the format asks for line breaks.
    void BuildText(const CMap& map, const CMapObject& object, const MString& format, bool rebuildMarkup,
                   bool& severalLines);

    // The raw text made by the label format, with markup code points.
    TTextBuffer<KMaxTextLength> labelText;
    // Not owned: the compiled style owns it.
    const TLabelStyle* labelStyle = nullptr;
    // Entry 0 is the style's font; further entries come from font markup.
    std::vector<TFont> fonts;
    // Set when font markup gave a text colour: the glyphs then carry their own colours.
    bool glyphColors = false;
    TColor textColor{0xFF000000};
    std::array<TBoxStyle, KMaxBoxStyles> boxStyles{};
    int32_t boxCount = 0;
};

} // namespace Galdrimon
