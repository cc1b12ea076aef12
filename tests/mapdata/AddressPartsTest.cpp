/*
 * Tests how an address made of separate parts is reached by index, cleared and turned into text.
 * Part maps an index to a field and Key maps it to a name. ToString writes a readable line that
 * chooses between competing parts, while ToKeyValueText writes each filled part under its key.
 */
#include "mapdata/AddressParts.h"

#include <gtest/gtest.h>

namespace Galdrimon
{
namespace
{

// Parts not listed stay empty, so a case names only what matters to it.
CAddressParts Address(std::initializer_list<std::pair<TAddressPart, const char*>> parts)
{
    CAddressParts address;
    for (const auto& [part, text] : parts)
        address.Part(part) = CString(text);
    return address;
}

TEST(AddressParts, PartsInOrderWithKeys)
{
    CAddressParts address;
    // Comparing addresses shows that Part returns the field itself and not a copy, so writing
    // through either changes the same string.
    EXPECT_EQ(&address.Part(KAddressBuilding), &address.building);
    EXPECT_EQ(&address.Part(KAddressSubLocality), &address.subLocality);
    EXPECT_EQ(&address.Part(KAddressSubAdminArea), &address.subAdminArea);
    EXPECT_EQ(&address.Part(KAddressPostcode), &address.postcode);
    EXPECT_STREQ(CAddressParts::Key(KAddressSubAdminArea), "sub-admin-area");
    // The count is one past the last valid index. Both ends outside the range give null rather
    // than a key.
    EXPECT_EQ(CAddressParts::Key(KAddressPartCount), nullptr);
    EXPECT_EQ(CAddressParts::Key(-1), nullptr);
}

TEST(AddressParts, ClearEmptiesEveryPart)
{
    CAddressParts address;
    for (int32_t i = 0; i < KAddressPartCount; i++)
        address.Part(i) = CString("x");
    address.Clear();
    for (int32_t i = 0; i < KAddressPartCount; i++)
        EXPECT_TRUE(address.Part(i).IsEmpty()) << i;
}

TEST(AddressParts, ToString)
{
    // x is the longitude and y the latitude, both in degrees. The text drops the sign and adds a
    // letter, so -0.1275 becomes 0.127500W, and zero counts as east and north.
    const TPointFP london{-0.1275, 51.507222};
    const TPointFP origin{0, 0};
    const TPointFP south{151.2, -33.85};
    // The cases fix which part wins: a feature is written only without a building, a sub-locality
    // only without a locality. includeAdmin governs the country as well as the admin area, so
    // without it Bavaria, de, 80331 shrinks to the postcode. A null location writes no
    // coordinates.
    struct TCase
    {
        const char* name;
        CAddressParts address;
        bool includeAdmin;
        const TPointFP* location;
        const char* expected;
    } cases[] = {
        {"empty", {}, true, nullptr, ""},
        {"location only", {}, true, &london, "(0.127500W,51.507222N)"},
        {"origin", {}, false, &origin, "(0.000000E,0.000000N)"},
        {"southern hemisphere", Address({{KAddressLocality, "Sydney"}}), false, &south,
         "(151.200000E,33.850000S), Sydney"},
        {"building over feature",
         Address({{KAddressBuilding, "10"}, {KAddressFeature, "Park"}, {KAddressStreet, "High Street"}}), false,
         nullptr, "10, High Street"},
        {"feature when no building", Address({{KAddressFeature, "Park"}, {KAddressStreet, "High Street"}}), false,
         nullptr, "Park, High Street"},
        {"locality over sub-locality", Address({{KAddressSubLocality, "Soho"}, {KAddressLocality, "London"}}),
         false, nullptr, "London"},
        {"sub-locality when no locality", Address({{KAddressSubLocality, "Soho"}}), false, nullptr, "Soho"},
        {"admin left out", Address({{KAddressAdminArea, "Bavaria"}, {KAddressCountry, "de"}, {KAddressPostcode, "80331"}}),
         false, nullptr, "80331"},
        {"admin included",
         Address({{KAddressLocality, "Munich"}, {KAddressAdminArea, "Bavaria"}, {KAddressCountry, "de"},
                  {KAddressPostcode, "80331"}}),
         true, &origin, "(0.000000E,0.000000N), Munich, Bavaria, de, 80331"},
        {"island and sub-admin never written", Address({{KAddressIsland, "Skye"}, {KAddressSubAdminArea, "Highland"}}),
         true, nullptr, ""},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.address.ToString(c.includeAdmin, c.location).ToUtf8(), c.expected);
    }
}

TEST(AddressParts, ToKeyValueText)
{
    EXPECT_EQ(CAddressParts().ToKeyValueText().ToUtf8(), "");
    const CAddressParts address =
        Address({{KAddressPostcode, "AB1 2CD"}, {KAddressBuilding, "10"}, {KAddressStreet, "High Street"}});
    // The order follows the part indexes, not the order of filling: the postcode was set first and
    // comes last.
    EXPECT_EQ(address.ToKeyValueText().ToUtf8(), "building=10, street=High Street, postcode=AB1 2CD");
    // The sub-admin area appears here although ToString leaves it out.
    EXPECT_EQ(Address({{KAddressSubAdminArea, "Kent"}}).ToKeyValueText().ToUtf8(), "sub-admin-area=Kent");
}

} // namespace
} // namespace Galdrimon
