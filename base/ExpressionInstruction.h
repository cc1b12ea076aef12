// The compiled form of an expression: a postfix program of TExpressionInstruction run on a
// stack of TExpressionValue (see ExpressionEvaluator.h).
//
// A compiled expression is a std::vector<TExpressionInstruction>. Each instruction holds
// an opcode, a number and a text:
//
//   opcode  operation                                        stack
//   0       push the number (no text)                        pushes 1
//   1       push the text with the instruction's number as  pushes 1
//           its reading: whoever makes the instruction
//           stores there the text's reading by
//           ParseExpressionNumber (lenient), as the compiler
//           does, so that no run reads the text again (an
//           empty text pushes a value without text or number)
//   2       push an attribute: a number >= 0 is a predefined pushes 1
//           index (MVariableDictionary::FindPredefined), -1
//           looks the text up as a name (Find); uses the
//           pending indices (opcode 35) and clears them
//   3 4 5   negate, bitwise not, logical not                 pops 1, pushes 1
//   6 7 8   multiply, divide, remainder                      pops 2, pushes 1
//   9 10    add, subtract                                    pops 2, pushes 1
//   11 12   shift left, shift right                          pops 2, pushes 1
//   13-18   <, <=, ==, !=, >=, >                             pops 2, pushes 1
//   19-21   bitwise and, exclusive or, bitwise or            pops 2, pushes 1
//   22 23   logical and, logical or                          pops 2, pushes 1
//   24 25   in set, not in set: the top value is the item    pops n + 2, pushes 1
//           count n, below it n items, below them the value
//   26 27   in range, not in range: value, low, high         pops 3, pushes 1
//   28 29   in one of n ranges, in none of them: the top     pops 2n + 2, pushes 1
//           value is n, below it n pairs (low, high), below
//           them the value
//   30-32   equal folding case ("eqc"), case and accents     pops 2, pushes 1
//           ("eqa"), or loosely with fuzzy matching ("eqf")
//   33      wildcard match ("eqw")                           pops 2, pushes 1
//   34      concatenate as text ("..")                       pops 2, pushes 1
//   35      take the top value as the next index of the      pops 1
//           following attribute push
//
// Opcodes above 35 do nothing. The compiler (ExpressionParser.h) emits all opcodes but 28
// and 29, and always emits opcode 2 with the number -1; condition builders also emit
// predefined indices and opcodes 28 and 29.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace Galdrimon
{

enum TExpressionOpcode : int32_t
{
    KExpressionPushNumber = 0,
    KExpressionPushText = 1,
    KExpressionPushAttribute = 2,
    KExpressionNegate = 3,
    KExpressionBitwiseNot = 4,
    KExpressionLogicalNot = 5,
    KExpressionMultiply = 6,
    KExpressionDivide = 7,
    KExpressionRemainder = 8,
    KExpressionAdd = 9,
    KExpressionSubtract = 10,
    KExpressionShiftLeft = 11,
    KExpressionShiftRight = 12,
    KExpressionLess = 13,
    KExpressionLessOrEqual = 14,
    KExpressionEqual = 15,
    KExpressionNotEqual = 16,
    KExpressionGreaterOrEqual = 17,
    KExpressionGreater = 18,
    KExpressionBitwiseAnd = 19,
    KExpressionExclusiveOr = 20,
    KExpressionBitwiseOr = 21,
    KExpressionLogicalAnd = 22,
    KExpressionLogicalOr = 23,
    KExpressionInSet = 24,
    KExpressionNotInSet = 25,
    KExpressionInRange = 26,
    KExpressionNotInRange = 27,
    KExpressionInRanges = 28,
    KExpressionNotInRanges = 29,
    KExpressionEqualFoldCase = 30,
    KExpressionEqualFoldAccents = 31,
    KExpressionEqualFuzzy = 32,
    KExpressionWildMatch = 33,
    KExpressionConcatenate = 34,
    KExpressionIndex = 35,
    KExpressionLastOpcode = 35
};

// One instruction of a compiled expression. The number is the operand of opcodes 0 and 2
// (and the reading of the text for opcode 1); the text is the operand of opcodes 1 and 2
// and empty otherwise.
struct TExpressionInstruction
{
    TExpressionInstruction() = default;
    TExpressionInstruction(int32_t opcode, double number) : opcode(opcode), number(number) {}
    TExpressionInstruction(int32_t opcode, double number, const MString& text)
        : opcode(opcode), number(number), text(text)
    {
    }

    int32_t opcode = KExpressionPushNumber;
    double number = 0;
    CString text;
};

} // namespace Galdrimon
