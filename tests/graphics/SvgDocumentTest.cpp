#include "TestTypefaceSource.h"
#include "ThrownCode.h"
#include "DeepXml.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "graphics/BitmapIcon.h"
#include "graphics/ColorGraphicsContext.h"
#include "graphics/SvgGradient.h"
#include "graphics/SvgInterpreter.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Galdrimon
{
namespace
{

struct TRgba
{
    int32_t r, g, b, a;
};

// A pixel of a 32-bit bitmap, premultiplied as stored.
TRgba PixelAt(const CBitmap& bitmap, int32_t x, int32_t y)
{
    const uint8_t* p = bitmap.Row(y) + x * 4;
    return TRgba{p[3], p[2], p[1], p[0]};
}

std::unique_ptr<CBitmap> Render(const std::string& svg, int32_t width = 0, int32_t height = 0,
                                TXmlErrorLocation* location = nullptr,
                                std::shared_ptr<CDrawingResources> engine = nullptr)
{
    CSvgXmlHandler handler(engine ? engine : CDrawingResources::CreateShared(), width, height);
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    return CreateBitmapFromSvg(handler, stream, nullptr, location);
}

// Drawing resources whose typeface source has DejaVu Sans.
std::shared_ptr<CDrawingResources> EngineWithFonts()
{
    static const auto source = std::make_shared<Galdrimon::Test::CTestTypefaceSource>(
        std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    auto engine = CDrawingResources::CreateShared();
    engine->SetTypefaceSource(source.get());
    return engine;
}

bool IsRed(const CBitmap& bitmap, int32_t x, int32_t y)
{
    const TRgba p = PixelAt(bitmap, x, y);
    return p.a == 255 && p.r == 255 && p.g == 0 && p.b == 0;
}

bool IsClear(const CBitmap& bitmap, int32_t x, int32_t y)
{
    return PixelAt(bitmap, x, y).a == 0;
}

TEST(SvgDocument, PixelSizeAndFailures)
{
    struct TCase
    {
        const char* svg;
        int32_t width, height;
        int32_t expectedWidth, expectedHeight; // 0: no bitmap, -1: none without an error
    } const cases[] = {
        {"<svg width='100' height='50'/>", 200, 0, 200, 100},
        {"<svg width='100' height='50'/>", 0, 25, 50, 25},
        {"<svg width='100' height='50' viewBox='0 0 10 10'/>", 0, 0, 100, 50},
        {"<svg/>", 0, 0, 64, 64},
        {"<svg width='1in' height='2em'/>", 0, 0, 72, 32},
        {"<doc><skipped/><svg width='4' height='3'/></doc>", 0, 0, 4, 3},
        {"<doc/>", 0, 0, -1, -1},
        {"<svg viewBox='0 0 10'/>", 0, 0, 0, 0},
        {"<svg viewBox='0,,0 10 10'/>", 0, 0, 0, 0},
        {"<svg x='10%'/>", 0, 0, 0, 0},
        {"<svg width='-1'/>", 0, 0, 0, 0},
        {"<svg width='0' height='10'/>", 10, 0, 0, 0},
        {"<svg width='9ft'/>", 0, 0, 0, 0},
        {"<svg><ellipse rx='2' ry='-1'/></svg>", 0, 0, 0, 0},
        {"<svg><ellipse rx='0' ry='-1'/></svg>", 0, 0, 64, 64},
        {"<svg><rect width='2' height='2' rx='-1'/></svg>", 0, 0, 0, 0},
        {"<svg><circle r='-1'/></svg>", 0, 0, 0, 0},
        {"<svg><stop/></svg>", 0, 0, 0, 0},
        {"<svg><linearGradient><radialGradient/></linearGradient></svg>", 0, 0, 0, 0},
        {"<svg><path d='M0 0 z 5 5'/></svg>", 0, 0, 0, 0},
        {"<svg><rect width='1' height='1' transform='translate(1),scale(2)'/></svg>", 0, 0, 0, 0},
        {"<svg><rect width='4' height='4'/>", 0, 0, 0, 0}, // not well-formed
        {"<svg width='100000' height='1'/>", 0, 0, 0, 0},
        {"<svg width='10000' height='10000'/>", 0, 0, 0, 0},
        {"<svg width='16384' height='1'/>", 0, 0, 16384, 1},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.svg);
        TXmlErrorLocation location;
        const std::unique_ptr<CBitmap> bitmap = Render(c.svg, c.width, c.height, &location);
        if (c.expectedWidth <= 0)
        {
            EXPECT_EQ(bitmap, nullptr);
            EXPECT_EQ(location.line, c.expectedWidth == 0 ? 1 : -1);
            EXPECT_GE(location.column, c.expectedWidth);
        }
        else
        {
            ASSERT_NE(bitmap, nullptr);
            EXPECT_EQ(bitmap->Width(), c.expectedWidth);
            EXPECT_EQ(bitmap->Height(), c.expectedHeight);
            EXPECT_EQ(location.line, -1);
        }
    }
}

TEST(SvgDocument, ViewportsAndShapesLandWhereSvgPutsThem)
{
    // The viewBox is stretched: x by 10, y by 5.
    auto stretched = Render("<svg width='100' height='50' viewBox='0 0 10 10'>"
                            "<rect x='1' y='1' width='1' height='1' fill='red'/></svg>");
    ASSERT_NE(stretched, nullptr);
    EXPECT_TRUE(IsRed(*stretched, 10, 5));
    EXPECT_TRUE(IsRed(*stretched, 19, 9));
    EXPECT_TRUE(IsClear(*stretched, 20, 9));
    EXPECT_TRUE(IsClear(*stretched, 19, 10));

    // A requested size scales the drawing in both axes.
    auto scaled = Render("<svg width='100' height='50'><rect x='10' y='10' width='10' height='10' fill='red'/></svg>",
                         200, 0);
    ASSERT_NE(scaled, nullptr);
    EXPECT_TRUE(IsRed(*scaled, 20, 20));
    EXPECT_TRUE(IsRed(*scaled, 39, 39));
    EXPECT_TRUE(IsClear(*scaled, 40, 39));

    // A rectangle's corner goes to whole units; a circle's centre keeps its fraction.
    auto corner = Render("<svg width='10' height='10'><rect x='0.5' y='0' width='4' height='4' fill='red'/></svg>");
    ASSERT_NE(corner, nullptr);
    EXPECT_TRUE(IsClear(*corner, 0, 1));
    EXPECT_TRUE(IsRed(*corner, 1, 1));
    EXPECT_TRUE(IsRed(*corner, 4, 1));

    // A nested svg element moves its content to (+x, +y).
    auto nested = Render("<svg width='20' height='20'><svg x='10' y='5' width='10' height='10'>"
                         "<rect width='2' height='2' fill='red'/></svg></svg>");
    ASSERT_NE(nested, nullptr);
    EXPECT_TRUE(IsRed(*nested, 10, 5));
    EXPECT_TRUE(IsRed(*nested, 11, 6));
    EXPECT_TRUE(IsClear(*nested, 9, 5));
    EXPECT_TRUE(IsClear(*nested, 0, 0));

    // Shapes inside elements outside the vocabulary are drawn; rx 50 on 20 x 10 makes
    // radii 10 and 5 (an ellipse); rx 5 alone rounds each corner by 5.
    auto ellipse = Render("<svg width='20' height='10'><defs><rect width='20' height='10' rx='50' fill='red'/>"
                          "</defs></svg>");
    auto rounded = Render("<svg width='20' height='10'><rect width='20' height='10' rx='5' fill='red'/></svg>");
    ASSERT_NE(ellipse, nullptr);
    ASSERT_NE(rounded, nullptr);
    EXPECT_LT(PixelAt(*ellipse, 2, 1).a, 128);
    EXPECT_TRUE(IsRed(*rounded, 2, 1));
    EXPECT_TRUE(IsRed(*ellipse, 10, 5));
}

TEST(SvgDocument, DrawnIntoACallersContextAndThroughATransform)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 10, 10);
    CSvgXmlHandler handler(nullptr, 0, 0);
    auto draw = [&](const std::string& svg, const TTransform* transform) {
        TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
        return handler.DrawSvg(stream, transform, context);
    };
    EXPECT_EQ(draw("<svg width='5' height='5'><rect width='5' height='5' fill='red'/></svg>", nullptr), 0);
    EXPECT_TRUE(IsRed(*context.Bitmap(), 4, 4));
    EXPECT_TRUE(IsClear(*context.Bitmap(), 5, 5));

    // A failure comes back in the reader's XML form with its line; what was drawn stays.
    const int32_t code = draw("<svg width='10' height='10'>\n<rect x='6' width='2' height='2' fill='red'/>\n"
                              "<rect rx='-1' width='1' height='1'/></svg>",
                              nullptr);
    EXPECT_GE(uint32_t(code), uint32_t(KErrorXmlBase));
    EXPECT_EQ(code & 0xFFFF, 3);
    EXPECT_TRUE(IsRed(*context.Bitmap(), 6, 0));

    // The extra transform turns the finished picture about the centre of its pixels: a
    // quarter turn takes the top-left quarter to another corner.
    TTransform quarter;
    quarter.Rotate(1.5707963267948966);
    CSvgXmlHandler turning(nullptr, 0, 0);
    const std::string svg = "<svg width='10' height='10'><rect width='5' height='5' fill='red'/></svg>";
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    const auto turned = CreateBitmapFromSvg(turning, stream, &quarter, nullptr);
    ASSERT_NE(turned, nullptr);
    EXPECT_TRUE(IsClear(*turned, 2, 2));
    EXPECT_EQ(IsRed(*turned, 7, 2) + IsRed(*turned, 2, 7), 1);
    EXPECT_TRUE(IsClear(*turned, 7, 7));
}

