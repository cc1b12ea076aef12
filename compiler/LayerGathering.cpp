// Gathering: the objects of one layer are read from every input database, restricted and
// clipped to the map's extent, given English names by transliteration when asked, split at
// the degree tiles of tiled route data, densified (polygons), normalised and added to the
// layer.
#include "base/Logger.h"
#include "base/ThreadPool.h"
#include "base/Transliteration.h"
#include "compiler/DegreeTiles.h"
#include "compiler/Densify.h"
#include "compiler/LayerBuilder.h"
#include "compiler/LayerRank.h"
#include "compiler/ObjectClipping.h"
#include "mapdata/MapDataContext.h"

#include <algorithm>
#include <exception>
#include <utility>
#include <vector>

namespace Galdrimon
{

namespace
{

bool IsValidRect(const TRect& rect) { return rect.minX < rect.maxX && rect.minY < rect.maxY; }

// The query rectangle of a layer: the map's extent, or everything; with a location, the
// extent widened by a degree on every side (the exact cut comes after projection).
TRect LayerQueryRect(const TRect& extent, const TRect& location)
{
    TRect rect = TRect::Unbounded();
    if (IsValidRect(extent))
        rect = extent;
    if (IsValidRect(location) && rect != TRect::Unbounded())
    {
        const int64_t degree = KDegreeUnits;
        rect.minX = rect.minX <= -179 * degree ? int32_t(-180 * degree) : int32_t(rect.minX - degree);
        rect.minY = rect.minY <= -89 * degree ? int32_t(-90 * degree) : int32_t(rect.minY - degree);
        rect.maxX = rect.maxX >= 359 * degree ? int32_t(360 * degree) : int32_t(rect.maxX + degree);
        rect.maxY = rect.maxY >= 89 * degree ? int32_t(90 * degree) : int32_t(rect.maxY + degree);
    }
    return rect;
}

bool IsTiledRouteLayer(std::u16string_view name)
{
    return LayerNameMatch(name, "road/") || LayerNameMatch(name, "path/") || LayerNameMatch(name, "ferry/") ||
           LayerNameMatch(name, "major-road") || LayerNameMatch(name, "mid-road") || LayerNameMatch(name, "minor-road");
}

bool HasContourOf(const CMapObject& object, size_t minimumPoints)
{
    for (size_t i = 0; i < object.ContourCount(); i++)
        if (object.ContourAt(i).PointCount() >= minimumPoints)
            return true;
    return false;
}

// How labels get an English name: from the dictionary (when given and it knows the name),
// else by transliteration.
struct TEnglishNames
{
    const char* locale = nullptr;
    const TJapanesePlaceNames* dictionary = nullptr;
};

void SetEnglishName(CStringTable& strings, CMapObject& object, const CString& name)
{
    if (TCodeList** codeList = object.CodeList())
        strings.SetAttribute(*codeList, "name:en", name.ToUtf8());
    else if (CString* attributes = object.WritableStringAttributes())
        attributes->SetAttribute("name:en", name);
}

// Gives the object, and the pieces its clip added from `firstPiece` on, an English name when
// it has a label and no English name, and the transliterated label differs from the label.
void AddEnglishName(CStringTable& strings, CMapObject& object, TMapObjectList& extra, size_t firstPiece,
                    const TEnglishNames& names)
{
    CString label;
    if (TCodeList** codeList = object.CodeList())
    {
        const char* english = strings.FindValue(*codeList, "name:en");
        if (english && *english)
            return;
        if (const char* text = strings.Label(*codeList))
            label.SetUtf8(text);
    }
    else
    {
        if (!object.StringAttributes().Attribute("name:en").IsEmpty())
            return;
        label = object.Label();
    }
    if (label.IsEmpty())
        return;
    // A name the dictionary knows takes its translation; any other name is transliterated.
    CString english;
    const auto found = names.dictionary ? names.dictionary->find(label) : TJapanesePlaceNames::const_iterator();
    if (names.dictionary && found != names.dictionary->end())
        english = found->second;
    else
    {
        english = label;
        Transliterate(english, nullptr, names.locale);
    }
    if (english == label)
        return;
    SetEnglishName(strings, object, english);
    for (size_t i = firstPiece; i < extra.size(); i++)
        SetEnglishName(strings, *extra[i], english);
}

// Objects to gather taken from a search in batches. Whether each lies inside a rectangular
// clip region (and so needs no clipping) is found for a whole batch on the pool: reading
// every point of every object is most of the gathering's work. An object that clipping
// leaves as it is and that no step after it changes through the string table (no English
// name to add, no line to split at tiles, no polygon to densify) is also normalised there
// and judged whether it is kept. The objects are handed out in the order of the search, and
// a failure of the search comes after the objects before it.
class TGatherBatch
{
public:
    // What the gathering does to an object after clipping: whether it may add English names,
    // and whether it splits lines at tiles.
    struct TSteps
    {
        bool englishNames = false;
        bool splitLines = false;
    };

