#include "mapdata/FindInMapDataBases.h"

#include "base/StringMatch.h"
#include "mapdata/FoundObjectOrder.h"
#include "mapdata/MapObject.h"
#include "mapdata/MergeRoadObjects.h"

#include <algorithm>
#include <cmath>

namespace Galdrimon
{

namespace
{

// The items of a list separated by spaces or commas.
std::vector<CString> SplitList(const MString& text)
{
    std::vector<CString> items;
    const std::u16string_view view = text.View();
    size_t start = 0;
    while (start < view.size())
    {
        const size_t end = view.find_first_of(u" ,", start);
        const size_t stop = end == std::u16string_view::npos ? view.size() : end;
        if (stop > start)
            items.emplace_back(TText(view.data() + start, stop - start));
        start = stop + 1;
    }
    return items;
}

bool KeyWanted(const MString& key, const std::vector<CString>& keys)
{
    if (keys.empty())
        return true;
    for (const CString& wanted : keys)
    {
        if (wanted == CString("$") ? key.Length() == 0 : WildMatch(key, wanted))
            return true;
    }
    return false;
}

bool TextMatches(const CMapObject& object, const TObjectQuery& query, const std::vector<CString>& keys)
{
    if (query.text.Length() == 0)
        return true;
    const TText attributes = object.StringAttributes();
    size_t position = 0;
    TText key;
    TText value;
    while (attributes.NextAttribute(position, key, value))
        if (KeyWanted(key, keys) && AttributeValueMatches(value, query.text, query.matchMethod))
            return true;
    return false;
}

} // namespace

void FindInMapDataBases(std::vector<std::unique_ptr<CMapObject>>& results, const std::vector<CMapDataBase*>& databases,
                        const TObjectQuery& query, const MPath& clip, const MPath& location)
{
    const size_t start = results.size();
    // At least 10 ms; a limit too large for the clock (or not a number) means no deadline.
    const int64_t now = PerformanceCounterNanoseconds();
    const double seconds = query.timeLimit >= 0.01 ? query.timeLimit : std::isnan(query.timeLimit) ? HUGE_VAL : 0.01;
    const double nanoseconds = seconds * 1000000000.0;
    const int64_t deadline =
        nanoseconds >= double(INT64_MAX - std::max<int64_t>(now, 0)) ? INT64_MAX : now + int64_t(nanoseconds);
    const TRect clipRect = clip.IsEmpty() ? TRect() : clip.Bounds();
    // The databases search by the clip's bounds; an area of another shape is tested after.
    const bool clipByShape = !clip.IsEmpty() && !clip.IsRectangle();
    const std::vector<CString> layers = SplitList(query.layers);
    const std::vector<CString> keys = SplitList(query.attributes);
    const MString* condition = query.condition.Length() ? &query.condition : nullptr;
    int64_t remaining = query.maxCount;
    bool stop = remaining == 0;
    for (CMapDataBase* database : databases)
    {
        if (stop)
            break;
        database->ForEachLayer([&](const TLayerName& layer) {
            if (!layers.empty() && std::none_of(layers.begin(), layers.end(), [&](const CString& pattern) {
                    return LayerNameMatch(*layer, pattern);
                }))
                return true;
            database->FindInLayer(
                *layer, clipRect,
                [&](std::unique_ptr<CMapObject> object) {
                    if (PerformanceCounterNanoseconds() > deadline)
                    {
                        stop = true;
                        return false;
                    }
                    if (!TextMatches(*object, query, keys) || (clipByShape && !object->Intersects(clip)))
                        return true;
                    results.push_back(std::move(object));
                    if (remaining > 0 && --remaining == 0)
                        stop = true;
                    return !stop;
                },
                condition);
            return !stop;
        });
    }
    if (databases.empty())
        return;
    SortFoundObjects(results, query.text, start, location.IsEmpty() ? nullptr : &location,
                     databases.front()->PointUnitSize());
    if (query.merge)
        MergeRoadObjects(results, start);
}

void FindInMapDataBaseList(const std::vector<CMapDataBase*>& databases, const MString& layer, const TRect& clip,
                           const TFoundObjectCallback& callback)
{
    bool go = true;
    const TFoundObjectCallback watched = [&](std::unique_ptr<CMapObject> object) {
        go = callback(std::move(object));
        return go;
    };
    const bool allLayers = layer == CString("*");
    for (CMapDataBase* database : databases)
    {
        if (!allLayers)
        {
            database->FindInLayer(layer, clip, watched);
            if (!go)
                return;
            continue;
        }
        if (!database->ForEachLayer([&](const TLayerName& name) {
                database->FindInLayer(*name, clip, watched);
                return go;
            }))
            return;
    }
}

void FindInMapDataBaseArray(std::vector<std::unique_ptr<CMapObject>>& results, const CMapDataBaseArray& array,
                            const TObjectQuery& query, const MPath& clip, const MPath& location,
                            const std::set<uint32_t>* hiddenHandles)
{
    std::vector<CMapDataBase*> databases;
    for (const auto& database : array)
        if (database && (!hiddenHandles || !hiddenHandles->count(uint32_t(database->MapHandle()))))
            databases.push_back(database.get());
    FindInMapDataBases(results, databases, query, clip, location);
}

} // namespace Galdrimon
