// The SVG interpreter against an independent renderer: librsvg's rsvg-convert draws the
// same small documents, one feature each, at 32, 64 and 256 pixels, and the pictures are
// compared with straight (not premultiplied) colours. A pixel is off when a channel
// differs by more than 24; a document passes when at most 1 % of its pixels are off (3 %
// for text). Documents listed as known to differ are drawn and reported but do not fail.
// The test is skipped when rsvg-convert is not installed (scripts/install-deps.sh).
#include "TemporaryFolder.h"
#include "TestTypefaceSource.h"
#include "base/MemoryStream.h"
#include "graphics/SvgInterpreter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

struct TCase
{
    const char* name;
    const char* body; // inside <svg width='64' height='64'> unless it starts with "<svg"
    bool text;
    // The sizes at which the document is known to differ: 1 for 32 px, 2 for 64, 4 for 256.
    uint32_t knownToDiffer;
};

// Straight channels r, g, b, a of a premultiplied 32-bit pixel.
void Straight(const CBitmap& bitmap, int32_t x, int32_t y, int32_t out[4])
{
    const uint8_t* p = bitmap.Row(y) + x * 4;
    const int32_t a = p[0];
    const int32_t premultiplied[3] = {p[3], p[2], p[1]};
    for (int c = 0; c < 3; c++)
        out[c] = a ? std::min(255, (premultiplied[c] * 255 + a / 2) / a) : 0;
    out[3] = a;
}

// The share of pixels off by more than 24 in a channel; colours count only where both
// pictures have some coverage.
double OffShare(const CBitmap& ours, const CBitmap& theirs)
{
    int64_t off = 0;
    for (int32_t y = 0; y < ours.Height(); y++)
        for (int32_t x = 0; x < ours.Width(); x++)
        {
            int32_t a[4], b[4];
            Straight(ours, x, y, a);
            Straight(theirs, x, y, b);
            bool differs = std::abs(a[3] - b[3]) > 24;
            if (a[3] >= 64 && b[3] >= 64)
                for (int c = 0; c < 3; c++)
                    differs = differs || std::abs(a[c] - b[c]) > 24;
            off += differs;
        }
    return double(off) / (double(ours.Width()) * ours.Height());
}

bool HaveRsvgConvert()
{
    return std::system("command -v rsvg-convert >/dev/null 2>&1") == 0;
}

