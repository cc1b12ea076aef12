/*
 * Checks how a framework takes changes to its style sheets, style variables, blend styles and
 * fonts. The fixture builds a small framework for each test and then attaches a recording
 * observer, whose events text gains an "s" when a change is announced. Tests compare that text
 * with the changes they expect, so a missing notification shows up as well as a needless one.
 * Calls that must fail are followed by checks that the earlier state is still in place.
 */
#include "FrameworkTestSupport.h"

#include "draw/Map.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace Galdrimon;
using namespace Galdrimon::Test;

namespace
{

const char KSecondSheet[] = "<GaldrimonStyleSheet><!-- second --></GaldrimonStyleSheet>";
const char KMalformedSheet[] = "<GaldrimonStyleSheet>\n  <layer name='a'>\n</GaldrimonStyleSheet>";

class FrameworkStyles : public testing::Test
{
protected:
    void SetUp() override
    {
        TResult code;
        m_framework = SmallFramework(code);
        // A fatal failure here keeps the test body from running, so the tests can use m_framework
        // without checking it.
        ASSERT_TRUE(m_framework) << code.Code();
        m_observer = std::make_shared<CRecordingObserver>();
        // Attached after creation, so events starts empty and whatever building the framework does
        // is not counted.
        m_framework->AddObserver(m_observer);
    }

    std::unique_ptr<CFramework> m_framework;
    std::shared_ptr<CRecordingObserver> m_observer;
};

TBlendStyleSet RedBlend()
{
    TBlendStyle style;
    style.layerNames = CString("*");
    style.fillColor = TColor(0x80FF0000);
    return {style};
}

} // namespace

TEST_F(FrameworkStyles, IndexAndTextErrorsChangeNothing)
{
    CFramework& f = *m_framework;
    // The text is an array, so sizeof counts its closing zero; one less is the length of the sheet
    // itself.
    ASSERT_EQ(f.AppendStyleSheetText(KSecondSheet, sizeof KSecondSheet - 1).Code(), 0u);
    EXPECT_EQ(m_observer->events, "s");
    // Index 0 is the main sheet and index 1 the one just added from text, so 2 is the first index
    // past the end in the cases below.
    const std::vector<TStyleSheetData> before = f.StyleSheets();
    ASSERT_EQ(before.size(), 2u);

    const struct
    {
        const char* name;
        std::function<TResult()> call;
        uint32_t code;
    } cases[] = {
        {"delete the main sheet", [&] { return f.DeleteStyleSheet(0); }, KErrorInvalidArgument},
        {"delete past the end", [&] { return f.DeleteStyleSheet(2); }, KErrorInvalidArgument},
        {"append no text", [&] { return f.AppendStyleSheetText(KSecondSheet, 0); }, KErrorInvalidArgument},
        {"append null text", [&] { return f.AppendStyleSheetText(nullptr, 5); }, KErrorInvalidArgument},
        {"reload a text sheet", [&] { return f.ReloadStyleSheet(1); }, KErrorUnimplemented},
        {"reload past the end", [&] { return f.ReloadStyleSheet(2); }, KErrorInvalidArgument},
        {"set text past the end", [&] { return f.SetStyleSheetText(KSecondSheet, 5, 2); }, KErrorInvalidArgument},
        {"set data past the end", [&] { return f.SetStyleSheetData(TStyleSheetData(), 2); }, KErrorInvalidArgument},
        {"append an empty file name", [&] { return f.AppendStyleSheet(CString()); }, KErrorInvalidArgument},
        {"append a missing file", [&] { return f.AppendStyleSheet(CString(GALDRIMON_TEST_DATA "/none.xml")); },
         KErrorStyleSheetNotFound},
    };
    // The cases run one after another on the same framework. A call that changed the list would
    // therefore fail its own check and those of the cases after it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call().Code(), c.code);
        EXPECT_EQ(f.StyleSheets(), before);
        EXPECT_EQ(m_observer->events, "s");
    }
    // Any sheet but the main one may be deleted; this is the second change, hence the second "s".
    ASSERT_EQ(f.DeleteStyleSheet(1).Code(), 0u);
    EXPECT_EQ(f.StyleSheets().size(), 1u);
    EXPECT_EQ(m_observer->events, "ss");
}

