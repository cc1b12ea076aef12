/*
 * Checks that expression text compiles into a flat list of instructions in which operands come
 * before their operator. Most tests compile without a dictionary, turn the list into a short
 * string with Describe and compare that string with the expected one. Faulty or too deeply nested
 * text must end in a thrown TResult. The last test passes a mock dictionary to see which names are
 * looked up during compilation, and with which indices.
 */
#include "base/ExpressionParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

namespace Galdrimon
{
namespace
{

// The program in a compact form: numbers as #n, texts as 'text', attribute pushes as @name
// (or @n for a predefined index), other opcodes by their numbers.
std::string Describe(const std::vector<TExpressionInstruction>& program)
{
    std::string out;
    for (const TExpressionInstruction& instruction : program)
    {
        if (!out.empty())
            out += ' ';
        switch (instruction.opcode)
        {
        case KExpressionPushNumber:
            out += fmt::format("#{}", instruction.number);
            break;
        case KExpressionPushText:
            out += "'" + instruction.text.ToUtf8() + "'";
            break;
        case KExpressionPushAttribute:
            // The sign of number tells the two kinds apart: below zero the attribute is known by
            // its text. That text keeps a leading @ from the source, so @layer prints as @@layer.
            out += instruction.number < 0 ? "@" + instruction.text.ToUtf8() : fmt::format("@{}", instruction.number);
            break;
        default:
            out += std::to_string(instruction.opcode);
        }
    }
    return out;
}

std::string Compile(const char* text)
{
    std::vector<TExpressionInstruction> program;
    // With a null dictionary, names still compile to attribute pushes. A thrown TResult passes
    // through to the calling test.
    CompileExpression(nullptr, CString(text), program);
    return Describe(program);
}

TEST(ExpressionParser, CompileExpression_Programs)
{
    // The tighter operator is emitted first: in a or b and c, 23 (and) precedes 22 (or). A set
    // pushes its items, then their count, then the opcode, so the second #2 in the program for {1,
    // 2, } is the count. Index expressions come before their attribute, each closed by 35.
    const struct
    {
        const char* text;
        const char* program;
    } cases[] = {
        // Precedence and associativity.
        {"a or b and c", "@a @b 23 @c 22"},
        {"a == 1 bitor 2", "@a #1 15 #2 21"},
        {"1 + 2 << 3", "#1 #2 9 #3 11"},
        {"- 2 * 3", "#2 3 #3 6"},
        {"+ 2", "#2"},
        {"!a", "@a 5"},
        {"! a != 1", "@a 5 #1 16"},
        {"~ a", "@a 4"},
        {"1 - 2 - 3", "#1 #2 10 #3 10"},
        {"a < b < c", "@a @b 13 @c 13"},
        {"a*(b+c)%d/e", "@a @b @c 9 6 @d 8 @e 7"},
        {"a=1&&b!=2||c>=3", "@a #1 15 @b #2 16 22 @c #3 17 23"},
        {"a eq 1 and b neq 2 or c lt 3", "@a #1 15 @b #2 16 22 @c #3 13 23"},
        {"a le 1 xor b ge 2 bitand c gt 3", "@a #1 14 @b #2 17 20 @c #3 18 19"},
        {"a<=1 & b>2 | c<3", "@a #1 14 @b #2 18 19 @c #3 13 21"},
        {"a<<1>>2", "@a #1 11 #2 12"},
        {"a eqc b eqa c eqf d eqw e", "@a @b 30 @c 31 @d 32 @e 33"},
        {"a .. b + 1", "@a @b 34 #1 9"},
        // Ranges and sets.
        {"x in [1, 5] and y == 2", "@x #1 #5 26 @y #2 15 22"},
        {"x notin [1, 5]", "@x #1 #5 27"},
        {"x in {1, 2, }", "@x #1 #2 #2 24"},
        {"x notin {'a', 'b'}", "@x 'a' 'b' #2 25"},
        {"x in {}", "@x #0 24"},
        {"x in {1} in {1}", "@x #1 #1 24 #1 #1 24"},
        // Literals.
        {"'abc'", "'abc'"},
        {"\"abc\"", "'abc'"},
        {"''", "#nan"},
        {"'it\\'s'", "'it's'"},
        {"'a\\b'", "'a\\b'"},
        {"'a\\\\b'", "'a\\b'"},
        {"\"say \\\"hi\\\"\"", "'say \"hi\"'"},
        {"1e5", "#100000"},
        {"1e-5", "#1"},
        {"1.5e3.5", "#1500"},
        {"0x1F", "#31"},
        {"#FF0000", "#16711680"},
        {".5", "#0.5"},
        // Names.
        {"a^b", "@a^b"},
        {"a ^ b", "@a @b 20"},
        {"name:en", "@name:en"},
        {"@layer == 'road'", "@@layer 'road' 15"},
        {"a.b", "@a"},
        {"a[1][b]", "#1 35 @b 35 @a"},
        {"and", "@and"},
        // Text after a complete expression is ignored.
        {"a == 1)", "@a #1 15"},
        {"a b", "@a"},
        {"12abc", "#12"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Comparing printed programs also works for NaN, which as a number would never equal
        // itself.
        EXPECT_EQ(Compile(c.text), c.program);
    }
}

TEST(ExpressionParser, CompileExpression_QuotedItemCarriesItsNumber)
{
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString("RoadType in { 'motorway', 'trunk', 'aer', '12' }"), program);
    // One attribute, four items, the item count and the opcode make seven. The assertion stops the
    // test here because the indexing below would otherwise run past the end.
    ASSERT_EQ(program.size(), 7u);
    EXPECT_EQ(program[1].number, 256);
    EXPECT_EQ(program[2].number, 512);
    // The letters of aer have offsets 0, 4 and 17, so the first one adds nothing.
    EXPECT_EQ(program[3].number, (4 << 22) | (17 << 17));
    EXPECT_EQ(program[4].number, 12);
}

TEST(ExpressionParser, CompileExpression_AppendsToProgram)
{
    std::vector<TExpressionInstruction> program;
    CompileExpression(nullptr, CString("a"), program);
    // The second call must keep what the first one wrote, so callers need to clear the vector
    // themselves to start afresh.
    CompileExpression(nullptr, CString("1"), program);
    EXPECT_EQ(Describe(program), "@a #1");
}

TEST(ExpressionParser, CompileExpression_SyntaxErrorsThrowCorrupt)
{
    // Near misses of accepted forms: {} is a valid set but [] is no valid range, and a trailing
    // comma is fine only if the brace closes. In 'abc\' the backslash escapes the quote, which
    // leaves the text open.
    const char* cases[] = {
        "",
        "   ",
        "a ==",
        "a +",
        "-",
        "'abc",
        "'abc\\'",
        "(a",
        "(a == 1",
        "a[1",
        "a[1 2]",
        "x in 1",
        "x in",
        "x in []",
        "x in (1)",
        "x in [1 2]",
        "x in [1,2",
        "x in [1,2)",
        "x in {1 2}",
        "x in {1,",
        "x in {1",
        "0x",
        "0xg",
        "1 + 0x",
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE(text);
        std::vector<TExpressionInstruction> program;
        try
        {
            CompileExpression(nullptr, CString(text), program);
            // Unlike FAIL, this does not leave the function, so the remaining texts still run.
            ADD_FAILURE() << "no exception";
        }
        catch (const TResult& result)
        {
            EXPECT_EQ(result.Code(), KErrorCorrupt);
        }
    }
}

TEST(ExpressionParser, CompileExpression_HostileTextThrowsCorrupt)
{
    // Each text nests through a different construct. The runs of minus signs and tildes lack no
    // closing bracket, so it is the nesting limit that has to reject them.
    const std::string deep[] = {
        std::string(100000, '(') + "1",
        std::string(100000, '-') + "1",
        [] {
            std::string text;
            for (int i = 0; i < 50000; i++)
                text += "~ ";
            return text + "1";
        }(),
        "a" + std::string(100000, '['),
        [] {
            std::string text = "x";
            for (int i = 0; i < 20000; i++)
                text += " in {x";
            return text;
        }(),
    };
    for (const std::string& text : deep)
    {
        SCOPED_TRACE(text.substr(0, 20));
        std::vector<TExpressionInstruction> program;
        EXPECT_THROW(CompileExpression(nullptr, CString(text), program), TResult);
    }

    // Nesting up to the limit is accepted.
    std::string nested = std::string(KMaxExpressionNesting, '(') + "1" + std::string(KMaxExpressionNesting, ')');
    std::vector<TExpressionInstruction> program;
    // Exactly at the limit; parentheses emit no instructions, so only the number remains.
    CompileExpression(nullptr, CString(nested), program);
    EXPECT_EQ(Describe(program), "#1");
}

TEST(ExpressionParser, CompileExpression_HugeNumbersAreRead)
{
    // Twenty F digits overflow even 64 bits, yet the result equals that of eight.
    EXPECT_EQ(Compile("0xFFFFFFFFFFFFFFFFFFFF"), "#-1");
    EXPECT_EQ(Compile("1e999"), "#inf");
    EXPECT_EQ(Compile((std::string(400, '9') + ".5").c_str()), "#inf");
}

class MockDictionary : public MVariableDictionary
{
public:
    MOCK_METHOD(bool, FindPredefined, (uint32_t, TExpressionValue&, std::span<const int32_t>), (override));
    MOCK_METHOD(bool, Find, (const MString&, TExpressionValue&, std::span<const int32_t>), (override));
};

MATCHER_P(TextIs, utf8, "")
{
    return arg.ToUtf8() == utf8;
}

MATCHER_P(SpanIs, values, "")
{
    // std::span has no equality operator, so the elements are copied into a vector first.
    return std::vector<int32_t>(arg.begin(), arg.end()) == values;
}

TEST(ExpressionParser, CompileExpression_LooksNamesUpInDictionary)
{
    MockDictionary dictionary;
    // Argument 1 is the output value, so b becomes 4 and the index b + 3 evaluates to 7. The empty
    // span means that b itself has no indices.
    EXPECT_CALL(dictionary, Find(TextIs("b"), testing::_, SpanIs(std::vector<int32_t>{})))
        .WillOnce(testing::DoAll(testing::SetArgReferee<1>(TExpressionValue(4)), testing::Return(true)));
    // Indices arrive evaluated, 1 + 1 as 2 and b + 3 as 7. Returning false must not make
    // compilation fail.
    EXPECT_CALL(dictionary, Find(TextIs("a"), testing::_, SpanIs(std::vector<int32_t>{2, 7})))
        .WillOnce(testing::Return(false));
    EXPECT_CALL(dictionary, FindPredefined).Times(0);
    std::vector<TExpressionInstruction> program;
    CompileExpression(&dictionary, CString("a[1 + 1][b + 3] == 1 / 0"), program);
    // Values found during compilation are not folded in: @b and both sums remain, and 1 / 0
    // compiles like any other division.
    EXPECT_EQ(Describe(program), "#1 #1 9 35 @b #3 9 35 @a #1 #0 7 15");
}

} // namespace
} // namespace Galdrimon
