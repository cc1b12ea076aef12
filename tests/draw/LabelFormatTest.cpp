// Label texts made from label formats: groups, values used once, literals, font and box markup.
#include "LandDataBase.h"

#include "draw/Engine.h"
#include "draw/LabelFormatReader.h"
#include "draw/LabelState.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "mapdata/BasicMapObject.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Galdrimon
{
namespace
{

// The label text with markup code points written as <F100> and the like.
std::string Shown(const MString& text)
{
    std::string shown;
    for (size_t i = 0; i < text.Length(); ++i)
    {
        const char16_t c = text[i];
        // Markup codes lie in the private use area from F000 to F200. Written as hex they take 6
        // characters and the final zero, 7 of the 8 in the buffer.
        if (c >= 0xF000 && c <= 0xF200)
        {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%04X>", unsigned(c));
            shown += hex;
        }
        else
            shown += TText(&text.Text()[i], 1).ToUtf8();
    }
    return shown;
}

// The state is given the address of style, not a copy, so a test may change style after
// construction and the next build uses it, as BoxMarkup does with blendColor1.
class LabelFormat : public ::testing::Test
{
protected:
    LabelFormat() : map(nullptr, {Galdrimon::Test::MakeLandDataBase()}, 100, 100)
    {
        style.font.SetSize(10);
        state.SetLabelStyle(map.Engine(), &style);
    }

    // An object with the attributes given as key, value pairs; the key "" is the label.
    static CBasicMapObject Object(const std::vector<std::pair<const char*, const char*>>& attributes)
    {
        CBasicMapObject object(MakeLayerName("a"), KMapObjectPoint, nullptr);
        for (const auto& [key, value] : attributes)
            object.SetStringAttribute(CString(key), CString(value));
        return object;
    }

    CMap map;
    TLabelStyle style;
    CLabelState state;
};

// A '+' separates groups, and a group appears only if one of its keys yields a value not yet used,
// so its literals go with it. For name Lisboa and name:en LISBOA the second group has no new
// value, as case and accents are ignored, and the ' / ' vanishes too. A ';' tries keys in turn
// until one has a value.
TEST_F(LabelFormat, GroupsValuesAndLiterals)
{
    struct TCase
    {
        const char* name;
        const char* format;
        std::vector<std::pair<const char*, const char*>> attributes;
        const char* text;
        int32_t error;
    };
    // Error 10 still leaves the text built before it. An unclosed literal is no error: it runs to
    // the end of the format without its last character, so ' (x gives ' ('.
    const TCase cases[] = {
        {"name and ref in one group", "name ' (' ref ')'", {{"name", "High St"}, {"ref", "A1"}}, "High St (A1)", 0},
        {"ref group without ref", "name + ' (' ref ')'", {{"name", "High St"}}, "High St", 0},
        {"ref group with ref", "name + ' (' ref ')'", {{"name", "High St"}, {"ref", "A1"}}, "High St (A1)", 0},
        {"neither", "name + ' (' ref ')'", {}, "", 0},
        {"first key with a value", "name;alt_name", {{"name", "Main"}, {"alt_name", "Alt"}}, "Main", 0},
        {"alternative when the name is empty", "name;alt_name", {{"alt_name", "Alt"}}, "Alt", 0},
        {"empty key is the label", ";ref", {{"", "Label"}, {"ref", "R"}}, "Label", 0},
        {"differs in case only", "name + ' / ' name:en", {{"name", "Lisboa"}, {"name:en", "LISBOA"}}, "Lisboa", 0},
        {"differs in accents only", "name + ' / ' name:en", {{"name", "Zürich"}, {"name:en", "Zurich"}}, "Zürich", 0},
        {"differs", "name + ' / ' name:en", {{"name", "Lisboa"}, {"name:en", "Lisbon"}}, "Lisboa / Lisbon", 0},
        {"literals only", "'a' \"b\"", {{"name", "N"}}, "", 0},
        {"trimmed", "' ' name ' '", {{"name", "N"}}, "N", 0},
        {"lone quote at the end", "name '", {{"name", "N"}}, "N", 10},
        {"unclosed literal", "name ' (x", {{"name", "N"}}, "N (", 0},
        {"empty format", "", {{"name", "N"}}, "", 0},
        {"words without spaces", "name'-'ref", {{"name", "N"}, {"ref", "R"}}, "N-R", 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const CBasicMapObject object = Object(c.attributes);
        // Starts as true to show that the call itself sets it to false.
        bool severalLines = true;
        EXPECT_EQ(BuildLabelText(state, map, object, CString(c.format), true, severalLines), c.error);
        EXPECT_EQ(Shown(state.labelText), c.text);
        EXPECT_FALSE(severalLines);
    }
}

TEST_F(LabelFormat, MalformedFormatShowsQuestionMarks)
{
    const CBasicMapObject object = Object({{"name", "N"}});
    bool severalLines = false;
    state.BuildText(map, object, CString("name '"), true, severalLines);
    EXPECT_EQ(Shown(state.labelText), "N??");
    state.BuildText(map, object, CString("name {"), true, severalLines);
    EXPECT_EQ(Shown(state.labelText), "N??");
    state.BuildText(map, object, CString("name {font-family:Times New Roman}"), true, severalLines);
    // The font code was written before the markup failed, so it stays in front of the question
    // marks.
    EXPECT_EQ(Shown(state.labelText), "N<F001>??");
}

TEST_F(LabelFormat, LineFeedInLiteralAsksForSeveralLines)
{
    const CBasicMapObject object = Object({{"name", "N"}, {"ref", "R"}});
    bool severalLines = false;
    // C++ makes \n a real line feed, so the literal is that one character.
    EXPECT_EQ(BuildLabelText(state, map, object, CString("name '\n' ref"), true, severalLines), 0);
    EXPECT_EQ(Shown(state.labelText), "N\nR");
    EXPECT_TRUE(severalLines);
}

TEST_F(LabelFormat, BoxMarkup)
{
    style.blendColor1 = TColor(0x80FF0000);
    const CBasicMapObject object = Object({{"ref", "A1"}});
    bool severalLines = false;
    EXPECT_EQ(BuildLabelText(state, map, object, CString("{[background-color:white;border-width:1}ref{]}"), true,
                             severalLines),
              0);
    // F100 opens the box with style 0, F001 selects the font made for it, and F1FF closes the box.
    EXPECT_EQ(Shown(state.labelText), "<F100><F001>A1<F1FF>");
    EXPECT_TRUE(severalLines);
    ASSERT_EQ(state.boxCount, 1);
    EXPECT_DOUBLE_EQ(state.boxStyles[0].borderWidth, 1);
    // The fill is blended with the style's first blend colour.
    TColor blended(0xFFFFFFFF);
    blended.Blend(style.blendColor1);
    // Blending has to change white at all, or the next check would also pass without a blend.
    EXPECT_NE(blended.value, 0xFFFFFFFFu);
    EXPECT_EQ(state.boxStyles[0].backgroundColor.value, blended.value);
    EXPECT_EQ(state.fonts.size(), 2u);
    EXPECT_FALSE(state.glyphColors);

    // An empty box of an object without a ref is removed with its group.
    const CBasicMapObject noRef = Object({{"name", "N"}});
    EXPECT_EQ(BuildLabelText(state, map, noRef, CString("name + {[padding:2}ref{]}"), false, severalLines), 0);
    EXPECT_EQ(Shown(state.labelText), "N");
}

TEST_F(LabelFormat, FontMarkup)
{
    map.SetPointsPerPixel(0.5);
    const CBasicMapObject object = Object({{"name", "N"}, {"ref", "R"}});
    bool severalLines = false;
    EXPECT_EQ(BuildLabelText(state, map, object,
                             CString("{font-size:6pt;text-color:red}name{}{-}ref{font-size:1000}{font-size:1}"), true,
                             severalLines),
              0);
    // Traced in order: the first markup makes font 1, {} goes back to the main font as F0FF, {-}
    // gives F200, and the two sizes at the end make fonts 2 and 3.
    EXPECT_EQ(Shown(state.labelText), "<F001>N<F0FF><F200>R<F002><F003>");
    ASSERT_EQ(state.fonts.size(), 4u);
    // 6 points at half a point a pixel; sizes limited to 5..512.
    EXPECT_DOUBLE_EQ(state.fonts[1].Spec().size, 12);
    EXPECT_EQ(state.fonts[1].Spec().textColor.value, 0xFF0000FFu);
    EXPECT_DOUBLE_EQ(state.fonts[2].Spec().size, 512);
    EXPECT_DOUBLE_EQ(state.fonts[3].Spec().size, 5);
    EXPECT_TRUE(state.glyphColors);
    EXPECT_EQ(state.boxCount, 0);

    // Without rebuilding, the codes are written and the fonts stay.
    EXPECT_EQ(BuildLabelText(state, map, object, CString("{font-size:20}name"), false, severalLines), 0);
    // Code numbers start again at F001 for each text, although no font is added.
    EXPECT_EQ(Shown(state.labelText), "<F001>N");
    EXPECT_EQ(state.fonts.size(), 4u);
}

TEST_F(LabelFormat, NinthBoxStyleIsNotStoredAndCodesStopGrowing)
{
    const CBasicMapObject object = Object({{"ref", "R"}});
    std::string format, expected;
    for (int i = 0; i < 9; ++i)
    {
        format += "{[padding:" + std::to_string(i) + "}ref{]} ";
        char codes[32];
        std::snprintf(codes, sizeof codes, "<%04X><%04X>", 0xF100 + i, 0xF001 + i);
        // The ninth box still writes its codes F108 and F009 but has no style behind them.
        expected += codes + std::string(i == 0 ? "R" : "") + "<F1FF>";
    }
    bool severalLines = false;
    EXPECT_EQ(BuildLabelText(state, map, object, CString(format.c_str()), true, severalLines), 0);
    // The value is used once: later boxes stay empty but belong to the successful group.
    EXPECT_EQ(Shown(state.labelText), expected);
    ASSERT_EQ(state.boxCount, CLabelState::KMaxBoxStyles);
    // Index 7 keeps the eighth box's padding; the ninth, with padding 8, must not overwrite it.
    EXPECT_DOUBLE_EQ(state.boxStyles[7].padding, 7);

    std::string many;
    for (int i = 0; i < 300; ++i)
        many += "{font-size:9}";
    EXPECT_EQ(BuildLabelText(state, map, object, CString((many + "ref").c_str()), false, severalLines), 0);
    // Counted on, the 299th font would get F001 + 12A = F12B (298 is 12A in hex), which lies among
    // the box codes; the main font's code is written instead.
    EXPECT_EQ(state.labelText[298], char16_t(KLabelMainFont));
    EXPECT_EQ(state.labelText[299], char16_t(KLabelMainFont));
}

TEST_F(LabelFormat, DeepBoxesAreRefused)
{
    const CBasicMapObject object = Object({{"ref", "R"}});
    std::string format;
    for (int i = 0; i < 10000; ++i)
        format += "{[}";
    format += "ref";
    bool severalLines = false;
    // Ten thousand boxes opened inside one another must end in an error with the text still within
    // its limit, however long the format is.
    EXPECT_EQ(BuildLabelText(state, map, object, CString(format.c_str()), true, severalLines), 10);
    EXPECT_LE(state.labelText.Length(), CLabelState::KMaxTextLength);
}

} // namespace
} // namespace Galdrimon
