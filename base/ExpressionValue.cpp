/*
 * Converts expression values at the edges of an evaluation: text in, through the lenient number
 * reading, and number, text and truth out.
 */
#include "base/ExpressionValue.h"

#include "base/ExpressionNumber.h"

#include <cfloat>

namespace Galdrimon
{

int32_t TExpressionValue::IntegerValue() const
{
    // NaN fails both comparisons, so the cast, undefined outside int32_t's range, never sees it.
    if (number >= -2147483648.0 && number < 2147483648.0)
        return int32_t(number);
    // NaN reads as 0; numbers out of range (infinities included) as the smallest integer.
    return number != number ? 0 : INT32_MIN;
}

TExpressionValue MakeTextValue(const MString& text)
{
    if (text.Length() == 0)
        return TExpressionValue();
    return TExpressionValue(ParseExpressionNumber(text, true), TText(text));
}

void WriteExpressionResult(const TExpressionValue& result, double* number, MString* text, bool* truth)
{
    // Only NaN differs from itself; infinities pass unchanged.
    if (number)
        *number = result.number == result.number ? result.number : DBL_MAX;
    if (text)
    {
        if (result.HasText())
            text->Set(result.text);
        else
            text->Clear();
    }
    if (truth)
        *truth = result.Truth();
}

} // namespace Galdrimon
