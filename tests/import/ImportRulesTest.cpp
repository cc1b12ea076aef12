/*
 * Runs small rule sets on made-up attributes and checks what they commit. A typical test loads an
 * XML snippet into a rule set once, refills one input object for each case and runs the first rule
 * array on it. RunOn turns each committed output into one string,
 * "layer|type|integer|name|strings": the type is 1 for a line and 2 for a polygon, the integer is
 * in hex, and the strings are "key=value;" pairs. Tests that look at separate fields or at error
 * codes call RunRules and read the output list themselves.
 */
#include "ImportTestSupport.h"

#include "base/ExpressionEvaluator.h"
#include "base/ExpressionParser.h"
#include "base/Result.h"

#include <gtest/gtest.h>

namespace Galdrimon::ImportRules::Test
{
namespace
{

using Outputs = std::vector<std::string>;

TEST(ImportRules, ElseChain_RunsExactlyOneBranch)
{
    // The three layer rules form one chain: an else rule is tried only while no earlier branch of
    // its chain has run, and the last one, with the constant 1, catches the rest. The commit has
    // no condition, so each case gives exactly one output whose layer names the branch taken.
    auto set = RulesFromSnippet(R"(
        <set_layer test="a" name="A"/>
        <set_layer else="b" name="B"/>
        <set_layer else="1" name="C"/>
        <commit/>)");
    // An attribute holds when its text is not empty, so "0" holds and "" does not.
    struct
    {
        const char* attributes;
        const char* layer;
    } cases[] = {{"a=1", "A"}, {"b=1", "B"}, {"", "C"}, {"a=1;b=1", "A"}, {"a=0;b=1", "A"}, {"a=;b=1", "B"}};
    TTestInput input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.attributes);
        input.Set(c.attributes);
        // With "a=1;b=1" both conditions hold, but A has run and so B is passed over. With
        // "a=;b=1" the first text is empty, so the chain moves on to B.
        EXPECT_EQ(RunOn(input, FirstArray(*set)), Outputs{std::string(c.layer) + "|1|0||"});
    }
}

TEST(ImportRules, ElseChain_IsClosedByARuleWithoutTest)
{
    // The plain rule in the middle ends the chain, so the else rule starts a new one and
    // runs although the first branch ran; an else rule at the start is a plain test.
    auto set = RulesFromSnippet(R"(
        <set_layer else="a" name="first"/>
        <set_point/>
        <set_osm_type else="b" name="bus"/>
        <set_layer test="a" name="A"/>
        <set_line/>
        <set_layer else="b" name="B"/>
        <commit/>)");
    TTestInput input;
    // With both attributes set, the three else rules run as plain tests: the layer goes from
    // "first" to "A" to "B", and the type code is written in between. The geometry is 1 because
    // set_line comes after set_point.
    input.Set("a=1;b=1");
    // "bus" = (1 << 27) | (20 << 22) | (18 << 17)
    EXPECT_EQ(RunOn(input, FirstArray(*set)), Outputs{"B|1|D240000||"});
    // Without attributes the conditional rules do nothing, but the plain ones still run, so the
    // line type is set and the rest stays empty.
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), Outputs{"|1|0||"});
}

TEST(ImportRules, Break_EndsOnlyItsGroup)
{
    // Each group has a commit named "never" behind its break. The break of the inner group skips
    // the rest of that group alone, so the outer group goes on to "g2" before its own break ends
    // it, and the rules after the group still run.
    auto set = RulesFromSnippet(R"(
        <group>
            <commit layer="g1"/>
            <group><break/><commit layer="never"/></group>
            <commit layer="g2"/>
            <break/>
            <commit layer="never"/>
        </group>
        <commit layer="after"/>)");
    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"g1|1|0||", "g2|1|0||", "after|1|0||"}));
}

TEST(ImportRules, Exit_EndsAllRulesAndKeepsEarlierCommits)
{
    // The exit sits two conditions and a group deep, so it has to unwind through three nested
    // lists, where a break would end just a group. "two" is committed before it and stays in the
    // list, while "three" is never reached.
    auto set = RulesFromSnippet(R"(
        <commit layer="one"/>
        <group>
            <if test="stop"><if test="1"><commit layer="two"/><exit/></if></if>
        </group>
        <commit layer="three"/>)");
    TTestInput input;
    input.Set("stop=yes");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"one|1|0||", "two|1|0||"}));
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"one|1|0||", "three|1|0||"}));
}

