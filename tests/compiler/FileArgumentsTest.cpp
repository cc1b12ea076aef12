/*
 * Checks how file arguments of the command line become input and output records. The first tests
 * take the pieces alone: splitting a name, and parsing an extent given as four degrees or as a web
 * tile. The fixture then passes whole arguments through AddInputArgument, which fills the shared
 * parameters and the first input name, with real files in a temporary folder for the walks. Bad
 * extents and bad rules files end the process, so those cases run as death tests.
 */
#include "compiler/FileArguments.h"

#include "TemporaryFolder.h"

#include "base/Logger.h"
#include "compiler/CompileParameters.h"
#include "compiler/RuleSetList.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

using namespace Galdrimon;

namespace
{

// Extent units in one degree, 2 to the power 21. An int32_t holds a little under 1024 degrees, so
// the 365 degrees used below still fit.
constexpr int32_t KDegree = 2097152;

TEST(FileArguments, FileNameViews)
{
    struct TCase
    {
        const char* name;
        const char* extension;
        const char* namePart;
    };
    // The extension starts at the last dot after the last slash, backslash or colon. A bare
    // ".hidden" has none, yet with a folder before it the whole name counts as the extension.
    const TCase cases[] = {
        {"berlin.osm", ".osm", "berlin.osm"},
        {"data/berlin.OSM", ".OSM", "berlin.OSM"},
        {"c:\\maps\\a.b.shp", ".shp", "a.b.shp"},
        {"d:x", "", "x"},
        {"dir.d/file", "", "file"},
        {".hidden", "", ".hidden"},
        {"dir/.hidden", ".hidden", ".hidden"},
        {"-.osm", ".osm", "-.osm"},
        {"dir/", "", ""},
        {"", "", ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CString name(c.name);
        EXPECT_EQ(FileExtension(name).ToUtf8(), c.extension);
        EXPECT_EQ(FileNamePart(name).ToUtf8(), c.namePart);
    }
}

TEST(FileArguments, ParseExtent_Forms)
{
    struct TCase
    {
        const char* text;
        TRect extent;
    };
    auto d = DegreesToExtentUnits;
    // A trailing comma changes nothing. Folding comes before the crossing test: -190 becomes 170,
    // which leaves the east at -170 below the west, so 360 is added and the extent runs from 170
    // to 190.
    const TCase cases[] = {
        {"13.0,52.3,13.8,52.7", TRect(13 * KDegree, d(52.3), d(13.8), d(52.7))},
        {"13,52.3,13.8,52.7,", TRect(13 * KDegree, d(52.3), d(13.8), d(52.7))},
        // Folded once into -180...180; an east below the west crosses the antimeridian.
        {"190,0,200,10", TRect(-170 * KDegree, 0, -160 * KDegree, 10 * KDegree)},
        {"170,-10,-170,10", TRect(170 * KDegree, -10 * KDegree, 190 * KDegree, 10 * KDegree)},
        {"10,50,5,55", TRect(10 * KDegree, 50 * KDegree, 365 * KDegree, 55 * KDegree)},
        {"-190,0,-170,1", TRect(170 * KDegree, 0, 190 * KDegree, KDegree)},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseExtent(CString(c.text)), c.extent);
    }

    // Web tiles: x 2200, y 1343 at zoom 12 (Berlin), and the north-east quarter at zoom 1.
    TRect tile = ParseExtent(CString("12,2200,1343"));
    // Three numbers mean zoom, x and y. Zoom 12 has 4096 columns of 0.087890625 degrees, so column
    // 2200 starts at 193.359375 - 180 = 13.359375.
    EXPECT_NEAR(tile.minX / double(KDegree), 13.359375, 1e-6);
    EXPECT_NEAR(tile.maxX / double(KDegree), 13.447265625, 1e-6);
    EXPECT_NEAR(tile.minY / double(KDegree), 52.482780, 1e-5);
    EXPECT_NEAR(tile.maxY / double(KDegree), 52.536273, 1e-5);
    TRect quarter = ParseExtent(CString("1,1,0"));
    EXPECT_EQ(quarter.minX, 0);
    EXPECT_EQ(quarter.maxX, 180 * KDegree);
    // Rows count from the north, so row 0 of two ends at the equator; one unit is allowed for
    // rounding.
    EXPECT_NEAR(quarter.minY, 0, 1);
    EXPECT_NEAR(quarter.maxY / double(KDegree), 85.0511287798, 1e-6);
}

TEST(FileArguments, ParseExtent_AntimeridianNotice)
{
    // Capturing must start before the call. The whole text is compared, so any other output to
    // stderr fails the test.
    testing::internal::CaptureStderr();
    ParseExtent(CString("170,-10,-170,10"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "notice: extent 170,-10,-170,10 crosses the antimeridian\n");
}

TEST(FileArguments, ParseExtent_Errors)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct TCase
    {
        const char* text;
        const char* message;
        int code;
    };
    // An extent without width, such as 1,2,1,4, counts as empty. Three numbers are checked as a
    // tile instead: zoom 2 has columns 0 to 3, so x = 4 is refused.
    const TCase cases[] = {
        {"1,2", "empty or missing /extent; the correct order is W, S, E, N, with W < E and S < N", 15},
        {"1,2,3,4,5", "empty or missing /extent", 15},
        {"", "empty or missing /extent", 15},
        {"1,2,1,4", "empty or missing /extent", 15},
        {"0,91,1,92",
         "extent out of range: latitudes must be in the range -90...90 and longitudes in the range -360...360", 46},
        {"-361,0,1,1", "extent out of range", 46},
        {"2,4,0", KBadTileMessage, 15},
        {"22,0,0", KBadTileMessage, 15},
        {"-1,0,0", KBadTileMessage, 15},
        {"1,1e30,0", KBadTileMessage, 15},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // ParseExtent ends the process here, so it runs in a child. The message is a pattern
        // searched for in stderr, which is why the start of the text is enough.
        EXPECT_EXIT(ParseExtent(CString(c.text)), testing::ExitedWithCode(c.code), c.message);
    }
}

// Googletest builds a new fixture for each test, so parameters, first input name and folder start
// afresh, while several Add calls within one test add up.
class AddInput : public testing::Test
{
protected:
    AddInput()
    {
        // Add dereferences ruleSets, so this has to run before any test body.
        m_parameters.InstallStandardRuleSet();
    }