    explicit TGatherBatch(const TSteps& steps) : m_steps(steps) {}

    // The next object, or null at the end; region is the clip region, or null without
    // clipping.
    std::unique_ptr<CMapObject> Next(CMapDataContext& context, const TClipRegion* region)
    {
        if (m_next == m_objects.size())
        {
            if (m_failure)
                std::rethrow_exception(std::exchange(m_failure, nullptr));
            if (m_ended)
                return nullptr;
            Fill(context, region);
            if (m_objects.empty())
                return Next(context, region);
        }
        m_current = m_next++;
        return std::move(m_objects[m_current]);
    }
    // True when the object last handed out lies inside the rectangular clip region: clipping
    // would leave it as it is.
    bool Inside() const { return m_state[m_current] & KInside; }
    // True when the object last handed out has been through every step of the gathering
    // already (normalised); Kept then tells whether it is to be added.
    bool Done() const { return m_state[m_current] & KDone; }
    bool Kept() const { return m_state[m_current] & KKept; }
    // The type of the object last handed out, when Done: read by the task that judged it,
    // so that this thread does not read the object again.
    int32_t DoneType() const { return m_types[m_current]; }

private:
    // Batches are large: each costs a hand-over to the workers and back (with 4,096 objects
    // a batch, the checks of the 93 MB input took 6 to 6.5 ms instead of about 5).
    static constexpr size_t KBatchObjects = 16384;
    static constexpr size_t KTaskObjects = 256;
    enum : uint8_t
    {
        KInside = 1,
        KDone = 2,
        KKept = 4
    };

    void Fill(CMapDataContext& context, const TClipRegion* region)
    {
        m_objects.clear();
        m_next = 0;
        try
        {
            while (m_objects.size() < KBatchObjects)
            {
                std::unique_ptr<CMapObject> object = context.NextObject();
                if (!object)
                {
                    m_ended = true;
                    break;
                }
                m_objects.push_back(std::move(object));
            }
        }
        catch (...)
        {
            m_failure = std::current_exception();
            m_ended = true;
        }
        m_state.assign(m_objects.size(), 0);
        m_types.resize(m_objects.size());
        if (region && !region->IsRectangular())
            return;
        const size_t tasks = (m_objects.size() + KTaskObjects - 1) / KTaskObjects;
        auto task = [this, region](size_t t) {
            const size_t end = std::min(m_objects.size(), (t + 1) * KTaskObjects);
            for (size_t i = t * KTaskObjects; i < end; i++)
            {
                CMapObject& object = *m_objects[i];
                const int32_t type = object.Type();
                if (type == KMapObjectArray)
                    continue;
                uint8_t state = 0;
                if (region)
                {
                    if (object.NeedsClipping(*region))
                        continue;
                    state = KInside;
                }
                if (!m_steps.englishNames && !(m_steps.splitLines && type == KMapObjectLine) &&
                    !(type == KMapObjectPolygon && NeedsDensifying(object, true, KDensifyStep)))
                {
                    object.Normalize();
                    state |= KDone;
                    m_types[i] = int8_t(type);
                    if (HasContourOf(object, type == KMapObjectPoint ? 1 : type == KMapObjectLine ? 2 : 3))
                        state |= KKept;
                }
                m_state[i] = state;
            }
        };
        if (tasks <= 1)
        {
            if (tasks)
                task(0);
        }
        else
            CThreadPool::Shared().Run(tasks, task);
    }

