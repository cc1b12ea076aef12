// fuzz-library: mapdata
// Opens arbitrary bytes as an encrypted map file (key "fuzzing key 16b!") and reads every
// object of every layer; a bad file must end in a thrown code, never a crash or hang. The
// seeds are small maps encrypted under that key.
#include "TemporaryFolder.h"

#include "base/Result.h"
#include "geometry/ClipRegion.h"
#include "mapdata/EncryptedFileInputStream.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/Type1MapDataBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>


using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Test::CTemporaryFolder folder("encrypted_map_fuzz");
    static const std::string path = folder / "map.qvf1";
    if (std::FILE* file = std::fopen(path.c_str(), "wb"))
    {
        if (size > 0)
            std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    try
    {
        CType1MapDataAccessor accessor;
        std::unique_ptr<CMapDataBase> database = accessor.OpenEncrypted(CString(path.c_str()), "fuzzing key 16b!");
        std::unique_ptr<CMapDataBase> clone = database->Clone();
        size_t budget = 20000;
        for (size_t i = 0; i < clone->LayerCount() && budget; i++)
        {
            TLayerQuery query;
            const CString layer = *clone->LayerName(i);
            query.layer = &layer;
            std::unique_ptr<CMapDataContext> context = clone->NewContext();
            if (context->Start(query))
                while (budget-- && context->NextObject())
                {
                }
        }
    }
    catch (const TResult&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    std::remove(path.c_str());
    return 0;
}
