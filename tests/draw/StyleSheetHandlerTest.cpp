// The style-sheet reader: structure, tests, definitions, macros, units, and the drawing
// elements, each read through a map that compiles a small sheet.
#include "DeepXml.h"
#include "LandDataBase.h"
#include "ThrownCode.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "draw/Map.h"
#include "draw/StyleSheetHandler.h"
#include "graphics/BitmapIcon.h"
#include "graphics/PathIcon.h"
#include "graphics/TextIcon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace Galdrimon
{
namespace
{

using Galdrimon::Test::MakeLandDataBase;
using Galdrimon::Test::ThrownCode;

// Wraps the body in a root element without attributes. Tests that need root attributes, or exact
// lines and columns, write the whole sheet text themselves, because anything added here would
// shift the positions.
std::string Sheet(const std::string& body)
{
    return "<GaldrimonStyleSheet>" + body + "</GaldrimonStyleSheet>";
}

// A map compiling one sheet at a scale: the style kept, or the code and place of the error.
struct TCompiled
{
    // The whole compile happens in the constructor, so a test reads the outcome from the members.
    // A failure is kept as a code and not rethrown, which lets one table mix sheets that compile
    // with sheets that must be refused.
    TCompiled(const std::string& text, double scale = 25000, uint32_t pointFormat = KPointFormatMapUnits) :
        map(nullptr, {MakeDataBase(pointFormat)}, 400, 300)
    {
        // The scale has to be set before the sheet is compiled: scale, zoom and maxScale tests are
        // decided while the sheet is read, so the kept style holds what applies at this scale and
        // no other.
        map.SetScaleDenominator(scale);
        const std::vector<TStyleSheetData> sheets{TStyleSheetData::FromText(text)};
        // ThrownCode turns an error thrown by the compile into a number, with 0 for none. The
        // position goes into where at the same time, so the code and the place can be compared
        // with each other.
        code = ThrownCode([&] { map.SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
        if (code == 0)
            style = map.SharedStyle();
    }
    // Static, so that tests can build a bare map for scale arithmetic, or a handler probe, without
    // compiling a sheet.
    static std::shared_ptr<CMapDataBase> MakeDataBase(uint32_t pointFormat)
    {
        TMapDataBaseParam param;
        param.pointFormat = pointFormat;
        param.projection = CString(KDefaultWebMercatorParameters);
        auto database = std::make_shared<CMemoryMapDataBase>(param);
        // An object gives the map an extent, and so room to zoom.
        uint64_t id = 0;
        database->InsertObject(KMapObjectLine, CString("land"), Galdrimon::Test::MakeOutline("0,0 100000,80000"),
                               CString(), 0, id, false);
        return database;
    }
    // The base style of the first layer (the test fails without one).
    const TLayerStyle& Base() const
    {
        EXPECT_TRUE(style && !style->layers.empty());
        return style->layers.at(0)->baseStyle;
    }
    // Joins the names in the order the layers are stored, with one space between them. Two layers
    // a and b give "a b" and a style without layers gives an empty string. It needs a compiled
    // style, so check the code first.
    std::string LayerNames() const
    {
        std::string names;
        for (const auto& layer : style->layers)
            names += (names.empty() ? "" : " ") + layer->name.ToUtf8();
        return names;
    }

    CMap map;
    uint32_t code = 0;
    // Filled in by the compile when it fails. The same line and column are also packed into the
    // low 24 bits of the code.
    TXmlErrorLocation where;
    // Stays null when the compile failed; tests therefore assert or check code before they look at
    // it.
    std::shared_ptr<CMapStyle> style;
};

// The kind of an error is in the top byte of its code and the position is below it. Tests that
// compile a sheet mask with 0xFF000000 before comparing with this value, as they would otherwise
// have to know where the error was found.
constexpr uint32_t KInvalid = KErrorXmlBase;

// Every case expects an outcome: the code (0 for success) and, on success, the layers kept.
TEST(StyleSheetReader, StructureAndTests)
{
    // A false test must skip to its own end tag. In the case with exp='0' the nested if is true,
    // yet nothing inside may reopen output, so only b is kept. Skipped content is still checked:
    // with a scale range of 1 to 2 and the map at 25000, the nested layer is refused all the same.
    struct TCase
    {
        const char* name;
        const char* body;
        double scale;
        uint32_t code;
        // Names joined by spaces, as LayerNames gives them; null where an error is expected, since
        // there is then no style to compare.
        const char* layers;
    } const cases[] = {
        {"scale keeps its minimum", "<scale min='1000' max='20000'><layer name='a'/></scale>", 1000, 0, "a"},
        {"scale keeps below its maximum", "<scale min='1000' max='20000'><layer name='a'/></scale>", 19999, 0, "a"},
        {"scale drops its maximum", "<scale min='1000' max='20000'><layer name='a'/></scale>", 20000, 0, ""},
        {"false if skips nested tests",
         "<if exp='0'><if exp='1'><scale min='0' max='1'></scale></if><layer name='a'/></if><layer name='b'/>", 25000,
         0, "b"},
        {"true if keeps", "<if exp='scale&gt;100'><layer name='a'/></if>", 25000, 0, "a"},
        {"if without attributes keeps", "<if><layer name='a'/></if>", 25000, 0, "a"},
        {"unknown elements are passed through", "<whatever><layer name='a'/></whatever>", 25000, 0, "a"},
        {"validation reads false branches", "<scale min='1' max='2'><layer><layer/></layer></scale>", 25000,
         KInvalid, nullptr},
        {"nested layer", "<layer><layer/></layer>", 25000, KInvalid, nullptr},
        {"nested group", "<layerGroup><layerGroup/></layerGroup>", 25000, KInvalid, nullptr},
        {"condition outside a layer", "<condition exp='1'/>", 25000, KInvalid, nullptr},
        {"line outside a layer", "<line width='2'/>", 25000, KInvalid, nullptr},
        {"label outside a layer", "<label/>", 25000, KInvalid, nullptr},
        {"second gradient", "<linearGradient><radialGradient/></linearGradient>", 25000, KInvalid, nullptr},
        {"nested structure", "<layer><bridge><ramp/></bridge></layer>", 25000, KInvalid, nullptr},
        {"unknown unit", "<layer><line width='3furlong'/></layer>", 25000, KInvalid, nullptr},
        {"percentage not allowed", "<layer><line width='30%'/></layer>", 25000, KInvalid, nullptr},
        {"condition without a test closes only itself",
         "<layer name='a'><condition exp='Type=1'><condition><line width='5'/></condition><line width='4'/>"
         "</condition></layer>",
         25000, 0, "a"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TCompiled compiled(Sheet(c.body), c.scale);
        EXPECT_EQ(compiled.code & 0xFF000000, c.code & 0xFF000000);
        // Both codes are checked because the style is null after a failed compile. An unexpected
        // failure is then reported by the comparison above and the loop goes on to the next case.
        if (c.code == 0 && compiled.code == 0)
        {
            EXPECT_EQ(compiled.LayerNames(), c.layers);
        }
    }
}

TEST(StyleSheetReader, ZoomRangeInScales)
{
    // A map of the same size and data as the compiled ones, used just to translate zoom levels
    // into scales.
    CMap probe(nullptr, {TCompiled::MakeDataBase(KPointFormatMapUnits)}, 400, 300);
    // A higher zoom level is a smaller scale denominator, so max='12' gives the low end of the
    // range and min='10' the high end. Rounding makes both whole numbers, and one less is then the
    // neighbouring whole scale.
    const double low = std::round(probe.ZoomLevelToScale(12, 256));
    const double high = std::round(probe.ZoomLevelToScale(10, 256));
    const char* body = "<zoom min='10' max='12'><layer name='a'/></zoom>";
    // The low end belongs to the range and the high end does not: kept at low and at high - 1,
    // dropped at high and at low - 1. This is the same half-open rule that the scale element
    // follows.
    for (const auto& [scale, kept] : {std::pair{low, true}, {high - 1, true}, {high, false}, {low - 1, false}})
    {
        SCOPED_TRACE(scale);
        const TCompiled compiled(Sheet(body), scale);
        ASSERT_EQ(compiled.code, 0u);
        EXPECT_EQ(compiled.style->layers.size(), kept ? 1u : 0u);
    }
}

TEST(StyleSheetReader, ConditionsNestUpToFifteen)
{
    // Builds a layer with depth conditions, each inside the one before, testing Type=1, Type=2 and
    // so on. For depth 2 the body is two opening tags followed by two closing ones.
    auto nested = [](int depth) {
        std::string body = "<layer>";
        for (int i = 0; i < depth; i++)
            body += "<condition exp='Type=" + std::to_string(i + 1) + "'>";
        for (int i = 0; i < depth; i++)
            body += "</condition>";
        return Sheet(body + "</layer>");
    };
    const TCompiled fifteen(nested(15));
    ASSERT_EQ(fifteen.code, 0u);
    // Each nested condition adds an entry of its own to the layer's flat list, so a depth of 15
    // gives 15 styles.
    EXPECT_EQ(fifteen.style->layers[0]->conditionalStyles.size(), 15u);
    // Compared whole, without a mask: this error is expected to carry no line or column in its low
    // bits.
    EXPECT_EQ(TCompiled(nested(16)).code, uint32_t(KErrorConditionsTooDeeplyNested));
}

TEST(StyleSheetReader, ConditionStylesInheritAndReturn)
{
    // A condition starts from a copy of the style around it at the point where it opens, and what
    // follows its end tag changes the outer style again. The order of the elements is therefore
    // what is under test: the border comes after the inner condition, and the shape after both.
    const TCompiled compiled(Sheet("<layer name='a'><line width='3' fill='red'/>"
                                   "<condition exp='Type=1'><line width='7'/>"
                                   "<condition exp='Type=2'><line fill='blue'/></condition>"
                                   "<line border='green'/></condition>"
                                   "<shape fill='white'/></layer>"));
    ASSERT_EQ(compiled.code, 0u);
    const CStyleLayer& layer = *compiled.style->layers[0];
    ASSERT_EQ(layer.conditionalStyles.size(), 2u);
    const TLayerStyle& outer = layer.conditionalStyles[0]->style;
    const TLayerStyle& inner = layer.conditionalStyles[1]->style;
    // The nested condition has level 1, although both conditions sit side by side in the layer's
    // list.
    EXPECT_EQ(layer.conditionalStyles[1]->test.Level(), 1);
    EXPECT_DOUBLE_EQ(outer.line.width, 7);
    // Red comes from the base style, as the outer condition sets no fill of its own. The number
    // reads alpha, blue, green, red from the top byte down, so red is 0xFF0000FF and blue is
    // 0xFFFF0000.
    EXPECT_EQ(outer.line.fill.color, TColor(0xFF0000FF));
    // The border came after the inner condition closed: it belongs to the outer one.
    EXPECT_EQ(outer.line.border.color, TColor(0xFF008000));
    EXPECT_DOUBLE_EQ(inner.line.width, 7);
    EXPECT_EQ(inner.line.fill.color, TColor(0xFFFF0000));
    // The inner style was copied before the outer border was set, so it keeps the empty colour.
    EXPECT_EQ(inner.line.border.color, TColor(0));
    EXPECT_DOUBLE_EQ(layer.baseStyle.line.width, 3);
    EXPECT_EQ(layer.baseStyle.polygonFill.color, TColor(0xFFFFFFFF));
    // The shape fill was read after the condition had closed, so it reaches the base style but not
    // the copy made earlier.
    EXPECT_EQ(outer.polygonFill.color, TColor(0));
}

TEST(StyleSheetReader, GroupsRoadFlagsAndRoot)
{
    // Written in full because the root attributes are part of the test. The layer named by
    // landLayer stands inside a group, which shows that the name is matched there as well.
    const TCompiled compiled(
        "<GaldrimonStyleSheet background='white' border='#102030' landLayer='land' labelFormat='name'>"
        "<layer name='a'/><layer name='road'/><layerGroup><layer name='c' roadflags='#1F'/>"
        "<layer name='land' road='yes'/></layerGroup><layer name='e' roadflags='12'/><stratum/>"
        "</GaldrimonStyleSheet>");
    ASSERT_EQ(compiled.code, 0u);
    const CMapStyle& style = *compiled.style;
    // Six elements could suggest six layers, but the stratum adds none: entry 4 is expected to
    // have both the road flags 12 of layer e and the stratum kind.
    ASSERT_EQ(style.layers.size(), 5u);
    // Layers outside a group are numbered one by one, and the two inside layerGroup get 0. The
    // layer after the group has 4, not 3, so the group uses up a number.
    const int32_t groups[] = {1, 2, 0, 0, 4};
    // A value after # is read as hexadecimal, so '#1F' is 31, while '12' is decimal. The layer
    // named road and the one with road='yes' both get -1, and a plain layer gets the value in
    // entry 0.
    const int32_t flags[] = {0x1F041, -1, 31, -1, 12};
    for (size_t i = 0; i < 5; i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(style.layers[i]->group, groups[i]);
        EXPECT_EQ(style.layers[i]->roadFlags, flags[i]);
    }
    EXPECT_EQ(style.layers[4]->kind, uint32_t(KStyleLayerStratum));
    EXPECT_EQ(style.firstRoadLayer, 1);
    // Compares addresses: the land layer is the very object in the list, not a copy of it.
    EXPECT_EQ(style.landLayer, style.layers[3].get());
    EXPECT_EQ(style.background.color, TColor(0xFFFFFFFF));
    // The sheet writes red, green, blue, and the stored number has them the other way round:
    // #102030 becomes 0xFF302010.
    EXPECT_EQ(style.border.color, TColor(0xFF302010));
    EXPECT_EQ(style.defaultLabelFormat.ToUtf8(), "name");
}

// Lines count from 1 and columns from 0. In the first case the inner layer has two spaces before
// it on the third line, which gives 3 and 2. Malformed XML is placed after the "</" of the wrong
// end tag, and an error within an expanded macro is placed at the call, not at the definition.
TEST(StyleSheetReader, ErrorsCarryLineAndColumn)
{
    struct TCase
    {
        const char* name;
        const char* text;
        uint32_t code;
        int64_t line;
        int64_t column;
    } const cases[] = {
        {"nested layer", "<GaldrimonStyleSheet>\n<layer>\n  <layer/>\n</layer></GaldrimonStyleSheet>", KInvalid, 3, 2},
        {"malformed XML", "<GaldrimonStyleSheet>\n<layer>\n</GaldrimonStyleSheet>", KErrorXmlBase | (7u << 24), 3, 2},
        {"bad dimension", "<GaldrimonStyleSheet><layer>\n<line width='5%'/></layer></GaldrimonStyleSheet>", KInvalid,
         2, 0},
        {"macro without definition", "<GaldrimonStyleSheet>\n\n <macro ref='x'/></GaldrimonStyleSheet>", KInvalid, 3,
         1},
        {"error inside a macro at the call",
         "<GaldrimonStyleSheet><defs><macro id='m'><layer><layer/></layer></macro></defs>\n<layer/>\n<macro ref='m'/>"
         "</GaldrimonStyleSheet>",
         KInvalid, 3, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TCompiled compiled(c.text);
        EXPECT_EQ(compiled.code & 0xFF000000, c.code & 0xFF000000);
        EXPECT_EQ(compiled.code & 0xFFFF, uint32_t(c.line));
        EXPECT_EQ((compiled.code >> 16) & 0xFF, uint32_t(c.column));
        EXPECT_EQ(compiled.where.line, c.line);
        EXPECT_EQ(compiled.where.column, c.column);
    }
}

// The handler of one sheet, made directly so that its unit conversion can be called.
struct THandlerProbe
{
    // No sheet is parsed here. The stream is empty and the sheet is a bare root, just enough to
    // fill the context that the handler is built from.
    explicit THandlerProbe(double scale, uint32_t pointFormat = KPointFormatMapUnits) :
        map(nullptr, {TCompiled::MakeDataBase(pointFormat)}, 400, 300), stream("", 0),
        sheet(TStyleSheetData::FromText("<GaldrimonStyleSheet/>"))
    {
        // Set before the handler is built, so that the handler finds the scale in place whenever
        // it reads it.
        map.SetScaleDenominator(scale);
        context = std::make_unique<TStyleSheetHandlerContext>(
            TStyleSheetHandlerContext{map, nullptr, style, reader, stream, variables, 0, false, sheet, 0});
        handler = std::make_unique<CStyleSheetHandler>(*context);
    }
    // The handler changes its argument in place, so the copy passed in is converted and returned.
    // If the conversion throws, the error goes on to the caller.
    double Convert(const char* unit, double value)
    {
        handler->Convert(CString(unit), value);
        return value;
    }
    CMap map;
    CMapStyle style;
    Sax::CXmlReader reader;
    TMemoryInputStream stream;
    CVariableDictionary variables;
    TStyleSheetData sheet;
    std::unique_ptr<TStyleSheetHandlerContext> context;
    // Declared last and so destroyed first, while the context and the objects it was made from
    // still exist. Keep this order when adding members.
    std::unique_ptr<CStyleSheetHandler> handler;
};

TEST(StyleSheetReader, UnitsAreMetresOnTheGround)
{
    // The scale at which a metre is 10 pixels on the display.
    CMap probe(nullptr, {TCompiled::MakeDataBase(KPointFormatMapUnits)}, 400, 300);
    // Solved from the display's own point size and not written as a constant, so the expected rate
    // of 10 does not depend on the resolution.
    const double tenPixels = 1000 / (10 * probe.PointsPerPixel() * 0.35277777777777776);
    for (const uint32_t format : {KPointFormatMapUnits, KPointFormat32ndMapUnits})
    {
        SCOPED_TRACE(format);
        THandlerProbe p(tenPixels, format);
        EXPECT_NEAR(p.handler->PixelsPerMetre(), 10, 1e-6);
        // 5 metres at 10 pixels per metre are 50. The result is the same for both point formats,
        // so the unit must not pick up the factor of the database's finer units.
        EXPECT_EQ(p.Convert("m", 5), 50);
    }
}

TEST(StyleSheetReader, UnitConversions)
{
    // "2m@5000_10m@200000" reaches the handler as the value 2 and the unit "m@5000_10m@200000": 2
    // metres at 1:5000 and 10 metres at 1:200000. Outside the two scales the nearer end holds, so
    // 1000 gives 2 and 400000 gives 10. Two equal scales leave no range to divide by, and a unit
    // with a missing or surplus part is refused.
    struct TCase
    {
        const char* unit;
        double value;
        double scale;
        // Metres (times pixels per metre) or a plain value.
        double metres;
        // Used where the result is not a length. Exactly one of metres and plain is a number in a
        // case that succeeds; the other is NAN, and both are NAN where an error is expected.
        // Heights end up as fractions of 255 and are held between 1/255 and 1.
        double plain;
        uint32_t code;
    } const cases[] = {
        {"m@5000_10m@200000", 2, 5000, 2, NAN, 0},
        {"m@5000_10m@200000", 2, 200000, 10, NAN, 0},
        {"m@5000_10m@200000", 2, 400000, 10, NAN, 0},
        {"m@5000_10m@200000", 2, 1000, 2, NAN, 0},
        {"m@1000_3m@1000", 1, 25000, NAN, NAN, KErrorDivideByZero},
        {"m@5000", 1, 25000, NAN, NAN, KInvalid},
        {"m@5000_10m@", 1, 25000, NAN, NAN, KInvalid},
        {"m@5000_10m@200000x", 1, 25000, NAN, NAN, KInvalid},
        {"m@5000_10@200000", 1, 25000, NAN, NAN, KInvalid},
        {"furlong", 1, 25000, NAN, NAN, KInvalid},
        {"ft-height", 1000, 25000, NAN, 25.0 / 255, 0},
        {"ft-height", 20000, 25000, NAN, 205.0 / 255, 0},
        {"ft-height", -5000, 25000, NAN, 1.0 / 255, 0},
        {"ft-height", 1e9, 25000, NAN, 1.0, 0},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.unit) + " at " + std::to_string(c.scale));
        THandlerProbe p(c.scale);
        double value = NAN;
        // The code is compared whole, unlike in the tests that compile a sheet: the conversion is
        // called outside a parse, so no line or column is added to it.
        EXPECT_EQ(ThrownCode([&] { value = p.Convert(c.unit, c.value); }), c.code);
        if (c.code != 0)
            continue;
        // NAN in plain selects the length check. Lengths in metres come out as whole pixels, cut
        // off and not rounded.
        if (std::isnan(c.plain))
            EXPECT_EQ(value, std::trunc(c.metres * p.handler->PixelsPerMetre()));
        else
            EXPECT_DOUBLE_EQ(value, c.plain);
    }
}

TEST(StyleSheetReader, DefinitionsAndMacros)
{
    // Repeated ids differ by kind: the first def with an id wins, while every macro with the id is
    // expanded in order, giving "a b". A parameter ~n~ is replaced by the call's attribute n; one
    // without a matching attribute stays as written, and a call with nothing but ref replaces
    // nothing, not even ~ref~. A macro has to be defined before it is called.
    struct TCase
    {
        const char* name;
        const char* body;
        uint32_t code;
        const char* layers;
        // Text expected under the id d, or null where the case does not check it.
        const char* namedText;
    } const cases[] = {
        {"the first def wins", "<defs><def id='d' string='one'/><def id='d' string='two'/></defs>", 0, "", "one"},
        {"both definitions expand",
         "<defs><macro id='m'><layer name='a'/></macro><macro id='m'><layer name='b'/></macro></defs>"
         "<macro ref='m'/>",
         0, "a b", nullptr},
        {"parameters replaced",
         "<defs><macro id='m'><layer name='~n~'/><def id='d' string='x~w~y'/></macro></defs>"
         "<macro ref='m' n='road' w='3'/>",
         0, "road", "x3y"},
        {"missing parameter left",
         "<defs><macro id='m'><layer name='~n~'/><def id='d' string='x~w~y'/></macro></defs>"
         "<macro ref='m' n='road'/>",
         0, "road", "x~w~y"},
        {"only ref: no replacement",
         "<defs><macro id='m'><def id='d' string='~ref~'/></macro></defs><macro ref='m'/>", 0, "", "~ref~"},
        {"macro inside a layer", "<defs><macro id='m'><line width='~w~'/></macro></defs>"
                                 "<layer name='a'><macro ref='m' w='4'/></layer>",
         0, "a", nullptr},
        {"call before definition", "<macro ref='m'/><defs><macro id='m'><layer/></macro></defs>", KInvalid, nullptr,
         nullptr},
        {"definition without id", "<defs><macro><layer/></macro></defs>", KInvalid, nullptr, nullptr},
        {"unknown macro", "<defs><macro id='m'/></defs><macro ref='n'/>", KInvalid, nullptr, nullptr},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TCompiled compiled(Sheet(c.body));
        // The expected side is not masked, so codes in this table must have no bits below the top
        // byte.
        EXPECT_EQ(compiled.code & 0xFF000000, c.code);
        if (c.code != 0 || compiled.code != 0)
            continue;
        EXPECT_EQ(compiled.LayerNames(), c.layers);
        if (c.namedText)
        {
            const CString* text = compiled.style->FindNamedText(CString("d"));
            // A failed ASSERT leaves the whole test function, so the remaining cases would not
            // run; here it prevents the null pointer from being read.
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->ToUtf8(), c.namedText);
        }
    }
    // The table checks names alone. This sheet shows that a macro called inside an open layer
    // changes that layer's own line, with ~w~ replaced by 4 before the width is read.
    const TCompiled line(
        Sheet("<defs><macro id='m'><line width='~w~'/></macro></defs><layer name='a'><macro ref='m' w='4'/></layer>"));
    ASSERT_EQ(line.code, 0u);
    EXPECT_DOUBLE_EQ(line.Base().line.width, 4);
}

TEST(StyleSheetElements, LinesShapesAndSymbols)
{
    struct TCase
    {
        const char* name;
        const char* layer;
        // Receives the base style of the layer. An ASSERT inside it ends that lambda only, so the
        // cases after it still run.
        std::function<void(const TLayerStyle&)> check;
    } const cases[] = {
        {"line width has a minimum of 1", "<line width='0.5'/>",
         [](const TLayerStyle& s) { EXPECT_DOUBLE_EQ(s.line.width, 1); }},
        {"highlight keeps a thin width", "<line width='4'/><highlight width='0.5' distance='50%'/>",
         [](const TLayerStyle& s) {
             ASSERT_TRUE(s.line.overlays);
             // An overlay is not raised to the minimum of 1 that applies to the line itself.
             EXPECT_DOUBLE_EQ(s.line.overlays->width, 0.5);
             // Percentages here are taken of the line's width: 50% of 4 is 2. The line element has
             // to come first in the layer.
             EXPECT_DOUBLE_EQ(s.line.overlays->distance, 2);
             EXPECT_EQ(s.line.overlays->centreLine, 0);
         }},
        {"dashes scale by the width", "<line width='10' dashArray='2,1'/>",
         [](const TLayerStyle& s) {
             ASSERT_TRUE(s.line.dashArray);
             // Dash lengths are multiples of the line width, so '2,1' on a width of 10 gives 20
             // and 10.
             EXPECT_EQ(s.line.dashArray->Lengths(), (std::vector<double>{20, 10}));
         }},
        {"dashes none keep the dashes", "<line width='10' dashArray='2,1'/><line dashArray='none'/>",
         [](const TLayerStyle& s) { EXPECT_EQ(s.line.dashArray->Lengths(), (std::vector<double>{20, 10})); }},
        {"centre line kept", "<line width='10' centerLineWidth='3' centerLine='white'/>",
         [](const TLayerStyle& s) {
             ASSERT_TRUE(s.line.overlays);
             // Highlights and centre lines share the overlay list, and this field tells them
             // apart: it is 0 for the highlight above.
             EXPECT_EQ(s.line.overlays->centreLine, 1);
             // A centre line of 3 on a line of 10 is kept; the next case shows that 4 on the same
             // line is dropped altogether.
             EXPECT_DOUBLE_EQ(s.line.overlays->width, 3);
         }},
        {"centre line too wide dropped", "<line width='10' centerLineWidth='4' centerLine='white'/>",
         [](const TLayerStyle& s) { EXPECT_FALSE(s.line.overlays); }},
        {"shape border gets a width", "<shape fill='red' border='black'/>",
         [](const TLayerStyle& s) { EXPECT_DOUBLE_EQ(s.polygonBorderWidth, 1); }},
        {"transparent border stays without width", "<shape border='none'/>",
         [](const TLayerStyle& s) { EXPECT_DOUBLE_EQ(s.polygonBorderWidth, 0); }},
        {"shape opacity", "<shape fill='#FF0000' opacity='0.5' smooth='yes' height='yes'/>",
         [](const TLayerStyle& s) {
             // Half of 255 is 127.5, which is rounded up to 128.
             EXPECT_EQ(s.polygonFill.color.Alpha(), 128u);
             EXPECT_EQ(s.flags & KLayerStyleSmoothPolygon, KLayerStyleSmoothPolygon);
             EXPECT_EQ(s.height, 1);
         }},
        {"one-way arrow interval", "<line width='6'/><oneWayArrow gap='2048' maxScale='100000' path='M0 0 L1 1'/>",
         [](const TLayerStyle& s) {
             // The interval follows the line width: a gap of 2048 on a line of 6 gives 12, twice
             // the width.
             EXPECT_DOUBLE_EQ(s.line.symbolInterval, 12);
             EXPECT_EQ(s.line.symbolFlags & KSymbolOneWayArrow, KSymbolOneWayArrow);
             EXPECT_TRUE(s.line.symbol);
         }},
        {"path symbol only below its maximum scale",
         "<line width='6'/><oneWayArrow maxScale='25000' path='M0 0 L1 1'/>",
         [](const TLayerStyle& s) { EXPECT_FALSE(s.line.symbol); }},
        {"repeated symbol replaces the arrow",
         "<line width='6'/><oneWayArrow path='M0 0 L1 1'/><repeatedSymbol path='M0 0 L2 2' isLabel='yes'/>",
         [](const TLayerStyle& s) {
             // A line has room for one repeated symbol. The later element takes the place of the
             // arrow and must clear its flag too, or the new symbol would be treated as a one-way
             // arrow.
             EXPECT_EQ(s.line.symbolFlags & KSymbolOneWayArrow, 0u);
             EXPECT_EQ(s.line.symbolFlags & KSymbolIsLabel, KSymbolIsLabel);
         }},
        {"bridge reset at its maximum scale", "<line width='6'/><bridge maxScale='25000' width='10'/>",
         [](const TLayerStyle& s) { EXPECT_DOUBLE_EQ(s.bridge.bridgeWidth, 0); }},
        {"bridge below its maximum scale",
         "<line width='6'/><bridge maxScale='25001' width='10' borderWidth='50%' endPath='M0 0 L0 1'/>",
         [](const TLayerStyle& s) {
             EXPECT_DOUBLE_EQ(s.bridge.bridgeWidth, 10);
             // Taken of the line's width, 50% of 6, and not of the bridge's own width, which would
             // give 5.
             EXPECT_DOUBLE_EQ(s.bridge.bridgeBorderWidth, 3);
             EXPECT_TRUE(s.bridge.endPathIcon);
         }},
        {"tunnel svg gives both mouths",
         "<line width='6'/><tunnel><svg width='4' height='4'><path d='M0 0 L4 4'/></svg></tunnel>",
         [](const TLayerStyle& s) {
             ASSERT_TRUE(s.tunnel.startSymbol);
             // The same object serves both ends, so the svg is not turned into two icons.
             EXPECT_EQ(s.tunnel.startSymbol, s.tunnel.endSymbol);
             EXPECT_NE(s.tunnel.startSymbol->AsBitmapIcon(), nullptr);
         }},
        {"symbols inside a highlight", "<line width='6'/><highlight width='2'><startSymbol maxScale='100000' path='M0 0 L1 1'/></highlight>",
         [](const TLayerStyle& s) {
             EXPECT_FALSE(s.line.startSymbol);
             // Inside a highlight the symbol belongs to the overlay, and the line's own start
             // symbol stays empty.
             EXPECT_TRUE(s.line.overlays->startSymbol);
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const TCompiled compiled(Sheet(std::string("<layer name='a'>") + c.layer + "</layer>"));
        ASSERT_EQ(compiled.code, 0u);
        c.check(compiled.Base());
    }
    // With zero units per line width the gap has nothing to be divided by, and the expected
    // outcome is an overflow error. The code is compared whole, so it carries no position.
    EXPECT_EQ(TCompiled(Sheet("<layer><line width='6'/><oneWayArrow unitsPerLineWidth='0'/></layer>")).code,
              uint32_t(KErrorOverflow));
}

TEST(StyleSheetElements, Labels)
{
    struct TCase
    {
        const char* name;
        const char* layer;
        // Label ranges include their minimum and exclude their maximum, so one range is tried at
        // 1000, where it is enabled, and at 50000, where it is not.
        double scale;
        std::function<void(const TLayerStyle&)> check;
    } const cases[] = {
        {"font 5.5 disabled", "<label font-size='5.5'/>", 25000,
         [](const TLayerStyle& s) {
             // The size limit lies between 5.5 and 6. A label that is too small is switched off,
             // and the layer then reports that it has no label.
             EXPECT_EQ(s.label.enabled, 0);
             EXPECT_EQ(s.hasLabel, 0);
         }},
        {"font 6 enabled", "<label font-size='6'/>", 25000,
         [](const TLayerStyle& s) {
             EXPECT_EQ(s.label.enabled, 1);
             EXPECT_EQ(s.hasLabel, 1);
         }},
        {"enabled at the minimum scale", "<label minScale='1000' maxScale='50000'/>", 1000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.enabled, 1); }},
        {"disabled at the maximum scale", "<label minScale='1000' maxScale='50000'/>", 50000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.enabled, 0); }},
        {"assumed upper case", "<label case='assume-upper'/>", 25000,
         [](const TLayerStyle& s) {
             // The text is taken to be in capitals already, so no case change is set and just the
             // baseline moves. Placed above the path, as in the next case, the baseline goes back
             // to 0.
             EXPECT_EQ(s.label.textCase, 0);
             EXPECT_EQ(s.label.baseline, 8);
         }},
        {"assumed upper above the path", "<label case='assume-upper' position='abovepath'/>", 25000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.baseline, 0); }},
        {"box format", "<label boxFill='white' boxRadius='3'/>", 25000,
         [](const TLayerStyle& s) {
             // The box is written into the label format as a style around the format in force,
             // here the root's 'name'. A radius without a fill makes no box, and the next case
             // keeps its format unchanged.
             EXPECT_EQ(s.label.labelFormat.ToUtf8(), "{[background-color:white;border-radius:3;}name{]}");
         }},
        {"box radius alone", "<label boxRadius='3' labelFormat='ref'/>", 25000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.labelFormat.ToUtf8(), "ref"); }},
        {"once yes", "<label once='yes'/>", 25000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.onceDistance, INT32_MAX); }},
        {"once no", "<label once='yes'/><label once='no'/>", 25000,
         [](const TLayerStyle& s) { EXPECT_EQ(s.label.next->onceDistance, 0); }},
        {"once 10", "<label once='10'/>", 25000, [](const TLayerStyle& s) { EXPECT_EQ(s.label.onceDistance, 10); }},
        {"third label replaces the extra one",
         "<label color='red'/><label color='blue'/><label color='green'/>", 25000,
         [](const TLayerStyle& s) {
             // The first label stays as it is. Blue became the extra label, and green then
             // replaced it, so the chain never grows beyond one extra entry.
             EXPECT_EQ(s.label.textColor, TColor(0xFF0000FF));
             ASSERT_TRUE(s.label.next);
             EXPECT_EQ(s.label.next->textColor, TColor(0xFF008000));
             EXPECT_FALSE(s.label.next->next);
         }},
        {"keywords and spacings",
         "<label font-size='20' letter-spacing='10%' wrapWidth='2em' align='right' shaping='force-left' "
         "abbreviate='no' condense='yes' glow='white' glowWidth='5%'/>",
         25000,
         [](const TLayerStyle& s) {
             // Relative lengths go by the font size of 20: 10% is 2, 2em is 40, and a glow width
             // of 5% is 1.
             EXPECT_DOUBLE_EQ(s.label.letterSpacing, 2);
             EXPECT_DOUBLE_EQ(s.label.wrapWidth, 40);
             EXPECT_EQ(s.label.alignment, 4);
             EXPECT_EQ(s.label.direction, 2);
             // The whole set is compared, so abbreviate='no' must not leave a flag of its own. The
             // wrap flag comes from giving a wrapWidth.
             EXPECT_EQ(s.label.flags, uint32_t(KLabelCondense | KLabelWrap));
             EXPECT_DOUBLE_EQ(s.label.glowWidth, 1);
         }},
        {"bridge label copies the layer's", "<label color='red'/><line width='4'/><bridge><label maxScale='1'/></bridge>",
         25000,
         [](const TLayerStyle& s) {
             ASSERT_TRUE(s.bridge.label);
             // The bridge label starts as a copy of the layer's label, so it is red without saying
             // so. Its maxScale of 1 then disables the copy and leaves the layer's label enabled.
             EXPECT_EQ(s.bridge.label->textColor, TColor(0xFF0000FF));
             EXPECT_EQ(s.bridge.label->enabled, 0);
             EXPECT_EQ(s.label.enabled, 1);
         }},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The root sets labelFormat='name', because the box case needs a format to wrap.
        const TCompiled compiled(
            "<GaldrimonStyleSheet labelFormat='name'><layer name='a'>" + std::string(c.layer) +
                "</layer></GaldrimonStyleSheet>",
            c.scale);
        ASSERT_EQ(compiled.code, 0u);
        c.check(compiled.Base());
    }
}

