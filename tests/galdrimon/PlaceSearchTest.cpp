// The search texts that the galdrimon program's place search reads as house addresses.
#include "galdrimon/PlaceSearch.h"

#include <gtest/gtest.h>

using namespace Galdrimon;
using namespace Galdrimon::Program;

TEST(ProgramPlaceSearch, HouseAddress_TakesTheNumberFromEitherEnd)
{
    struct TCase
    {
        const char* text;
        const char* building;
        const char* street;
        const char* locality;
    };
    // The number may stand before the street, after it, or between commas of its own. What follows
    // the street and number is the locality, and blanks around the parts are dropped, as in " 12/3
    // Rue des Écoles , Skelbor ".
    const TCase cases[] = {
        {"27 Boulevard des Moulins", "27", "Boulevard des Moulins", ""},
        {"Boulevard des Moulins 2a", "2a", "Boulevard des Moulins", ""},
        {"Boulevard des Moulins, 27", "27", "Boulevard des Moulins", ""},
        {"Hauptstraße 1, Skelbor", "1", "Hauptstraße", "Skelbor"},
        {" 12/3  Rue des Écoles , Skelbor ", "12/3", "Rue des Écoles", "Skelbor"},
        {"Boulevard des Moulins, 27, Monaco", "27", "Boulevard des Moulins", "Monaco"},
    };
    for (const TCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        const auto address = HouseAddress(c.text);
        // The loop stops here on an empty result, since the lines below dereference it.
        ASSERT_TRUE(address);
        EXPECT_EQ(address->Part(KAddressBuilding).ToUtf8(), c.building);
        EXPECT_EQ(address->Part(KAddressStreet).ToUtf8(), c.street);
        EXPECT_EQ(address->Part(KAddressLocality).ToUtf8(), c.locality);
    }
    // A number alone or a street alone is no house address: "27" and ", 27" lack the street, "Rue
    // de la Paix, Paris" lacks the number, and the nine digits of "Route 123456789" do not count
    // as one.
    for (const char* text : {"Hauptstraße", "27", "A1 motorway", "Route 123456789", "Rue de la Paix, Paris", ", 27"})
    {
        SCOPED_TRACE(text);
        EXPECT_FALSE(HouseAddress(text));
    }
}
