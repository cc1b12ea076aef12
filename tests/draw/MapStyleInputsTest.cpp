/*
 * Checks what a map does with the inputs of its style: sheet files and texts, variables, style
 * scale and blend styles. The tests pass these through the map's setters, then look at return
 * values, thrown codes and whether the current style is the same object as before, a new one or
 * gone. A recording or failing handler, where one is installed, shows what reaches it and how
 * often handlers are made. Where styles are compared, one has to be compiled first, or there is
 * nothing for a setter to keep or drop.
 */
#include "LandDataBase.h"
#include "StyleTestHandler.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

CMap MakeMap()
{
    return CMap(nullptr, {Galdrimon::Test::MakeLandDataBase()}, 400, 300);
}

std::vector<TStyleSheetData> Sheets(std::initializer_list<const char*> texts)
{
    std::vector<TStyleSheetData> sheets;
    for (const char* text : texts)
        sheets.push_back(TStyleSheetData::FromText(text));
    return sheets;
}

// Turns an outcome into a number that can be compared: the code of the thrown result, or 0 when
// the call returns normally.
uint32_t CodeOf(const std::function<void()>& f)
{
    return CatchResult(f);
}

TEST(MapStyleInputs, StyleSheetFilesAndTexts)
{
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto folder = std::filesystem::path(::testing::TempDir()) / ("style_sheets_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string emptyFile = (folder / "empty.xml").string();
    std::ofstream(emptyFile).close();
    const std::string goodFile = (folder / "good.xml").string();
    // The temporary stream is destroyed at the end of the statement, so the text is flushed and
    // the file closed before anything reads it.
    std::ofstream(goodFile) << "<GaldrimonStyleSheet/>";

    // Each call sits in a lambda so that it throws inside CodeOf and not while the table is built.
    // Some lambdas capture the folder and file name by reference, so the table must not outlive
    // them.
    struct TCase
    {
        const char* name;
        std::function<void()> run;
        uint32_t code;
    } cases[] = {
        {"empty name", [] { TStyleSheetData sheet(""); }, KErrorInvalidArgument},
        {"null name", [] { TStyleSheetData sheet(static_cast<const char*>(nullptr)); }, KErrorInvalidArgument},
        {"empty text", [] { TStyleSheetData::FromText("", 0); }, KErrorInvalidArgument},
        {"null text", [] { TStyleSheetData::FromText(nullptr, 5); }, KErrorInvalidArgument},
        {"missing file", [&] { TStyleSheetData sheet((folder / "missing.xml").string()); }, KErrorStyleSheetNotFound},
        {"empty file", [&] { TStyleSheetData sheet(emptyFile); }, KErrorGeneral},
        // A directory opens but reads nothing of the size it reports: a short read.
        {"short read", [&] { TStyleSheetData sheet(folder.string()); }, KErrorIo},
        {"reload without a file", [] { TStyleSheetData::FromText("<a/>").Reload(); }, KErrorUnimplemented},
        {"good file", [&] { TStyleSheetData sheet(goodFile); }, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CodeOf(c.run), c.code);
    }

    TStyleSheetData sheet(goodFile);
    EXPECT_EQ(sheet.Text(), "<GaldrimonStyleSheet/>");
    EXPECT_EQ(sheet.FileName(), goodFile);
    std::ofstream(goodFile) << "<GaldrimonStyleSheet a='1'/>";
    sheet.Reload();
    EXPECT_EQ(sheet.Text(), "<GaldrimonStyleSheet a='1'/>");
    // A failed reload keeps the text it had.
    std::ofstream(goodFile).close();
    EXPECT_EQ(CodeOf([&] { sheet.Reload(); }), uint32_t(KErrorGeneral));
    EXPECT_EQ(sheet.Text(), "<GaldrimonStyleSheet a='1'/>");
    std::filesystem::remove_all(folder);
}

TEST(MapStyleInputs, StyleVariables)
{
    CMap map = MakeMap();
    Galdrimon::Test::TStyleSheetRecord record;
    Galdrimon::Test::InstallRecordingHandler(map, record);
    const auto sheets = Sheets({"<GaldrimonStyleSheet/>"});
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);

    EXPECT_TRUE(map.SetStyleVariable(CString("colour"), CString("red")));
    // Compiles a style now, so that there is an object to compare with. Setting "red" again
    // returns false and keeps this object; setting "blue" returns true and drops it, leaving no
    // current style until one is asked for.
    const auto style = map.SharedStyle();
    EXPECT_FALSE(map.SetStyleVariable(CString("colour"), CString("red")));
    EXPECT_EQ(map.CurrentStyle(), style);
    EXPECT_TRUE(map.SetStyleVariable(CString("colour"), CString("blue")));
    EXPECT_FALSE(map.CurrentStyle());
    // An empty value removes the variable, also one that does not exist.
    EXPECT_TRUE(map.SetStyleVariable(CString("colour"), CString()));
    EXPECT_FALSE(map.Variables().Value(CString("colour")));
    EXPECT_TRUE(map.SetStyleVariable(CString("absent"), CString()));

    EXPECT_TRUE(map.SetStyleVariableInt(CString("level"), -12));
    ASSERT_TRUE(map.Variables().Value(CString("level")));
    EXPECT_EQ(map.Variables().Value(CString("level"))->ToUtf8(), "-12");
    EXPECT_FALSE(map.SetStyleVariableInt(CString("level"), -12));

    // Expressions read a variable's text and its number; there are no predefined values.
    CVariableDictionary variables = map.Variables();
    TExpressionValue value;
    ASSERT_TRUE(variables.Find(CString("level"), value, {}));
    EXPECT_EQ(value.text.ToUtf8(), "-12");
    EXPECT_EQ(value.number, -12);
    // "leve" is the start of "level", so a lookup that compared only the given length would
    // succeed here.
    EXPECT_FALSE(variables.Find(CString("leve"), value, {}));
    EXPECT_FALSE(variables.FindPredefined(0, value, {}));

    // Names that are not XML names, and values with control characters, are refused.
    for (const char* name : {"", "1abc", "a b", "a&b", "a\"b", "a;b"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(CodeOf([&] { map.SetStyleVariable(CString(name), CString("x")); }), uint32_t(KErrorInvalidArgument));
    }
    // A control character, a high surrogate before an ordinary letter, a lone low surrogate and
    // U+FFFF, none of which is a character XML 1.0 allows. The second literal is split because b
    // is a hex digit and would otherwise be read as part of the escape.
    for (std::u16string value : {std::u16string(u"a\x01"), std::u16string(u"a\xD800" u"b"), std::u16string(u"\xDC00"),
                                 std::u16string(u"\xFFFF")})
    {
        SCOPED_TRACE(CString(value).ToUtf8());
        EXPECT_EQ(CodeOf([&] { map.SetStyleVariable(CString("v"), CString(value)); }), uint32_t(KErrorInvalidArgument));
    }
    EXPECT_EQ(CodeOf([&] { map.SetStyleVariable(CString("v"), CString(u"\xD83D\xDE00\t\n")); }), 0u);
    EXPECT_EQ(CodeOf([&] { map.SetStyleVariable(CString("ok-name.2"), CString("x")); }), 0u);
}

TEST(MapStyleInputs, VariableValuesCannotBreakTheSheets)
{
    // Every value arrives as its own literal text, in content and in attributes alike,
    // whatever markup characters it holds.
    const char* values[] = {"red", "a\"b", "a&b", "50%", "<x>", "&amp;", "it's", "]]>", "&#65;", "%pe;"};
    for (const char* value : values)
    {
        SCOPED_TRACE(value);
        CMap map = MakeMap();
        Galdrimon::Test::TStyleSheetRecord record;
        Galdrimon::Test::InstallRecordingHandler(map, record);
        CVariableDictionary variables;
        variables.Set(CString("v"), CString(value));
        // The variable is referenced once in an attribute and once in content because the two are
        // parsed by different rules: a raw quote, for instance, would end the attribute but is
        // plain text in content.
        const auto sheets = Sheets({"<GaldrimonStyleSheet a=\"&v;\">&v;</GaldrimonStyleSheet>"});
        ASSERT_EQ(CodeOf([&] { map.SetStyleSheetsAndVariables(&sheets, &variables, nullptr); }), 0u);
        ASSERT_GE(record.texts.size(), 2u);
        EXPECT_EQ(record.texts[0], value);
        std::string content;
        // Content can arrive in pieces, so they are joined. The handlers record equal runs of
        // texts, and the total divided by the number of handlers is the length of one run. With
        // two handlers and content in three pieces there are 8 texts, 8 / 2 = 4, and indices 1 to
        // 3 are joined.
        for (size_t i = 1; i < record.texts.size() / record.handlersMade; i++)
            content += record.texts[i];
        EXPECT_EQ(content, value);
    }
}

TEST(MapStyleInputs, NightMode)
{
    CMap map = MakeMap();
    EXPECT_EQ(map.NightModeColor(), TColor(0xFF302200));
    EXPECT_FALSE(map.IsNightMode());
    // SetNightMode returns the state from before the call: false here because it was off, true on
    // the next call because it was on.
    EXPECT_FALSE(map.SetNightMode(true));
    EXPECT_TRUE(map.SetNightMode(true));
    EXPECT_TRUE(map.IsNightMode());
    ASSERT_EQ(map.BlendStyleSet().size(), 2u);

    map.SetNightModeColor(TColor(0x80112233));
    map.SetNightModeColor(TColor(0x80112233));
    ASSERT_EQ(map.NightBlendStyleSet().size(), 2u);
    // The named layers stand before the catch-all "*" and get half of its opacity: 0x80 / 2 =
    // 0x40.
    const TBlendStyle& roads = map.NightBlendStyleSet()[0];
    const TBlendStyle& rest = map.NightBlendStyleSet()[1];
    EXPECT_EQ(roads.layerNames.ToUtf8(), "road/ path/ [legend] route route-start route-end waypoint route-position "
                                         "route-vector track pushpin");
    EXPECT_EQ(rest.layerNames.ToUtf8(), "*");
    EXPECT_EQ(rest.fillColor.Alpha(), 0x80u);
    EXPECT_EQ(roads.fillColor.Alpha(), 0x40u);
    EXPECT_EQ(map.NightModeColor(), TColor(0x80112233));
    // The old tint stays active, and night mode counts as off, so turning it off changes
    // nothing.
    EXPECT_FALSE(map.IsNightMode());
    const TBlendStyleSet oldTint = map.BlendStyleSet();
    EXPECT_FALSE(map.SetNightMode(false));
    EXPECT_EQ(map.BlendStyleSet(), oldTint);
    EXPECT_FALSE(map.SetNightMode(true));
    EXPECT_TRUE(map.SetNightMode(false));
    EXPECT_TRUE(map.BlendStyleSet().empty());

    // Setting the active set to a copy of the night set turns night mode on.
    map.SetBlendStyleSet(map.NightBlendStyleSet());
    EXPECT_TRUE(map.IsNightMode());
}

TEST(MapStyleInputs, ReplacingTheInputs)
{
    CMap map = MakeMap();
    Galdrimon::Test::TStyleSheetRecord record;
    Galdrimon::Test::InstallRecordingHandler(map, record);

    // The new map's one empty sheet cannot be compiled.
    EXPECT_NE(CodeOf([&] { map.Style(); }), 0u);
    record = {};

    // Three absent inputs neither lock nor compile.
    map.SetStyleSheetsAndVariables(nullptr, nullptr, nullptr);
    EXPECT_EQ(record.handlersMade, 0u);

    // A validation compile (every branch) and then the compile that is kept.
    const auto good = Sheets({"<GaldrimonStyleSheet/>", "<GaldrimonStyleSheet/>"});
    map.SetStyleSheetsAndVariables(&good, nullptr, nullptr);
    // One flag per sheet and pass: both sheets are read for validation before either is read for
    // the style that is kept.
    EXPECT_EQ(record.validation, (std::vector<bool>{true, true, false, false}));
    const auto style = map.CurrentStyle();
    ASSERT_TRUE(style);

    // An invalid sheet: the XML code carries line and column, the location is reported,
    // and the map keeps the new inputs and its previous style.
    const auto bad = Sheets({"<GaldrimonStyleSheet>\n\n  <a></b>\n</GaldrimonStyleSheet>"});
    TXmlErrorLocation where;
    const uint32_t code = CodeOf([&] { map.SetStyleSheetsAndVariables(&bad, nullptr, nullptr, &where); });
    EXPECT_GE(code, uint32_t(KErrorXmlBase));
    EXPECT_LE(code, uint32_t(KErrorXmlLast));
    // The low 16 bits of the code hold the line and the next 8 the column, so only the low byte of
    // a column fits: 300 would read as 44.
    EXPECT_EQ(code & 0xFFFF, 3u);
    EXPECT_EQ(where.line, 3);
    EXPECT_EQ(int64_t((code >> 16) & 0xFF), where.column & 0xFF);
    EXPECT_EQ(map.StyleSheets(), bad);
    EXPECT_EQ(map.CurrentStyle(), style);
    EXPECT_EQ(CodeOf([&] { map.DropStyle(); map.Style(); }), code);
}

TEST(MapStyleInputs, HandlerErrorsGetTheirLocation)
{
    CMap map = MakeMap();
    // Throws a plain result that carries no position, so the location has to be added around the
    // handler. The element before the failing one passes, which shows that the location is not
    // simply that of the first child.
    struct TFailing : Sax::TDefaultHandler
    {
        void StartElement(const TText&, const TText& name, const TText& qualifiedName,
                          const Sax::MAttributes&) override
        {
            (void)name;
            if (qualifiedName == CString("bad"))
                throw TResult(KErrorCorrupt);
        }
    };
    map.SetStyleSheetHandlerFactory([](const TStyleSheetHandlerContext&) { return std::make_unique<TFailing>(); });
    const auto sheets = Sheets({"<GaldrimonStyleSheet>\n <ok/>\n    <bad/>\n</GaldrimonStyleSheet>"});
    TXmlErrorLocation where;
    const uint32_t code = CodeOf([&] { map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
    // The thrown KErrorCorrupt is replaced by an XML code. Lines count from 1 and columns from 0:
    // four spaces stand before the tag on the third line, which gives column 4.
    EXPECT_EQ(code, XmlErrorCode(0, 4, 3));
    EXPECT_EQ(where.line, 3);
    EXPECT_EQ(where.column, 4);
}

TEST(MapStyleInputs, StyleScaleAndBlendStylesDropTheStyle)
{
    CMap map = MakeMap();
    const auto sheets = Sheets({"<GaldrimonStyleSheet/>"});
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    auto style = map.SharedStyle();
    map.SetStyleScale(0);
    EXPECT_EQ(map.CurrentStyle(), style);
    map.SetStyleScale(5000);
    EXPECT_FALSE(map.CurrentStyle());
    style = map.SharedStyle();
    TBlendStyleSet set(1);
    set[0].layerNames = CString("water");
    set[0].fillColor = TColor(0x80FF0000);
    map.SetBlendStyleSet(set);
    EXPECT_FALSE(map.CurrentStyle());
    style = map.SharedStyle();
    map.SetBlendStyleSet(set);
    EXPECT_EQ(map.CurrentStyle(), style);
    // Resizing, rotating and the extent keep it.
    map.Resize(500, 400);
    map.SetRotation(0.3);
    map.SetMapExtent(TRectFP(0, 0, 10, 10));
    // Night mode is off here, so the new colour does not reach the active blend styles, and the
    // compiled style stays valid.
    map.SetNightModeColor(TColor(0xFF000000));
    EXPECT_EQ(map.CurrentStyle(), style);
}

} // namespace
} // namespace Galdrimon