TEST(StyleSheetElements, LabelRangeInheritedByConditions)
{
    const TCompiled compiled(
        Sheet("<layer><label minScale='1000' maxScale='50000'/><condition exp='Type=1'><label color='red'/>"
              "</condition></layer>"),
        50000);
    ASSERT_EQ(compiled.code, 0u);
    // The condition's label changes the colour alone, yet it stays disabled at 50000: the range
    // was inherited along with the rest of the label.
    EXPECT_EQ(compiled.style->layers[0]->conditionalStyles[0]->style.label.enabled, 0);
}

TEST(StyleSheetElements, Icons)
{
    const TCompiled compiled(
        Sheet("<layer name='a'><icon text='P' id='parking' font-size='14'/></layer>"
              "<layer name='b'><icon ref='parking' canOverlap='yes' color='blue'/></layer>"
              "<layer name='c'><icon id='dot' width='8'><svg><circle r='4'/></svg></icon></layer>"
              "<layer name='d'><icon text='X' color='red'/></layer>"));
    ASSERT_EQ(compiled.code, 0u);
    const CMapStyle& style = *compiled.style;
    auto* text = dynamic_cast<CTextIcon*>(style.layers[0]->baseStyle.icon.get());
    ASSERT_NE(text, nullptr);
    // Black is the colour of a text icon that names none. Layer b refers to this same icon with
    // color='blue', and the shared icon must not be recoloured by it.
    EXPECT_EQ(text->Color(), TColor(0xFF000000));
    EXPECT_EQ(text->name.ToUtf8(), "parking");
    EXPECT_EQ(style.layers[1]->baseStyle.icon.get(), text);
    // Overlapping is kept in the layer's style and not in the icon, so layers that share an icon
    // can differ in it.
    EXPECT_EQ(style.layers[1]->baseStyle.canOverlap, 1);
    // The icon pointer is tested first so that a missing icon fails the next assertion and is not
    // dereferenced.
    CBitmapIcon* bitmap = style.layers[2]->baseStyle.icon ? style.layers[2]->baseStyle.icon->AsBitmapIcon() : nullptr;
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(bitmap->HasSvgText());
    EXPECT_EQ(bitmap->name.ToUtf8(), "dot");
    auto* red = dynamic_cast<CTextIcon*>(style.layers[3]->baseStyle.icon.get());
    ASSERT_NE(red, nullptr);
    EXPECT_EQ(red->Color(), TColor(0xFF0000FF));
}

