// The SVG interpreter against an independent renderer: librsvg's rsvg-convert draws the
// same small documents, one feature each, at 32, 64 and 256 pixels, and the pictures are
// compared with straight (not premultiplied) colours. A pixel is off when a channel
// differs by more than 24; a document passes when at most 1 % of its pixels are off (3 %
// for text). Documents listed as known to differ are drawn and reported but do not fail.
// The test is skipped when rsvg-convert is not installed (scripts/install-deps.sh).
#include "SvgSuite.h"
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
    for (const Galdrimon::Test::TSvgSuiteCase& c : Galdrimon::Test::KSvgSuite)
    {
        SCOPED_TRACE(c.name);
        const std::string svg = Galdrimon::Test::SvgSuiteDocument(c);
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
