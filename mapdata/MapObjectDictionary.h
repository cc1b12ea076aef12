// The variable dictionaries through which a compiled condition reads a map object, or the
// parts of an object that has not been built yet.
//
// Names they answer (indices after a name are ignored):
//   "$key"              the string attribute of that key; "$" alone is the label
//   "@" "@object_type"  the object type
//   "@layer"            the layer name, as text with its reading as a number
//   "@id"               the identifier
//   "OsmType"           the integer attribute AND 0xFFFE0000, as an unsigned number
//   "RoadType"          the integer attribute AND 0xFC0
//   "Type"              the whole integer attribute (unsigned for objects, signed for parts)
//   any other name      the string attribute of that name
// Other names starting with "@", and empty attributes, are not found. String values carry
// their text and its lenient reading as a number. Predefined index 1 gives the type bits
// as a signed number (so they equal a three-letter literal), index 2 the road type, any
// other index the whole attribute.
#pragma once

#include "base/ExpressionValue.h"

#include <cstdint>

namespace Galdrimon
{

class CMapObject;

class CMapObjectDictionary : public MVariableDictionary
{
public:
    // The object must outlive the dictionary and every value it gives.
    explicit CMapObjectDictionary(const CMapObject& object) : m_object(object) {}

    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) override;
    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) override;

private:
    const CMapObject& m_object;
};

class CMapObjectPartsDictionary : public MVariableDictionary
{
public:
    // The layer's text and the string attributes (which may be null) must outlive the
    // dictionary; the layer is kept as a view of its text.
    CMapObjectPartsDictionary(uint64_t id, int32_t type, const MString& layer, uint32_t integerAttribute,
                              const CString* stringAttributes) :
        m_id(id), m_type(type), m_layer(layer), m_integerAttribute(integerAttribute),
        m_stringAttributes(stringAttributes)
    {
    }

    bool FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t> indices) override;
    bool Find(const MString& name, TExpressionValue& value, std::span<const int32_t> indices) override;

private:
    uint64_t m_id;
    int32_t m_type;
    TText m_layer;
    uint32_t m_integerAttribute;
    const CString* m_stringAttributes;
};

} // namespace Galdrimon
