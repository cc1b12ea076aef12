// The address step of the layer builder: every object of the address layers gets the
// postcode and place attributes ("addr:postcode", "_p", "_c", "_a1", "_a2") of the postcode
// area it lies in (CLayerBuilder::SetAddresses, in AddressAreas.cpp).
//
// The areas come from the "postcode" layer while coordinates are still in 2^-21 degree:
// each postcode point becomes its Voronoi cell (the working layer "_v", extra value 1),
// clipped to its country when the "boundary/major" layer has the country's polygon; a
// postcode polygon holding exactly one point of its own postcode ("pco") takes that point's
// attributes and becomes an area itself (the point leaves the map), and one holding several
// is divided among them by their cells. An object is in an area when its centroid (a point:
// its position) lies inside. The passes apply the postcode polygons first, then the cells of
// the whole map, then the cells inside polygons, so a later area wins for "_p", "_c", "_a1"
// and "_a2"; "addr:postcode" is only replaced by a longer postcode. None of the areas is
// added to the map.
//
// Threads: each chunk of KAddressChunkSize entries of an address layer runs on a thread of
// its own with its own R-tree; the chunks change only their own objects. The string table
// has no lock, so every use of it in the threads (making code lists, and reading them,
// since reading races with a thread that adds entries) holds the step's mutex, which also
// serialises the progress messages.
#pragma once

#include "compiler/LayerBuilder.h"
#include "compiler/ObjectClipping.h"
#include "mapdata/RTree.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace Galdrimon
{

constexpr size_t KAddressChunkSize = 250000;

// The R-tree of one chunk: entry rectangles pointing at object-table entries.
using TAddressTree = CRTree<CMapObjectTable::TEntry>;
// A source of areas: the next object, or null at the end.
using TAreaSource = std::function<CMapObject*()>;

// Walks a layer's index list from `start` for `count` entries (clamped to the list) and
// yields each present object of type `type`, skipping empty entries and other types.
class CNextObjectInLayerData
{
public:
    CNextObjectInLayerData(const CMapObjectTable& table, const CBuilderLayer& layer, int32_t type, size_t start = 0,
                           size_t count = SIZE_MAX);
    CMapObject* operator()();

private:
    const CMapObjectTable* m_table;
    const std::vector<TObjectIndex>* m_indices;
    int32_t m_type;
    size_t m_next;
    size_t m_end;
};

// The rectangle an object is entered with: its bounds, with both maxima one more when the
// width or the height is not positive.
TRect AddressEntryRect(const CMapObject& object);

// Clips each area to the polygon of the country its "_c" names (upper-case two-letter
// codes, from the "name:en" or else "int_name" of the layer's polygons whose integer
// attribute has 2 in its low 16 bits; the last polygon of a code wins). An area whose
// country is absent stays; one with nothing inside its country goes. Interns strings.
void ClipAreasToCountries(CStringTable& strings, TMapObjectList& areas, const CMapObjectTable& table,
                          const CBuilderLayer& countryLayer);

// Resolves the postcode polygons of the layer against its points (see the top of this
// file): a polygon with one point of its postcode absorbs it (its extra value becomes 1, the
// point's table entry is emptied); one with several appends their cells clipped to it to
// the areas; the others get the extra value 0.
void ResolvePostcodePolygons(CStringTable& strings, CMapObjectTable& table, const CBuilderLayer& postcodeLayer,
                             TMapObjectList& areas);

// One chunk [first, end) of an address layer (clamped to its entry count): the postcode
// polygons, then the areas, applied to its objects. Logs its progress under the mutex.
void SetAddressesInChunk(CStringTable& strings, CMapObjectTable& table, const CBuilderLayer& layer, size_t first,
                         size_t end, const CBuilderLayer* postcodeLayer, const TMapObjectList& areas, std::mutex& mutex);

// Gives every area of the source (a polygon with extra value 1) to the objects of the tree
// whose centroid it contains.
void ApplyAreas(CStringTable& strings, const TAreaSource& source, const TAddressTree& tree, std::mutex& mutex);

// The address layers, in layer order: those whose name matches one of the patterns of the
// address-layer text (separated by commas and spaces, quotes allowed), never the postcode
// layer.
std::vector<const CBuilderLayer*> AddressLayers(const std::vector<std::unique_ptr<CBuilderLayer>>& layers,
                                                const CString& addressLayers, const CBuilderLayer* postcodeLayer);

// Sets the address attributes of one object: "addr:postcode" when the object's is shorter
// than pco, and "_p", "_c", "_a1", "_a2" (an empty value removes the attribute).
void SetObjectAddress(CStringTable& strings, CMapObject& object, const MString& pco, const MString& place,
                      const MString& country, const MString& state, const MString& county, std::mutex& mutex);

} // namespace Galdrimon