TEST(SvgDocument, OpacityPaintsAndGradients)
{
    // Two overlapping opaque shapes in a group at opacity 0.5: the overlap is no darker.
    auto group = Render("<svg width='30' height='10'><g opacity='0.5'>"
                        "<rect width='20' height='10' fill='red'/><rect x='10' width='20' height='10' fill='red'/>"
                        "</g></svg>");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(PixelAt(*group, 5, 5).a, 128);
    EXPECT_EQ(PixelAt(*group, 15, 5).a, 128);
    EXPECT_EQ(PixelAt(*group, 25, 5).a, 128);

    // A gradient defined later is not found: opaque black. fill none leaves the stroke.
    auto later = Render("<svg width='10' height='10'><rect width='10' height='10' fill='url(#g)'/>"
                        "<linearGradient id='g'><stop stop-color='red'/></linearGradient></svg>");
    ASSERT_NE(later, nullptr);
    const TRgba black = PixelAt(*later, 5, 5);
    EXPECT_EQ(black.a, 255);
    EXPECT_EQ(black.r + black.g + black.b, 0);

    // A gradient in box units (the default) on a path spans the path's own box, not a
    // box of zero size; the child's fill replaces the group's fill opacity.
    auto onPath = Render("<svg width='40' height='10'><linearGradient id='g'>"
                         "<stop offset='0' stop-color='red'/><stop offset='100%' stop-color='blue'/></linearGradient>"
                         "<g fill-opacity='0.5'><path d='M10 0 h20 v10 h-20 z' fill='url(#g)'/></g></svg>");
    ASSERT_NE(onPath, nullptr);
    const TRgba left = PixelAt(*onPath, 10, 5), right = PixelAt(*onPath, 29, 5);
    EXPECT_GT(left.r, 200);
    EXPECT_LT(left.b, 40);
    EXPECT_GT(right.b, 200);
    EXPECT_LT(right.r, 40);
    EXPECT_TRUE(IsClear(*onPath, 5, 5));
}

