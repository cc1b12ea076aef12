// Blend styles: how the colours of chosen layers are tinted (night mode is one set of them).
#pragma once

#include "base/String.h"
#include "graphics/Color.h"

#include <vector>

namespace Galdrimon
{

// How one group of layers is tinted.
struct TBlendStyle
{
    // Layer-name patterns separated by spaces or commas: "*" matches every layer, a pattern
    // ending in "/" the name without the slash and every name beginning with the pattern.
    CString layerNames;
    // Painted over the matching layers' fill, border, text and text-border (glow) colours
    // by their own alpha; alpha 0 leaves those colours alone.
    TColor fillColor{0};
    TColor borderColor{0};
    TColor textColor{0};
    TColor textBorderColor{0};
    // Replaces the icon colour of the matching layers.
    TColor iconColor{0};

    // Equal when the layer-name texts have the same units and all five colours are equal.
    bool operator==(const TBlendStyle& other) const
    {
        return layerNames == other.layerNames && fillColor == other.fillColor && borderColor == other.borderColor &&
               textColor == other.textColor && textBorderColor == other.textBorderColor &&
               iconColor == other.iconColor;
    }
};

// The blend styles in force; for a layer the first record whose names match it applies.
using TBlendStyleSet = std::vector<TBlendStyle>;

// The first blend style of the set one of whose layer-name patterns matches the name
// (LayerNameMatch), or null. The result points into the set.
const TBlendStyle* FindNamedEntry(const TBlendStyleSet& set, const MString& name);

} // namespace Galdrimon
