/*
 * Checks one expression language along two routes: text compiled to instructions and then run, and
 * text evaluated directly. Expressions go through RunCompiled or RunDirect, which collect the
 * number, text and truth and also require the condition-only entry point to agree on the truth.
 * Attribute values come from a small in-memory dictionary that records the predefined indices
 * asked for and the subscripts of the latest lookup, so tests read those fields after a run.
 * Programs built by hand from opcode and number pairs cover stack states, counts and opcodes
 * directly, without going through the parser.
 */
#include "base/ExpressionEvaluator.h"
#include "base/ExpressionParser.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

// Attributes of one object: string attributes by name and the integer attribute.
class TTestDictionary : public MVariableDictionary
{
public:
    TTestDictionary(std::map<std::u16string, std::u16string> attributes, uint32_t integerAttribute = 0)
        : m_attributes(std::move(attributes)), m_integerAttribute(integerAttribute)
    {
    }

    // Answers every index, so a predefined attribute is never missing while a dictionary is
    // present. The two masks cut separate bit fields out of one integer, and any other index
    // yields the whole integer.
    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) override
    {
        predefinedCalls.push_back(index);
        // Overwrites instead of appending, so after a run the field holds the subscripts of the
        // last lookup only, whether it was by index or by name.
        lastIndices.assign(indices.begin(), indices.end());
        // The masked value passes through int32_t, so a set top bit gives a negative number,
        // whereas the whole attribute below is converted as unsigned.
        if (index == KOsmType)
            value.number = int32_t(m_integerAttribute & 0xFFFE0000);
        else if (index == KRoadType)
            value.number = m_integerAttribute & 0xFC0;
        else
            value.number = m_integerAttribute;
        return true;
    }

    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) override
    {
        // Recorded before the search, so a lookup that finds nothing still replaces the earlier
        // subscripts.
        lastIndices.assign(indices.begin(), indices.end());
        auto found = m_attributes.find(name.ToUtf16String());
        // Returning false is what makes an attribute missing. An attribute that is present but
        // empty returns true with an empty text.
        if (found == m_attributes.end())
            return false;
        value = MakeTextValue(TText(found->second));
        return true;
    }

    std::vector<uint32_t> predefinedCalls;
    std::vector<int32_t> lastIndices;

private:
    std::map<std::u16string, std::u16string> m_attributes;
    uint32_t m_integerAttribute;
};

struct TOutcome
{
    double number;
    std::string text;
    bool truth;
};

// Compiles the text and runs the program twice, once for all three outputs and once through
// EvaluateCondition. The dictionary may be null, in which case names count as missing.
TOutcome RunCompiled(MVariableDictionary* dictionary, const std::string& text)
{
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString(text), program);
    // The text starts as "unset" so that an output the evaluator leaves untouched differs from one
    // it clears to an empty text.
    TOutcome outcome{0, "unset", false};
    CString resultText("unset");
    EvaluateExpression(dictionary, program, &outcome.number, &resultText, &outcome.truth);
    outcome.text = resultText.ToUtf8();
    // This check runs for every expression passed in, so callers that ignore the returned outcome
    // still test that both entry points agree.
    EXPECT_EQ(EvaluateCondition(dictionary, program), outcome.truth);
    return outcome;
}

// Counterpart of RunCompiled that hands the text straight to the evaluator, with the same starting
// values and the same cross-check against the condition-only call.
TOutcome RunDirect(MVariableDictionary* dictionary, const std::string& text)
{
    TOutcome outcome{0, "unset", false};
    CString resultText("unset");
    EvaluateConstantExpression(dictionary, CString(text), &outcome.number, &resultText, &outcome.truth);
    outcome.text = resultText.ToUtf8();
    EXPECT_EQ(EvaluateConditionText(dictionary, CString(text)), outcome.truth);
    return outcome;
}

uint32_t ErrorOf(const std::function<void()>& f)
{
    return CatchResult(f);
}

// The integer attribute combines 0x01A20000, 256 and 1. The mask 0xFFFE0000 keeps only the first
// part and 0xFC0 only the 256; the 1 lies outside both, so the whole value can be told from either
// field.
TTestDictionary MakeObject()
{
    return TTestDictionary({{u"width", u"2"},
                            {u"name", u"Main Street"},
                            {u"code", u"abc"},
                            {u"highway", u"primary"},
                            {u"x", u"5"},
                            {u"empty", u""}},
                           0x01A20000 | 256 | 1);
}

// Selects which evaluations a table row applies to. It exists because "4 >> 33" gives 0 directly
// but 2 when compiled, the latter matching a shift by 33 - 32 = 1.
enum TWhere
{
    KBoth,
    KDirectOnly,
    KCompiledOnly
};