// An icon's svg is drawn by the SVG interpreter: sizes, viewBox, paints and the hot spot.
TEST(StyleSheetElements, IconsFromSvgAreDrawn)
{
    // The viewBox of 20 by 20 is drawn into 10 by 10 pixels, so everything is halved: the red
    // rectangle fills rows 0 to 4 and the blue one rows 5 to 9. The gradient has a single stop and
    // is therefore plain blue.
    const TCompiled compiled(
        Sheet("<layer name='a'><icon id='square' width='10' height='10' hotSpotX='50%' hotSpotY='100%'>"
              "<svg viewBox='0 0 20 20'>"
              "<defs><linearGradient id='blue'><stop offset='0' stop-color='#0000FF'/></linearGradient></defs>"
              "<rect width='20' height='10' fill='#FF0000'/><rect y='10' width='20' height='10' fill='url(#blue)'/>"
              "</svg></icon></layer>"));
    ASSERT_EQ(compiled.code, 0u);
    CIcon& icon = *compiled.Base().icon;
    ASSERT_TRUE(icon.Usable());
    const std::shared_ptr<CBitmap> bitmap = icon.Bitmap();
    ASSERT_NE(bitmap, nullptr);
    ASSERT_EQ(bitmap->Width(), 10);
    ASSERT_EQ(bitmap->Height(), 10);
    // Bounds are measured from the hot spot. 50% and 100% of 10 put it at (5, 10), so the left
    // edge is 0 - 5 and the top is 0 - 10.
    EXPECT_EQ(icon.Bounds(), TRect(-5, -10, 5, 0));
    // Pixels are stored alpha, blue, green, red.
    auto pixel = [&](int32_t x, int32_t y) {
        const uint8_t* p = bitmap->Row(y) + 4 * x;
        return TColor::FromRgba(p[3], p[2], p[1], p[0]);
    };
    EXPECT_EQ(pixel(5, 2), TColor::FromRgba(255, 0, 0, 255));
    EXPECT_EQ(pixel(5, 7), TColor::FromRgba(0, 0, 255, 255));
}