TEST_F(FrameworkStyles, MalformedXmlKeepsTheListAndStyleAndFillsTheLocation)
{
    CFramework& f = *m_framework;
    const TResult code = f.AppendStyleSheetText(KMalformedSheet, sizeof KMalformedSheet - 1);
    // Any code in the XML range will do, so the test does not depend on which error the parser
    // reports for the mismatched tag.
    EXPECT_GE(code.Code(), uint32_t(KErrorXmlBase));
    EXPECT_LE(code.Code(), uint32_t(KErrorXmlLast));
    EXPECT_EQ(f.StyleSheetErrorLocation().line, 3);
    EXPECT_GE(f.StyleSheetErrorLocation().column, 0);
    EXPECT_GT(f.StyleSheetErrorLocation().byteIndex, 0);
    EXPECT_EQ(f.StyleSheets().size(), 1u);
    // The style is that of the list put back.
    EXPECT_TRUE(f.Map()->CurrentStyle());
    // The list was put back, so for an observer nothing has changed.
    EXPECT_EQ(m_observer->events, "");

    // The next rebuild starts with no error location.
    ASSERT_EQ(f.AppendStyleSheetText(KSecondSheet, sizeof KSecondSheet - 1).Code(), 0u);
    // A line of -1 means that there is no error location.
    EXPECT_EQ(f.StyleSheetErrorLocation().line, -1);
}

TEST_F(FrameworkStyles, AFailedReplacementRestoresSheetsVariablesAndBlendStyles)
{
    CFramework& f = *m_framework;
    const TBlendStyleSet red = RedBlend();
    f.SetBlendStyleSet(&red);
    f.SetStyleVariable(CString("kind"), CString("old"));
    const std::vector<TStyleSheetData> sheets = f.StyleSheets();
    // Setting up the blend styles and the variable has notified already; clearing leaves only the
    // events of the replacements below.
    m_observer->events.clear();

    // An empty dictionary, and no blend styles in the call below: if the failing call applied
    // either, "kind" or the red style would be gone.
    CVariableDictionary variables;
    const std::vector<TStyleSheetData> bad{TStyleSheetData::FromText(KMalformedSheet)};
    EXPECT_GE(f.SetStyleSheetsAndVariables(bad, &variables, nullptr).Code(), uint32_t(KErrorXmlBase));
    EXPECT_EQ(f.StyleSheets(), sheets);
    EXPECT_TRUE(f.Map()->BlendStyleSet() == red);
    // Checked fatally because the next line dereferences the value.
    ASSERT_TRUE(f.Map()->Variables().Value(CString("kind")));
    EXPECT_EQ(*f.Map()->Variables().Value(CString("kind")), CString("old"));
    EXPECT_EQ(m_observer->events, "");

    const std::vector<TStyleSheetData> good{TStyleSheetData::FromText(KSecondSheet)};
    ASSERT_EQ(f.SetStyleSheetsAndVariables(good, nullptr, nullptr).Code(), 0u);
    EXPECT_EQ(f.StyleSheets(), good);
    // Passing null for the blend styles removes them, and the sheets and blend styles changed
    // together make a single event.
    EXPECT_TRUE(f.Map()->BlendStyleSet().empty());
    EXPECT_EQ(m_observer->events, "s");
}

