// The searches that every map database offers on top of its contexts: by layer and clip
// rectangle, near a point, and by text.
#include "base/Result.h"
#include "base/StringMatch.h"
#include "geometry/ClipRegion.h"
#include "geometry/PathClip.h"
#include "mapdata/MapAttributeTest.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapDataContext.h"
#include "mapdata/ObjectQuery.h"
#include "mapdata/WritableMapDataBase.h"
#include "platform/PerformanceCounter.h"

#include <algorithm>
#include <optional>

namespace Galdrimon
{

int64_t PerformanceCounterNanoseconds()
{
    const int64_t counter = Platform::PerformanceCounter();
    const int64_t frequency = Platform::PerformanceFrequency();
    return counter / frequency * 1000000000 + counter % frequency * 1000000000 / frequency;
}

namespace
{

TRect RectAroundPoint(const TPoint& point, int32_t radius)
{
    auto clamp = [](int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
    return TRect(clamp(int64_t(point.x) - radius), clamp(int64_t(point.y) - radius), clamp(int64_t(point.x) + radius),
                 clamp(int64_t(point.y) + radius));
}

// Whether a key is among the keys searched: every key when none are given; the empty key
// (the label) only by an empty key; others by wildcard ("name:*").
bool KeyWanted(const MString& key, const std::vector<CString>& keys)
{
    if (keys.empty())
        return true;
    for (const CString& wanted : keys)
        if (wanted.IsEmpty() ? key.IsEmpty() : !key.IsEmpty() && WildMatch(key, wanted))
            return true;
    return false;
}

} // namespace

bool AttributeValueMatches(const MString& value, const MString& text, TStringMatchMethod method)
{
    if (method.HasAny(TStringMatchMethod::KPrefix))
        return Compare(value, text, method) == 0;
    return Find(value, text, method) >= 0;
}

namespace
{

// What a layer search prepares before it searches a layer: the region, cut to the clip
// boundary when clipping is on, the compiled condition and the database context. A search
// of every layer prepares them once for all of them, the context started again for each
// layer. Not movable: the query points at the condition.
class CLayerSearch
{
public:
    // Throws 10 for a condition that does not compile (only when something is left of the
    // region).
    CLayerSearch(CMapDataBase& database, const TRect& clip, const MString* condition, bool exact)
        : m_meetRect(clip)
    {
        TClipRegion region(clip);
        if (!database.NoClip() && !database.ClipBoundary().IsEmpty())
        {
            const COutline intersection = COutline(region.Rect()).Clip(KClipIntersection, database.ClipBoundary());
            if (intersection.IsEmpty())
            {
                m_nothing = true;
                return;
            }
            region = TClipRegion(intersection);
        }
        if (condition && condition->Length())
        {
            m_test.emplace();
            m_test->SetCondition(*condition);
            m_reference.emplace(*m_test);
        }
        m_query.clipRegion = std::move(region);
        m_query.tests = m_reference ? &*m_reference : nullptr;
        m_query.meetRect = exact && !m_meetRect.IsEmpty() ? &m_meetRect : nullptr;
    }
    CLayerSearch(const CLayerSearch&) = delete;
    CLayerSearch& operator=(const CLayerSearch&) = delete;

