// The icons an application loads into a map, and the icon, colour and text that stand for a
// map object drawn in a style.
#include "LandDataBase.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "mapdata/ContourMapObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

// An icon that draws nothing and keeps the text it is given, like a text icon.
struct TNamedIcon : CIcon
{
    // The name is a member of the base class, so it is assigned in the body and not in an
    // initializer list.
    explicit TNamedIcon(const char* iconName) { name = CString(iconName); }
    int32_t Draw(CGraphicsContext&, const TPoint&, TColor) override { return 0; }
    int32_t Test(CLabelGraphicsContext&, const TPoint&, bool) override { return 0; }
    TRect Bounds() const override { return TRect(-1, -1, 1, 1); }
    double LeftEdge() const override { return -1; }
    int32_t DrawTransformed(const TIconDrawParam&, const TTransform&) override { return 0; }
    void SetText(const MString& value) override { text = value; }
    // The start value differs from an empty text, so a test can tell "SetText was not called" from
    // "SetText was called with an empty text".
    CString text = CString("unset");
};

std::unique_ptr<CIcon> Icon(const char* name) { return std::make_unique<TNamedIcon>(name); }

// Gives the names in list order, so comparing the result checks the order of the icons as well as
// which ones are present.
std::vector<std::string> Names(const CThreadSafeIconList& list)
{
    std::vector<std::string> names;
    for (const auto& icon : list.Icons())
        names.push_back(icon->name.ToUtf8());
    return names;
}

// The engine argument is null: the tests here load and look up icons but draw nothing.
CMap MakeMap() { return CMap(nullptr, {Galdrimon::Test::MakeLandDataBase()}, 100, 100); }

TEST(IconList, AddingANameAgainReplacesTheEarlierIcon)
{
    CThreadSafeIconList list;
    list.Add(Icon("a"));
    list.Add(Icon("b"));
    auto second = Icon("a");
    // The address is taken before the move, which leaves `second` empty. Both icons are named "a",
    // so only the address shows which of them the list kept.
    const CIcon* newer = second.get();
    list.Add(std::move(second));
    // The earlier "a" leaves its place and the new one goes to the end; replacing it in place
    // would give "a", "b".
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(list.Find(CString("a")).get(), newer);

    // A null icon is ignored and leaves the list as it was.
    list.Add(nullptr);
    EXPECT_EQ(Names(list), (std::vector<std::string>{"b", "a"}));
}

