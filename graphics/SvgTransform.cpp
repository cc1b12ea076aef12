/*
 * Reads a transform list one entry at a time: a name, "(", the arguments and ")". ReadArguments
 * gathers the numbers, ReadOne picks the matrix by name and argument count together, and
 * ParseSvgTransform puts it before the caller's transform at once. That is why entries read before
 * an error stay applied.
 */
#include "graphics/SvgTransform.h"

#include "base/Result.h"
#include "base/Tokenizer.h"
#include "geometry/Transform.h"

#include <cmath>
#include <string_view>

namespace Galdrimon
{

namespace
{

constexpr double KRadiansPerDegree = 0.017453292519943295;
constexpr int KMaxArguments = 6;

bool Is(const TText& token, char16_t unit)
{
    return token.Length() == 1 && token[0] == unit;
}

bool NameIs(const TText& token, std::u16string_view name)
{
    return token.View() == name;
}

double WholeNumber(const TText& token)
{
    size_t consumed = 0;
    const double value = token.ToDouble(&consumed);
    // "10px" is refused, since only two of its four units belong to the number.
    if (consumed != token.Length())
        throw TResult(KErrorCorrupt);
    return value;
}

// Reads the arguments after "(" up to and including ")"; returns how many there are.
int ReadArguments(TTextTokenizer& tokens, double (&arguments)[KMaxArguments])
{
    TText token = tokens.NextRequired();
    int count = 0;
    while (!Is(token, u')'))
    {
        // Tested before storing, so a seventh argument throws instead of writing past the array.
        if (count == KMaxArguments)
            throw TResult(KErrorCorrupt);
        // One comma may stand before an argument. In "translate(1,)" the ")" is then read as a
        // number and fails.
        if (Is(token, u','))
            token = tokens.NextRequired();
        arguments[count++] = WholeNumber(token);
        token = tokens.NextRequired();
    }
    return count;
}

TTransform RotationAbout(double degrees, double centreX, double centreY)
{
    const double angle = degrees * KRadiansPerDegree;
    const double cos = std::cos(angle);
    const double sin = std::sin(angle);
    // Moves the centre to the origin, turns, then moves back. A turn of 90 degrees about (10, 0)
    // takes (20, 0) to (10, 0), (0, 10) and finally (10, 10).
    TTransform result(1, 0, 0, 1, -centreX, -centreY);
    result.Concat(TTransform(cos, sin, -sin, cos, 0, 0));
    result.Concat(TTransform(1, 0, 0, 1, centreX, centreY));
    return result;
}

TTransform ReadOne(const TText& name, const double* a, int count, double centreX, double centreY)
{
    if (NameIs(name, u"matrix") && count == 6)
        return TTransform(a[0], a[1], a[2], a[3], a[4], a[5]);
    if (NameIs(name, u"translate") && (count == 1 || count == 2))
        return TTransform(1, 0, 0, 1, a[0], count == 2 ? a[1] : 0);
    // A single factor serves both axes.
    if (NameIs(name, u"scale") && (count == 1 || count == 2))
        return TTransform(a[0], 0, 0, count == 2 ? a[1] : a[0], 0, 0);
    if (NameIs(name, u"rotate") && count == 1)
        return RotationAbout(a[0], centreX, centreY);
    if (NameIs(name, u"rotate") && count == 3)
        return RotationAbout(a[0], a[1], a[2]);
    if (NameIs(name, u"skewX") && count == 1)
        return TTransform(1, 0, std::tan(a[0] * KRadiansPerDegree), 1, 0, 0);
    if (NameIs(name, u"skewY") && count == 1)
        return TTransform(1, std::tan(a[0] * KRadiansPerDegree), 0, 1, 0, 0);
    // Reached by an unknown name and by a known one with the wrong number of arguments.
    throw TResult(KErrorCorrupt);
}

} // namespace

void ParseSvgTransform(TTransform& transform, const MString& text, double centreX, double centreY)
{
    TTextTokenizer tokens(text, u" \t\r\n", u"(),");
    for (TText name = tokens.Next(); !name.IsEmpty(); name = tokens.Next())
    {
        // Without quoting, tokens are views into the text and outlive later calls.
        if (!Is(tokens.NextRequired(), u'('))
            throw TResult(KErrorCorrupt);
        double arguments[KMaxArguments] = {};
        const int count = ReadArguments(tokens, arguments);
        // For "translate(10) scale(2)" an x of 3 becomes 6 by the scale and 16 by the translation,
        // before the earlier transform applies.
        transform.Prepend(ReadOne(name, arguments, count, centreX, centreY));
    }
}

} // namespace Galdrimon
