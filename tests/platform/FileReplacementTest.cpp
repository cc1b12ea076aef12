#include "platform/FileReplacement.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

namespace
{

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

TEST(FileReplacement, NewFileIsExclusiveAndReplacesTheOldOneWhole)
{
    std::string folder = (std::filesystem::path(testing::TempDir()) / "replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string old = folder + "/map", fresh = folder + "/map.new";
    std::ofstream(old) << "old";

    bool exists = false;
    EXPECT_FALSE(CreateNewFile(old.c_str(), &exists));
    EXPECT_TRUE(exists);
    EXPECT_EQ(ReadAll(old), "old");
    EXPECT_FALSE(CreateNewFile((folder + "/missing/x").c_str(), &exists));
    EXPECT_FALSE(exists);

    ASSERT_TRUE(CreateNewFile(fresh.c_str()));
    std::ofstream(fresh) << "new";
    EXPECT_TRUE(SyncFile(fresh.c_str()));
    EXPECT_TRUE(ReplaceFile(fresh.c_str(), old.c_str()));
    EXPECT_EQ(ReadAll(old), "new");
    EXPECT_FALSE(std::filesystem::exists(fresh));
    EXPECT_FALSE(ReplaceFile(fresh.c_str(), old.c_str()));

    // A registered file goes when the process exits before releasing it; a released one stays.
    const std::string kept = folder + "/kept", removed = folder + "/removed";
    auto exitWithFiles = [&] {
        ASSERT_TRUE(CreateNewFile(kept.c_str()) && CreateNewFile(removed.c_str()));
        ReleaseTemporaryFile(RegisterTemporaryFile(kept.c_str()));
        RegisterTemporaryFile(removed.c_str());
        std::exit(3);
    };
    EXPECT_EXIT(exitWithFiles(), testing::ExitedWithCode(3), "");
    EXPECT_TRUE(std::filesystem::exists(kept));
    EXPECT_FALSE(std::filesystem::exists(removed));
    std::filesystem::remove_all(folder);
}
