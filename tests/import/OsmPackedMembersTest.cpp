#include "import/OsmPackedMembers.h"

#include <gtest/gtest.h>

#include <vector>

using namespace Galdrimon;

namespace
{

std::vector<uint8_t> Bytes(const COsmPackedMembers::TRun& run)
{
    return std::vector<uint8_t>(run.bytes, run.bytes + run.size);
}

} // namespace

TEST(OsmPackedMembers, RunsComeBackAsPacked)
{
    struct Case
    {
        const char* name;
        std::vector<TOsmMember> members;
    };
    const std::vector<Case> cases = {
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
    COsmPackedMembers store;
    std::vector<COsmPackedMembers::TRun> runs;
    for (const Case& c : cases)
        runs.push_back(store.Pack(c.members));
    // Every run stays valid while later ones are packed.
    std::vector<TOsmMember> unpacked = {TOsmMember::Make(99, 1)};
    for (size_t i = 0; i < cases.size(); i++)
    {
        SCOPED_TRACE(cases[i].name);
        EXPECT_EQ(runs[i].count, cases[i].members.size());
        COsmPackedMembers::Unpack(runs[i], unpacked);
        ASSERT_EQ(unpacked.size(), cases[i].members.size());
        for (size_t m = 0; m < unpacked.size(); m++)
            EXPECT_EQ(unpacked[m].bits, cases[i].members[m].bits) << m;
    }
}

TEST(OsmPackedMembers, NearWaysTakeAByteOrTwo)
{
    // The example of the format: 1000 outer, 998 outer.
    COsmPackedMembers store;
    const auto run = store.Pack(std::vector<TOsmMember>{TOsmMember::Make(1000, 2), TOsmMember::Make(998, 2)});
    EXPECT_EQ(Bytes(run), (std::vector<uint8_t>{0xA1, 0x1F, 0x02, 0x06}));
}
