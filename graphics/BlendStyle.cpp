/*
 * Picks the blend style for a layer by cutting each style's pattern list into pieces in place and
 * testing them one after another.
 */
#include "graphics/BlendStyle.h"

#include "base/StringMatch.h"

namespace Galdrimon
{

namespace
{

bool IsSeparator(char16_t c)
{
    return c == u' ' || c == u',';
}

} // namespace

const TBlendStyle* FindNamedEntry(const TBlendStyleSet& set, const MString& name)
{
    for (const TBlendStyle& style : set)
    {
        const std::u16string_view names = style.layerNames.View();
        size_t i = 0;
        while (i < names.size())
        {
            while (i < names.size() && IsSeparator(names[i]))
                i++;
            const size_t start = i;
            while (i < names.size() && !IsSeparator(names[i]))
                i++;
            // An empty list or trailing separators leave start equal to i, so an empty pattern is
            // never matched.
            if (i > start && LayerNameMatch(name, TText(names.data() + start, i - start)))
                return &style;
        }
    }
    return nullptr;
}

} // namespace Galdrimon