// One expression with its expected outputs. An empty resultText means the result carries no text,
// as with comparisons and arithmetic, even when the number is set.
struct TValueCase
{
    const char* text;
    double number;
    const char* resultText;
    bool truth;
    TWhere where = KBoth;
};

// Several rows fix precedence. "1 + 2 << 3" is (1 + 2) << 3 = 24, "a == 1 bitor 2" is (a == 1)
// bitor 2 = 2 because a is missing, "1 or 0 and 0" is (1 or 0) and 0 = 0, and "1 .. 2 + 1" joins
// first and gives 12 + 1 = 13.
TEST(ExpressionEvaluator, Values_CompiledAndDirect)
{
    // Reported when the result has no number, as for a missing attribute or an empty text. NaN
    // would not do here, since it never equals itself and EXPECT_EQ would fail. A non-empty text
    // such as 'it\'s' reports 0 instead.
    const double none = DBL_MAX;
    // The type of the operands decides the comparison: width holds the text "2", so width > 10
    // compares 2 with 10 and is false, while width > '10' compares texts and is true because '2'
    // sorts after '1'. A missing attribute equals '' and another missing attribute, but not 0.
    // Wildcards have to cover the whole text, so 'p?' does not match primary.
    const TValueCase cases[] = {
        // Missing attributes: NaN without text.
        {"missing", none, "", false},
        {"missing == ''", 1, "", true},
        {"missing == 0", 0, "", false},
        {"missing == other", 1, "", true},
        {"missing and 1", 0, "", false},
        {"!missing", 1, "", true},
        {"~ missing", -1, "", true},
        {"~missing", none, "", false},
        {"-missing", none, "", false},
        {"x in [1, 5]", 1, "", true},
        {"missing in [1, 5]", 0, "", false},
        {"missing notin [1, 5]", 1, "", true},
        // Texts against numbers and texts.
        {"width", 2, "2", true},
        {"width == 2", 1, "", true},
        {"width == '2'", 1, "", true},
        {"width > 10", 0, "", false},
        {"width > '10'", 1, "", true},
        {"name == 0", 1, "", true},
        {"code == 0", 0, "", false},
        {"code == 'abc'", 1, "", true},
        {"'abc' < 'abd'", 1, "", true},
        {"'b' <= 'abc'", 0, "", false},
        {"highway eqc 'PRIMARY'", 1, "", true},
        {"highway eqa 'Prímary'", 1, "", true},
        {"highway eqf 'primray'", 1, "", true},
        {"highway eqc 'secondary'", 0, "", false},
        {"highway eqw 'prim*'", 1, "", true},
        {"highway eqw 'p?imary'", 1, "", true},
        {"highway eqw 'p?'", 0, "", false},
        {"2 eqc '2'", 1, "", true},
        {"highway in {'secondary', 'primary'}", 1, "", true},
        {"highway notin {'secondary', 'primary'}", 0, "", false},
        {"highway in {}", 0, "", false},
        {"'it\\'s' == 'it\\'s'", 1, "", true},
        {"'it\\'s' == 'it\\'t'", 0, "", false},
        {"'it\\'s'", 0, "it's", true},
        {"'a\\b'", 0, "a\\b", true},
        {"''", none, "", false},
        {"empty", none, "", false},
        // Arithmetic.
        {"1 + 2 << 3", 24, "", true},
        {"- 2 * 3", -6, "", true},
        {"10 / 4", 2.5, "", true},
        {"7 % -2", 1, "", true},
        {"-7 % 2", -1, "", true},
        {"-2147483648 % -1", 0, "", false},
        {"1 / missing", none, "", false},
        {"1 << 40", 1099511627776.0, "", true},
        {"1 << 64", 1, "", true},
        {"-8 >> 1", -4, "", true},
        {"4 >> 33", 0, "", false, KDirectOnly},
        {"4 >> 33", 2, "", true, KCompiledOnly},
        {"-1 >> 40", -1, "", true},
        {"6 bitand 3 bitor 8 xor 1", 11, "", true},
        {"5000000000 bitor 0", -2147483648.0, "", true},
        {"a or b and c", 0, "", false},
        {"1 or 0 and 0", 0, "", false},
        {"a == 1 bitor 2", 2, "", true},
        {"1e5", 100000, "", true},
        {"1e-5", 1, "", true},
        {"#FFFFFFFF", -1, "", true},
        {"x in {1, 2, }", 0, "", false},
        {"x in {1, 5, }", 1, "", true},
        // Concatenation.
        {"'a' .. 1", 0, "a1", true},
        {"1 .. 2", 12, "12", true},
        {"0.1 .. ''", 0.1, "0.1", true},
        {"'' .. missing", none, "", false},
        {"'a' .. 'b' .. 1 .. 2", 0, "ab12", true},
        {"'mo' .. 'tor' .. 'way'", 256, "motorway", true},
        {"(1 .. 2) + 1", 13, "", true},
        {"1 .. 2 + 1", 13, "", true},
        {"name .. '!'", 0, "Main Street!", true},
        {"1/3 .. ''", 1.0 / 3, "0.3333333333333333", true},
        {"1e20 .. ''", 1e20, "1e+20", true},
        // Predefined and type codes.
        {"'aer' == code", 0, "", false},
        {"'abc' == code", 1, "", true},
    };
    for (const TValueCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new object for each row keeps recorded lookups from carrying over to the next.
        TTestDictionary object = MakeObject();
        if (c.where != KCompiledOnly)
        {
            SCOPED_TRACE("direct");
            TOutcome outcome = RunDirect(&object, c.text);
            EXPECT_EQ(outcome.number, c.number);
            EXPECT_EQ(outcome.text, c.resultText);
            EXPECT_EQ(outcome.truth, c.truth);
        }
        if (c.where != KDirectOnly)
        {
            SCOPED_TRACE("compiled");
            TOutcome outcome = RunCompiled(&object, c.text);
            EXPECT_EQ(outcome.number, c.number);
            EXPECT_EQ(outcome.text, c.resultText);
            EXPECT_EQ(outcome.truth, c.truth);
        }
    }
}

