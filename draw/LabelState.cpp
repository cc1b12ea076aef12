#include "draw/LabelState.h"

#include "draw/LabelFormatReader.h"
#include "draw/MapStyle.h"

namespace Galdrimon
{

bool CLabelState::SetLabelStyle(const std::shared_ptr<MTypefaceSource>& engine, const TLabelStyle* style)
{
    if (style == labelStyle && !fonts.empty())
        return false;
    labelStyle = style;
    fonts.clear();
    if (style)
        fonts.emplace_back(engine, style->font);
    glyphColors = false;
    boxCount = 0;
    return true;
}

void CLabelState::BuildText(const CMap& map, const CMapObject& object, const MString& format, bool rebuildMarkup,
                            bool& severalLines)
{
    if (BuildLabelText(*this, map, object, format, rebuildMarkup, severalLines) != 0)
        labelText.Append(u"??");
}

} // namespace Galdrimon