    void Touch(const std::string& name)
    {
        std::filesystem::path path = m_dir + "/" + name;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    void Add(const std::string& value, const char* option = "")
    {
        // The layer "lay" and terrain kind 3 are fixed values that FileWithExtent looks for in the
        // finished record.
        AddInputArgument(m_parameters, CString(option), CString(value), *m_parameters.ruleSets, m_firstInputName, CString("lay"), 3);
    }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const TInputFileSpec& input : m_parameters.inputs)
            names.push_back(input.name.ToUtf8());
        // A folder walk has no set order, so names are sorted before comparing.
        std::sort(names.begin(), names.end());
        return names;
    }

    TCompileParameters m_parameters;
    CString m_firstInputName;
    const Galdrimon::Test::CTemporaryFolder m_folder{"skelbor-walk"};
    // Must stay below m_folder: members are initialised in the order declared, and this one reads
    // the folder's path.
    const std::string m_dir = m_folder.Path();
};

TEST_F(AddInput, FileWithExtent)
{
    Touch("berlin.osm");
    // Empty fields before the name and between name and extent are skipped.
    Add(",," + m_dir + "/berlin.osm,,13.0,52.3,13.8,52.7");
    ASSERT_EQ(m_parameters.inputs.size(), 1u);
    const TInputFileSpec& input = m_parameters.inputs[0];
    EXPECT_EQ(input.extent, TRect(13 * KDegree, DegreesToExtentUnits(52.3), DegreesToExtentUnits(13.8),
                                  DegreesToExtentUnits(52.7)));
    EXPECT_EQ(input.layer.ToUtf8(), "lay");
    EXPECT_EQ(input.terrainKind, 3);
    EXPECT_EQ(input.inputKind, TInputFileSpec::KFile);
    // Kept without its folder, unlike the name in the input record.
    EXPECT_EQ(m_firstInputName.ToUtf8(), "berlin.osm");

    // Nothing but commas, or an empty value, adds no record.
    Add(",,,");
    Add("");
    EXPECT_EQ(m_parameters.inputs.size(), 1u);
}

