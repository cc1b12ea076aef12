/*
 * Gives the objects of the address layers a postcode, place, country, state and county, taken from
 * the postcode area each one lies in. CLayerBuilder::SetAddresses drives it: Voronoi cells are
 * made around the postcode points and clipped to their countries, then postcode polygons are
 * matched with the points inside them. After that the areas are only read, while parallel tasks
 * each index one chunk of objects in a tree and search it with every area. The extra value KArea
 * marks the polygons that count as areas. One mutex, shared by the tasks, guards the string table
 * and the log.
 */
#include "compiler/AddressAreas.h"

#include "base/CaseConversion.h"
#include "base/Logger.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "mapdata/CountryCodes.h"
#include "compiler/ParallelSlices.h"
#include "geometry/ClipRegion.h"
#include "import/VoronoiAreas.h"

#include <algorithm>
#include <map>
#include <memory>

namespace Galdrimon
{

namespace
{

// Extra value of a polygon whose attributes are to be applied; ApplyAreas passes over polygons
// that lack it.
constexpr uint64_t KArea = 1;
// Compared with the low 16 bits of a boundary polygon's integer attribute; polygons of other
// levels take no part in the clipping.
constexpr uint32_t KCountryLevel = 2;

// The single position that decides which area an object belongs to, so a large object straddling
// two areas is judged by its centroid alone. A point object without coordinates counts as lying at
// (0, 0).
TPointFP AddressPoint(const CMapObject& object)
{
    if (object.Type() == KMapObjectPoint)
    {
        if (object.ContourCount() == 0 || object.ContourAt(0).PointCount() == 0)
            return TPointFP{0, 0};
        const TPoint p = object.ContourAt(0).XY(0);
        return TPointFP{double(p.x), double(p.y)};
    }
    return object.Centroid();
}

// The object's code list when it keeps its attributes in one; null when it keeps them as
// text (an object able to hold a code list that holds none keeps its own text).
TCodeList** UsedCodeList(CMapObject& object)
{
    TCodeList** codeList = object.CodeList();
    return codeList && *codeList ? codeList : nullptr;
}

// One attribute's value, through the code list when the object uses one (see
// UsedCodeList), else from its text; the first occurrence of the key counts.
CString StringAttribute(const CStringTable& strings, CMapObject& object, std::string_view key)
{
    if (TCodeList** codeList = UsedCodeList(object))
    {
        const char* value = strings.FindValue(*codeList, key);
        return value ? CString(value) : CString();
    }
    // A string_view need not end in a null character, so a temporary string supplies the
    // terminator; it lives until the call is done.
    return CString(object.StringAttributes().Attribute(std::string(key).c_str()));
}

// A rectangle the cells must cover, widened by 10 units on every side as the box of the
// points is: an object on its edge would lie on the outline of a cell, which holds no point
// of its outline.
TRect WidenedCover(const TRect& rect)
{
    if (rect.IsEmpty())
        return rect;
    constexpr int64_t KMargin = 10;
    // The margin is 64-bit, so the sums cannot overflow before they are clamped: a minX of
    // INT32_MIN + 3 ends at INT32_MIN instead of wrapping round.
    auto clamp = [](int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    return TRect(clamp(rect.minX - KMargin), clamp(rect.minY - KMargin), clamp(rect.maxX + KMargin),
                 clamp(rect.maxY + KMargin));
}

// The first layer with exactly this name, or null; layers without a name are skipped.
const CBuilderLayer* FindLayer(const std::vector<std::unique_ptr<CBuilderLayer>>& layers, std::u16string_view name)
{
    for (const auto& layer : layers)
        if (layer->Name() && layer->Name()->View() == name)
            return layer.get();
    return nullptr;
}

} // namespace

// Walks the positions from start up to start + count, cut to the layer's size. Taking the smaller
// of count and what remains, rather than adding first, keeps a huge count from overflowing; a
// start past the end gives an empty walk.
CNextObjectInLayerData::CNextObjectInLayerData(const CMapObjectTable& table, const CBuilderLayer& layer, int32_t type,
                                               size_t start, size_t count) :
    m_table(&table), m_indices(&layer.Root().Objects()), m_type(type)
{
    m_next = std::min(start, m_indices->size());
    m_end = m_next + std::min(count, m_indices->size() - m_next);
}

CMapObject* CNextObjectInLayerData::operator()()
{
    while (m_next < m_end)
    {
        // Table entries can be null, since ResolvePostcodePolygons empties those of merged points.
        CMapObject* object = m_table->Object((*m_indices)[m_next++]);
        if (object && object->Type() == m_type)
            return object;
    }
    return nullptr;
}

TRect AddressEntryRect(const CMapObject& object)
{
    TRect rect = object.Bounds();
    if (int64_t(rect.maxX) - rect.minX <= 0 || int64_t(rect.maxY) - rect.minY <= 0)
    {
        rect.maxX = rect.maxX == INT32_MAX ? INT32_MAX : rect.maxX + 1;
        rect.maxY = rect.maxY == INT32_MAX ? INT32_MAX : rect.maxY + 1;
    }
    return rect;
}

// Cuts each area to the country polygon whose code equals the area's _c. Areas whose code matches
// no polygon stay whole, and without any usable country polygon nothing changes.
void ClipAreasToCountries(CStringTable& strings, TMapObjectList& areas, const CMapObjectTable& table,
                          const CBuilderLayer& countryLayer)
{
    std::map<CString, CMapObject*, TUnitOrder> countries;
    CNextObjectInLayerData polygons(table, countryLayer, KMapObjectPolygon);
    while (CMapObject* polygon = polygons())
    {
        if ((polygon->IntegerAttribute() & 0xFFFF) != KCountryLevel)
            continue;
        CString name = StringAttribute(strings, *polygon, "name:en");
        if (name.IsEmpty())
            name = StringAttribute(strings, *polygon, "int_name");
        CString code = CountryNameToCode(name);
        SetCase(code, KLetterCaseUpper);
        // When several polygons yield the same code, the last one replaces the earlier ones.
        if (!code.IsEmpty())
            countries[code] = polygon;
    }
    if (countries.empty())
        return;
    // Clip regions are built on first use and kept per polygon, since many areas can share one
    // country.
    std::map<CMapObject*, std::unique_ptr<TClipRegion>> regions;
    size_t kept = 0;
    for (size_t i = 0; i < areas.size(); i++)
    {
        std::unique_ptr<CMapObject>& area = areas[i];
        const auto country = countries.find(StringAttribute(strings, *area, "_c"));
        if (country != countries.end())
        {
            std::unique_ptr<TClipRegion>& region = regions[country->second];
            if (!region)
                region = std::make_unique<TClipRegion>(*country->second);
            std::unique_ptr<CMapObject> result;
            // True means the area changed: it is replaced by the result, or dropped when there is
            // none. False leaves it as it was.
            if (ClipMapObject(strings, *area, *region, result, nullptr, false))
            {
                if (!result)
                    continue;
                area = std::move(result);
            }
        }
        // Closes the gaps left by dropped areas: if area 1 of 0 to 3 is dropped, 2 moves to 1, 3
        // moves to 2, and the list is cut to three.
        if (kept != i)
            areas[kept] = std::move(area);
        kept++;
    }
    areas.resize(kept);
}

// Pairs each postcode polygon with the points inside it that carry the same pco. One point gives
// the polygon its attributes, several split it into cells appended to areas, and with none the
// polygon stays unmarked and is ignored later.
void ResolvePostcodePolygons(CStringTable& strings, CMapObjectTable& table, const CBuilderLayer& postcodeLayer,
                             TMapObjectList& areas)
{
    TAddressTree points;
    for (TObjectIndex index : postcodeLayer.Root().Objects())
    {
        CMapObject* object = table.Object(index);
        // The tree holds addresses of table entries, not objects, so a point can be removed from
        // the table through them; the table must not move its entries meanwhile.
        if (object && object->Type() == KMapObjectPoint)
            points.Insert(AddressEntryRect(*object), &table.Entry(index));
    }
    CNextObjectInLayerData polygons(table, postcodeLayer, KMapObjectPolygon);
    std::vector<CMapObjectTable::TEntry*> kept;
    while (CMapObject* polygon = polygons())
    {
        const CString pco = StringAttribute(strings, *polygon, "pco");
        kept.clear();
        points.Search(polygon->Bounds(), [&](CMapObjectTable::TEntry* entry) {
            // A point merged into an earlier polygon is still in the tree, but its entry is now
            // null.
            CMapObject* point = entry->get();
            if (point && polygon->Contains(AddressPoint(*point)) && StringAttribute(strings, *point, "pco") == pco)
                kept.push_back(entry);
            return true;
        });
        polygon->SetExtraValue(0);
        if (kept.size() == 1)
        {
            CMapObject& point = **kept[0];
            // Polygon and point can each keep attributes as a code list or as text; whatever the
            // point uses is converted to the polygon's form.
            TCodeList** polygonList = polygon->CodeList();
            TCodeList** pointList = UsedCodeList(point);
            if (polygonList && pointList)
                *polygonList = *pointList;
            else if (polygonList)
                *polygonList = strings.MakeCodeList(point.StringAttributes());
            else if (CString* text = polygon->WritableStringAttributes())
                *text = pointList ? strings.CodeListToText(*pointList, true) : CString(point.StringAttributes());
            // The polygon now speaks for the point, which leaves the map. Its attributes must be
            // copied before this.
            kept[0]->reset();
            polygon->SetExtraValue(KArea);
        }
        else if (kept.size() > 1)
        {
            // The cells cover the whole polygon, not only the box of its points.
            size_t next = 0;
            const TRect bounds = WidenedCover(polygon->Bounds());
            CreateVoronoiAreas(
                areas, [&]() -> const CMapObject* { return next < kept.size() ? kept[next++]->get() : nullptr; },
                MakeLayerName("_v"), polygon, KArea, &bounds);
        }
    }
}

// Edits the attributes as text and writes them back in the form the object uses. The mutex is held
// only for the two conversions through the string table, so the editing itself runs in parallel.
void SetObjectAddress(CStringTable& strings, CMapObject& object, const MString& pco, const MString& place,
                      const MString& country, const MString& state, const MString& county, std::mutex& mutex)
{
    TCodeList** codeList = UsedCodeList(object);
    CString text;
    if (codeList)
    {
        std::lock_guard<std::mutex> lock(mutex);
        text = strings.CodeListToText(*codeList, true);
    }
    else
        text = object.StringAttributes();
    // Only a longer postcode replaces the present one: 12345 replaces 1234, but 1234 or 54321
    // would not replace 12345. The other four attributes are overwritten regardless, so for them
    // the last area applied wins.
    if (text.Attribute("addr:postcode").Length() < pco.Length())
        text.SetAttribute("addr:postcode", pco);
    text.SetAttribute("_p", place);
    text.SetAttribute("_c", country);
    text.SetAttribute("_a1", state);
    text.SetAttribute("_a2", county);
    if (codeList)
    {
        std::lock_guard<std::mutex> lock(mutex);
        *codeList = strings.MakeCodeList(text);
    }
    else if (CString* writable = object.WritableStringAttributes())
        *writable = text;
    else if (TCodeList** emptyList = object.CodeList())
    {
        std::lock_guard<std::mutex> lock(mutex);
        *emptyList = strings.MakeCodeList(text);
    }
}

// Writes the attributes of each marked polygon from source to the tree's objects whose address
// point lies in it. The tree search finds candidates by box, and Contains then decides.
void ApplyAreas(CStringTable& strings, const TAreaSource& source, const TAddressTree& tree, std::mutex& mutex)
{
    // The order is that of values[0] to values[4] in the SetObjectAddress call below; a key the
    // area lacks leaves its value empty.
    static const char* const KKeys[] = {"pco", "_p", "_c", "_a1", "_a2"};
    while (CMapObject* area = source())
    {
        if (area->Type() != KMapObjectPolygon || area->ExtraValue() != KArea)
            continue;
        CString values[5];
        CString text;
        if (TCodeList** codeList = UsedCodeList(*area))
        {
            std::lock_guard<std::mutex> lock(mutex);
            text = strings.CodeListToText(*codeList, true);
        }
        else
            text = area->StringAttributes();
        // When a key occurs twice, the last value counts.
        size_t position = 0;
        TText key, value;
        while (text.NextAttribute(position, key, value))
            for (size_t k = 0; k < 5; k++)
                if (key == KKeys[k])
                    values[k] = value;
        tree.Search(area->Bounds(), [&](CMapObjectTable::TEntry* entry) {
            CMapObject* object = entry->get();
            if (object && area->Contains(AddressPoint(*object)))
                SetObjectAddress(strings, *object, values[0], values[1], values[2], values[3], values[4], mutex);
            return true;
        });
    }
}

// One parallel task: objects from first up to, not including, end. Its tree holds just these
// objects, so building and searching it needs no lock.
void SetAddressesInChunk(CStringTable& strings, CMapObjectTable& table, const CBuilderLayer& layer, size_t first,
                         size_t end, const CBuilderLayer* postcodeLayer, const TMapObjectList& areas, std::mutex& mutex)
{
    const std::vector<TObjectIndex>& indices = layer.Root().Objects();
    // The end is cut to the layer first, then first to the end, so the range can be empty but not
    // reversed.
    end = std::min(end, indices.size());
    first = std::min(first, end);
    TAddressTree tree;
    for (size_t i = first; i < end; i++)
        if (CMapObject* object = table.Object(indices[i]))
        {
            object->SetExtraValue(0);
            tree.Insert(AddressEntryRect(*object), &table.Entry(indices[i]));
        }
    // Postcode polygons go before the cells, so where both hold an object, the cell's place,
    // country, state and county remain, while the longer postcode is kept.
    if (postcodeLayer)
        ApplyAreas(strings, CNextObjectInLayerData(table, *postcodeLayer, KMapObjectPolygon), tree, mutex);
    size_t next = 0;
    ApplyAreas(strings, [&]() -> CMapObject* { return next < areas.size() ? areas[next++].get() : nullptr; }, tree, mutex);
    std::lock_guard<std::mutex> lock(mutex);
    Logger.Info("addresses were set for items %d...%d in layer %s", int(first), int(end),
                layer.Name()->ToUtf8().c_str());
}

void CLayerBuilder::SetAddresses(const CString& addressLayers)
{
    const CBuilderLayer* postcodeLayer = FindLayer(m_layers, u"postcode");
    if (!postcodeLayer)
        return;
    const CBuilderLayer* countryLayer = FindLayer(m_layers, u"boundary/major");
    const std::vector<const CBuilderLayer*> layers = AddressLayers(m_layers, addressLayers, postcodeLayer);

    // The cells reach the edges of the map and of every object of the address layers (which
    // lie outside the map's extent when objects are not clipped to it): beyond the box of
    // the postcode points, an object still lies in the cell of the nearest point.
    TRect cover = m_extent.IsEmpty() ? TRect() : m_extent;
    for (const CBuilderLayer* layer : layers)
        for (TObjectIndex index : layer->Root().Objects())
            if (const CMapObject* object = m_objectTable.Object(index))
                cover.Combine(AddressEntryRect(*object));
    cover = WidenedCover(cover);
    TMapObjectList areas;
    // This has to precede ResolvePostcodePolygons, which removes merged points from the table;
    // here they still get a cell.
    CreateVoronoiAreas(areas, CNextObjectInLayerData(m_objectTable, *postcodeLayer, KMapObjectPoint),
                       MakeLayerName("_v"), nullptr, KArea, &cover);
    // Runs before the cells of postcode polygons are appended, so only the cells made above are
    // clipped to countries.
    if (countryLayer && !areas.empty())
        ClipAreasToCountries(m_strings, areas, m_objectTable, *countryLayer);
    if (postcodeLayer->Counts()[KMapObjectPolygon] > 0)
        ResolvePostcodePolygons(m_strings, m_objectTable, *postcodeLayer, areas);

    // A run of objects in one layer, from first up to, not including, end.
    struct TChunk
    {
        const CBuilderLayer* layer;
        size_t first;
        size_t end;
    };
    std::vector<TChunk> chunks;
    for (const CBuilderLayer* layer : layers)
    {
        const size_t count = layer->Root().Objects().size();
        // With a chunk size of 1000, for example, 2500 objects would give 0 to 1000, 1000 to 2000
        // and 2000 to 2500; an empty layer gives no chunk.
        for (size_t first = 0; first < count; first += KAddressChunkSize)
            chunks.push_back({layer, first, std::min(count, first + KAddressChunkSize)});
    }
    std::mutex mutex;
    // The tasks hold areas, chunks and the mutex by reference, and read areas without a lock, so
    // nothing may change that list while they run.
    RunTasksInParallel(chunks.size(), [&](size_t i) {
        SetAddressesInChunk(m_strings, m_objectTable, *chunks[i].layer, chunks[i].first, chunks[i].end, postcodeLayer,
                            areas, mutex);
    });
}

// Lists the layers whose names match at least one pattern, in their original order and once each,
// however many patterns match; a repeated layer would have its objects changed by two tasks at
// once.
std::vector<const CBuilderLayer*> AddressLayers(const std::vector<std::unique_ptr<CBuilderLayer>>& layers,
                                                const CString& addressLayers, const CBuilderLayer* postcodeLayer)
{
    TTextTokenizer tokenizer(addressLayers, u", ", nullptr, true);
    const std::vector<CString> patterns = tokenizer.Tokens();
    std::vector<const CBuilderLayer*> matched;
    for (const auto& layer : layers)
    {
        // The postcode layer holds the areas that the threads read: it is never an address
        // layer itself.
        if (layer.get() == postcodeLayer)
            continue;
        // SetAddressesInChunk also clears the extra value of its objects, which on the postcode
        // layer would wipe the KArea marks; hence the exclusion above comes before any matching.
        const bool matches = std::any_of(patterns.begin(), patterns.end(),
                                         [&](const CString& pattern) { return LayerNameMatch(*layer->Name(), pattern); });
        if (matches)
            matched.push_back(layer.get());
    }
    return matched;
}

} // namespace Galdrimon
