// The expression language of import rules, conditions on map objects and style sheets:
// compiling an expression text into a program, and evaluating a text at once.
//
// Syntax, from the loosest binding to the tightest (operators of one level are
// left-associative; keywords are matched exactly, with case):
//   1. and && or ||                          (and and or bind equally)
//   2. bitand & bitor | xor ^
//   3. lt < le <= eq = == neq != ge >= gt > eqc eqa eqf eqw,
//      and "in" or "notin" followed by a range [low, high] or a set {a, b, ...}
//   4. << >>
//   5. + - ..                                (.. joins texts)
//   6. * / %
//   7. prefix - ~ ! +
//   8. ( expression ), a number (1.5, 1e5, 0x1F), a colour (#FF0000), a quoted string
//      ('text' or "text"; a backslash escapes the quote or a backslash), or a name with
//      optional indices: name[expression][expression]...
// Only the space character separates tokens; names run up to one of the separators
// " ()<=>!-+*/%&|[]{},." so name:en and @layer are names, and ^ and ~ are operators only
// when surrounded by spaces. Parsing ends at the first token that cannot continue the
// expression; the rest of the text is ignored.
#pragma once

#include "base/ExpressionInstruction.h"
#include "base/ExpressionValue.h"
#include "base/String.h"

#include <vector>

namespace Galdrimon
{

// The deepest nesting of parentheses, indices, ranges, sets and prefix operators that a
// text may hold; deeper texts are rejected as corrupt rather than risking the stack.
constexpr int KMaxExpressionNesting = 100;

// Compiles an expression text and appends its program to the vector (see
// ExpressionInstruction.h for the instructions). When a dictionary is given, every name is
// also looked up in it while parsing. Throws TResult 10 (corrupt) on a syntax error or too
// deep a nesting; the vector may then hold part of the program and must not be run.
void CompileExpression(MVariableDictionary* dictionary, const MString& text,
                       std::vector<TExpressionInstruction>& program);

// Parses an expression text and evaluates it at once, reading names through the
// dictionary's Find (or as missing values without a dictionary). The outputs, each
// optional, start as the largest finite double and an empty text and receive the result's
// number (the largest finite double when it is NaN), its text (made empty when it has
// none; nothing is written to a string that is not writable) and its truth. Throws
// TResult 10 on a syntax error and 34 on a division or remainder by zero.
void EvaluateConstantExpression(MVariableDictionary* dictionary, const MString& text, double* number = nullptr,
                                MString* resultText = nullptr, bool* truth = nullptr);

// Parses an expression text, evaluates it at once and gives the truth of the result.
// Throws as EvaluateConstantExpression.
bool EvaluateConditionText(MVariableDictionary* dictionary, const MString& text);

} // namespace Galdrimon
