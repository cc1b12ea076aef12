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

// Whether the object meets a rectangular clip: the answer of COutline(rect).Intersects(object,
// &rect), mostly in one pass over the object's points instead of three (bounds, the
// contours' points against the rectangle, the polygon test of its corner). A point strictly
// inside the rectangle settles it at once (the object's bounds hold that point, and so does
// the half-open rectangle each contour is tested against). Otherwise the pass gives the
// object's bounds, which must meet the rectangle, and tells for each contour whether any of
// its points lies in the half-open rectangle or any of its segments is not wholly beyond one
// side of it: only such a contour needs the full test; any other meets the rectangle only
// when it is closed and holds the rectangle's corner.
bool MeetsRectangle(const MPath& object, const TRect& rect, const COutline& clip)
{
    constexpr size_t KMostContours = 64;
    const size_t contours = object.ContourCount();
    if (contours == 0)
        return false;
    if (rect.IsEmpty() || contours > KMostContours)
        return clip.Intersects(object, &rect);
    bool candidate[KMostContours];
    int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    const auto beyond = [&rect](const TPoint& a, const TPoint& b) {
        return (a.x < rect.minX && b.x < rect.minX) || (a.x > rect.maxX && b.x > rect.maxX) ||
               (a.y < rect.minY && b.y < rect.minY) || (a.y > rect.maxY && b.y > rect.maxY);
    };
    for (size_t i = 0; i < contours; i++)
    {
        const TContour contour = object.ContourAt(i);
        const size_t n = contour.PointCount();
        bool near = false;
        TPoint previous;
        for (size_t j = 0; j < n; j++)
        {
            const TPoint p = contour.XY(j);
            if (rect.minX < p.x && p.x < rect.maxX && rect.minY < p.y && p.y < rect.maxY)
                return true;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
            if (!near && ((rect.minX <= p.x && p.x < rect.maxX && rect.minY <= p.y && p.y < rect.maxY) ||
                          (j > 0 && !beyond(previous, p))))
                near = true;
            previous = p;
        }
        if (!near && n >= 2 && contour.IsClosed() && !beyond(contour.XY(n - 1), contour.XY(0)))
            near = true;
        candidate[i] = near;
    }
    if (!rect.Intersects(TRect(minX, minY, maxX, maxY)))
        return false;
    for (size_t i = 0; i < contours; i++)
    {
        const TContour contour = object.ContourAt(i);
        if (candidate[i] ? contour.IntersectsRect(rect)
                         : contour.IsClosed() && contour.PointCount() >= 2 && contour.Contains(rect.minX, rect.minY))
            return true;
    }
    return false;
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
    const TFoundObjectCallback collect = [&](std::unique_ptr<CMapObject> object) {
        if (found.size() >= limit || ((offered++ & 15) == 0 && deadline < PerformanceCounterNanoseconds()))
            return false;
        if (clipped && !(clipIsRectangle ? MeetsRectangle(*object, clipBounds, clipOutline)
                                         : clipOutline.Intersects(*object, &clipBounds)))
            return true;
        found.push_back(std::move(object));
        return true;
    };

    const bool near = !location.IsEmpty();
    if (!near)
        SearchMapDataBases(databases, collect, query, clipBounds, deadline);
    else
        SearchAroundLocation(databases, collect, found, query, clipBounds, location, deadline);

    SortFoundObjects(found, query.text, 0, near ? &location : nullptr, unitSize);
    if (query.merge)
        MergeRoadObjects(found, 0);
    if (found.size() > maxCount)
        found.resize(size_t(maxCount));
    results.reserve(start + found.size());
    std::move(found.begin(), found.end(), std::back_inserter(results));
}

void SearchMapDataBases(const std::vector<CMapDataBase*>& databases, const TFoundObjectCallback& callback,
                        const TObjectQuery& query, const TRect& clip, int64_t deadline)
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
        FindInMapDataBaseList(databases, query.layers, clip, callback, condition);
    else
        FindInAllLayersOfDataBases(databases, clip, callback, condition);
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
                                const TFoundObjectCallback& callback, const MString* condition)
{
    for (CMapDataBase* database : databases)
        database->FindInAllLayers(clip, TFoundObjectCallback(callback), condition);
}

void FindInMapDataBaseList(const std::vector<CMapDataBase*>& databases, const MString& layers, const TRect& clip,
                           const TFoundObjectCallback& callback, const MString* condition)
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
            database.FindInLayer(layer, clip, watched, condition);
            return !stop;
        });
        return;
    }
    // Layer by layer rather than FindInAllLayers, whose layers go on after a false.
    for (CMapDataBase* database : databases)
        if (!database->ForEachLayer([&](const TLayerName& layer) {
                database->FindInLayer(*layer, clip, watched, condition);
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
