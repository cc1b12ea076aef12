// A sheet using every element, macro form and unit (tests/data/style/every-element.xml),
// compiled at three scales and written out as JSON, equals every-element.json. After an
// intended change of the reader, run with GALDRIMON_UPDATE_GOLDEN=1 to write the file again,
// and read the difference.
#include "ContourText.h"

#include "base/Result.h"
#include "draw/Map.h"
#include "graphics/PaintServer.h"
#include "geometry/Projection.h"
#include "graphics/BitmapIcon.h"
#include "graphics/PathIcon.h"
#include "graphics/TextIcon.h"
#include "mapdata/MemoryMapDataBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

std::string DataPath(const char* name)
{
    return std::string(GALDRIMON_TEST_DATA) + "/style/" + name;
}

// A file that cannot be opened gives an empty string rather than an error, so callers have to
// check for emptiness. Binary mode keeps line ends as they are, which the byte-for-byte comparison
// needs.
std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Writes the parts of a compiled style that a sheet decides, as JSON with one member a line.
class CStyleDump
{
public:
    std::string Text() const { return m_out.str(); }
    void Begin() { Open("{"); }
    // Closes the brace opened by Begin and ends the text with a line feed. Every other container
    // must be closed by then.
    void End()
    {
        Close("}");
        m_out << "\n";
    }

    // The style as the member name of an object.
    void Style(const std::string& name, const CMapStyle& style)
    {
        Open(Quote(name) + ": {");
        Member("background", Paint(style.background));
        Member("border", Paint(style.border));
        Member("landLayer", Quote(style.landLayer ? style.landLayer->name.ToUtf8() : ""));
        Member("defaultLabelFormat", Quote(style.defaultLabelFormat.ToUtf8()));
        Member("firstRoadLayer", std::to_string(style.firstRoadLayer));
        std::string icons, servers;
        for (const auto& icon : style.icons)
            icons += (icons.empty() ? "" : ", ") + Icon(icon);
        // The name bound here is the server's key and hides the parameter, which has already been
        // written. Icons and servers appear in the order of their containers, so a change of that
        // order changes the golden text.
        for (const auto& [name, server] : style.paintServers)
            servers += (servers.empty() ? "" : ", ") + Quote(name.ToUtf8());
        // The list is built beforehand and passed as one value, which keeps it on a single line;
        // only containers made with Open are spread over several.
        Member("icons", "[" + icons + "]");
        Member("paintServers", "[" + servers + "]");
        Open("\"layers\": [");
        for (const auto& layer : style.layers)
        {
            Open("{");
            Member("name", Quote(layer->name.ToUtf8()));
            Member("group", std::to_string(layer->group));
            Member("kind", std::to_string(layer->kind));
            Member("roadFlags", std::to_string(layer->roadFlags));
            Open("\"base\": {");
            LayerStyle(layer->baseStyle);
            Close("}");
            Open("\"conditions\": [");
            for (const auto& conditional : layer->conditionalStyles)
            {
                Open("{");
                // A condition is represented by its level and the style it leads to; the
                // expression itself is not written.
                Member("level", std::to_string(conditional->test.Level()));
                LayerStyle(conditional->style);
                Close("}");
            }
            Close("]");
            Close("}");
        }
        Close("]");
        Close("}");
    }

private:
    // Puts a backslash before quotes and backslashes and copies other bytes, UTF-8 sequences
    // included. For example, a"b becomes "a\"b" with the outer quotes added.
    static std::string Quote(const std::string& text)
    {
        std::string quoted = "\"";
        for (const char c : text)
        {
            if (c == '"' || c == '\\')
                quoted += '\\';
            quoted += c;
        }
        return quoted + "\"";
    }
    static std::string Number(double value)
    {
        char text[32];
        // Six significant digits hide rounding noise in computed sizes: 0.1 + 0.2 is written as
        // 0.3. Larger values are shortened too, so 1234567 becomes 1.23457e+06.
        std::snprintf(text, sizeof text, "%.6g", value);
        return text;
    }
    static std::string Colour(TColor color)
    {
        char text[16];
        // The quotes are part of the result, so opaque black 0xFF000000 gives "FF000000" ready for
        // use as a JSON value. That is 10 characters and the terminator, within the 16 of the
        // buffer.
        std::snprintf(text, sizeof text, "\"%08X\"", color.value);
        return text;
    }
    static std::string Paint(const TPaint& paint)
    {
        // A paint server takes precedence, and the plain colour is then left out of the dump.
        return paint.paintServer ? Quote("url(#" + paint.paintServer->name.ToUtf8() + ")") : Colour(paint.color);
    }
    static std::string Dashes(const std::shared_ptr<const CDashArray>& dashes)
    {
        std::string text = "[";
        // A missing dash array and one without entries both give [], so the dump does not tell
        // them apart.
        if (dashes)
            for (size_t i = 0; i < dashes->Size(); i++)
                text += (i ? ", " : "") + Number((*dashes)[i]);
        return text + "]";
    }
    // Describes an icon in one string: its kind, then bounds for a path or text and colour for a
    // text icon, then # and the name if it has one. A path might read "path 0,0,10,5 #arrow". A
    // null icon is the bare word null, without quotes.
    static std::string Icon(const std::shared_ptr<CIcon>& icon)
    {
        if (!icon)
            return "null";
        // The first matching test decides the kind, and "other" remains for an icon that is
        // neither path nor text and has no bitmap form.
        std::string kind = dynamic_cast<CPathIcon*>(icon.get())   ? "path"
                           : dynamic_cast<CTextIcon*>(icon.get()) ? "text " + static_cast<CTextIcon&>(*icon).Text().ToUtf8()
                           : icon->AsBitmapIcon()                 ? "svg"
                                                                  : "other";
        if (auto* path = dynamic_cast<CPathIcon*>(icon.get()))
        {
            const TRect b = path->Bounds();
            kind += " " + std::to_string(b.minX) + "," + std::to_string(b.minY) + "," + std::to_string(b.maxX) + "," +
                    std::to_string(b.maxY);
        }
        // Colour returns its digits in quotes, and this text is quoted as a whole at the end, so
        // substr(1, 8) takes just the eight digits.
        if (auto* text = dynamic_cast<CTextIcon*>(icon.get()))
            kind += " " + Colour(text->Color()).substr(1, 8);
        return Quote(kind + (icon->name.IsEmpty() ? "" : " #" + icon->name.ToUtf8()));
    }

