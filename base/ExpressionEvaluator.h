// Running compiled expressions (see ExpressionInstruction.h) for a map object, an import
// object or a set of style-sheet variables.
//
// A compiled expression is only read while it runs and the evaluation keeps all its state
// locally, so one program may be run by several threads at once, each with its own
// dictionary.
#pragma once

#include "base/ExpressionInstruction.h"
#include "base/ExpressionValue.h"

#include <vector>

namespace Galdrimon
{

// Runs a program, reading attributes through the dictionary (all of them are missing
// without one). The outputs, each optional, receive the result's number (the largest
// finite double, 1.7976931348623157e308, when it is NaN), its text (made empty when it has
// none; nothing is written to a string that is not writable) and its truth.
// Throws TResult 10 (corrupt) when an instruction finds too few values on the stack, on a
// bad set or range count, or when not exactly one value is left at the end (so an empty
// program throws); throws 34 on a division or remainder by zero. Programs of up to 8
// instructions run without allocating, unless they concatenate texts.
void EvaluateExpression(MVariableDictionary* dictionary, const std::vector<TExpressionInstruction>& program,
                        double* number = nullptr, MString* text = nullptr, bool* truth = nullptr);

// Runs a program and gives the truth of its result. Throws as EvaluateExpression.
bool EvaluateCondition(MVariableDictionary* dictionary, const std::vector<TExpressionInstruction>& program);

} // namespace Galdrimon
