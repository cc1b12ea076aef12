/*
 * Splits the text into alternating names and values, then assigns each known name's field, reading
 * lengths through the caller's parser and colours straight from the value.
 */
#include "graphics/SvgBoxStyle.h"

#include "base/StringMatch.h"
#include "graphics/Color.h"
#include "graphics/SvgDeclarations.h"

namespace Galdrimon
{
namespace Svg
{

TBoxStyle ParseBoxStyle(const MString& text, const TLengthParser& parser)
{
    TBoxStyle style;
    const std::vector<TText> declarations = SplitStyleDeclarations(text);
    // Testing i + 1 keeps the value's index in range, even for an empty list: of 5 entries, pairs
    // 0 and 2 are read and entry 4 is not.
    for (size_t i = 0; i + 1 < declarations.size(); i += 2)
    {
        const TText& name = declarations[i];
        const TText& value = declarations[i + 1];
        // A repeated name assigns its field again, so the last one wins.
        if (name == "width")
            style.width = ParseClampedDimension(parser, value);
        else if (name == "padding")
            style.padding = ParseClampedDimension(parser, value);
        else if (name == "margin")
            style.margin = ParseClampedDimension(parser, value);
        else if (name == "border-width")
            style.borderWidth = ParseClampedDimension(parser, value);
        else if (name == "border-radius")
            style.borderRadius = ParseClampedDimension(parser, value);
        else if (name == "background-color")
            style.backgroundColor = TColor(value);
        else if (name == "border-color")
            style.borderColor = TColor(value);
    }
    return style;
}

} // namespace Svg
} // namespace Galdrimon
