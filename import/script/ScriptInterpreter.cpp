/*
 * Runs scripts by walking their syntax tree. Evaluate parses a text, keeps the tree and runs its
 * statements through Execute, which calls Eval for expressions and reports break, continue and
 * return as a TFlow. The locals of all active scopes and calls lie in one list, m_locals: a block
 * cuts it back to its old length when it ends, and m_frameBase hides the caller's part. Step keeps
 * m_at at the node being run, from which Evaluate fills in the place of an error. Globals and
 * functions outlast a run, while locals and counters start afresh.
 */
#include "import/script/ScriptInterpreter.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace Galdrimon
{
namespace Script
{

// Counts the nested Execute and Eval calls, so that deep nesting ends in a script error instead of
// taking ever more of the C++ stack.
class CScriptInterpreter::TDepthGuard
{
public:
    TDepthGuard(CScriptInterpreter& interpreter) : m_interpreter(interpreter)
    {
        // With a limit of 100 the 101st level fails. The destructor does not run when the
        // constructor throws, so that level stays counted until Evaluate sets the depth to 0 for
        // the next run.
        if (++interpreter.m_evaluationDepth > interpreter.m_limits.evaluationDepth)
            Fail("nesting limit of " + std::to_string(interpreter.m_limits.evaluationDepth) + " exceeded");
    }
    ~TDepthGuard() { m_interpreter.m_evaluationDepth--; }

private:
    CScriptInterpreter& m_interpreter;
};

namespace
{

TScriptError EvaluationError(const std::string& reason) { return TScriptError(false, reason); }

std::string TwoKinds(const TValue& a, const TValue& b)
{
    return std::string(KindName(a.Kind())) + " and " + KindName(b.Kind());
}

const char* OperatorText(TOperator op)
{
    switch (op)
    {
    case KOpAdd: return "+";
    case KOpSubtract: return "-";
    case KOpMultiply: return "*";
    case KOpDivide: return "/";
    case KOpModulo: return "%";
    case KOpEqual: return "==";
    case KOpNotEqual: return "!=";
    case KOpLess: return "<";
    case KOpLessEqual: return "<=";
    case KOpGreater: return ">";
    case KOpGreaterEqual: return ">=";
    case KOpBitAnd: return "&";
    case KOpBitOr: return "|";
    case KOpBitXor: return "^";
    case KOpShiftLeft: return "<<";
    case KOpShiftRight: return ">>";
    case KOpNot: return "!";
    case KOpComplement: return "~";
    case KOpPlus: return "+";
    case KOpNegate: return "-";
    default: return "?";
    }
}

// Integer arithmetic wraps around, as unsigned arithmetic does.
int64_t Wrap(uint64_t value) { return int64_t(value); }

// Turns an order (negative, zero or positive) into the result of op. The default stands for >=, so
// callers must pass comparison operators only.
TValue Compare(TOperator op, int order)
{
    switch (op)
    {
    case KOpEqual: return TValue(order == 0);
    case KOpNotEqual: return TValue(order != 0);
    case KOpLess: return TValue(order < 0);
    case KOpLessEqual: return TValue(order <= 0);
    case KOpGreater: return TValue(order > 0);
    default: return TValue(order >= 0);
    }
}

// Variables and elements of stored containers can be referred to in place.
bool IsStorage(const TNode& node)
{
    // Follows the container side of each index: a[1]["x"] leads to the variable a and gives true,
    // while f()[0] ends at a call and gives false.
    const TNode* n = &node;
    while (n->kind == TNodeKind::Index)
        n = n->children[0].get();
    return n->kind == TNodeKind::Identifier;
}

// Depends on the enumeration keeping the comparison operators together, from KOpEqual to
// KOpGreaterEqual.
bool IsComparison(TOperator op) { return op >= KOpEqual && op <= KOpGreaterEqual; }

// Checks a script value as an index into size elements: for size 3 the ints 0 to 2 pass, while -1,
// 3 and the real 1.0 are errors. An empty vector takes no index.
int64_t IndexOf(const TValue& index, size_t size)
{
    if (index.Kind() != TKind::Int)
        throw EvaluationError(std::string("a vector index must be an int, not ") + KindName(index.Kind()));
    int64_t i = index.AsInt();
    if (i < 0 || uint64_t(i) >= size)
        throw EvaluationError("index " + std::to_string(i) + " out of range (size " + std::to_string(size) + ")");
    return i;
}

// Reads a number at the start of a text, after blanks and tabs and one optional '+';
// characters after the number are ignored. False when no number starts there.
template <class TNumber>
bool ParseLeadingNumber(std::string_view s, TNumber& value)
{
    size_t start = 0;
    while (start < s.size() && (s[start] == ' ' || s[start] == '\t'))
        start++;
    // from_chars takes a minus sign but no plus, so the plus is skipped by hand.
    if (start < s.size() && s[start] == '+')
        start++;
    // What follows the number is no error: "12abc" gives 12. A number out of the range of TNumber
    // sets an error code and so gives false.
    return std::from_chars(s.data() + start, s.data() + s.size(), value).ec == std::errc();
}

// The reference goes into the given value, which must live as long as the key is used.
const TString& KeyOf(const TValue& key)
{
    if (key.Kind() != TKind::String)
        throw EvaluationError(std::string("a map key must be a string, not ") + KindName(key.Kind()));
    return key.AsString();
}

} // namespace

void CScriptInterpreter::Fail(const std::string& reason) { throw EvaluationError(reason); }

// The budget is a heap object of its own, so that it can stay behind when script values outlive
// the interpreter.
CScriptInterpreter::CScriptInterpreter(const TScriptLimits& limits) : m_budget(new TScriptBudget), m_limits(limits)
{
    m_budget->limit = limits.memory;
    AddBuiltins();
}

CScriptInterpreter::~CScriptInterpreter()
{
    // These members can hold script values and are emptied first, or their memory would still
    // count as used below. m_lastProgram points into m_programs, so it is reset before that map is
    // cleared.
    m_locals.clear();
    m_globals.clear();
    m_functions.clear();
    m_lastProgram = nullptr;
    m_currentProgram.reset();
    m_programs.clear();
    m_returnValue = TValue();
    // Memory still in use means that values are alive outside the interpreter. The budget then has
    // to stay and is only marked as orphaned.
    if (m_budget->used == 0)
        delete m_budget;
    else
        m_budget->orphaned = true;
}

void CScriptInterpreter::AddFunction(std::string_view name, int argumentCount, THostFunction function)
{
    // Functions are kept by name and argument count, so one name can have several forms; adding
    // the same pair again replaces the earlier function.
    m_hostFunctions[m_symbols.Intern(name)][argumentCount] = std::move(function);
}

// Creates or overwrites the global, flags included, without the checks of a script's assignment,
// so the host can change even a constant. typed binds later assignments to the kind of the value
// held.
void CScriptInterpreter::SetGlobal(std::string_view name, TValue value, bool typed, bool constant)
{
    TGlobal& global = m_globals[m_symbols.Intern(name)];
    global.value = std::move(value);
    global.typed = typed;
    global.constant = constant;
}

// Gives the stored value itself, or null for an unknown name. A write through the pointer bypasses
// the constant and kind checks in Assign.
TValue* CScriptInterpreter::Global(std::string_view name)
{
    auto found = m_globals.find(m_symbols.Intern(name));
    return found == m_globals.end() ? nullptr : &found->second.value;
}

// Returns the value of a top-level return, else that of the last statement if it is an expression,
// else undefined. An empty script gives undefined too.
TValue CScriptInterpreter::Evaluate(std::string_view text, std::string_view name)
{
    TScriptBudgetScope scope(m_budget);
    // The limits hold for one run: steps left over from the run before would make this one fail
    // early.
    m_steps = 0;
    m_callDepth = 0;
    m_evaluationDepth = 0;
    m_at = nullptr;
    m_frameBase = 0;
    m_locals.clear();
    try
    {
        // Rules run the same few scripts over and over: comparing with the last text is
        // cheaper than hashing it.
        if (!m_lastProgram || m_lastProgram->first != text)
        {
            // A text is parsed only when m_programs does not hold it yet. A syntax error leaves
            // ParseScript before anything is stored, so the same text is parsed, and fails, again
            // the next time.
            auto found = m_programs.find(text);
            if (found == m_programs.end())
            {
                std::shared_ptr<const TNode> parsed = ParseScript(text, m_symbols);
                found = m_programs.emplace(std::string(text), std::move(parsed)).first;
            }
            m_lastProgram = &*found;
        }
        m_currentProgram = m_lastProgram->second;
        // A share of its own keeps the statements alive through the loop, whatever happens to
        // m_currentProgram.
        std::shared_ptr<const TNode> keep = m_currentProgram;
        TValue last;
        for (const auto& statement : keep->children)
        {
            if (statement->kind == TNodeKind::ExpressionStatement)
            {
                // Top-level expressions do not go through Execute, which drops their value; their
                // step is therefore counted here.
                Step(*statement);
                last = Eval(*statement->children[0]);
                continue;
            }
            last = TValue();
            TFlow flow = Execute(*statement);
            if (flow == TFlow::Return)
                return std::move(m_returnValue);
        }
        m_locals.clear();
        return last;
    }
    catch (TScriptError& error)
    {
        m_locals.clear();
        if (error.line == 0 && m_at)
        {
            error.line = m_at->line;
            error.column = m_at->column;
        }
        error.name = std::string(name);
        throw;
    }
    catch (const TScriptMemoryExceeded&)
    {
        m_locals.clear();
        // The memory limit arrives as another exception type; it leaves as a TScriptError, so that
        // callers can handle it like the other limits.
        TScriptError error(false, "memory limit of " + std::to_string(m_limits.memory) + " bytes exceeded",
                           m_at ? m_at->line : 0, m_at ? m_at->column : 0);
        error.name = std::string(name);
        throw error;
    }
}

// Notes the place for error messages and counts the work. Statements and expressions both count: a
// statement that assigns a literal to a variable takes three steps, for the statement, the
// assignment and the literal.
void CScriptInterpreter::Step(const TNode& node)
{
    m_at = &node;
    if (++m_steps > m_limits.steps)
        Fail("step limit of " + std::to_string(m_limits.steps) + " exceeded");
}

// Searches from the newest local back to m_frameBase, so that inner scopes win and a caller's
// locals stay unseen, and then the globals. global, when given, receives the entry with its flags,
// or null for a local. The pointer must be used before the variables change again.
TValue* CScriptInterpreter::FindVariable(int symbol, TGlobal** global)
{
    for (size_t i = m_locals.size(); i > m_frameBase; i--)
        if (m_locals[i - 1].symbol == symbol)
        {
            if (global)
                *global = nullptr;
            return &m_locals[i - 1].value;
        }
    auto found = m_globals.find(symbol);
    if (found == m_globals.end())
        Fail("unknown variable '" + m_symbols.Name(symbol) + "'");
    if (global)
        *global = &found->second;
    return &found->second.value;
}

void CScriptInterpreter::Declare(int symbol, TValue value)
{
    // A second declaration in the same scope would be shadowed by the first one found from
    // the back, so it simply comes later in the list.
    m_locals.push_back(TLocal{symbol, std::move(value)});
}

CScriptInterpreter::TFlow CScriptInterpreter::ExecuteBlock(const TNode& block)
{
    // What the block declares lies above mark and goes with it, also when it ends by break,
    // continue or return. An exception skips the cut; the frame in CallFunction and the clearing
    // in Evaluate make up for that.
    size_t mark = m_locals.size();
    TFlow flow = TFlow::Normal;
    for (const auto& statement : block.children)
    {
        flow = Execute(*statement);
        if (flow != TFlow::Normal)
            break;
    }
    m_locals.resize(mark);
    return flow;
}

// Nothing is converted to a bool: the int 1 as a condition is an error.
bool CScriptInterpreter::Condition(const TNode& node)
{
    TValue value = Eval(node);
    if (value.Kind() != TKind::Bool)
    {
        // Eval has moved m_at on to the parts of the condition, but the error concerns the whole
        // of it.
        m_at = &node;
        Fail(std::string("a condition must be a bool, not ") + KindName(value.Kind()));
    }
    return value.AsBool();
}

// Runs one statement and tells how it ended. A flow other than Normal passes up through the blocks
// until a loop or a function call takes it.
CScriptInterpreter::TFlow CScriptInterpreter::Execute(const TNode& node)
{
    TDepthGuard guard(*this);
    Step(node);
    switch (node.kind)
    {
    case TNodeKind::Empty:
    case TNodeKind::Def:
        if (node.kind == TNodeKind::Def)
        {
            TFunction function;
            function.definition = &node;
            // The program holding the definition stays alive as long as the function.
            function.program = m_currentProgram;
            // The parameter count is part of the key, so forms with one and with two parameters
            // exist side by side; a second definition with the same count replaces the first.
            m_functions[node.symbol][int(node.parameters.size())] = std::move(function);
        }
        return TFlow::Normal;
    case TNodeKind::Block:
        return ExecuteBlock(node);
    case TNodeKind::ExpressionStatement:
        if (node.children[0]->kind == TNodeKind::Assign)
        {
            // The value of an assignment statement is not used: no copy of it is made.
            Step(*node.children[0]);
            Assign(*node.children[0], false);
        }
        else
            Eval(*node.children[0]);
        return TFlow::Normal;
    case TNodeKind::VarDecl:
        Declare(node.symbol, node.children.empty() ? TValue() : Eval(*node.children[0]));
        return TFlow::Normal;
    case TNodeKind::GlobalDecl:
    {
        TValue value;
        if (!node.children.empty())
            value = Eval(*node.children[0]);
        // Looked up only after the initial value is evaluated, since a function called there may
        // declare the same global. An existing global keeps its value when the declaration gives
        // none.
        auto found = m_globals.find(node.symbol);
        if (found == m_globals.end())
            m_globals[node.symbol].value = std::move(value);
        else if (!node.children.empty())
        {
            if (found->second.constant || found->second.typed)
                Fail("cannot redeclare '" + m_symbols.Name(node.symbol) + "'");
            found->second.value = std::move(value);
        }
        return TFlow::Normal;
    }
    case TNodeKind::If:
        if (Condition(*node.children[0]))
            return ExecuteBlock(*node.children[1]);
        // The else part goes through Execute and not ExecuteBlock, so it can be another if as well
        // as a block.
        if (node.children.size() > 2)
            return Execute(*node.children[2]);
        return TFlow::Normal;
    case TNodeKind::While:
        while (Condition(*node.children[0]))
        {
            // Continue needs no case of its own: the block has ended already and the condition
            // comes next.
            TFlow flow = ExecuteBlock(*node.children[1]);
            if (flow == TFlow::Break)
                break;
            if (flow == TFlow::Return)
                return flow;
        }
        return TFlow::Normal;
    case TNodeKind::For:
    {
        // The children are start, condition, step and body. mark is taken before the start runs,
        // so a variable declared there lasts through all rounds and goes at the end.
        size_t mark = m_locals.size();
        TFlow result = TFlow::Normal;
        if (node.children[0]->kind != TNodeKind::Empty)
            Execute(*node.children[0]);
        for (;;)
        {
            if (node.children[1]->kind != TNodeKind::Empty && !Condition(*node.children[1]))
                break;
            TFlow flow = ExecuteBlock(*node.children[3]);
            if (flow == TFlow::Break)
                break;
            if (flow == TFlow::Return)
            {
                result = flow;
                break;
            }
            // A continue in the body gets here as well, so the step is not skipped.
            if (node.children[2]->kind != TNodeKind::Empty)
                Eval(*node.children[2]);
        }
        m_locals.resize(mark);
        return result;
    }
    case TNodeKind::ForRange:
    {
        // The range is evaluated once into a value that belongs to the loop, which is why its
        // elements can be moved out below.
        TValue range = Eval(*node.children[0]);
        if (range.Kind() != TKind::Vector)
            Fail(std::string("cannot loop over a ") + KindName(range.Kind()));
        for (TValue& element : range.AsVector())
        {
            size_t mark = m_locals.size();
            Declare(node.symbol, std::move(element));
            TFlow flow = ExecuteBlock(*node.children[1]);
            // The loop variable goes before the flow is looked at, so that break and return do not
            // leave it behind.
            m_locals.resize(mark);
            if (flow == TFlow::Break)
                break;
            if (flow == TFlow::Return)
                return flow;
        }
        return TFlow::Normal;
    }
    case TNodeKind::Break:
        return TFlow::Break;
    case TNodeKind::Continue:
        return TFlow::Continue;
    case TNodeKind::Return:
        // The value waits in m_returnValue while the Return flow passes up through the blocks;
        // CallFunction or Evaluate then moves it out.
        m_returnValue = node.children.empty() ? TValue() : Eval(*node.children[0]);
        return TFlow::Return;
    default:
        Eval(node);
        return TFlow::Normal;
    }
}

// Gives the value of an expression. Evaluating a part moves m_at to that part, so the cases that
// can fail afterwards set it back to their own node first.
TValue CScriptInterpreter::Eval(const TNode& node)
{
    TDepthGuard guard(*this);
    Step(node);
    switch (node.kind)
    {
    case TNodeKind::Literal:
        return node.literal;
    case TNodeKind::Identifier:
        return *FindVariable(node.symbol, nullptr);
    case TNodeKind::VectorLiteral:
    {
        TVector vector;
        vector.reserve(node.children.size());
        for (const auto& child : node.children)
            vector.push_back(Eval(*child));
        return TValue(std::move(vector));
    }
    case TNodeKind::MapLiteral:
    {
        TMap map;
        // Keys and values alternate among the children. When a key comes twice, the later value
        // wins.
        for (size_t i = 0; i + 1 < node.children.size(); i += 2)
        {
            TValue key = Eval(*node.children[i]);
            TValue value = Eval(*node.children[i + 1]);
            m_at = node.children[i].get();
            map[KeyOf(key)] = std::move(value);
        }
        return TValue(std::move(map));
    }
    case TNodeKind::Index:
    {
        // An element of a stored container is reached through Reference, without a value made of
        // the whole container. A missing map key gives undefined, not an error.
        if (IsStorage(*node.children[0]))
        {
            if (TValue* element = Reference(node, false))
                return *element;
            return TValue();
        }
        // An element of a value that is not stored anywhere, such as [1, 2][0].
        TValue container = Eval(*node.children[0]);
        TValue index = Eval(*node.children[1]);
        m_at = &node;
        // The container is a temporary that ends here, so the element can be moved out of it.
        if (container.Kind() == TKind::Vector)
            return std::move(container.AsVector()[size_t(IndexOf(index, container.AsVector().size()))]);
        if (container.Kind() == TKind::Map)
        {
            auto found = container.AsMap().find(KeyOf(index));
            return found == container.AsMap().end() ? TValue() : std::move(found->second);
        }
        Fail(std::string("cannot index a ") + KindName(container.Kind()));
    }
    case TNodeKind::Call:
        return Call(node);
    case TNodeKind::Unary:
    {
        TValue operand = Eval(*node.children[0]);
        m_at = &node;
        return Unary(node.op, operand);
    }
    case TNodeKind::Binary:
    {
        // The left operand is taken as a value, because the right side may change the variable it
        // came from: in x + f(), x is read before f runs.
        TValue left = Eval(*node.children[0]);
        // The right operand is read in place when it is stored: nothing runs between
        // finding it and using it.
        TValue right;
        const TValue* rightValue = &right;
        if (IsStorage(*node.children[1]))
        {
            // For an absent map entry rightValue stays at the empty right, so the operator sees an
            // undefined operand.
            if (const TValue* stored = Reference(*node.children[1], false))
                rightValue = stored;
        }
        else
            right = Eval(*node.children[1]);
        m_at = &node;
        return Binary(node.op, left, *rightValue);
    }
    case TNodeKind::And:
    case TNodeKind::Or:
    {
        bool left = Condition(*node.children[0]);
        // True settles an or and false settles an and, without evaluating the right side. For an
        // and with left false, both sides of this test are false, so false is returned.
        if (left == (node.kind == TNodeKind::Or))
            return TValue(left);
        return TValue(Condition(*node.children[1]));
    }
    case TNodeKind::Assign:
        return Assign(node, true);
    default:
        Fail("not an expression");
    }
}

// Finds where a variable or an element is stored. Null means an absent map entry; with create the
// missing key is added with an undefined value instead.
TValue* CScriptInterpreter::Reference(const TNode& node, bool create)
{
    if (node.kind == TNodeKind::Identifier)
    {
        m_at = &node;
        return FindVariable(node.symbol, nullptr);
    }
    if (node.kind != TNodeKind::Index)
        Fail("not a variable or an element");
    // The index is evaluated before the container is found, because a call in it could change the
    // variables and leave the pointer dangling. For a[i][j] the order is j, i and then a.
    TValue index = Eval(*node.children[1]);
    TValue* container = Reference(*node.children[0], create);
    m_at = &node;
    // What lies below an absent entry is absent too: a["x"]["y"] reads as undefined when the map a
    // has no "x".
    if (!container)
        return nullptr;
    if (container->Kind() == TKind::Vector)
        return &container->AsVector()[size_t(IndexOf(index, container->AsVector().size()))];
    if (container->Kind() == TKind::Map)
    {
        TMap& map = container->AsMap();
        const TString& key = KeyOf(index);
        auto found = map.find(key);
        if (found != map.end())
            return &found->second;
        if (!create)
            return nullptr;
        return &map[key];
    }
    Fail(std::string("cannot index a ") + KindName(container->Kind()));
}

// Serves both plain assignment, where op is KOpNone, and the compound forms, which pass the old
// value and the new one through Binary first.
TValue CScriptInterpreter::Assign(const TNode& node, bool wantResult)
{
    const TNode& target = *node.children[0];
    // The right side runs before the target is looked up: a call in it may add or remove variables
    // and elements, and storage has to be valid when it is written.
    TValue value = Eval(*node.children[1]);
    TValue* storage;
    if (target.kind == TNodeKind::Identifier)
    {
        TGlobal* global = nullptr;
        m_at = &target;
        storage = FindVariable(target.symbol, &global);
        if (global && global->constant)
            Fail("cannot assign to the constant '" + m_symbols.Name(target.symbol) + "'");
        if (node.op != KOpNone)
            value = Binary(node.op, *storage, value);
        // Tested on the result of the operator: a typed global holding the int 1 refuses += 0.5,
        // because 1.5 is a real. It keeps its old value then.
        if (global && global->typed && value.Kind() != storage->Kind())
            Fail(std::string("cannot assign a ") + KindName(value.Kind()) + " to '" + m_symbols.Name(target.symbol) +
                 "', which holds a " + KindName(storage->Kind()));
    }
    else
    {
        storage = Reference(target, true);
        if (node.op != KOpNone)
            value = Binary(node.op, *storage, value);
    }
    if (!wantResult)
    {
        *storage = std::move(value);
        return TValue();
    }
    *storage = value;
    return value;
}

// A function defined by a script comes before a host function of the same name, but only if the
// argument count fits too; otherwise the host functions are tried.
TValue CScriptInterpreter::Call(const TNode& node)
{
    const int count = int(node.children.size());
    auto user = m_functions.find(node.symbol);
    if (user != m_functions.end())
    {
        auto function = user->second.find(count);
        if (function != user->second.end())
        {
            std::vector<TValue> arguments;
            arguments.reserve(size_t(count));
            // The arguments are evaluated while m_frameBase is still the caller's, so they see the
            // caller's locals.
            for (const auto& child : node.children)
                arguments.push_back(Eval(*child));
            // The map of functions may change while the function runs (a redefinition).
            TFunction called = function->second;
            return CallFunction(called, arguments, node);
        }
    }
    auto host = m_hostFunctions.find(node.symbol);
    if (host == m_hostFunctions.end())
    {
        m_at = &node;
        Fail("unknown function '" + m_symbols.Name(node.symbol) + "'");
    }
    auto function = host->second.find(count);
    if (function == host->second.end())
    {
        m_at = &node;
        Fail("function '" + m_symbols.Name(node.symbol) + "' does not take " + std::to_string(count) + " argument" +
             (count == 1 ? "" : "s"));
    }
    // The first argument by reference when it names storage; the others by value.
    TValue temporaries[8];
    // Up to eight arguments use the arrays on the stack. More go into the two vectors, which get
    // their full size before a pointer into them is taken.
    std::vector<TValue> moreTemporaries;
    TValue* pointers[8];
    std::vector<TValue*> morePointers;
    TValue* const* arguments = pointers;
    if (count > 8)
    {
        moreTemporaries.resize(size_t(count));
        morePointers.resize(size_t(count));
    }
    TValue* values = count > 8 ? moreTemporaries.data() : temporaries;
    TValue** slots = count > 8 ? morePointers.data() : pointers;
    for (int i = 0; i < count; i++)
    {
        const TNode& argument = *node.children[size_t(i)];
        TValue* storage = nullptr;
        // The reference lets a function such as push_back change the script's own variable.
        if (i == 0 && IsStorage(argument))
        {
            storage = Reference(argument, false);
            if (!storage)
                storage = &values[i]; // an absent map entry: undefined
        }
        else
        {
            values[i] = Eval(argument);
            storage = &values[i];
        }
        slots[i] = storage;
    }
    arguments = slots;
    // An error raised inside the host function is placed at the call, not at the argument
    // evaluated last.
    m_at = &node;
    const THostFunction& callee = function->second;
    return callee(THostArguments(arguments, size_t(count)));
}

// Runs a script function in a frame of its own. There must be as many arguments as parameters,
// which holds because Call finds the function by that count.
TValue CScriptInterpreter::CallFunction(const TFunction& function, std::vector<TValue>& arguments, const TNode& at)
{
    if (m_callDepth >= m_limits.callDepth)
    {
        m_at = &at;
        Fail("call depth limit of " + std::to_string(m_limits.callDepth) + " exceeded");
    }
    const TNode& definition = *function.definition;
    struct TFrame
    {
        CScriptInterpreter& self;
        size_t savedBase;
        size_t mark;
        // Runs on a return and on an exception alike, so the caller gets back its locals, its
        // frame base and its call depth.
        ~TFrame()
        {
            self.m_locals.resize(mark);
            self.m_frameBase = savedBase;
            self.m_callDepth--;
        }
    } frame{*this, m_frameBase, m_locals.size()};
    m_callDepth++;
    // Must come after frame has saved the old base. From here on FindVariable stops at the
    // parameters and does not see the caller's locals.
    m_frameBase = m_locals.size();
    for (size_t i = 0; i < arguments.size(); i++)
        Declare(definition.parameters[i], std::move(arguments[i]));
    const TNode& body = *definition.children[0];
    TValue last;
    for (const auto& statement : body.children)
    {
        // ExecuteBlock would lose the value needed here: a body that ends in an expression returns
        // it without a return statement, while another kind of statement at the end gives
        // undefined.
        if (statement->kind == TNodeKind::ExpressionStatement)
        {
            Step(*statement);
            last = Eval(*statement->children[0]);
            continue;
        }
        last = TValue();
        TFlow flow = Execute(*statement);
        if (flow == TFlow::Return)
            return std::move(m_returnValue);
    }
    return last;
}

TValue CScriptInterpreter::Unary(TOperator op, const TValue& operand)
{
    switch (op)
    {
    case KOpNot:
        if (operand.Kind() == TKind::Bool)
            return TValue(!operand.AsBool());
        break;
    case KOpComplement:
        if (operand.Kind() == TKind::Int)
            return TValue(int64_t(~operand.AsInt()));
        break;
    case KOpPlus:
        if (operand.IsNumber())
            return operand;
        break;
    case KOpNegate:
        // Negated as an unsigned number, so that the smallest int, -2^63, gives itself instead of
        // overflowing.
        if (operand.Kind() == TKind::Int)
            return TValue(Wrap(0 - uint64_t(operand.AsInt())));
        if (operand.Kind() == TKind::Real)
            return TValue(-operand.AsReal());
        break;
    default:
        break;
    }
    Fail(std::string("cannot apply '") + OperatorText(op) + "' to a " + KindName(operand.Kind()));
}

// Chooses by the two kinds: two ints stay ints, an int and a real are computed in double, strings
// can be joined and compared, and bools tested for equality. Other pairs fail, so even == with an
// undefined value is an error.
TValue CScriptInterpreter::Binary(TOperator op, const TValue& left, const TValue& right)
{
    const TKind a = left.Kind(), b = right.Kind();
    if (a == TKind::Int && b == TKind::Int)
    {
        const int64_t x = left.AsInt(), y = right.AsInt();
        const uint64_t ux = uint64_t(x), uy = uint64_t(y);
        switch (op)
        {
        case KOpAdd: return TValue(Wrap(ux + uy));
        case KOpSubtract: return TValue(Wrap(ux - uy));
        case KOpMultiply: return TValue(Wrap(ux * uy));
        case KOpDivide:
        case KOpModulo:
            if (y == 0)
                Fail("division by zero");
            // -2^63 / -1 does not fit into 64 bits and is undefined in C++. The unsigned negation
            // wraps back to -2^63 instead, and the remainder by -1 is 0 for every x.
            if (y == -1)
                return op == KOpDivide ? TValue(Wrap(0 - ux)) : TValue(int64_t(0));
            // Rounds towards zero: -7 / 2 gives -3 and -7 % 2 gives -1.
            return op == KOpDivide ? TValue(x / y) : TValue(x % y);
        case KOpBitAnd: return TValue(x & y);
        case KOpBitOr: return TValue(x | y);
        case KOpBitXor: return TValue(x ^ y);
        // A shift by 64 or more is undefined in C++, so only the low six bits of the count are
        // used: 1 << 65 becomes 1 << 1, which is 2.
        case KOpShiftLeft: return TValue(Wrap(ux << (uy & 63)));
        case KOpShiftRight: return TValue(x >> (uy & 63));
        default: return Compare(op, x < y ? -1 : x > y ? 1 : 0);
        }
    }
    if (left.IsNumber() && right.IsNumber())
    {
        // An int beyond 2^53 may be rounded here: the int 2^53 + 1 compares equal to the real
        // 2^53.
        const double x = left.AsNumber(), y = right.AsNumber();
        switch (op)
        {
        case KOpAdd: return TValue(x + y);
        case KOpSubtract: return TValue(x - y);
        case KOpMultiply: return TValue(x * y);
        // Zero is not an error here as it is for two ints: 1.0 / 0 gives infinity.
        case KOpDivide: return TValue(x / y);
        // Compared directly and not through Compare: for a NaN neither x < y nor x > y holds, and
        // the resulting order 0 would make it equal to every number.
        case KOpEqual: return TValue(x == y);
        case KOpNotEqual: return TValue(x != y);
        case KOpLess: return TValue(x < y);
        case KOpLessEqual: return TValue(x <= y);
        case KOpGreater: return TValue(x > y);
        case KOpGreaterEqual: return TValue(x >= y);
        // The remainder and the bit operators are not defined for reals and go on to the error at
        // the end.
        default: break;
        }
    }
    else if (a == TKind::String && b == TKind::String)
    {
        if (op == KOpAdd)
        {
            TString joined;
            joined.reserve(left.AsString().size() + right.AsString().size());
            joined += left.AsString();
            joined += right.AsString();
            return TValue(std::move(joined));
        }
        if (IsComparison(op))
        {
            // This is the order of the bytes, not of a language: "Z" comes before "a".
            int order = left.View().compare(right.View());
            return Compare(op, order);
        }
    }
    else if (a == TKind::Bool && b == TKind::Bool && (op == KOpEqual || op == KOpNotEqual))
        return TValue((left.AsBool() == right.AsBool()) == (op == KOpEqual));
    Fail(std::string("cannot apply '") + OperatorText(op) + "' to " + TwoKinds(left, right));
}

void CScriptInterpreter::AddBuiltins()
{
    // Declared to return a TValue, so that "return fail(...)" fits the result type of the lambdas.
    // They hold it by copy because they live on after this method.
    auto fail = [](const std::string& reason) -> TValue { throw EvaluationError(reason); };
    AddFunction("size", 1, [fail](THostArguments a) {
        const TValue& x = *a[0];
        switch (x.Kind())
        {
        // Counts bytes, not characters: an "é" in UTF-8 has size 2.
        case TKind::String: return TValue(int64_t(x.AsString().size()));
        case TKind::Vector: return TValue(int64_t(x.AsVector().size()));
        case TKind::Map: return TValue(int64_t(x.AsMap().size()));
        default: return fail(std::string("size() of a ") + KindName(x.Kind()));
        }
    });
    AddFunction("count", 2, [fail](THostArguments a) {
        if (a[0]->Kind() != TKind::Map)
            return fail(std::string("count() of a ") + KindName(a[0]->Kind()));
        // Gives 1 or 0, as a map holds a key at most once.
        return TValue(int64_t(a[0]->AsMap().count(KeyOf(*a[1]))));
    });
    AddFunction("erase", 2, [fail](THostArguments a) {
        // The removal lasts when the first argument names a variable, as Call passes that by
        // reference. An absent key gives 0, while a vector index out of range is an error.
        if (a[0]->Kind() == TKind::Map)
            return TValue(int64_t(a[0]->AsMap().erase(KeyOf(*a[1]))));
        if (a[0]->Kind() == TKind::Vector)
        {
            TVector& v = a[0]->AsVector();
            v.erase(v.begin() + IndexOf(*a[1], v.size()));
            return TValue(int64_t(1));
        }
        return fail(std::string("erase() from a ") + KindName(a[0]->Kind()));
    });
    AddFunction("push_back", 2, [fail](THostArguments a) {
        if (a[0]->Kind() != TKind::Vector)
            return fail(std::string("push_back() to a ") + KindName(a[0]->Kind()));
        // Call puts the second argument into a temporary even when it names a variable, so moving
        // from it does not empty that variable.
        a[0]->AsVector().push_back(std::move(*a[1]));
        return TValue();
    });
    AddFunction("to_string", 1, [fail](THostArguments a) {
        const TValue& x = *a[0];
        switch (x.Kind())
        {
        case TKind::String: return x;
        case TKind::Bool: return TValue(x.AsBool() ? "true" : "false");
        case TKind::Int:
        case TKind::Real: return TValue(std::string_view(NumberText(x)));
        default: return fail(std::string("to_string() of a ") + KindName(x.Kind()));
        }
    });
    AddFunction("to_int", 1, [fail](THostArguments a) {
        const TValue& x = *a[0];
        if (x.Kind() == TKind::Int)
            return x;
        if (x.Kind() == TKind::Real)
        {
            double d = x.AsReal();
            // Written as a negation so that NaN fails as well. 2^63 itself is already too large
            // for an int64_t.
            if (!(d > -9223372036854775808.0 && d < 9223372036854775808.0))
                return fail("to_int() of a double out of range");
            // The cast cuts off the fraction: -2.7 gives -2.
            return TValue(int64_t(d));
        }
        if (x.Kind() == TKind::String)
        {
            std::string_view s = x.View();
            int64_t value = 0;
            // Reading stops at the first character that cannot belong to an int, so "3.9" gives 3
            // and "1e3" gives 1, where to_double gives 3.9 and 1000.
            if (ParseLeadingNumber(s, value))
                return TValue(value);
            // At most 40 bytes of the text are quoted, which keeps the message short for a long
            // string.
            return fail("to_int() of \"" + std::string(s.substr(0, 40)) + "\": not an int");
        }
        return fail(std::string("to_int() of a ") + KindName(x.Kind()));
    });
    AddFunction("to_double", 1, [fail](THostArguments a) {
        const TValue& x = *a[0];
        if (x.IsNumber())
            return TValue(x.AsNumber());
        if (x.Kind() == TKind::String)
        {
            std::string_view s = x.View();
            double value = 0;
            if (ParseLeadingNumber(s, value))
                return TValue(value);
            return fail("to_double() of \"" + std::string(s.substr(0, 40)) + "\": not a number");
        }
        return fail(std::string("to_double() of a ") + KindName(x.Kind()));
    });
    // Also answers for an absent map entry, for which Call passes an undefined temporary. A name
    // that was never declared still fails in FindVariable.
    AddFunction("is_var_undef", 1, [](THostArguments a) { return TValue(a[0]->IsUndefined()); });
    AddFunction("Map", 0, [](THostArguments) { return TValue(TMap()); });
    AddFunction("Vector", 0, [](THostArguments) { return TValue(TVector()); });
}

} // namespace Script
} // namespace Galdrimon