    void Line(const char* name, const TLineStyle& line)
    {
        Open("\"" + std::string(name) + "\": {");
        Member("width", Number(line.width));
        Member("fill", Paint(line.fill));
        Member("border", Paint(line.border));
        Member("borderWidth", Number(line.borderWidth));
        Member("dashes", Dashes(line.dashArray));
        Member("symbol", Icon(line.symbol));
        Member("symbolFlags", std::to_string(line.symbolFlags));
        Member("symbolInterval", Number(line.symbolInterval));
        Member("startSymbol", Icon(line.startSymbol));
        Member("endSymbol", Icon(line.endSymbol));
        Member("truncation", "[" + Number(line.truncationAtStart) + ", " + Number(line.truncationAtEnd) + "]");
        std::string overlays;
        // The overlays form a chain linked by next. The loop follows it with plain pointers, which
        // own nothing, and writes the entries in chain order.
        for (const THighlightStyle* o = line.overlays.get(); o; o = o->next.get())
            overlays += (overlays.empty() ? "" : ", ") + std::string("{\"width\": ") + Number(o->width) +
                        ", \"fill\": " + Paint(o->fill) + ", \"distance\": " + Number(o->distance) +
                        ", \"centre\": " + std::to_string(o->centreLine) + ", \"symbol\": " + Icon(o->symbol) + "}";
        Member("overlays", "[" + overlays + "]");
        Member("extent", Number(line.extent));
        Close("}");
    }
    // Writes a label style and, by calling itself, the styles chained behind it, each nested one
    // level deeper under "next". The chain ends with a null member, so its length can be read from
    // the dump.
    void Label(const char* name, const TLabelStyle* label)
    {
        if (!label)
        {
            Member(name, "null");
            return;
        }
        Open("\"" + std::string(name) + "\": {");
        Member("enabled", std::to_string(label->enabled));
        Member("fontSize", Number(label->font.size));
        Member("fontStyle", std::to_string(label->font.style));
        Member("color", Colour(label->textColor));
        // Member writes the value unchanged, so this one call can add a second member, glowWidth,
        // on the same line.
        Member("glow", Colour(label->glowColor) + ", \"glowWidth\": " + Number(label->glowWidth));
        Member("position", std::to_string(label->position));
        Member("baseline", std::to_string(label->baseline));
        Member("case", std::to_string(label->textCase));
        Member("flags", std::to_string(label->flags));
        Member("letterSpacing", Number(label->letterSpacing));
        Member("format", Quote(label->labelFormat.ToUtf8()));
        Member("once", std::to_string(label->onceDistance));
        Label("next", label->next.get());
        Close("}");
    }
    void LayerStyle(const TLayerStyle& style)
    {
        Member("polygon", "{\"fill\": " + Paint(style.polygonFill) + ", \"border\": " + Paint(style.polygonBorder) +
                              ", \"borderWidth\": " + Number(style.polygonBorderWidth) +
                              ", \"dashes\": " + Dashes(style.polygonDashArray) +
                              ", \"height\": " + std::to_string(style.height) + "}");
        Line("line", style.line);
        Member("hasLabel", std::to_string(style.hasLabel));
        // The label is held by value, so its address is never null and its settings are written
        // even when hasLabel is 0.
        Label("label", &style.label);
        Member("priority", std::to_string(style.priority));
        // Bridge and ramp have the same style type and share one body. The first pair has to spell
        // out its type, because the element type of the list is deduced from it and a bare brace
        // pair offers none.
        for (const auto& [name, bridge] : {std::pair<const char*, const TBridgeStyle*>{"bridge", &style.bridge},
                                           {"ramp", &style.ramp}})
            Member(name, "{\"width\": " + Number(bridge->bridgeWidth) + ", \"borderWidth\": " +
                             Number(bridge->bridgeBorderWidth) + ", \"border\": " + Paint(bridge->bridgeBorder) +
                             ", \"endPath\": " + Icon(bridge->endPathIcon) + "}");
        // The end symbol is not described itself; sameMouths compares the two pointers. It is true
        // for one shared icon or for two nulls, and false for separate icons that look alike.
        Member("tunnel", "{\"dashes\": " + Dashes(style.tunnel.dashArray) + ", \"fade\": " +
                             std::to_string(style.tunnel.fade) + ", \"mouth\": " + Icon(style.tunnel.startSymbol) +
                             ", \"sameMouths\": " +
                             (style.tunnel.startSymbol == style.tunnel.endSymbol ? "true" : "false") + "}");
        Member("icon", Icon(style.icon) + ", \"iconText\": " + Quote(style.iconText.ToUtf8()) +
                           ", \"iconTextAttribute\": " + Quote(style.iconTextAttribute.ToUtf8()) +
                           ", \"canOverlap\": " + std::to_string(style.canOverlap));
        Member("flags", std::to_string(style.flags));
    }