TEST_F(AddInput, StandardInputAndOutputFiles)
{
    Add("-.osm");
    Add("out.qvf1,1,2,3,4");
    // The extension tests are exact: a capital extension makes an ordinary input.
    Touch("OUT.QVF1");
    Add(m_dir + "/OUT.QVF1", "input");
    // The second input does not replace the first name.
    EXPECT_EQ(m_firstInputName.ToUtf8(), "-.osm");
    ASSERT_EQ(m_parameters.inputs.size(), 2u);
    EXPECT_EQ(m_parameters.inputs[1].name.ToUtf8(), m_dir + "/OUT.QVF1");
    EXPECT_EQ(m_parameters.outputs[0].name.ToUtf8(), "out.qvf1");
    EXPECT_EQ(m_parameters.outputs[0].extent, TRect(KDegree, 2 * KDegree, 3 * KDegree, 4 * KDegree));
}

TEST_F(AddInput, Walks)
{
    Touch("a.osm");
    Touch("b.osm");
    Touch("c.shp");
    Touch("sub/d.osm");
    Touch("sub/deeper/e.osm");
    Touch("sub/a.osmx");

    // Without a trailing slash the walk stays in the one folder, so sub/d.osm is not found.
    Add(m_dir + "/*.osm");
    EXPECT_THAT(Names(), testing::ElementsAre(m_dir + "/a.osm", m_dir + "/b.osm"));
    EXPECT_THAT(m_firstInputName.ToUtf8(), testing::AnyOf("a.osm", "b.osm"));

    // Inputs pile up from one Add to the next, so they are cleared before each new walk.
    m_parameters.inputs.clear();
    // The slash after the pattern makes the walk go into subfolders too, at any depth. The pattern
    // must match the whole name, which leaves out sub/a.osmx. The extent is given to every file
    // found.
    Add(m_dir + "/?.osm/,0,0,1,1");
    EXPECT_THAT(Names(), testing::ElementsAre(m_dir + "/a.osm", m_dir + "/b.osm", m_dir + "/sub/d.osm",
                                              m_dir + "/sub/deeper/e.osm"));
    for (const TInputFileSpec& input : m_parameters.inputs)
        EXPECT_EQ(input.extent, TRect(0, 0, KDegree, KDegree));

    // A trailing slash alone walks the parent for files of that name.
    m_parameters.inputs.clear();
    Touch("sub/deeper/sub");
    Add(m_dir + "/sub/");
    // The folder sub itself is no result, only the file of that name further down.
    EXPECT_THAT(Names(), testing::ElementsAre(m_dir + "/sub/deeper/sub"));
}

TEST_F(AddInput, JapaneseDictionaryIsNoInput)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The dictionary reader is not part of this build: the name is still recognised, in
    // any letter case, and never becomes an input record.
    EXPECT_THROW(Add("jmnedict.XML", "input"), TResult);
    // The exception must come before a record is added.
    EXPECT_TRUE(m_parameters.inputs.empty());
}

TEST_F(AddInput, RulesFileErrors)
{
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    Touch("rules.skelbor");
    // Not a rules document: the program ends with the reader's code (whatever it is).
    auto failed = [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; };
    EXPECT_EXIT(Add(m_dir + "/rules.skelbor"), failed, "cannot read import rules file '.*/rules.skelbor': ");
    // A capital extension is an ordinary input.
    Touch("RULES.SKELBOR");
    Add(m_dir + "/RULES.SKELBOR");
    EXPECT_EQ(m_parameters.inputs.size(), 1u);
}

} // namespace
