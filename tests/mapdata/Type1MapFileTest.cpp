/*
 * Opens the seed maps of the map_open fuzz corpus and checks what ReadType1MapStructure makes of
 * them. Seed loads a file into memory, and OpenCode parses the bytes and turns the outcome into
 * one number, so good and bad input are compared in the same way. Further bad input comes from
 * changing single bytes of a seed that opens.
 */
#include "mapdata/Type1MapFile.h"

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "geometry/Projection.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Galdrimon;

namespace
{

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> Seed(const char* name)
{
    std::ifstream in(std::string(GALDRIMON_TEST_DATA) + "/../fuzz/corpus/map_open/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The code that opening the bytes throws, 0 when they open.
uint32_t OpenCode(const std::vector<uint8_t>& bytes, TType1MapStructure* out = nullptr)
{
    try
    {
        TMemoryInputStream stream(bytes.data(), int64_t(bytes.size()));
        TType1MapStructure map;
        ReadType1MapStructure(stream, map);
        // Written only after a full parse: when reading throws, the caller's structure stays as it
        // was.
        if (out)
            *out = std::move(map);
        return 0;
    }
    catch (const TResult& e)
    {
        return e.Code();
    }
}

} // namespace

TEST(Type1MapFile_Open, VersionsAndFailureCodes)
{
    for (const char* name : {"v71", "v71_large", "v42", "v51"})
    {
        SCOPED_TRACE(name);
        TType1MapStructure map;
        const std::vector<uint8_t> bytes = Seed(name);
        ASSERT_FALSE(bytes.empty());
        ASSERT_EQ(OpenCode(bytes, &map), 0u);
        EXPECT_EQ(map.name.ToUtf8(), "Sample");
        EXPECT_EQ(map.libraryMajor, 7);
        EXPECT_EQ(map.libraryMinor, 8);
        EXPECT_EQ(map.extent, TRect(0, 0, 1000, 1000));
        EXPECT_EQ(map.projectionName, "Web Mercator");
        ASSERT_EQ(map.layers.size(), 1u);
        EXPECT_EQ(map.layers[0].name.ToUtf8(), "poi");
        // The point layer's flags come from section 6; its 64-metre entry has no tree.
        EXPECT_EQ(map.layers[0].trees[0].typeFlags, 1u);
        ASSERT_EQ(map.layers[0].trees.size(), 2u);
        EXPECT_EQ(map.layers[0].trees[1].treePosition, 0);
        EXPECT_EQ(map.headerFlags, map.majorVersion >= 7 ? 5u : 0u);
    }

    TType1MapStructure map;
    // A projection the reader does not know does not stop the map from opening; the structure just
    // has none.
    ASSERT_EQ(OpenCode(Seed("unknown_projection"), &map), 0u);
    EXPECT_FALSE(map.projection);

    struct TCase
    {
        const char* seed;
        uint32_t code;
    };
    for (const TCase& c : {TCase{"bad_tag", KErrorUnknownDataFormat}, TCase{"major8", KErrorUnknownVersion},
                           TCase{"bad_point_format", KErrorUnknownVersion}, TCase{"truncated", KErrorEndOfData}})
    {
        SCOPED_TRACE(c.seed);
        EXPECT_EQ(OpenCode(Seed(c.seed)), c.code);
    }

    std::vector<uint8_t> bytes = Seed("v71");
    // The four tag bytes and the two 16-bit version numbers take up bytes 0 to 7.
    bytes[8] = 6; // position width
    EXPECT_EQ(OpenCode(bytes), uint32_t(KErrorCorrupt));
    bytes = Seed("v71");
    bytes[16] = 9; // the first directory entry's type: no section 0 left
    EXPECT_EQ(OpenCode(bytes), uint32_t(KErrorCorrupt));
    // Input too short for the tag counts as an unknown format, not as the end of data.
    EXPECT_EQ(OpenCode({'Q', 'V'}), uint32_t(KErrorUnknownDataFormat));
}
