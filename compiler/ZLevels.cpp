/*
 * Moves level numbers supplied beside the roads into the roads themselves: as small offsets to the
 * x of their points, and as an average in four bits of the integer attribute. ApplyZLevels first
 * tries the points of a "zlevels" layer, matched to roads by link number, and turns to the levels
 * given for the two ends of a road only when there are no such points. Both ways walk the
 * databases through ForEachLayer and ForEachRoad, which hide whether objects are owned or lie in
 * an arena. Attributes that have been used are removed from the road.
 */
#include "compiler/ZLevels.h"

#include "base/Logger.h"
#include "compiler/ParallelSlices.h"
#include "import/OsmDataBase.h"
#include "mapdata/WritableMapDataBase.h"
#include "routing/RouteFlags.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace Galdrimon
{

namespace
{

// Four bits in two's complement, so levels from -8 to 7 fit: -1 is stored as 0xF000 and 7 as
// 0x7000. SetLevel cuts off higher bits, and 8 would read back as -8, so callers keep to the
// range.
constexpr uint32_t KLevelMask = 0xF000;
constexpr int KLevelShift = 12;

// One place that holds an object of a database: a heap object the database owns, or an
// arena object it points to.
struct TSlot
{
    // Exactly one of the two pointers is set. Both point into the database's own storage, so a
    // visitor can take an object out, but the slots hold only while that storage is not resized.
    std::unique_ptr<CMapObject>* owned = nullptr;
    CMapObject** raw = nullptr;
    CMapObject* Get() const { return owned ? owned->get() : *raw; }
};

// Calls visit(layer name, slots) for every layer of a database whose objects it can reach
// and whose name `accept` takes; the slots of other layers are never gathered.
void ForEachLayer(CMapDataBase& dataBase, const std::function<bool(const MString&)>& accept,
                  const std::function<void(const MString&, std::vector<TSlot>&)>& visit)
{
    std::vector<TSlot> slots;
    if (auto* osm = dynamic_cast<COsmDataBase*>(&dataBase))
    {
        const CString noName("");
        for (const auto& layer : osm->LayerRecords())
        {
            // A layer without a name is offered to accept under the empty name.
            const MString& name = layer->name ? static_cast<const MString&>(*layer->name) : noName;
            if (!accept(name))
                continue;
            slots.clear();
            for (uint64_t i = 0; i < layer->count; i++)
                if (layer->objects[i])
                    slots.push_back({nullptr, &layer->objects[i]});
            visit(name, slots);
        }
        return;
    }
    for (size_t i = 0; i < dataBase.LayerCount(); i++)
    {
        std::vector<std::unique_ptr<CMapObject>>* objects = dataBase.LayerObjects(int32_t(i));
        if (!objects || !accept(*dataBase.LayerName(i)))
            continue;
        slots.clear();
        for (auto& object : *objects)
            if (object)
                slots.push_back({&object, nullptr});
        visit(*dataBase.LayerName(i), slots);
    }
}

// Calls visit(road) for every object with a single contour on the layers the standard
// road filter accepts. With a `candidate` test, only for the roads it takes: the test is
// made beforehand for the roads of all those layers, on the pool, so it must only read the
// road (and the string table, which nothing changes meanwhile); visit still sees the roads
// in order, and must itself pass over a road that no longer meets the test when its turn
// comes.
void ForEachRoad(CMapDataBase& dataBase, const std::function<void(CMapObject&)>& visit,
                 const std::function<bool(const CMapObject&)>& candidate = nullptr)
{
    constexpr size_t KSliceRoads = 512;
    const Router::TStandardFilter filter;
    auto accept = [&filter](const MString& name) { return filter.AcceptLayer(name); };
    // All roads are gathered before the first visit, so visit may change a road but must not
    // delete one.
    std::vector<CMapObject*> roads;
    ForEachLayer(dataBase, accept, [&](const MString&, std::vector<TSlot>& slots) {
        for (TSlot& slot : slots)
            roads.push_back(slot.Get());
    });
    if (!candidate)
    {
        for (CMapObject* road : roads)
            if (road->ContourCount() == 1)
                visit(*road);
        return;
    }
    // Bytes and not vector<bool>: slices running at once write neighbouring entries, and packed
    // bits would share memory between threads.
    std::vector<uint8_t> taken(roads.size(), 0);
    auto test = [&](size_t slice) {
        const size_t end = std::min(roads.size(), (slice + 1) * KSliceRoads);
        for (size_t i = slice * KSliceRoads; i < end; i++)
            taken[i] = roads[i]->ContourCount() == 1 && candidate(*roads[i]);
    };
    // Rounded up: 1025 roads make 3 slices, the last holding one road. A single slice is run
    // directly, without the pool.
    const size_t slices = (roads.size() + KSliceRoads - 1) / KSliceRoads;
    if (slices > 1)
        RunTasksInParallel(slices, test);
    else if (slices == 1)
        test(0);
    for (size_t i = 0; i < roads.size(); i++)
        if (taken[i])
            visit(*roads[i]);
}

// Whether the object has a value, not empty, for the key.
bool HasValue(const CMapObject& object, const CStringTable& strings, const char* key)
{
    // The cast is needed only to reach CodeList; the list is just read. An object with a code list
    // is looked up there alone, never in its string attributes.
    if (TCodeList** list = const_cast<CMapObject&>(object).CodeList(); list && *list)
    {
        const char* value = strings.FindValue(*list, key);
        return value && *value;
    }
    return !object.StringAttributes().Attribute(key).IsEmpty();
}

// A missing value comes back as an empty string, the same as an empty one.
std::string Value(CMapObject& object, const CStringTable& strings, const char* key)
{
    if (TCodeList** list = object.CodeList(); list && *list)
    {
        const char* value = strings.FindValue(*list, key);
        return value ? value : "";
    }
    return object.StringAttributes().Attribute(key).ToUtf8();
}

void Remove(CMapObject& object, CStringTable& strings, const char* key)
{
    if (TCodeList** list = object.CodeList(); list && *list)
        strings.RemoveAttribute(*list, key);
    else if (CString* text = object.WritableStringAttributes())
        text->SetAttribute(key, CString());
}

void SetLevel(CMapObject& object, int32_t level)
{
    object.SetIntegerAttribute((object.IntegerAttribute() & ~KLevelMask) | ((uint32_t(level) << KLevelShift) & KLevelMask));
}

// Adds an offset to the x of one point of the object's only contour.
void MoveX(CMapObject& object, size_t index, int32_t offset)
{
    // Two points at the same coordinates that get different levels no longer coincide, which keeps
    // roads passing over each other apart.
    TWritableContour contour = object.WritableContour(0);
    TOutlinePoint point = contour.PointAt(index);
    point.x += offset;
    contour.SetPoint(index, point);
}

struct TLevelPoint
{
    int64_t link;
    CMapObject* object;
};

bool IsLevelLayer(const MString& name) { return name.View() == u"zlevels"; }

bool ApplyLevelLayer(const std::vector<CMapDataBase*>& dataBases, CStringTable& strings)
{
    std::vector<TLevelPoint> points;
    // Keeps the level objects taken from the databases alive until the function returns, because
    // points holds bare pointers to them.
    std::vector<std::unique_ptr<CMapObject>> owned;
    for (CMapDataBase* dataBase : dataBases)
        ForEachLayer(*dataBase, IsLevelLayer, [&](const MString&, std::vector<TSlot>& slots) {
            for (TSlot& slot : slots)
            {
                CMapObject* object = slot.Get();
                const int64_t link = CString(Value(*object, strings, "_L").c_str()).ToInt64();
                object->SetExtraValue(uint64_t(link));
                points.push_back({link, object});
                // Takes the level point out of its layer, so it does not stay among the map's
                // objects. The entry left behind is null, which ForEachLayer skips.
                if (slot.owned)
                    owned.push_back(std::move(*slot.owned));
                else
                    *slot.raw = nullptr;
            }
        });
    if (points.empty())
        return false;
    // equal_range below needs this order. The points of all databases are in one list, so a road
    // can match points read from another database.
    std::stable_sort(points.begin(), points.end(), [](const TLevelPoint& a, const TLevelPoint& b) { return a.link < b.link; });

    for (CMapDataBase* dataBase : dataBases)
        ForEachRoad(*dataBase, [&](CMapObject& road) {
            const int64_t link = CString(Value(road, strings, "_L").c_str()).ToInt64();
            // A link of 0 counts as none: the road keeps its attributes, and points with link 0
            // match nothing.
            if (link == 0)
                return;
            road.SetExtraValue(uint64_t(link));
            const int64_t n = int64_t(road.ContourAt(0).PointCount());
            auto range = std::equal_range(points.begin(), points.end(), TLevelPoint{link, nullptr},
                                          [](const TLevelPoint& a, const TLevelPoint& b) { return a.link < b.link; });
            int64_t count = 0, sum = 0;
            for (auto it = range.first; it != range.second; ++it)
            {
                const uint32_t value = it->object->IntegerAttribute();
                // The upper half holds the point number counted from 1, the lower half the signed
                // level: 0x0003FFFF means index 2, level -1.
                const int32_t index = int32_t(value >> 16) - 1;
                const int32_t level = int16_t(uint16_t(value & 0xFFFF));
                if (index < 0 || index >= n || level < -8 || level > 7)
                {
                    Logger.Warning("illegal point number or level in zlevels layer: point number=%d, level=%d", index,
                                   level);
                    continue;
                }
                MoveX(road, size_t(index), level);
                count++;
                sum += level;
            }
            // The average is stored only when levels were found for all but at most two of the
            // points: a road of 10 points needs 8. The division truncates, so levels 1 and 2 give
            // 1.
            if (count > 0 && count + 2 >= n)
                SetLevel(road, int32_t(sum / count));
            Remove(road, strings, "_L");
        });
    // True even if no road matched, so the mere presence of level points rules out ApplyFromTo.
    return true;
}

bool ApplyFromTo(const std::vector<CMapDataBase*>& dataBases, CStringTable& strings)
{
    bool applied = false;
    for (CMapDataBase* dataBase : dataBases)
    {
        if (MWritableMapDataBase* writable = dataBase->Writable())
            writable->RefreshLayers();
        // Most roads have no levels: which have both is found on the pool.
        auto levelled = [&strings](const CMapObject& road) {
            return HasValue(road, strings, "_F") && HasValue(road, strings, "_T");
        };
        ForEachRoad(*dataBase, [&](CMapObject& road) {
            const std::string from = Value(road, strings, "_F");
            const std::string to = Value(road, strings, "_T");
            if (from.empty() || to.empty())
                return;
            const int32_t f = CString(from.c_str()).ToInt32();
            const int32_t t = CString(to.c_str()).ToInt32();
            // A road with a level out of range is left as it was, attributes included.
            if (f < -9 || f > 9 || t < -9 || t > 9)
            {
                Logger.Warning("illegal level: F_ELEV=%d, T_ELEV=%d", f, t);
                return;
            }
            const size_t n = road.ContourAt(0).PointCount();
            if (n == 0)
                return;
            applied = true;
            // Levels run evenly from one end to the other: from 0 to 1 over 4 points gives 0,
            // 0.33, 0.67 and 1, rounded to 0, 0, 1 and 1. A single point gets the first level.
            const double step = n > 1 ? double(t - f) / double(n - 1) : 0;
            double level = f;
            for (size_t j = 0; j < n; j++, level += step)
                MoveX(road, j, int32_t(std::lround(level)));
            Remove(road, strings, "_F");
            Remove(road, strings, "_T");
            const int32_t total = f + t;
            // Halves are rounded away from zero, as lround does: 0 and 1 give 1, 0 and -1 give -1.
            const int32_t average = total >= 0 ? (total + 1) / 2 : (total - 1) / 2;
            // End levels may reach 9 either way, more than the four bits hold, so 9 and 9 are
            // stored as 7 while the points still move by 9.
            SetLevel(road, std::clamp(average, -8, 7));
        }, levelled);
    }
    return applied;
}

} // namespace

bool ApplyZLevels(const std::vector<CMapDataBase*>& dataBases, CStringTable& strings)
{
    // The order matters: the second call runs only when the first found no level points in any
    // database.
    return ApplyLevelLayer(dataBases, strings) || ApplyFromTo(dataBases, strings);
}

} // namespace Galdrimon
