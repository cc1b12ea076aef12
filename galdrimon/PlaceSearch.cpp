#include "galdrimon/PlaceSearch.h"

#include <algorithm>
#include <cstdint>

namespace Galdrimon::Program
{

void CheckPlaceSearch(const TPlaceSearch& search)
{
    if (search.text.find_first_not_of(" \t\r\n") == std::string::npos)
        ThrowBadArgument("no text to search for");
    // Characters, not bytes: every byte of UTF-8 but the continuation bytes starts one.
    const size_t characters = size_t(std::count_if(search.text.begin(), search.text.end(),
                                                   [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
    if (characters > KMaxSearchText)
        ThrowBadArgument("the text to search for is longer than " + std::to_string(KMaxSearchText) + " characters");
    if (search.limit < 1 || search.limit > KMaxPlaces)
        ThrowBadArgument("the number of places must be from 1 to " + std::to_string(KMaxPlaces));
}

namespace
{

// One object found by two of the searches may be shown with other texts (its address, or the
// attribute that matched): the same name at the same centre is the same place.
bool SamePlace(const TFoundPlace& a, const TFoundPlace& b)
{
    return a.name == b.name && a.lon == b.lon && a.lat == b.lat;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A house number: a digit first, at most 8 bytes of digits, letters and '/' or '-' ("27",
// "2a", "12/3").
bool IsHouseNumber(const std::string& word)
{
    if (word.empty() || word.size() > 8 || word[0] < '0' || word[0] > '9')
        return false;
    for (const char c : word)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '/' || c == '-'))
            return false;
    return true;
}

} // namespace

std::optional<CAddressParts> HouseAddress(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;)
    {
        const size_t comma = text.find(',', start);
        pieces.push_back(Trimmed(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    std::string number, street = pieces[0];
    size_t locality = 1;
    const size_t firstSpace = street.find(' '), lastSpace = street.rfind(' ');
    if (firstSpace != std::string::npos && IsHouseNumber(street.substr(0, firstSpace)))
    {
        number = street.substr(0, firstSpace);
        street = Trimmed(street.substr(firstSpace + 1));
    }
    else if (lastSpace != std::string::npos && IsHouseNumber(street.substr(lastSpace + 1)))
    {
        number = street.substr(lastSpace + 1);
        street = Trimmed(street.substr(0, lastSpace));
    }
    else if (pieces.size() > 1 && IsHouseNumber(pieces[1]))
    {
        number = pieces[1];
        locality = 2;
    }
    if (number.empty() || street.empty())
        return std::nullopt;
    CAddressParts address;
    address.Part(KAddressBuilding) = CString(number);
    address.Part(KAddressStreet) = CString(street);
    if (locality < pieces.size() && !pieces[locality].empty())
        address.Part(KAddressLocality) = CString(pieces[locality]);
    return address;
}

std::vector<TFoundPlace> FindPlaces(CFramework& framework, const TPlaceSearch& search)
{
    CheckPlaceSearch(search);
    TObjectQuery query;
    query.text = CString(search.text);
    query.maxCount = search.limit;
    if (search.near)
    {
        query.location.SetCoordType(KCoordTypeDegrees);
        query.location.Contours().front().push_back(TGeometryPoint{search.near->lon, search.near->lat, 0});
    }
    // Names that hold the text come first, ranked among themselves; then, when there are
    // fewer than asked for, names that hold it but for a few letters ("Haupt" finds
    // "Hauptstraße", "hauptstrasse" too), so that a misspelt or half-typed text still finds
    // the place and a near one of those never pushes out a far exact match.
    std::vector<TFoundPlace> places;
    const auto add = [&](std::vector<TFoundPlace> found) {
        for (TFoundPlace& place : found)
        {
            if (places.size() == size_t(search.limit))
                break;
            bool known = false;
            for (const TFoundPlace& earlier : places)
                known = known || SamePlace(earlier, place);
            if (!known)
                places.push_back(std::move(place));
        }
    };
    const auto findNames = [&](TStringMatchMethod method) {
        if (places.size() == size_t(search.limit))
            return;
        query.matchMethod = method;
        std::vector<TMapObjectGroup> groups;
        ThrowIfFailed(framework.FindGroups(groups, query), "the search failed");
        add(FoundPlaces(groups));
    };
    // A text with a house number ("27 Boulevard des Moulins", "Hauptstraße 1, Skelbor") is
    // first searched as an address: the buildings of that number along the streets of that
    // name come first. Where it finds no such house, the address search gives the streets it
    // took for the one named, approximately ("Quai Antoine 1er", a street whose name ends in
    // what reads as a number, found "Avenue de La Quarantaine"): they follow the names that
    // hold the text, and come before the names that only resemble it.
    std::vector<TFoundPlace> streets;
    if (const std::optional<CAddressParts> address = HouseAddress(search.text))
    {
        CFramework::TFoundObjects objects;
        ThrowIfFailed(framework.FindAddress(objects, search.limit, *address, true), "the address search failed");
        std::vector<TMapObjectGroup> groups;
        query.matchMethod = KStringMatchLoose;
        framework.GroupFoundObjects(groups, objects, query);
        // Each is shown with its own address, which is what was asked for: the grouped search
        // gives an address text only where the map names an area for it too, and otherwise
        // the name again, or for a house without a name only its kind ("{building}").
        std::vector<TMapObjectGroup> houses, others;
        for (TMapObjectGroup& group : groups)
        {
            CAddressParts found;
            const bool known = !framework.GetAddress(found, *group.objects.front());
            if (known && !found.Part(KAddressStreet).IsEmpty())
                group.text = found.ToString(false);
            (known && !found.Part(KAddressBuilding).IsEmpty() ? houses : others).push_back(std::move(group));
        }
        add(FoundPlaces(houses));
        streets = FoundPlaces(others);
    }
    findNames(KStringMatchLoose);
    add(std::move(streets));
    findNames(KStringMatchLooseFuzzy);
    return places;
}

} // namespace Galdrimon::Program
