/*
 * Checks that projection identifiers, alone or inside a parameter string, lead to the right
 * display names, and that the British grid projection is one shared object. Lookups are compared
 * with literal names or with null when nothing matches. The grid test asks for the projection from
 * eight threads at once, then inspects the single result.
 */
#include "geometry/ProjectionNames.h"
#include "geometry/ProjectionSection.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace Galdrimon
{
namespace
{

TEST(ProjectionNames, TableLooksUpExactIdentifiers)
{
    EXPECT_EQ(ProjectionNameTable().size(), 123u);
    // The lookup is case-sensitive and takes whole identifiers, so "MERC" and "mer" find nothing.
    // Two identifiers may share a name, as kav6 and wag1 do, so a name doesn't lead back to one
    // identifier.
    const std::pair<const char*, const char*> cases[] = {
        {"merc", "Mercator"},
        {"wag7", "Wagner VII"},
        {"kav6", "Wagner I (Kavraisky VI)"},
        {"wag1", "Wagner I (Kavraisky VI)"},
        {"utm", "Universal Transverse Mercator"},
        {"robin", "Robinson"},
        {"hammer", "Hammer & Eckert-Greifendorff"},
        {"MERC", nullptr},
        {"mer", nullptr},
        {"", nullptr},
    };
    for (const auto& [identifier, expected] : cases)
    {
        SCOPED_TRACE(identifier);
        const char* name = ProjectionDisplayName(identifier);
        if (expected)
        {
            ASSERT_NE(name, nullptr);
            EXPECT_STREQ(name, expected);
        }
        else
            EXPECT_EQ(name, nullptr);
    }
    EXPECT_STREQ(ProjectionDisplayNameOfString("+ellps=WGS84 +proj=moll +no_defs"), "Mollweide");
    EXPECT_EQ(ProjectionDisplayNameOfString("+ellps=WGS84"), nullptr);
}

TEST(ProjectionNames, BritishGridIsSharedAndInMetres)
{
    std::vector<std::shared_ptr<CProjection>> seen(8);
    std::vector<std::thread> threads;
    // Each thread writes its own element and the vector keeps its size meanwhile, so the writes
    // need no lock.
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = CreateBritishGridProjection(); });
    for (std::thread& thread : threads)
        thread.join();
    for (const auto& projection : seen)
        EXPECT_EQ(projection, seen[0]);
    // Eight null pointers would pass the comparison above, so null is ruled out before the first
    // dereference.
    ASSERT_TRUE(seen[0]);
    EXPECT_EQ(seen[0]->Precision(), (TCoordPrecision{0, 0}));
    EXPECT_EQ(seen[0]->ProjectionString().ToUtf8(), KBritishNationalGridParameters);
    // Greenwich, near the grid's false origin line: easting about 400000 - (2 degrees west).
    const TPointFP grid = seen[0]->DegreesToMapPoint(TPointFP(-2, 49));
    EXPECT_NEAR(grid.x, 400000, 200);
    EXPECT_NEAR(grid.y, -100000, 200);
}

} // namespace
} // namespace Galdrimon
