/*
 * Copies map objects into the concrete class that their geometry needs, and hands objects out of a
 * database's slot either as such copies or by giving up the original.
 */
#include "mapdata/MapObject.h"

#include "geometry/Outline.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/ContourMapObject.h"
#include "mapdata/IntegerAttribute.h"

namespace Galdrimon
{

TLayerName MakeLayerName(const MString& name)
{
    return std::make_shared<const CString>(name);
}

TLayerName MakeLayerName(const char* utf8Name)
{
    return std::make_shared<const CString>(utf8Name);
}

std::unique_ptr<CMapObject> CMapObject::Copy(TResult& result) const
{
    if (m_type == KMapObjectArray)
    {
        result = TResult(KErrorUnimplemented);
        return nullptr;
    }
    std::unique_ptr<CMapObject> copy;
    if (HasOffCurvePoints())
    {
        auto basic = NewBasicMapObject(m_layer, m_type, Projection(), m_id, m_extraValue);
        COutline contours(*this);
        basic->SetContours(contours);
        basic->SetStringAttributes(StringAttributes());
        copy = std::move(basic);
    }
    else
    {
        auto onCurve = NewOnCurveMapObject(m_layer, m_type, Projection(), m_id, m_extraValue);
        const size_t count = ContourCount();
        onCurve->Contours().reserve(count);
        for (size_t i = 0; i < count; i++)
            onCurve->AppendContour(ContourAt(i));
        onCurve->SetStringAttributes(StringAttributes());
        copy = std::move(onCurve);
    }
    // The calls that make the copy pass no integer attribute, so without this line it would be
    // lost.
    copy->SetIntegerAttribute(m_integerAttribute);
    // Clears any code left over in the caller's variable, since CopyOrThrow judges success by the
    // result and not by the pointer.
    result = TResult();
    return copy;
}

bool CMapObject::IsRoad() const
{
    // An object without a layer is no road, so OsmType goes on to read its attribute as a type
    // code.
    return m_layer && IsRoadLayer(*m_layer);
}

std::string CMapObject::OsmType() const
{
    return IsRoad() ? std::string() : OsmTypeText(m_integerAttribute);
}

std::unique_ptr<CMapObject> CopyOrThrow(const CMapObject& object)
{
    TResult result;
    std::unique_ptr<CMapObject> copy = object.Copy(result);
    if (result)
        throw result;
    return copy;
}

std::unique_ptr<CMapObject> HandOutObject(std::unique_ptr<CMapObject>& slot, bool copy)
{
    // Copying dereferences the slot, which must then hold an object; moving from an empty slot
    // just gives null.
    return copy ? CopyOrThrow(*slot) : std::move(slot);
}

} // namespace Galdrimon