// Nested groups, each drawing at two opposite corners of the picture, so that each layer
// covers the whole picture.
std::string NestedOpacityGroups(int32_t depth, int32_t side)
{
    const std::string size = std::to_string(side), far = std::to_string(side - 1);
    std::string svg = "<svg width='" + size + "' height='" + size + "'>";
    for (int32_t i = 0; i < depth; i++)
        svg += "<g opacity='0.5'><rect width='1' height='1' fill='red'/><rect x='" + far + "' y='" + far +
               "' width='1' height='1' fill='red'/>";
    for (int32_t i = 0; i < depth; i++)
        svg += "</g>";
    return svg + "</svg>";
}

int32_t DrawnCode(const std::string& svg, int32_t side, size_t layerBudget = KSvgLayerBudget)
{
    C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), side, side);
    CSvgXmlHandler handler(CDrawingResources::CreateShared(), side, side);
    handler.SetLayerBudget(layerBudget);
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    return handler.DrawSvg(stream, nullptr, context);
}

// A group's layer covers what the group draws, not the whole picture: forty nested groups
// around a small square in a picture of 1000 x 1000 pixels take a few kilobytes of layers,
// where layers of the picture's size would take 160 MB. A gradient drawn through a layer
// keeps its place in the picture.
TEST(SvgDocument, OpacityLayersCoverWhatTheirGroupsDraw)
{
    std::string svg = "<svg width='1000' height='1000'><linearGradient id='g'><stop offset='0' stop-color='red'/>"
                      "<stop offset='100%' stop-color='blue'/></linearGradient>";
    for (int i = 0; i < 40; i++)
        svg += "<g opacity='0.99'>";
    svg += "<rect x='600' y='500' width='40' height='10' fill='url(#g)'/>";
    for (int i = 0; i < 40; i++)
        svg += "</g>";
    svg += "<g opacity='0.5'><rect x='10' y='10' width='20' height='20' fill='red'/>"
           "<rect x='900' y='900' width='20' height='20' fill='red'/></g></svg>";
    const auto bitmap = Render(svg);
    ASSERT_NE(bitmap, nullptr);
    const TRgba left = PixelAt(*bitmap, 600, 505), right = PixelAt(*bitmap, 639, 505);
    EXPECT_GT(left.a, 100);
    EXPECT_GT(left.r, 2 * left.b);
    EXPECT_GT(right.b, 2 * right.r);
    EXPECT_TRUE(IsClear(*bitmap, 599, 505));
    EXPECT_TRUE(IsClear(*bitmap, 640, 505));
    // A layer that grows to take in a second shape keeps the first.
    EXPECT_EQ(PixelAt(*bitmap, 15, 15).a, 128);
    EXPECT_EQ(PixelAt(*bitmap, 915, 915).a, 128);
    EXPECT_TRUE(IsClear(*bitmap, 500, 100));
}

