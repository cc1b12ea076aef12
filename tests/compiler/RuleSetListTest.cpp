#include "compiler/RuleSetList.h"

#include "TemporaryFolder.h"

#include "base/Result.h"
#include "base/StringMatch.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace Galdrimon::Test
{
namespace
{

namespace fs = std::filesystem;

class RuleSetList : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // In the temporary folder of the test process, which goes when the process ends.
        static const CTemporaryFolder root("rule-set-list");
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        directory = fs::path(root.Path()) / test->test_suite_name() / test->name();
        fs::remove_all(directory);
        fs::create_directories(directory / "rules");
        list = CreateStandardOsmRuleSet([this](TRulesFileInput&& input) { inputs.push_back(std::move(input)); }, 7, 1);
    }

    std::string Write(const std::string& name, const std::string& body)
    {
        std::string path = (directory / name).string();
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        std::string text = "<GaldrimonImportRules>" + body + "</GaldrimonImportRules>";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
        return path;
    }

    ImportRules::CRuleArrayForFile* Find(const char* name) { return list->FindRulesForFile(CString(name)); }

    fs::path directory;
    std::vector<TRulesFileInput> inputs;
    std::unique_ptr<CRuleSetList> list;
};

TEST_F(RuleSetList, NewestSetWins)
{
    ImportRules::CRuleArrayForFile* standard = Find("before.osm");
    ASSERT_NE(standard, nullptr);
    ReadImportRulesFile(*list, Write("one.skelbor", "<file_type name=\"*.osm\"><commit/></file_type>"), TRect(), false);
    ImportRules::CRuleArrayForFile* first = Find("between.osm");
    ReadImportRulesFile(*list, Write("two.skelbor", "<file_type name=\"*.osm\"><commit/></file_type>"), TRect(), false);
    ImportRules::CRuleArrayForFile* second = Find("after.osm");
    EXPECT_EQ(list->RuleSets().size(), 3u);
    EXPECT_EQ(first, list->RuleSets()[1]->fileTypeRules[0].get());
    EXPECT_EQ(second, list->RuleSets()[2]->fileTypeRules[0].get());
    EXPECT_NE(standard, first);
    // The built-in rules still answer for what the files leave out.
    EXPECT_EQ(Find("roads.shp"), list->RuleSets()[0]->FindRulesForFile(CString("roads.shp")));
    EXPECT_EQ(Find("unknown.xyz"), nullptr);
    EXPECT_TRUE(inputs.empty());
}

TEST_F(RuleSetList, FileCommands_BecomeInputs)
{
    std::string path = Write("rules/extra.skelbor", R"(
        <file_type name="*.shp"><commit layer="own"/></file_type>
        <file name="roads.shp" codepage="1251"/>
        <file name="sub/points.osm"><set_point/><commit/></file>)");
    TRect extent(1, 2, 3, 4);
    ReadImportRulesFile(*list, path, extent, false);
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name.ToUtf8(), (directory / "rules" / "roads.shp").string());
    EXPECT_EQ(inputs[0].codePage, 1251);
    EXPECT_EQ(inputs[0].extent.maxY, 4);
    // Without rules of its own the input takes the rules found for its name, the same
    // file's included.
    EXPECT_EQ(inputs[0].rules, list->RuleSets()[1]->fileTypeRules[0].get());
    EXPECT_EQ(inputs[1].name.ToUtf8(), (directory / "rules" / "sub/points.osm").string());
    EXPECT_EQ(inputs[1].rules, list->RuleSets()[1]->fileRules[1].get());
}

TEST_F(RuleSetList, IgnoreMissing_SkipsUnreadableAndMalformedFiles)
{
    ReadImportRulesFile(*list, (directory / "coastlines.skelbor").string(), TRect(), true);
    ReadImportRulesFile(*list, Write("malformed.skelbor", "<set_layer name=\"a\"><commit/></set_layer>"), TRect(),
                        true);
    EXPECT_EQ(list->RuleSets().size(), 1u);
}

TEST_F(RuleSetList, WriteStandardRules_PrintsTheFirstSet)
{
    std::string path = (directory / "listing.xml").string();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(list->WriteStandardRules(file));
    std::fclose(file);
    EXPECT_EQ(fs::file_size(path), list->RuleSets()[0]->rulesText.size() + 1);
}

using RuleSetListDeathTest = RuleSetList;

TEST_F(RuleSetListDeathTest, Failures_EndTheProgramWithTheirCode)
{
    std::string missing = (directory / "missing.skelbor").string();
    EXPECT_EXIT(ReadImportRulesFile(*list, missing, TRect(), false), ::testing::ExitedWithCode(KErrorNotFound),
                "cannot read import rules file '.*missing.skelbor': not found");
    std::string malformed = Write("bad.skelbor", "<commit test=\"1\" else=\"1\"/>");
    EXPECT_EXIT(ReadImportRulesFile(*list, malformed, TRect(), false), ::testing::ExitedWithCode(KErrorCorrupt),
                "cannot read import rules file '.*bad.skelbor': corrupt");
    // An XML syntax error ends the program even when missing files are ignored.
    std::string broken = Write("coastlines.skelbor", "<commit>");
    EXPECT_DEATH(ReadImportRulesFile(*list, broken, TRect(), true),
                 "cannot read import rules file '.*coastlines.skelbor': XML error: .* at line 1");
}

} // namespace
} // namespace Galdrimon::Test
