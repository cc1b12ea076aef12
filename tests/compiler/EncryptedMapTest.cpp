// A real compiled map encrypted, by the project's own utility and by libgcrypt, reads back
// through OpenEncrypted with the same objects as the plain file; a clone needs no key.
#include "CompiledMapFixture.h"
#include "EncryptedMapFile.h"
#include "GcryptTwofish.h"
#include "StandardOsmImport.h"

#include "base/Result.h"
#include "mapdata/Type1MapDataBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Galdrimon
{
namespace
{

// One line per object of every layer: layer, identifier, type, bounds and attributes.
std::vector<std::string> Objects(CMapDataBase& database)
{
    std::vector<std::string> lines;
    // Lines keep the order of the layers and of the search, so two databases compare equal only if
    // both orders agree too.
    for (size_t i = 0; i < database.LayerCount(); i++)
    {
        const CString layer = *database.LayerName(i);
        for (const auto& object : Search(database, layer, TRect()))
        {
            // Bounds stand for the geometry here; contour points are not part of the line.
            const TRect b = object->Bounds();
            lines.push_back(layer.ToUtf8() + " " + std::to_string(object->Id()) + " " + std::to_string(object->Type()) +
                            " " + std::to_string(b.minX) + "," + std::to_string(b.minY) + "," + std::to_string(b.maxX) +
                            "," + std::to_string(b.maxY) + " " + object->StringAttributes().ToUtf8());
        }
    }
    return lines;
}

TEST(EncryptedMap, MonacoReadsAsThePlainFile)
{
    const std::string osm = std::string(GALDRIMON_SHARED_DATA) + "/osm/monaco-2021-04-21.osm";
    if (!std::filesystem::exists(osm))
        GTEST_SKIP() << osm << " is not available";
    TStandardOsmImport monaco(osm);
    std::unique_ptr<CLayerBuilder> builder;
    const std::string plainPath = WriteBuilderMap(*monaco.database, monaco.strings, "monaco_plain.qvf1", builder);
    CType1MapDataAccessor accessor;
    // The opened database is a temporary that goes at the end of this statement; the lines are
    // strings of their own and outlive it.
    const std::vector<std::string> expected = Objects(*accessor.OpenFile(CString(plainPath.c_str())));
    // Stops the test if the plain map gave few or no objects, since two empty lists would compare
    // equal below.
    ASSERT_GT(expected.size(), 1000u);

    const std::string encryptedPath = plainPath + ".enc";
    const std::vector<uint8_t> plain = ReadFileBytes(plainPath);
    // Only the libgcrypt maker is handed this vector; the utility is called without one.
    const uint8_t iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    struct TCase
    {
        const char* maker;
        std::string key;
    };
    // The lengths are 8, 20 and 24 bytes for the utility, 16 and 32 for libgcrypt, whose Twofish
    // takes just those two.
    const TCase cases[] = {{"utility", "8 bytes!"},
                           {"utility", "a key of twenty byte"},
                           {"utility", std::string(24, 'x')},
                           {"libgcrypt", "sixteen byte key"},
                           {"libgcrypt", "a key of thirty-two bytes, 256 b"}};
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(std::string(c.maker) + " " + std::to_string(c.key.size()));
        // Each case overwrites the same file. The database and clone of the case before are locals
        // of the loop body, so they are gone by then.
        WriteFileBytes(encryptedPath, std::string(c.maker) == "libgcrypt" ? GcryptEncryptMapBytes(plain, c.key, iv)
                                                                           : EncryptMapBytes(plain, c.key));
        std::unique_ptr<CMapDataBase> database = accessor.OpenEncrypted(CString(encryptedPath.c_str()), c.key);
        EXPECT_EQ(Objects(*database), expected);
        // Cloned while the original is still open, and without passing the key again.
        std::unique_ptr<CMapDataBase> clone = database->Clone();
        EXPECT_EQ(Objects(*clone), expected);
        // Another key of the same length decrypts to no map.
        std::string wrong = c.key;
        // Flips the lowest bit of the first byte and leaves the length alone: "8 bytes!" becomes
        // "9 bytes!".
        wrong[0] ^= 1;
        // A wrong key gives the same result as a file that is no map at all, so callers cannot
        // tell the two apart by the code.
        EXPECT_EQ(CatchResult([&] { accessor.OpenEncrypted(CString(encryptedPath.c_str()), wrong); }),
                  KErrorUnknownDataFormat);
    }
    std::filesystem::remove(encryptedPath);
    std::filesystem::remove(plainPath);
}

} // namespace
} // namespace Galdrimon