TEST(ImportRules, Commit_NeedsAKnownType)
{
    // The run starts with type -1, which stands for no known geometry. The first commit has no
    // type of its own and is dropped without an error; the second brings one with its attribute,
    // and the third profits from the set_line before it.
    auto set = RulesFromSnippet(R"(
        <commit layer="none"/>
        <commit layer="typed" type="polygon"/>
        <set_line/>
        <commit layer="line"/>)");
    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set), -1), (Outputs{"typed|2|0||", "line|1|0||"}));
}

TEST(ImportRules, Commit_AppliesIntegerThenTypeCode)
{
    // Worked through, 0x12345 keeps its bits 0-16, which is again 0x12345, and gains 0x20000 from
    // the code, giving 0x32345. The second commit shows 0: values given on a commit do not stay
    // for the next one, and an integer without a value changes nothing.
    auto set = RulesFromSnippet(R"(
        <commit int="0x12345" osm_type="aab"/>
        <commit int="missing"/>)");
    TTestInput input;
    input.Set("");
    // "aab" is 1 << 17; it replaces the integer's bits 17-31.
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"|1|32345||", "|1|0||"}));
}

TEST(ImportRules, Group_ChangesDoNotReachLaterCommits)
{
    // A group works on a state of its own. Layer, string and integer set inside it show in the
    // commit inside, and the commit after the group sees the state from before it.
    auto set = RulesFromSnippet(R"(
        <group><set_layer name="inner"/><set name="k" value="'v'"/><set_int value="7"/><commit/></group>
        <commit/>)");
    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"inner|1|7||k=v;", "|1|0||"}));
}

TEST(ImportRules, MaskedWrites_TableOfCases)
{
    // The integer and the road value are kept apart, and two flags say for each half which of them
    // counts in the combined value. The halves split below bit 17, where type codes begin: bit 16
    // is in the low half, so the bridge bit 0x10000 vanishes from the combined value when a write
    // with mask 0xFFFF takes that half back, leaving 9.
    struct
    {
        const char* rules;
        const char* attributes;
        // Shifts count modulo 32 and results are cut to 32 bits: a shift of -31 acts as 1, so 3
        // becomes 6, and 4294967301, which is 2^32 + 5, is stored as 5.
        uint32_t intAttribute;
        uint32_t roadAttribute;
        bool highFromRoad;
        bool lowFromRoad;
        // For "motorway_link" followed by "bus" the high half comes from the integer and the low
        // half from the road value: 0x0D240000 and 0x140 give 0x0D240140.
        uint32_t combined;
    } cases[] = {
        {R"(<set_int value="5" mask="0xFFFF0000" shift="16"/>)", "", 0x50000, 0, false, false, 0x50000},
        // 70000 << 16 loses its top bits in 32 bits.
        {R"(<set_int value="70000" mask="0xFFFF0000" shift="16"/>)", "", 0x11700000, 0, false, false, 0x11700000},
        {R"(<set_int value="3" shift="-31"/>)", "", 6, 0, false, false, 6},
        {R"(<set_int value="v"/>)", "v=-1", 0xFFFFFFFF, 0, false, false, 0xFFFFFFFF},
        {R"(<set_int value="v"/>)", "v=4294967301", 5, 0, false, false, 5},
        {R"(<set_int value="7"/><set_int value="missing"/>)", "", 7, 0, false, false, 7},
        {R"(<set_road value="missing"/>)", "", 0, 0, false, false, 0},
        {R"(<set_int_low value="0x12345" mask="0xFFFFFFFF"/>)", "", 0x2345, 0, false, false, 0x2345},
        {R"(<set_level value="layer"/>)", "layer=3", 0, 0x3000, false, true, 0x3000},
        {R"(<set_road_type name="residential"/><set_road value="0xFFFE0000" mask="0xFFFE0000"/>)", "", 0, 0xFFFE0480,
         true, true, 0xFFFE0480},
        // A type code set after the road writes keeps the high half.
        {R"(<set_road_type name="motorway_link"/><set_osm_type name="bus"/>)", "", 0x0D240000, 0x140, false, true,
         0x0D240140},
        {R"(<set_road_type name="MotorwayLink"/><set_one_way_backward/><set_two_way/><set_tunnel/>)", "", 0, 0x141,
         false, true, 0x141},
        // An integer write after a road write takes the half it touches back.
        {R"(<set_bridge/><set_int value="9" mask="0xFFFF"/>)", "", 9, 0x10000, false, false, 9},
        {R"(<set_road value="0xF00000" mask="0xF00000"/><set_int value="0x20000" mask="0x20000"/>)", "", 0x20000, 0xF00000,
         false, false, 0x20000},
    };
    TTestInput input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rules);
        auto set = RulesFromSnippet(std::string(c.rules) + "<commit/>");
        input.Set(c.attributes);
        TOutputList outputs;
        RunRules(input, FirstArray(*set), outputs, 1);
        // The run must stop here on a wrong count, because the checks below read the first output.
        ASSERT_EQ(outputs.size(), 1u);
        EXPECT_EQ(outputs[0]->intAttribute, c.intAttribute);
        EXPECT_EQ(outputs[0]->roadAttribute, c.roadAttribute);
        EXPECT_EQ(outputs[0]->highFromRoad, c.highFromRoad);
        EXPECT_EQ(outputs[0]->lowFromRoad, c.lowFromRoad);
        EXPECT_EQ(outputs[0]->CombinedIntAttribute(), c.combined);
    }
}

