// fuzz-library: draw
// Compiles arbitrary style sheets with arbitrary style variables through a map view: the
// input up to the first NUL byte is the value of the variable "v", the rest the sheet.
// The values reach the sheet as entities; every outcome must be a result code, and a value
// must always arrive as its own text.
#include "draw/Map.h"
#include "geometry/Projection.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

using namespace Galdrimon;

namespace
{

// Collects the character data of a sheet.
class TTextHandler : public Sax::TDefaultHandler
{
public:
    explicit TTextHandler(std::u16string& text) : m_text(text) {}
    void Characters(const TText& text) override { m_text.append(text.View()); }

private:
    std::u16string& m_text;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMap* map = [] {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormatMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        return new CMap(nullptr, {std::make_shared<CMemoryMapDataBase>(param)}, 64, 64);
    }();
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(std::memchr(bytes, 0, size));
    const size_t valueLength = nul ? size_t(nul - bytes) : size;
    const std::string value(bytes, valueLength);
    const std::string sheet = nul ? std::string(nul + 1, size - valueLength - 1) : std::string();

    std::u16string text;
    map->SetStyleSheetHandlerFactory(
        [&text](const TStyleSheetHandlerContext&) { return std::make_unique<TTextHandler>(text); });
    CVariableDictionary variables;
    if (CatchResult([&] { variables.Set(CString("v"), CString(value)); }) != 0)
        return 0;
    std::vector<TStyleSheetData> sheets;
    if (CatchResult([&] { sheets.push_back(TStyleSheetData::FromText(sheet)); }) != 0)
        return 0;
    CatchResult([&] { map->SetStyleSheetsAndVariables(&sheets, &variables, nullptr); });

    // The value itself, used once as the whole content, comes back unchanged.
    text.clear();
    const std::vector<TStyleSheetData> probe{TStyleSheetData::FromText("<s>&v;</s>")};
    const uint32_t code = CatchResult([&] { map->SetStyleSheetsAndVariables(&probe, &variables, nullptr); });
    const CString* stored = variables.Value(CString("v"));
    const std::u16string expected = stored ? stored->ToUtf16String() : std::u16string();
    // Texts are compiled twice (a validation, then the style kept).
    if (code != 0 || text != expected + expected)
        std::abort();
    return 0;
}
