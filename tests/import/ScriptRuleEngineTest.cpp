/*
 * Runs script elements inside import rules and checks the objects they commit. RulesFromSnippet
 * builds a rule set from a snippet, TTestInput supplies an object's attributes, kind and size, and
 * RunOn returns the committed objects as texts, which are compared whole. One test runs the same
 * set on two objects to see what persists. The last two cover failure, which takes two forms: an
 * unusable attribute value gives a result code, while an error in the script ends the process.
 */
#include "ImportTestSupport.h"

#include "base/Result.h"
#include "import/ScriptRuleEngine.h"

#include <gtest/gtest.h>

namespace Galdrimon::ImportRules::Test
{
namespace
{

using Outputs = std::vector<std::string>;

std::string Joined(const Outputs& outputs)
{
    // Each output ends in a line break, so the joined text also shows how many commits there were;
    // none gives an empty text.
    std::string text;
    for (const auto& output : outputs)
        text += output + "\n";
    return text;
}

TEST(ScriptRuleEngine, ScriptFunctionsAndGlobals)
{
    struct TCase
    {
        const char* rules;
        const char* input;
        // The input's kind; the default type is the kind, or -1 for relations.
        int32_t kind;
        // One line for each commit, in order: layer, object type, integer word in hexadecimal,
        // label, and the attributes in key order.
        const char* expected;
    };
    // In attrib, true comes out as 1 although to_string(true) gives "true"; an empty value, an
    // empty key or a key with '=' leaves no attribute. set_int_low replaces the low 17 bits:
    // 0x3FFFF keeps 0x20000 and takes 7, giving 20007. set_int(5, 0xFFFF0000, 16) shifts first: 5
    // << 16 is 50000 in hexadecimal. The snippets are XML, so a script's < has to be written as
    // &lt;.
    const TCase cases[] = {
        // layer and commit(); without commit() the top object changes for a later commit.
        {R"(<script>layer = "roads"; commit();</script>)", "", 1, "roads|1|0||\n"},
        {R"(<script>layer = "later";</script><commit/>)", "", 1, "later|1|0||\n"},
        {R"(<script>commit("a"); commit("b", "hwy"); commit("c", "BAD", POLYGON); commit("", "", 7);</script>)", "", 0,
         "a|0|0||\nb|0|3DB00000||\nc|2|0||\n|0|0||\n"},
        // A type not 0, 1 or 2 leaves the object's type; nothing is committed without one.
        {R"(<script>object_type = 5; commit();</script>)", "", 1, "|1|0||\n"},
        {R"(<script>commit(); object_type = POINT; commit();</script>)", "", 2, "|0|0||\n"},
        // Attributes: set() with an undefined value removes; the result is in key order.
        {R"(<copy name="*"/><script>set("ref", in("nope")); set("b", "2");</script><commit/>)", "zeta=1;ref=r;alpha=x", 1,
         "|1|0||alpha=x;b=2;zeta=1;\n"},
        {R"(<script>attrib["a"] = 3.25; attrib["b"] = 1e20; attrib["c"] = 12; attrib["d"] = true; attrib["e"] = "";</script><commit/>)",
         "", 1, "|1|0||a=3.25;b=1e+20;c=12;d=1;\n"},
        {R"(<script>attrib[""] = "x"; attrib["a=b"] = "y"; attrib["k"] = "v";</script><commit/>)", "", 1, "|1|0||k=v;\n"},
        {R"(<set name="name" value="'Main'"/><script>attrib["name"] = attrib["name"] + " Street";</script><commit/>)", "", 1,
         "|1|0|Main Street|\n"},
        // in() and its special names.
        {R"(<script>
             attrib["size0"] = to_string(is_var_undef(in("@size", 1)));
             attrib["way"] = to_string(in("@way")) + to_string(in("@node"));
             attrib["size"] = in("@size");
             attrib["file"] = to_string(is_var_undef(in("@filename"))) + filename();
             attrib["hw"] = in("highway") + to_string(exists("highway")) + to_string(exists("nope"));
             attrib["kind"] = to_string(is_osm_way()) + to_string(is_osm_node()) + to_string(is_osm_relation());
             attrib["other"] = to_string(is_var_undef(in("@other")));
           </script><commit/>)",
         "highway=primary", 1,
         "|1|0||file=true;hw=primarytruefalse;kind=truefalsefalse;other=true;size=12.5;size0=true;way=truefalse;\n"},
        // copy() with and without a prefix; the label's entry is "name".
        {R"(<script>copy("h*"); copy("_", "name"); copy("_", "ref");</script><commit/>)", "highway=x;name=N;ref=7", 1,
         "|1|0||_name=N;_ref=7;highway=x;\n"},
        {R"(<set name="name" value="'Old'"/><script>copy("_", "name");</script><commit/>)", "name=N", 1, "|1|0|Old|\n"},
        // Word writes.
        {R"(<script>set_int(0x3FFFF); set_int_low(7);</script><commit/>)", "", 1, "|1|20007||\n"},
        {R"(<script>set_int(5, 0xFFFF0000, 16);</script><commit/>)", "", 1, "|1|50000||\n"},
        {R"(<script>set_int(in("nope"));</script><commit/>)", "", 1, "|1|0||\n"},
        {R"(<script>set_road_type("motorway"); set_one_way(); set_toll(); set_bridge(); set_level(2); set_tunnel(); set_roundabout();</script><commit/>)",
         "", 1, "|1|12117||\n"},
        {R"(<script>set_road_type("nonsense"); set_road(0xFFFE0000, 0xFFFE0000);</script><commit/>)", "", 1, "|1|FFFE0000||\n"},
        {R"(<script>set_road_type("motorway"); attrib["ok"] = to_string(set_osm_type("abc")) + to_string(set_osm_type("ABC"));</script><commit/>)",
         "", 1, "|1|440100||ok=truefalse;\n"},
        // Groups: changes after start_group are lost with end_group.
        {R"(<script>layer = "outer"; start_group(); layer = "inner"; commit(); end_group(); commit();</script>)", "", 1,
         "inner|1|0||\nouter|1|0||\n"},
        {R"(<script>start_group(); layer = "left on the stack";</script><commit/><script>end_group();</script><commit/>)", "", 1,
         "left on the stack|1|0||\n|1|0||\n"},
        // Functions, loops and maps.
        {R"(<script>
             def lanes(kind) {
               var table = ["motorway": 3, "primary": 2];
               if (table.count(kind) == 0) { return 1; }
               return table[kind];
             }
             var n = lanes(in("highway"));
             var parts = [];
             for (var i = 0; i &lt; n; i += 1) { parts.push_back("lane" + to_string(i)); }
             var joined = "";
             for (p : parts) { if (joined.size() > 0) { joined += ","; } joined += p; }
             attrib["lanes"] = n;
             attrib["list"] = joined;
             commit("roads");
           </script>)",
         "highway=primary", 1, "roads|1|0||lanes=2;list=lane0,lane1;\n"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.rules);
        auto set = RulesFromSnippet(c.rules);
        TTestInput input;
        input.Set(c.input, c.kind, 12.5);
        // A relation starts with type -1, so its first commit() writes nothing; in that row only
        // the one after object_type = POINT gives a line.
        EXPECT_EQ(Joined(RunOn(input, FirstArray(*set), c.kind == 2 ? -1 : c.kind)), c.expected);
    }
}