const TCase KCases[] = {
    {"fill", "<rect x='8' y='12' width='40' height='30' fill='#c03060'/>", false, 0},
    {"stroke", "<rect x='8' y='12' width='40' height='30' fill='none' stroke='navy' stroke-width='4'/>", false, 0},
    {"circle", "<circle cx='30' cy='34' r='20' fill='gold' stroke='green' stroke-width='3'/>", false, 0},
    {"circle-fill", "<circle cx='30' cy='34' r='20' fill='gold'/>", false, 0},
    {"circle-stroke", "<circle cx='30' cy='34' r='20' fill='none' stroke='green' stroke-width='3'/>", false, 0},
    {"ellipse", "<ellipse cx='32' cy='30' rx='26' ry='12' fill='teal'/>", false, 0},
    {"rounded", "<rect x='6' y='10' width='50' height='40' rx='12' ry='8' fill='purple'/>", false, 0},
    {"caps",
     "<g stroke='black' stroke-width='8'><line x1='12' y1='12' x2='52' y2='12'/>"
     "<line x1='12' y1='32' x2='52' y2='32' stroke-linecap='round'/>"
     "<line x1='12' y1='52' x2='52' y2='52' stroke-linecap='square'/></g>",
     false, 0},
    {"round-join", "<polyline points='8,52 24,12 40,52 56,12' fill='none' stroke='maroon' stroke-width='6' "
                   "stroke-linejoin='round'/>", false, 0},
    {"miter-join", "<polyline points='8,52 20,20 40,40 56,12' fill='none' stroke='maroon' stroke-width='6' "
                   "stroke-miterlimit='10'/>", false, 0},
    {"polygon", "<polygon points='32,4 60,58 4,58' fill='orange' stroke='black' stroke-width='2'/>", false, 0},
    {"path", "<path d='M8 40 C8 8 56 8 56 40 Q32 64 8 40 z M20 30 a6 6 0 1 0 12 0 a6 6 0 1 0 -12 0' "
             "fill='steelblue' fill-rule='nonzero'/>", false, 0},
    {"arc", "<path d='M10 32 A22 14 30 1 1 54 32' fill='none' stroke='crimson' stroke-width='4'/>", false, 0},
    {"dashes", "<line x1='4' y1='32' x2='60' y2='32' stroke='black' stroke-width='4' stroke-dasharray='8 4'/>",
     false, 0},
    {"translate", "<rect width='20' height='20' transform='translate(30 20)' fill='blue'/>", false, 0},
    {"scale", "<rect x='4' y='4' width='20' height='10' transform='scale(2 3)' fill='blue'/>", false, 0},
    {"rotate", "<rect x='20' y='20' width='24' height='24' transform='rotate(30 32 32)' fill='blue'/>", false, 0},
    {"skew", "<rect x='10' y='20' width='20' height='20' transform='skewX(30)' fill='blue'/>"
             "<rect x='40' y='4' width='12' height='20' transform='skewY(20)' fill='green'/>", false, 0},
    {"matrix", "<rect x='0' y='0' width='20' height='20' transform='matrix(1 0.3 -0.2 1.2 20 10)' fill='blue'/>",
     false, 0},
    {"transform-list", "<rect width='10' height='10' transform='translate(32 32) rotate(45) scale(2)' fill='blue'/>",
     false, 0},
    {"viewbox", "<svg width='64' height='32' viewBox='0 0 32 16'><rect x='4' y='4' width='20' height='8' "
                "fill='green'/><circle cx='26' cy='8' r='4' fill='red'/></svg>", false, 0},
    {"nested", "<rect width='64' height='64' fill='#eee'/><svg x='20' y='10' width='30' height='30'>"
               "<rect width='20' height='20' fill='red'/></svg>", false, 0},
    {"group-opacity", "<g opacity='0.5'><rect x='8' y='8' width='32' height='32' fill='red'/>"
                      "<rect x='24' y='24' width='32' height='32' fill='blue'/></g>", false, 0},
    {"fill-stroke-opacity", "<rect x='8' y='8' width='48' height='48' fill='red' fill-opacity='0.4' stroke='blue' "
                            "stroke-width='6' stroke-opacity='0.7'/>", false, 0},
    {"linear-box-pad", "<linearGradient id='g' x1='25%' x2='75%'><stop offset='0' stop-color='red'/>"
                       "<stop offset='1' stop-color='blue'/></linearGradient>"
                       "<rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-box-reflect", "<linearGradient id='g' x1='25%' x2='50%' spreadMethod='reflect'>"
                           "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                           "<rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-box-repeat", "<linearGradient id='g' x1='0%' y1='0%' x2='0%' y2='30%' spreadMethod='repeat'>"
                          "<stop offset='0' stop-color='yellow'/><stop offset='1' stop-color='green'/>"
                          "</linearGradient><rect x='4' y='4' width='56' height='56' fill='url(#g)'/>", false, 0},
    {"linear-user", "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='10' y1='0' x2='54' y2='0'>"
                    "<stop offset='0' stop-color='white'/><stop offset='0.5' stop-color='black'/>"
                    "<stop offset='1' stop-color='red' stop-opacity='0.5'/></linearGradient>"
                    "<rect x='0' y='8' width='64' height='48' fill='url(#g)'/>", false, 0},
    {"radial-box", "<radialGradient id='g'><stop offset='0' stop-color='white'/>"
                   "<stop offset='1' stop-color='darkblue'/></radialGradient>"
                   "<rect x='8' y='8' width='48' height='48' fill='url(#g)'/>", false, 0},
    // Radial gradients stay circles (the radius is measured along x): in a box that is not
    // square SVG stretches them into ellipses.
    {"radial-box-wide", "<radialGradient id='g'><stop offset='0' stop-color='white'/>"
                        "<stop offset='1' stop-color='darkblue'/></radialGradient>"
                        "<rect x='4' y='16' width='56' height='28' fill='url(#g)'/>", false, 7},
    {"radial-user-repeat", "<radialGradient id='g' gradientUnits='userSpaceOnUse' cx='32' cy='32' r='10' "
                           "spreadMethod='repeat'><stop offset='0' stop-color='white'/>"
                           "<stop offset='1' stop-color='black'/></radialGradient>"
                           "<circle cx='32' cy='32' r='30' fill='url(#g)'/>", false, 0},
    {"gradient-transform", "<linearGradient id='g' gradientTransform='translate(0.25 0) scale(0.5 1)'>"
                           "<stop offset='0' stop-color='red'/><stop offset='1' stop-color='blue'/></linearGradient>"
                           "<rect x='8' y='8' width='48' height='48' fill='url(#g)'/>", false, 0},
    {"gradient-user-transformed", "<linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' x2='24' "
                                  "gradientTransform='rotate(30)' spreadMethod='reflect'><stop offset='0' "
                                  "stop-color='red'/><stop offset='1' stop-color='white'/></linearGradient>"
                                  "<rect width='48' height='48' transform='translate(8 8) scale(1 0.8)' "
                                  "fill='url(#g)'/>", false, 0},
    {"gradient-on-path", "<linearGradient id='g' x2='0%' y2='100%'><stop offset='0' stop-color='red'/>"
                         "<stop offset='1' stop-color='blue'/></linearGradient>"
                         "<path d='M8 8 h48 v48 h-48 z' fill='url(#g)'/>", false, 0},
    {"text", "<text x='4' y='24' font-family='DejaVu Sans' font-size='14'>Hag</text>", true, 0},
    {"text-dx", "<text x='4' y='30' dx='6' dy='-4' font-family='DejaVu Sans' font-size='12'>xyz</text>", true, 0},
    // Glyph runs start on whole pixels: at 32 px, where this text is 6 pixels high, that
    // moves it by up to half a pixel against librsvg.
    {"text-transform", "<text x='8' y='20' transform='rotate(20) scale(1.5 1)' font-family='DejaVu Sans' "
                       "font-size='12'>Ab</text>", true, 1},
    // librsvg 2.54 places every character of a text element by the first value of each
    // list and ignores "rotate"; these show the drawing but cannot be compared.
    {"text-x-list", "<text x='4 20 36' y='40' font-family='DejaVu Sans' font-size='12'>abcd</text>", true, 7},
    {"text-dx-list", "<text x='4' y='30' dx='0 6 6' font-family='DejaVu Sans' font-size='12'>xyz</text>", true, 7},
    {"text-rotate", "<text x='10' y='36' rotate='30' font-family='DejaVu Sans' font-size='16'>LT</text>", true, 7},
};