// Layers alive at once take at most the budget: nested groups that each draw over a picture
// of 64 x 64 pixels (16 KiB a layer) are refused with 2 at the fifth with a budget of 64 KiB
// (each used to take 16 KiB more, without end).
TEST(SvgDocument, OpacityLayersBeyondTheBudgetAreRefused)
{
    EXPECT_EQ(DrawnCode(NestedOpacityGroups(4, 64), 64, 65536), 0);
    EXPECT_EQ(DrawnCode(NestedOpacityGroups(5, 64), 64, 65536), int32_t(KErrorNoMemory));
}

// Lines far longer than the picture, drawn so wide that every dash reaches into it, end the
// document with 17 once a stroke has made the most dashes it may (they made billions of
// dashes before, each drawn over the whole picture), while a dashed outline of the picture
// is drawn.
TEST(SvgDocument, DashesOfWideLinesFarOutsideAreBounded)
{
    const struct
    {
        const char* svg;
        int32_t code;
    } cases[] = {
        {"<svg width='64' height='26'><rect x='2' y='2' width='60' height='22' fill='none' stroke='red' "
         "stroke-dasharray='1 1'/></svg>",
         0},
        {"<svg width='64' height='26'><path d='M0 0 A 1e9 1e9 0 1 1 1 0' fill='none' stroke='black' "
         "stroke-width='1e9' stroke-linecap='round' stroke-dasharray='0.01 0.01'/></svg>",
         int32_t(KErrorOverflow)},
        {"<svg width='64' height='26'><ellipse rx='3e9' ry='1' fill='red' stroke='black' stroke-width='1e9' "
         "stroke-dasharray='0.5'/></svg>",
         int32_t(KErrorOverflow)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.svg);
        EXPECT_EQ(DrawnCode(c.svg, 64), c.code);
    }
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// 2,000 nested groups over 1000 x 1000 pixels (8 GB of layers of the picture's size) end
// with 2 at the 34th, the default budget of 128 MiB, well within a gigabyte of address
// space: the operating system's limit is set in a child process, which also checks that it
// never held more than 400 MB (running into the limit would end with 2 as well, from the
// failed allocation, but at the limit). A guard on the nesting depth of XML would end them
// with 10 before any layer.
TEST(SvgDocument, DeeplyNestedOpacityGroupsEndInBoundedMemory)
{
    const std::string svg = NestedOpacityGroups(2000, 1000);
    auto drawWithinAGigabyte = [&svg] {
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = 1000000000;
        setrlimit(RLIMIT_AS, &limit);
        const int32_t code = DrawnCode(svg, 1000);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const bool bounded = usage.ru_maxrss < 400000; // kilobytes
        std::_Exit((code == int32_t(KErrorNoMemory) || code == int32_t(KErrorCorrupt)) && bounded ? 0 : 1);
    };
    EXPECT_EXIT(drawWithinAGigabyte(), ::testing::ExitedWithCode(0), "");
}
#endif

// Attributes of a start tag given as name and value pairs.
class TListAttributes : public Sax::MAttributes
{
public:
    TListAttributes(std::initializer_list<std::pair<const char16_t*, const char16_t*>> list) : m_list(list) {}
    int Count() const override { return int(m_list.size()); }
    TText Uri(int) const override { return TText(); }
    TText LocalName(int) const override { return TText(); }
    TText QualifiedName(int index) const override { return TText(m_list[size_t(index)].first); }
    TText Value(int index) const override { return TText(m_list[size_t(index)].second); }

private:
    std::vector<std::pair<const char16_t*, const char16_t*>> m_list;
};

TEST(SvgGradient, StopsRangesAndPaints)
{
    TSvgGradient ramp(TListAttributes{{u"id", u"heights"}, {u"spreadMethod", u"reflect"}}, TSvgGradient::KRamp);
    const Svg::TLengthParser parser = Svg::TLengthParser::SvgDefault();
    ramp.AddStop(TListAttributes{{u"offset", u"50%"}, {u"stop-color", u"blue"}}, parser);
    ramp.AddStop(TListAttributes{{u"offset", u"2"}, {u"style", u"stop-color:red;stop-opacity:0.5"}}, parser);
    ramp.AddStop(TListAttributes{}, parser);
    ramp.ReadRampAttributes(TListAttributes{{u"start", u"1000ft-height"}, {u"end", u"30"}, {u"color", u"lime"},
                                            {u"range-opacity", u"0.5"}});
    ASSERT_EQ(ramp.stops.size(), 3u);
    EXPECT_DOUBLE_EQ(ramp.stops[0].offset, 0.5);
    EXPECT_DOUBLE_EQ(ramp.stops[1].offset, 2); // held to 0..1 only when the table is made
    EXPECT_EQ(ramp.stops[1].color.value, 0x800000FFu);
    EXPECT_EQ(ramp.stops[2].color.value, 0xFF000000u);
    ASSERT_EQ(ramp.colorRanges.size(), 1u);
    EXPECT_EQ(ramp.colorRanges[0].start, 25);
    EXPECT_EQ(ramp.colorRanges[0].end, 30);
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { ramp.ReadRampAttributes(TListAttributes{{u"start", u"5ft"}}); }),
              uint32_t(KErrorCorrupt));

    const std::shared_ptr<CPaintServer> server = ramp.CreatePaintServer(parser, TSvgBox(), 0, 0, nullptr, nullptr);
    ASSERT_TRUE(dynamic_cast<CRampGradient*>(server.get()));
    EXPECT_EQ(server->name, CString("heights"));
    EXPECT_EQ(static_cast<CRampGradient&>(*server).spread, KSpreadReflect);
    const TColor* table = server->GradientColors();
    EXPECT_EQ(table[0].value, 0xFFFF0000u);
    // Blue up to the first stop, then towards the half-opaque red at the end; the range
    // puts half-opaque lime (premultiplied) into entries 25 to 29.
    EXPECT_EQ(table[25].value, 0x80008000u);
    EXPECT_EQ(table[29].value, 0x80008000u);
    EXPECT_EQ(table[30].value, 0xFFFF0000u);
    EXPECT_EQ(table[255].Alpha(), 129u);
    EXPECT_GT(table[255].Red(), 120u);

    // Paints: a named server by its name, else the state's gradients, else a colour.
    const std::vector<std::shared_ptr<CPaintServer>> named = {server};
    EXPECT_EQ(ParsePaint(CString("url(#heights)"), &named, nullptr).paintServer, server);
    const TPaint missing = ParsePaint(CString("url(#other)"), &named, nullptr);
    EXPECT_EQ(missing.paintServer, nullptr);
    EXPECT_EQ(missing.color.value, 0xFF000000u);
    EXPECT_EQ(ParsePaint(CString("red"), &named, nullptr).color.value, 0xFF0000FFu);
}