TEST(StyleSheetReader, PaintServers)
{
    const TCompiled compiled(
        Sheet("<defs><hachure id='h' color='red' width='2' interval='6' angle='90'/>"
              "<linearGradient id='g'><stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>"
              "</linearGradient></defs>"
              "<layer name='a'><shape fill='url(#h)'/></layer><layer name='b'><line width='3' fill='url(#g)'/></layer>"
              "<layer name='c'><hachure color='blue'/></layer><layer name='d'><pattern icon='none'/></layer>"));
    ASSERT_EQ(compiled.code, 0u);
    const CMapStyle& style = *compiled.style;
    // The two definitions come first, in document order, followed by the hachure written inside
    // layer c. A pattern with icon='none' adds no server.
    ASSERT_EQ(style.paintServers.size(), 3u);
    // The fill refers to the same object as the list, so the address is compared.
    EXPECT_EQ(style.layers[0]->baseStyle.polygonFill.paintServer, style.paintServers[0].second);
    ASSERT_NE(style.paintServers[0].second->Hachure(), nullptr);
    EXPECT_DOUBLE_EQ(style.paintServers[0].second->Hachure()->spacing, 6);
    EXPECT_EQ(style.layers[1]->baseStyle.line.fill.paintServer, style.paintServers[1].second);
    // Outside definitions a hachure fills the current style.
    EXPECT_EQ(style.layers[2]->baseStyle.polygonFill.paintServer, style.paintServers[2].second);
    EXPECT_FALSE(style.layers[3]->baseStyle.polygonFill.paintServer);
}

