// Country names and codes: the English names of the countries and territories of the world
// in lower case with their lower-case two-letter ISO 3166-1 codes. The address searches
// compare countries with them, the address lookup names countries, and the compiler turns
// the names of country boundaries into codes.
#pragma once

#include "base/String.h"

#include <array>
#include <string_view>

namespace Galdrimon
{

// One country name (UTF-8, lower case) and its code (two lower-case letters).
struct TCountryCode
{
    std::string_view name;
    std::string_view code;
};

// The country table: 265 names in the byte order of their UTF-8 form. Every code of the
// standard occurs; 16 codes have two names (bn, ci, fm, gb, kn, kp, kr, lc, mf, mk, pm, ru,
// sh, tl, va, vc), and of those the one first in this order is the code's name.
extern const std::array<TCountryCode, 265> KCountryCodes;

// The code of an English country name, compared in lower case and byte for byte otherwise
// ("United Kingdom" gives "gb", "Cote d'Ivoire" without its accent nothing); an empty text
// when the name is not in the table.
CString CountryNameToCode(const MString& name);
// The name of a two-letter code in any case ("GB" gives "great britain"); any other text,
// and a code not in the table, comes back in lower case.
CString CountryCodeToName(const MString& code);
// Whether two country texts, each a name or a two-letter code, denote the same country:
// texts equal apart from letter case always do; otherwise both are turned into codes, and a
// name not in the table matches nothing.
bool CountriesMatch(const MString& first, const MString& second);

} // namespace Galdrimon
