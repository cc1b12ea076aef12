/*
 * Checks the conversions between British National Grid coordinates, degrees and lettered grid
 * references, first with fixed tables and then against the external cs2cs program. The tables fix
 * the cutting of digits, the size of the square a reference stands for and the values given for
 * bad input. The comparison sends random points through cs2cs in one run, reads the results back
 * in the same order and expects the same reference from both routes. It is skipped where cs2cs
 * cannot be found.
 */
#include "geometry/BritishGridReference.h"
#include "geometry/ProjectionSection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <unistd.h>

namespace Galdrimon
{
namespace
{

// NaN compares false with every number, so a check that only looks for values below or above the
// limits would let it through. The tables therefore try it on each axis.
constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();

TEST(BritishGridReference, FromGridPoint)
{
    struct TCase
    {
        double easting, northing;
        int32_t digits;
        const char* reference;
    };
    // The digits count is per axis, from 0 to 5, and values outside that act like the nearest
    // limit. TG starts at 600000, 300000, so 651409 leaves the offset 51409, which three digits
    // cut to 514.
    const TCase cases[] = {
        {651409, 313177, 3, "TG 514 131"},
        {651409, 313177, 0, "TG"},
        {651409, 313177, -4, "TG"},
        {651409, 313177, 5, "TG 51409 13177"},
        {651409, 313177, 7, "TG 51409 13177"},
        // Offsets are cut, not rounded.
        {651409.99, 313177.99, 4, "TG 5140 1317"},
        {0, 0, 5, "SV 00000 00000"},
        {699999.9, 1299999.9, 1, "JM 9 9"},
        {399999, 899999, 2, "NJ 99 99"},
        // Squares off the land of the grid.
        {50000, 450000, 3, ""},
        {650000, 50000, 3, ""},
        // Outside the grid, and coordinates that are not numbers.
        {-0.1, 0, 3, ""},
        {700000, 0, 3, ""},
        {0, 1300000, 3, ""},
        {KNaN, 300000, 3, ""},
        {300000, KNaN, 3, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.easting << ", " << c.northing << " digits " << c.digits);
        EXPECT_EQ(BritishGridReferenceFromGridPoint(TPointFP(c.easting, c.northing), c.digits).ToUtf8(), c.reference);
    }
}

TEST(BritishGridReference, FromDegreesOutsideTheRange)
{
    // One point lies beyond each side of the accepted range (west, north, east, south), then come
    // NaN cases for each axis.
    for (const TPointFP& degrees : {TPointFP(-10.1, 55), TPointFP(2, 62.5), TPointFP(4.1, 52), TPointFP(0, 48.9),
                                    TPointFP(KNaN, 52), TPointFP(-1, KNaN)})
    {
        SCOPED_TRACE(testing::Message() << degrees.x << ", " << degrees.y);
        EXPECT_TRUE(BritishGridReferenceFromDegrees(degrees, 3).IsEmpty());
    }
    // Inside the range: Norwich.
    EXPECT_EQ(BritishGridReferenceFromDegrees(TPointFP(1.2974, 52.6286), 0).ToUtf8(), "TG");
}

TEST(BritishGridReference, ToRect)
{
    struct TCase
    {
        const char* text;
        TRectFP rect;
    };
    // Each digit per axis divides the 100 km square by ten. "NZ9999" has two per axis, so its
    // square is 1 km wide: NZ starts at 400000, 500000, and 99 km further gives 499000, 599000. An
    // odd count such as "TG51413" cannot be shared between the axes, and the grid has no letter I.
    const TCase cases[] = {
        {"tg 514 131", {651400, 313100, 651500, 313200}},
        {"TG514131", {651400, 313100, 651500, 313200}},
        {"TG", {600000, 300000, 700000, 400000}},
        {"SV 00000 00000", {0, 0, 1, 1}},
        {"JM 9 9", {690000, 1290000, 700000, 1300000}},
        {"NZ9999", {499000, 599000, 500000, 600000}},
        // Not references.
        {"TG51413", {-1, -1, -1, -1}},
        {"IA12", {-1, -1, -1, -1}},
        {"TI12", {-1, -1, -1, -1}},
        {"XA12", {-1, -1, -1, -1}},
        {"TG5A", {-1, -1, -1, -1}},
        {"T", {-1, -1, -1, -1}},
        {"", {-1, -1, -1, -1}},
        {"TG\t514131", {-1, -1, -1, -1}},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        const TRectFP rect = BritishGridReferenceToRect(CString(c.text));
        EXPECT_EQ(rect.minX, c.rect.minX);
        EXPECT_EQ(rect.minY, c.rect.minY);
        EXPECT_EQ(rect.maxX, c.rect.maxX);
        EXPECT_EQ(rect.maxY, c.rect.maxY);
        // For text that is no reference the expected centre is (-1 + -1) / 2 = -1, so the same two
        // checks cover failures as well.
        const TPointFP centre = BritishGridReferenceToGridPoint(CString(c.text));
        EXPECT_EQ(centre.x, (c.rect.minX + c.rect.maxX) / 2);
        EXPECT_EQ(centre.y, (c.rect.minY + c.rect.maxY) / 2);
        const TPointFP degrees = BritishGridReferenceToDegrees(CString(c.text));
        // A negative minX marks the failure rows, since squares of the grid start at 0 or more. In
        // degrees a failure gives 0, 0 instead of -1, -1.
        if (c.rect.minX < 0)
        {
            EXPECT_EQ(degrees.x, 0);
            EXPECT_EQ(degrees.y, 0);
        }
        else
        {
            // Only checks that the degrees fall in a lettered square again, not which one.
            EXPECT_NE(BritishGridReferenceFromDegrees(degrees, 0).ToUtf8(), "");
        }
    }
}

// Runs a command, feeding it the input; its standard output, or "" when it could not run.
std::string RunWithInput(const std::string& command, const std::string& input)
{
    // The process number keeps test programs that run at the same time from overwriting each
    // other's input.
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("grid_input_" + std::to_string(getpid()) + ".txt");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(file) << input;
    std::string output;
    if (FILE* pipe = popen((command + " < '" + file.string() + "'").c_str(), "r"))
    {
        char buffer[4096];
        while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        // A failing command may have printed part of its results; dropping them lets the caller
        // see the failure as an empty text.
        if (pclose(pipe) != 0)
            output.clear();
    }
    std::filesystem::remove(file);
    return output;
}

TEST(BritishGridReference, AgreesWithCs2cs)
{
    // Skips only when both attempts fail: cs2cs may be installed and still return an error when
    // run without arguments.
    if (std::system("cs2cs >/dev/null 2>&1 </dev/null") != 0 && std::system("command -v cs2cs >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "cs2cs is not installed (Debian package proj-bin)";
    std::mt19937 random(20240305);
    std::uniform_real_distribution<double> longitude(-7.5, 1.7), latitude(50.0, 58.6);
    std::vector<TPointFP> points;
    std::ostringstream input;
    // The default of six significant digits would round a latitude such as 50.12345 to four
    // decimals, an error of up to some five metres, and so change the metre digits compared below.
    input.precision(12);
    for (int i = 0; i < 1000; ++i)
    {
        points.emplace_back(longitude(random), latitude(random));
        input << points.back().x << ' ' << points.back().y << '\n';
    }
    const std::string output = RunWithInput(std::string("cs2cs -f %.4f +proj=latlong +datum=WGS84 +ellps=WGS84 +to ") +
                                                KBritishNationalGridParameters,
                                            input.str());
    ASSERT_FALSE(output.empty()) << "cs2cs failed";
    std::istringstream lines(output);
    size_t compared = 0;
    for (const TPointFP& point : points)
    {
        double easting = 0, northing = 0, height = 0;
        // Read before any skip in this loop, so that each result line stays paired with its point.
        ASSERT_TRUE(lines >> easting >> northing >> height);
        SCOPED_TRACE(testing::Message() << point.x << ", " << point.y << " -> " << easting << ", " << northing);
        // Within a millimetre of a whole metre the cut digits may differ by one.
        const auto nearWhole = [](double v) { return std::fabs(v - std::round(v)) < 0.002; };
        if (nearWhole(easting) || nearWhole(northing))
            continue;
        const CString reference = BritishGridReferenceFromDegrees(point, 5);
        // Also holds for points in squares without letters, where both references must be empty.
        EXPECT_EQ(reference.ToUtf8(), BritishGridReferenceFromGridPoint(TPointFP(easting, northing), 5).ToUtf8());
        if (reference.IsEmpty())
            continue;
        ++compared;
        const TRectFP square = BritishGridReferenceToRect(reference);
        // The lower edges belong to the square and the upper ones do not, because the digits are
        // cut: 51409.7 belongs to the square from 51409 to 51410.
        EXPECT_LE(square.minX, easting);
        EXPECT_LT(easting, square.maxX);
        EXPECT_LE(square.minY, northing);
        EXPECT_LT(northing, square.maxY);
    }
    // Guards against a run that passes because nearly all points were skipped.
    EXPECT_GT(compared, 500u);
}

} // namespace
} // namespace Galdrimon
