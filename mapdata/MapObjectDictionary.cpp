/*
 * Answers a condition's variable lookups from a map object or from its loose parts. Each call of
 * either dictionary gathers its source into a TParts and passes it to FindPredefinedIn, for a
 * numeric index, or FindIn, for a name. The two dictionaries thus share one set of rules and
 * differ only in where the parts come from and in the signedness flag. No lookup result is kept
 * between calls.
 */
#include "mapdata/MapObjectDictionary.h"

#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

namespace
{

// What the two dictionaries share: the object's parts as far as a lookup needs them.
struct TParts
{
    uint64_t id;
    int32_t type;
    TText layer;
    uint32_t integerAttribute;
    // Whether "Type" and the default predefined index read the attribute as signed.
    bool signedAttribute;
    // The attribute text, or null when there is none.
    const MString* stringAttributes;
};

double WholeAttribute(const TParts& parts)
{
    // With all 32 bits set this gives -1 when signed and 4294967295 when unsigned; a double holds
    // either exactly.
    return parts.signedAttribute ? double(int32_t(parts.integerAttribute)) : double(parts.integerAttribute);
}

bool FindPredefinedIn(const TParts& parts, uint32_t index, TExpressionValue& value)
{
    switch (index)
    {
    case MVariableDictionary::KOsmType:
        // The signed cast matters once the top bit is set: 0x80020000 gives -2147352576 here, but
        // 2147614720 through the name "OsmType".
        value = TExpressionValue(double(int32_t(parts.integerAttribute & KOsmTypeMask)));
        break;
    case MVariableDictionary::KRoadType:
        value = TExpressionValue(double(parts.integerAttribute & KRoadTypeMask));
        break;
    default:
        value = TExpressionValue(WholeAttribute(parts));
        break;
    }
    return true;
}

// A string attribute as a value; not found when it is empty.
bool FindStringAttribute(const TParts& parts, const MString& key, TExpressionValue& value)
{
    // Without attribute text every key is simply not found, while names such as "@id" still get an
    // answer.
    if (!parts.stringAttributes)
        return false;
    const TText text = parts.stringAttributes->Attribute(key);
    // A missing key and an empty value look alike to the caller, and value is left untouched.
    if (text.IsEmpty())
        return false;
    value = MakeTextValue(text);
    return true;
}

bool FindIn(const TParts& parts, const MString& name, TExpressionValue& value)
{
    const std::u16string_view view = name.View();
    if (view.empty())
        return false;
    // The prefix skips the built-in names below: "$Type" reads the string attribute "Type",
    // whereas plain "Type" reads the integer attribute.
    if (view[0] == u'$')
        return FindStringAttribute(parts, TText(name.Text() + 1, view.size() - 1), value);
    if (view[0] == u'@')
    {
        if (view == u"@" || view == u"@object_type")
            value = TExpressionValue(double(parts.type));
        else if (view == u"@layer")
            value = MakeTextValue(parts.layer);
        else if (view == u"@id")
            value = TExpressionValue(double(parts.id));
        else
            return false;
        return true;
    }
    if (view == u"OsmType")
        value = TExpressionValue(double(parts.integerAttribute & KOsmTypeMask));
    else if (view == u"RoadType")
        value = TExpressionValue(double(parts.integerAttribute & KRoadTypeMask));
    else if (view == u"Type")
        value = TExpressionValue(WholeAttribute(parts));
    else
        return FindStringAttribute(parts, name, value);
    return true;
}

// The result points at attributes, so the caller's text must outlive it.
TParts ObjectParts(const CMapObject& object, const TText& attributes)
{
    return {object.Id(), object.Type(), object.Layer(), object.IntegerAttribute(), false, &attributes};
}

} // namespace

bool CMapObjectDictionary::FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t>)
{
    const TText attributes = m_object.StringAttributes();
    return FindPredefinedIn(ObjectParts(m_object, attributes), index, value);
}

bool CMapObjectDictionary::Find(const MString& name, TExpressionValue& value, std::span<const int32_t>)
{
    const TText attributes = m_object.StringAttributes();
    return FindIn(ObjectParts(m_object, attributes), name, value);
}

bool CMapObjectPartsDictionary::FindPredefined(uint32_t index, TExpressionValue& value, std::span<const int32_t>)
{
    // The flag is true here, so "Type" can be negative, unlike for a built object.
    const TParts parts{m_id, m_type, m_layer, m_integerAttribute, true, m_stringAttributes};
    return FindPredefinedIn(parts, index, value);
}

bool CMapObjectPartsDictionary::Find(const MString& name, TExpressionValue& value, std::span<const int32_t>)
{
    const TParts parts{m_id, m_type, m_layer, m_integerAttribute, true, m_stringAttributes};
    return FindIn(parts, name, value);
}

} // namespace Galdrimon
