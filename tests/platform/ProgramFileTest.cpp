/*
 * Checks the lookups of the program's and module's paths and of file modification times against
 * the file system. The path calls work in two steps: a null buffer yields the length, then a
 * buffer of that size receives the path and the directory length.
 */
#include "platform/ProgramFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

namespace Galdrimon::Platform
{
namespace
{

TEST(ProgramFile, ExecutablePath)
{
    int32_t directoryLength = -7;
    const int32_t length = GetExecutablePath(nullptr, 0, &directoryLength);
    ASSERT_GT(length, 0);
    // Asking for the length writes no directory length.
    EXPECT_EQ(directoryLength, -7);
    // A buffer too small is left alone.
    std::string small(size_t(length - 1), 'x');
    // One byte short: the full length still comes back, so a caller can allocate and ask again.
    EXPECT_EQ(GetExecutablePath(small.data(), length - 1, &directoryLength), length);
    EXPECT_EQ(small, std::string(size_t(length - 1), 'x'));
    EXPECT_EQ(directoryLength, -7);

    std::string path(size_t(length), '\0');
    EXPECT_EQ(GetExecutablePath(path.data(), length, &directoryLength), length);
    EXPECT_EQ(path, std::filesystem::canonical("/proc/self/exe").string());
    // The directory length is the index of the last slash, which it leaves out: for "/a/b" it is
    // 2, and the file name starts at 3.
    EXPECT_EQ(directoryLength, int32_t(path.rfind('/')));
    EXPECT_EQ(path.substr(size_t(directoryLength) + 1), "platform_tests");
    EXPECT_EQ(GetProgramFilePath(), path);
}

TEST(ProgramFile, ModulePath)
{
    // The tests link the library statically: the module holding it is the program.
    const int32_t length = GetModulePath(nullptr, 0, nullptr);
    ASSERT_GT(length, 0);
    std::string path(size_t(length), '\0');
    int32_t directoryLength = -1;
    EXPECT_EQ(GetModulePath(path.data(), length, &directoryLength), length);
    EXPECT_EQ(path, GetProgramFilePath());
    EXPECT_EQ(path[size_t(directoryLength)], '/');
}

TEST(ProgramFile, FileModificationTime)
{
    EXPECT_EQ(FileModificationTime(""), 0);
    EXPECT_EQ(FileModificationTime("/nonexistent/file"), 0);
    // The process id keeps concurrent runs apart; the space and the non-ASCII letter check that
    // such names work too.
    const std::filesystem::path file =
        std::filesystem::path(testing::TempDir()) / ("mtime_" + std::to_string(getpid()) + " \xC3\xA9.txt");
    std::ofstream(file) << "x";
    // 2024-03-05 12:00:00 UTC.
    const utimbuf times{1709640000, 1709640000};
    // Must follow the write, which stamps the file with the current time.
    ASSERT_EQ(utime(file.c_str(), &times), 0);
    EXPECT_EQ(FileModificationTime(file.string()), 1709640000);
    std::filesystem::remove(file);
}

} // namespace
} // namespace Galdrimon::Platform
