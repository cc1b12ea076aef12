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

std::vector<TFoundPlace> FindPlaces(CFramework& framework, const TPlaceSearch& search)
{
    CheckPlaceSearch(search);
    TObjectQuery query;
    query.text = CString(search.text);
    query.matchMethod = KStringMatchLoose;
    query.maxCount = search.limit;
    if (search.near)
    {
        query.location.SetCoordType(KCoordTypeDegrees);
        query.location.Contours().front().push_back(TGeometryPoint{search.near->lon, search.near->lat, 0});
    }
    std::vector<TMapObjectGroup> groups;
    ThrowIfFailed(framework.FindGroups(groups, query), "the search failed");
    std::vector<TFoundPlace> places = FoundPlaces(groups);
    if (places.size() > size_t(search.limit))
        places.resize(size_t(search.limit));
    return places;
}

} // namespace Galdrimon::Program
