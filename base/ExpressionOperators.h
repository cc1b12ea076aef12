// What the operators of the expression language compute, shared by the evaluation of
// compiled programs (ExpressionEvaluator.h) and the direct evaluation of expression texts
// while they are parsed (ExpressionParser.h).
//
// Every operator but concatenation gives a number without a text; comparisons, logic and
// membership give 0 or 1.
#pragma once

#include "base/ExpressionValue.h"

#include <cstdint>

namespace Galdrimon
{

// How operators behave in each of the three ways expressions are evaluated.
enum class TExpressionMode
{
    // Running a compiled program: >> shifts the 32-bit integer reading by the count modulo
    // 32; division or remainder by zero throws 34.
    Program,
    // Evaluating a text while it is parsed: >> shifts the integer reading extended to 64
    // bits by the count modulo 64; division or remainder by zero throws 34.
    Direct,
    // Computing values while a text is compiled: as Direct, but division or remainder by
    // zero gives NaN, since the program only fails when it runs.
    Compiling
};

// The value of a unary operator: opcode 3 (negate), 4 (bitwise not) or 5 (logical not).
TExpressionValue ApplyUnaryOperator(int32_t opcode, const TExpressionValue& operand);

// The value of a binary operator with a number as result: opcodes 6 to 23 and 30 to 33.
// Throws TResult 34 on division or remainder by zero (except when compiling).
TExpressionValue ApplyBinaryOperator(int32_t opcode, const TExpressionValue& left, const TExpressionValue& right,
                                     TExpressionMode mode);

// ==: when both values have a text, whether the texts are equal unit by unit; otherwise
// whether the numbers are equal or both NaN.
bool ExpressionValuesEqual(const TExpressionValue& left, const TExpressionValue& right);

// Whether low <= value <= high: texts compare by their UTF-16 units when both operands of
// a comparison have one, numbers by IEEE comparison otherwise (false against NaN).
bool ExpressionValueInRange(const TExpressionValue& value, const TExpressionValue& low, const TExpressionValue& high);

// Appends the value as concatenation reads it: its text when it has one, otherwise its
// number written with "{:.16g}" unless it is NaN, otherwise nothing.
void AppendExpressionText(CString& out, const TExpressionValue& value);

} // namespace Galdrimon