    TSteps m_steps;
    std::vector<std::unique_ptr<CMapObject>> m_objects;
    std::vector<uint8_t> m_state;
    std::vector<int8_t> m_types;
    size_t m_next = 0;
    size_t m_current = 0;
    bool m_ended = false;
    std::exception_ptr m_failure;
};

} // namespace

void CLayerBuilder::GatherLayer(CBuilderLayer& layer)
{
    const TRect layerRect = LayerQueryRect(m_extent, m_input.locationRect);
    const bool splitAtTiles = m_input.routeKind != -1 && m_input.tiledRouteKind != -1 && IsTiledRouteLayer(layer.Name()->View());
    int32_t added = 0;
    size_t droppedPoints = 0;
    TEnglishNames englishNames;
    if (!m_input.locale.empty())
        englishNames.locale = m_input.locale.c_str();
    if (m_input.transliterate && m_input.locale.starts_with("jp") && m_input.japanesePlaceNames &&
        !m_input.japanesePlaceNames->empty())
        englishNames.dictionary = m_input.japanesePlaceNames;

    TGatherBatch::TSteps steps;
    steps.englishNames = m_input.transliterate;
    steps.splitLines = splitAtTiles;
    for (CMapDataBase* dataBase : m_input.dataBases)
    {
        TRect rect = layerRect;
        bool clip = m_input.clip && rect.minX != INT32_MIN;
        // An input given with an extent of its own contributes only what lies within it,
        // clipped whatever the clip option says.
        const TRect& inputExtent = dataBase->OutputExtent();
        if (IsValidRect(inputExtent))
        {
            rect.Intersection(inputExtent);
            clip = true;
            if (!IsValidRect(rect))
                continue;
        }

        // Past 180 degrees east the database is read twice: once as asked, once for the
        // part beyond the antimeridian moved west by 360 degrees. The second sweep stops
        // where the first begins, so that a rectangle wider than the world (or no extent
        // at all) does not read objects twice.
        std::vector<TRect> sweeps{rect};
        TRect first, second;
        if (SplitAtAntimeridian(rect, first, second))
        {
            TRect moved = IsValidRect(second) ? second : first;
            moved.maxX = std::min(moved.maxX, rect.minX);
            if (IsValidRect(moved))
            {
                dataBase->SetMultiplePasses(true);
                sweeps.push_back(moved);
            }
        }

        TMapObjectList extra;
        for (const TRect& sweepRect : sweeps)
        {
            TLayerQuery query;
            query.layer = layer.Name().get();
            query.clipRegion = TClipRegion(sweepRect);
            std::unique_ptr<CMapDataContext> context = dataBase->NewContext();
            if (!context->Start(query))
                continue;
            TGatherBatch batch(steps);
            while (std::unique_ptr<CMapObject> object = batch.Next(*context, clip ? &query.clipRegion : nullptr))
            {
                if (batch.Done())
                {
                    if (batch.Kept())
                    {
                        AddObject(layer, std::move(object), batch.DoneType());
                        added++;
                    }
                    else if (object->Type() == KMapObjectPoint)
                        droppedPoints++;
                    continue;
                }
                std::unique_ptr<CMapObject> result;
                const size_t firstPiece = extra.size();
                if (clip && !batch.Inside() && ClipMapObject(m_strings, *object, query.clipRegion, result, &extra, false))
                {
                    object = std::move(result);
                    if (!object)
                        continue;
                }
                if (m_input.transliterate)
                    AddEnglishName(m_strings, *object, extra, firstPiece, englishNames);
                if (splitAtTiles && object->Type() == KMapObjectLine &&
                    SplitObjectAtDegreeTiles(m_input.tileSize, m_strings, *object, result, extra))
                {
                    object = std::move(result);
                    if (!object)
                        continue;
                }
                if (object->Type() == KMapObjectPolygon)
                    DensifyObject(m_strings, object, KDensifyStep);
                object->Normalize();

                // A point object without a point would be written as a corrupt record.
                bool keep = object->Type() == KMapObjectArray ||
                            HasContourOf(*object, object->Type() == KMapObjectPoint ? 1
                                                  : object->Type() == KMapObjectLine ? 2
                                                                                     : 3);
                if (keep)
                {
                    AddObject(layer, std::move(object));
                    added++;
                }
                else if (object->Type() == KMapObjectPoint)
                    droppedPoints++;
            }
        }
        for (auto& piece : extra)
        {
            AddObject(layer, std::move(piece));
            added++;
        }
    }
    if (droppedPoints)
    {
        m_droppedEmptyPoints += droppedPoints;
        Logger.Warning("dropped %ld point objects without a point from layer '%s'", long(droppedPoints),
                       layer.Name()->ToUtf8().c_str());
    }
    Logger.Info("added %d objects from layer '%s'", added, layer.Name()->ToUtf8().c_str());
}

} // namespace Galdrimon
