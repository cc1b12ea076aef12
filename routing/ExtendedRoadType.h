// Router::TExtendedRoadType: the route flags of an arc together with the vehicle limits of
// its road, collected in an ordered set while the road graph is built; the graph then keeps
// on each arc the index of its extended road type, and the compiled profile computes one
// cost per type.
//
// Binary record, as the A* and compact turn-expanded route tables store it:
//   flags            unsigned varint (32-bit value)
//   reverse_index    unsigned varint, only where the table's writer includes it
//   weight, axleload, doubleaxleload, tripleaxleload, height, width, length
//                    seven IEEE 32-bit floats in the stream's byte order
//   hazmat           one byte; exactly 1 reads as set
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace Galdrimon
{

class CMapObject;
class TDataInputStream;
class TDataOutputStream;

namespace Router
{

struct TExtendedRoadType
{
    // Writes the binary record; the stream's codes pass through (9 for a failed write).
    void Write(TDataOutputStream& stream, bool withReverseIndex) const;
    // Reads the binary record; without the reverse index it becomes 0. Throws 3 when the
    // data ends inside the record and 10 for a varint longer than five bytes.
    void Read(TDataInputStream& stream, bool withReverseIndex);

    // Route flags for travel in one direction, with the wrong-way bit when a one-way rule
    // forbids that direction.
    uint32_t flags = 0;
    // The index of the type used when the arc is travelled the other way.
    uint32_t reverse_index = 0;
    // Limits; 0 for none.
    float weight = 0;
    float axleload = 0;
    float doubleaxleload = 0;
    float tripleaxleload = 0;
    float height = 0;
    float width = 0;
    float length = 0;
    // Hazardous goods are forbidden.
    bool hazmat = false;
};

// The order of the set: flags as unsigned numbers, then the seven limits in field order,
// then hazmat (false first); reverse_index takes no part.
struct TExtendedRoadTypeOrder
{
    bool operator()(const TExtendedRoadType& a, const TExtendedRoadType& b) const;
};

// The extended road types of a road graph, each with its index.
class TExtendedRoadTypeSet
{
public:
    // The set with one entry at index 0: flags 9 (an unclassified road) and no limits.
    TExtendedRoadTypeSet();

    size_t Size() const { return m_types.size(); }
    // The stored record equal to `type` (reverse_index aside), with its index in `index`
    // when given; null when absent.
    const TExtendedRoadType* Find(const TExtendedRoadType& type, uint32_t* index = nullptr) const;
    // Adds a record under an index; a record already present keeps its entry.
    void Add(const TExtendedRoadType& type, uint32_t index);
    // The records ordered by index (indexes run from 0 without gaps when only
    // GetExtendedRoadTypeIndex added them).
    std::vector<TExtendedRoadType> ByIndex() const;

private:
    std::map<TExtendedRoadType, uint32_t, TExtendedRoadTypeOrder> m_types;
};

} // namespace Router

/*
Finds or adds the extended road type of an arc of `object` travelled in the object's own
direction with route flags `flags`, and returns its index:
1. The wrong-way bit is added when the flags allow travel only against the arc.
2. With the limits bit, the limits come from the object's attributes: "_maxweight",
   "_maxaxleload", "_maxdoubleaxleload" and "_maxtripleaxleload" as numbers, "_maxheight"
   and "_maxheight:physical" (the smaller positive one), "_w" and "_maxwidth" (likewise)
   and "_maxlength" in metres; "_hazmat" "no" forbids hazardous goods. Values that are not
   above 0 give no limit.
3. A type already in the set gives its index. Otherwise its reverse (bit 7 flipped when the
   graph has heights; for a one-way arc bits 8, 9 and 20 flipped) is found or made too: a
   type equal to its reverse is its own; a reverse already present gives its reverse index;
   else the type gets the next free index i and its new reverse i + 1.
*/
uint32_t GetExtendedRoadTypeIndex(Router::TExtendedRoadTypeSet& set, uint32_t flags, const CMapObject& object,
                                  bool hasHeights);

// Steps 1 and 2 of GetExtendedRoadTypeIndex: the type, from the flags and the object alone
// (safe to call from several threads at once).
Router::TExtendedRoadType MakeExtendedRoadType(uint32_t flags, const CMapObject& object);

// The limits of step 2 read from the object's attributes (whatever its flags), in a type
// whose flags are 0; MakeExtendedRoadType with them gives the type the object gives.
Router::TExtendedRoadType ExtendedRoadTypeLimits(const CMapObject& object);
// MakeExtendedRoadType with the limits read before (ExtendedRoadTypeLimits): they count only
// with the limits bit.
Router::TExtendedRoadType MakeExtendedRoadType(uint32_t flags, const Router::TExtendedRoadType& limits);

// Step 3 of GetExtendedRoadTypeIndex for a type made by MakeExtendedRoadType.
uint32_t AddExtendedRoadType(Router::TExtendedRoadTypeSet& set, const Router::TExtendedRoadType& type,
                             bool hasHeights);

} // namespace Galdrimon
