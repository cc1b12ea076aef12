/*
 * Feeds XML rule documents to the loader and checks what it accepts, how it reports errors and
 * what the loaded rules then do. Broken documents are judged by the result code and, for some, by
 * the logged text or the line number; good ones are loaded into a rule set and run on an input
 * object. A few tests drive the handler and the XML reader directly, because the handler can be
 * told to throw on fatal errors, where loading would otherwise end the program.
 */
#include "ImportTestSupport.h"
#include "DeepXml.h"

#include "base/FileInputStream.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "base/XmlReader.h"

#include <gtest/gtest.h>

#include <cstring>

namespace Galdrimon::ImportRules::Test
{
namespace
{

std::string Document(const std::string& body)
{
    return "<?xml version=\"1.0\"?>\n<GaldrimonImportRules>\n" + body + "\n</GaldrimonImportRules>\n";
}

TEST(ImportRulesXml, MalformedRules_Corrupt)
{
    // Among the cases are rules with both test and else, an "if" without a condition, missing
    // required attributes, type codes that are not three lower-case letters, unknown road types,
    // expressions that do not parse, and a second root. A mask must have a value at load time, so
    // naming an attribute there is refused, although a set_int value may do so.
    const char* cases[] = {
        "<set_layer name=\"a\"><commit/></set_layer>",
        "<commit test=\"1\" else=\"1\"/>",
        "<if><commit/></if>",
        "<set name=\"k\"/>",
        "<set_int/>",
        "<set_int_low/>",
        "<set_road mask=\"1\"/>",
        "<set_level/>",
        "<copy/>",
        "<commit osm_type=\"Bus\"/>",
        "<commit osm_type=\"bu\"/>",
        "<set_osm_type name=\"busy\"/>",
        "<set_road_type name=\"lane\"/>",
        "<set_road_type/>",
        "<set_int value=\"1\" mask=\"missing\"/>",
        "<set_int value=\"1\" shift=\"1 /\"/>",
        "<commit mask=\"x\"/>",
        "<set_layer test=\"(a\" name=\"b\"/>",
        "<GaldrimonImportRules/>",
    };
    for (const char* body : cases)
    {
        SCOPED_TRACE(body);
        EXPECT_EQ(LoadResult(Document(body)).Code(), uint32_t(KErrorCorrupt));
    }
}

TEST(ImportRulesXml, NestingBeyondTheLimit_CorruptAtItsPosition)
{
    // 45,000 nested groups once overflowed the stack when they ran; the loader refuses
    // the first list that opens beyond the limit and names its place.
    auto nested = [](int depth, const char* element) {
        // An "if" needs a condition or it would be refused for lacking one, so it gets one that
        // always holds. The commit at the bottom names its geometry itself.
        std::string body;
        for (int i = 0; i < depth; i++)
            body += std::string("<") + element + (std::string(element) == "if" ? " test=\"1\">" : ">");
        body += "<commit layer=\"deep\" type=\"point\"/>";
        for (int i = 0; i < depth; i++)
            body += std::string("</") + element + ">";
        return body;
    };
    for (const char* element : {"group", "if"})
    {
        SCOPED_TRACE(element);
        // The refusal is reported on standard error, so the capture must span the load and nothing
        // else.
        testing::internal::CaptureStderr();
        const TResult deep = LoadResult(Document(nested(45000, element)));
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_EQ(deep.Code(), uint32_t(KErrorCorrupt));
        // The root is on line 2 and the 256th list opens after it on line 3.
        const size_t column = 255 * (std::string(element) == "if" ? std::strlen("<if test=\"1\">") : std::strlen("<group>"));
        // The column equals the number of characters before the offending tag: 255 tags of
        // "<group>" with 7 characters each give 1785.
        EXPECT_NE(log.find("import rules nested more than 255 levels deep at line 3, column " + std::to_string(column)),
                  std::string::npos)
            << log.substr(0, 500);

        // At the limit (255 sections inside the implicit one) the rules load and run.
        CRuleSet set;
        TResult result;
        const std::string document = Document(nested(255, element));
        LoadImportRules(result, set, document.data(), document.size());
        ASSERT_EQ(result.Code(), 0u);
        TTestInput input;
        input.Set("");
        // Output of the innermost commit, with layer "deep" and type 0 for a point, shows that
        // running allows the same depth as loading.
        EXPECT_EQ(RunOn(input, FirstArray(set)), std::vector<std::string>{"deep|0|0||"});
    }
}

TEST(ImportRulesXml, SyntaxError_GivesXmlCodeWithLine)
{
    TResult result = LoadResult("<GaldrimonImportRules>\n<commit>\n</GaldrimonImportRules>");
    ASSERT_GE(result.Code(), uint32_t(KErrorXmlBase));
    ASSERT_LE(result.Code(), uint32_t(KErrorXmlLast));
    // The low 16 bits of an XML error code carry the line number, which is why the code is checked
    // against a range and not against one value.
    EXPECT_EQ(result.Code() & 0xFFFF, 3u);
    EXPECT_NE(ErrorText(result).find("line 3"), std::string::npos) << ErrorText(result);
}

TEST(ImportRulesXml, RulesOutsideSections_GoToOneImplicitOsmSection)
{
    auto set = std::make_unique<CRuleSet>();
    TResult result;
    std::string document = Document(R"(<set_point/>
        <file_type name="*.shp"><commit/></file_type>
        <commit layer="x"/>)");
    LoadImportRules(result, *set, document.data(), document.size());
    ASSERT_EQ(result.Code(), 0u);
    // The section "*.osm" comes first because set_point stands before the explicit section. The
    // commit after that section joins the same implicit one instead of opening another, which
    // gives it two rules.
    ASSERT_EQ(set->fileTypeRules.size(), 2u);
    EXPECT_TRUE(set->fileTypeRules[0]->pattern == "*.osm");
    EXPECT_EQ(set->fileTypeRules[0]->rules.size(), 2u);
    EXPECT_TRUE(set->fileTypeRules[1]->pattern == "*.shp");
    EXPECT_EQ(set->FindRulesForFile(CString("a.osm")), set->fileTypeRules[0].get());
}

TEST(ImportRulesXml, ElementVariants)
{
    struct
    {
        // In the mask case 0xF0 + 0x0F is 0xFF and the shift 2 * 2 is 4, so 1 ends up as 0x10. A
        // set_layer without a name stores an empty layer, and the unknown type "area" leaves the
        // geometry at the 1 it had.
        const char* rules;
        const char* attributes;
        std::vector<std::string> expected;
    } cases[] = {
        // Mask 0 adds no rule, and a rule nested in it is accepted.
        {R"(<set_int value="5" mask="0"><commit layer="inner"/></set_int><commit/>)", "",
         {"inner|1|0||", "|1|0||"}},
        // An unknown element's children stand in its place; unknown attributes are ignored.
        {R"(<wrapper colour="red"><commit layer="w" type="point"/></wrapper>)", "", {"w|0|0||"}},
        {R"(<commit type="area"/>)", "", {"|1|0||"}},
        // Empty expressions have no value: nothing changes, and running them is no error.
        {R"(<set name="k" value=""/><set_int value=""/><set_road value="" test=""/><commit int=""/>)", "",
         {"|1|0||"}},
        {R"(<set_road_type name="motorway_link"/><commit/>)", "", {"|1|140||"}},
        {R"(<set_road_type name="MotorwayLink"/><commit/>)", "", {"|1|140||"}},
        {R"(<set_int value="1" mask="0xF0 + 0x0F" shift="2 * 2"/><commit/>)", "", {"|1|10||"}},
        {R"(<set name="name" value="n"/><set_layer/><commit/>)", "n=N", {"|1|0|N|"}},
        {R"(<if test="a"><commit layer="a"/></if><if else="1"><commit layer="b"/></if>)", "", {"b|1|0||"}},
    };
    TTestInput input;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rules);
        auto set = RulesFromSnippet(c.rules);
        input.Set(c.attributes);
        // An input without attributes is enough for nearly all cases, as the rules themselves
        // supply the values; the set of "name" from "n" needs "n=N" to have something to read.
        EXPECT_EQ(RunOn(input, FirstArray(*set)), c.expected);
    }
}

