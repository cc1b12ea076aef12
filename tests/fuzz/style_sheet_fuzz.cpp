// fuzz-library: draw
// Reads arbitrary style sheets through the map's own style-sheet handler: the first byte
// picks the scale (1:500 up to 1:64,000,000 in steps of doubling), the rest is the sheet.
// Every outcome must be success or one of the reader's documented result codes, with the
// map left holding a style or none, never a broken one.
#include "base/Result.h"
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMap* map = [] {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormatMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        return new CMap(nullptr, {std::make_shared<CMemoryMapDataBase>(param)}, 64, 64);
    }();
    if (size == 0)
        return 0;
    map->SetScaleDenominator(500.0 * double(1u << (data[0] % 18)));
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    std::vector<TStyleSheetData> sheets;
    if (CatchResult([&] { sheets.push_back(TStyleSheetData::FromText(text)); }) != 0)
        return 0;
    TXmlErrorLocation where;
    const uint32_t code = CatchResult([&] { map->SetStyleSheetsAndVariables(&sheets, nullptr, nullptr, &where); });
    const bool documented = code == 0 || (code >= KErrorXmlBase && code <= KErrorXmlLast) ||
                            code == KErrorEndOfData || code == KErrorOverflow ||
                            code == KErrorConditionsTooDeeplyNested || code == KErrorDivideByZero ||
                            code == KErrorNoMemory;
    if (!documented)
        std::abort();
    // A failed sheet leaves a place; a good one a style that can be read.
    if (code != 0 && code >= KErrorXmlBase && where.line < 0)
        std::abort();
    if (code == 0 && CatchResult([&] { (void)map->Style().layers.size(); }) != 0)
        std::abort();
    return 0;
}
