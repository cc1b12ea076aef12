/*
 * Finds the map objects that fit an address given in parts. FindAddress searches from countries
 * down to streets, buildings and features, appends the candidates to one vector, and remembers the
 * slice of each part as a range. RankByParents scores a slice by its distance to the last slice
 * ranked before it, so parents must be ranked and cut before their children are. Score, match
 * flags and category share one rank word in the object's extra value. At the end the objects of
 * all parts are checked against the postcode areas, sorted together by that word and cut to the
 * wanted count.
 */
#include "draw/FindAddress.h"

#include "base/Result.h"
#include "base/StringMatch.h"
#include "draw/Map.h"
#include "mapdata/BasicMapObject.h"
#include "mapdata/CountryCodes.h"
#include "mapdata/IntegerAttribute.h"
#include "mapdata/MapObject.h"
#include "mapdata/NameMatch.h"
#include "mapdata/StreetWords.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <optional>

namespace Galdrimon
{

// Indexed by address part, then by the object's feature category. The byte decides between objects
// whose other rank keys are equal, the lower one going first. CategoryByte checks the category
// against the 46 columns, so both must change together.
const uint8_t KAddressCategoryRank[KAddressPartCount][46] = {
    // 0 building
    {0xff, 0x80, 0x01, 0x00, 0x02, 0x4c, 0x4d, 0x4d, 0x4e, 0x86, 0x87, 0x43, 0x45, 0x42, 0x40, 0x41,
     0x44, 0x48, 0x49, 0x4a, 0x4b, 0x4f, 0x50, 0x51, 0x52, 0x94, 0x53, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0x9b, 0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 1 feature
    {0xff, 0x80, 0x81, 0x02, 0x03, 0x84, 0x85, 0x85, 0x86, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x87, 0x88, 0x00, 0x01, 0x04, 0x05, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0x9b, 0x06, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 2 street
    {0xff, 0x80, 0x0f, 0x10, 0x11, 0x09, 0x0a, 0x0f, 0x07, 0x86, 0x87, 0x03, 0x08, 0x02, 0x00, 0x01,
     0x04, 0x0b, 0x0c, 0x0d, 0x0e, 0x05, 0x06, 0x92, 0x93, 0x44, 0x45, 0x96, 0x97, 0x98, 0x49, 0x4a,
     0x4b, 0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 3 sub-locality
    {0xff, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x85, 0x86, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x87, 0x88, 0x95, 0x96, 0x03, 0x02, 0x97, 0x0b, 0x0a, 0x01, 0x09,
     0x00, 0x04, 0x08, 0x05, 0x07, 0x06, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 4 locality
    {0xff, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x85, 0x86, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x87, 0x88, 0x95, 0x96, 0x97, 0x03, 0x98, 0x09, 0x08, 0x05, 0x02,
     0x04, 0x9c, 0x07, 0x01, 0x06, 0x00, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 5 island
    {0xff, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x85, 0x86, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x87, 0x88, 0x95, 0x96, 0x01, 0x97, 0x98, 0x99, 0x9a, 0x03, 0x9b,
     0x02, 0x00, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 6 sub-admin-area
    {0xff, 0x80, 0x81, 0x82, 0x83, 0x84, 0x85, 0x85, 0x86, 0x87, 0x88, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x89, 0x8a, 0x95, 0x96, 0x97, 0x98, 0x04, 0x99, 0x9a, 0x9b, 0x9c,
     0x9d, 0x9e, 0x02, 0x9f, 0x01, 0xa0, 0x00, 0x03, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8},
    // 7 admin-area
    {0xff, 0xac, 0xab, 0xaa, 0xa9, 0xa8, 0xa7, 0xa6, 0xa5, 0xa2, 0xa1, 0xa0, 0x9f, 0x9e, 0x9d, 0x9c,
     0x9b, 0x9a, 0x99, 0x98, 0x97, 0xa4, 0xa3, 0x96, 0x95, 0x94, 0x93, 0x02, 0x91, 0x90, 0x8f, 0x8e,
     0x8d, 0x8c, 0x8b, 0x8a, 0x89, 0x88, 0x87, 0x86, 0x00, 0x01, 0x83, 0x82, 0x81, 0x80},
    // 8 country
    {0xff, 0xac, 0xab, 0xaa, 0xa9, 0xa8, 0xa7, 0xa6, 0xa5, 0xa2, 0xa1, 0xa0, 0x9f, 0x9e, 0x9d, 0x9c,
     0x9b, 0x9a, 0x99, 0x98, 0x97, 0xa4, 0xa3, 0x96, 0x95, 0x94, 0x93, 0x92, 0x91, 0x90, 0x8f, 0x8e,
     0x8d, 0x8c, 0x8b, 0x8a, 0x89, 0x88, 0x87, 0x86, 0x85, 0x84, 0x01, 0x00, 0x82, 0x80},
    // 9 postcode
    {0xff, 0x80, 0x01, 0x02, 0x03, 0x84, 0x85, 0x85, 0x86, 0x89, 0x8a, 0x8b, 0x8c, 0x8d, 0x8e, 0x8f,
     0x90, 0x91, 0x92, 0x93, 0x94, 0x87, 0x88, 0x04, 0x95, 0x96, 0x97, 0x00, 0x98, 0x99, 0x9a, 0x9b,
     0x9c, 0x9d, 0x9e, 0x9f, 0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9},
};

namespace
{

constexpr TStringMatchMethod KExactMethod{0};

// The extra value is shared with other users: SortFoundObjects leaves its sort keys there, so a
// rank may be read only after the search steps have set or zeroed it.
uint32_t Rank(const CMapObject& object)
{
    return uint32_t(object.ExtraValue());
}

void SetRank(CMapObject& object, uint32_t rank)
{
    object.SetExtraValue(rank);
}

uint32_t Score(uint32_t rank)
{
    return rank & KAddressScoreMask;
}

// The rank with the amount added to its score, held within 0 and 1048575.
uint32_t AddScore(uint32_t rank, double amount)
{
    // Clamping happens in double, before the conversion, so that huge amounts such as INT32_MAX
    // end at the limit instead of spilling into the flag bits. A score of 1000000 plus 200000
    // becomes 1048575, which the sort reads as no score.
    const double score = std::clamp(double(Score(rank)) + amount, 0.0, double(KAddressNoScore));
    return (rank & ~uint32_t(KAddressScoreMask)) | uint32_t(score);
}

// The rank word of a name match quality: bit 31 for partial, bit 30 for approximate.
uint32_t QualityRank(int32_t quality)
{
    switch (quality)
    {
    case KNameMatchWhole: return 0;
    case KNameMatchWord:
    case KNameMatchPart: return KAddressPartial;
    case KNameMatchApproximate: return KAddressApproximate;
    // No match at all carries both flags and so ranks as the least exact.
    default: return KAddressPartial | KAddressApproximate;
    }
}

// Callers compute in 64 bits and clamp here, so a rectangle widened near the edge of the
// coordinate range stops at the edge instead of wrapping round.
int32_t Saturate(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A rectangle grown on every side by d coordinate units.
TRect Widen(const TRect& rect, int64_t d)
{
    return TRect(Saturate(rect.minX - d), Saturate(rect.minY - d), Saturate(rect.maxX + d), Saturate(rect.maxY + d));
}

// The coordinate units in a distance in metres, truncated.
int64_t Units(double metres, double unitSize)
{
    // With units of 0.5 metres, 200 metres are 400 units; with units of 3 metres, 10 metres are 3.
    return int64_t(metres / unitSize);
}

// The bounds of a path as a search rectangle: a path of one point gets the rectangle one
// unit wide at it (an empty rectangle would search everywhere).
TRect SearchBounds(const MPath& path)
{
    TRect r = path.Bounds();
    if (r.maxX <= r.minX)
        r.maxX = Saturate(int64_t(r.minX) + 1);
    if (r.maxY <= r.minY)
        r.maxY = Saturate(int64_t(r.minY) + 1);
    return r;
}

TGeometry RectGeometry(const TRect& rect)
{
    return TGeometry(TRectFP(rect), KCoordTypeMap);
}

TStringMatchMethod WithoutFuzzy(TStringMatchMethod method)
{
    return TStringMatchMethod(uint16_t(method.Flags() & ~TStringMatchMethod::KFuzzy));
}

bool IsFuzzy(TStringMatchMethod method)
{
    return method.HasAny(TStringMatchMethod::KFuzzy);
}

// Removes the empty slots from `start` on, keeping the order.
void Compact(TMapObjectVector& objects, size_t start)
{
    objects.erase(std::remove(objects.begin() + std::ptrdiff_t(start), objects.end(), nullptr), objects.end());
}

// Empties the slots of the objects whose names do not match the text: an approximate match
// counts only for a fuzzy method.
void ClearNameMismatches(TMapObjectVector& objects, const MString& text, TStringMatchMethod method)
{
    // No slot may be empty on entry, since each is dereferenced. The emptied ones stay in the
    // vector until the caller runs Compact, which must come before any other loop over the
    // objects.
    for (std::unique_ptr<CMapObject>& object : objects)
    {
        const int32_t quality = object->NameMatchQuality(text);
        if (quality == KNameMatchNone || (quality == KNameMatchApproximate && !IsFuzzy(method)))
            object.reset();
    }
}

void SortByAddressRank(TMapObjectVector::iterator begin, TMapObjectVector::iterator end)
{
    // Slots must be filled, as the comparison dereferences them. The sort is not stable: objects
    // with equal ranks may come out in any order.
    std::sort(begin, end, [](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
        return CompareAddressRank(*a, *b);
    });
}

// Appending may reallocate the target, but the objects themselves stay at their heap addresses. A
// reference to an object in the target therefore survives the call, while iterators and references
// to its slots do not.
void MoveAppend(TMapObjectVector& target, TMapObjectVector& source)
{
    if (target.empty())
        target = std::move(source);
    else
        std::move(source.begin(), source.end(), std::back_inserter(target));
    source.clear();
}

// Indexed by the keySet of a search row. Sets 0 and 1 hold the same keys; they differ in that
// FindPartCandidates keeps polygons alone for set 1.
const char* const KKeySets[] = {"$,name:*,alt_name,int_name", "$,name:*,alt_name,int_name",
                                "$,name:*,alt_name,int_name,ref",
                                "$,name:*,alt_name,int_name,addr:housename,addr:housenumber"};

const char* const KBuildingLayers = "building/ amenity/ tourism/ address/";

// The closing 0 ends the list for FilterByLevelAndType and must stay last. Both codes also stand
// in KLocalityTypes, so one object can be found as a locality and as a sub-locality.
constexpr uint32_t KSubLocalityTypes[] = {PackOsmType('s', 'u', 'b'), PackOsmType('n', 'e', 'i'), 0};
constexpr uint32_t KLocalityTypes[] = {PackOsmType('c', 'i', 't'), PackOsmType('t', 'o', 'w'),
                                       PackOsmType('v', 'i', 'l'), PackOsmType('h', 'a', 'm'),
                                       PackOsmType('l', 'o', 'c'), PackOsmType('m', 'u', 'n'),
                                       PackOsmType('b', 'o', 'r'), PackOsmType('s', 'u', 'b'),
                                       PackOsmType('n', 'e', 'i'), 0};
constexpr uint32_t KIslandTypes[] = {PackOsmType('i', 's', 'l'), 0};

// One row of the part searches.
struct TPartSearch
{
    const char* layers;
    // Both bounds are inclusive. The full int32 range, no types and a key set other than 1
    // together switch the filter off.
    int32_t levelLow;
    int32_t levelHigh;
    // Null accepts any type; otherwise a list ended by 0.
    const uint32_t* types;
    int32_t keySet;
};

// Rows for the parts 0 to 8. Countries are looked for in "boundary/", which also names
// "boundary" itself: maps built with the built-in rules keep them in "boundary/major".
const TPartSearch KPartSearches[] = {
    {KBuildingLayers, INT32_MIN, INT32_MAX, nullptr, 3},
    {"building/ amenity/ tourism/ land/ waterway/ leisure/", INT32_MIN, INT32_MAX, nullptr, 0},
    {"road/ path", INT32_MIN, INT32_MAX, nullptr, 2},
    {"place/", INT32_MIN, INT32_MAX, KSubLocalityTypes, 0},
    {"place/", INT32_MIN, INT32_MAX, KLocalityTypes, 0},
    {"outline/", INT32_MIN, INT32_MAX, KIslandTypes, 0},
    {"boundary/", 4, INT32_MAX, nullptr, 1},
    {"boundary/", 3, INT32_MAX, nullptr, 1},
    {"boundary/", 2, 2, nullptr, 1},
};

// The query of a find without text and merging, in a rectangle.
TObjectQuery AreaQuery(const char* layers, const TRect& rect)
{
    TObjectQuery query;
    query.layers = CString(layers);
    query.clip = RectGeometry(rect);
    query.merge = false;
    return query;
}

int32_t CategoryByte(int32_t part, const CMapObject& object)
{
    // A category outside the table gets the highest byte and so comes last among equal scores.
    const int32_t category = object.FeatureCategory();
    return category >= 0 && category < 46 ? KAddressCategoryRank[part][category] : 0xFF;
}

void SetCategoryByte(CMapObject& object, int32_t part)
{
    // Replaces the category bits alone; score and flags stay as they are.
    SetRank(object, (Rank(object) & ~uint32_t(KAddressCategoryMask)) |
                        uint32_t(CategoryByte(part, object)) << KAddressCategoryShift);
}

// Whether a value names the parent: its label or one of its name values, under fold case.
bool NamesParent(const MString& value, const CMapObject& parent)
{
    size_t position = 0;
    TText key;
    TText name;
    while (parent.NextStringAttribute(position, key, name))
    {
        // An empty key is the label. The value must equal a name as a whole, so a longer text that
        // merely contains the parent's name does not count.
        const std::u16string_view k = key.View();
        const bool isName = k.empty() || k == u"name" || k == u"alt_name" || k == u"int_name" || k.starts_with(u"name:");
        if (isName && !name.IsEmpty() && Compare(value, name, KStringMatchFoldCase) == 0)
            return true;
    }
    return false;
}

// Counting stops after the contour that passes the cap, so a result above the cap says "too many"
// and is not the full count. This spares the walk through large outlines.
size_t CappedPointCount(const MPath& path, size_t cap)
{
    size_t count = 0;
    for (size_t i = 0; i < path.ContourCount() && count <= cap; i++)
        count += path.ContourAt(i).PointCount();
    return count;
}

// The text as a house number: the leading integer when at least one unit was read, else 0.
int32_t LeadingNumber(const MString& text)
{
    size_t consumed = 0;
    const int32_t number = text.ToInt32(10, &consumed);
    return consumed > 0 ? number : 0;
}

} // namespace

// Parts are numbered from building upwards with the postcode last, so the first filled one is the
// most specific: street and locality together give street, and a postcode is chosen when it stands
// alone. An address with no part filled counts as a locality.
int32_t MostSpecificAddressPart(const CAddressParts& address)
{
    for (int32_t part = 0; part < KAddressPartCount; part++)
        if (!address.Part(part).IsEmpty())
            return part;
    return KAddressLocality;
}

// Compares key by key: objects marked to go last, then those without a score, then postcode
// mismatches, then the score, then the category byte. A later key matters when the earlier ones
// are equal, so a near object with the wrong postcode still follows a distant one without that
// mark.
bool CompareAddressRank(const CMapObject& a, const CMapObject& b)
{
    const uint32_t ra = Rank(a), rb = Rank(b);
    if ((ra & KAddressPlaceLast) != (rb & KAddressPlaceLast))
        return !(ra & KAddressPlaceLast);
    const bool scoredA = Score(ra) != KAddressNoScore, scoredB = Score(rb) != KAddressNoScore;
    if (scoredA != scoredB)
        return scoredA;
    if ((ra & KAddressPostcodeMismatch) != (rb & KAddressPostcodeMismatch))
        return !(ra & KAddressPostcodeMismatch);
    // The penalty is applied while comparing and is not stored: a penalised score of 3000 counts
    // as 13000 and falls behind a plain 12000.
    const uint32_t sa = Score(ra) + (ra & KAddressScorePenalty ? 10000 : 0);
    const uint32_t sb = Score(rb) + (rb & KAddressScorePenalty ? 10000 : 0);
    if (sa != sb)
        return sa < sb;
    return (ra & KAddressCategoryMask) < (rb & KAddressCategoryMask);
}

// Reorders the objects from start on by id, so it has to run before they are sorted by rank. Those
// before start keep their places, which keeps earlier ranges valid.
void RemoveDuplicateIds(TMapObjectVector& objects, size_t start)
{
    if (start >= objects.size())
        return;
    // Of the copies of one object the one with the better name match is kept.
    const auto inexact = [](const CMapObject& o) { return Rank(o) & (KAddressPartial | KAddressApproximate); };
    // The two flags compare as a number: none first, then approximate (bit 30), then partial (bit
    // 31), then both. The first of each run of equal ids is thus its best match.
    std::sort(objects.begin() + std::ptrdiff_t(start), objects.end(),
              [&](const std::unique_ptr<CMapObject>& a, const std::unique_ptr<CMapObject>& b) {
                  return a->Id() != b->Id() ? a->Id() < b->Id() : inexact(*a) < inexact(*b);
              });
    // Index of the last object kept. Later copies are emptied while this one stays filled, so
    // comparing ids with it is possible throughout.
    size_t kept = start;
    for (size_t i = start + 1; i < objects.size(); i++)
        if (objects[i]->Id() == objects[kept]->Id())
            objects[i].reset();
        else
            kept = i;
    Compact(objects, start);
}

// Drops the inexact matches of a range if it has at least one exact match. Erasing moves whatever
// follows the range, so it must be the last in the vector; FindAddress calls it before the next
// part is searched.
void KeepExactMatches(TMapObjectVector& objects, TAddressRange& range)
{
    const auto inexact = [](const std::unique_ptr<CMapObject>& o) {
        return (Rank(*o) & (KAddressPartial | KAddressApproximate)) != 0;
    };
    const auto begin = objects.begin() + std::ptrdiff_t(range.start);
    const auto end = begin + std::ptrdiff_t(range.count);
    // Also true for an empty range, which is left alone.
    if (std::all_of(begin, end, inexact))
        return;
    const auto kept = std::stable_partition(begin, end, [&](const std::unique_ptr<CMapObject>& o) { return !inexact(o); });
    const size_t removed = size_t(end - kept);
    objects.erase(kept, end);
    range.count -= removed;
}

// An object without a postcode is not marked, since nothing contradicts the wanted one. With
// several postcode values, a single differing one is enough. A mark from an earlier call is
// cleared when all agree.
void MarkPostcodeMismatch(TMapObjectVector& objects, const TAddressRange& range, const MString& postcode)
{
    for (size_t i = range.start; i < range.End(); i++)
    {
        CMapObject& object = *objects[i];
        bool differs = false;
        size_t position = 0;
        TText key;
        TText value;
        while (!differs && object.NextStringAttribute(position, key, value))
            differs = (key == CString("pco") || key == CString("addr:postcode")) &&
                      Compare(value, postcode, KStringMatchLoose) != 0;
        SetRank(object, differs ? Rank(object) | KAddressPostcodeMismatch : Rank(object) & ~uint32_t(KAddressPostcodeMismatch));
    }
}

void FilterByLevelAndType(TMapObjectVector& objects, size_t start, int32_t levelLow, int32_t levelHigh,
                          const uint32_t* types, bool polygonsOnly)
{
    for (size_t i = start; i < objects.size(); i++)
    {
        const CMapObject& object = *objects[i];
        // The integer attribute holds the level in its low 16 bits and the type code in its high
        // 16 bits; the two are tested separately.
        const int32_t level = int32_t(object.IntegerAttribute() & 0xFFFF);
        bool pass = level >= levelLow && level <= levelHigh && (!polygonsOnly || object.Type() == KMapObjectPolygon);
        if (pass && types)
        {
            const uint32_t code = object.IntegerAttribute() & 0xFFFF0000u;
            pass = false;
            for (const uint32_t* type = types; *type && !pass; type++)
                pass = *type == code;
        }
        if (!pass)
            objects[i].reset();
    }
    Compact(objects, start);
}

// Searches one row's layers, keeps the best names, filters them by level and type, and appends the
// rest with their match flags and a score of 0. RankByParents adds the distances afterwards.
void FindPartCandidates(const CMap& map, TStringMatchMethod method, int64_t limit, const MString& text,
                        TMapObjectVector& objects, const char* layers, int32_t levelLow, int32_t levelHigh,
                        const uint32_t* types, int32_t keySet)
{
    if (text.IsEmpty())
        return;
    const bool polygonsOnly = keySet == 1;
    // Short texts and numbers resemble too many others for an approximate match to mean much: "12"
    // would be one character away from "13".
    if (text.Length() < 4 || text.ToInt32(10) > 0)
        method = WithoutFuzzy(method);
    TObjectQuery query;
    query.layers = CString(layers);
    query.attributes = CString(KKeySets[keySet]);
    query.text = CString(text);
    query.matchMethod = method;
    // Fetches far more than the limit so that the sort has a choice: for a limit of 16, up to
    // 10000 objects are found, sorted, and then cut.
    query.maxCount = std::max<int64_t>(limit, 10000);
    query.merge = false;
    TMapObjectVector found;
    map.Find(found, query);
    map.SortFoundObjects(found, text, 0);
    // The leading objects whose names matched well (keys below 1024), at most the limit.
    size_t keep = 0;
    while (keep < found.size() && int64_t(keep) < limit && int64_t(found[keep]->ExtraValue()) < 1024)
        keep++;
    // No name matched well, so the best of the weaker ones are taken, up to the limit. A negative
    // limit keeps none.
    if (keep == 0)
        keep = size_t(std::max<int64_t>(limit, 0));
    if (found.size() > keep)
        found.resize(keep);
    if (levelLow > INT32_MIN || levelHigh < INT32_MAX || types || polygonsOnly)
        FilterByLevelAndType(found, 0, levelLow, levelHigh, types, polygonsOnly);
    // Until here the extra value held the sort key that the cut above reads; now it becomes the
    // rank word.
    for (const std::unique_ptr<CMapObject>& object : found)
        SetRank(*object, QualityRank(object->NameMatchQuality(text)));
    MoveAppend(objects, found);
}

// Returns metres. Some categories get a stepped distance, so that objects just outside a parent's
// outline count as inside and those farther off are set well back.
double AddressDistance(const CMapObject& object, const CMapObject& parent, double unitSize)
{
    constexpr size_t KMaxPoints = 10000;
    const size_t a = CappedPointCount(object, KMaxPoints);
    const size_t b = CappedPointCount(parent, KMaxPoints);
    // Comparing the paths costs about the product of their point counts, so it is done up to 10000
    // pairs: 50 by 200 points qualifies, 101 by 100 falls back to the centroid. Testing both
    // counts first keeps the product small enough not to overflow.
    double distance = a <= KMaxPoints && b <= KMaxPoints && a * b <= KMaxPoints
                          ? DistanceBetweenPaths(object, parent)
                          : parent.DistanceToPoint(object.Centroid());
    distance *= unitSize;
    const int32_t category = object.FeatureCategory();
    // Other categories use the plain distance. For these, 15 metres give 0 and 60 give 560, while
    // 30 give 0 if an attribute names the parent and 530 if none does.
    if (!((category >= 1 && category <= 4) || category == 23 || category == 24))
        return distance;
    if (distance <= 20)
        return 0;
    if (distance > 50)
        return distance + 500;
    // Close, but not touching: 0 when the object says it lies in the parent.
    size_t position = 0;
    TText key;
    TText value;
    while (object.NextStringAttribute(position, key, value))
    {
        const std::u16string_view k = key.View();
        if ((k == u"is_in" || k.starts_with(u"is_in:") || k.starts_with(u"addr:")) && !value.IsEmpty() &&
            NamesParent(value, parent))
            return 0;
    }
    return distance + 500;
}

// Adds to each object's score the distance to its best parent plus that parent's own score, so
// scores build up along the chain: a street 40 metres from a town scored 300 gets 340. The parents
// must therefore have their final ranks already. Without parents the default distance is added
// instead.
void RankByParents(TMapObjectVector& objects, double unitSize, const TAddressRange& range,
                   const TAddressRange* parents, const MString& text, double maxDistance, double defaultDistance,
                   const MString* secondText)
{
    for (size_t i = range.start; i < range.End(); i++)
    {
        CMapObject& object = *objects[i];
        double best = defaultDistance;
        const CMapObject* bestParent = nullptr;
        if (parents && parents->count > 0)
        {
            best = DBL_MAX;
            for (size_t j = parents->start; j < parents->End(); j++)
            {
                const CMapObject& parent = *objects[j];
                double distance = AddressDistance(object, parent, unitSize);
                // Too far away: the value is now so large that AddScore ends at the no-score
                // limit, and the object sorts behind all scored ones of its group.
                if (distance > maxDistance)
                    distance = KAddressNoScore;
                double value = distance + Score(Rank(parent));
                if (value < best)
                {
                    // An inexact parent costs 200000, so an exact one 5000 metres away wins over
                    // an inexact one at 10 metres. The test is repeated because the added cost can
                    // undo the lead.
                    if (Rank(parent) & (KAddressPartial | KAddressApproximate))
                        value += 200000;
                    if (value < best)
                    {
                        best = value;
                        bestParent = &parent;
                    }
                }
            }
        }
        uint32_t rank = AddScore(Rank(object), best);
        bool partial = false, approximate = false;
        NameMatchFlags(object, text, partial, approximate);
        // Two spellings of one text: a flag stands when both spellings earn it, so a name that
        // fits either of them exactly is not held back by the other.
        if (secondText)
        {
            bool partial2 = false, approximate2 = false;
            NameMatchFlags(object, *secondText, partial2, approximate2);
            partial = partial && partial2;
            approximate = approximate && approximate2;
        }
        // Flags set by the search itself are kept, such as the one for a building that names
        // another street.
        partial = partial || (rank & KAddressPartial);
        approximate = approximate || (rank & KAddressApproximate);
        // The object's own flags cost 5000 and 10000, or 15000 for both.
        if (partial)
            rank = AddScore(rank, 5000);
        if (approximate)
            rank = AddScore(rank, 10000);
        // The parent's flags are taken over after the costs are added, because its score already
        // contains its own. KeepExactMatches then also drops children of inexact parents when
        // exact ones exist.
        if (bestParent)
        {
            partial = partial || (Rank(*bestParent) & KAddressPartial);
            approximate = approximate || (Rank(*bestParent) & KAddressApproximate);
        }
        rank &= ~uint32_t(KAddressPartial | KAddressApproximate);
        SetRank(object, rank | (partial ? uint32_t(KAddressPartial) : 0) | (approximate ? uint32_t(KAddressApproximate) : 0));
    }
}

// Returns buildings in the street's bounds widened by 200 metres, ranked 0 or approximate. For a
// road line they are checked further by street name and distance; for other objects the rectangle
// alone decides.
TMapObjectVector FindBuildingsNearStreet(const CMap& map, const CMapObject& street, TStringMatchMethod method,
                                         const MString* text, bool keepMismatched, bool buildingsOnly)
{
    const double unit = map.PointUnitSize();
    TMapObjectVector found;
    map.Find(found, AreaQuery(buildingsOnly ? "building/" : KBuildingLayers,
                              Widen(SearchBounds(street), Units(200, unit))));
    // Needs the text to be filled: a null or empty one keeps all buildings, which
    // InterpolateHouseNumber relies on to see every house number.
    if (text && !text->IsEmpty())
        ClearNameMismatches(found, *text, method);
    Compact(found, 0);
    for (const std::unique_ptr<CMapObject>& object : found)
        object->SetExtraValue(0);
    if (street.Type() != KMapObjectLine || !LayerNameMatch(street.Layer(), "road/"))
        return found;
    const TText label = street.Label();
    for (std::unique_ptr<CMapObject>& object : found)
    {
        const TText addrStreet = object->StringAttributes().Attribute("addr:street");
        const bool bothNamed = !label.IsEmpty() && !addrStreet.IsEmpty();
        // Containment either way is enough, so "Main Street" agrees with "Old Main Street". Such a
        // building is kept at whatever distance it was found.
        const bool agrees = bothNamed && (Find(addrStreet, label, KStringMatchLoose) >= 0 ||
                                          Find(label, addrStreet, KStringMatchLoose) >= 0);
        if (agrees)
            continue;
        // Without agreement the building must lie within 50 metres. If it names a different street
        // it is then marked approximate or dropped, as the caller chose; with either name missing
        // it stays unmarked.
        if (DistanceBetweenPaths(*object, street) * unit > 50)
            object.reset();
        else if (bothNamed)
        {
            object->SetExtraValue(KAddressApproximate);
            if (!keepMismatched)
                object.reset();
        }
    }
    Compact(found, 0);
    return found;
}

void FindStreetsInPlace(const CMap& map, TMapObjectVector& objects, const CMapObject& place,
                        TStringMatchMethod method, const MString& text)
{
    const double unit = map.PointUnitSize();
    const CMapObject* reference = &place;
    // Declared outside the block because the reference may point at one of these objects until the
    // road search has used its bounds.
    TMapObjectVector boundaries;
    if (place.Type() == KMapObjectPoint)
    {
        // A place point stands for the smallest minor boundary of its name around it.
        TObjectQuery query;
        query.layers = CString("boundary/minor");
        query.condition = CString("@=2");
        query.text = CString(place.Label());
        query.clip = RectGeometry(SearchBounds(place));
        if (!query.text.IsEmpty())
            map.Find(boundaries, query);
        int32_t smallest = INT32_MAX;
        for (const std::unique_ptr<CMapObject>& boundary : boundaries)
        {
            const int32_t level = int32_t(boundary->IntegerAttribute() & 0xFFFF);
            if (boundary->Type() == KMapObjectPolygon && level >= 6 && level < smallest)
            {
                smallest = level;
                reference = boundary.get();
            }
        }
    }
    const int32_t category = place.FeatureCategory();
    // Metres around the place, by category. A polygon's bounds already cover an area, so it gets a
    // quarter: 250, 1250 or 2500.
    double radius = category < 35 ? 1000 : category == 35 ? 5000 : 10000;
    if (reference->Type() == KMapObjectPolygon)
        radius /= 4;
    TMapObjectVector roads;
    map.Find(roads, AreaQuery("road/ minor-road mid-road major-road path",
                              Widen(SearchBounds(*reference), Units(radius, unit))));
    // Filtering by name comes before merging so that just the wanted roads are joined, and the
    // ranks are set after merging, on the objects that remain.
    ClearNameMismatches(roads, text, method);
    Compact(roads, 0);
    map.MergeRoads(roads);
    for (const std::unique_ptr<CMapObject>& road : roads)
    {
        const int32_t quality = road->NameMatchQuality(text);
        road->SetExtraValue(quality == KNameMatchPart || quality == KNameMatchWord ? uint32_t(KAddressPartial) : 0u);
    }
    MoveAppend(objects, roads);
}

// Looks 50 kilometres around the path, so here the text is part of the query instead of a filter
// afterwards. The extra values are not reset; FindAddressPart does that.
TMapObjectVector FindBuildingsAroundPath(const CMap& map, const MPath& path, TStringMatchMethod method,
                                         const MString& text)
{
    TObjectQuery query = AreaQuery(KBuildingLayers, Widen(SearchBounds(path), Units(50000, map.PointUnitSize())));
    query.attributes = CString(KKeySets[3]);
    query.text = CString(text);
    query.matchMethod = text.Length() < 4 ? WithoutFuzzy(method) : method;
    TMapObjectVector found;
    map.Find(found, query);
    return found;
}

// Appends the matches for one part and leaves the objects already there in place, so a caller gets
// the new range from the sizes before and after. Parents are a slice of the same vector. An empty
// text or unknown part appends nothing.
void FindAddressPart(const CMap& map, const MString& text, int32_t part, TMapObjectVector& objects, int64_t limit,
                     bool approximate, size_t parentStart, size_t parentCount, bool nearStreets, bool prefix)
{
    if (text.IsEmpty() || part < 0 || part >= KAddressPartCount)
        return;
    const TStringMatchMethod loose = approximate ? KStringMatchLooseFuzzy : KStringMatchLoose;
    const TStringMatchMethod method =
        prefix ? TStringMatchMethod(loose.Flags(), TStringMatchMethod::KPrefix) : loose;
    const size_t start = objects.size();
    // Postcodes are searched by their own attributes over the whole map, without parents and
    // without approximate matching.
    if (part == KAddressPostcode)
    {
        TObjectQuery query;
        query.attributes = CString("pco,pcol,pcor,addr:postcode");
        query.text = CString(text);
        query.matchMethod = WithoutFuzzy(method);
        query.maxCount = limit;
        query.merge = false;
        TMapObjectVector found;
        map.Find(found, query);
        for (const std::unique_ptr<CMapObject>& object : found)
            object->SetExtraValue(0);
        MoveAppend(objects, found);
        return;
    }
    if (part == KAddressBuilding && parentCount > 0)
    {
        // Indexes are used because each round appends to the vector that also holds the parents,
        // which would invalidate iterators.
        for (size_t i = parentStart; i < parentStart + parentCount; i++)
        {
            const CMapObject& parent = *objects[i];
            TMapObjectVector found;
            if (nearStreets)
                found = FindBuildingsNearStreet(map, parent, method, &text, true, false);
            else
            {
                found = FindBuildingsAroundPath(map, parent, method, text);
                for (const std::unique_ptr<CMapObject>& object : found)
                    object->SetExtraValue(0);
            }
            MoveAppend(objects, found);
        }
        // A building near two parents is found twice. Starting behind the parents keeps them out
        // of the comparison.
        RemoveDuplicateIds(objects, start);
        return;
    }
    if (part == KAddressStreet && parentCount > 0)
    {
        for (size_t i = parentStart; i < parentStart + parentCount; i++)
        {
            // The parent stays in place: the roads are appended after the parents.
            const CMapObject& parent = *objects[i];
            FindStreetsInPlace(map, objects, parent, method, text);
        }
        RemoveDuplicateIds(objects, start);
        return;
    }
    // Reached by streets and buildings without parents as well, which are then searched over the
    // whole map. The postcode has returned above, so the index stays within the nine rows.
    const TPartSearch& row = KPartSearches[part];
    FindPartCandidates(map, method, limit, text, objects, row.layers, row.levelLow, row.levelHigh, row.types,
                       row.keySet);
}

// Places a missing house number between two numbered neighbours on the same side of the street.
// Gives null when the street has several contours or no label, or when no neighbouring pair
// encloses the number.
std::unique_ptr<CMapObject> InterpolateHouseNumber(const CMap& map, const CMapObject& street, int32_t number)
{
    if (street.ContourCount() != 1 || street.Label().IsEmpty())
        return nullptr;
    const TContour contour = street.ContourAt(0);
    const double unit = map.PointUnitSize();
    // Limits in coordinate units, as the contour distances are: 10 metres for a building that
    // names no street, 50 for one that names this street.
    const int64_t e = Units(10, unit);
    const int64_t f = 5 * e;
    struct TEntry
    {
        TLayerName layer;
        double along;
        int32_t number;
    };
    std::vector<TEntry> sides[2]; // 0: left of the street, 1: right
    const TMapObjectVector found = FindBuildingsNearStreet(map, street, KStringMatchLoose, nullptr, true, false);
    const TText label = street.Label();
    for (const std::unique_ptr<CMapObject>& object : found)
    {
        const TText houseNumber = object->StringAttributes().Attribute("addr:housenumber");
        const int32_t n = LeadingNumber(houseNumber);
        if (n < 1)
            continue;
        double along = 0;
        bool left = false;
        const double distance = contour.DistanceToPoint(object->CenterPoint(), nullptr, &along, &left);
        const TText addrStreet = object->StringAttributes().Attribute("addr:street");
        // A building naming the street is trusted farther away than one without a street name,
        // which might belong to a road behind it.
        if (!addrStreet.IsEmpty())
        {
            if (Compare(addrStreet, label, KStringMatchFoldCase) != 0 || distance > double(f))
                continue;
        }
        else if (distance > double(e))
            continue;
        sides[left ? 0 : 1].push_back({object->LayerName(), along, n});
    }
    // An even difference means the same parity, for negative differences too.
    const auto sameParity = [&](const std::vector<TEntry>& side) {
        return std::count_if(side.begin(), side.end(), [&](const TEntry& entry) { return (entry.number - number) % 2 == 0; });
    };
    // A side is used when at least two of its numbers share the wanted parity, as on streets with
    // odd and even sides. If the other side has at most one entry, parity is ignored, since the
    // numbers may then all run along one side.
    bool use[2] = {sameParity(sides[0]) > 1, sameParity(sides[1]) > 1};
    if (sides[0].size() <= 1 && sides[1].size() > 1)
        use[1] = true;
    if (sides[0].size() > 1 && sides[1].size() <= 1)
        use[0] = true;
    std::optional<double> position[2];
    TLayerName layer[2];
    for (int side = 0; side < 2; side++)
    {
        std::vector<TEntry>& entries = sides[side];
        if (!use[side] || entries.size() < 2)
            continue;
        // Neighbours along the street are needed, so that each pair below spans one gap between
        // buildings.
        std::sort(entries.begin(), entries.end(), [](const TEntry& a, const TEntry& b) { return a.along < b.along; });
        for (size_t i = 0; i + 1 < entries.size(); i++)
        {
            const TEntry& a = entries[i];
            const TEntry& b = entries[i + 1];
            // Numbers may rise or fall along the street. Strict comparison leaves out a number
            // that a building already has and keeps the divisor below from being 0.
            if ((a.number < number && number < b.number) || (b.number < number && number < a.number))
            {
                // With 10 at 100 and 20 at 200, number 14 lands at 140; with 20 at 100 and 10 at
                // 200 it lands at 160.
                position[side] = a.along + (b.along - a.along) * double(number - a.number) / double(b.number - a.number);
                layer[side] = a.layer;
                break;
            }
        }
    }
    const int side = position[0] ? 0 : position[1] ? 1 : -1;
    if (side < 0)
        return nullptr;
    // Half of the 10 metre limit, so 5 metres off the street, positive to the left.
    const double offset = side == 0 ? double(f) / 10 : -double(f) / 10;
    const TPointFP p = contour.PointAtDistance(*position[side], offset);
    const TPoint point(int32_t(std::clamp(std::round(p.x), double(INT32_MIN), double(INT32_MAX))),
                       int32_t(std::clamp(std::round(p.y), double(INT32_MIN), double(INT32_MAX))));
    auto result = std::make_unique<CBasicMapObject>(point, layer[side], street.Projection(), 0, 0);
    CString attributes;
    // Square brackets set the computed number apart from a mapped one.
    attributes.SetAttribute("addr:housenumber", ("[" + std::to_string(number) + "]").c_str());
    result->SetStringAttributes(attributes);
    const uint32_t streetRank = Rank(street);
    // Takes over the street's score and name flags but not its other marks. The category is still
    // unset; FindAddress fills it in.
    SetRank(*result, (streetRank & (KAddressPartial | KAddressApproximate)) | Score(streetRank));
    return result;
}

TMapObjectVector FindAddress(const CMap& map, const CAddressParts& address, int64_t maxCount, bool approximate)
{
    TMapObjectVector objects;
    const double unit = map.PointUnitSize();
    const int32_t specific = MostSpecificAddressPart(address);
    const int64_t most = std::max<int64_t>(maxCount, 10000);
    // The part the caller is after gets at least 10000 candidates, while others merely serve as
    // parents and get 16. Countries get 1000.
    const auto limit = [&](int32_t part) {
        return part == KAddressCountry ? 1000 : part == specific ? most : 16;
    };
    // Positions in the vector, valid as long as objects are added at the end and removed from the
    // last range alone. The final sort ends their use.
    TAddressRange ranges[KAddressPartCount];
    std::optional<TAddressRange> lastRanked;
    int32_t lastRankedPart = -1;
    // Cuts a ranked range to its best 100 and keeps its exact matches when there are any.
    const auto cutRange = [&](TAddressRange& range) {
        // Sorting first makes the cut drop the worst: of 120 places the 20 ranked last go.
        if (range.count > 100)
        {
            const auto begin = objects.begin() + std::ptrdiff_t(range.start);
            SortByAddressRank(begin, begin + std::ptrdiff_t(range.count));
            objects.erase(begin + 100, begin + std::ptrdiff_t(range.count));
            range.count = 100;
        }
        KeepExactMatches(objects, range);
    };

    // Countries, areas, islands and places over the whole map.
    for (const int32_t part : {KAddressCountry, KAddressAdminArea, KAddressSubAdminArea, KAddressIsland,
                               KAddressLocality, KAddressSubLocality})
    {
        // The order of the parts matters: coarse ones come first so that they can serve as parents
        // of the finer ones.
        TAddressRange& range = ranges[part];
        range.start = objects.size();
        FindAddressPart(map, address.Part(part), part, objects, limit(part), approximate);
        range.count = objects.size() - range.start;
        // A part that is empty or not found leaves the previous parents in force, so with no area
        // found a locality is ranked against the countries.
        if (range.count == 0)
            continue;
        RankByParents(objects, unit, range, lastRanked ? &*lastRanked : nullptr, address.Part(part), KAddressNoScore, 0);
        if (part == KAddressLocality)
            cutRange(range);
        lastRanked = range;
        lastRankedPart = part;
    }

    // Streets around the places, searched as written and with street words written out.
    TAddressRange& streets = ranges[KAddressStreet];
    streets.start = objects.size();
    const CString& streetText = address.street;
    if (!streetText.IsEmpty())
    {
        const TAddressRange& localities = ranges[KAddressLocality];
        // Localities and sub-localities are searched one right after the other, so their ranges
        // adjoin and one start with the summed count covers both. Another part between them would
        // break this.
        const size_t parentCount = localities.count + ranges[KAddressSubLocality].count;
        FindAddressPart(map, streetText, KAddressStreet, objects, limit(KAddressStreet), approximate, localities.start,
                        parentCount);
        const CString expanded = NormalizeStreetName(streetText);
        // Compares lengths alone, so a rewriting that keeps the length is treated as no change and
        // not searched again.
        const bool expandedSearched = expanded.Length() != streetText.Length();
        if (expandedSearched)
        {
            FindAddressPart(map, expanded, KAddressStreet, objects, limit(KAddressStreet), approximate,
                            localities.start, parentCount);
            // Both searches may find a road: keep it once.
            RemoveDuplicateIds(objects, streets.start);
        }
        streets.count = objects.size() - streets.start;
        if (streets.count > 0)
        {
            RankByParents(objects, unit, streets, lastRanked ? &*lastRanked : nullptr, streetText, INT32_MAX, 0,
                          expandedSearched ? &expanded : nullptr);
            // Must precede the building search, which looks along each street left in the range.
            cutRange(streets);
            lastRanked = streets;
            lastRankedPart = KAddressStreet;
        }
    }

    // Buildings along the streets, or around the places; features; postcodes.
    TAddressRange& buildings = ranges[KAddressBuilding];
    buildings.start = objects.size();
    // Without a street the localities become the parents; if there are none either,
    // FindAddressPart searches the whole map.
    if (streets.count > 0)
        FindAddressPart(map, address.building, KAddressBuilding, objects, limit(KAddressBuilding), approximate,
                        streets.start, streets.count, true);
    else
        FindAddressPart(map, address.building, KAddressBuilding, objects, limit(KAddressBuilding), approximate,
                        ranges[KAddressLocality].start, ranges[KAddressLocality].count, false);
    buildings.count = objects.size() - buildings.start;
    TAddressRange& features = ranges[KAddressFeature];
    features.start = objects.size();
    FindAddressPart(map, address.feature, KAddressFeature, objects, limit(KAddressFeature), approximate);
    features.count = objects.size() - features.start;
    TAddressRange& postcodes = ranges[KAddressPostcode];
    postcodes.start = objects.size();
    // A postcode is searched as a part of its own when nothing else was found; otherwise it serves
    // below to check the objects.
    if (objects.empty())
        FindAddressPart(map, address.postcode, KAddressPostcode, objects, limit(KAddressPostcode), approximate);
    postcodes.count = objects.size() - postcodes.start;

    const double maxDistance = lastRankedPart == KAddressStreet ? 1000 : INT32_MAX;
    const int32_t houseNumber = address.building.ToInt32(10);
    // A house number says little without its street. Ranking without parents and with the huge
    // default distance leaves these objects unscored, and the last loop then cuts them off instead
    // of returning the same number in some other street.
    const bool streetMissing = houseNumber > 0 && !streetText.IsEmpty() && streets.count == 0;
    const TAddressRange* parent = !streetMissing && lastRanked ? &*lastRanked : nullptr;
    const double defaultDistance = streetMissing ? INT32_MAX : 0;
    // The ranges are copied into the pairs, which works because nothing is erased before the final
    // sort.
    for (const auto& [range, text] : {std::pair{buildings, &address.building}, std::pair{features, &address.feature},
                                      std::pair{postcodes, &address.postcode}})
        if (range.count > 0)
            RankByParents(objects, unit, range, parent, *text, maxDistance, defaultDistance);

    if (!address.postcode.IsEmpty())
        for (const int32_t part : {KAddressLocality, KAddressStreet, KAddressBuilding, KAddressFeature})
            MarkPostcodeMismatch(objects, ranges[part], address.postcode);

    // Area checks: the postcode areas at the postcode points of the wanted postcode (and, with
    // a country, of that country). The areas of every such point count.
    const bool postcodeCheck = specific != KAddressPostcode && !address.postcode.IsEmpty();
    const bool countryCheck = specific != KAddressCountry && !address.country.IsEmpty();
    TMapObjectVector areas;
    if (postcodeCheck || countryCheck)
    {
        TObjectQuery query;
        query.layers = CString("postcode/");
        query.attributes = CString("pco");
        query.text = address.postcode;
        query.matchMethod = KExactMethod;
        query.merge = false;
        query.condition = CString("@=0");
        TMapObjectVector points;
        map.Find(points, query);
        query.condition = CString("@=2");
        for (const std::unique_ptr<CMapObject>& point : points)
        {
            // The same postcode can exist in several countries, so points of other countries are
            // passed over.
            if (countryCheck && !CountriesMatch(address.country, point->StringAttributes().Attribute("_c")))
                continue;
            query.clip = RectGeometry(SearchBounds(*point));
            map.Find(areas, query);
        }
    }
    for (const std::unique_ptr<CMapObject>& object : objects)
    {
        // The row of the most specific part is used for all objects, so between equal scores the
        // kind of object asked for comes first.
        SetCategoryByte(*object, specific);
        uint32_t rank = Rank(*object);
        if (rank & KAddressPlaceLast)
            continue;
        // Outside the wanted area means moved to the end, not removed, so that an approximate
        // search can still fall back on it. When no area was found, the area test moves nothing.
        if (postcodeCheck && (rank & KAddressPostcodeMismatch))
            rank |= KAddressPlaceLast;
        else if ((postcodeCheck || countryCheck) && !areas.empty() &&
                 std::none_of(areas.begin(), areas.end(),
                              [&](const std::unique_ptr<CMapObject>& area) { return area->Intersects(*object); }))
            rank |= KAddressPlaceLast;
        SetRank(*object, rank);
    }

    // A house number that no building inside carries: interpolated along the streets.
    if (streets.count > 0 && houseNumber > 0 &&
        std::all_of(objects.begin() + std::ptrdiff_t(buildings.start),
                    objects.begin() + std::ptrdiff_t(buildings.End()),
                    [](const std::unique_ptr<CMapObject>& o) { return (Rank(*o) & KAddressPlaceLast) != 0; }))
    {
        // New objects go behind the streets, so the indexes stay right while the vector grows.
        // Several streets can each yield one.
        for (size_t i = streets.start; i < streets.End(); i++)
            if (std::unique_ptr<CMapObject> made = InterpolateHouseNumber(map, *objects[i], houseNumber))
            {
                SetCategoryByte(*made, specific);
                objects.push_back(std::move(made));
            }
    }

    // Mixes the parts, so the ranges must not be used after this line.
    SortByAddressRank(objects.begin(), objects.end());
    size_t kept = 0;
    bool insideSeen = false;
    for (; kept < objects.size(); kept++)
    {
        const uint32_t rank = Rank(*objects[kept]);
        // Objects inside come first in the sort. Once one has been seen, the first one outside
        // ends the result; when there is none inside, an approximate search returns those outside
        // and an exact one returns nothing.
        if (!(rank & KAddressPlaceLast))
            insideSeen = true;
        else if (insideSeen || !approximate)
            break;
        // Unscored objects follow the scored ones of their group, so the first one ends the
        // result. A negative maxCount sets no limit, and 0 returns nothing.
        if (Score(rank) == KAddressNoScore || (maxCount >= 0 && int64_t(kept) >= maxCount))
            break;
    }
    objects.resize(kept);
    // Merging comes after the cut, so the result can hold fewer objects than maxCount even when
    // more were found.
    map.MergeRoads(objects);
    return objects;
}

} // namespace Galdrimon
