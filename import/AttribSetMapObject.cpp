/*
 * Builds heap map objects whose attributes can be a shared code list, either by copying another
 * object's identity, attributes and contours, or as an empty shell for the caller to fill.
 */
#include "import/AttribSetMapObject.h"

namespace Galdrimon
{

std::unique_ptr<COnCurveMapObjectWithAttribSet> NewMapObjectWithAttribSet(const CMapObject& source)
{
    // Asking for the code-list address changes nothing.
    TCodeList** codeList = const_cast<CMapObject&>(source).CodeList();
    auto object = std::make_unique<COnCurveMapObjectWithAttribSet>(source.LayerName(), source.Type(), source.Id(),
                                                                   source.ExtraValue(), codeList ? *codeList : nullptr);
    object->SetIntegerAttribute(source.IntegerAttribute());
    // The test is on the slot, not on the list in it: a source whose slot holds null gives an
    // object without a list, and its attribute text is not copied either.
    if (!codeList)
        object->SetStringAttributes(source.StringAttributes());
    const size_t contours = source.ContourCount();
    object->Contours().reserve(contours);
    for (size_t i = 0; i < contours; i++)
        object->AppendContour(source.ContourAt(i));
    return object;
}

std::unique_ptr<COnCurveMapObjectWithAttribSet> NewMapObjectWithAttribSet(TLayerName layer, int32_t type,
                                                                          uint32_t integerAttribute, uint64_t id,
                                                                          TCodeList* codeList)
{
    auto object = std::make_unique<COnCurveMapObjectWithAttribSet>(std::move(layer), type, id, 0, codeList);
    object->SetIntegerAttribute(integerAttribute);
    return object;
}

} // namespace Galdrimon