TEST_F(FrameworkStyles, VariablesAndBlendStylesNotifyOnlyOnChange)
{
    CFramework& f = *m_framework;
    f.SetStyleVariable(CString("answer"), CString("42"));
    // The number 42 and the text "42" are the same value for a variable, so of these three calls
    // only the first notifies.
    f.SetStyleVariable(CString("answer"), 42);
    f.SetStyleVariable(CString("answer"), CString("42"));
    EXPECT_EQ(m_observer->events, "s");

    const TBlendStyleSet night = f.Map()->NightBlendStyleSet();
    // The call returns the set that was in use before: empty here, the night set two lines further
    // on.
    EXPECT_TRUE(f.SetBlendStyleSet(&night).empty());
    EXPECT_TRUE(f.NightMode());
    EXPECT_TRUE(f.SetBlendStyleSet(nullptr) == night);
    EXPECT_FALSE(f.NightMode());
    // No blend styles are set any more, so this adds no event: one for the variable, one for night
    // mode on and one for off make "sss".
    f.SetBlendStyleSet(nullptr);
    EXPECT_EQ(m_observer->events, "sss");
}

TEST_F(FrameworkStyles, SheetFilesAreReadAndReloaded)
{
    CFramework& f = *m_framework;
    CTemporaryFolder folder("framework-styles");
    const std::string file = folder / "extra.xml";
    // The unnamed stream is closed at the end of the statement, so the whole text is in the file
    // before the framework reads it.
    std::ofstream(file) << KSecondSheet;
    ASSERT_EQ(f.AppendStyleSheet(CString(file)).Code(), 0u);
    EXPECT_EQ(f.StyleSheets()[1].FileName(), file);
    // Same path, new text: only a reload that reads the file again can give the text expected
    // below.
    std::ofstream(file) << KPlainStyleSheet;
    ASSERT_EQ(f.ReloadStyleSheet(1).Code(), 0u);
    EXPECT_EQ(f.StyleSheets()[1].Text(), KPlainStyleSheet);
    ASSERT_EQ(f.SetStyleSheet(CString(file), 0).Code(), 0u);
    EXPECT_EQ(f.StyleSheets()[0].FileName(), file);
    // One event each for appending, reloading and replacing.
    EXPECT_EQ(m_observer->events, "sss");
}

TEST_F(FrameworkStyles, FontsLoadedOrRefused)
{
    CFramework& f = *m_framework;
    const size_t sources = f.Engine()->FontSources().size();
    // This file exists but is no font, which gives another code than a file that is missing.
    EXPECT_EQ(f.LoadFont(CString(GALDRIMON_TEST_DATA "/tiny.osm")).Code(), uint32_t(KErrorUnknownDataFormat));
    EXPECT_EQ(f.LoadFont(CString(GALDRIMON_TEST_DATA "/missing.ttf")).Code(), uint32_t(KErrorFontFileNotFound));
    EXPECT_EQ(f.Engine()->FontSources().size(), sources);
    EXPECT_EQ(m_observer->events, "");

    ASSERT_EQ(f.LoadFont(CString(GALDRIMON_FONT_DEJAVU_SANS)).Code(), 0u);
    EXPECT_EQ(m_observer->events, "s");
    // Loading a font leaves the map without a current style, unlike a refused style sheet, after
    // which the map still has one.
    EXPECT_FALSE(f.Map()->CurrentStyle());

    // A font copied from memory stays usable after the caller's buffer changes.
    std::ifstream in(GALDRIMON_FONT_DEJAVU_SANS, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    ASSERT_EQ(f.LoadFont(bytes.data(), bytes.size(), true).Code(), 0u);
    // Overwrites the caller's buffer, so a font source still pointing into it would now hold
    // zeros.
    std::fill(bytes.begin(), bytes.end(), 0);
    ASSERT_EQ(f.Engine()->FontSources().size(), sources + 2);
    EXPECT_TRUE(f.Engine()->FontSources().back().copy);

    // A copy gets an engine loaded from the same sources.
    TResult code;
    std::unique_ptr<CFramework> copy = f.Copy(code, false);
    ASSERT_TRUE(copy) << code.Code();
    EXPECT_EQ(copy->Engine()->FontSources().size(), sources + 2);
    // Equal counts show that the copy also loaded the font from memory, whose original buffer is
    // zeros by now.
    EXPECT_EQ(copy->Engine()->Engine()->TypefaceResources().size(),
              f.Engine()->Engine()->TypefaceResources().size());
}
