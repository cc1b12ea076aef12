// fuzz-library: draw
// Builds the label text of a fixed object (a label, a name, a name in English that differs
// only in case, and a ref) from an arbitrary label format given as UTF-8. Reading must end,
// the result must be 0 or 10, the text must fit its buffer with at most eight box styles,
// and reading the same format again without rebuilding the markup must give the same text.
#include "draw/LabelFormatReader.h"
#include "draw/LabelState.h"
#include "draw/Map.h"
#include "draw/MapStyle.h"
#include "geometry/Projection.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/MapDataAccessor.h"
#include "mapdata/MemoryMapDataBase.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace Galdrimon;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static CMap* map = []
    {
        TMapDataBaseParam param;
        param.pointFormat = KPointFormatMapUnits;
        param.projection = CString(KDefaultWebMercatorParameters);
        return new CMap(nullptr, {std::make_shared<CMemoryMapDataBase>(param)}, 64, 64);
    }();
    static const CBasicMapObject* object = []
    {
        auto* o = new CBasicMapObject(MakeLayerName("a"), KMapObjectPoint, nullptr);
        o->SetLabel(CString("Label"));
        o->SetStringAttribute(CString("name"), CString("Zürich"));
        o->SetStringAttribute(CString("name:en"), CString("ZURICH"));
        o->SetStringAttribute(CString("ref"), CString("A1"));
        return o;
    }();

    const CString format(reinterpret_cast<const char*>(data), size);
    TLabelStyle style;
    CLabelState state;
    state.SetLabelStyle(map->Engine(), &style);
    bool severalLines = false;
    const int32_t error = BuildLabelText(state, *map, *object, format, true, severalLines);
    if (error != 0 && error != 10)
        std::abort();
    if (state.labelText.Length() > CLabelState::KMaxTextLength || state.boxCount < 0 ||
        state.boxCount > CLabelState::KMaxBoxStyles || state.fonts.empty())
        std::abort();
    const std::u16string first(state.labelText.View());
    const bool firstSeveralLines = severalLines;
    BuildLabelText(state, *map, *object, format, false, severalLines);
    if (std::u16string(state.labelText.View()) != first || severalLines != firstSeveralLines)
        std::abort();
    return 0;
}
