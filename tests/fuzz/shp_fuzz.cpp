// fuzz-library: import
// Feeds arbitrary bytes to the shapefile reader as a .shx and a .shp (the first four bytes,
// little-endian, give the length of the .shx that follows; the rest is the .shp; a length
// of 0 reads without an index), with a small attribute table, through the database that
// the compiler builds from a shapefile. Any failure must be a result code or the reader's
// failure; nothing may crash, hang or allocate beyond what the input can hold.
#include "base/Logger.h"
#include "base/MemoryStream.h"
#include "base/Result.h"
#include "import/ShpDataBase.h"
#include "import/StandardImportRules.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Galdrimon;

namespace
{

// Three rows of one field "NAME".
std::vector<uint8_t> Table()
{
    std::vector<uint8_t> b(32, 0);
    b[0] = 3;
    b[4] = 3;
    b[8] = 65;
    b[10] = 9;
    std::vector<uint8_t> field(32, 0);
    std::memcpy(field.data(), "NAME", 4);
    field[11] = 'C';
    field[16] = 8;
    b.insert(b.end(), field.begin(), field.end());
    b.push_back(0x0D);
    for (const char* row : {" first   ", " second  ", "*deleted "})
        b.insert(b.end(), row, row + 9);
    return b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int quiet = Logger.SetMaxLevel(KLogError);
    (void)quiet;
    static const std::vector<uint8_t> table = Table();
    static std::unique_ptr<ImportRules::CRuleSet> rules = [] {
        std::unique_ptr<ImportRules::CRuleSet> set;
        TResult result;
        ImportRules::LoadStandardImportRules(set, result, 7, 1);
        return set;
    }();
    if (!rules || size < 4)
        return 0;
    ImportRules::CRuleArrayForFile* array = rules->FindRulesForFile(CString("a.shp"));
    if (!array)
        return 0;
    uint32_t shxLength = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    data += 4, size -= 4;
    if (shxLength > size)
        shxLength = uint32_t(size);

    CatchResult([&] {
        TShpStreams streams;
        if (shxLength)
            streams.shx = std::make_unique<TMemoryInputStream>(data, int64_t(shxLength));
        streams.shp = std::make_unique<TMemoryInputStream>(data + shxLength, int64_t(size - shxLength));
        streams.dbf = std::make_unique<TMemoryInputStream>(table.data(), int64_t(table.size()));
        auto reader = std::make_unique<CStandardShpReader>(std::move(streams), CString("fuzz"), 0, std::string());
        CStringTable strings;
        TShpFailure failure;
        auto database = ReadShpDataBase(std::move(reader), *array, TRect(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX),
                                        false, strings, failure);
        if (database)
        {
            size_t points = 0;
            for (const auto& group : database->LayerGroups())
                for (const auto& object : group->objects)
                    for (size_t c = 0; c < object->ContourCount(); c++)
                        points += object->ContourAt(c).PointCount();
            // Every point costs 16 bytes of input.
            if (points > size / 16 + 1)
                std::abort();
        }
    });
    return 0;
}