// Gradients are laid out in a box of 256 pixels (plain numbers are its pixels, percentages
// its size), and "url(#id)" finds the latest paint server of that id.
TEST(StyleSheetReader, GradientsInA256PixelBox)
{
    // The ~ in each gradient stands for the shared stops, white at 0 and black at 1. Red therefore
    // falls from 255 to 0 along the axis. With x2='50%' the axis is 128 pixels long, so x = 63 is
    // about halfway, at 128; beyond the end, as at x = 200 with x2='128', the last colour holds.
    struct TCase
    {
        const char* gradient;
        int32_t x, y;
        // The red level expected there, give or take 3.
        int32_t red;
    } const cases[] = {
        {"<linearGradient id='g'>~</linearGradient>", 0, 0, 255},
        {"<linearGradient id='g'>~</linearGradient>", 255, 0, 0},
        {"<linearGradient id='g'>~</linearGradient>", 127, 40, 128},
        {"<linearGradient id='g' x2='128'>~</linearGradient>", 200, 0, 0},
        {"<linearGradient id='g' x2='50%'>~</linearGradient>", 63, 0, 128},
        {"<linearGradient id='g' x1='0' y1='0' x2='0' y2='100%'>~</linearGradient>", 200, 0, 255},
        {"<radialGradient id='g'>~</radialGradient>", 127, 127, 255},
        {"<radialGradient id='g'>~</radialGradient>", 0, 127, 0},
        {"<radialGradient id='g' r='64'>~</radialGradient>", 127 + 64, 127, 0},
    };
    const std::string stops = "<stop offset='0' stop-color='white'/><stop offset='1' stop-color='black'/>";
    for (const TCase& c : cases)
    {
        std::string gradient = c.gradient;
        gradient.replace(gradient.find('~'), 1, stops);
        SCOPED_TRACE(gradient);
        // An earlier server of the same id is not the one used.
        const TCompiled compiled(Sheet("<defs><hachure id='g' color='red'/>" + gradient +
                                       "</defs><layer name='a'><shape fill='url(#g)'/></layer>"));
        ASSERT_EQ(compiled.code, 0u);
        const std::shared_ptr<CPaintServer>& server = compiled.Base().polygonFill.paintServer;
        ASSERT_NE(server, nullptr);
        // The hachure with the same id was defined earlier, so finding one here would mean that
        // the first match was used and not the latest.
        ASSERT_EQ(server->Hachure(), nullptr);
        TColor colour;
        server->GetColor(colour, c.x, c.y);
        // The tolerance covers rounding and the fact that pixel 127 is not exactly in the middle
        // of 256.
        EXPECT_NEAR(int32_t(colour.Red()), c.red, 3);
    }
}

TEST(StyleSheetHandler, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    // Passes a way to compile a text and get its code, and the root tags to put around the nested
    // elements, so the nesting is tried inside a proper style sheet.
    Galdrimon::Test::ExpectDeepXmlRefused([](const std::string& text) { return TCompiled(text).code; },
                               "<GaldrimonStyleSheet>", "</GaldrimonStyleSheet>");
}

} // namespace
} // namespace Galdrimon
