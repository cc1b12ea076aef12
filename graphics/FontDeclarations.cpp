// Font declarations read into a TFontSpec; see Typeface.h.
#include "base/SaxHandler.h"
#include "graphics/Color.h"
#include "graphics/SvgDeclarations.h"
#include "graphics/SvgLength.h"
#include "graphics/Typeface.h"

#include "base/StringMatch.h"

namespace Galdrimon
{

namespace
{

// The font-stretch keywords and their widths in sixths of the normal width; anything else is
// normal (6).
double StretchOf(const MString& value)
{
    struct TStretch
    {
        const char* name;
        int sixths;
    };
    static constexpr TStretch KStretches[] = {{"ultra-condensed", 2}, {"extra-condensed", 3}, {"condensed", 4},
                                              {"semi-condensed", 5},  {"semi-expanded", 7},   {"expanded", 8},
                                              {"extra-expanded", 10}, {"ultra-expanded", 12}};
    for (const TStretch& s : KStretches)
        if (value == s.name)
            return s.sixths / 6.0;
    // Unknown words and "normal" both give 1.0, which FinishDeclarations applies as a scale
    // without effect. A keyword such as "condensed" gives 4 / 6, about 0.67 of the normal width.
    return 1.0;
}

} // namespace

// Family, style bits and colour go straight into the spec. Size, stretch and smoothing threshold
// only go into the caller's variables, because smoothing depends on size and threshold together
// and the two may come in either order; FinishDeclarations applies them at the end. Names not
// handled here are ignored, so the caller may pass every attribute it has.
void TFontSpec::ApplyFontDeclaration(const MString& name, const MString& value, const Svg::TLengthParser& parser,
                                     double& fontSize, double& stretch, double& smoothingThreshold)
{
    if (name == "font-family")
    {
        // The generic families change only style bits and leave familyName as it was; any other
        // value replaces the name whole.
        if (value == "serif")
            style |= KFontStyleSerif;
        else if (value == "sans-serif")
            style &= ~uint32_t(KFontStyleSerif);
        else if (value == "cursive")
            style |= KFontStyleCursive;
        else if (value == "fantasy")
            style |= KFontStyleFantasy;
        else if (value == "monospace")
            style |= KFontStyleMonospace;
        else
            familyName = value;
    }
    else if (name == "font-style")
    {
        if (value == "italic" || value == "oblique")
            style |= KFontStyleItalic;
        else if (value == "normal")
            style &= ~uint32_t(KFontStyleItalic);
    }
    else if (name == "font-weight")
    {
        if (value == "bold")
            style |= KFontStyleBold;
        else if (value == "normal")
            style &= ~uint32_t(KFontStyleBold);
    }
    else if (name == "font-stretch")
        stretch = StretchOf(value);
    else if (name == "font-size")
        fontSize = Svg::ParseClampedDimension(parser, value);
    else if (name == "font-smooth")
    {
        // The threshold is the smallest font size that is smoothed: 0 lets every size pass, while
        // 32767 is meant to lie above the sizes in use. A threshold of 12 leaves text of size 10
        // unsmoothed.
        if (value == "auto" || value == "always")
            smoothingThreshold = 0;
        else if (value == "never")
            smoothingThreshold = 32767;
        else
            smoothingThreshold = Svg::ParseClampedDimension(parser, value);
    }
    else if (name == "text-color")
        textColor = TColor(value);
}

namespace
{

void FinishDeclarations(TFontSpec& fontSpec, double fontSize, double stretch, double threshold)
{
    // Zero stands for "not declared", so the spec keeps the size and transform it came with.
    if (fontSize > 0)
        fontSpec.SetSize(fontSize);
    if (stretch > 0)
        fontSpec.transform.Scale(stretch, 1);
    // Without a declared size the comparison runs with 0: smoothing goes on when the threshold is
    // 0 too, and off for a positive one.
    if (fontSize >= threshold)
        fontSpec.smoothing |= 1;
    else
        fontSpec.smoothing &= ~1;
}

} // namespace

void TFontSpec::SetFromStyleText(const MString& text, const Svg::TLengthParser& parser)
{
    double fontSize = 0, stretch = 0, threshold = 0;
    const std::vector<TText> declarations = Svg::SplitStyleDeclarations(text);
    // The list alternates names and values; the bound i + 1 drops a last name that has no value.
    for (size_t i = 0; i + 1 < declarations.size(); i += 2)
        ApplyFontDeclaration(declarations[i], declarations[i + 1], parser, fontSize, stretch, threshold);
    FinishDeclarations(*this, fontSize, stretch, threshold);
}

void TFontSpec::SetFromAttributes(const Sax::MAttributes& attributes, const Svg::TLengthParser& parser)
{
    double fontSize = 0, stretch = 0, threshold = 0;
    for (int i = 0; i < attributes.Count(); i++)
    {
        TText name = attributes.QualifiedName(i);
        if (name.IsEmpty())
            name = attributes.LocalName(i);
        const TText value = attributes.Value(i);
        if (name == "style")
        {
            // The style text is applied at the attribute's own place in the order, so whichever
            // comes later, it or a plain attribute, wins.
            const std::vector<TText> declarations = Svg::SplitStyleDeclarations(value);
            for (size_t k = 0; k + 1 < declarations.size(); k += 2)
                ApplyFontDeclaration(declarations[k], declarations[k + 1], parser, fontSize, stretch, threshold);
        }
        else
            ApplyFontDeclaration(name, value, parser, fontSize, stretch, threshold);
    }
    FinishDeclarations(*this, fontSize, stretch, threshold);
}

} // namespace Galdrimon
