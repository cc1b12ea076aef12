// The syntax tree of a script and the parser that builds it.
//
// The language (a small C-like scripting language):
//   comments        // to the end of the line, /* ... */
//   literals        true false, integers (decimal, 0x hexadecimal), reals (digits with a
//                   point and/or an exponent), strings "..." with the escapes \" \\ \n \t
//   declarations    var x = e;  auto x = e;  var x;  global g = e;  global g;
//   assignment      x = e, x += e, x -= e, x *= e, x /= e (also on v[i] and m["k"])
//   operators       || && | ^ & == != < <= > >= << >> + - * / % and unary - + ! ~,
//                   by C precedence
//   containers      [1, 2] (vector), ["a": 1, "b": 2] (map), [] (empty vector), v[i]
//   calls           f(a, b) and the method form x.f(a) which is f(x, a)
//   statements      { ... } (a scope), if (c) { } else if (c) { } else { }, while (c) { },
//                   for (init; cond; step) { }, for (x : v) { }, break, continue,
//                   def f(a, b) { ... return e; }, return, expression statements
// Statements end with ';', with the end of their line, or before a '}'.
//
// Limits: nesting deeper than KMaxNesting (blocks, parentheses, operators) is a syntax
// error, so that hostile scripts cannot exhaust the stack of the parser or the evaluator.
#pragma once

#include "import/script/ScriptValue.h"

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Galdrimon
{
namespace Script
{

enum class TNodeKind : uint8_t
{
    Literal,
    Identifier,
    VectorLiteral,
    MapLiteral, // children: key, value, key, value...
    Index,      // children: container, index
    Call,       // symbol: the function; children: the arguments (the receiver first)
    Unary,      // op; children: operand
    Binary,     // op; children: left, right
    And,
    Or,
    Assign,     // op ('=' or the operator of a compound assignment); children: target, value
    VarDecl,    // symbol; children: optional initial value
    GlobalDecl, // symbol; children: optional initial value
    Block,
    ExpressionStatement,
    If,         // children: condition, then block, optional else (block or if)
    While,      // children: condition, body
    For,        // children: init, condition, step (each may be an Empty node), body
    ForRange,   // symbol; children: range, body
    Break,
    Continue,
    Return,     // children: optional value
    Def,        // symbol, parameters; children: body
    Empty
};

// Operator codes of Unary, Binary and Assign nodes.
enum TOperator : uint8_t
{
    KOpNone,
    KOpAdd,
    KOpSubtract,
    KOpMultiply,
    KOpDivide,
    KOpModulo,
    KOpEqual,
    KOpNotEqual,
    KOpLess,
    KOpLessEqual,
    KOpGreater,
    KOpGreaterEqual,
    KOpBitAnd,
    KOpBitOr,
    KOpBitXor,
    KOpShiftLeft,
    KOpShiftRight,
    KOpNot,
    KOpComplement,
    KOpPlus,
    KOpNegate
};

struct TNode
{
    TNodeKind kind = TNodeKind::Empty;
    TOperator op = KOpNone;
    int line = 0;
    int column = 0;
    int symbol = -1;
    TValue literal;
    std::vector<int> parameters;
    std::vector<std::unique_ptr<TNode>> children;
};

// The names of a program as small integers shared by every program of one interpreter.
class CSymbolTable
{
public:
    int Intern(std::string_view name);
    const std::string& Name(int symbol) const { return m_names[size_t(symbol)]; }

private:
    std::unordered_map<std::string, int> m_ids;
    std::vector<std::string> m_names;
};

constexpr int KMaxNesting = 256;

// Parses a whole text as a list of statements (a Block node). Throws TScriptError
// (syntax) with the line and column of the offending token.
std::unique_ptr<TNode> ParseScript(std::string_view text, CSymbolTable& symbols);

} // namespace Script
} // namespace Galdrimon
