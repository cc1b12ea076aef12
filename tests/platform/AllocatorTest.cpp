#include "platform/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;

// The restarting run itself is checked through the program (tests/compiler/skelbor_cli_test.sh);
// here, the cases in which the process must go on as it is (a restart would run the test
// binary anew).
TEST(RestartWithLargeHeapPages, GoesOnWhenTheInputIsSmallOrTheSettingIsMade)
{
    char program[] = "program";
    char input[] = "/proc/self/exe"; // a regular file of a few MiB
    char* argv[] = {program, input, nullptr};
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string saved = before ? before : "";

    RestartWithLargeHeapPages(2, argv, UINT64_MAX);
    EXPECT_EQ(saved, std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "");

    // Made by the user (even turned off) or by an earlier restart: never run anew.
    setenv("GLIBC_TUNABLES", "glibc.malloc.hugetlb=0", 1);
    RestartWithLargeHeapPages(2, argv, 0);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=0");
    // Options are not files, whatever their sizes.
    char option[] = "-/proc/self/exe";
    char* options[] = {program, option, nullptr};
    unsetenv("GLIBC_TUNABLES");
    RestartWithLargeHeapPages(2, options, 1);
    EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
    if (before)
        setenv("GLIBC_TUNABLES", saved.c_str(), 1);
}
