/*
 * Runs short scripts through CScriptInterpreter and compares the outcome as text. Evaluated turns
 * both ways a script can end into a string, its value through Show or a thrown TScriptError
 * through Describe, so every table row needs only a script and a text. The table tests create a
 * new interpreter for each row, so no row sees another's names. The later tests keep one
 * interpreter over several evaluations, to check what stays behind: globals, functions and charged
 * memory. Many expected errors include line and column, so a changed wording or position shows up
 * here.
 */
#include "import/script/ScriptInterpreter.h"

#include <gtest/gtest.h>

#include <string>

namespace Galdrimon
{
namespace Script
{
namespace
{

// A value written for comparison: kinds are told apart (strings quoted, doubles with a
// point or an exponent, "undefined").
std::string Show(const TValue& value)
{
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // out a new kind. Until it gets a case, such a value shows as "?".
    switch (value.Kind())
    {
    case TKind::Undefined: return "undefined";
    case TKind::Bool: return value.AsBool() ? "true" : "false";
    case TKind::Int: return std::to_string(value.AsInt());
    case TKind::Real:
    {
        std::string text = NumberText(value);
        // A double whose text has only digits would look like an int, so it gets ".0", as in "3.0"
        // for to_double(3). Texts with a point or an exponent, such as "1e+20", stay as they are,
        // and so do nan and inf, whose letters are in the set.
        if (text.find_first_of(".enai") == std::string::npos)
            text += ".0";
        return text;
    }
    // The text is not escaped again: a quote or a line break inside the value shows as itself, and
    // the expected texts are written that way.
    case TKind::String: return "\"" + std::string(value.View()) + "\"";
    case TKind::Vector:
    {
        std::string text = "[";
        // Once an element is written the text is longer than the opening bracket, so only the
        // first goes without a comma. Elements go through Show again, which keeps kinds visible at
        // any depth.
        for (const TValue& element : value.AsVector())
            text += (text.size() > 1 ? ", " : "") + Show(element);
        return text + "]";
    }
    case TKind::Map:
    {
        std::string text = "[";
        // Entries come in the map's own order, which the rows expect to be by key: ["b": 2, "a":
        // 1] shows "a" first.
        for (const auto& [key, element] : value.AsMap())
            text += (text.size() > 1 ? ", " : "") + ("\"" + std::string(key.data(), key.size()) + "\": ") + Show(element);
        return text + "]";
    }
    }
    return "?";
}

// Catches TScriptError alone; any other exception escapes and GoogleTest reports it as a failure.
// An error cannot be mistaken for a string result, since Show puts strings in quotes. The name
// "test" given to Evaluate is the one the expected messages quote.
std::string Evaluated(CScriptInterpreter& interpreter, const std::string& script)
{
    try
    {
        return Show(interpreter.Evaluate(script, "test"));
    }
    catch (const TScriptError& error)
    {
        return error.Describe();
    }
}

// Some arithmetic rows hold where plain C++ would be undefined, so the interpreter cannot simply
// apply the C++ operator to its ints: the largest int plus 1 wraps to the smallest, the smallest
// divided by -1 stays the smallest, and 1 << 64 gives 1, as if the count were taken modulo 64. The
// operators && and || must skip a right side that cannot change the result, or undefined_name
// would raise an error.
TEST(ScriptInterpreter, ExpressionsAndStatements)
{
    struct TCase
    {
        const char* script;
        const char* expected;
    };
    // Containers are copied on assignment and on a call: w.push_back(3) leaves v at size 2, and
    // inc(v) returns 1 while v stays empty, so that row gives 1 + 0 = 1. String sizes count bytes,
    // so "héllo" has 6, its é taking two in UTF-8. In a for loop, continue must still run the
    // step: the row adds 1 + 3 + 5 + 7 + 9 = 25, and without the step i would stay at 0. A
    // function without return gives its last expression, or undefined if it has none.
    const TCase cases[] = {
        // Literals.
        {"true", "true"},
        {"false", "false"},
        {"42", "42"},
        {"0x1F", "31"},
        {"0xFFFFFFFF", "4294967295"},
        {"2.5", "2.5"},
        {"1e20", "1e+20"},
        {"1.5e-3", "0.0015"},
        {"\"a\\\"b\\\\c\\nd\\te\"", "\"a\"b\\c\nd\te\""},
        {"// comment\n/* block\n comment */ 7", "7"},
        // Arithmetic with promotion, wrapping and precedence.
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 / 2", "3"},
        {"-7 / 2", "-3"},
        {"7 % 3", "1"},
        {"7 / 2.0", "3.5"},
        {"1 + 0.5", "1.5"},
        {"9223372036854775807 + 1", "-9223372036854775808"},
        {"-9223372036854775807 - 1", "-9223372036854775808"},
        {"(-9223372036854775807 - 1) / -1", "-9223372036854775808"},
        {"10 - 2 - 3", "5"},
        {"-(3)", "-3"},
        {"+2.5", "2.5"},
        // Comparisons and logic.
        {"1 < 2", "true"},
        {"2 <= 1", "false"},
        {"1 == 1.0", "true"},
        {"\"abc\" < \"abd\"", "true"},
        {"\"b\" > \"abc\"", "true"},
        {"\"x\" == \"x\"", "true"},
        {"true != false", "true"},
        {"true && !false", "true"},
        {"false || 1 < 2", "true"},
        {"false && undefined_name", "false"},
        {"true || undefined_name", "true"},
        // Bitwise.
        {"0xF0 & 0x3C", "48"},
        {"0xF0 | 0x0F", "255"},
        {"0xFF ^ 0x0F", "240"},
        {"~0", "-1"},
        {"1 << 16", "65536"},
        {"-16 >> 2", "-4"},
        {"1 << 64", "1"},
        {"1 | 2 & 3", "3"},
        {"(1 | 2) == 3", "true"},
        // Strings.
        {"\"ab\" + \"cd\"", "\"abcd\""},
        {"\"héllo\".size()", "6"},
        {"size(\"\")", "0"},
        {"to_string(3.25)", "\"3.25\""},
        {"to_string(12)", "\"12\""},
        {"to_string(true)", "\"true\""},
        {"to_int(\"42abc\")", "42"},
        {"to_int(\" -5\")", "-5"},
        {"to_int(3.9)", "3"},
        {"to_double(\"2.5\")", "2.5"},
        {"to_double(3)", "3.0"},
        // Variables, scopes and assignment.
        {"var x = 2; x += 3; x *= 4; x -= 1; x /= 2; x", "9"},
        {"auto s = \"a\"; s += \"b\"; s", "\"ab\""},
        {"var x = 1; { var x = 2; x = 3; } x", "1"},
        {"var x = 1; { x = 5; } x", "5"},
        {"var u; is_var_undef(u)", "true"},
        {"var u = 0; u.is_var_undef()", "false"},
        {"var a = 1\nvar b = 2\na + b", "3"},
        // Containers.
        {"[1, 2, 3]", "[1, 2, 3]"},
        {"[]", "[]"},
        {"[\"b\": 2, \"a\": 1]", "[\"a\": 1, \"b\": 2]"},
        {"var v = [1, 2]; v.push_back(3); v[2] + v.size()", "6"},
        {"var v = [1, 2]; var w = v; w.push_back(3); v.size()", "2"},
        {"var m = [\"a\": 1]; m[\"b\"] = 2; m[\"a\"] += 10; m", "[\"a\": 11, \"b\": 2]"},
        {"var m = [\"a\": 1]; m.count(\"a\") + m.count(\"z\")", "1"},
        {"var m = [\"a\": 1, \"b\": 2]; m.erase(\"a\"); m", "[\"b\": 2]"},
        {"var v = [1, 2, 3]; v.erase(1); v", "[1, 3]"},
        {"var m = [\"a\": 1]; m[\"z\"]", "undefined"},
        {"var m = [\"a\": [1, 2]]; m[\"a\"].push_back(3); m[\"a\"][2]", "3"},
        {"[4, 5][1]", "5"},
        {"var m = Map(); m[\"k\"] = Vector(); m[\"k\"].push_back(\"x\"); m", "[\"k\": [\"x\"]]"},
        // Control flow.
        {"var r = 0; if (r == 0) { r = 1; } else { r = 2; } r", "1"},
        {"var r = 3; if (r == 0) { r = 1; } else if (r == 3) { r = 2; } else { r = 9; } r", "2"},
        {"var i = 0; while (i < 10) { i += 1; if (i == 5) { break; } } i", "5"},
        {"var s = 0; for (var i = 0; i < 10; i += 1) { if (i % 2 == 0) { continue; } s += i; } s", "25"},
        {"var s = 0; for (x : [1, 2, 3]) { s += x; } s", "6"},
        {"var s = \"\"; for (var x : [\"a\", \"b\"]) { s += x; } s", "\"ab\""},
        {"var n = 0; for (;;) { n += 1; if (n == 3) { break; } } n", "3"},
        // Functions.
        {"def twice(x) { return x * 2; } twice(21)", "42"},
        {"def last(x) { x + 1 } last(1)", "2"},
        {"def fact(n) { if (n <= 1) { return 1; } return n * fact(n - 1); } fact(10)", "3628800"},
        {"def f() { return 1; } def f(a) { return a; } f() + f(5)", "6"},
        {"def inc(v) { v.push_back(1); return v.size(); } var v = []; inc(v) + v.size()", "1"},
        {"def early() { for (x : [1, 2, 3]) { if (x == 2) { return x; } } return 0; } early()", "2"},
        {"def noreturn() { } noreturn()", "undefined"},
        {"global g = 5; g", "5"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        CScriptInterpreter interpreter;
        EXPECT_EQ(Evaluated(interpreter, c.script), c.expected);
    }
}

// Lines and columns count from 1. An operator that fails is placed at its own sign, so 1 + "a"
// gives column 3; a failed index is placed at the start of the indexed expression; an unclosed
// string or comment is placed where it opens. A missing token is placed where something else was
// found, which for the cut-off "(2" is the column just after the 2.
TEST(ScriptInterpreter, ErrorsNameThePlace)
{
    struct TCase
    {
        const char* script;
        const char* expected;
    };
    // The first word tells whether parsing or running failed: [1].push_back lacks its parenthesis
    // and is a syntax error, while 5.push_back(1) parses and fails at the call. That row also
    // needs the number to end before the point, since the message speaks of an int and not a
    // double.
    const TCase cases[] = {
        {"var x = ;", "syntax error in \"test\" at line 1, column 9: expected an expression but found ';'"},
        {"1 +\n  (2", "syntax error in \"test\" at line 2, column 5: expected ')' but found the end of the script"},
        {"\"abc", "syntax error in \"test\" at line 1, column 1: unterminated string"},
        {"\"a\\qb\"", "syntax error in \"test\" at line 1, column 3: unknown escape sequence in string"},
        {"/* open", "syntax error in \"test\" at line 1, column 1: unterminated comment"},
        {"12abc", "syntax error in \"test\" at line 1, column 1: malformed number"},
        {"0x", "syntax error in \"test\" at line 1, column 1: hexadecimal number without digits"},
        {"0x12345678123456789", "syntax error in \"test\" at line 1, column 1: hexadecimal number too long"},
        {"break", "syntax error in \"test\" at line 1, column 1: 'break' outside a loop"},
        {"if (true) x = 1", "syntax error in \"test\" at line 1, column 11: expected '{' but found 'x'"},
        {"1 = 2", "syntax error in \"test\" at line 1, column 3: cannot assign to this expression"},
        {"var x = 1 var y = 2", "syntax error in \"test\" at line 1, column 11: expected the end of the statement but found 'var'"},
        {"x @ 1", "syntax error in \"test\" at line 1, column 3: unexpected character '@'"},
        {"def f() { def g() { } }", "syntax error in \"test\" at line 1, column 11: functions cannot be defined inside functions"},
        {"var a = 1;\n  missing + a", "evaluation error in \"test\" at line 2, column 3: unknown variable 'missing'"},
        {"nothing(1)", "evaluation error in \"test\" at line 1, column 1: unknown function 'nothing'"},
        {"size(1, 2)", "evaluation error in \"test\" at line 1, column 1: function 'size' does not take 2 arguments"},
        {"1 + \"a\"", "evaluation error in \"test\" at line 1, column 3: cannot apply '+' to int and string"},
        {"\"a\" < 1", "evaluation error in \"test\" at line 1, column 5: cannot apply '<' to string and int"},
        {"var u; u == 1", "evaluation error in \"test\" at line 1, column 10: cannot apply '==' to undefined and int"},
        {"1 / 0", "evaluation error in \"test\" at line 1, column 3: division by zero"},
        {"5 % 0", "evaluation error in \"test\" at line 1, column 3: division by zero"},
        {"2.5 % 2", "evaluation error in \"test\" at line 1, column 5: cannot apply '%' to double and int"},
        {"!1", "evaluation error in \"test\" at line 1, column 1: cannot apply '!' to a int"},
        {"if (1) { }", "evaluation error in \"test\" at line 1, column 5: a condition must be a bool, not int"},
        {"1 && true", "evaluation error in \"test\" at line 1, column 1: a condition must be a bool, not int"},
        {"var v = [1]; v[1]", "evaluation error in \"test\" at line 1, column 14: index 1 out of range (size 1)"},
        {"var v = [1]; v[-1] = 2", "evaluation error in \"test\" at line 1, column 14: index -1 out of range (size 1)"},
        {"var m = Map(); m[1] = 2", "evaluation error in \"test\" at line 1, column 16: a map key must be a string, not int"},
        {"var s = \"abc\"; s[0]", "evaluation error in \"test\" at line 1, column 16: cannot index a string"},
        {"for (x : 5) { }", "evaluation error in \"test\" at line 1, column 10: cannot loop over a int"},
        {"to_int(\"abc\")", "evaluation error in \"test\" at line 1, column 1: to_int() of \"abc\": not an int"},
        {"to_int(1e300)", "evaluation error in \"test\" at line 1, column 1: to_int() of a double out of range"},
        {"[1].push_back", "syntax error in \"test\" at line 1, column 14: expected '(' but found the end of the script"},
        {"5.push_back(1)", "evaluation error in \"test\" at line 1, column 3: push_back() to a int"},
        // Nothing reaches files or other programs.
        {"use(\"/etc/passwd\")", "evaluation error in \"test\" at line 1, column 1: unknown function 'use'"},
        {"eval_file(\"rules.chai\")", "evaluation error in \"test\" at line 1, column 1: unknown function 'eval_file'"},
        {"load_module(\"x\")", "evaluation error in \"test\" at line 1, column 1: unknown function 'load_module'"},
        {"var x = 5; x.push_back(1)", "evaluation error in \"test\" at line 1, column 14: push_back() to a int"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        CScriptInterpreter interpreter;
        EXPECT_EQ(Evaluated(interpreter, c.script), c.expected);
    }
}

// The interpreters here use the default limits for call depth, steps and memory. Each script would
// go past one of them, and must end in an ordinary evaluation error that leaves the interpreter
// ready for the next script.
TEST(ScriptInterpreter, LimitsEndTheScriptWithAnEvaluationError)
{
    struct TCase
    {
        const char* script;
        // Only a part of the message is looked for: the two rows with while (true) leave the place
        // out, so they do not fix which step or allocation meets the limit.
        const char* expected;
    };
    // In the third row the 16-byte text doubles each turn. After 22 doublings it would take 16 *
    // 4194304 = 67108864 bytes, the whole limit, so the loop cannot reach its 40 turns. Column 41
    // is the + of s + s, where the larger text is made.
    const TCase cases[] = {
        {"def down(n) { return down(n + 1); }\ndown(0)",
         "evaluation error in \"test\" at line 1, column 22: call depth limit of 200 exceeded"},
        {"var i = 0;\nwhile (true) { }", "step limit of 10000000 exceeded"},
        {"var s = \"0123456789abcdef\";\nfor (var i = 0; i < 40; i += 1) { s = s + s; }",
         "evaluation error in \"test\" at line 2, column 41: memory limit of 67108864 bytes exceeded"},
        {"var v = [];\nwhile (true) { v.push_back(\"a string long enough to be on the heap\"); }",
         "memory limit of 67108864 bytes exceeded"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.script);
        CScriptInterpreter interpreter;
        std::string result = Evaluated(interpreter, c.script);
        // What the failed script held is given back (only its parsed text stays).
        const size_t after = interpreter.Budget()->used;
        // The same script is run again to show what one run cannot: anything the failure left
        // charged would add up and raise used a second time. Its parsed text is already held from
        // the first run and must not be charged twice.
        EXPECT_EQ(Evaluated(interpreter, c.script), result);
        EXPECT_EQ(interpreter.Budget()->used, after);
        EXPECT_NE(result.find(c.expected), std::string::npos) << result;
        // A match at position 0 means that the text starts this way, so a syntax error or a
        // message without a place fails here.
        EXPECT_EQ(result.rfind("evaluation error in \"test\" at line ", 0), 0u) << result;
        // The interpreter stays usable.
        EXPECT_EQ(Evaluated(interpreter, "1 + 1"), "2");
    }
}

// Running out of native stack would end the whole process and could not be caught, so each of
// these scripts has to be refused with a TScriptError while the depth is still small.
TEST(ScriptInterpreter, DeepNestingIsRefusedBeforeItReachesTheStack)
{
    CScriptInterpreter interpreter;
    std::string parentheses = std::string(100000, '(') + "1" + std::string(100000, ')');
    EXPECT_NE(Evaluated(interpreter, parentheses).find("script nested too deeply"), std::string::npos);
    // A chain looks flat but nests as well: + groups from the left, so each further term takes the
    // whole sum so far as its left operand and adds one level.
    std::string chain = "1";
    for (int i = 0; i < 100000; i++)
        chain += " + 1";
    EXPECT_NE(Evaluated(interpreter, chain).find("script nested too deeply"), std::string::npos);
    std::string blocks = std::string(100000, '{') + std::string(100000, '}');
    EXPECT_NE(Evaluated(interpreter, blocks).find("script nested too deeply"), std::string::npos);
    // Within the limit a long chain works.
    std::string sum = "0";
    // The result 100 shows both that this depth is accepted and that no term was lost.
    for (int i = 0; i < 100; i++)
        sum += " + 1";
    EXPECT_EQ(Evaluated(interpreter, sum), "100");
}

// The evaluations build on each other, so their order matters: a line moved or added can change
// what the later ones see.
TEST(ScriptInterpreter, GlobalsAndFunctionsPersistBetweenEvaluations)
{
    CScriptInterpreter interpreter;
    // The first run finds count undefined, sets it to 0 and raises it to 1; the second finds 1 and
    // makes it 2. Declaring it global again must therefore keep the value it has.
    const char* counter = "{ global count; if (is_var_undef(count)) { count = 0; } count += 1; var local = count; }";
    EXPECT_EQ(Evaluated(interpreter, counter), "undefined");
    EXPECT_EQ(Evaluated(interpreter, counter), "undefined");
    EXPECT_EQ(Evaluated(interpreter, "count"), "2");
    // Locals do not survive their evaluation.
    EXPECT_NE(Evaluated(interpreter, "local").find("unknown variable 'local'"), std::string::npos);
    // A definition persists, and evaluating it again replaces it.
    EXPECT_EQ(Evaluated(interpreter, "def f(x) { return x + 1; }"), "undefined");
    EXPECT_EQ(Evaluated(interpreter, "f(1)"), "2");
    EXPECT_EQ(Evaluated(interpreter, "def f(x) { return x + 2; }"), "undefined");
    EXPECT_EQ(Evaluated(interpreter, "f(1)"), "3");
    // A function sees globals, not the caller's locals.
    EXPECT_NE(Evaluated(interpreter, "def g() { return hidden; } var hidden = 1; g()").find("unknown variable 'hidden'"),
              std::string::npos);
}

TEST(ScriptInterpreter, HostGlobalsAndFunctions)
{
    CScriptInterpreter interpreter;
    // The flags after the value restrict assignments. With the first, the name keeps the kind it
    // starts with, so this string takes "y" but not 5. With the second as well, as for ONE, it
    // takes no assignment. Without flags, free may go from an int to a string.
    interpreter.SetGlobal("name", TValue("x"), true);
    interpreter.SetGlobal("ONE", TValue(int64_t(1)), true, true);
    interpreter.SetGlobal("free", TValue(int64_t(1)));
    int calls = 0;
    // Host functions are told apart by name and argument count, so the two named twice exist side
    // by side.
    interpreter.AddFunction("twice", 1, [&calls](THostArguments a) {
        calls++;
        return TValue(a[0]->AsInt() * 2);
    });
    interpreter.AddFunction("twice", 2, [](THostArguments a) { return TValue(a[0]->AsInt() * a[1]->AsInt()); });
    // The return type must be written out: the body only throws, so it would otherwise be deduced
    // as void, which does not fit a function that returns a TValue.
    interpreter.AddFunction("fail", 0, [](THostArguments) -> TValue { throw TScriptError(false, "host says no"); });
    // In a method-style call the object becomes the first argument, so 4.twice(3) reaches the
    // function with two: 4 * 2 + 4 * 3 = 20. Only the one-argument version counts its calls, hence
    // the 1 below.
    EXPECT_EQ(Evaluated(interpreter, "twice(4) + 4.twice(3)"), "20");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(Evaluated(interpreter, "name = \"y\"; name"), "\"y\"");
    EXPECT_EQ(Evaluated(interpreter, "name = 5"),
              "evaluation error in \"test\" at line 1, column 1: cannot assign a int to 'name', which holds a string");
    EXPECT_EQ(Evaluated(interpreter, "ONE = 2"), "evaluation error in \"test\" at line 1, column 1: cannot assign to the constant 'ONE'");
    EXPECT_EQ(Evaluated(interpreter, "free = \"now text\"; free"), "\"now text\"");
    // The host's exception carries no place; the interpreter adds that of the call.
    EXPECT_EQ(Evaluated(interpreter, "\n  fail()"), "evaluation error in \"test\" at line 2, column 3: host says no");
    // This has to be an ASSERT, as the next line would otherwise go on to dereference a null
    // pointer.
    ASSERT_NE(interpreter.Global("name"), nullptr);
    // The refused assignment of 5 must have left the earlier "y" in place.
    EXPECT_EQ(interpreter.Global("name")->View(), "y");
    EXPECT_EQ(interpreter.Global("nothing"), nullptr);
}

TEST(ScriptInterpreter, MemoryIsChargedWhileHeldAndGivenBack)
{
    TScriptLimits limits;
    // These are the 1048576 bytes named in the expected message below.
    limits.memory = 1 << 20;
    CScriptInterpreter interpreter(limits);
    // A new interpreter may already hold a charge of its own, so growth is measured from here.
    const size_t before = interpreter.Budget()->used;
    // A global of 320 KB stays charged; twice its size does not fit beside it.
    EXPECT_EQ(Evaluated(interpreter, "global big = \"0123456789\"; for (var i = 0; i < 15; i += 1) { big = big + big; } big.size()"),
              "327680");
    // The text is the least that must be charged: 10 bytes doubled 15 times are 10 * 32768 =
    // 327680. Anything else held may add to it, so only a lower bound is checked.
    EXPECT_GT(interpreter.Budget()->used, before + 327680);
    EXPECT_NE(Evaluated(interpreter, "var copy = big + big;").find("memory limit of 1048576 bytes exceeded"), std::string::npos);
    // Releasing it makes room again.
    EXPECT_EQ(Evaluated(interpreter, "big = \"\"; var copy = \"0123456789\"; for (var i = 0; i < 15; i += 1) { copy = copy + copy; } copy.size()"),
              "327680");
}

} // namespace
} // namespace Script
} // namespace Galdrimon
