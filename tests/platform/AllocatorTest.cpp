#include "platform/Allocator.h"

#include "HeapPieces.h"
#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace Galdrimon::Platform;
using Galdrimon::Test::CScopedEnvironment;

// The restarting run itself is checked through the program (tests/compiler/skelbor_cli_test.sh);
// here, the cases in which the process must go on as it is (a restart would run the test
// binary anew).
TEST(RestartWithLargeHeapPages, GoesOnWhenTheInputIsSmallOrTheSettingIsMade)
{
    char program[] = "program";
    char input[] = "/proc/self/exe"; // a regular file of a few MiB
    char* argv[] = {program, input, nullptr};
    CScopedEnvironment tunables("GLIBC_TUNABLES");
    const char* before = std::getenv("GLIBC_TUNABLES");
    const std::string saved = before ? before : "";

    RestartWithLargeHeapPages(2, argv, UINT64_MAX);
    EXPECT_EQ(saved, std::getenv("GLIBC_TUNABLES") ? std::getenv("GLIBC_TUNABLES") : "");

    // Made by the user (even turned off) or by an earlier restart: never run anew.
    tunables.Set("glibc.malloc.hugetlb=0");
    RestartWithLargeHeapPages(2, argv, 0);
    EXPECT_STREQ(std::getenv("GLIBC_TUNABLES"), "glibc.malloc.hugetlb=0");
    // Options are not files, whatever their sizes.
    char option[] = "-/proc/self/exe";
    char* options[] = {program, option, nullptr};
    tunables.Set(nullptr);
    RestartWithLargeHeapPages(2, options, 1);
    EXPECT_EQ(std::getenv("GLIBC_TUNABLES"), nullptr);
}

// The input's size as the allocator's settings weigh it: an input named with its extent
// after a comma counts too (it had counted nothing, so that a large input compiled with the
// settings of a small one), and an existing map named as the output does not.
TEST(ArgumentsInputSize, FilesNamedCountAlsoWithTheirExtent)
{
    Galdrimon::Test::CTemporaryFolder folder("input-size");
    std::ofstream(folder / "a.osm") << std::string(1000, 'x');
    std::ofstream(folder / "b.osm.pbf") << std::string(300, 'x');
    // A map left by an earlier run, named as this run's output.
    std::ofstream(folder / "map.qvf1") << std::string(5000, 'x');
    struct TCase
    {
        std::vector<std::string> arguments;
        uint64_t size;
    };
    const TCase cases[] = {
        {{folder / "a.osm"}, 1000},
        {{folder / "a.osm,7.4,43.7,7.5,43.8"}, 1000},
        {{folder / "b.osm.pbf,12,2132,1493"}, 300},
        {{"-route=no", folder / "a.osm", folder / "b.osm.pbf", "map.qvf1"}, 1300},
        {{folder / "map.qvf1", folder / "a.osm"}, 1000},
        {{folder / "a.osm", folder / "map.qvf1,7.4,43.7,7.5,43.8"}, 1000},
        {{"-" + folder / "a.osm", folder / "missing.osm", folder.Path()}, 0},
    };
    for (const TCase& c : cases)
    {
        std::vector<char*> argv{const_cast<char*>("program")};
        for (const std::string& argument : c.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        SCOPED_TRACE(c.arguments.back());
        EXPECT_EQ(ArgumentsInputSize(int(argv.size() - 1), argv.data()), c.size);
    }
}

// The setting as the C library was started with it: only hugetlb=1 among the tunables counts.
TEST(HeapUsesLargePages, FollowsTheSettingInTheEnvironment)
{
    CScopedEnvironment tunables("GLIBC_TUNABLES", nullptr);
    EXPECT_FALSE(HeapUsesLargePages());
    tunables.Set("glibc.malloc.hugetlb=0");
    EXPECT_FALSE(HeapUsesLargePages());
#if defined(__GLIBC__) && defined(__linux__)
    tunables.Set("glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1");
    EXPECT_TRUE(HeapUsesLargePages());
#endif
}

#if defined(__GLIBC__) && __has_include(<malloc.h>)
#include <malloc.h>
#endif

// With large heap pages in the environment, the free top of the main thread's heap (in small
// pages at start-up) is taken once and kept; without them the heap is left as it is. Each
// test runs in a process of its own, so the allocator settings made here stay here.
TEST(TuneAllocatorForShortRuns, SetsAsideTheHeapTopOnlyWithLargeHeapPages)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
    CScopedEnvironment tunables("GLIBC_TUNABLES");
    struct TCase
    {
        const char* tunables;
        bool setAside;
    };
    const TCase cases[] = {{"glibc.malloc.hugetlb=0", false}, {"glibc.malloc.check=0:glibc.malloc.hugetlb=1", true}};
    // Blocks of a few MiB from the heap from now on.
    tunables.Set(cases[0].tunables);
    TuneAllocatorForShortRuns();
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.tunables);
        // Larger than any freed block: taken from the top, which it leaves large when freed.
        void* volatile grown = std::malloc(8 << 20);
        std::free(grown);
        const size_t top = mallinfo2().keepcost;
        ASSERT_GE(top, size_t(64) << 10);
        tunables.Set(c.tunables);
        TuneAllocatorForShortRuns();
        EXPECT_EQ(mallinfo2().keepcost < top / 2, c.setAside);
        // The heap goes on serving and freeing as before.
        void* block = std::malloc(1 << 20);
        ASSERT_NE(block, nullptr);
        static_cast<char*>(block)[0] = 1;
        std::free(block);
    }
