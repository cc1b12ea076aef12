/*
 * Builds height databases from byte arrays made in memory or from a sample tile on disk, then
 * compares the pixels of their first map object with known bytes. FlatTile supplies the input,
 * Array reaches the output, and the fourth constructor argument picks the encoding: 0 gives one
 * shading byte a pixel, 4 gives two bytes of metres. A tile holds 1201 by 1201 samples but yields
 * 1200 by 1200 pixels, stored from the south upwards. The tests that need the sample tile or
 * gdaldem skip themselves when it is absent.
 */
#include "import/UsgsHeightDataBase.h"
#include "TemporaryFolder.h"

#include "import/ArrayMapObject.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace Galdrimon;

namespace
{

// Map units in one degree: the tile at 7 degrees east spans 7 * KUnits to 8 * KUnits.
constexpr int32_t KUnits = 1 << 21;

// A 3 arc-second tile whose every sample is the height.
std::vector<uint8_t> FlatTile(int16_t height)
{
    std::vector<uint8_t> bytes(KUsgsFileSize3Seconds);
    for (size_t i = 0; i < bytes.size(); i += 2)
    {
        // Samples are big-endian, high byte first. The cast to unsigned keeps the bit pattern of
        // negative heights, so -32768 becomes 0x80 0x00 and 100 becomes 0x00 0x64.
        bytes[i] = uint8_t(uint16_t(height) >> 8);
        bytes[i + 1] = uint8_t(height);
    }
    return bytes;
}

// The reference points into the database, which must outlive it. A database without objects makes
// at(0) throw, and an object of another type makes the cast throw, so a wrong result ends the test
// instead of reading bad memory.
const CArrayMapObject& Array(const CUsgsHeightDataBase& database)
{
    return dynamic_cast<const CArrayMapObject&>(*database.Objects().at(0));
}

} // namespace

TEST(UsgsHeight, ByteEncodings)
{
    struct TCase
    {
        int32_t metres;
        int logByte;
        int feetByte;
    };
    // In this table the byte 0 appears only for the void height -32768; even -400 metres gives 1.
    // Heights 0 and 2 share a logarithmic byte while 3 moves on to 34, and 10000 sits at the top
    // value 255 in both encodings.
    const TCase cases[] = {
        {0, 32, 15}, {2, 32, 15}, {3, 34, 15}, {8848, 255, 250}, {10000, 255, 255}, {-400, 1, 1}, {-32768, 0, 0},
        {1000, 93, 47},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.metres);
        EXPECT_EQ(HeightMetresLogByte(c.metres), c.logByte);
        EXPECT_EQ(HeightFeetByte(c.metres), c.feetByte);
    }
}

TEST(UsgsHeight, HillShadingOfFlatAndEmptyPixels)
{
    // A flat pixel is fully lit (1) whatever the sun's height; a pixel at height 0 has no data.
    for (double sunHeight : {0.0, 10.0, 45.0, 90.0})
    {
        SCOPED_TRACE(sunHeight);
        EXPECT_EQ(HillShadingByte(0, 0, 1, TSunLight(315, sunHeight)), 1);
        CUsgsHeightDataBase flat("N00E000.hgt", FlatTile(100), CString(""), 0, TRect(), 315, sunHeight, 2);
        // Any pixel would do on a flat tile; with 1200 bytes a row, index 12345 is row 10, column
        // 345.
        EXPECT_EQ(Array(flat).SourceData().data[12345], 1);
    }
    CUsgsHeightDataBase sea("N00E000.hgt", FlatTile(0), CString(""), 0, TRect(), 315, 45, 2);
    EXPECT_EQ(Array(sea).SourceData().data[12345], 0);
    // A slope facing the sun is lighter (lower value) than one facing away.
    EXPECT_EQ(HillShadingByte(-0.5, -0.5, 0.7071, TSunLight(315, 45)), 19);
    // Only the first two components change sign, which turns the slope round while its steepness
    // stays the same. The squares add up to about 1 in both calls (0.25 + 0.25 + 0.5).
    EXPECT_EQ(HillShadingByte(0.5, 0.5, 0.7071, TSunLight(315, 45)), 154);
}

