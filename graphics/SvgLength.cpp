/*
 * Reads lengths by taking a number, then scaling it by the unit behind it. ParseLength does this
 * for one value and leaves the caller's cursor behind it, which lets ParseClampedDimension call it
 * again for the values after commas before it limits the result. ParseOpacity runs the same path
 * with the opacity settings and scales to 0..255.
 */
#include "graphics/SvgLength.h"

#include "base/Result.h"
#include "geometry/Point.h"

#include <algorithm>

namespace Galdrimon
{
namespace Svg
{

TLengthParser TLengthParser::Opacity()
{
    TLengthParser parser;
    parser.unitsAllowed = false;
    parser.percentagesAllowed = true;
    parser.minimum = 0;
    parser.maximum = 1;
    parser.percentageReference = 1.0;
    return parser;
}

namespace
{

bool UnitIs(const char16_t* unit, const char* name)
{
    // Only two units are compared, so the caller must have checked that the unit is exactly two
    // long.
    return unit[0] == char16_t(name[0]) && unit[1] == char16_t(name[1]);
}

// The factor of a two-unit length unit; false when it is not one of them.
bool UnitFactor(const TLengthParser& parser, const char16_t* unit, double& factor)
{
    // Sizes in points: 72 to the inch, 2.54 centimetres to the inch.
    struct TUnit
    {
        const char* name;
        double points;
    };
    static constexpr TUnit KPointUnits[] = {
        {"pt", 1.0}, {"pc", 12.0}, {"in", 72.0}, {"cm", 28.346456692913385}, {"mm", 2.834645669291339}};
    if (UnitIs(unit, "px"))
        factor = 1.0;
    else if (UnitIs(unit, "em"))
        factor = parser.em;
    else if (UnitIs(unit, "ex"))
        factor = parser.ex;
    else
    {
        for (const TUnit& u : KPointUnits)
            if (UnitIs(unit, u.name))
            {
                // "2pc" with 1.5 pixels per point gives 2 * 12 * 1.5 = 36.
                factor = u.points * parser.pixelsPerPoint;
                return true;
            }
        return false;
    }
    return true;
}

} // namespace

double ParseLength(const TLengthParser& parser, const char16_t*& cursor, const char16_t* end)
{
    size_t consumed = 0;
    double value = TText(cursor, size_t(end - cursor)).ToDouble(&consumed);
    // Without a number nothing is consumed, and the text here is taken as the unit of the value 0.
    cursor += consumed;
    while (cursor < end && *cursor == u' ')
        ++cursor;
    const char16_t* unit = cursor;
    // Spaces before the unit are already skipped, so "10 px" has the unit "px".
    while (cursor < end && *cursor != u',' && *cursor != u' ')
        ++cursor;
    const size_t unitLength = size_t(cursor - unit);
    if (!parser.unitsAllowed && !parser.percentagesAllowed)
        return value;
    if (unitLength == 0)
        return value;
    double factor = 1;
    if (unitLength == 2 && UnitFactor(parser, unit, factor))
        return value * factor;
    if (unitLength == 1 && *unit == u'%')
    {
        if (!parser.percentagesAllowed)
            throw TResult(KErrorCorrupt);
        // "50%" of a reference of 200 gives 100.
        return value * parser.percentageReference / 100;
    }
    if (!parser.unitConverter)
        throw TResult(KErrorCorrupt);
    parser.unitConverter->Convert(TText(unit, unitLength), value);
    return value;
}

double ParseClampedDimension(const TLengthParser& parser, const MString& text)
{
    const char16_t* cursor = text.Text();
    const char16_t* const end = cursor + text.Length();
    // A null text counts as the value 0, still held to the limits.
    if (!cursor)
        return std::clamp(0.0, parser.minimum, parser.maximum);
    double value = ParseLength(parser, cursor, end);
    if (parser.severalValues)
    {
        for (int i = 0; i < 2; ++i)
        {
            // ParseLength stops at a space, so "10px , 20px" needs this to reach its comma.
            while (cursor < end && *cursor == u' ')
                ++cursor;
            if (cursor >= end || *cursor != u',')
                break;
            ++cursor;
            if (cursor >= end)
                break;
            const double other = ParseLength(parser, cursor, end);
            // "10,20,15" gives max(10, 20) = 20, then min(20, 15) = 15.
            value = i == 0 ? std::max(value, other) : std::min(value, other);
        }
    }
    return std::clamp(value, parser.minimum, parser.maximum);
}

int32_t ParseOpacity(const MString& text)
{
    const double value = ParseClampedDimension(TLengthParser::Opacity(), text);
    return RoundToInt32(std::clamp(value, 0.0, 1.0) * 255);
}

} // namespace Svg
} // namespace Galdrimon