// The divisor of % is reduced to an integer first, so 0.5 becomes 0 and so does a missing value.
// Plain division by a missing value does not throw; the table above expects no number for "1 /
// missing".
TEST(ExpressionEvaluator, DivisionByZero_Throws34InBothEvaluations)
{
    for (const char* text : {"1 / 0", "7 % 0.5", "7 % missing", "1 / (2 - 2)"})
    {
        SCOPED_TRACE(text);
        std::vector<TExpressionInstruction> program;
        // Compiling never fails on it: only running the program does.
        CompileExpression(nullptr, CString(text), program);
        // Only the run is inside the lambda, so an error thrown while compiling would fail the
        // test instead of being taken for the expected one.
        EXPECT_EQ(ErrorOf([&] { EvaluateExpression(nullptr, program); }), KErrorDivideByZero);
        EXPECT_EQ(ErrorOf([&] { EvaluateConditionText(nullptr, CString(text)); }), KErrorDivideByZero);
    }
}

// An empty range list "[]" is a syntax error, unlike the empty set "{}", which the value table
// accepts and which contains nothing.
TEST(ExpressionEvaluator, DirectSyntaxErrors_ThrowCorrupt)
{
    for (const char* text : {"", "1 +", "(1", "x in []", "'abc"})
    {
        SCOPED_TRACE(text);
        // Both outputs start with values other than the reset ones, so the checks below can show
        // that the reset took place.
        double number = 0;
        CString result("previous");
        EXPECT_EQ(ErrorOf([&] { EvaluateConstantExpression(nullptr, CString(text), &number, &result); }),
                  KErrorCorrupt);
        // The outputs were reset before parsing began.
        EXPECT_EQ(number, DBL_MAX);
        EXPECT_EQ(result.ToUtf8(), "");
    }
}

// The same string is both source and destination. Since outputs are reset before parsing, the
// evaluator must not depend on the source after clearing the result, or it would parse an empty
// text.
TEST(ExpressionEvaluator, EvaluateConstantExpression_ResultIntoItsOwnText)
{
    CString text("'ab' .. 'cd'");
    EvaluateConstantExpression(nullptr, text, nullptr, &text);
    EXPECT_EQ(text.ToUtf8(), "abcd");
}

// The output here is a TText over a string the test owns. The result 'abc' is as long as "xyz", so
// a write through the view would fit and show up as changed units.
TEST(ExpressionEvaluator, EvaluateExpression_ReadOnlyTextIsLeftAlone)
{
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString("'abc'"), program);
    std::u16string units = u"xyz";
    TText view(units);
    EvaluateExpression(nullptr, program, nullptr, &view);
    EXPECT_EQ(units, u"xyz");
}

