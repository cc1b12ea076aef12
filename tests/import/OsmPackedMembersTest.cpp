#include "import/OsmPackedMembers.h"

#include "base/ThreadPool.h"

#include "ScopedEnvironment.h"
#include "TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <vector>

using namespace Galdrimon;

namespace
{

struct TMembersCase
{
    const char* name;
    std::vector<TOsmMember> members;
};

const std::vector<TMembersCase>& MembersCases()
{
    static const std::vector<TMembersCase> cases = {
        {"none", {}},
        {"one", {TOsmMember::Make(42, 2)}},
        {"near ways, one role", {TOsmMember::Make(1000, 2), TOsmMember::Make(998, 2), TOsmMember::Make(1003, 2)}},
        {"roles change", {TOsmMember::Make(7, 1), TOsmMember::Make(8, 3), TOsmMember::Make(9, 3), TOsmMember::Make(5, 0)}},
        {"negative and far apart",
         {TOsmMember::Make(-5, 1), TOsmMember::Make(TOsmMember::KNarrowMax, 1), TOsmMember::Make(TOsmMember::KNarrowMin, 4),
          TOsmMember::Make(TOsmMember::KNarrowMax, 0)}},
        {"wide among narrow", {TOsmMember::Make(1, 2), TOsmMember::MakeWide(0, 2), TOsmMember::MakeWide(1, 5),
                               TOsmMember::Make(-1, 5)}},
        {"repeated", {TOsmMember::Make(3, 2), TOsmMember::Make(3, 2), TOsmMember::Make(3, 2)}},
    };
    return cases;
}

// Packs every case into the store; the runs in case order.
std::vector<COsmPackedMembers::TRun> PackAll(COsmPackedMembers& store)
{
    std::vector<COsmPackedMembers::TRun> runs;
    for (const TMembersCase& c : MembersCases())
        runs.push_back(store.Pack(c.members));
    return runs;
}

// Whether every run unpacks to its case's members.
void ExpectUnpacked(const COsmPackedMembers& store, const std::vector<COsmPackedMembers::TRun>& runs)
{
    std::vector<TOsmMember> unpacked = {TOsmMember::Make(99, 1)};
    for (size_t i = 0; i < runs.size(); i++)
    {
        const TMembersCase& c = MembersCases()[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(runs[i].count, c.members.size());
        store.Unpack(runs[i], unpacked);
        ASSERT_EQ(unpacked.size(), c.members.size());
        for (size_t m = 0; m < unpacked.size(); m++)
            EXPECT_EQ(unpacked[m].bits, c.members[m].bits) << m;
    }
}

} // namespace

TEST(OsmPackedMembers, RunsComeBackAsPacked)
{
    COsmPackedMembers store;
    ExpectUnpacked(store, PackAll(store));
}

TEST(OsmPackedMembers, NearWaysTakeAByteOrTwo)
{
    // The example of the format: 1000 outer, 998 outer.
    COsmPackedMembers store;
    const auto run = store.Pack(std::vector<TOsmMember>{TOsmMember::Make(1000, 2), TOsmMember::Make(998, 2)});
    EXPECT_EQ(run.size, 4u);
    EXPECT_EQ(store.Bytes(), 4u);
}

// Spilled to an unnamed file in TMPDIR, which stays empty also when the process is killed
// meanwhile, the runs come back as they were, read from the file, or by Load, or by the next
// run packed; where no file can be made, or the runs are fewer bytes than asked, they stay
// in memory.
TEST(OsmPackedMembers, SpilledRunsComeBackAndLeaveNothingBehind)
{
    Galdrimon::Test::CTemporaryFolder folder("member-spill");
    {
        Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", (folder / "missing").c_str());
        COsmPackedMembers store;
        const auto runs = PackAll(store);
        EXPECT_FALSE(store.Spill(0));
        EXPECT_FALSE(store.IsSpilled());
        ExpectUnpacked(store, runs);
    }
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    COsmPackedMembers store;
    auto runs = PackAll(store);
    EXPECT_FALSE(store.Spill(store.Bytes() + 1));
    const size_t bytes = store.Bytes();
    ASSERT_TRUE(store.Spill(0));
    EXPECT_TRUE(store.IsSpilled());
    EXPECT_EQ(store.Bytes(), bytes);
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
    ExpectUnpacked(store, runs);
    store.Load();
    EXPECT_FALSE(store.IsSpilled());
    ExpectUnpacked(store, runs);

    ASSERT_TRUE(store.Spill(0));
    const auto more = PackAll(store);
    EXPECT_FALSE(store.IsSpilled());
    ExpectUnpacked(store, runs);
    ExpectUnpacked(store, more);

    const auto killedWhileSpilled = [] {
        COsmPackedMembers killed;
        PackAll(killed);
        killed.Spill(0);
        raise(SIGKILL);
    };
    EXPECT_EXIT(killedWhileSpilled(), ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

// Runs written to their file on the pool as they are packed, across the growths of the runs'
// memory: Spill takes that file with the bytes packed after its last stretch, and every run
// comes back from it; a store that goes without spilling closes its file. With a pool of one
// thread nothing is written before Spill.
TEST(OsmPackedMembers, RunsWrittenAsPackedComeBackFromTheSpilledFile)
{
    Galdrimon::Test::CTemporaryFolder folder("member-behind");
    Galdrimon::Test::CScopedEnvironment tmpdir("TMPDIR", folder.Path().c_str());
    const auto openFiles = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
    };
    const auto runMembers = [](int64_t r) {
        std::vector<TOsmMember> members;
        for (int64_t m = 0; m < 400; m++)
            members.push_back(TOsmMember::Make((r * 1000003 + m * 7919) % 100000000 - 50000000, int32_t(m % 4)));
        return members;
    };
    for (const uint32_t threads : {1u, 4u})
        for (const bool spill : {true, false})
        {
            SCOPED_TRACE(testing::Message() << threads << " threads, spill " << spill);
            CThreadPool::Shared().SetSize(threads);
            const auto filesBefore = openFiles();
            {
                COsmPackedMembers store;
                std::vector<COsmPackedMembers::TRun> runs;
                // A run packed before, and enough after for several stretches (about 4 MiB).
                runs.push_back(store.Pack(runMembers(0)));
                store.WriteAsPacked();
                EXPECT_EQ(openFiles(), filesBefore + (threads > 1 ? 1 : 0));
                for (int64_t r = 1; r < 3000; r++)
                    runs.push_back(store.Pack(runMembers(r)));
                ASSERT_GT(store.Bytes(), 3 * COsmPackedMembers::KBehindBytes);
                if (spill)
                {
                    ASSERT_TRUE(store.Spill(0));
                    EXPECT_EQ(openFiles(), filesBefore + 1);
                    std::vector<TOsmMember> unpacked;
                    for (size_t r = 0; r < runs.size(); r++)
                    {
                        store.Unpack(runs[r], unpacked);
                        const std::vector<TOsmMember> expected = runMembers(int64_t(r));
                        ASSERT_EQ(unpacked.size(), expected.size()) << r;
                        for (size_t m = 0; m < expected.size(); m++)
                            ASSERT_EQ(unpacked[m].bits, expected[m].bits) << r << " " << m;
                    }
                }
            }
            CThreadPool::Shared().SetSize(0);
            EXPECT_EQ(openFiles(), filesBefore);
            EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
        }
}
