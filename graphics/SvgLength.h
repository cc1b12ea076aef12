// Readers of lengths in attribute texts, shared by the SVG interpreter, the style-sheet reader,
// icons and label markup: numbers with an optional unit ("px", "pt", "pc", "in", "cm", "mm",
// "em", "ex", "%", or one a unit converter knows), clamped pairs and triples, and opacities.
//
// Texts are UTF-16; the only white space inside a value is the space. Every error is thrown as
// TResult KErrorCorrupt (10); nothing is logged. The readers keep no state of their own and
// may be used from several threads at once.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{
namespace Svg
{

// Converts a number written with a unit that the length reader does not know itself.
class MUnitConverter
{
public:
    // Replaces value (the number read before the unit) by its converted value. unit is the
    // unit exactly as written. Throws KErrorCorrupt for a unit it does not know.
    virtual void Convert(const MString& unit, double& value) const = 0;

protected:
    ~MUnitConverter() = default;
};

// The settings with which lengths are read.
struct TLengthParser
{
    // The settings of the outermost SVG element: units, no percentages, no converter.
    static TLengthParser SvgDefault() { return TLengthParser(); }
    // The settings of opacities: percentages of 1 and no units, limited to 0..1.
    static TLengthParser Opacity();

    bool unitsAllowed = true;
    // ParseClampedDimension reads up to two further values after commas.
    bool severalValues = false;
    bool percentagesAllowed = false;
    double minimum = -2147483648.0;
    double maximum = 2147483647.0;
    // The size of the point unit in the units of the result.
    double pixelsPerPoint = 1.0;
    double em = 16;
    double ex = 4;
    // The length that 100% stands for.
    double percentageReference = 0;
    // Not owned; must outlive the parser's use.
    const MUnitConverter* unitConverter = nullptr;
};

// Reads one length at cursor (which must not pass end) and moves the cursor past it: a number
// (white space before it allowed; no digits reads 0), optional spaces, then the unit up to the
// next comma, space or end. Without units and percentages allowed the unit is skipped unread.
// A percentage where none is allowed, or a unit neither known nor converted, is KErrorCorrupt.
double ParseLength(const TLengthParser& parser, const char16_t*& cursor, const char16_t* end);

// Reads a whole attribute value as one length clamped to the parser's limits. With several
// values allowed, "a,b,c" gives min(max(a, b), c): a preferred value, a lower and an upper
// bound. Text after the values is ignored.
double ParseClampedDimension(const TLengthParser& parser, const MString& text);

// An opacity, a number or a percentage, as 0..255 (0.5 and 50% give 128).
int32_t ParseOpacity(const MString& text);

} // namespace Svg
} // namespace Galdrimon