TEST(SvgRenderComparison, MatchesLibrsvgWithinTolerance)
{
    if (!HaveRsvgConvert())
        GTEST_SKIP() << "rsvg-convert is not installed (scripts/install-deps.sh installs librsvg2-bin)";
    const Galdrimon::Test::CTemporaryFolder folder("svg-compare");
    static const auto fonts = std::make_shared<Galdrimon::Test::CTestTypefaceSource>(
        std::initializer_list<std::string>{GALDRIMON_FONT_DEJAVU_SANS});
    auto engine = CDrawingResources::CreateShared();
    engine->SetTypefaceSource(fonts.get());

    std::ostringstream report;
    for (const TCase& c : KCases)
    {
        SCOPED_TRACE(c.name);
        std::string svg = c.body;
        if (svg.rfind("<svg", 0) != 0)
            svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64'>" + svg + "</svg>";
        else
            svg.insert(4, " xmlns='http://www.w3.org/2000/svg'");
        const std::string svgPath = folder.Path() + "/" + c.name + ".svg";
        std::ofstream(svgPath) << svg;
        for (int32_t sizeIndex = 0; sizeIndex < 3; sizeIndex++)
        {
            const int32_t size = sizeIndex == 0 ? 32 : sizeIndex == 1 ? 64 : 256;
            const bool knownToDiffer = (c.knownToDiffer >> sizeIndex) & 1;
            CSvgXmlHandler handler(engine, size, 0);
            TMemoryInputStream stream(svg.data(), int64_t(svg.size()));
            const std::unique_ptr<CBitmap> ours = CreateBitmapFromSvg(handler, stream, nullptr, nullptr);
            ASSERT_NE(ours, nullptr);
            const std::string pngPath = folder.Path() + "/" + c.name + "-" + std::to_string(size) + ".png";
            const std::string command = "rsvg-convert -w " + std::to_string(ours->Width()) + " -h " +
                                        std::to_string(ours->Height()) + " -o '" + pngPath + "' '" + svgPath + "'";
            ASSERT_EQ(std::system(command.c_str()), 0) << command;
            std::ifstream file(pngPath, std::ios::binary);
            const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            TMemoryInputStream pngStream(bytes.data(), int64_t(bytes.size()));
            const CBitmap theirs = CBitmap::ReadFromStream(pngStream);
            ASSERT_EQ(theirs.Width(), ours->Width());
            ASSERT_EQ(theirs.Height(), ours->Height());
            ASSERT_EQ(theirs.Type(), ours->Type());
            const double share = OffShare(*ours, theirs);
            const double limit = c.text ? 0.03 : 0.01;
            char line[128];
            std::snprintf(line, sizeof line, "%-22s %4d px: %6.2f %% off%s\n", c.name, size, share * 100,
                          share > limit ? (knownToDiffer ? " (known to differ)" : " FAIL") : "");
            report << line;
            if (!knownToDiffer)
            {
                EXPECT_LE(share, limit) << c.name << " at " << size << " px";
            }
        }
    }
    std::printf("%s", report.str().c_str());
}

} // namespace
} // namespace Galdrimon