TEST(ExpressionEvaluator, Names_GetTheirIndices)
{
    TTestDictionary object = MakeObject();
    RunDirect(&object, "name[1][1 + 1][x]");
    // The subscripts are expressions themselves: 1 + 1 arrives as 2, and the attribute x, stored
    // as the text "5", arrives as 5. Looking up x happens before the lookup of name, so the record
    // ends with the subscripts of name.
    EXPECT_EQ(object.lastIndices, (std::vector<int32_t>{1, 2, 5}));

    std::string many = "name";
    for (int i = 0; i < 20; i++)
        many += "[" + std::to_string(i) + "]";
    RunDirect(&object, many);
    // Subscripts beyond the limit are dropped without an error. Of 0 to 19 the last one kept is
    // 15, so the earliest are retained.
    EXPECT_EQ(object.lastIndices.size(), KMaxExpressionIndices);
    RunCompiled(&object, many);
    // An assertion that stops the test, because back() on an empty vector is undefined.
    ASSERT_EQ(object.lastIndices.size(), KMaxExpressionIndices);
    EXPECT_EQ(object.lastIndices.back(), 15);

    // The indices go to the next push only.
    RunCompiled(&object, "name[3] == x");
    // x is looked up last and must receive no subscripts; a 3 here would mean that those of name
    // were not used up by its own lookup.
    EXPECT_EQ(object.lastIndices, std::vector<int32_t>{});
}

// Builds a program from (opcode, number) pairs.
std::vector<TExpressionInstruction> Program(std::initializer_list<std::pair<int32_t, double>> instructions)
{
    std::vector<TExpressionInstruction> program;
    for (const auto& [opcode, number] : instructions)
        program.emplace_back(opcode, number);
    return program;
}

// A run must end with exactly one value, and each instruction must find its operands. A set needs
// the tested value, its elements and a count: with 1, 1 and count 2 only one element remains
// beside the value. Ranges need two bounds each, so count 2 calls for four bounds plus the value.
// An index leaves the value stack, so pushing one number and turning it into an index leaves no
// result.
TEST(ExpressionEvaluator, Programs_BadStacksThrowCorrupt)
{
    const struct
    {
        const char* name;
        std::vector<TExpressionInstruction> program;
    } cases[] = {
        {"empty", {}},
        {"two values left", Program({{0, 0}, {0, 0}})},
        {"add alone", Program({{9, 0}})},
        {"negate alone", Program({{3, 0}})},
        {"index alone", Program({{35, 0}})},
        {"range short", Program({{0, 1}, {0, 2}, {26, 0}})},
        {"set count negative", Program({{0, 1}, {0, 1}, {0, -1}, {24, 0}})},
        {"set count too large", Program({{0, 1}, {0, 1}, {0, 2}, {24, 0}})},
        {"set count huge", Program({{0, 1}, {0, 1e300}, {24, 0}})},
        {"set without count", Program({{24, 0}})},
        {"ranges count too large", Program({{0, 1}, {0, 1}, {0, 2}, {0, 2}, {28, 0}})},
        {"only an index left", Program({{0, 1}, {35, 0}})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorOf([&] { EvaluateExpression(nullptr, c.program); }), KErrorCorrupt);
    }
}

// In the range rows the first push is the tested value, followed by pairs of bounds and the count
// of pairs. For 3 against 1 to 2 and 3 to 4, opcode 28 gives 1 because bounds are inclusive, and
// its negation 29 gives 0. A NaN count acts as 0, so opcode 25 finds 3 outside an empty set and
// gives 1.
TEST(ExpressionEvaluator, Programs_RangesPredefinedAndUnknownOpcodes)
{
    const struct
    {
        const char* name;
        std::vector<TExpressionInstruction> program;
        double number;
    } cases[] = {
        {"in second of two ranges", Program({{0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 2}, {28, 0}}), 1},
        {"in none of two ranges", Program({{0, 3}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 2}, {29, 0}}), 0},
        {"in zero ranges", Program({{0, 3}, {0, 0}, {28, 0}}), 0},
        {"set count NaN is 0", Program({{0, 3}, {0, NAN}, {25, 0}}), 1},
        {"unknown opcodes skipped", Program({{0, 7}, {36, 0}, {1000, 0}}), 7},
        {"integer attribute", Program({{2, 0}}), double(0x01A20000 | 256 | 1)},
        {"type bits", Program({{2, 1}}), double(0x01A20000)},
        {"road type", Program({{2, 2}}), 256},
        {"type bits equal a literal", Program({{2, 1}, {0, double(int32_t(0x01A20000))}, {15, 0}}), 1},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TTestDictionary object = MakeObject();
        double number = 0;
        EvaluateExpression(&object, c.program, &number);
        EXPECT_EQ(number, c.number);
    }

    TTestDictionary object = MakeObject();
    EvaluateExpression(&object, Program({{2, 5}}));
    EvaluateExpression(&object, Program({{2, 1e20}}));
    // An index too large for 32 bits is clamped to the maximum, so 1e20 still reaches the
    // dictionary as UINT32_MAX.
    EXPECT_EQ(object.predefinedCalls, (std::vector<uint32_t>{5, UINT32_MAX}));
}

