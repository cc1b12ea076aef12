#include "import/OsmPackedMembers.h"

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
