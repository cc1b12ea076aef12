/*
 * Turns what a map object stores (a layer name, an integer attribute, string attributes and
 * contours) into answers for the user: a feature category, descriptions, localised names, text
 * matches, and geometry in degrees. The layer name decides how the integer attribute is read, as
 * road bits, a packed three-letter type code or a boundary level, so most methods test the layer
 * first. FeatureCategory drives GetFeatureSummary, which picks the extra attributes by category
 * number. The geodesic and degree methods need a projection and report its absence through a
 * TResult instead of throwing. State kept between calls is limited to the category tables, sorted
 * on first use, and a per-thread memory of layer names.
 */
#include "mapdata/MapObject.h"

#include "base/CharacterData.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "geometry/Projection.h"
#include "mapdata/Geometry.h"
#include "mapdata/IntegerAttribute.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace Galdrimon
{

namespace
{

// Packs the first three characters of c, so c must have at least three. Going by the decoding in
// VerboseDescription, each letter takes five bits with 'a' as 0, the first letter highest, so
// alphabetical order is also numeric order.
constexpr uint32_t Code(const char* c) { return PackOsmType(c[0], c[1], c[2]); }

// One row of a category table. Rows may stand in any order, because LookUpCategory sorts a packed
// copy before it searches.
struct TCodeCategory
{
    const char* code;
    int32_t category;
};

// Categories of type codes in layers without a rule of their own.
constexpr TCodeCategory KGeneralCategories[] = {
    {"ate", 3}, {"bar", 3}, {"bed", 3}, {"bnk", 3}, {"boa", 3}, {"bui", 3}, {"caf", 3}, {"chl", 3}, {"cin", 3},
    {"cli", 3}, {"col", 3}, {"ffd", 3}, {"fis", 3}, {"fue", 3}, {"gar", 3}, {"gho", 3}, {"gue", 3}, {"han", 3},
    {"hos", 3}, {"hot", 3}, {"hst", 3}, {"iso", 3}, {"lib", 3}, {"mot", 3}, {"mus", 3}, {"nur", 3}, {"pbu", 3},
    {"pha", 3}, {"plf", 3}, {"plw", 3}, {"pof", 3}, {"pol", 3}, {"pub", 3}, {"rst", 3}, {"sch", 3}, {"spo", 3},
    {"stm", 3}, {"stn", 3}, {"swi", 3}, {"the", 3}, {"uni", 3},
    {"far", 4}, {"fay", 4},
    {"foo", 5}, {"ste", 5},
    {"cyc", 6},
    {"lir", 10}, {"mry", 10}, {"nar", 10}, {"pry", 10}, {"rai", 10}, {"rly", 10}, {"swy", 10},
    {"aer", 23}, {"air", 23}, {"bay", 23}, {"bea", 23}, {"cem", 23}, {"com", 23}, {"cpk", 23}, {"cvn", 23},
    {"fel", 23}, {"fet", 23}, {"for", 23}, {"gdn", 23}, {"gla", 23}, {"gol", 23}, {"gry", 23}, {"hea", 23},
    {"kin", 23}, {"lnd", 23}, {"mar", 23}, {"mea", 23}, {"nat", 23}, {"nav", 23}, {"orc", 23}, {"par", 23},
    {"pea", 23}, {"pic", 23}, {"pkg", 23}, {"ply", 23}, {"qar", 23}, {"rec", 23}, {"spp", 23}, {"spt", 23},
    {"thp", 23}, {"woo", 23}, {"zoo", 23},
    {"can", 24}, {"dit", 24}, {"doc", 24}, {"dra", 24}, {"rap", 24}, {"riv", 24}, {"rsv", 24}, {"rvb", 24},
    {"sea", 24}, {"spr", 24}, {"str", 24}, {"wat", 24}, {"wet", 24},
    {"hlt", 25}, {"loc", 25},
    {"ham", 26}, {"nei", 30}, {"vil", 31}, {"sub", 32}, {"isl", 33},
    {"bor", 35}, {"mun", 35}, {"tow", 35},
    {"dst", 36}, {"cit", 37}, {"cou", 38}, {"reg", 39}, {"sta", 40}, {"cry", 43}, {"con", 45}};

// These differ from the general table in places: here "mun" is 34 and "bor" is 36, where the
// general table gives 35 for both. A code that is missing here gets 0 and does not fall back to
// the general table.
constexpr TCodeCategory KPlaceCategories[] = {
    {"cit", 37}, {"con", 45}, {"cou", 38}, {"cry", 43}, {"far", 4},  {"ham", 26}, {"isl", 33}, {"iso", 3},
    {"loc", 25}, {"mun", 34}, {"nei", 30}, {"reg", 39}, {"sta", 40}, {"sub", 32}, {"tow", 35}, {"vil", 31},
    {"bor", 36}};

// The layer changes the meaning of some codes: "gar", "spo", "stm" and "swi" are 23 here but 3 in
// the general table, and "bay" is 24 instead of 23.
constexpr TCodeCategory KLandCategories[] = {
    {"far", 4},  {"fay", 4},  {"bas", 24}, {"bay", 24}, {"doc", 24}, {"rsv", 24}, {"rvb", 24}, {"spr", 24},
    {"wat", 24}, {"wet", 24}, {"all", 23}, {"bea", 23}, {"cem", 23}, {"clf", 23}, {"com", 23}, {"for", 23},
    {"gar", 23}, {"gdn", 23}, {"gla", 23}, {"gol", 23}, {"hea", 23}, {"mar", 23}, {"mea", 23}, {"nat", 23},
    {"orc", 23}, {"par", 23}, {"pea", 23}, {"ply", 23}, {"qar", 23}, {"rec", 23}, {"spo", 23}, {"spp", 23},
    {"spt", 23}, {"stm", 23}, {"swi", 23}, {"tre", 23}, {"vig", 23}, {"woo", 23}};

// Codes left out, such as "foo" and "ste", get 5 from the fallback that FeatureCategory passes in.
constexpr TCodeCategory KPathCategories[] = {{"cyc", 6}, {"ski", 7}, {"wlk", 8}, {"hik", 21}, {"cyr", 22}};

// The category of the code in the table (its first entry for the code), else otherwise. Each
// table is packed and sorted by code once, then searched by halves: every found object is
// ranked by its category, and the general table is long.
template <const auto& table>
int32_t LookUpCategory(uint32_t code, int32_t otherwise)
{
    constexpr size_t N = std::size(table);
    using TPacked = std::array<std::pair<uint32_t, int32_t>, N>;
    // A function-local static of a template: each table has its own copy, built by the first call
    // for that table, and the language makes concurrent first calls wait until it is complete.
    static const TPacked packed = [] {
        TPacked sorted;
        for (size_t i = 0; i < N; i++)
            sorted[i] = {Code(table[i].code), table[i].category};
        // The sort must be stable. If a code occurs twice, its rows keep their table order, and
        // lower_bound then stops at the earlier one.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        return sorted;
    }();
    const auto at = std::lower_bound(packed.begin(), packed.end(), code,
                                     [](const auto& entry, uint32_t c) { return entry.first < c; });
    // lower_bound gives the first entry not less than the code, which may be a different code or
    // the end, so both are checked before the category is used.
    return at != packed.end() && at->first == code ? at->second : otherwise;
}

// Expects the value already extracted by RoadType, not the whole attribute. Link roads share the
// category of their main road. The results 16 to 20 come from no other table or branch, and
// GetFeatureSummary relies on that to recognise roads whose reference belongs in the name.
int32_t RoadCategory(uint32_t roadType)
{
    switch (roadType)
    {
    case KRoadTypeVehicularFerry:
    case KRoadTypePassengerFerry:
        return 9;
    case KRoadTypePedestrianRoad:
        return 11;
    case KRoadTypeTrack:
        return 12;
    case KRoadTypeServiceRoad:
        return 13;
    case KRoadTypeResidentialRoad:
        return 14;
    case KRoadTypeTertiaryRoad:
    case KRoadTypeTertiaryRoad + KRoadLinkOffset:
        return 16;
    case KRoadTypeSecondaryRoad:
    case KRoadTypeSecondaryRoad + KRoadLinkOffset:
        return 17;
    case KRoadTypePrimaryRoad:
    case KRoadTypePrimaryRoad + KRoadLinkOffset:
        return 18;
    case KRoadTypeTrunkRoad:
    case KRoadTypeTrunkRoad + KRoadLinkOffset:
        return 19;
    case KRoadTypeMotorway:
    case KRoadTypeMotorway + KRoadLinkOffset:
        return 20;
    default:
        return 15;
    }
}

// VerboseDescription repeats these four tests for its own road flag, so a new road layer name has
// to be added in both places. FeatureDescription and MapObjectTypeKey test the "road/" pattern
// alone.
bool IsRoadLayerForCategory(const MString& layer)
{
    return LayerNameMatch(layer, "road/") || layer == CString("minor-road") || layer == CString("mid-road") ||
           layer == CString("major-road");
}

// FeatureDescription searches rows of this type by halves directly in the table, without sorting
// first. A row inserted out of alphabetical order could make its own code, or others near it,
// impossible to find.
struct TCodeText
{
    const char* code;
    const char* text;
};

// English texts of type codes, sorted by code. Only codes starting with 'a' to 'p' have one.
constexpr TCodeText KFeatureTexts[] = {
    {"aba", "abandoned"},
    {"aer", "aerodrome"},
    {"agt", "airport gate"},
    {"ahp", "helipad"},
    {"air", "airport"},
    {"all", "allotments"},
    {"alp", "alpine hut"},
    {"amb", "ambulance station"},
    {"apr", "apron"},
    {"apy", "apiary"},
    {"art", "artwork"},
    {"ast", "assembly point"},
    {"ate", "arts centre"},
    {"atm", "cash dispenser"},
    {"att", "attraction"},
    {"bab", "baby hatch"},
    {"bar", "bar"},
    {"bas", "basin"},
    {"bay", "bay"},
    {"bea", "beach"},
    {"bec", "beacon"},
    {"bed", "bed and breakfast"},
    {"ben", "bench"},
    {"bnk", "bank"},
    {"boa", "boatyard"},
    {"bor", "borough"},
    {"bou", "boundary stone"},
    {"bpk", "bicycle parking"},
    {"brc", "bureau de change"},
    {"bre", "brewery"},
    {"bri", "bridleway"},
    {"brk", "breakwater"},
    {"bro", "brownfield site"},
    {"bsp", "bus stop"},
    {"bst", "bus station"},
    {"buf", "buffer stop"},
    {"bui", "public building"},
    {"bun", "bunker"},
    {"cab", "cabin"},
    {"caf", "cafe"},
    {"cam", "camp site"},
    {"can", "canal"},
    {"cav", "cave entrance"},
    {"ccr", "car rental"},
    {"cdc", "community centre"},
    {"cem", "cemetery"},
    {"cha", "chalet"},
    {"che", "chemist"},
    {"chl", "childcare"},
    {"cib", "city boundary"},
    {"cin", "cinema"},
    {"cit", "city"},
    {"clf", "cliff"},
    {"cli", "clinic"},
    {"cmr", "commercial area"},
    {"cns", "construction site"},
    {"cnv", "convenience store"},
    {"coa", "coastline"},
    {"col", "college"},
    {"com", "common"},
    {"con", "continent"},
    {"cou", "county"},
    {"cpk", "car park"},
    {"cre", "crematorium"},
    {"cro", "level crossing"},
    {"cry", "country"},
    {"csh", "car wash"},
    {"cut", "cutting"},
    {"cvn", "caravan site"},
    {"cwa", "car wash area"},
    {"cyc", "cycleway"},
    {"cyr", "cycling route"},
    {"dam", "dam"},
    {"dan", "danger area"},
    {"den", "dentist"},
    {"dis", "disused"},
    {"dit", "ditch"},
    {"doc", "dock"},
    {"dog", "dog park"},
    {"dra", "drain"},
    {"drg", "drag lift"},
    {"drs", "department store"},
    {"dst", "district"},
    {"evc", "electric vehicle charging"},
    {"far", "farm"},
    {"fay", "farmyard"},
    {"fel", "fell"},
    {"fet", "fence"},
    {"ffd", "fast food"},
    {"fie", "fire extnguisher"},
    {"fif", "fire fighting"},
    {"fih", "fire hydrant"},
    {"fis", "fire station"},
    {"fit", "fitness centre"},
    {"fiy", "fish farm"},
    {"foo", "footpath"},
    {"for", "forest"},
    {"fsh", "fish shop"},
    {"fue", "fuel station"},
    {"fun", "funicular"},
    {"gar", "garden"},
    {"gat", "gate"},
    {"gdn", "garden"},
    {"gen", "generator"},
    {"gho", "guest house"},
    {"gla", "glacier"},
    {"gol", "golf course"},
    {"gon", "gondola lift"},
    {"goo", "goods yard"},
    {"gra", "grass"},
    {"grb", "grave yard"},
    {"gre", "greenfield site"},
    {"gry", "grave yard"},
    {"gue", "guest house"},
    {"hal", "hall"},
    {"ham", "hamlet"},
    {"han", "hangar"},
    {"hea", "heath"},
    {"hel", "helicopter landing site"},
    {"hik", "hiking route"},
    {"hlt", "railway halt"},
    {"hor", "horse riding"},
    {"hos", "hospital"},
    {"hot", "hotel"},
    {"hst", "hostel"},
    {"ice", "ice rink"},
    {"ind", "industrial area"},
    {"inf", "information"},
    {"isl", "island"},
    {"iso", "isolated dwelling"},
    {"jct", "junction"},
    {"kin", "kindergarten"},
    {"lan", "land"},
    {"lev", "level crossing"},
    {"lib", "library"},
    {"lir", "light railway"},
    {"lnd", "landfill"},
    {"loc", "locality"},
    {"lok", "lock"},
    {"mab", "marina berth"},
    {"mal", "mall"},
    {"mar", "marsh"},
    {"mea", "meadow"},
    {"mil", "military area"},
    {"mix", "mixed lift"},
    {"mna", "marina"},
    {"mon", "monument"},
    {"mot", "motel"},
    {"mpl", "mini-roundabout place"},
    {"mrg", "marketplace"},
    {"mry", "monorail"},
    {"mud", "mud"},
    {"mun", "municipality"},
    {"mus", "museum"},
    {"nap", "nature park"},
    {"nar", "narrow gauge railway"},
    {"nat", "nature reserver"},
    {"nav", "navigation aid"},
    {"nei", "neighborhood"},
    {"nur", "nursing home"},
    {"orc", "orchard"},
    {"pap", "precision approach path indicator"},
    {"par", "park"},
    {"pbu", "public building"},
    {"pbx", "telephone box"},
    {"pct", "picnic table"},
    {"pea", "peak"},
    {"pha", "pharmacy"},
    {"pho", "photo booth"},
    {"pic", "picnic site"},
    {"pie", "pier"},
    {"pip", "pipeline"},
    {"pke", "parking entrance"},
    {"pkg", "parking"},
    {"pks", "parking space"},
    {"pla", "platform"},
    {"plf", "railway platform"},
    {"plw", "place of worship"},
    {"ply", "playground"},
    {"pob", "post box"},
    {"pof", "post office"},
    {"pol", "police station"},
    {"pra", "prairie"},
    {"pry", "preserved railway"},
    {"pss", "pass"},
    {"pub", "pub"},
    {"pwl", "power line"},
    {"pws", "power station"}
};

// The road-type texts of the verbose description; null for values without one.
const char* RoadTypeText(uint32_t roadType)
{
    // Takes the value from RoadType. Unlike FeatureDescription, this keeps most link roads apart
    // from their main road: 0x240 is "trunk road link" here but plain "trunk road" there. The
    // numbers of the other road types do not follow the order of the values: 0xE80 is type 1 and
    // 0xE40 is type 2.
    switch (roadType)
    {
    case 0x000: return "major road";
    case 0x100: case 0x140: return "motorway";
    case 0x200: return "trunk road";
    case 0x240: return "trunk road link";
    case 0x280: return "primary road";
    case 0x2C0: return "primary road link";
    case 0x300: return "secondary road";
    case 0x340: return "secondary road link";
    case 0x380: return "tertiary road";
    case 0x3C0: return "tertiary road link";
    case 0x400: return "minor road";
    case 0x480: return "residential road";
    case 0x500: return "track";
    case 0x600: return "access ramp";
    case 0x700: return "service road";
    case 0x800: return "vehicular ferry";
    case 0x900: return "passenger ferry";
    case 0xA00: return "pedestrian road";
    case 0xB00: return "stairway";
    case 0xC00: return "cycle path";
    case 0xD00: return "footpath";
    case 0xE00: return "other road type 0";
    case 0xE80: return "other road type 1";
    case 0xE40: return "other road type 2";
    case 0xEC0: return "other road type 3";
    case 0xF00: return "other road type 4";
    case 0xF80: return "other road type 5";
    case 0xF40: return "other road type 6";
    case 0xFC0: return "other road type 7";
    default: return nullptr;
    }
}

// The classes of users of the access bits, from bit 17 upwards.
constexpr const char* KAccessNames[15] = {"bicycles",
                                          "motorcycles",
                                          "cars",
                                          "high occupancy vehicles",
                                          "light goods vehicles",
                                          "heavy goods vehicles",
                                          "buses",
                                          "taxis",
                                          "pedestrians",
                                          "agricultural vehicles",
                                          "forestry vehicles",
                                          "emergency vehicles",
                                          "other vehicles, e.g., with hazardous materials",
                                          "wheel chairs",
                                          "vehicles for the disabled"};

// Accepts "name" itself and any language form such as "name:de". A key that merely begins with the
// same letters, such as "names", is refused, because the colon is part of the prefix tested.
bool IsNameKey(const MString& key)
{
    const std::u16string_view view = key.View();
    return view == u"name" || view.starts_with(u"name:");
}

// A word boundary at position p of the value (see FindTextMatch).
bool IsBoundaryUnit(char16_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\'' || c == '-' || c == '/' || c == ':';
}

// Tells whether a word may start or end at position p, which lies between two units. Both ends of
// the value count as boundaries; elsewhere a separator on either side is enough. With
// ignoreSymbols, other punctuation is looked through first. In "A (B)", position 3 has 'B' after
// it and '(' before it, which is no boundary; skipping the '(' reaches the space, which makes it
// one.
bool IsWordBoundary(const MString& value, size_t p, bool ignoreSymbols)
{
    const size_t n = value.Length();
    if (p == 0 || p >= n)
        return true;
    size_t after = p;
    size_t before = p;
    if (ignoreSymbols)
    {
        // Separators are excluded from skipping, otherwise the scan would run past the very units
        // that the final test looks for.
        auto skippable = [](char16_t c) { return !IsBoundaryUnit(c) && !IsLetterOrDigit(c); };
        while (after < n && skippable(value[after]))
            ++after;
        while (before > 0 && skippable(value[before - 1]))
            --before;
        // Nothing but symbols lies between p and one end of the value, so this is a boundary. The
        // return also keeps the indexes below within the value.
        if (after >= n || before == 0)
            return true;
    }
    return IsBoundaryUnit(value[after]) || IsBoundaryUnit(value[before - 1]);
}

// Runs the function and turns whatever it throws into a result code, so that callers see no
// exception. A thrown TResult is passed on unchanged, which is how the lambdas below report a
// missing projection. After a failure the return value is a value-initialised one, such as 0 or an
// array of zeros, so it means nothing until the result has been checked.
template <class TFunction>
auto MeasureSafely(TResult& result, TFunction&& function) -> decltype(function())
{
    try
    {
        // Cleared before the call, so an error left in the caller's variable from earlier work
        // does not survive a success.
        result = TResult();
        return function();
    }
    catch (const TResult& thrown)
    {
        result = thrown;
    }
    catch (const std::bad_alloc&)
    {
        result = TResult(KErrorNoMemory);
    }
    catch (...)
    {
        result = TResult(KErrorGeneral);
    }
    return decltype(function())();
}

} // namespace

namespace
{

// What a layer's name says of the feature category of its objects.
enum class TLayerKind : uint8_t
{
    // Other means that the name decides nothing, and FeatureCategory then goes by the type code in
    // the general table.
    Road, Place, Land, Railway, Waterway, Path, Boundary, Building, Postcode, Address, Position, Tourism, Other
};

// Classifies by comparing against patterns one after another, the first match winning, with road
// layers tested ahead of the rest. LayerKind calls this when a name is not in its table, so the
// cost is not paid for each object.
TLayerKind LayerKindOfName(const TText& layer)
{
    if (IsRoadLayerForCategory(layer))
        return TLayerKind::Road;
    const struct
    {
        const char* pattern;
        TLayerKind kind;
    } patterns[] = {{"place/", TLayerKind::Place},       {"land/", TLayerKind::Land},
                    {"railway/", TLayerKind::Railway},   {"waterway/", TLayerKind::Waterway},
                    {"path/", TLayerKind::Path},         {"boundary/", TLayerKind::Boundary},
                    {"building/", TLayerKind::Building}, {"postcode/", TLayerKind::Postcode},
                    {"address/", TLayerKind::Address}};
    for (const auto& p : patterns)
        if (LayerNameMatch(layer, p.pattern))
            return p.kind;
    if (layer == CString("_position"))
        return TLayerKind::Position;
    if (layer == CString("tourism"))
        return TLayerKind::Tourism;
    return TLayerKind::Other;
}

// The kind of a layer, remembered per thread in a table of names placed by their hash (a
// name replaces the one in its place): finding and address lookups classify every object
// they read, from more layers than a short list of recent names would hold.
TLayerKind LayerKind(const TText& layer)
{
    // The entry holds its own copy of the name, so it stays valid after the object whose layer was
    // classified is gone. The used flag separates a place never filled from one that holds an
    // empty name.
    struct TEntry
    {
        std::u16string name;
        TLayerKind kind = TLayerKind::Other;
        bool used = false;
    };
    // The size is fixed, so memory stays bounded however many layers a thread meets. Two names
    // that share a place evict each other, which costs a new classification but cannot give a
    // wrong kind, because the full name is compared before an entry is trusted.
    constexpr size_t KEntries = 128;
    // Being per thread, the table is read and written without a lock, and the pointer below can
    // refer to an entry because the array never moves.
    thread_local TEntry entries[KEntries];
    // Objects come in runs of one layer: the entry last used is tried first.
    thread_local const TEntry* last = nullptr;
    const std::u16string_view name = layer.View();
    // Compared as bytes: a comparison of UTF-16 units goes unit by unit. An empty name may
    // have no storage at all, which memcmp must not be given even for no bytes.
    const auto same = [&name](const TEntry& e) {
        return e.used && e.name.size() == name.size() &&
               (name.empty() || std::memcmp(e.name.data(), name.data(), name.size() * sizeof(char16_t)) == 0);
    };
    // The entry behind last may have been given another name since, so its name is compared here
    // as well.
    if (last && same(*last))
        return last->kind;
    TEntry& e = entries[std::hash<std::u16string_view>{}(name) % KEntries];
    last = &e;
    if (same(e))
        return e.kind;
    e.name.assign(name);
    e.kind = LayerKindOfName(layer);
    e.used = true;
    return e.kind;
}

} // namespace

// Chooses the rule by the layer's kind, then reads the integer attribute the way that layer uses
// it. The result 0 stands for an object that no rule places. Layers with a rule of their own
// return within the switch; the general table is reached from Other alone.
int32_t CMapObject::FeatureCategory() const
{
    const uint32_t attribute = IntegerAttribute();
    const uint32_t code = attribute & KOsmTypeMask;
    switch (LayerKind(Layer()))
    {
    case TLayerKind::Road:
        return RoadCategory(RoadType(attribute));
    case TLayerKind::Place:
        return LookUpCategory<KPlaceCategories>(code, 0);
    case TLayerKind::Land:
        return LookUpCategory<KLandCategories>(code, 0);
    case TLayerKind::Railway:
        // Platforms and stations are grouped with category 3; everything else in a railway layer
        // is 10, including an object without a type code.
        return code == Code("plf") || code == Code("stn") ? 3 : 10;
    case TLayerKind::Waterway:
        return 24;
    case TLayerKind::Path:
        return LookUpCategory<KPathCategories>(code, 5);
    case TLayerKind::Boundary:
    {
        // Boundaries count as areas, so lines and points in these layers get 0.
        if (Type() != KMapObjectPolygon)
            return 0;
        constexpr int32_t KLevelCategories[11] = {0, 44, 42, 41, 40, 39, 38, 36, 34, 29, 28};
        // The low 16 bits hold the level and index the array directly: level 2 gives 42, level 8
        // gives 34, and level 11 or above gives 0. The value is unsigned, so the upper check alone
        // keeps the index in range.
        const uint32_t level = attribute & 0xFFFF;
        return level <= 10 ? KLevelCategories[level] : 0;
    }
    case TLayerKind::Building:
        return 3;
    case TLayerKind::Postcode:
        return 27;
    case TLayerKind::Address:
        return 2;
    case TLayerKind::Position:
        return 1;
    case TLayerKind::Tourism:
        return 25;
    case TLayerKind::Other:
        break;
    }
    // A zero code means that the object has no type, which is answered without a search.
    return code ? LookUpCategory<KGeneralCategories>(code, 0) : 0;
}

// Gives a short text for the object: from the road type in "road/" layers, otherwise from the type
// code, and failing both the layer name itself. Link roads share the text of their main road, and
// a road type without a case is simply "road".
CString CMapObject::FeatureDescription() const
{
    const uint32_t attribute = IntegerAttribute();
    if (LayerNameMatch(Layer(), "road/"))
    {
        switch (RoadType(attribute))
        {
        case 0x000: return CString("major road");
        case 0x100: case 0x140: return CString("motorway");
        case 0x200: case 0x240: return CString("trunk road");
        case 0x280: case 0x2C0: return CString("primary road");
        case 0x300: case 0x340: return CString("secondary road");
        case 0x380: case 0x3C0: return CString("tertiary road");
        case 0x400: return CString("minor road");
        case 0x480: return CString("residential road");
        case 0x500: return CString("track");
        case 0x600: return CString("access ramp");
        case 0x700: return CString("service road");
        default: return CString("road");
        }
    }
    const uint32_t code = attribute & KOsmTypeMask;
    // The upper limit admits codes whose first letter is 'a' to 'p', values 0 to 15 in the top
    // five bits, which is the range the table covers. A code such as "wat" starts with 22 in those
    // bits, so it skips the search and gets the layer name.
    if (code && code < 0x80000000u)
    {
        const auto found = std::lower_bound(std::begin(KFeatureTexts), std::end(KFeatureTexts), code,
                                            [](const TCodeText& entry, uint32_t wanted) { return Code(entry.code) < wanted; });
        if (found != std::end(KFeatureTexts) && Code(found->code) == code)
            return CString(found->text);
    }
    return CString(Layer());
}

// Builds one line for diagnosis, in a fixed order: label, road type or path kind, flags,
// direction, access, type code, raw integer, string attributes, layer and object type. The raw
// integer is written in any case, so the decoded parts can be checked against it.
std::string CMapObject::VerboseDescription() const
{
    std::string text;
    // Puts a comma before each piece except the first, so optional parts can be left out without
    // leaving stray separators.
    auto item = [&text](std::string_view piece) {
        if (!text.empty())
            text += ", ";
        text += piece;
    };
    const TText layer = Layer();
    const uint32_t attribute = IntegerAttribute();
    const TText label = Label();
    if (!label.IsEmpty())
        item(label.ToUtf8());

    const bool road = LayerNameMatch(layer, "road/") || layer == CString("major-road") ||
                      layer == CString("mid-road") || layer == CString("minor-road");
    // Tells which attribute bits may be read as road properties: all of them in road layers, a few
    // in path, railway and amenity layers, none elsewhere. Without it, the integer of some other
    // object, say a boundary level, would be reported as a tunnel or a toll.
    const uint32_t mask = road ? 0xFFFFFFFFu
                          : LayerNameMatch(layer, "path/") || LayerNameMatch(layer, "railway/") ||
                                    LayerNameMatch(layer, "amenity/")
                              ? 0x1F001u
                              : 0u;
    const uint32_t code = attribute & KOsmTypeMask;
    if (road)
    {
        if (const char* roadText = RoadTypeText(RoadType(attribute)))
            item(roadText);
    }
    else if (code == Code("bri"))
        item("bridleway");
    else if (code == Code("cyc"))
        item("cycleway");
    else if (code == Code("foo"))
        item("footpath");
    else if (code == Code("ste"))
        item("steps");

    // A field of several bits is decoded when the mask covers the whole of it, since part of a
    // field would give a wrong number. Level 0 is left out as the ordinary case.
    if ((mask & KRoadLevelMask) == KRoadLevelMask && RoadLevel(attribute) != 0)
        item(fmt::format("level={}", RoadLevel(attribute)));
    const std::pair<uint32_t, const char*> flags[] = {{KRoadTunnel, "tunnel"},
                                                      {KRoadBridge, "bridge"},
                                                      {KRoadToll, "toll"},
                                                      {KRoadRoundabout, "roundabout"},
                                                      {KRoadRestrictedTurn, "restricted turn"}};
    for (const auto& [bit, name] : flags)
        if (mask & attribute & bit)
            item(name);
    if ((mask & KRoadDirectionMask) == KRoadDirectionMask)
    {
        const uint32_t direction = RoadDirection(attribute);
        // Two-way roads differ by the side driven on; every remaining value is reported as
        // "one-way", without saying in which direction.
        item(direction == KRoadTwoWayLeft ? "drive on left" : direction == 0 ? "drive on right" : "one-way");
    }
    if (road && RoadAccessBans(attribute))
    {
        const uint32_t bans = RoadAccessBans(attribute);
        const uint32_t allButOther = KRoadAccessMask & ~uint32_t(KAccessOther);
        // The class KAccessOther is ignored in both tests, so a road reads the same whether or not
        // that class is banned. The constant in the second test has the bits of all the named
        // classes except bicycles, pedestrians and wheel chairs, at bits 17, 25 and 30.
        if ((bans & allButOther) == allButOther)
            item("no normal access");
        else if ((bans | KAccessOther) == 0xBDFC0000u)
            item("no vehicular access");
        else
        {
            // Of the fifteen classes the shorter list is written. With 3 banned the text is "no
            // access for" those 3; with 12 banned it is "access for" the remaining 3 "only".
            const int set = std::popcount(bans);
            std::string names;
            for (int bit = 0; bit < 15; ++bit)
            {
                const bool banned = (bans >> (17 + bit)) & 1;
                // With up to seven bans this picks the banned classes, with more it picks those
                // not banned. The index in KAccessNames is the bit number less 17, so the order of
                // that array must not change.
                if (banned == (set <= 7))
                {
                    if (!names.empty())
                        names += ", ";
                    names += KAccessNames[bit];
                }
            }
            item(set <= 7 ? "no access for " + names : "access for " + names + " only");
        }
    }
    if (!road && code)
    {
        // Undoes the packing of the type code, five bits a letter from the top: 0x08220000 gives
        // 1, 0 and 17, which is "bar". Five bits can hold up to 31, and a value above 26 means
        // that the integer is not a letter code, so nothing is written.
        const uint32_t a = attribute >> 27, b = (attribute >> 22) & 31, c = (attribute >> 17) & 31;
        if (a <= 26 && b <= 26 && c <= 26)
            item(fmt::format("three-letter-code={}{}{}", char('a' + a), char('a' + b), char('a' + c)));
    }
    item(fmt::format("int-attrib={:#x}", attribute));

    const TText attributes = StringAttributes();
    size_t position = 0;
    TText key;
    TText value;
    bool first = true;
    while (attributes.NextAttribute(position, key, value))
    {
        if (key.IsEmpty())
            continue;
        // The flag changes after the check for an empty key, so a skipped attribute does not use
        // up the separator that joins the list to the text before it.
        text += first ? "; " : ", ";
        first = false;
        if (key == CString("_R"))
        {
            text += "_R=[";
            // Each entry takes two 16-bit units, and a lone unit at the end is ignored.
            for (size_t i = 0; i + 1 < value.Length(); i += 2)
            {
                // Takes the upper 15 bits of each unit and drops the lowest, which makes a 30-bit
                // number: three flag bits below, the id above. Units 0x0003 and 0x0015 give 0x8000
                // and 0xA, together 0x800A, which is written as id 4097 with role "to". If both
                // role bits are set, "via" wins.
                const uint32_t v = (uint32_t(value[i] & ~1u) << 14) | (uint32_t(value[i + 1]) >> 1);
                if (i)
                    text += ", ";
                text += fmt::format("id={} role={}{}", v >> 3, (v & 1) ? "via" : (v & 2) ? "to" : "from",
                                    (v & 4) ? " positive" : "");
            }
            text += "]";
        }
        else
            text += key.ToUtf8() + "=" + value.ToUtf8();
    }
    if (!text.empty())
        text += "; ";
    text += "layer=" + layer.ToUtf8();
    switch (Type())
    {
    case KMapObjectPoint: text += " [point]"; break;
    case KMapObjectLine: text += " [line]"; break;
    case KMapObjectPolygon: text += " [polygon]"; break;
    case KMapObjectArray: text += " [array]"; break;
    default: text += " [invalid object type]"; break;
    }
    return text;
}

// Looks for the most specific text first: the key with the full language, then with its first two
// letters, then the plain key. An empty key stands for "name" in the first two steps but stays
// empty in the last. With "de-CH" the order is "name:de-CH", "name:de", then the attribute without
// a key. A null or empty language goes straight to the plain key.
TText CMapObject::StringAttributeInLanguage(const MString& key, const char* language) const
{
    const TText attributes = StringAttributes();
    if (!language || !*language)
        return attributes.Attribute(key);
    const CString lang(language);
    CString wanted(key.IsEmpty() ? CString("name") : CString(key));
    wanted.Append(u':');
    // The length is taken after the colon is appended, so that cutting back to it leaves "name:"
    // ready for the shorter language.
    const size_t stem = wanted.Length();
    wanted.Append(lang);
    TText value = attributes.Attribute(wanted);
    if (!value.IsEmpty())
        return value;
    // A language of two letters or fewer would only repeat the lookup just made.
    if (lang.Length() > 2)
    {
        wanted.SetLength(stem);
        wanted.Append(lang.First(2));
        value = attributes.Attribute(wanted);
        if (!value.IsEmpty())
            return value;
    }
    return attributes.Attribute(key);
}

// Goes through a list of keys separated by semicolons and takes the first with a non-empty value;
// an empty entry stands for defaultKey. In "ref;" the reference is tried first and the default key
// second. The return value tells whether the text came from a name key, not whether one was found:
// a value from "ref" returns false, so callers detect failure by an empty value.
bool CMapObject::FindLabelAttribute(const MString& keys, const MString& defaultKey, TText& value) const
{
    const TText attributes = StringAttributes();
    const std::u16string_view list = keys.View();
    size_t start = 0;
    while (true)
    {
        const size_t end = std::min(list.find(u';', start), list.size());
        // An empty list may have no storage, and the null check avoids doing arithmetic on its
        // pointer. Such a list is one empty entry, so the default key is tried.
        const TText key(list.data() ? list.data() + start : nullptr, end - start);
        const bool useDefault = key.IsEmpty();
        const MString& chosen = useDefault ? defaultKey : static_cast<const MString&>(key);
        const TText found = attributes.Attribute(chosen);
        if (!found.IsEmpty())
        {
            value = found;
            // An empty default key refers to the attribute without a key, which is treated as a
            // name too.
            return useDefault ? defaultKey.IsEmpty() || IsNameKey(defaultKey) : IsNameKey(key);
        }
        if (end >= list.size())
            break;
        start = end + 1;
    }
    value = TText();
    return false;
}

// Searches the string attributes in stored order and reports the first acceptable hit. Without
// wholeWords the hit must span the entire value, or just begin it if the method has the prefix
// flag. With wholeWords it may lie anywhere between word boundaries. If nothing fits, match is
// left in its default state and KErrorNotFound is returned.
TResult CMapObject::FindTextMatch(TTextMatch& match, const MString& text, TStringMatchMethod method,
                                  const CString* keys, bool wholeWords) const
{
    match = TTextMatch();
    std::vector<CString> patterns;
    // A null keys, or one that yields no patterns, means that every attribute is searched.
    if (keys)
    {
        TTextTokenizer tokenizer(*keys, u" ,");
        patterns = tokenizer.Tokens();
    }
    const bool prefix = method.HasAny(TStringMatchMethod::KPrefix);
    const bool ignoreSymbols = method.HasAny(TStringMatchMethod::KIgnoreSymbols);
    const TText attributes = StringAttributes();
    size_t position = 0;
    TText key;
    TText value;
    while (attributes.NextAttribute(position, key, value))
    {
        if (value.IsEmpty())
            continue;
        // The pattern "$" selects the attribute without a key, which a wildcard pattern could not
        // single out.
        if (!patterns.empty() && std::none_of(patterns.begin(), patterns.end(), [&](const CString& pattern) {
                return pattern == CString("$") ? key.IsEmpty() : WildMatch(key, pattern);
            }))
            continue;
        size_t from = 0;
        while (from < value.Length())
        {
            const TText rest(value.Text() + from, value.Length() - from);
            int64_t end = -1;
            const int64_t found = Find(rest, text, method, &end);
            if (found < 0)
                break;
            // Find works on the rest of the value, so its offsets are moved back to positions in
            // the whole value, as the boundary tests need the units before the hit.
            const size_t hitStart = from + size_t(found);
            const size_t hitEnd = from + size_t(end);
            bool accepted;
            if (wholeWords)
                accepted = IsWordBoundary(value, hitStart, ignoreSymbols) &&
                           (prefix || IsWordBoundary(value, hitEnd, ignoreSymbols));
            else
                accepted = hitStart == 0 && (prefix || hitEnd >= value.Length());
            if (accepted)
            {
                // The reported range leaves out spaces at either end of the hit. The limits s < e
                // and e > s stop a hit made of spaces alone from turning into a reversed range.
                size_t s = hitStart;
                size_t e = hitEnd;
                while (s < e && value[s] == ' ')
                    ++s;
                while (e > s && value[e - 1] == ' ')
                    --e;
                match.key = CString(key);
                match.value = CString(value);
                match.start = s;
                match.end = e;
                return TResult();
            }
            // Without wholeWords a hit must start at 0, so later hits cannot qualify and one
            // attempt is enough.
            if (!wholeWords)
                break;
            // Advances one unit past the start of the refused hit, not past its end, so
            // overlapping hits are seen and the loop makes progress. Looking for "art" in "smart
            // art", the hit at 2 is refused because 'm' precedes it; the search resumes at 3 and
            // accepts 6 to 9.
            from = hitStart + 1;
        }
    }
    return TResult(KErrorNotFound);
}

// The part of the integer attribute that must agree for two objects to be one feature. For "road/"
// layers this is the road type alone, so a bridge and the road leading to it still compare equal;
// elsewhere the whole integer counts.
uint32_t MapObjectTypeKey(const CMapObject& object)
{
    const uint32_t attribute = object.IntegerAttribute();
    return LayerNameMatch(object.Layer(), "road/") ? attribute & uint32_t(KRoadTypeMask) : attribute;
}

// Two objects are the same feature if type, layer and type key agree and they share a non-empty
// label or a non-empty "ref". Either one suffices: stretches with different street names but the
// same reference match. An object with neither matches nothing, not even itself.
bool CMapObject::IsSameFeature(const CMapObject& other) const
{
    if (Type() != other.Type() || !(Layer() == other.Layer()) || MapObjectTypeKey(*this) != MapObjectTypeKey(other))
        return false;
    const TText label = Label();
    if (!label.IsEmpty() && label == other.Label())
        return true;
    const TText ref = StringAttributes().Attribute("ref");
    return !ref.IsEmpty() && ref == other.StringAttributes().Attribute("ref");
}

// The category is found first, because it decides what is added to the name and where the postcode
// comes from.
void CMapObject::GetFeatureSummary(TFeatureSummary& summary, const char* language) const
{
    summary.category = FeatureCategory();
    summary.name = CString(StringAttributeInLanguage(TText(), language));
    if (summary.category == 3)
    {
        // House name and number follow the name, separated by commas: "Town Hall" with number 12
        // becomes "Town Hall, 12". An object without a name gets "12", with no leading comma.
        for (const char* key : {"addr:housename", "addr:housenumber"})
        {
            const TText value = StringAttributeInLanguage(CString(key), language);
            if (value.IsEmpty())
                continue;
            if (!summary.name.IsEmpty())
                summary.name.Append(CString(", "));
            summary.name.Append(value);
        }
    }
    // This range is what RoadCategory gives for tertiary roads up to motorways. The reference goes
    // in brackets after the name, as in "High Street (A1)", or stands alone if there is no name.
    if (summary.category >= 16 && summary.category <= 20)
    {
        const TText ref = StringAttributes().Attribute("ref");
        if (!ref.IsEmpty())
        {
            if (summary.name.IsEmpty())
                summary.name = CString(ref);
            else
            {
                summary.name.Append(CString(" ("));
                summary.name.Append(ref);
                summary.name.Append(u')');
            }
        }
    }
    TText postcode;
    // The keys are tried in this order and the first non-empty value is kept. The returned flag is
    // of no use here, since it tells whether a name key was used; an empty text shows that there
    // was no postcode.
    FindLabelAttribute(CString("pco;addr:postcode;pcol;pcor"), CString(), postcode);
    summary.postcode = CString(postcode);
    // Category 27 comes from postcode layers, where the object's own name serves as the postcode
    // if no attribute holds one.
    if (summary.category == 27 && summary.postcode.IsEmpty())
        summary.postcode = CString(StringAttributeInLanguage(TText(), language));
}

double CMapObject::AttributeNumber(const MString& key) const
{
    return StringAttributes().Attribute(key).ToMetres();
}

double CMapObject::BottomHeight() const
{
    return AttributeNumber(CString("_b"));
}

double CMapObject::TopHeight() const
{
    return AttributeNumber(CString("_t"));
}

// Converts a geometry built from this object and leaves the object as it is. Without a projection
// the geometry comes back still in map units, with KErrorNoProjection, so the result must be
// checked before the coordinates are used as degrees.
TGeometry CMapObject::GeometryInDegrees(TResult& result) const
{
    TGeometry geometry(*this);
    const std::shared_ptr<CProjection> projection = Projection();
    if (!projection)
    {
        result = TResult(KErrorNoProjection);
        return geometry;
    }
    MeasureSafely(result, [&] {
        // The conversion changes geometry in place through the captured reference; the 0 is a
        // dummy value that is dropped.
        ConvertMapGeometryToDegrees(geometry, *projection);
        return 0;
    });
    return geometry;
}

// Writes the string attributes followed by a bracket with the layer, the integer in eight hex
// digits, the type code if there is one, and a sign for the object type. A point in layer "x" with
// 0x08220000 ends in "[x,08220000,bar,.]".
std::string CMapObject::CompactDescription() const
{
    CString text(StringAttributes());
    const uint32_t v = IntegerAttribute();
    std::string tail = fmt::format("[{},{:08x},", Layer().ToUtf8(), v);
    const uint32_t second = (v >> 22) & 31, third = (v >> 17) & 31;
    // The first test keeps the top five bits at 26 or less, like the other two letters. The last
    // group asks for at least one non-zero letter value, so a small number such as 5 is not shown
    // as "aaa".
    if (v < 0xD8000000u && second < 27 && third < 27 && (v > 0x7FFFFFF || second || third))
    {
        tail += char('a' + (v >> 27));
        tail += char('a' + second);
        tail += char('a' + third);
        tail += ',';
    }
    switch (Type())
    {
    case KMapObjectPoint: tail += '.'; break;
    case KMapObjectLine: tail += '-'; break;
    case KMapObjectPolygon: tail += '@'; break;
    case KMapObjectArray: tail += '#'; break;
    default: break;
    }
    tail += ']';
    std::string utf8 = text.ToUtf8() + tail;
    // Zero units in the attribute text would cut the line short wherever it is handled as a C
    // string, so they are shown as '|'.
    std::replace(utf8.begin(), utf8.end(), '\0', '|');
    return utf8;
}

// Unlike VerboseDescription, this keeps an attribute without a key, under the empty string. If a
// key occurs more than once, the last value replaces the earlier ones.
TStringAttributeMap CMapObject::StringAttributeMap() const
{
    TStringAttributeMap map;
    const TText attributes = StringAttributes();
    size_t position = 0;
    TText key;
    TText value;
    while (attributes.NextAttribute(position, key, value))
        map[CString(key)] = CString(value);
    return map;
}

double CMapObject::GeodesicArea(TResult& result) const
{
    return MeasureSafely(result, [&] {
        const std::shared_ptr<CProjection> projection = Projection();
        // The throw does not leave this method: MeasureSafely catches it, stores it in result and
        // returns 0.
        if (!projection)
            throw TResult(KErrorNoProjection);
        double area = 0;
        // The null pointer tells which of the two measures is not wanted; GeodesicLength makes the
        // same call the other way round.
        GeodesicAreaAndLength(*projection, &area, nullptr);
        return area;
    });
}

double CMapObject::GeodesicLength(TResult& result) const
{
    return MeasureSafely(result, [&] {
        const std::shared_ptr<CProjection> projection = Projection();
        if (!projection)
            throw TResult(KErrorNoProjection);
        double length = 0;
        GeodesicAreaAndLength(*projection, nullptr, &length);
        return length;
    });
}

// The box holds the least x, least y, greatest x and greatest y, in that order: points (5, 50) and
// (7, 48) give {5, 48, 7, 50}. Each point is converted by itself, because the converted corners of
// a box in map units need not enclose the shape. An object without points gives four zeros and no
// error.
std::array<double, 4> CMapObject::BoundsInDegrees(TResult& result) const
{
    return MeasureSafely(result, [&] {
        const std::shared_ptr<CProjection> projection = Projection();
        if (!projection)
            throw TResult(KErrorNoProjection);
        std::array<double, 4> box{};
        bool first = true;
        for (size_t c = 0; c < ContourCount(); ++c)
        {
            const TContour contour = ContourAt(c);
            for (size_t i = 0; i < contour.PointCount(); ++i)
            {
                const TOutlinePoint p = contour.PointAt(i);
                const TPointFP d = projection->MapPointToDegrees(TPointFP(p.x, p.y));
                // The first point replaces the zeros. If they took part in the comparison, the box
                // would be stretched to include (0, 0).
                if (first)
                    box = {d.x, d.y, d.x, d.y};
                else
                    box = {std::min(box[0], d.x), std::min(box[1], d.y), std::max(box[2], d.x),
                           std::max(box[3], d.y)};
                first = false;
            }
        }
        return box;
    });
}

// The centre is found in map units and then converted, so it need not be the middle of the box
// from BoundsInDegrees.
TPointFP CMapObject::CenterInDegrees(TResult& result) const
{
    return MeasureSafely(result, [&] {
        const std::shared_ptr<CProjection> projection = Projection();
        if (!projection)
            throw TResult(KErrorNoProjection);
        return projection->MapPointToDegrees(CenterPoint());
    });
}

// Moves all contours in map units, changing the object itself.
void CMapObject::Translate(int32_t dx, int32_t dy)
{
    for (size_t c = 0; c < ContourCount(); ++c)
    {
        TWritableContour contour = WritableContour(c);
        for (size_t i = 0; i < contour.PointCount(); ++i)
        {
            TOutlinePoint p = contour.PointAt(i);
            // Adding as unsigned numbers makes an overflow wrap around, where signed addition
            // would be undefined: 2147483647 moved by 1 becomes -2147483648. The point is read,
            // changed and written back whole, so anything it carries besides x and y is kept.
            p.x = int32_t(uint32_t(p.x) + uint32_t(dx));
            p.y = int32_t(uint32_t(p.y) + uint32_t(dy));
            contour.SetPoint(i, p);
        }
    }
}

} // namespace Galdrimon
