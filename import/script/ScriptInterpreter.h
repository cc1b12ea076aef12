// CScriptInterpreter: runs scripts of the small language described in ScriptSyntax.h.
//
// Values (ScriptValue.h) follow value semantics: assignment, declaration and parameters
// copy. Integers and doubles mix by promotion to double; integer arithmetic wraps around;
// integer division or remainder by zero is an error. '+' joins two strings; comparisons
// work on two numbers, two strings (byte order) or, for == and !=, two booleans; && || !
// and conditions want booleans. Any other combination is an evaluation error.
//
// Built-in functions: size(x) (bytes of a string, entries of a vector or map), count(map,
// key), erase(map, key) and erase(vector, index), push_back(vector, value), to_string(x),
// to_int(x), to_double(x), is_var_undef(x), Map(), Vector(). Host functions are added by
// name and argument count (AddFunction); a name may have one function per count, and
// functions defined by scripts with `def` come before host functions of the same name and
// count. `x.f(a)` calls f(x, a); the first argument of a call is passed by reference when
// it names a variable or an element, so that push_back and erase change it.
//
// Scopes: every block is a scope; a function body sees only its parameters, its own
// locals and the globals. Globals (declared with `global`, or added by the host) and
// functions (`def`, which replaces an earlier definition with the same name and argument
// count) persist from one evaluation to the next; locals end with their block.
//
// Scripts are untrusted. Each evaluation is bounded (TScriptLimits): the depth of calls of
// script functions, the number of evaluation steps (one per node of the syntax tree
// evaluated), and the bytes held by strings, vectors and maps of all values of the
// interpreter. Exceeding a limit is an evaluation error naming the limit and the place.
// Scripts cannot reach files, the environment or other programs.
//
// Not thread-safe: an interpreter belongs to one thread.
#pragma once

#include "import/script/ScriptError.h"
#include "import/script/ScriptSyntax.h"
#include "import/script/ScriptValue.h"

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Galdrimon
{
namespace Script
{

struct TScriptLimits
{
    int callDepth = 200;
    uint64_t steps = 10000000;
    size_t memory = size_t(64) << 20;
    // Nested evaluation of syntax nodes (calls included); keeps the machine stack bounded.
    int evaluationDepth = 3000;
};

// The arguments of a host function: each may be changed in place (the first one is the
// caller's variable when the call names one).
using THostArguments = std::span<TValue* const>;
// A host function; throws TScriptError (the interpreter adds the place) for bad arguments.
using THostFunction = std::function<TValue(THostArguments arguments)>;

class CScriptInterpreter
{
public:
    explicit CScriptInterpreter(const TScriptLimits& limits = TScriptLimits());
    ~CScriptInterpreter();
    CScriptInterpreter(const CScriptInterpreter&) = delete;
    CScriptInterpreter& operator=(const CScriptInterpreter&) = delete;

    // Adds or replaces the host function of this name and argument count.
    void AddFunction(std::string_view name, int argumentCount, THostFunction function);
    // Adds or replaces a global. A typed global accepts assignments of values of its
    // current kind only; a constant accepts none.
    void SetGlobal(std::string_view name, TValue value, bool typed = false, bool constant = false);
    // The global's value, or null when there is none. The host may change it.
    TValue* Global(std::string_view name);

    // Parses and runs a text under an evaluation name (used in error descriptions) and
    // returns the value of its last expression statement. Parsed texts are kept, so that
    // running the same text again does not parse it again. Throws TScriptError (with the
    // name and place) for syntax and evaluation errors; other exceptions of host functions
    // pass through.
    TValue Evaluate(std::string_view text, std::string_view name);

    // Makes the host's values charged to this interpreter while it lives (for host
    // functions called outside Evaluate; Evaluate does this itself).
    TScriptBudget* Budget() { return m_budget; }

private:
    struct TGlobal
    {
        TValue value;
        bool typed = false;
        bool constant = false;
    };
    struct TLocal
    {
        int symbol;
        TValue value;
    };
    struct TFunction
    {
        const TNode* definition = nullptr;
        std::shared_ptr<const TNode> program;
    };
    enum class TFlow
    {
        Normal,
        Break,
        Continue,
        Return
    };
    class TDepthGuard;

    TFlow Execute(const TNode& node);
    TFlow ExecuteBlock(const TNode& block);
    TValue Eval(const TNode& node);
    // The storage of a variable or element; null for a map key that is absent when
    // `create` is false. Throws for anything that is not storage.
    TValue* Reference(const TNode& node, bool create);
    TValue* FindVariable(int symbol, TGlobal** global);
    void Declare(int symbol, TValue value);
    // Assigns; returns a copy of the value only when `wantResult` is set.
    TValue Assign(const TNode& node, bool wantResult);
    TValue Call(const TNode& node);
    TValue CallFunction(const TFunction& function, std::vector<TValue>& arguments, const TNode& at);
    TValue Binary(TOperator op, const TValue& left, const TValue& right);
    TValue Unary(TOperator op, const TValue& operand);
    bool Condition(const TNode& node);
    void Step(const TNode& node);
    void AddBuiltins();
    [[noreturn]] static void Fail(const std::string& reason);

    // Destroyed last: values refund their bytes to it when they go.
    TScriptBudget* m_budget;
    TScriptLimits m_limits;
    CSymbolTable m_symbols;
    std::unordered_map<int, TGlobal> m_globals;
    std::unordered_map<int, std::map<int, TFunction>> m_functions;
    std::unordered_map<int, std::map<int, THostFunction>> m_hostFunctions;
    struct TTextHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::shared_ptr<const TNode>, TTextHash, std::equal_to<>> m_programs;
    // The entry of the text evaluated last (entries never move or go).
    const std::pair<const std::string, std::shared_ptr<const TNode>>* m_lastProgram = nullptr;
    // The locals of all active scopes, innermost last; m_frameBase is the first local the
    // running function may see.
    std::deque<TLocal> m_locals;
    size_t m_frameBase = 0;
    TValue m_returnValue;
    uint64_t m_steps = 0;
    int m_callDepth = 0;
    int m_evaluationDepth = 0;
    const TNode* m_at = nullptr;
    std::shared_ptr<const TNode> m_currentProgram;
};

} // namespace Script
} // namespace Galdrimon
