// Places and islands. An island often comes twice out of OpenStreetMap data: as a named
// place point and as an unnamed outline polygon. An unnamed polygon of the "outline" layer
// that holds exactly one named island point takes over the point's name, attributes and
// type code with a size rank, and the point goes; a point named like its polygon is
// deleted as a duplicate.
#include "base/Logger.h"
#include "compiler/IslandJoining.h"
#include "compiler/LayerBuilder.h"
#include "import/AttribSetMapObject.h"
#include "mapdata/ContourMapObject.h"

#include <cmath>
#include <cstdlib>

namespace Galdrimon
{

namespace
{

// The mask keeps the upper 15 bits, the type code. The lower 17 are left free, which is where the
// size rank of a converted island goes.
constexpr uint32_t KTypeCodeMask = 0xFFFE0000;
constexpr uint32_t KIsland = 0x44960000;
constexpr uint32_t KCoastline = 0x13800000;
constexpr uint32_t KLand = 0x5B460000;

// A named point that a polygon may claim. The layer pointer stays valid when a new layer is added,
// because the builder holds its layers through unique_ptr.
struct TCandidate
{
    TObjectIndex index;
    CBuilderLayer* layer;
    // Set whenever the point's table entry is emptied, so the walk over the candidates can read an
    // unused one without a null check.
    bool used = false;
};

} // namespace

int32_t IslandSizeRank(const TRect& rect)
{
    if (rect.minX >= rect.maxX || rect.minY >= rect.maxY)
        return 9;
    constexpr double KUnitToRadians = 0.017453292519943295 / 2097152.0;
    const double lat1 = rect.minY * KUnitToRadians, lat2 = rect.maxY * KUnitToRadians;
    const double lon1 = rect.minX * KUnitToRadians, lon2 = rect.maxX * KUnitToRadians;
    // Spherical law of cosines between the south-west and north-east corners, so the distance is
    // the rectangle's diagonal.
    const double c = std::cos(lat1) * std::cos(lat2) * std::cos(lon2 - lon1) + std::sin(lat1) * std::sin(lat2);
    // Rounding can lift the cosine of a tiny rectangle to 1 or above, where acos would give 0 or
    // NaN.
    if (c >= 1)
        return 9;
    const double d = std::acos(std::max(c, -1.0)) * 6378137.0;
    int32_t rank = 9;
    // For 5000 m the limits 2000 and 4000 are reached and 8000 is not, so the rank is 7. The ninth
    // limit, 512000, brings it to 0, where the loop stops.
    for (double limit = 2000; rank > 0 && d >= limit; limit *= 2)
        rank--;
    return rank;
}

bool HasStraightRun(const TContour& contour)
{
    constexpr int64_t KLimit = 18893;
    const size_t n = contour.PointCount();
    size_t k = 0;
    while (k + 1 < n)
    {
        const TPoint pk = contour.XY(k);
        size_t l = k + 1;
        // Signed offset of the latest point from the start of the run, not the length walked: a
        // run that doubles back makes it smaller.
        int64_t h = 0;
        while (std::llabs(h) <= KLimit && l < n && contour.XY(l).x == pk.x)
        {
            h = int64_t(contour.XY(l).y) - pk.y;
            l++;
        }
        // East-west is tried only when the north-south walk gained nothing. An offset of exactly
        // 18893 is still not a straight run, 18894 is.
        if (h == 0)
            while (std::llabs(h) <= KLimit && l < n && contour.XY(l).y == pk.y)
            {
                h = int64_t(contour.XY(l).x) - pk.x;
                l++;
            }
        if (std::llabs(h) > KLimit)
            return true;
        k = l;
    }
    return false;
}

bool CLayerBuilder::HasLabel(CMapObject& object) const
{
    // A code list decides alone: when it has no label the object counts as unnamed, and its own
    // text is not consulted.
    if (TCodeList** list = object.CodeList(); list && *list)
    {
        const char* label = m_strings.FindValue(*list, std::string_view());
        return label && *label;
    }
    return !object.Label().IsEmpty();
}

std::string CLayerBuilder::LabelUtf8(CMapObject& object) const
{
    if (TCodeList** list = object.CodeList(); list && *list)
    {
        const char* label = m_strings.FindValue(*list, std::string_view());
        // A missing label becomes an empty string, since a std::string must not be built from
        // null.
        return label ? label : "";
    }
    return object.Label().ToUtf8();
}

// Replaces and empties table entries without correcting the layers' lists or counts, so the
// constructor recounts all layers right after this step.
void CLayerBuilder::JoinIslands()
{
    CBuilderLayer* outline = nullptr;
    CBuilderLayer* place = nullptr;
    for (auto& layer : m_layers)
    {
        const std::u16string_view name = layer->Name()->View();
        // The first "outline" layer is kept, but a later place layer replaces an earlier one until
        // both kinds have been found.
        if (name == u"outline" && !outline)
            outline = layer.get();
        else if (name == u"place" || name == u"place/major")
            place = layer.get();
        if (outline && place)
            break;
    }
    if (!outline)
        return;

    std::vector<TCandidate> candidates;
    auto collect = [&](CBuilderLayer& layer, bool islandsOnly) {
        const std::vector<TObjectIndex>& list = layer.Root().Objects();
        for (size_t i = 0; i < list.size(); i++)
        {
            CMapObject* object = m_objectTable.Object(list[i]);
            // These tests let the later steps read the first point of the first contour, and rely
            // on a non-empty label, without checking again.
            if (!object || object->Type() != KMapObjectPoint || object->ContourCount() != 1 ||
                object->ContourAt(0).PointCount() == 0 || !HasLabel(*object))
                continue;
            if (islandsOnly && (object->IntegerAttribute() & KTypeCodeMask) != KIsland)
                continue;
            object->SetExtraValue(i);
            candidates.push_back({list[i], &layer});
        }
    };
    // Place points are collected first and so come first in every search: the first match is an
    // outline point only if no unused island point of the place layer lies in the polygon.
    if (place)
        collect(*place, true);
    collect(*outline, false);
    if (candidates.empty())
        return;

    auto codeListOf = [this](CMapObject& object) {
        if (TCodeList** list = object.CodeList(); list && *list)
            return *list;
        return m_strings.MakeCodeList(object.StringAttributes());
    };
    // A place layer is made when the map has none and a point or polygon must go there.
    auto placeLayer = [this, &place]() -> CBuilderLayer& {
        if (!place)
            place = &FindOrCreateLayer("place/major");
        return *place;
    };

    // Indices only: the outline layer's list does not grow while it is walked (new objects go
    // to the place layer, which is never the outline layer).
    const std::vector<TObjectIndex> polygons = outline->Root().Objects();
    for (TObjectIndex qIndex : polygons)
    {
        CMapObject* q = m_objectTable.Object(qIndex);
        // The list also holds the layer's points, and an entry emptied for an earlier polygon may
        // come up here.
        if (!q || q->Type() != KMapObjectPolygon)
            continue;
        TCandidate* found[2] = {nullptr, nullptr};
        int count = 0;
        for (TCandidate& candidate : candidates)
        {
            if (candidate.used)
                continue;
            const TPoint p = m_objectTable.Object(candidate.index)->ContourAt(0).XY(0);
            if (q->Contains(p.x, p.y))
            {
                // The search ends at the second match, as only "none", "one" and "more than one"
                // are told apart; this also keeps the index within the array.
                found[count++] = &candidate;
                if (count == 2)
                    break;
            }
        }
            if (count == 0)
            continue;
        bool usedOne = false;
        if (count == 1)
        {
            TCandidate& c = *found[0];
            CMapObject& point = *m_objectTable.Object(c.index);
            const TPoint p = point.ContourAt(0).XY(0);
            // Falls back to the last contour when no single one contains the point. With no
            // contours the value wraps around, but it is then never used.
            size_t k = q->ContourCount() - 1;
            if (q->ContourCount() > 1)
                for (size_t i = 0; i < q->ContourCount(); i++)
                    if (q->ContourAt(i).Contains(p.x, p.y))
                    {
                        k = i;
                        break;
                    }
            const uint32_t qType = q->IntegerAttribute() & KTypeCodeMask;
            // Coastline, island and land polygons are exempt from the test. Any other type with a
            // long straight run is taken for a cut piece, and the point stays free for a later
            // polygon.
            const bool straightCut = qType != KCoastline && qType != KIsland && qType != KLand && q->ContourCount() > 0 &&
                                     HasStraightRun(q->ContourAt(k));
            if (!straightCut)
            {
                usedOne = true;
                // Set even when both have different names: both objects then stay as they are, and
                // no later polygon can claim the point.
                c.used = true;
                const std::string pointLabel = LabelUtf8(point);
                const std::string polygonLabel = LabelUtf8(*q);
                if (pointLabel == polygonLabel)
                {
                    Logger.Notice("island '%s': duplicate point object deleted", pointLabel.c_str());
                    m_objectTable.Entry(c.index).reset();
                }
                else if (polygonLabel.empty())
                {
                    const int32_t rank = IslandSizeRank(q->Bounds());
                    // The rank, 0 to 9, fits below the type code: an island of rank 7 gets
                    // 0x44960007.
                    const uint32_t attribute = (point.IntegerAttribute() & KTypeCodeMask) | uint32_t(rank);
                    TCodeList* codeList = codeListOf(point);
                    if (q->ContourCount() <= 1)
                    {
                        // With a single contour the named copy takes over the polygon's own table
                        // entry, so it keeps its index and its place in the outline layer. The
                        // assignment frees the old polygon, which must not be read after it.
                        auto copy = NewMapObjectWithAttribSet(*q);
                        *copy->CodeList() = codeList;
                        copy->SetStringAttributes(CString());
                        copy->SetIntegerAttribute(attribute);
                        m_objectTable.Entry(qIndex) = std::move(copy);
                    }
                    else
                    {
                        // With several contours only the one around the point becomes a new named
                        // object in the place layer; the unnamed polygon stays whole.
                        auto island = NewMapObjectWithAttribSet(point.LayerName(), KMapObjectPolygon, attribute, 0, codeList);
                        island->SetExtraValue(point.ExtraValue());
                        island->AppendContour(q->ContourAt(k));
                        AddObject(placeLayer(), std::move(island));
                    }
                    Logger.Notice("island '%s' converted from a point to a polygon", pointLabel.c_str());
                    m_objectTable.Entry(c.index).reset();
                }
            }
        }
        // Reached when two points lie inside or the polygon looks cut. Only the first match is
        // moved; a second one waits for a later polygon.
        if (!usedOne && found[0]->layer == outline)
        {
            // A named point in the outline layer belongs with the places.
            TCandidate& c = *found[0];
            CMapObject& point = *m_objectTable.Object(c.index);
            auto moved = std::make_unique<COnCurveMapObjectWithAttribSet>(placeLayer().Name(), KMapObjectPoint, 0,
                                                                          UINT64_MAX, nullptr);
            if (TCodeList** list = point.CodeList(); list && *list)
                *moved->CodeList() = *list;
            else
                moved->SetStringAttributes(point.StringAttributes());
            moved->SetIntegerAttribute(point.IntegerAttribute());
            moved->AppendContour().Points().push_back(point.ContourAt(0).XY(0));
            c.used = true;
            // Everything needed has been copied to the new object by now, as this frees the old
            // point.
            m_objectTable.Entry(c.index).reset();
            AddObject(placeLayer(), std::move(moved));
        }
    }
}

} // namespace Galdrimon