TEST(SvgGraphicsState, PresentationAttributes)
{
    TSvgGraphicsState group(nullptr, nullptr, Svg::TLengthParser::SvgDefault());
    group.ApplyPresentationAttributes(TListAttributes{{u"stroke-dasharray", u"4 2"}, {u"stroke-linecap", u"round"},
                                                      {u"fill-opacity", u"0.5"}, {u"font-size", u"20"}},
                                      TSvgBox());
    EXPECT_EQ(group.fill.color.value, 0x80000000u);
    EXPECT_DOUBLE_EQ(group.lengthParser.em, 20);
    EXPECT_DOUBLE_EQ(group.lengthParser.ex, 5);

    const std::unique_ptr<TSvgGraphicsState> child = group.MakeChild();
    child->ApplyPresentationAttributes(
        TListAttributes{{u"style", u"stroke-width:2;stroke-miterlimit:0.5"}, {u"stroke-width", u"3"},
                        {u"stroke-linecap", u"pointed"}, {u"stroke-dasharray", u"none"}, {u"fill", u"red"},
                        {u"stroke", u"blue"}, {u"stroke-opacity", u"50%"}, {u"stroke-linejoin", u"bevel"}},
        TSvgBox());
    EXPECT_DOUBLE_EQ(child->strokeStyle.lineWidth, 3);
    EXPECT_DOUBLE_EQ(child->strokeStyle.miterLimit, 1.0);
    EXPECT_EQ(child->strokeStyle.cap, KStrokeCapRound);
    EXPECT_EQ(child->strokeStyle.join, KStrokeJoinBevel);
    ASSERT_NE(child->strokeStyle.dashArray, nullptr);
    EXPECT_EQ(child->strokeStyle.dashArray->Size(), 2u);
    EXPECT_EQ(child->fill.color.value, 0xFF0000FFu); // the child's colour replaces the opacity
    EXPECT_EQ(child->stroke.color.value, 0x80FF0000u);
    EXPECT_DOUBLE_EQ(child->font.size, 12); // fonts are not inherited
    EXPECT_EQ(child->opacity, 255);

    // Percentages of the viewport width only where the parser allows them.
    TSvgGraphicsState inner(nullptr, nullptr, Svg::TLengthParser::SvgDefault());
    inner.viewportWidth = 200;
    EXPECT_EQ(Galdrimon::Test::ThrownCode(
                  [&] { inner.ApplyPresentationAttributes(TListAttributes{{u"stroke-width", u"5%"}}, TSvgBox()); }),
              uint32_t(KErrorCorrupt));
    inner.lengthParser.percentagesAllowed = true;
    inner.ApplyPresentationAttributes(TListAttributes{{u"stroke-width", u"5%"}}, TSvgBox());
    EXPECT_DOUBLE_EQ(inner.strokeStyle.lineWidth, 10);
}

