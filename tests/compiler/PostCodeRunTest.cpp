// Compiling postal-code files: every kept line one point on "postcode", points the map's
// projection cannot hold left out with a warning.
#include "SkelborRun.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace Galdrimon::SkelborRun;

TEST(PostCodeRun, PointsAtThePoleAreLeftOutOfAWebMercatorMap)
{
    const std::string folder = MakeFolder();
    // Mercator runs to infinity at latitude 90, so the first line has no place on the map, while
    // the second at 50 degrees has one.
    WriteFile(folder + "/XX.txt", "XX\t1\tNorth Pole\tS\t01\tC\t02\t\t\t90\t-98\t1\n"
                                  "XX\t2\tTown\tS\t01\tC\t02\t\t\t50\t10\t1\n");
    const TRun run = RunSkelbor(folder, "XX.txt");
    ASSERT_EQ(run.status, 0) << run.log;
    // The warning ends with the codes left out, here the code 1 of the first line.
    EXPECT_NE(run.log.find("warning: left out 1 postcode point that the map's projection cannot hold: 1\n"),
              std::string::npos)
        << run.log;
    const auto layers = ReadMap(folder + "/XX.qvf1");
    ASSERT_TRUE(layers.count("postcode"));
    EXPECT_EQ(layers.at("postcode"), std::vector<std::string>{"0/0|pco=2|_p=Town|_c=XX|_a1=S|_a2=C"});
}

TEST(PostCodeRun, SampleFilesCompileWhole)
{
    struct TCase
    {
        const char* file;
        const char* arguments;
        size_t count;
        bool warned;
    };
    // The two CA.txt cases keep the same number of points. With the extent ending at 84 degrees
    // north, H0H is still missing from the map but no longer brings a warning.
    const TCase cases[] = {
        {"IT.txt", "", 18416, false},
        {"CA.txt", "", 1654, true},
        {"CA.txt", " -extent=-142,41,-52,84", 1654, false},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + c.arguments);
        const std::string path = std::string(GALDRIMON_SHARED_DATA) + "/postcodes/" + c.file;
        // The skip leaves the whole test, so the cases after this one do not run either.
        if (!std::filesystem::exists(path))
            GTEST_SKIP() << "sample data not found: " << path;
        const std::string folder = MakeFolder();
        // The link lets the compiler work in the new folder, where the map is then read, and not
        // in the sample data.
        std::filesystem::create_symlink(path, folder + "/" + c.file);
        const TRun run = RunSkelbor(folder, std::string(c.file) + c.arguments);
        ASSERT_EQ(run.status, 0) << run.log;
        EXPECT_EQ(run.log.find(": H0H\n") != std::string::npos, c.warned);
        const auto layers =
            ReadMap(folder + "/" + std::filesystem::path(c.file).stem().string() + ".qvf1");
        ASSERT_TRUE(layers.count("postcode"));
        EXPECT_EQ(layers.at("postcode").size(), c.count);
    }
}