TEST(ImportRulesXml, FileSections_KeepNameCodePageAndJoins)
{
    // The table is written before the rules are loaded, since loading a section opens its tables
    // and fails when one is not there.
    TDbfBuilder dbf;
    dbf.fields = {{"ID", 4}, {"NAME", 10}};
    dbf.records = {{"7", "Seven"}, {"8", "Eight"}};
    std::string path = dbf.Write("file_section.dbf");

    auto set = std::make_unique<CRuleSet>();
    TResult result;
    std::string document = Document(R"(<file name="roads.shp" codepage="1252">
        <dbf name=")" + path + R"(" prefix="j_" key="ID" external_key="ref"/>
        <set name="joined" value="j_NAME"/><commit/></file><file name="other.osm"/>)");
    LoadImportRules(result, *set, document.data(), document.size());
    ASSERT_EQ(result.Code(), 0u);
    ASSERT_EQ(set->fileRules.size(), 2u);
    const CFileRule& file = *set->fileRules[0];
    EXPECT_TRUE(file.fileName == "roads.shp");
    EXPECT_EQ(file.codePage, 1252);
    ASSERT_EQ(file.dbfTables.size(), 1u);
    EXPECT_TRUE(set->fileRules[1]->rules.empty());
    EXPECT_TRUE(set->fileTypeRules.empty());

    TTestInput input;
    input.Set("ref=8");
    // The join looks up the object's "ref" in the column ID: 8 finds the second record, whose NAME
    // is then readable as "j_NAME", the column name behind the prefix.
    EXPECT_EQ(RunOn(input, *set->fileRules[0]), std::vector<std::string>{"|1|0||joined=Eight;"});
    // The join is seen only while the rules run.
    TExpressionValue value;
    EXPECT_FALSE(input.Find(CString("j_NAME"), value, {}));
}