TEST(SvgDocument, TextFontsAreNotInherited)
{
    const auto engine = EngineWithFonts();
    auto inkWidth = [&](const std::string& body) {
        auto bitmap = Render("<svg width='100' height='40'>" + body + "</svg>", 0, 0, nullptr, engine);
        EXPECT_NE(bitmap, nullptr);
        int32_t minX = 1000, maxX = -1;
        for (int32_t y = 0; bitmap && y < bitmap->Height(); y++)
            for (int32_t x = 0; x < bitmap->Width(); x++)
                if (PixelAt(*bitmap, x, y).a > 64)
                {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                }
        return std::pair<int32_t, int32_t>(minX, maxX);
    };
    const auto plain = inkWidth("<text x='10' y='30'>MM</text>");
    const auto inGroup = inkWidth("<g font-size='24'><text x='10' y='30'>MM</text></g>");
    const auto own = inkWidth("<text x='10' y='30' font-size='24'>MM</text>");
    EXPECT_EQ(plain, inGroup);
    EXPECT_GT(own.second - own.first, plain.second - plain.first + 8);
    EXPECT_NEAR(plain.first, 10, 2);

    // Each of the first characters at its own x, the rest run on after the last.
    const auto placed = inkWidth("<text x='10 60' y='30'>MMM</text>");
    EXPECT_NEAR(placed.first, 10, 2);
    EXPECT_GT(placed.second, 60 + (plain.second - plain.first));
    // A scale without an inverse fails the document.
    EXPECT_EQ(Render("<svg><text transform='scale(0 1)'>M</text></svg>", 0, 0, nullptr, engine), nullptr);
}

bool SamePixels(const CBitmap& a, const CBitmap& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int32_t y = 0; y < a.Height(); y++)
        if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width()) * 4) != 0)
            return false;
    return true;
}

