#include "platform/FileReplacement.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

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

TEST(FileReplacement, EveryRegisteredFileGoesBeyondTheFixedSlots)
{
    // A run with tiled route data keeps a temporary tile map and its route data per degree
    // square at once: far more than the fixed slots.
    std::string folder = (std::filesystem::path(testing::TempDir()) / "replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    constexpr int KFiles = 3 * KMaxTemporaryFiles;
    auto exitWithFiles = [&] {
        for (int i = 0; i < KFiles; i++)
        {
            const std::string name = folder + "/file-" + std::to_string(i);
            if (!CreateNewFile(name.c_str()))
                std::exit(4);
            const int slot = RegisterTemporaryFile(name.c_str());
            if (slot < 0)
                std::exit(5);
            // Every third is released again (kept), and its slot serves the next file.
            if (i % 3 == 0)
                ReleaseTemporaryFile(slot);
        }
        std::exit(3);
    };
    EXPECT_EXIT(exitWithFiles(), testing::ExitedWithCode(3), "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    std::vector<std::string> kept;
    for (int i = 0; i < KFiles; i += 3)
        kept.push_back("file-" + std::to_string(i));
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    std::filesystem::remove_all(folder);
}

TEST(FileReplacement, DeferredSignalComesWhenTheDeferralEnds)
{
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread sanitizer holds back signals raised inside the program";
#endif
    std::string folder = (std::filesystem::path(testing::TempDir()) / "replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string temporary = folder + "/temporary", marker = folder + "/deferred";
    // An interrupt while deferred leaves the registered file and lets the step finish (it
    // writes the marker); the process ends by the signal when the deferral ends, the file
    // removed then.
    auto interrupted = [&] {
        RemoveTemporaryFilesOnSignals();
        if (!CreateNewFile(temporary.c_str()))
            std::exit(4);
        RegisterTemporaryFile(temporary.c_str());
        DeferTerminationSignals();
        DeferTerminationSignals();
        std::raise(SIGINT);
        ResumeTerminationSignals();
        if (std::filesystem::exists(temporary))
            std::ofstream(marker) << "x";
        ResumeTerminationSignals();
        std::exit(3);
    };
    EXPECT_EXIT(interrupted(), testing::KilledBySignal(SIGINT), "");
    EXPECT_TRUE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(temporary));
    std::filesystem::remove_all(folder);
}

TEST(FileReplacement, FolderLockKeepsOtherProcessesOut)
{
    std::string folder = (std::filesystem::path(testing::TempDir()) / "replace-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::string file = folder + "/map";
    const int lock = LockFolderOf(file.c_str());
    ASSERT_GE(lock, 0);
    // Another process cannot take the lock meanwhile; it can once the lock is given up.
    const auto tryLock = [&] {
        const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        std::exit(::flock(descriptor, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    };
    EXPECT_EXIT(tryLock(), testing::ExitedWithCode(1), "");
    UnlockFolder(lock);
    EXPECT_EXIT(tryLock(), testing::ExitedWithCode(0), "");
    EXPECT_EQ(LockFolderOf((folder + "/missing/map").c_str()), -1);
    std::filesystem::remove_all(folder);
}
