/*
 * Tests the table of projection short names and the help text made from it. The first test looks
 * up names and replaces an entry, the second splits the listing into lines and checks header,
 * wording and order. Both expect 129 built-in names, so adding a projection means changing that
 * number in both.
 */
#include "compiler/ProjectionNames.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using namespace Galdrimon;

namespace
{

TEST(ProjectionNames, Table)
{
    TProjectionNameTable table;
    BuildProjectionTable(table);
    EXPECT_EQ(table.size(), 129u);
    ASSERT_NE(FindProjectionName(table, "wag7"), nullptr);
    EXPECT_EQ(FindProjectionName(table, "wag7")->kind, KInferCentralMeridian);
    EXPECT_EQ(FindProjectionName(table, "utme")->kind, KInferUtmZone);
    EXPECT_EQ(FindProjectionName(table, "ced")->kind, KInferLatitudeOfTrueScale);
    EXPECT_EQ(FindProjectionName(table, "lcc")->kind, KInferStandardParallels);
    EXPECT_EQ(FindProjectionName(table, "m")->kind, KInferNothing);
    // Names are matched with regard to case.
    EXPECT_EQ(FindProjectionName(table, "UTM"), nullptr);
    // Every built-in name has a real long name, not a stand-in of its own short name.
    for (const auto& [name, entry] : table)
        EXPECT_NE(entry.longName, name) << name;

    // Adding a name that exists replaces its entry, so the size stays at 129.
    AddProjectionName(table, "m", "Other", KInferUtmZone);
    EXPECT_EQ(FindProjectionName(table, "m")->longName, "Other");
    EXPECT_EQ(table.size(), 129u);
}

TEST(ProjectionNames, Listing)
{
    TProjectionNameTable table;
    BuildProjectionTable(table);
    std::istringstream text(ProjectionListText(table));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    // Five header lines and one line for each name. A newline at the end of the text adds no line
    // here, as getline does not return an empty rest.
    ASSERT_EQ(lines.size(), 5u + 129u);
    EXPECT_EQ(lines[0], "");
    EXPECT_EQ(lines[1], "Projections supported by Skelbor");
    EXPECT_THAT(lines[3], testing::EndsWith("one of these names:"));
    EXPECT_EQ(lines[4], "");

    // The " - " belongs to the prefix, so that "m" finds its own line and not the one of "merc".
    auto line = [&](const std::string& name) {
        for (const std::string& l : lines)
            if (l.rfind(name + " - ", 0) == 0)
                return l;
        return std::string();
    };
    EXPECT_EQ(line("utm"), "utm - Universal Transverse Mercator; UTM zone (+zone and +south) is inferred");
    EXPECT_EQ(line("merc"), "merc - Mercator");
    EXPECT_EQ(line("wag7"), "wag7 - Wagner VII; central meridian (+lon_0) is inferred");
    // Byte order of the short names: m, mbt_fps, mbt_s, mbtfpp.
    auto at = [&](const std::string& name) { return std::find(lines.begin(), lines.end(), line(name)); };
    // In byte order '_' comes before the small letters, which puts "mbt_s" ahead of "mbtfpp".
    EXPECT_LT(at("m"), at("mbt_fps"));
    EXPECT_LT(at("mbt_fps"), at("mbt_s"));
    EXPECT_LT(at("mbt_s"), at("mbtfpp"));
}

} // namespace