    // Items of a container are separated by commas: each item starts by ending the line of
    // the item before it.
    void Item()
    {
        // The stack is empty just for the outermost brace, which gets neither a separator nor a
        // line break. Otherwise the first item of a container follows a plain line break and later
        // ones a comma and a line break. After Begin, the first style therefore gets "\n" and the
        // second ",\n".
        if (!m_first.empty())
        {
            m_out << (m_first.back() ? "\n" : ",\n");
            m_first.back() = false;
        }
        m_out << std::string(m_first.size() * 2, ' ');
    }
    void Open(const std::string& text)
    {
        // Item must run before the push: the new container is an item of the one around it and
        // takes that one's separator and indentation.
        Item();
        m_out << text;
        m_first.push_back(true);
    }
    void Close(const char* text)
    {
        // Popping first lines the closing bracket up with the line that opened it. The caller must
        // pass the bracket that matches its Open, since the stack does not record the kind.
        m_first.pop_back();
        m_out << "\n" << std::string(m_first.size() * 2, ' ') << text;
    }
    // The value goes out as it stands, so strings must come through Quote or Colour, while
    // numbers, null and ready-made arrays or objects are passed directly.
    void Member(const std::string& name, const std::string& value)
    {
        Item();
        m_out << Quote(name) << ": " << value;
    }

    std::ostringstream m_out;
    // One entry for each open container, innermost last, true until its first item is written. The
    // size is also the indentation depth, at two spaces a level.
    std::vector<bool> m_first;
};

TEST(StyleSheetGolden, EveryElementAtThreeScales)
{
    const std::string sheet = ReadFile(DataPath("every-element.xml"));
    // Stops here if the sheet is missing, as ReadFile reports that only by an empty text.
    ASSERT_FALSE(sheet.empty());
    TMapDataBaseParam param;
    param.pointFormat = KPointFormatMapUnits;
    param.projection = CString(KDefaultWebMercatorParameters);
    auto database = std::make_shared<CMemoryMapDataBase>(param);
    uint64_t id = 0;
    database->InsertObject(KMapObjectLine, CString("land"), Galdrimon::Test::MakeOutline("0,0 100000,80000"), CString(), 0, id,
                           false);
    CStyleDump out;
    out.Begin();
    for (const double scale : {1000.0, 25000.0, 200000.0})
    {
        // Each scale gets a new map, so no style state carries over from the scale before; the
        // database is shared by all three. No engine is passed, as the style is compiled and read
        // but nothing is drawn.
        CMap map(nullptr, {database}, 400, 300);
        // The scale is set before the sheet is handed over, so that the sheet is compiled for it.
        map.SetScaleDenominator(scale);
        const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText(sheet)};
        TXmlErrorLocation where;
        // An error from the reader comes back as a nonzero code, with the place in the sheet in
        // where, so the failure message can point to it.
        const uint32_t code = CatchResult([&] { map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
        ASSERT_EQ(code, 0u) << "at line " << where.line << ", column " << where.column;
        // The cast gives names such as 1:1000; to_string on the double would give 1:1000.000000.
        out.Style("1:" + std::to_string(int(scale)), map.Style());
    }
    out.End();
    const std::string dump = out.Text();
    const std::string golden = DataPath("every-element.json");
    // The variable only has to be present: its value is not read, so even 0 rewrites the file. The
    // test then counts as skipped, not passed, because nothing was compared.
    if (std::getenv("GALDRIMON_UPDATE_GOLDEN"))
    {
        std::ofstream(golden, std::ios::binary) << dump;
        GTEST_SKIP() << "wrote " << golden;
    }
    const std::string expected = ReadFile(golden);
    ASSERT_FALSE(expected.empty()) << golden << " is missing; run with GALDRIMON_UPDATE_GOLDEN=1";
    EXPECT_EQ(dump, expected);
}

} // namespace
} // namespace Galdrimon
