// Box styles written as declaration lists, as in label markup:
// "background-color:white;border-width:1;padding:2".
#pragma once

#include "graphics/SvgLength.h"
#include "graphics/TextBox.h"

namespace Galdrimon
{
namespace Svg
{

// A zeroed box style with the declarations of text applied: "width", "padding", "margin",
// "border-width" and "border-radius" are lengths read with parser (ParseClampedDimension);
// "background-color" and "border-color" are colour texts; other names are ignored. A malformed
// declaration list or length is KErrorCorrupt (10).
TBoxStyle ParseBoxStyle(const MString& text, const TLengthParser& parser);

} // namespace Svg
} // namespace Galdrimon
