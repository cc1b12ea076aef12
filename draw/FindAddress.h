/*
Address search: a structured address (CAddressParts) turned into a ranked list of map objects,
the building, street, place, boundary or postcode object that the address names.

FindAddress searches every part of the address that is not empty, from the country down to
the building: places and boundaries over the whole map, streets around the places found,
buildings along the streets found (or around the places when no street was found). It scores
every candidate by its distance to its best candidate among the parts above it and by how
well its name matched, sorts the candidates and cuts the list. When a house number is asked
for and no acceptable building is found, it makes a point on each street found at the
interpolated position of that number.

Address rank: while a search runs, the low 32 bits of each found object's extra value hold
its rank (the high bits are cleared):
  bits 0 to 19   distance score, 0 best; 1048575 means no score (additions saturate)
  bits 20 to 27  category byte: the object's entry in KAddressCategoryRank
  bit 26         (bit 6 of the category byte) adds 10000 to the score when ordering
  bit 27         (bit 7 of the category byte) placed after every object without it; the
                 area checks also set it for objects outside the wanted country or postcode
  bit 29         the object carries a postcode other than the one asked for
  bit 30         the name matched only approximately, or not at all
  bit 31         the name matched only as a word or a part of a value, or not at all
The objects returned keep their rank.

Distances are in metres; the objects' coordinates are in units of CMap::PointUnitSize metres.
The searches run on the caller's thread and take no lock of their own; result codes of the
finds pass out unchanged, the objects held so far being destroyed.
*/
#pragma once

