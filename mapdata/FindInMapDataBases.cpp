#include "mapdata/FindInMapDataBases.h"

#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "geometry/Outline.h"
#include "mapdata/FoundObjectOrder.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapObject.h"
#include "mapdata/MergeRoadObjects.h"
#include "mapdata/WritableMapDataBase.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace Galdrimon
{

namespace
{

// The clip outline is thinned until it has at most this many points, so that testing each
// found object against it stays cheap.
constexpr size_t KThinClipPoints = 500;
// Results collected before ranking, at least: enough for the ranking to pick the best of a
// small maximum count.
constexpr uint64_t KLeastCollected = 1024;

bool AllLayers(const MString& layers)
{
    return layers.IsEmpty() || layers == CString("*");
}

bool RectIsEmpty(const TRect& rect)
{
    return !(rect.minX < rect.maxX && rect.minY < rect.maxY);
}

// Now plus the time limit (held at 0.01 s and above) in whole microseconds. A limit beyond
// the clock's range, or no number, means no deadline.
int64_t Deadline(double seconds)
{
    const int64_t now = PerformanceCounterNanoseconds();
    if (std::isnan(seconds))
        return std::numeric_limits<int64_t>::max();
    seconds = std::max(seconds, 0.01);
    const double microseconds = std::trunc(seconds * 1000000.0);
    const double room = double(std::numeric_limits<int64_t>::max() - std::max<int64_t>(now, 0)) / 1000.0;
    if (microseconds >= room)
        return std::numeric_limits<int64_t>::max();
    return now + int64_t(microseconds) * 1000;
}

size_t PointCountAbove(const COutline& outline, size_t limit)
{
    size_t count = 0;
    for (const CContour& contour : outline.Contours())
        if ((count += contour.PointCount()) > limit)
            break;
    return count;
}

// Thins a clip outline of over 500 points: tolerance squares of 30 map units, then ten times
// larger, at most four passes. A contour that a pass would cut to 2 points or fewer keeps its
// points as they were, so small rings never vanish from the clip.
void ThinClip(COutline& outline, double unitSize)
{
    const double start = (30 / unitSize) * (30 / unitSize);
    for (double tolerance = start; tolerance <= 1000 * start; tolerance *= 10)
    {
        if (PointCountAbove(outline, KThinClipPoints) <= KThinClipPoints)
            return;
        for (CContour& contour : outline.Contours())
        {
            if (contour.PointCount() <= 2)
                continue;
            CContour thinned = contour;
            thinned.Simplify(tolerance);
            if (thinned.PointCount() > 2)
                contour = std::move(thinned);
        }
    }
}

// The attribute keys of a query: "$" is the label, the empty key.
std::vector<CString> QueryKeys(const MString& attributes)
{
    std::vector<CString> keys = TTextTokenizer(attributes, u" ,").Tokens();
    for (CString& key : keys)
        if (key == CString("$"))
            key.Clear();
    return keys;
}

// Whether the object meets a rectangular clip: the answer of clip.Intersects(object, &rect)
// for the clip's outline, rect its bounds.
bool MeetsRectangle(const MPath& object, const TRect& rect, const COutline& clip)
{
    if (object.ContourCount() == 0)
        return false;
    return rect.IsEmpty() ? clip.Intersects(object, &rect) : object.MeetsRect(rect);
}

int32_t Clamp(int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

void FindInMapDataBases(std::vector<std::unique_ptr<CMapObject>>& results, const std::vector<CMapDataBase*>& databases,
                        const TObjectQuery& query, const MPath& clip, const MPath& location)
{
    if (databases.empty())
        return;
    const size_t start = results.size();
    const int64_t deadline = Deadline(query.timeLimit);
    const double unitSize = databases.front()->PointUnitSize();
    const uint64_t maxCount = uint64_t(query.maxCount);

    COutline clipOutline(clip);
    const bool clipped = !clip.IsEmpty();
    if (clipped)
        ThinClip(clipOutline, unitSize);
    const TRect clipBounds = clipped ? clipOutline.Bounds() : TRect();
    const bool clipIsRectangle = clipped && clipOutline.IsRectangle();
    const uint64_t limit = std::max(maxCount, KLeastCollected);

    // The passes round a location empty the result between them: they work on a vector of
    // their own, moved onto the caller's at the end.
    std::vector<std::unique_ptr<CMapObject>> found;
    // The clock is read at the first object offered and then at every 16th: a reading costs
    // about as much as taking an object, and the search stops a few objects after the
    // deadline instead of at it.
    size_t offered = 0;
    const bool near = !location.IsEmpty();
    // A layer search over a rectangular clip (no location, no text) is an exact one: the
    // databases test the objects against the rectangle, most before decoding their text.
    const bool exact = clipIsRectangle && !near && query.text.IsEmpty() && !clipBounds.IsEmpty();
    const TFoundObjectCallback collect = [&](std::unique_ptr<CMapObject> object) {
        if (found.size() >= limit || ((offered++ & 15) == 0 && deadline < PerformanceCounterNanoseconds()))
            return false;
        if (clipped && !exact &&
            !(clipIsRectangle ? MeetsRectangle(*object, clipBounds, clipOutline)
                              : clipOutline.Intersects(*object, &clipBounds)))
            return true;
        found.push_back(std::move(object));
        return true;
    };

    // The searches below copy the callback for each database and layer: copies of a
    // reference to it cost nothing, and collect keeps no state of its own.
    const TFoundObjectCallback collectRef = std::ref(collect);
    if (!near)
        SearchMapDataBases(databases, collectRef, query, clipBounds, deadline, exact);
    else
        SearchAroundLocation(databases, collectRef, found, query, clipBounds, location, deadline);

    SortFoundObjects(found, query.text, 0, near ? &location : nullptr, unitSize);
    if (query.merge)
        MergeRoadObjects(found, 0);
    if (found.size() > maxCount)
        found.resize(size_t(maxCount));
    // Into an empty result the found objects are handed over whole.
    if (results.empty())
    {
        results.swap(found);
        return;
    }
    results.reserve(start + found.size());
    std::move(found.begin(), found.end(), std::back_inserter(results));
}

void SearchMapDataBases(const std::vector<CMapDataBase*>& databases, const TFoundObjectCallback& callback,
                        const TObjectQuery& query, const TRect& clip, int64_t deadline, bool exact)
{
    if (databases.empty())
        return;
    const MString* condition = query.condition.IsEmpty() ? nullptr : &query.condition;
    if (!query.text.IsEmpty())
    {
        const std::vector<CString> keys = QueryKeys(query.attributes);
        if (!condition)
        {
            FindTextInMapDataBases(databases, query.text, callback, query.matchMethod, query.layers, keys, clip,
                                   deadline);
            return;
        }
        CMapAttributeTest test;
        test.SetCondition(*condition);
        FindTextInMapDataBases(
            databases, query.text,
            [&](std::unique_ptr<CMapObject> object) { return !test.Matches(*object) || callback(std::move(object)); },
            query.matchMethod, query.layers, keys, clip, deadline);
        return;
    }
    if (!query.layers.IsEmpty())
        FindInMapDataBaseList(databases, query.layers, clip, callback, condition, exact);
    else
        FindInAllLayersOfDataBases(databases, clip, callback, condition, exact);
}

void SearchAroundLocation(const std::vector<CMapDataBase*>& databases, const TFoundObjectCallback& callback,
                          std::vector<std::unique_ptr<CMapObject>>& results, const TObjectQuery& query,
                          const TRect& clip, const MPath& location, int64_t deadline)
{
    const TPointFP centroid = location.Centroid();
    const int64_t cx = Clamp(int64_t(std::isfinite(centroid.x) ? std::round(centroid.x) : 0));
    const int64_t cy = Clamp(int64_t(std::isfinite(centroid.y) ? std::round(centroid.y) : 0));
    const bool clipGiven = !RectIsEmpty(clip);
    if (clipGiven && !(clip.minX <= cx && cx < clip.maxX && clip.minY <= cy && cy < clip.maxY))
    {
        SearchMapDataBases(databases, callback, query, clip, deadline);
        return;
    }
    const double unitSize = databases.empty() ? 1 : databases.front()->PointUnitSize();
    const uint64_t maxCount = uint64_t(query.maxCount);
    // Kilometres of half side; -1 the whole clip with whole-word matching, 0 the whole clip.
    for (const int32_t step : {-1, 2, 8, 32, 0})
    {
        if (deadline < PerformanceCounterNanoseconds() || results.size() >= maxCount)
            return;
        results.clear();
        if (step == -1)
        {
            if (query.text.IsEmpty())
                continue;
            TObjectQuery exact = query;
            exact.matchMethod = TStringMatchMethod(uint16_t(exact.matchMethod.Flags() & ~TStringMatchMethod::KPrefix));
            SearchMapDataBases(databases, callback, exact, clip, deadline);
        }
        else if (step > 0)
        {
            const int64_t v = int64_t(std::min(step * 1000.0 / unitSize, 4.0e9));
            TRect box(Clamp(cx - v), Clamp(cy - v), Clamp(cx + v), Clamp(cy + v));
            if (clipGiven)
                box.Intersection(clip);
            SearchMapDataBases(databases, callback, query, box, deadline);
        }
        else
            SearchMapDataBases(databases, callback, query, clip, deadline);
    }
}

void FindTextInMapDataBases(const std::vector<CMapDataBase*>& databases, const MString& text,
                            const TFoundObjectCallback& callback, TStringMatchMethod method, const MString& layers,
                            const std::vector<CString>& keys, const TRect& clip, int64_t deadline)
{
    const TRect* area = RectIsEmpty(clip) ? nullptr : &clip;
    if (AllLayers(layers))
    {
        for (CMapDataBase* database : databases)
        {
            database->FindAllLayers(text, TFoundObjectCallback(callback), method, keys, area, deadline);
            if (deadline < PerformanceCounterNanoseconds())
                return;
        }
        return;
    }
    ForEachMatchingLayer(databases, layers, [&](CMapDataBase& database, const MString& layer) {
        database.FindLayer(text, TFoundObjectCallback(callback), method, layer, keys, area, deadline);
        return deadline >= PerformanceCounterNanoseconds();
    });
}

bool ForEachMatchingLayer(const std::vector<CMapDataBase*>& databases, const MString& layers,
                          const std::function<bool(CMapDataBase& database, const MString& layer)>& function)
{
    std::vector<std::vector<bool>> visited;
    visited.reserve(databases.size());
    for (CMapDataBase* database : databases)
    {
        if (MWritableMapDataBase* writable = database->Writable())
            writable->RefreshLayers();
        visited.emplace_back(database->LayerCount(), false);
    }
    TTextTokenizer tokens(layers, u" ,", nullptr, true);
    for (TText pattern = tokens.Next(); !pattern.IsEmpty(); pattern = tokens.Next())
    {
        const CString patternCopy(pattern);
        for (size_t d = 0; d < databases.size(); d++)
        {
            CMapDataBase& database = *databases[d];
            // The function may add layers; those added are not visited by this call.
            for (size_t i = 0; i < visited[d].size() && i < database.LayerCount(); i++)
            {
                if (visited[d][i])
                    continue;
                // A copy of the shared name: the function may change the layer table.
                const TLayerName layer = database.LayerName(i);
                if (!LayerNameMatch(*layer, patternCopy))
                    continue;
                if (!function(database, *layer))
                    return false;
                visited[d][i] = true;
            }
        }
    }
    return true;
}

void FindInAllLayersOfDataBases(const std::vector<CMapDataBase*>& databases, const TRect& clip,
                                const TFoundObjectCallback& callback, const MString* condition, bool exact)
{
    for (CMapDataBase* database : databases)
        database->FindInAllLayers(clip, TFoundObjectCallback(callback), condition, exact);
}

void FindInMapDataBaseList(const std::vector<CMapDataBase*>& databases, const MString& layers, const TRect& clip,
                           const TFoundObjectCallback& callback, const MString* condition, bool exact)
{
    bool stop = false;
    const TFoundObjectCallback copy = callback;
    const TFoundObjectCallback watched = [&](std::unique_ptr<CMapObject> object) {
        stop = !copy(std::move(object));
        return !stop;
    };
    if (!AllLayers(layers))
    {
        ForEachMatchingLayer(databases, layers, [&](CMapDataBase& database, const MString& layer) {
            database.FindInLayer(layer, clip, watched, condition, exact);
            return !stop;
        });
        return;
    }
    // Layer by layer rather than FindInAllLayers, whose layers go on after a false.
    for (CMapDataBase* database : databases)
        if (!database->ForEachLayer([&](const TLayerName& layer) {
                database->FindInLayer(*layer, clip, watched, condition, exact);
                return !stop;
            }))
            return;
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
