// The layers and conditions that select each kind of place.
#include "mapdata/PlaceTypeQuery.h"

#include "mapdata/ObjectQuery.h"

#include <iterator>

namespace Galdrimon
{

namespace
{

// Rows must stay in the order of TPlaceType, because the constructor finds a row by its position
// alone.
struct TPlaceTypeSelection
{
    const char* layers;
    // Empty, as for Tourism (19), leaves the layers as the only selection.
    const char* condition;
};

// Indexed by place type less 1.
const TPlaceTypeSelection KPlaceTypeSelection[] = {
    {"amenity/major", "OsmType == 'aer'"},
    {"amenity/minor", "OsmType in { 'pub','bar' }"},
    {"land/minor", "OsmType == 'bea'"},
    {"amenity/minor", "OsmType == 'bst'"},
    {"amenity/minor", "OsmType == 'caf'"},
    {"tourism", "OsmType == 'cam'"},
    {"amenity/minor", "OsmType == 'ffd'"},
    {"amenity/minor", "OsmType == 'fue'"},
    {"land/minor", "OsmType == 'gol'"},
    {"amenity/minor", "OsmType == 'hos'"},
    {"tourism", "OsmType in { 'hot','mot','gue' }"},
    {"amenity/minor", "OsmType == 'pha'"},
    {"amenity/minor", "OsmType == 'pol'"},
    {"amenity/minor", "OsmType == 'rst'"},
    {"building/ land/minor", "_shop or OsmType=='ret'"},
    {"amenity/minor", "OsmType == 'spo'"},
    {"building/", "_shop == 'supermarket'"},
    {"amenity/minor", "OsmType == 'swi'"},
    {"tourism", ""},
    {"amenity/minor", "OsmType == 'stn'"},
};

} // namespace

// Not explicit, so a TPlaceTypeQuery converts implicitly where a TObjectQuery is expected.
TObjectQuery::TObjectQuery(const TPlaceTypeQuery& place) :
    maxCount(64), location(place.location), text(place.text), merge(true), timeLimit(0.5)
{
    // ApplyWildcardSuffix is not called here, so a trailing "*" or "~" stays in the text.
    matchMethod = KStringMatchExact;
    // Fuel is 8, for example, and gives index 7, the 'fue' row.
    const int32_t index = place.placeType - 1;
    // The default placeType 0 gives -1 and fails this test; layers and condition then stay empty,
    // which means every layer, not an error.
    if (index >= 0 && index < int32_t(std::size(KPlaceTypeSelection)))
    {
        layers = CString(KPlaceTypeSelection[index].layers);
        condition = CString(KPlaceTypeSelection[index].condition);
    }
}

} // namespace Galdrimon
