/*
 * Tests the table of country names and codes, the lookups in both directions, the comparison of
 * two countries however they are written, and the expansion of shortened street words. The table
 * checks guard its order and contents, and the others run small lists of inputs through the
 * functions, with non-ASCII letters among them.
 */
#include "mapdata/CountryCodes.h"
#include "mapdata/StreetWords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace Galdrimon
{
namespace
{

TEST(CountryCodes, TableIsOrderedAndComplete)
{
    EXPECT_TRUE(std::is_sorted(KCountryCodes.begin(), KCountryCodes.end(),
                               [](const TCountryCode& a, const TCountryCode& b) { return a.name < b.name; }));
    std::map<std::string_view, int> namesOfCode;
    for (const TCountryCode& country : KCountryCodes)
    {
        EXPECT_EQ(country.code.size(), 2u) << country.name;
        namesOfCode[country.code]++;
    }
    EXPECT_EQ(namesOfCode.size(), 249u);
    std::set<std::string_view> twice;
    // A code on the list that gains a third name or loses its second drops out of the set, so
    // either change fails the comparison.
    for (const auto& [code, count] : namesOfCode)
        if (count == 2)
            twice.insert(code);
    EXPECT_EQ(twice, (std::set<std::string_view>{"bn", "ci", "fm", "gb", "kn", "kp", "kr", "lc", "mf", "mk", "pm",
                                                 "ru", "sh", "tl", "va", "vc"}));
}

TEST(CountryCodes, NameToCode)
{
    // Case is ignored for accented letters too, but a missing accent is not forgiven, and a code
    // is not accepted as a name. Literals are split after an escape where the next letter would be
    // read as another hex digit.
    const struct
    {
        const char* name;
        const char* code;
    } cases[] = {
        {"United Kingdom", "gb"}, {"Great Britain", "gb"},      {"Deutschland", ""},
        {"C\xC3\xB4te d'Ivoire", "ci"}, {"Cote d'Ivoire", ""}, {"CURA\xC3\x87" "AO", "cw"},
        {"\xC3\x85land", "ax"},   {"monaco", "mc"},             {"", ""},
        {"gb", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CountryNameToCode(CString(c.name)).ToUtf8(), c.code);
    }
}

TEST(CountryCodes, CodeToName)
{
    // Names come back in lower case. Text that is no known code comes back as itself, also in
    // lower case, so France gives france.
    const struct
    {
        const char* code;
        const char* name;
    } cases[] = {
        {"GB", "great britain"}, {"tl", "east timor"}, {"xx", "xx"},     {"France", "france"},
        {"MC", "monaco"},        {"", ""},             {"Ax", "\xC3\xA5land"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CountryCodeToName(CString(c.code)).ToUtf8(), c.name);
    }
}

TEST(CountryCodes, CountriesMatch)
{
    // A name and a code match when they stand for the same country. Atlantis has no code, yet it
    // matches itself in any case, so unknown names are compared as text.
    const struct
    {
        const char* first;
        const char* second;
        bool match;
    } cases[] = {
        {"DE", "Germany", true},           {"United Kingdom", "Great Britain", true},
        {"Atlantis", "Atlantis", true},    {"Atlantis", "atlantis", true},
        {"Atlantis", "France", false},     {"gb", "GB", true},
        {"fr", "Germany", false},          {"Monaco", "mc", true},
        {"xx", "Atlantis", false},         {"ivory coast", "C\xC3\xB4te d'Ivoire", true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        EXPECT_EQ(CountriesMatch(CString(c.first), CString(c.second)), c.match);
        // Swapping the arguments must not change the answer.
        EXPECT_EQ(CountriesMatch(CString(c.second), CString(c.first)), c.match);
    }
}

TEST(StreetWords, NormalizeStreetName)
{
    // Str is expanded at the end of a longer word, as in Hauptstr, but st only as a word of its
    // own, so Erst stays. St becomes street even at the front of a name.
    const struct
    {
        const char* text;
        const char* expected;
    } cases[] = {
        {"High St", "high street"},
        {"Hauptstr", "hauptstra\xC3\x9F" "e"},
        {"St Mary's Rd", "street mary's road"},
        {"5th Ave", "5th avenue"},
        {"Str.", "stra\xC3\x9F" "e."},
        {"NE 5th St", "northeast 5th street"},
        {"Station Road", "station road"},
        {"Rue de Rivoli", "rue de rivoli"},
        {"Erst", "erst"},
        {"", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NormalizeStreetName(CString(c.text)).ToUtf8(), c.expected);
    }
    // Adding or removing a street word means changing this number too.
    EXPECT_EQ(KStreetWords.size(), 29u);
}

} // namespace
} // namespace Galdrimon