TEST(SvgDocument, TextPiecesAndFontAttributes)
{
    const auto engine = EngineWithFonts();
    auto draw = [&](const std::string& body) {
        return Render("<svg width='80' height='40'>" + body + "</svg>", 0, 0, nullptr, engine);
    };
    // Drawn the same as each other, pair by pair.
    struct TPair
    {
        const char* first;
        const char* second;
    } const pairs[] = {
        // The first characters each at their x, the rest as one run after the last.
        {"<text x='10 20 30' y='30'>abcd</text>",
         "<text x='10' y='30'>a</text><text x='20' y='30'>b</text><text x='30' y='30'>cd</text>"},
        // A percentage font size is of the size the element starts with (12).
        {"<text x='4' y='30' font-size='150%'>Hg</text>", "<text x='4' y='30' font-size='18'>Hg</text>"},
        // font-size 0 changes nothing.
        {"<text x='4' y='30' font-size='0'>Hg</text>", "<text x='4' y='30'>Hg</text>"},
    };
    for (const TPair& p : pairs)
    {
        SCOPED_TRACE(p.first);
        const auto first = draw(p.first), second = draw(p.second);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(SamePixels(*first, *second));
    }
    // Character data inside an element outside the vocabulary continues the text from
    // where it was (each piece starting on a whole pixel); the element's x has no effect.
    auto rightmostInk = [&](const std::string& body) {
        const auto bitmap = draw(body);
        int32_t right = -1;
        for (int32_t y = 0; y < bitmap->Height(); y++)
            for (int32_t x = 0; x < bitmap->Width(); x++)
                if (PixelAt(*bitmap, x, y).a > 64)
                    right = std::max(right, x);
        return right;
    };
    EXPECT_NEAR(rightmostInk("<text x='4' y='30'>ab<tspan x='60'>cd</tspan></text>"),
                rightmostInk("<text x='4' y='30'>abcd</text>"), 1);

    const auto larger = draw("<text x='4' y='30' font-size='20'>Hg</text>");
    EXPECT_FALSE(SamePixels(*larger, *draw("<text x='4' y='30'>Hg</text>")));

    // A family name of two words is one attribute value, but two tokens in "style".
    EXPECT_NE(draw("<text y='30' font-family='Times New Roman'>a</text>"), nullptr);
    EXPECT_EQ(draw("<text y='30' style='font-family:Times New Roman'>a</text>"), nullptr);

    // font-smooth 12: a size of 10 draws one bit a pixel, a size of 14 with coverage.
    auto partlyCovered = [&](const char* size) {
        const auto bitmap = draw(std::string("<text x='4' y='30' font-smooth='12' font-size='") + size + "'>Hg</text>");
        int32_t count = 0;
        for (int32_t y = 0; y < bitmap->Height(); y++)
            for (int32_t x = 0; x < bitmap->Width(); x++)
                count += PixelAt(*bitmap, x, y).a > 0 && PixelAt(*bitmap, x, y).a < 255;
        return count;
    };
    // Text placed far beyond the pixels is left out.
    const auto far = draw("<text x='1e12' y='30'>ab</text><text x='4' y='-1e300' dy='0 1'>cd</text>");
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(SamePixels(*far, *draw("")));

    EXPECT_EQ(partlyCovered("10"), 0);
    EXPECT_GT(partlyCovered("14"), 0);
}

// Text at a font size of 1e9 (held to 10,000 pixels) in a small picture: each glyph is
// rendered only where it can reach the picture, so no rendering the glyphs keep is larger
// than the picture and a pixel round it (whole renderings took 34 s and 672 MB), while the
// picture shows the stem of the H that reaches into it. Scaled a further 26,000 times by the
// view box, the glyphs reach beyond what the renderer can hold and end the document with 17.
TEST(SvgDocument, HugeTextIsRenderedOnlyWhereItShows)
{
    const auto source = std::make_shared<Galdrimon::Test::CTestTypefaceSource>(
        std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    auto engine = CDrawingResources::CreateShared();
    engine->SetTypefaceSource(source.get());
    const auto drawn = Render("<svg width='64' height='26'><text x='-960 -4000 0' y='20 9000 4000' font-size='1e9'>"
                              "HMg</text></svg>",
                              0, 0, nullptr, engine);
    ASSERT_NE(drawn, nullptr);
    int32_t covered = 0;
    for (int32_t y = 0; y < drawn->Height(); y++)
        for (int32_t x = 0; x < drawn->Width(); x++)
            covered += PixelAt(*drawn, x, y).a == 255;
    EXPECT_GT(covered, 64);
    EXPECT_LT(covered, 64 * 26);
    ASSERT_GE(source->GlyphRingIndex(), 3u);
    for (uint32_t i = 0; i < source->GlyphRingIndex(); i++)
        if (const auto& bitmap = source->GlyphRecord(i).bitmap)
        {
            EXPECT_LE(bitmap->Width(), 66);
            EXPECT_LE(bitmap->Height(), 28);
        }

    C32BitColorBitmapGraphicsContext context(engine, 64, 26);
    CSvgXmlHandler handler(engine, 64, 26);
    const std::string scaled =
        "<svg width='64' height='26' viewBox='0 0 0.001 0.001'><text y='0.0005' font-size='1e9'>W</text></svg>";
    TMemoryInputStream stream(scaled.data(), int64_t(scaled.size()));
    EXPECT_EQ(handler.DrawSvg(stream, nullptr, context), int32_t(KErrorOverflow));
}

TEST(SvgDocument, TruncatedDocumentsEndCleanly)
{
    const std::string svg =
        "<svg width='16' height='16' viewBox='0 0 8 8'><defs><radialGradient id='r' r='50%'>"
        "<stop offset='0' stop-color='#0f0'/><stop offset='1' style='stop-color:blue;stop-opacity:0.5'/>"
        "</radialGradient></defs><g opacity='0.7' transform='rotate(10)'><circle cx='4' cy='4' r='3' "
        "fill='url(#r)' stroke='red' stroke-dasharray='1 1'/><path d='M0 0 A2 2 0 0 1 4 4 Q6 6 8 0 z'/>"
        "<text x='1 2' dy='1' rotate='30'>ab</text></g><polygon points='0,0 8,0 4,8'/></svg>";
    const auto engine = EngineWithFonts();
    ASSERT_NE(Render(svg, 0, 0, nullptr, engine), nullptr);
    for (size_t n = 0; n < svg.size(); n++)
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(Render(svg.substr(0, n), 0, 0, nullptr, engine), nullptr);
    }
}