#else
    GTEST_SKIP() << "no such allocator settings here";
#endif
}

// From 64 MiB of input each thread has a heap of its own, started small (StartThreadHeap):
// the heap's room is still reserved at once and kept when freed, and the main thread's heap
// keeps the room of every growth once the threads' heaps are made.
TEST(StartThreadHeap, KeepsTheRoomOfTheThreadsHeapsAndOfTheMainHeap)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__) && defined(__linux__) && __GLIBC_PREREQ(2, 33)
    Galdrimon::Test::CTemporaryFolder folder("allocator");
    std::string input = folder / "large.osm";
    std::ofstream(input).put(' ');
    // Sparse: only its size counts.
    std::filesystem::resize_file(input, uint64_t(64) << 20);
    char program[] = "program";
    char* argv[] = {program, input.data(), nullptr};
    TuneAllocatorForShortRuns(2, argv);
    const size_t before = mallinfo2().arena;
    for (int i = 0; i < 2; i++)
        std::thread([] {
            StartThreadHeap();
            void* volatile block = std::malloc(1 << 20);
            static_cast<char*>(block)[0] = 1;
            std::free(block);
        }).join();
    const size_t reserved = mallinfo2().arena - before;
    // The second thread may take the first one's heap, left behind.
    EXPECT_GE(reserved, size_t(4 << 20) - (size_t(64) << 10));
    EXPECT_LE(reserved, size_t(9) << 20);
    void* volatile grown = std::malloc(16 << 20);
    std::free(grown);
    EXPECT_GE(mallinfo2().keepcost, size_t(4) << 20);
    // Without large heap pages in the environment, nothing to change.
    ThreadHeapsInLargePages();
#else
    GTEST_SKIP() << "no such allocator settings here";
#endif
}

// Pieces freed between pieces still in use stay in the heap, free: counted until they are
// taken again, whether or not their pages went back to the system meanwhile.
TEST(FreeHeapBytes, CountsPiecesFreedBetweenOthers)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__)
    constexpr size_t KPieces = 4096;
    constexpr size_t KPieceBytes = 2048;
    std::vector<void*> pieces(KPieces);
    for (void*& piece : pieces)
        piece = std::malloc(KPieceBytes);
    // The free block at the top of the heap counts too, but giving memory back shrinks it
    // (by the room the allocator adds to every growth, once an earlier test has set that):
    // only the pieces freed between others are weighed here.
    const auto freeBelowTop = [] { return FreeHeapBytes() - mallinfo2().keepcost; };
    const size_t before = freeBelowTop();
    for (size_t i = 0; i < KPieces; i += 2)
        std::free(pieces[i]);
    const size_t freed = KPieces / 2 * KPieceBytes;
    EXPECT_GE(freeBelowTop(), before + freed * 9 / 10);
    ReturnFreeHeapMemory();
    EXPECT_GE(freeBelowTop(), before + freed * 9 / 10);
    for (size_t i = 1; i < KPieces; i += 2)
        std::free(pieces[i]);
#else
    GTEST_SKIP() << "the C library does not tell";
#endif
}

// A thread's heap keeps the room of every growth at its top, free, which the heaps' trim
// leaves; the thread gives it back itself when the room is not kept.
TEST(ReturnThreadHeapTop, GivesBackTheFreeTopOfTheThreadsHeap)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator takes the C library's place";
#elif defined(__GLIBC__) && defined(__linux__) && __GLIBC_PREREQ(2, 33)
    TuneAllocatorForShortRuns();
    constexpr size_t KPieces = 192;
    constexpr size_t KPieceBytes = 16 << 10;
    size_t filled = 0, trimmed = 0, returned = 0;
    std::thread([&] {
        Galdrimon::Test::FillAndFreeHeapPieces(KPieces, KPieceBytes);
        filled = mallinfo2().arena;
        ReturnFreeHeapMemory();
        trimmed = mallinfo2().arena;
        KeepHeapRoom(false);
        ReturnThreadHeapTop();
        KeepHeapRoom(true);
        returned = mallinfo2().arena;
    }).join();
    // The heaps' trim leaves a thread's own heap's top (it gives back only the main heap's
    // few pages); the thread's own call gives it back. (Where an earlier test in the process
    // has made the threads share the main heap, the trim gives it back already.)
    EXPECT_LE(trimmed, filled);
    EXPECT_LE(returned + KPieces * KPieceBytes * 9 / 10, filled);
#else
    GTEST_SKIP() << "no such allocator settings here";
#endif
}