TEST(ImportRules, SetAndCopy_StringAttributes)
{
    // A wildcard pattern must match the whole key, "*" also matches nothing ("n*e" takes "ne") and
    // "?" stands for exactly one character. A copy passes over a key that the output already has,
    // and it looks for the key without the prefix: once "h" is set to 9, "h*" with prefix "_" adds
    // "_hx" but no "_h".
    struct
    {
        const char* rules;
        const char* attributes;
        // The text after the type and integer: the name, a bar, then the other strings. The key
        // "name" has the field before the bar, and a set without a key writes there too; with a
        // prefix the key is a different one, so "_name" goes behind the bar.
        const char* expected;
    } cases[] = {
        {R"(<set name="name" value="'Main'"/>)", "", "Main|"},
        {R"(<set value="'no name given'"/>)", "", "no name given|"},
        {R"(<set name="k" value="missing"/>)", "", "|"},
        {R"(<set name="k" value="2 / 3"/>)", "", "|k=0.6666666667;"},
        {R"(<set name="k" value="'a' .. v"/>)", "v=b", "|k=ab;"},
        {R"(<copy name="name"/>)", "name=Elm;x=1", "Elm|"},
        {R"(<copy name="name" prefix="_"/>)", "name=Elm", "|_name=Elm;"},
        {R"(<set name="name" value="'Old'"/><copy name="name" prefix="_"/>)", "name=Elm", "Old|"},
        {R"(<copy name="name:*"/>)", "name=A;name:en=B;name:de=C;namex=D", "|name:en=B;name:de=C;"},
        {R"(<copy name="a?"/>)", "a=1;ab=2;abc=3", "|ab=2;"},
        {R"(<set name="h" value="'9'"/><copy name="h*" prefix="_"/>)", "h=1;hx=2", "|h=9;_hx=2;"},
        {R"(<copy name="*"/>)", "k=1;k=2", "|k=2;"},
        {R"(<copy name="ref"/>)", "name=Elm;x=1", "|"},
        {R"(<copy name="ref"/>)", "x=1;ref=A1", "|ref=A1;"},
        {R"(<copy name="n*e"/>)", "nie=A;note=B;nx=C;ne=D;en=E", "|nie=A;note=B;ne=D;"},
        {R"(<copy name="addr:*"/>)", "addr=A;addr:=B;addr:street=C;xaddr:y=D", "|addr:=B;addr:street=C;"},
    };
    TTestInput input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rules);
        auto set = RulesFromSnippet(std::string(c.rules) + "<commit/>");
        input.Set(c.attributes);
        EXPECT_EQ(RunOn(input, FirstArray(*set)), Outputs{std::string("|1|0|") + c.expected});
    }
}

