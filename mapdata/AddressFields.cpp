/*
 * Gathers the address fields of one map object and joins the name and house number into one text.
 * GetAddressFields chooses a value for each field, turning to a second key where the first gives
 * nothing, and passes four of them through SetField, which decides whether a field may change. The
 * postcode skips SetField because it is held as a view and follows another rule.
 */
#include "mapdata/AddressFields.h"

#include "mapdata/MapObject.h"

namespace Galdrimon
{

namespace
{

TText FirstNonEmpty(const TText& attributes, const char* first, const char* second)
{
    const TText value = attributes.Attribute(first);
    return value.IsEmpty() ? attributes.Attribute(second) : value;
}

void SetField(CString& field, const TText& value, bool overwrite)
{
    if (overwrite || field.IsEmpty())
        field = CString(value);
}

} // namespace

void GetAddressFields(const CMapObject& object, TAddressFields& fields, const char* language, bool overwrite)
{
    const TText attributes = object.StringAttributes();
    TText name = object.StringAttributeInLanguage(TText(), language);
    if (name.IsEmpty())
        name = attributes.Attribute("addr:housename");
    SetField(fields.name, name, overwrite);
    SetField(fields.houseNumber, attributes.Attribute("addr:housenumber"), overwrite);
    SetField(fields.street, FirstNonEmpty(attributes, "addr:street", "is_in:street"), overwrite);
    SetField(fields.city, FirstNonEmpty(attributes, "addr:city", "is_in:city"), overwrite);
    TText postcode;
    object.FindLabelAttribute(CString("addr:postcode;pco;pcol;pcor"), CString("addr:postcode"), postcode);
    // Overwriting with nothing found keeps the old postcode, whereas SetField would empty its
    // field.
    if (overwrite ? !postcode.IsEmpty() : fields.postcode.IsEmpty())
        fields.postcode = postcode;
}

CString NameAndHouseNumber(const TAddressFields& fields)
{
    CString text(fields.name);
    if (!fields.houseNumber.IsEmpty())
    {
        if (!text.IsEmpty())
            text.Append(CString(", "));
        text.Append(fields.houseNumber);
    }
    return text;
}

} // namespace Galdrimon