#include "base/String.h"
#include "base/StringMatch.h"
#include "mapdata/AddressParts.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Galdrimon
{

class CMap;
class CMapObject;
class MPath;

using TMapObjectVector = std::vector<std::unique_ptr<CMapObject>>;

// The row of KAddressCategoryRank for each most specific part, a byte for each feature
// category 0 to 45: bits 0 to 5 order the categories (lower first), bit 6 is the score
// penalty, bit 7 places the object last.
extern const uint8_t KAddressCategoryRank[KAddressPartCount][46];

// Rank bits.
enum : uint32_t
{
    KAddressScoreMask = 0xFFFFF,
    KAddressNoScore = 0xFFFFF,
    KAddressCategoryShift = 20,
    KAddressCategoryMask = 0xFF00000,
    KAddressScorePenalty = 1u << 26,
    KAddressPlaceLast = 1u << 27,
    KAddressPostcodeMismatch = 1u << 29,
    KAddressApproximate = 1u << 30,
    KAddressPartial = 1u << 31
};

// A run of a result vector: the objects [start, start + count).
struct TAddressRange
{
    size_t start = 0;
    size_t count = 0;
    size_t End() const { return start + count; }
};

// The ranked search. At most maxCount objects (negative: no limit). Approximate allows
// fuzzy name comparisons and lets objects outside the wanted country or postcode area
// through when nothing inside was found. Throws what the finds throw.
TMapObjectVector FindAddress(const CMap& map, const CAddressParts& address, int64_t maxCount, bool approximate);

// The first part that is not empty, in the order building, feature, street, sub-locality,
// locality, island, sub-admin-area, admin-area, country, postcode; the locality when all are.
int32_t MostSpecificAddressPart(const CAddressParts& address);

// Appends the candidates of one part (TAddressPart) to the objects; nothing for an empty
// text. The building and street searches go along or around the parents (the objects of
// the parent range) when there are any; buildings along them when nearStreets is set. With
// prefix the text also matches the start of a name ("Boulevard des Mou" finds "Boulevard
// des Moulins").
void FindAddressPart(const CMap& map, const MString& text, int32_t part, TMapObjectVector& objects, int64_t limit,
                     bool approximate, size_t parentStart = 0, size_t parentCount = 0, bool nearStreets = false,
                     bool prefix = false);

// The name search of one part: the objects of the layers named like the text under the keys
// of the set (0 and 1 names, 2 names and "ref", 3 names, house names and numbers), at most
// the leading well-matched ones up to the limit, filtered by level (the low 16 bits of the
// integer attribute), type codes (zero-terminated list or null) and, for key set 1, to
// polygons; each gets the rank word of its name match. Appends.
void FindPartCandidates(const CMap& map, TStringMatchMethod method, int64_t limit, const MString& text,
                        TMapObjectVector& objects, const char* layers, int32_t levelLow, int32_t levelHigh,
                        const uint32_t* types, int32_t keySet);

// Keeps the objects from `start` on whose level lies in [levelLow, levelHigh], whose type
// code is in the zero-terminated list (when given) and, with polygonsOnly, that are polygons.
void FilterByLevelAndType(TMapObjectVector& objects, size_t start, int32_t levelLow, int32_t levelHigh,
                          const uint32_t* types, bool polygonsOnly);

// Adds to the score of every object of the range its distance to the best parent (plus the
// parent's score; a parent farther than maxDistance metres counts 1048575; an inexact parent
// costs 200000 more), or defaultDistance without parents, and sets bits 30 and 31 from the
// name match against the text (with a second text, a flag stays only when both set it),
// from the object's own bits and from the best parent's; partial costs 5000, approximate
// 10000.
void RankByParents(TMapObjectVector& objects, double unitSize, const TAddressRange& range,
                   const TAddressRange* parents, const MString& text, double maxDistance, double defaultDistance,
                   const MString* secondText = nullptr);

// The distance in metres between an object and a parent: between the paths when they are
// small, else from the parent to the object's centroid. For buildings, addresses and such
// (categories 1 to 4, 23 and 24) 20 metres count as 0 and beyond 50 metres 500 more; between
// the two, 0 when an is_in or addr: value of the object names the parent, else 500 more.
double AddressDistance(const CMapObject& object, const CMapObject& parent, double unitSize);

// The buildings (or, unless buildingsOnly, also amenities, tourism and address objects)
// within 200 metres of the street's bounds, named like the text when one is given. Along a
// road line, objects whose "addr:street" agrees with its label are kept at any distance,
// the others only within 50 metres, and those whose "addr:street" names another street
// are marked approximate (0x40000000) and dropped unless keepMismatched.
TMapObjectVector FindBuildingsNearStreet(const CMap& map, const CMapObject& street, TStringMatchMethod method,
                                         const MString* text, bool keepMismatched, bool buildingsOnly);

// Appends the roads named like the text within 1000 to 10000 metres of the place (or of the
// smallest minor boundary named like a place point), road pieces joined; each with rank
// 0x80000000 for a partial name match, else 0.
void FindStreetsInPlace(const CMap& map, TMapObjectVector& objects, const CMapObject& place,
                        TStringMatchMethod method, const MString& text);

// The buildings, amenities, tourism and address objects named like the text within 50000
// metres of the path's bounds.
TMapObjectVector FindBuildingsAroundPath(const CMap& map, const MPath& path, TStringMatchMethod method,
                                         const MString& text);

// A new point on the street at the position of the house number interpolated between the
// numbered buildings on one side of it, 5 metres off that side, with "addr:housenumber" the
// number in square brackets; null when the street has no label or not one contour, or no
// pair of buildings on a usable side encloses the number.
std::unique_ptr<CMapObject> InterpolateHouseNumber(const CMap& map, const CMapObject& street, int32_t number);

// Sets bit 29 of the objects of the range whose "pco" or "addr:postcode" differs from the
// postcode, and clears it for the others.
void MarkPostcodeMismatch(TMapObjectVector& objects, const TAddressRange& range, const MString& postcode);
// When some object of the range matched exactly (bits 30 and 31 clear), drops the inexact
// ones, keeping the order, and shrinks the range.
void KeepExactMatches(TMapObjectVector& objects, TAddressRange& range);
// Sorts the objects from `start` on by identifier and drops each that repeats the one before
// (of equal identifiers the one whose rank has fewer inexact bits comes first).
void RemoveDuplicateIds(TMapObjectVector& objects, size_t start);
// The order of results: inside before outside (bit 27), scored before unscored, matching
// postcode before mismatching (bit 29), smaller score (10000 more with bit 26), smaller
// category byte.
bool CompareAddressRank(const CMapObject& a, const CMapObject& b);

} // namespace Galdrimon