TEST(ImportRules, Copy_LaterChangesDoNotReachCommittedCopies)
{
    // The first output must keep k=1 and its empty layer although the same state is changed and
    // committed again afterwards.
    auto set = RulesFromSnippet(R"(
        <set name="k" value="'1'"/><commit/>
        <set name="k" value="'2'"/><set_layer name="b"/><commit/>)");
    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"|1|0||k=1;", "b|1|0||k=2;"}));
}

TEST(ImportRules, FindRulesForFile_ByNameExtensionAndLeaf)
{
    // The order of the sections matters: "Zlevels.shp" also fits "*.shp" but finds its own
    // section, which stands first. The leaf name begins after the last slash or backslash.
    // Wildcard patterns respect case, whereas the plain word "osm" is matched as an extension in
    // either case.
    auto set = std::make_unique<CRuleSet>();
    TResult result;
    std::string document = R"(<GaldrimonImportRules>
        <file_type name="Zlevels.shp"/><file_type name="*.shp"/><file_type name="osm"/>
        <file_type name="ordnance_survey_mastermap"/></GaldrimonImportRules>)";
    LoadImportRules(result, *set, document.data(), document.size());
    ASSERT_EQ(result.Code(), 0u);
    struct
    {
        const char* name;
        // Index of the section expected, or -1 for none. A dot in a folder name, as in
        // "a.b/noext", makes no extension, and neither does the leading dot of ".osm".
        int rule;
    } cases[] = {
        {"data/Zlevels.shp", 0}, {"c:\\x\\Zlevels.shp", 0}, {"roads.shp", 1}, {"ROADS.SHP", -1},
        {"north.OSM", 2},        {"a.b/noext", -1},         {".osm", -1},     {"x.osm", 2},
        {"ordnance_survey_mastermap", 3},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRuleArrayForFile* found = set->FindRulesForFile(CString(c.name));
        CRuleArrayForFile* expected = c.rule < 0 ? nullptr : set->fileTypeRules[c.rule].get();
        EXPECT_EQ(found, expected);
    }
}

TEST(ImportRules, Script_IsKeptAsABlockAndRuns)
{
    auto set = RulesFromSnippet(R"(<commit layer="before"/><script>layer = "x"</script><commit/>)");
    // The script must be a rule of its own between the two commits, so that it runs after the
    // first and before the second.
    auto& rules = FirstArray(*set).rules;
    ASSERT_EQ(rules.size(), 3u);
    auto* script = dynamic_cast<CScriptRule*>(rules[1].get());
    ASSERT_NE(script, nullptr);
    // The text is stored with braces around it. The layer it assigns is the same one the XML rules
    // use, which is why the following commit carries "x".
    EXPECT_EQ(script->script, "{layer = \"x\"}");

    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(*set)), (Outputs{"before|1|0||", "x|1|0||"}));
}

TEST(ImportRules, ListsNestedBeyondTheLimit_Corrupt)
{
    // Rules built by code may nest deeper than the loader allows: running them throws 10
    // instead of recursing without bound.
    for (int depth : {KMaxRuleNesting - 1, KMaxRuleNesting, 50000})
    {
        SCOPED_TRACE(depth);
        CFileTypeRule rules{CString("*")};
        TRuleList* list = &rules.rules;
        for (int i = 0; i < depth; i++)
        {
            auto group = std::make_unique<CGroupRule>();
            // The address is taken before the group is handed over. The group lives on the heap
            // and does not move with its pointer, so the address stays good and the loop can go on
            // filling the innermost list.
            TRuleList* inner = &group->rules;
            list->push_back(std::move(group));
            list = inner;
        }
        auto commit = std::make_unique<CCommitRule>();
        commit->layer = CString("deep");
        list->push_back(std::move(commit));
        TTestInput input;
        input.Set("");
        TOutputList outputs;
        const uint32_t code = CatchResult([&] { RunRules(input, rules, outputs, 0); });
        // The outermost list counts as a level too, so KMaxRuleNesting - 1 groups inside it are
        // the deepest that still run. Beyond that the exception comes before the commit in the
        // innermost list is reached, and no output appears.
        EXPECT_EQ(code, depth < KMaxRuleNesting ? 0u : uint32_t(KErrorCorrupt));
        EXPECT_EQ(outputs.size(), depth < KMaxRuleNesting ? 1u : 0u);
        // Taken apart from the inside out: a deep tree must not overflow on its way out either.
        while (!rules.rules.empty())
        {
            auto* group = dynamic_cast<CGroupRule*>(rules.rules.front().get());
            if (!group)
                break;
            // The list must leave the group before the assignment, which destroys that group. Each
            // group is thus destroyed with an empty list, and no destructor goes more than one
            // level down. The loop ends at the commit, which is no group.
            TRuleList inner = std::move(group->rules);
            rules.rules = std::move(inner);
        }
    }
}