TEST(BitmapIcon, DrawnFromSvgText)
{
    const std::string svg = "<svg width='20' height='10'><rect width='20' height='10' fill='red'/>";
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    const CString half("50%"), three("3");
    const MString* const dimensions[4] = {&half, &half, &three, nullptr};
    CBitmapIcon icon(CDrawingResources::CreateShared(), stream, 0, int64_t(svg.size()), 0, 0, dimensions);
    ASSERT_NE(icon.Bitmap(), nullptr);
    EXPECT_EQ(icon.Bounds(), TRect(-10, -5, 10, 5));
    EXPECT_EQ(icon.AuxPoint(), TPoint(3, 0));
    EXPECT_TRUE(IsRed(*icon.Bitmap(), 19, 9));

    const std::string broken = "<svg width='20' height='10'><rect rx='-1'/>";
    TMemoryInputStream brokenStream(broken.data(), int64_t(broken.size()));
    CBitmapIcon failing(CDrawingResources::CreateShared(), brokenStream, 0, int64_t(broken.size()), 0, 0, nullptr);
    EXPECT_EQ(Galdrimon::Test::ThrownCode([&] { failing.Bitmap(); }), uint32_t(KErrorCorrupt));
}

// Groups nest by recursion when drawn: deep nesting is refused before, at its place.
TEST(SvgDocument, DeepNestingIsRefusedWhereItGoesTooDeep)
{
    for (const Galdrimon::Test::TDeepXml& document :
         Galdrimon::Test::DeepXmlDocuments("<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'>", "</svg>", "g"))
    {
        SCOPED_TRACE(document.name);
        TXmlErrorLocation location;
        EXPECT_FALSE(Render(document.text, 16, 16, &location));
        if (document.wellFormed)
            EXPECT_EQ(location.line, int64_t(Galdrimon::Test::KDeepXmlRefusedLine));
        else
            EXPECT_GE(location.line, 1);
    }
}

// One icon drawn by eight threads at once, each into a context of its own, at whole and
// fractional places: the bitmap is made under the icon's lock, and a bitmap made for
// another fraction does not free the one a drawing is using. (Checked for races in the
// ThreadSanitizer build.)
TEST(BitmapIcon, DrawnByManyThreadsAtOnce)
{
    const std::string svg = "<svg width='20' height='10'><rect width='20' height='10' fill='red'/>";
    TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
    const CString half("50%");
    const MString* const dimensions[4] = {&half, &half, nullptr, nullptr};
    CBitmapIcon icon(CDrawingResources::CreateShared(), stream, 0, int64_t(svg.size()), 0, 0, dimensions);
    std::vector<std::thread> threads;
    std::vector<int32_t> failures(8, 0);
    for (int32_t t = 0; t < 8; t++)
        threads.emplace_back([&icon, &failures, t] {
            C32BitColorBitmapGraphicsContext context(CDrawingResources::CreateShared(), 40, 40);
            TIconDrawParam param;
            param.context = &context;
            param.clip = TRect(0, 0, 40, 40);
            for (int32_t i = 0; i < 40; i++)
            {
                failures[size_t(t)] += icon.Draw(context, TPoint(20, 20), TColor(0)) != 0;
                failures[size_t(t)] += icon.Bounds() != TRect(-10, -5, 10, 5);
                const TTransform at(1, 0, 0, 1, 20 * 64 + (i % 4) * 16, 20 * 64);
                failures[size_t(t)] += icon.DrawTransformed(param, at) != 0;
            }
            failures[size_t(t)] += !IsRed(*context.Bitmap(), 12, 17);
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures, std::vector<int32_t>(8, 0));
}

} // namespace
} // namespace Galdrimon
