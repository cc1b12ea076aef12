#include "galdrimon/PlaceSearch.h"

namespace Galdrimon::Program
{

void CheckPlaceSearch(const TPlaceSearch& search)
{
    if (search.text.find_first_not_of(" \t\r\n") == std::string::npos)
        ThrowBadArgument("no text to search for");
    if (search.text.size() > KMaxSearchText)
        ThrowBadArgument("the text to search for is longer than " + std::to_string(KMaxSearchText) + " bytes");
    if (search.limit < 1 || search.limit > KMaxPlaces)
        ThrowBadArgument("the number of places must be from 1 to " + std::to_string(KMaxPlaces));
}

namespace
{

bool SamePlace(const TFoundPlace& a, const TFoundPlace& b)
{
    return a.name == b.name && a.address == b.address && a.lon == b.lon && a.lat == b.lat;
}

} // namespace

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
    for (const TStringMatchMethod method : {KStringMatchLoose, KStringMatchLooseFuzzy})
    {
        query.matchMethod = method;
        std::vector<TMapObjectGroup> groups;
        ThrowIfFailed(framework.FindGroups(groups, query), "the search failed");
        for (TFoundPlace& place : FoundPlaces(groups))
        {
            if (places.size() == size_t(search.limit))
                break;
            bool known = false;
            for (const TFoundPlace& earlier : places)
                known = known || SamePlace(earlier, place);
            if (!known)
                places.push_back(std::move(place));
        }
        if (places.size() == size_t(search.limit))
            break;
    }
    return places;
}

} // namespace Galdrimon::Program