TEST(ImportRules, Evaluation_ErrorsPropagate)
{
    // The rule loads, since the divisor is known only when an object is there; the error then has
    // to pass out of RunRules with its own code.
    auto set = RulesFromSnippet(R"(<set_int value="1 / zero"/>)");
    TTestInput input;
    input.Set("zero=0");
    TOutputList outputs;
    EXPECT_EQ(CatchResult([&] { RunRules(input, FirstArray(*set), outputs, 1); }), uint32_t(KErrorDivideByZero));
}

TEST(ImportRules, Conditions_SameTruthWhetherOrNotTheObjectHasTheirKeys)
{
    // A condition is answered without running it for an object that has none of the keys it
    // reads: that answer must be the one the evaluation gives, for every kind, and the keys
    // of an input reused for the next object must be those of the new one.
    const char* const conditions[] = {
        "highway", "!highway", "highway eq 'primary'", "highway neq 'primary'", "!@node", "@way",
        "@relation and !type", "boundary and !@node", "(a eq 'x' or b eq 'y') and c neq 'z'",
        "access in {'no', 'private'}", "population lt 250", "!(population ge 250)", "a + 1 gt 0", "1", "0",
        "@size gt 10", "@filename", "@other", "a / 0 gt 1"};
    const struct
    {
        const char* attributes;
        int32_t kind;
    } objects[] = {{"", 0}, {"", 1}, {"", 2}, {"", 5}, {"highway=primary", 1}, {"highway=secondary;type=x", 2},
                   {"a=x;c=z", 2}, {"a=x", 0}, {"b=y;c=w", 1}, {"access=no;population=100", 0},
                   {"population=1000", 5}, {"", 1}, {"boundary=yes", 1}, {"boundary=yes", 0}, {"type=t", 2}};
    TTestInput input;
    for (const char* condition : conditions)
    {
        TProgram program;
        ASSERT_EQ(CatchResult([&] { CompileExpression(nullptr, CString(condition), program); }), 0u) << condition;
        CRuleTest test;
        // The assignment gives the test its program; from then on the test may take the short way
        // for objects that lack the keys. "!highway" shows why that answer is not simply false:
        // without the key it holds.
        test = program;
        for (const auto& object : objects)
        {
            // The same input serves every object and condition, so anything it remembers about the
            // keys of the previous object would show up here as a wrong answer.
            input.Set(object.attributes, object.kind, 20);
            SCOPED_TRACE(std::string(condition) + " on '" + object.attributes + "' of kind " +
                         std::to_string(object.kind));
            bool expected = false;
            // The plain evaluation is the yardstick. Either side may throw, as a division by zero
            // can, and then its truth stays false, so both the code and the truth can be compared
            // in each case.
            const uint32_t expectedCode = CatchResult([&] { expected = EvaluateCondition(&input, program); });
            bool truth = false;
            const uint32_t code = CatchResult([&] { truth = test.Holds(input); });
            EXPECT_EQ(code, expectedCode);
            EXPECT_EQ(truth, expected);
        }
        // Attributes moved in from another input count as the object's keys.
        TTestInput other;
        other.Set("highway=primary;a=x;b=y;population=5;boundary=1;access=private", 1, 20);
        input.Set("", 1, 20);
        // Asking once while the input is empty gives it the chance to remember that it has no
        // keys; the result does not matter. If that memory outlived the move below, "highway"
        // would still be answered as false.
        CatchResult([&] { static_cast<void>(test.Holds(input)); });
        other.MoveAttributesTo(input);
        bool expected = false;
        bool truth = false;
        EXPECT_EQ(CatchResult([&] { truth = test.Holds(input); }),
                  CatchResult([&] { expected = EvaluateCondition(&input, program); }))
            << condition;
        EXPECT_EQ(truth, expected) << condition;
    }
}

} // namespace
} // namespace Galdrimon::ImportRules::Test