// All three parts hold only if names and predefined attributes alike are missing: two missing
// values are equal, a missing value differs from 0, and it equals an empty text.
TEST(ExpressionEvaluator, Programs_WithoutDictionaryAttributesAreMissing)
{
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString("a == b and a != 0 and OsmType[1] == ''"), program);
    EXPECT_TRUE(EvaluateCondition(nullptr, program));
}

TEST(ExpressionEvaluator, Programs_LongRunsOfValues)
{
    // Longer than the stack held in place, and a long run of concatenations.
    std::string sum = "0";
    std::string joined = "''";
    for (int i = 1; i <= 2000; i++)
    {
        sum += " + (" + std::to_string(i) + ")";
        joined += " .. 'ab'";
    }
    // The sum of 1 to 2000 is 2000 * 2001 / 2 = 2001000, and 2000 joins of two characters give
    // 4000.
    EXPECT_EQ(RunCompiled(nullptr, sum).number, 2001000);
    EXPECT_EQ(RunDirect(nullptr, sum).number, 2001000);
    EXPECT_EQ(RunCompiled(nullptr, joined).text.size(), 4000u);
    EXPECT_EQ(RunDirect(nullptr, joined).text.size(), 4000u);

    // Right-nested concatenations build their texts in other slots.
    std::string nested = "'x'";
    for (int i = 0; i < 50; i++)
        nested = "'a' .. (" + nested + " .. 'b')";
    // Each round wraps the text so far with one 'a' in front and one 'b' behind, so 50 rounds give
    // 50 of each around the x. The outer 'a' is pushed before the inner part is evaluated, which
    // keeps up to 50 of them waiting on the stack.
    TOutcome outcome = RunCompiled(nullptr, nested);
    EXPECT_EQ(outcome.text, std::string(50, 'a') + "x" + std::string(50, 'b'));
    EXPECT_EQ(RunDirect(nullptr, nested).text, outcome.text);
}

} // namespace
} // namespace Galdrimon

namespace Galdrimon
{
namespace
{

// The short conditions that rule sets test most are evaluated without the stack machine;
// RunCompiled checks that EvaluateCondition agrees with the machine's truth on each.
TEST(ExpressionEvaluator, SimpleConditions_AgreeWithTheMachine)
{
    TTestDictionary object = MakeObject();
    for (const char* text :
         {"highway", "missing", "empty", "!highway", "!missing", "-x", "highway eq 'primary'",
          "highway neq 'primary'", "width lt 3", "width ge 3", "x * 2", "x - 5", "x and 1", "missing or 0", "code eq 'abc'",
          "name eqc 'main street'", "name eqw 'Main*'", "highway in {'primary', 'secondary'}",
          "highway in {'tertiary'}", "missing in {'', 'x'}", "width in {2}", "x | 0",
          // Simple conditions joined by logical operators.
          "highway or missing", "missing or highway", "missing or empty", "highway and !missing", "!highway and width",
          "!(highway and missing)", "highway eq 'primary' or highway eq 'secondary' or width lt 3",
          "(highway eq 'x' or width ge 3) and !code", "-x and highway", "highway in {'a', 'primary'} and !missing",
          "width lt 3 or x * 2", "missing in {'', 'x'} or name eqw 'Main*'",
          // Forms that leave the fast path: attribute against attribute, arithmetic on constants.
          "highway eq name or width", "width eq 2 + 1 and highway", "x and (width + 1)"})
    {
        SCOPED_TRACE(text);
        RunCompiled(&object, text);
        // Repeats the expression with no dictionary, so the shortcut also has to agree when every
        // attribute is missing.
        RunCompiled(nullptr, text);
    }
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString("width / 0"), program);
    EXPECT_EQ(ErrorOf([&] { EvaluateCondition(&object, program); }), KErrorDivideByZero);
    // Empties the program so that no instructions of the previous expression are left when the
    // next one is compiled into it.
    program.clear();
    CompileExpression(nullptr, CString("highway or width / 0"), program);
    // highway is already true, yet the error is still expected: "or" must not skip its right side,
    // and a shortcut that stopped at the first true operand would hide the division by zero.
    EXPECT_EQ(ErrorOf([&] { EvaluateCondition(&object, program); }), KErrorDivideByZero);
}

} // namespace
} // namespace Galdrimon
