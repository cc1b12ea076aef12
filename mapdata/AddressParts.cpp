/*
 * Gives the ten parts of an address a number and a key, and writes them as text in two forms. Two
 * tables in the same order drive this: one of member pointers, which Part, Clear and
 * ToKeyValueText go through, and one of key names. ToString names its fields directly instead,
 * since it picks between some of them and leaves others out.
 */
#include "mapdata/AddressParts.h"

#include "base/AttributeString.h"

#include <climits>
#include <cmath>

#include <fmt/format.h>

namespace Galdrimon
{

namespace
{

// Pointers to the fields in part order.
constexpr CString CAddressParts::* KParts[KAddressPartCount] = {
    &CAddressParts::building,     &CAddressParts::feature,   &CAddressParts::street,   &CAddressParts::subLocality,
    &CAddressParts::locality,     &CAddressParts::island,    &CAddressParts::subAdminArea,
    &CAddressParts::adminArea,    &CAddressParts::country,   &CAddressParts::postcode};

// Must stay in the order of KParts and TAddressPart, or values would be written under the wrong
// key.
constexpr const char* KKeys[KAddressPartCount] = {"building", "feature",        "street",     "sub-locality", "locality",
                                                  "island",   "sub-admin-area", "admin-area", "country",      "postcode"};

} // namespace

CString& CAddressParts::Part(int32_t index)
{
    return this->*KParts[index];
}

const CString& CAddressParts::Part(int32_t index) const
{
    return this->*KParts[index];
}

const char* CAddressParts::Key(int32_t index)
{
    return index >= 0 && index < KAddressPartCount ? KKeys[index] : nullptr;
}

void CAddressParts::Clear()
{
    for (CString CAddressParts::* part : KParts)
        (this->*part).Clear();
}

CString CAddressParts::ToString(bool includeAdmin, const TPointFP* location) const
{
    CString text;
    int count = 0;
    if (location)
    {
        // The letter carries the sign, so x = -0.1275 becomes 0.127500W, and zero counts as E or
        // N.
        const std::string coordinates = fmt::format("({:.6f}{},{:.6f}{})", std::fabs(location->x),
                                                    location->x < 0 ? "W" : "E", std::fabs(location->y),
                                                    location->y < 0 ? "S" : "N");
        text.SetUtf8(coordinates);
        // The coordinates count as a first entry, so the next part is set off by a separator.
        count = 1;
    }
    const TText noKey;
    const auto append = [&](const CString& value) { AppendKeyValueText(text, noKey, value, count, INT_MAX); };
    append(building.IsEmpty() ? feature : building);
    append(street);
    append(locality.IsEmpty() ? subLocality : locality);
    if (includeAdmin)
    {
        append(adminArea);
        append(country);
    }
    append(postcode);
    return text;
}

CString CAddressParts::ToKeyValueText() const
{
    CString text;
    int count = 0;
    for (int32_t i = 0; i < KAddressPartCount; i++)
        AppendKeyValueText(text, CString(KKeys[i]), Part(i), count, INT_MAX);
    return text;
}

} // namespace Galdrimon