// Both runs use one rule set: seen goes from undefined to 1 with the first object and to 2 with
// the second. The inputs' own a and b do not come out, as no rule copies them.
TEST(ScriptRuleEngine, DefinitionsPersistFromObjectToObject)
{
    auto set = RulesFromSnippet(R"(<script>
        global seen;
        if (is_var_undef(seen)) { seen = 0; }
        seen += 1;
        attrib["seen"] = seen;
        commit();
      </script>)");
    TTestInput input;
    input.Set("a=1");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"|1|0||seen=1;"}));
    input.Set("b=2");
    // The globals layer, object_type and attrib come from the new object.
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"|1|0||seen=2;"}));
}

// The snippet has no commit, so the list must be refused even though no object is written.
TEST(ScriptRuleEngine, ValueThatIsNeitherTextNorNumber_FailsTheRun)
{
    auto set = RulesFromSnippet(R"(<script>attrib["list"] = [1, 2];</script>)");
    TTestInput input;
    input.Set("");
    TOutputList outputs;
    EXPECT_EQ(CatchResult([&] { RunRules(input, FirstArray(*set), outputs, 1); }), uint32_t(KErrorInvalidArgument));
}

// GoogleTest runs suites whose names end in DeathTest before the others, which keeps the child
// processes away from threads that other tests may start.
TEST(ScriptRuleEngineDeathTest, ErrorsEndTheProgramWithTheirPlace)
{
    struct TCase
    {
        const char* rules;
        // Matched as a regular expression against the error output, hence the escaped parentheses:
        // plain ones would form an empty group and match nothing of the text.
        const char* message;
    };
    // On the first line the column is one higher than in the snippet: the ; of "var x = ;" is the
    // 9th character but is reported as 10. Later lines are not shifted, as the second row shows.
    // The third row makes sure that end_group() cannot close a group opened by a rule element.
    const TCase cases[] = {
        {"<script>var x = ;</script>", "ChaiScript syntax error in \"__EVAL__\" at line 1, column 10: expected an expression"},
        {"<script>\n  end_group();</script>",
         "ChaiScript evaluation error in \"__EVAL__\" at line 2, column 3: end_group\\(\\) without a matching start_group\\(\\)"},
        {"<group><script>end_group();</script></group>", "end_group\\(\\) without a matching start_group\\(\\)"},
        {"<script>layer = 1;</script>", "cannot assign a int to 'layer', which holds a string"},
        {"<script>set_int(\"12\");</script>", "set_int\\(\\) wants a number, not a string"},
        {"<script>while (true) { }</script>", "step limit of 10000000 exceeded"},
        {"<script>nothing();</script>", "unknown function 'nothing'"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.rules);
        auto set = RulesFromSnippet(c.rules);
        TTestInput input;
        input.Set("");
        TOutputList outputs;
        EXPECT_EXIT(RunRules(input, FirstArray(*set), outputs, 1), ::testing::ExitedWithCode(46), c.message);
    }
}

} // namespace
} // namespace Galdrimon::ImportRules::Test
