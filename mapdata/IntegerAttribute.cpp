/*
 * Recognises road layers by name and converts three-letter type codes to and from the top 15 bits
 * of an attribute.
 */
#include "mapdata/IntegerAttribute.h"

#include "base/StringMatch.h"

namespace Galdrimon
{

bool IsRoadLayer(const MString& layer)
{
    static const TText KRoadPattern(u"road/");
    if (LayerNameMatch(layer, KRoadPattern))
        return true;
    const std::u16string_view name = layer.View();
    return name == u"major-road" || name == u"mid-road" || name == u"minor-road";
}

uint32_t OsmTypeFromText(const MString& text)
{
    // Checking length and letters first keeps each packed value within 0 to 25, so none spills
    // into its neighbour's five bits.
    if (text.Length() != 3)
        return 0;
    for (size_t i = 0; i < 3; i++)
        if (text[i] < u'a' || text[i] > u'z')
            return 0;
    return PackOsmType(char(text[0]), char(text[1]), char(text[2]));
}

std::string OsmTypeText(uint32_t attribute)
{
    // For "cit", 0x12260000 shifts down to 2323, which is 2 * 1024 + 8 * 32 + 19.
    const uint32_t code = attribute >> KOsmTypeShift;
    if (code == 0)
        return std::string();
    std::string text(3, 'a');
    text[0] = char('a' + ((code >> 10) & 31));
    text[1] = char('a' + ((code >> 5) & 31));
    text[2] = char('a' + (code & 31));
    return text;
}

} // namespace Galdrimon