TEST(UsgsHeight, WholeTileHalfTileAndMissedTile)
{
    CUsgsHeightDataBase whole("N00E000.hgt", FlatTile(-32768), CString(""), 4, TRect(), 315, 45, 2);
    ASSERT_EQ(whole.Objects().size(), 1u);
    EXPECT_EQ(whole.Extent(), TRect(0, 0, KUnits, KUnits));
    EXPECT_EQ(whole.LayerName(0)->ToUtf8(), "terrain-height-metres");
    EXPECT_EQ(whole.DataSetName().ToUtf8(), "height data");
    const CArrayMapObject& array = Array(whole);
    // One row and one column fewer than the 1201 in the file: the northernmost row and the
    // easternmost column are left out.
    EXPECT_EQ(array.SourceData().width, 1200);
    EXPECT_EQ(array.SourceData().height, 1200);
    EXPECT_EQ(array.FillValue(), -32768);
    // Voids stay -32768 in metres.
    EXPECT_EQ(array.SourceData().data[0], 0x80);
    EXPECT_EQ(array.SourceData().data[1], 0x00);

    // The area reaches beyond the tile on three sides and is cut to it; only the east edge at half
    // a degree takes effect, leaving 600 of the 1200 columns. The lower-case file name is accepted
    // too.
    CUsgsHeightDataBase west("n00e000.hgt", FlatTile(5), CString("relief"), 2, TRect(-KUnits, -KUnits, KUnits / 2, 2 * KUnits),
                             315, 45, 2);
    ASSERT_EQ(west.Objects().size(), 1u);
    EXPECT_EQ(Array(west).SourceData().width, 600);
    EXPECT_EQ(Array(west).SourceData().height, 1200);
    EXPECT_EQ(west.Extent(), TRect(0, 0, KUnits / 2, KUnits));
    EXPECT_EQ(west.LayerName(0)->ToUtf8(), "relief");

    // An area five degrees away shares nothing with the tile. That is no error: the database is
    // built, but has neither objects nor layers.
    CUsgsHeightDataBase missed("N00E000.hgt", FlatTile(5), CString(""), 1, TRect(5 * KUnits, 5 * KUnits, 6 * KUnits, 6 * KUnits),
                               315, 45, 2);
    EXPECT_TRUE(missed.Objects().empty());
    EXPECT_EQ(missed.LayerCount(), 0u);
}

TEST(UsgsHeight, TileNames)
{
    struct TCase
    {
        const char* name;
        bool ok;
        int32_t longitude, latitude;
    };
    // Folders may end in a slash, a backslash or a colon, and letters may be in either case. S and
    // W give negative degrees, so s01w180 is latitude -1, longitude -180. A wrong letter, a
    // missing longitude or a latitude beyond 90 is refused.
    const TCase cases[] = {{"S34E151.hgt", true, 151, -34},   {"/a/b:N43W007.hgt", true, -7, 43},
                           {"c:\\x\\s01w180.hgt", true, -180, -1}, {"X34E151.hgt", false, 0, 0},
                           {"N34.hgt", false, 0, 0},           {"N91E000.hgt", false, 0, 0}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        int32_t longitude = 0, latitude = 0;
        EXPECT_EQ(ParseUsgsTileName(c.name, longitude, latitude), c.ok);
        if (c.ok)
        {
            EXPECT_EQ(longitude, c.longitude);
            EXPECT_EQ(latitude, c.latitude);
        }
    }
    try
    {
        CUsgsHeightDataBase bad("tile.hgt", FlatTile(5), CString(""), 1, TRect(), 315, 45, 2);
        // Reached only if the constructor accepts the bad name; without it a missing exception
        // would pass unnoticed.
        FAIL();
    }
    catch (const TResult& result)
    {
        EXPECT_EQ(result.Code(), KErrorCorrupt);
    }
}

TEST(UsgsHeight, WrongSizeEndsTheProgram)
{
    // The threadsafe style runs the test program afresh for the child process, instead of going on
    // from a fork of this one.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    std::vector<uint8_t> shortTile(KUsgsFileSize3Seconds - 1);
    // The constructor ends the process, so it has to run in a child. The expected text is a
    // regular expression, hence the escaped brackets.
    EXPECT_EXIT(CUsgsHeightDataBase("N00E000.hgt", shortTile, CString(""), 4, TRect(), 315, 45, 2),
                testing::ExitedWithCode(10),
                "illegal HGT file size: must be 2884802 \\(3 arc second\\) or 25934402 \\(1 arc second\\)");
    // The extension selects the expected size: LCV has one byte a sample (1201 * 1201 = 1442401),
    // HGT has two.
    EXPECT_EXIT(CUsgsHeightDataBase("N00E000.lcv", shortTile, CString(""), 5, TRect(), 315, 45, 2),
                testing::ExitedWithCode(10), "illegal LCV file size: must be 1442401 \\(3 arc second\\) or 12967201");
}

