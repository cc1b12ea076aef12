// The place search of the find subcommand and of the web page's search box: names and
// addresses matching a text, ranked by how well they match, what they are and, given a
// point, how near they lie.
#pragma once

#include "framework/Framework.h"
#include "galdrimon/CommandLine.h"
#include "galdrimon/FindGeoJson.h"

#include <optional>
#include <string>
#include <vector>

namespace Galdrimon::Program
{

// The most places one search gives, and the longest text it takes (characters).
constexpr int32_t KMaxPlaces = 1000;
constexpr size_t KMaxSearchText = 256;

struct TPlaceSearch
{
    std::string text;
    std::optional<TLonLat> near;
    int32_t limit = 10;
};

// Throws CCommandError with code 15 for an empty or blank text, one over KMaxSearchText characters
// or a limit outside 1 to KMaxPlaces.
void CheckPlaceSearch(const TPlaceSearch& search);

/*
The address a search text names when it holds a house number: "27 Boulevard des Moulins",
"Boulevard des Moulins 27" and "Boulevard des Moulins, 27" give the building 27 and the street;
a further piece after a comma gives the locality ("Hauptstraße 1, Skelbor"). A house number
starts with a digit and holds at most 8 digits, letters, '/' and '-'. None for any other text.
*/
std::optional<CAddressParts> HouseAddress(const std::string& text);

/*
The places whose names or address texts contain the search text (case, accents, symbols and
spaces ignored), best first (CFramework::FindGroups: one place per display text, ranked by
the match, the kind of place and the distance from the point given); when they are fewer
than the limit, followed by those that match but for a few letters. A text that names a
house (HouseAddress) puts the buildings of that number the address search finds for it first,
and the streets it finds instead of such a house after the names that hold the text. Throws
CCommandError with the search's code when it fails.
*/
std::vector<TFoundPlace> FindPlaces(CFramework& framework, const TPlaceSearch& search);

} // namespace Galdrimon::Program
