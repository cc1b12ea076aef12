#include "graphics/SvgNumberList.h"

#include "base/Result.h"
#include "base/Tokenizer.h"
#include "geometry/Path.h"
#include "geometry/Point.h"
#include "graphics/Color.h"

namespace Galdrimon
{

namespace
{

// The token read as one number; KErrorCorrupt unless every unit of it is part of the number
// (so also for an empty token, which means the text ended).
double WholeNumber(const TText& token)
{
    size_t consumed = 0;
    const double value = token.ToDouble(&consumed);
    if (token.IsEmpty() || consumed != token.Length())
        throw TResult(KErrorCorrupt);
    return value;
}

// A coordinate in 64ths; one beyond the 32-bit range is KErrorCorrupt, as in path data.
int32_t To64ths(double value)
{
    const double v = RoundHalfAway(value * 64);
    if (!(v >= -2147483648.0 && v <= 2147483647.0))
        throw TResult(KErrorCorrupt);
    return int32_t(v);
}

bool IsComma(const TText& token)
{
    return token.Length() == 1 && token[0] == u',';
}

} // namespace

std::vector<double> ParseSvgNumberList(const MString& text)
{
    // Dash arrays are written the same way.
    return ParseNumberList(text);
}

void ParseSvgPoints(const MString& text, MWritableContour& contour)
{
    TTextTokenizer tokens(text, u" \t\r\n", u",");
    for (TText token = tokens.Next(); !token.IsEmpty(); token = tokens.Next())
    {
        const double x = WholeNumber(token);
        token = tokens.NextRequired();
        if (IsComma(token))
            token = tokens.NextRequired();
        const double y = WholeNumber(token);
        contour.AppendPoint(TOutlinePoint(To64ths(x), To64ths(y)));
    }
}

} // namespace Galdrimon