TEST(UsgsHeight, SampleTileMetresAreTheFileSamples)
{
    const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/hgt/N43E007.hgt";
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "sample data not found: " << path;
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<CUsgsHeightDataBase> database =
        CreateUsgsHeightDataBase(path, CString(""), 4, TRect(), 315, 45, 2);
    const TArrayData& data = Array(*database).SourceData();
    EXPECT_EQ(database->Extent(), TRect(7 * KUnits, 43 * KUnits, 8 * KUnits, 44 * KUnits));
    // Array row r (from the south) is file row 1200 - r; column c is file column c.
    for (int32_t r : {0, 1, 600, 1199})
        for (int32_t c : {0, 17, 1199})
        {
            // Rows are 1201 samples long in the file but 1200 in the array. For r = 600 and c = 17
            // the file index is (600 * 1201 + 17) * 2 = 1441234 and the array index (600 * 1200 +
            // 17) * 2 = 1440034.
            const size_t fileIndex = (size_t(1200 - r) * 1201 + size_t(c)) * 2;
            const size_t arrayIndex = (size_t(r) * 1200 + size_t(c)) * 2;
            EXPECT_EQ(data.data[arrayIndex], file[fileIndex]);
            EXPECT_EQ(data.data[arrayIndex + 1], file[fileIndex + 1]);
        }
}

namespace
{

// The Pearson correlation of the hill shading of the tile with the sun in a direction
// against the peer tool's hill shading with the sun in the north-west, over land samples.
double ShadingCorrelation(const std::string& tile, const std::vector<uint8_t>& peer, double sunDirection)
{
    std::unique_ptr<CUsgsHeightDataBase> database =
        CreateUsgsHeightDataBase(tile, CString(""), 0, TRect(), sunDirection, 45, 2);
    const TArrayData& data = Array(*database).SourceData();
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    int count = 0;
    // The fixed seed makes each call visit the same sequence of positions, so results for two sun
    // directions can be compared.
    uint32_t seed = 12345;
    while (count < 2000)
    {
        seed = seed * 1103515245 + 12345;
        // The low bits of such a generator repeat after short periods, so they are shifted out
        // before the remainder is taken.
        const int32_t c = int32_t((seed >> 8) % 1200);
        seed = seed * 1103515245 + 12345;
        const int32_t r = int32_t((seed >> 8) % 1200);
        const double ours = data.data[size_t(r) * 1200 + size_t(c)];
        // Array row r (from the south) is the peer's row 1200 - r (from the north).
        const double theirs = peer[size_t(1200 - r) * 1201 + size_t(c)];
        // Zero means no data on either side; gdaldem also writes it along the tile's border by
        // default. Skipped pairs do not count, so the loop runs until 2000 usable pairs are found.
        if (ours == 0 || theirs == 0)
            continue;
        sx += ours;
        sy += theirs;
        sxx += ours * ours;
        syy += theirs * theirs;
        sxy += ours * theirs;
        count++;
    }
    const double n = count;
    // Opposite values give -1: for the pairs (1, 254) and (2, 253) the numerator is 2 * 760 - 3 *
    // 507 = -1 and the root is 1.
    return (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
}

} // namespace

// The shading byte is 1 for fully lit, so it runs against the peer's brightness. The peer is
// told the metres in a degree (-s), as it otherwise takes degrees for metres.
TEST(UsgsHeight, HillShadingAgreesWithThePeerTool)
{
    const std::string tile = std::string(GALDRIMON_SHARED_DATA) + "/hgt/N43E007.hgt";
    if (!std::filesystem::exists(tile))
        GTEST_SKIP() << "sample data not found: " << tile;
    if (std::system("command -v gdaldem >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gdaldem not installed";
    // The tool writes a header and an auxiliary file beside the raw one.
    const Galdrimon::Test::CTemporaryFolder folder("usgs-hillshade");
    const std::string raw = folder / "hillshade.raw";
    // Sun direction, sun height and exaggeration match the 315, 45 and 2 used on our side.
    const std::string command =
        "gdaldem hillshade -q -az 315 -alt 45 -z 2 -s 111120 -of ENVI '" + tile + "' '" + raw + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(raw, std::ios::binary);
    const std::vector<uint8_t> peer((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The correlation indexes this vector unchecked, up to 1200 * 1201 + 1199, so the size must be
    // right before going on.
    ASSERT_EQ(peer.size(), 1201u * 1201u);
    const double sameSun = ShadingCorrelation(tile, peer, 315);
    const double otherSun = ShadingCorrelation(tile, peer, 225);
    EXPECT_LE(sameSun, -0.8);
    // Shading that ignored the sun's direction would give equal correlations and fail here. With
    // -0.9 for the same sun, the other must lie above -0.6.
    EXPECT_GT(otherSun, sameSun + 0.3);
    std::printf("correlation with the peer's shading: %.3f (sun 315), %.3f (sun 225)\n", sameSun, otherSun);
}