TEST(ImportRulesXml, LoadFromStream_SameAsFromMemory)
{
    std::string document = Document(R"(<set_layer name="s"/><commit/>)");
    // The stream overload must come to the same rules as the one that takes a pointer and a size.
    TMemoryInputStream stream(document.data(), int64_t(document.size()));
    CRuleSet set;
    TResult result;
    LoadImportRules(result, set, stream);
    ASSERT_EQ(result.Code(), 0u);
    TTestInput input;
    input.Set("");
    EXPECT_EQ(RunOn(input, FirstArray(set)), std::vector<std::string>{"s|1|0||"});
}

TEST(ImportRulesXml, FatalErrors_ThrowWhenAskedTo)
{
    struct
    {
        // Misplaced elements and a dbf without a file name give the general error code, while a
        // table that cannot be found keeps its own code.
        const char* body;
        uint32_t code;
    } cases[] = {
        {"<dbf name=\"x.dbf\" prefix=\"p\" key=\"k\"/>", KErrorErrorMessage},
        {"<group><file_type name=\"*.x\"/></group>", KErrorErrorMessage},
        {"<file_type name=\"a\"><file name=\"b\"/></file_type>", KErrorErrorMessage},
        {"<file name=\"a\"><dbf prefix=\"p\" key=\"k\"/></file>", KErrorErrorMessage},
        {"<file name=\"a\"><dbf name=\"/nonexistent/x.dbf\" prefix=\"p\" key=\"k\"/></file>", KErrorNotFound},
        {"<script><script/></script>", KErrorErrorMessage},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.body);
        std::string document = Document(c.body);
        CRuleSet set;
        CImportRulesHandler handler(set);
        // Must be set before parsing. Without it such an error ends the process and the other
        // cases would not run.
        handler.SetThrowFatalErrors(true);
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        EXPECT_EQ(CatchResult([&] { reader.Parse(document.data(), document.size()); }), c.code);
    }

    // The rule arrays the handler makes throw on script errors as well, in every kind of
    // section.
    const char* scripts[] = {
        "<script>layer = </script>",
        "<file_type name=\"*\"><script>undefined_function()</script></file_type>",
        "<file name=\"a\"><script>layer = 1</script></file>",
    };
    for (const char* body : scripts)
    {
        SCOPED_TRACE(body);
        std::string document = Document(body);
        CRuleSet set;
        CImportRulesHandler handler(set);
        handler.SetThrowFatalErrors(true);
        Sax::CXmlReader reader;
        reader.SetContentHandler(&handler);
        // Parsing succeeds even for a script with a syntax error; the error appears only when the
        // rules run. The handler's setting therefore has to reach the rule arrays it creates.
        ASSERT_EQ(CatchResult([&] { reader.Parse(document.data(), document.size()); }), 0u);
        // The first two snippets leave the file rules empty and land in a file type section, the
        // third makes a file section.
        CRuleArrayForFile& rules = set.fileRules.empty() ? FirstArray(set) : *set.fileRules.front();
        TTestInput input;
        input.Set("");
        TOutputList outputs;
        testing::internal::CaptureStderr();
        EXPECT_EQ(CatchResult([&] { RunRules(input, rules, outputs, 0); }), uint32_t(KErrorErrorMessage));
        EXPECT_NE(testing::internal::GetCapturedStderr().find("error in \"__EVAL__\""), std::string::npos);
    }
}

TEST(ImportRulesXmlDeathTest, MisplacedDbf_EndsTheProgram)
{
    // The handler is used here with its default setting, so the error exits. The check runs the
    // load in a child process, and the test program itself goes on.
    std::string document = Document("<dbf name=\"x.dbf\" prefix=\"p\" key=\"k\"/>");
    EXPECT_EXIT(LoadResult(document), ::testing::ExitedWithCode(KErrorErrorMessage),
                "the 'dbf' import rule command is legal only inside a 'file' command");
}

} // namespace
// "group" suits this check because it needs no attribute: an "if" without a condition would be
// refused for that and not for its depth.
TEST(ImportRulesXml, DressedDeepNestingIsRefused)
{
    // The rules refuse sections beyond a limit of their own, lower than the reader's.
    Galdrimon::Test::ExpectDeepXmlRefused([](const std::string& text) { return LoadResult(text).Code(); },
                                          "<GaldrimonImportRules>", "</GaldrimonImportRules>", "group", 0);
}

} // namespace Galdrimon::ImportRules::Test
