// CAddressParts: a structured address of ten texts, from the building up to the country and
// the postcode. It is both the question of an address search (the parts that are not empty
// are searched) and the answer of an address lookup, which fills the parts from the map
// objects around a point or from one object.
#pragma once

#include "base/String.h"
#include "geometry/Point.h"

#include <cstdint>

namespace Galdrimon
{

// The numbers of the parts: the order of CAddressParts's fields, and the kind of a part
// search in the address search.
enum TAddressPart : int32_t
{
    KAddressBuilding = 0,
    KAddressFeature = 1,
    KAddressStreet = 2,
    KAddressSubLocality = 3,
    KAddressLocality = 4,
    KAddressIsland = 5,
    KAddressSubAdminArea = 6,
    KAddressAdminArea = 7,
    KAddressCountry = 8,
    KAddressPostcode = 9,
    KAddressPartCount = 10
};

class CAddressParts
{
public:
    // Ten empty texts.
    CAddressParts() = default;
    virtual ~CAddressParts() = default;
    CAddressParts(const CAddressParts&) = default;
    CAddressParts& operator=(const CAddressParts&) = default;
    CAddressParts(CAddressParts&&) = default;
    CAddressParts& operator=(CAddressParts&&) = default;

    // The part of a number from 0 to 9 (TAddressPart); any other number is not checked.
    CString& Part(int32_t index);
    const CString& Part(int32_t index) const;
    // The key by which ToKeyValueText names a part ("building", "feature", "street",
    // "sub-locality", "locality", "island", "sub-admin-area", "admin-area", "country",
    // "postcode"); null for a number outside 0 to 9.
    static const char* Key(int32_t index);

    // Empties every part.
    void Clear();
    // The one-line address: the location (when given, longitude x and latitude y in degrees)
    // as "(0.127500W,51.507222N)", then the building (or, when that is empty, the feature),
    // the street, the locality (or the sub-locality), with includeAdmin the admin-area and
    // the country, and the postcode, each only when not empty, separated by ", ". The island
    // and the sub-admin-area are never written.
    CString ToString(bool includeAdmin, const TPointFP* location = nullptr) const;
    // Every part that is not empty as key=value, in part order, separated by ", ":
    // "building=10, street=High Street, postcode=AB1 2CD".
    CString ToKeyValueText() const;

    CString building;
    CString feature;
    CString street;
    CString subLocality;
    CString locality;
    CString island;
    CString subAdminArea;
    CString adminArea;
    // A country name or a two-letter country code (CountryCodes.h).
    CString country;
    CString postcode;
};

} // namespace Galdrimon
