// The address fields that a map object carries in its own attributes: name, house number,
// street, city and postcode, as an address lookup reads them from address points, buildings
// and the object whose address is wanted.
#pragma once

#include "base/String.h"

namespace Galdrimon
{

class CMapObject;

struct TAddressFields
{
    CString name;
    CString houseNumber;
    CString street;
    CString city;
    // A view into the attributes of the object it was read from, which must outlive it.
    TText postcode;
};

// Reads the fields of an object into `fields`: the name in the language (UTF-8, may be
// null), else "addr:housename"; "addr:housenumber"; "addr:street", else "is_in:street";
// "addr:city", else "is_in:city"; the postcode, the first non-empty value of
// "addr:postcode", "pco", "pcol" and "pcor". With overwrite the four texts are replaced (an
// empty value empties them) and the postcode when one was found; without it each field is
// set only when it is empty.
void GetAddressFields(const CMapObject& object, TAddressFields& fields, const char* language, bool overwrite);

// The name, ", " and the house number; either alone when the other is empty.
CString NameAndHouseNumber(const TAddressFields& fields);

} // namespace Galdrimon