    // Hands the layer's objects to the callback until it returns false.
    void Run(CMapDataBase& database, const MString& layer, const TFoundObjectCallback& callback)
    {
        if (m_nothing)
            return;
        // The query is handed over once; later layers only change its layer.
        bool started;
        if (!m_context)
        {
            m_query.layer = &layer;
            m_context = database.NewContext();
            started = m_context->Start(m_query);
        }
        else
            started = m_context->StartLayer(layer);
        if (!started)
            return;
        const TRect* meetRect = m_context->TestsMeetRect() ? nullptr : m_query.meetRect;
        while (std::unique_ptr<CMapObject> object = m_context->NextObject())
            if ((!meetRect || object->MeetsRect(*meetRect)) && !callback(std::move(object)))
                return;
    }

private:
    bool m_nothing = false;
    // The rectangle asked for, which found objects must meet in an exact search.
    TRect m_meetRect;
    std::optional<CMapAttributeTest> m_test;
    std::optional<CMapAttributeTestList> m_reference;
    TLayerQuery m_query;
    // Last, so that it goes before what its query points at.
    std::unique_ptr<CMapDataContext> m_context;
};

} // namespace

void CMapDataBase::FindInLayer(const MString& layer, const TRect& clip, const TFoundObjectCallback& callback,
                               const MString* condition, bool exact)
{
    CLayerSearch(*this, clip, condition, exact).Run(*this, layer, callback);
}

void CMapDataBase::FindInLayer(const MString& layer, const TRect& clip,
                               std::vector<std::unique_ptr<CMapObject>>& objects, const MString* condition)
{
    FindInLayer(
        layer, clip,
        [&objects](std::unique_ptr<CMapObject> object) {
            objects.push_back(std::move(object));
            return true;
        },
        condition);
}

bool CMapDataBase::ForEachLayer(const std::function<bool(const TLayerName& layer)>& visit)
{
    for (size_t i = 0;; ++i)
    {
        if (MWritableMapDataBase* writable = Writable())
            writable->RefreshLayers();
        if (i >= LayerCount())
            return true;
        // A copy of the shared name: the visit may change the layer table.
        const TLayerName layer = LayerName(i);
        if (!visit(layer))
            return false;
    }
}

void CMapDataBase::FindInAllLayers(const TRect& clip, const TFoundObjectCallback& callback, const MString* condition,
                                   bool exact)
{
    // Each layer gets its own copy of the callback; a false from it ends only that layer.
    // The region and condition are prepared at the first layer, once for all.
    std::optional<CLayerSearch> search;
    ForEachLayer([&](const TLayerName& layer) {
        if (!search)
            search.emplace(*this, clip, condition, exact);
        search->Run(*this, *layer, TFoundObjectCallback(callback));
        return true;
    });
}

void CMapDataBase::FindInLayerNearPoint(const MString& layer, const TPoint& point, int32_t radius,
                                        const TFoundObjectCallback& callback, const MString* condition)
{
    FindInLayer(layer, RectAroundPoint(point, radius), callback, condition);
}

void CMapDataBase::FindNearPoint(const TPoint& point, int32_t radius, const TFoundObjectCallback& callback,
                                 const MString* condition)
{
    FindInAllLayers(RectAroundPoint(point, radius), TFoundObjectCallback(callback), condition);
}

void CMapDataBase::FindLayer(const MString& text, const TFoundObjectCallback& callback, TStringMatchMethod method,
                             const MString& layer, const std::vector<CString>& keys, const TRect* clip,
                             int64_t deadline)
{
    TLayerQuery query;
    query.layer = &layer;
    query.clipRegion = TClipRegion(clip ? *clip : TRect::Unbounded());
    std::unique_ptr<CMapDataContext> context = NewContext();
    if (!context->Start(query))
        return;
    while (deadline >= PerformanceCounterNanoseconds())
    {
        std::unique_ptr<CMapObject> object = context->NextObject();
        if (!object)
            return;
        const TText attributes = object->StringAttributes();
        bool matched = false;
        size_t position = 0;
        TText key;
        TText value;
        while (!matched && attributes.NextAttribute(position, key, value))
            matched = KeyWanted(key, keys) && AttributeValueMatches(value, text, method);
        if (matched && !callback(std::move(object)))
            return;
    }
}

void CMapDataBase::FindAllLayers(const MString& text, const TFoundObjectCallback& callback,
                                 TStringMatchMethod method, const std::vector<CString>& keys, const TRect* clip,
                                 int64_t deadline)
{
    ForEachLayer([&](const TLayerName& layer) {
        FindLayer(text, TFoundObjectCallback(callback), method, *layer, keys, clip, deadline);
        return true;
    });
}

} // namespace Galdrimon
