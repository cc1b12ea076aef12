/*
 * Computes the results of the expression language's operators on values that carry a number and
 * perhaps a text. Comparisons first settle how two values order or whether they are equal, by text
 * when both have one and by number otherwise, and then turn that into 1 or 0. Arithmetic works on
 * the numbers, while bitwise operators, shifts and remainder work on integer readings. Nothing is
 * kept between calls; the mode argument alone selects the variations in right shift and in
 * division by zero.
 */
#include "base/ExpressionOperators.h"

#include "base/ExpressionInstruction.h"
#include "base/StringMatch.h"

#include <fmt/format.h>

#include <cmath>
#include <string_view>

namespace Galdrimon
{

namespace
{

// How two values order for the comparison operators: by their texts when both have one,
// else by their numbers, which are unordered when either is NaN.
enum TOrder
{
    KLess,
    KEqual,
    KGreater,
    KUnordered
};

// The texts '10' and '9' give KLess, since the unit 1 comes before 9, but the text '10' against
// the plain number 9 gives KGreater, since one side has no text.
TOrder Order(const TExpressionValue& left, const TExpressionValue& right)
{
    if (left.HasText() && right.HasText())
    {
        int c = left.text.View().compare(right.text.View());
        return c < 0 ? KLess : c > 0 ? KGreater : KEqual;
    }
    if (left.number < right.number)
        return KLess;
    if (left.number > right.number)
        return KGreater;
    if (left.number == right.number)
        return KEqual;
    return KUnordered;
}

// The loose equalities eqc, eqa and eqf: on two texts, equality under a match method;
// otherwise as ==.
bool LooselyEqual(const TExpressionValue& left, const TExpressionValue& right, TStringMatchMethod method)
{
    if (left.HasText() && right.HasText())
        return Compare(left.text, right.text, method) == 0;
    return ExpressionValuesEqual(left, right);
}

TExpressionValue Boolean(bool b)
{
    return TExpressionValue(b ? 1 : 0);
}

TExpressionValue Integer(int64_t i)
{
    return TExpressionValue(double(i));
}

} // namespace

TExpressionValue ApplyUnaryOperator(int32_t opcode, const TExpressionValue& operand)
{
    switch (opcode)
    {
    case KExpressionNegate:
        return TExpressionValue(-operand.number);
    case KExpressionBitwiseNot:
        return Integer(~operand.IntegerValue());
    default:
        return Boolean(!operand.Truth());
    }
}

bool ExpressionValuesEqual(const TExpressionValue& left, const TExpressionValue& right)
{
    if (left.HasText() && right.HasText())
        return left.text.View() == right.text.View();
    // NaN differs from itself, so the second half makes two missing numbers equal; <= and >= go
    // through Order instead and are false for them.
    return left.number == right.number || (left.number != left.number && right.number != right.number);
}

bool ExpressionValueInRange(const TExpressionValue& value, const TExpressionValue& low, const TExpressionValue& high)
{
    // The two ends are judged separately, so one may compare by text and the other by number. With
    // low above high nothing matches: 5 in [9, 1] fails at the low end.
    TOrder fromLow = Order(value, low);
    TOrder toHigh = Order(value, high);
    return (fromLow == KGreater || fromLow == KEqual) && (toHigh == KLess || toHigh == KEqual);
}

TExpressionValue ApplyBinaryOperator(int32_t opcode, const TExpressionValue& left, const TExpressionValue& right,
                                     TExpressionMode mode)
{
    switch (opcode)
    {
    case KExpressionMultiply:
        return TExpressionValue(left.number * right.number);
    case KExpressionDivide:
        if (right.number == 0)
        {
            if (mode == TExpressionMode::Compiling)
                return TExpressionValue();
            throw TResult(KErrorDivideByZero);
        }
        return TExpressionValue(left.number / right.number);
    case KExpressionRemainder:
    {
        int32_t divisor = right.IntegerValue();
        // Remainder works on integers, so what counts is whether the divisor's integer reading is
        // 0. NaN is tested on the number itself, as an integer cannot show it.
        if (right.number != right.number || divisor == 0)
        {
            if (mode == TExpressionMode::Compiling)
                return TExpressionValue();
            throw TResult(KErrorDivideByZero);
        }
        // The one quotient that overflows: -2147483648 / -1 (its remainder is 0).
        if (divisor == -1)
            return Integer(0);
        // The sign follows the left operand: -7 % 3 is -1.
        return Integer(left.IntegerValue() % divisor);
    }
    case KExpressionAdd:
        return TExpressionValue(left.number + right.number);
    case KExpressionSubtract:
        return TExpressionValue(left.number - right.number);
    case KExpressionShiftLeft:
    {
        // Shifting as unsigned keeps negative values defined, and the 64-bit width keeps the high
        // bits: 1 << 40 gives 1099511627776. The mask brings the count into 0 to 63, so a count of
        // 64 shifts by nothing.
        uint64_t bits = uint64_t(int64_t(left.IntegerValue())) << (right.IntegerValue() & 63);
        return Integer(int64_t(bits));
    }
    case KExpressionShiftRight:
        // The modes differ for counts of 32 and more: 8 >> 33 is 8 >> 1 = 4 in a program, but 0 in
        // the other two modes.
        if (mode == TExpressionMode::Program)
            return Integer(left.IntegerValue() >> (right.IntegerValue() & 31));
        return Integer(int64_t(left.IntegerValue()) >> (right.IntegerValue() & 63));
    case KExpressionLess:
        return Boolean(Order(left, right) == KLess);
    case KExpressionLessOrEqual:
    {
        TOrder order = Order(left, right);
        return Boolean(order == KLess || order == KEqual);
    }
    case KExpressionEqual:
        return Boolean(ExpressionValuesEqual(left, right));
    case KExpressionNotEqual:
        return Boolean(!ExpressionValuesEqual(left, right));
    case KExpressionGreaterOrEqual:
    {
        TOrder order = Order(left, right);
        return Boolean(order == KGreater || order == KEqual);
    }
    case KExpressionGreater:
        return Boolean(Order(left, right) == KGreater);
    case KExpressionBitwiseAnd:
        return Integer(left.IntegerValue() & right.IntegerValue());
    case KExpressionExclusiveOr:
        return Integer(left.IntegerValue() ^ right.IntegerValue());
    case KExpressionBitwiseOr:
        return Integer(left.IntegerValue() | right.IntegerValue());
    case KExpressionLogicalAnd:
        return Boolean(left.Truth() && right.Truth());
    case KExpressionLogicalOr:
        return Boolean(left.Truth() || right.Truth());
    case KExpressionEqualFoldCase:
        return Boolean(LooselyEqual(left, right, KStringMatchFoldCase));
    case KExpressionEqualFoldAccents:
        return Boolean(LooselyEqual(left, right, KStringMatchFoldCaseAndAccents));
    case KExpressionEqualFuzzy:
        return Boolean(LooselyEqual(left, right, KStringMatchLooseFuzzy));
    case KExpressionWildMatch:
        if (left.HasText() && right.HasText())
            return Boolean(WildMatch(left.text, right.text));
        return Boolean(ExpressionValuesEqual(left, right));
    default:
        // Concatenation would land here too, as it has no case above; its text is built through
        // AppendExpressionText.
        return TExpressionValue();
    }
}

void AppendExpressionText(CString& out, const TExpressionValue& value)
{
    if (value.HasText())
    {
        out.Append(value.text);
        return;
    }
    // A missing number adds nothing, so 'a' .. missing .. 'b' reads ab.
    if (value.number != value.number)
        return;
    // The shortest general form with up to 16 significant digits: ASCII only.
    char buffer[32];
    // Sixteen digits hide binary rounding: 0.1 + 0.2 is written 0.3. The longest finite output,
    // such as -1.234567890123456e-308, has 23 characters and fits the buffer; no terminator is
    // written, so result.out marks the end.
    auto result = fmt::format_to_n(buffer, sizeof(buffer), "{:.16g}", value.number);
    for (const char* p = buffer; p != result.out; p++)
        out.Append(char16_t(*p));
}

} // namespace Galdrimon