TEST(IconList, RemoveTakesOnlyTheIconOfExactlyThatName)
{
    // The last three names check that an empty name, another letter case and a longer name sharing
    // a prefix with "a" remove nothing.
    struct TCase
    {
        const char* name;
        std::vector<std::string> left;
    } cases[] = {
        {"a", {"b", "c"}},           {"b", {"a", "c"}},      {"c", {"a", "b"}},
        {"absent", {"a", "b", "c"}}, {"", {"a", "b", "c"}},  {"A", {"a", "b", "c"}},
        {"ab", {"a", "b", "c"}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CThreadSafeIconList list;
        for (const char* name : {"a", "b", "c"})
            list.Add(Icon(name));
        list.Remove(CString(c.name));
        EXPECT_EQ(Names(list), c.left);
    }
}

TEST(MapIcons, LoadAndUnloadThroughTheSharedList)
{
    CMap map = MakeMap();
    CMap other = MakeMap();
    // From here both maps work on one list. Loading "a" and "b" through `map` and then "a" through
    // `other` replaces the first "a", which gives "b", "a" when read back through `map`.
    other.ShareIconList(map);
    map.LoadIcon(Icon("a"));
    map.LoadIcon(Icon("b"));
    map.LoadIcon(nullptr);
    other.LoadIcon(Icon("a"));
    EXPECT_EQ(Names(*map.IconList()), (std::vector<std::string>{"b", "a"}));

    map.UnloadIcon(CString("c"));
    EXPECT_EQ(Names(*map.IconList()), (std::vector<std::string>{"b", "a"}));
    other.UnloadIcon(CString("b"));
    EXPECT_EQ(Names(*map.IconList()), (std::vector<std::string>{"a"}));
}

// The object's value for the style's icon attribute is looked up among the loaded icons, then
// among the icons of the compiled style; if neither has it, the style's own icon is used. With
// "sym" naming the attribute, "shop" gives the loaded icon, "park" the compiled one and "zoo" the
// style's own.
TEST(MapIcons, IconColourAndTextForAnObject)
{
    CMap map = MakeMap();
    // An empty style sheet is enough to give the map a compiled style, whose icon list is filled
    // by hand below.
    const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText("<GaldrimonStyleSheet/>")};
    map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr);
    map.LoadIcon(Icon("shop"));
    // LoadIcon took ownership of the icon, so the pointer to compare with is fetched back from the
    // list.
    const auto loaded = map.IconList()->Find(CString("shop"));
    const auto compiled = std::make_shared<TNamedIcon>("park");
    // Has the same name as the loaded icon and is expected in no case: finding it would mean the
    // compiled style was searched first.
    const auto compiledShop = std::make_shared<TNamedIcon>("shop");
    map.SharedStyle()->icons = {compiled, compiledShop};
    const auto own = std::make_shared<TNamedIcon>("own");

    const TColor styleColor = TColor::FromRgba(1, 2, 3);
    // Passed in as the colour before each lookup; it must come back unchanged when no icon is
    // found, even if the object has a "_color".
    const TColor untouched = TColor::FromRgba(9, 9, 9, 9);
    const TColor red = TColor::FromRgba(255, 0, 0);
    const TColor blue = TColor::FromRgba(0, 0, 255);
    struct TCase
    {
        const char* what;
        // The style's icon attribute, colour attribute and text attribute, and whether it
        // has its own icon.
        const char* iconAttribute;
        const char* colorAttribute;
        const char* textAttribute;
        bool hasOwnIcon;
        // The object's attributes: pairs of key and value; an empty value is written as a
        // key without '='.
        std::vector<std::pair<const char*, const char*>> attributes;
        std::shared_ptr<CIcon> icon;
        TColor color;
        // An icon that is found has its text set even if the style names no text attribute, so
        // those cases expect an empty text and not "unset".
        const char* text;
    } cases[] = {
        {"a loaded icon before the style's of that name", "sym", "", "", true, {{"sym", "shop"}}, loaded, styleColor, ""},
        {"a compiled-style icon", "sym", "", "", true, {{"sym", "park"}}, compiled, styleColor, ""},
        {"an unknown name gives the style's own icon", "sym", "", "", true, {{"sym", "zoo"}}, own, styleColor, ""},
        {"the value must match exactly", "sym", "", "", true, {{"sym", "Shop"}}, own, styleColor, ""},
        {"no icon attribute in the style", "", "", "", true, {{"sym", "shop"}}, own, styleColor, ""},
        {"no icon at all", "sym", "", "", false, {{"sym", "zoo"}, {"_color", "red"}}, nullptr, untouched, "unset"},
        {"\"_color\" gives the colour", "", "", "", true, {{"_color", "red"}}, own, red, ""},
        {"an empty \"_color\" keeps the style's", "", "", "", true, {{"_color", ""}}, own, styleColor, ""},
        {"a named colour attribute", "", "paint", "", true, {{"_color", "red"}, {"paint", "blue"}}, own, blue, ""},
        {"a named colour attribute replaces \"_color\"", "", "paint", "", true, {{"_color", "red"}}, own, styleColor,
         ""},
        {"a colour text that is no colour", "", "", "", true, {{"_color", "nocolour"}}, own, TColor(CString("nocolour")),
         ""},
        {"the text attribute sets the icon's text", "sym", "", "ref", true, {{"sym", "park"}, {"ref", "42"}}, compiled,
         styleColor, "42"},
        {"an absent text attribute gives an empty text", "", "", "ref", true, {}, own, styleColor, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The icons are shared by all cases and keep the text set on them, so each case must start
        // by resetting it.
        for (const auto& icon : {loaded, std::shared_ptr<CIcon>(compiled), std::shared_ptr<CIcon>(own)})
            icon->SetText(CString("unset"));
        TLayerStyle style;
        style.iconAttribute = CString(c.iconAttribute);
        style.iconColorAttribute = CString(c.colorAttribute);
        style.iconTextAttribute = CString(c.textAttribute);
        style.iconColor = styleColor;
        if (c.hasOwnIcon)
            style.icon = own;
        std::u16string attributes;
        // Each attribute starts with a NUL character: "sym" = "park" and "ref" = "42" become NUL,
        // sym=park, NUL, ref=42.
        for (const auto& [key, value] : c.attributes)
            attributes += u'\0' + CString(key).ToUtf16String() + (*value ? u"=" + CString(value).ToUtf16String() : u"");
        COnCurveMapObject object(MakeLayerName("poi"), KMapObjectPoint);
        object.SetStringAttributes(CString(attributes));

        TColor color = untouched;
        const auto icon = map.FindIconForObject(style, object, color);
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(color.value, c.color.value);
        // If no icon is expected, the style's unused icon is checked instead, and its text must
        // still be "unset". The cast holds because every icon in the table is a TNamedIcon.
        const auto* named = static_cast<const TNamedIcon*>(c.icon ? c.icon.get() : own.get());
        EXPECT_EQ(named->text.ToUtf8(), c.text);
    }
}

TEST(MapIcons, FindIconForObjectThrowsTheStyleCompilationCode)
{
    CMap map = MakeMap();
    // The element `a` is closed by `b`, so the sheet is not well-formed XML and setting it throws.
    const std::vector<TStyleSheetData> bad{TStyleSheetData::FromText("<GaldrimonStyleSheet><a></b></GaldrimonStyleSheet>")};
    const uint32_t code = CatchResult([&] { map.SetStyleSheetsAndVariables(&bad, nullptr, nullptr); });
    ASSERT_GE(code, uint32_t(KErrorXmlBase));
    // The lookup below has to run on a map left without a compiled style.
    ASSERT_FALSE(map.CurrentStyle());

    TLayerStyle style;
    // With its own icon the style could still supply a result, so the check below shows that the
    // stored compilation error comes before that fallback.
    style.icon = std::make_shared<TNamedIcon>("own");
    COnCurveMapObject object(MakeLayerName("poi"), KMapObjectPoint);
    TColor color;
    EXPECT_EQ(CatchResult([&] { map.FindIconForObject(style, object, color); }), code);
}

} // namespace
} // namespace Galdrimon
