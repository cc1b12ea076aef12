// Assembly of one OpenStreetMap map object from raw objects: the polygon check of a single
// closed way, the rings of polygon relations (import/OsmRingAssembly.h), and the joining of
// several ways (the members of a route, or line pieces that continue each other) into one
// object.
#include "import/OsmFileHandler.h"

#include "base/Logger.h"
#include "import/OsmRawObjects.h"
#include "import/OsmRingAssembly.h"
#include "import/OsmVocabulary.h"

#include <algorithm>

namespace Galdrimon
{

// Makes one map object from `count` raw objects, or returns null with the reason in `outcome`. A
// lone object without a relation is checked and handed back itself, not a copy; everything else is
// built anew by MakeJoinedObject. Without a relation `count` must be at least 1, since the first
// object is read for the layer.
CMapObject* COsmFileHandler::MakeObject(CMapObject* const* objects, size_t count, size_t collected,
                                        const CRelation* relation, TOutcome& outcome)
{
    outcome = TOutcome::Made;
    // An empty object ends the call with a throw instead of an outcome, before any contour is
    // read.
    for (size_t i = 0; i < count; i++)
        if (objects[i]->IsEmpty())
            throw TResult(KErrorNotFound);
    // The layer index doubles as a status: two of its values mean "no layer" and "nodes missing"
    // and end the call here. Without a relation the first object's index decides for all of them.
    const int32_t layerIndex = relation ? relation->layerIndex : OsmLayerIndex(*objects[0]);
    if (layerIndex == KOsmNoLayer)
    {
        outcome = TOutcome::NoLayer;
        return nullptr;
    }
    if (layerIndex == KOsmMissingNodes)
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }
    // A relation with a single member also takes this path, because layer, type and attributes
    // then come from the relation and not from the member.
    if (relation || count > 1)
        return MakeJoinedObject(layerIndex, objects, count, collected, relation, outcome);

    CMapObject* object = objects[0];
    if (object->Type() == 2)
    {
        // A closed way made a polygon: a valid ring, oriented like the outer rings of
        // multipolygons.
        const size_t n = object->ContourAt(0).PointCount();
        TPoint* points = OsmContourPoints(*object, 0);
        if (!IsOsmRing(points, n))
        {
            // Counted for the notice of the whole file; named here for whoever looks for it.
            Logger.Debug("the object from way %lld could not be created because it was not a valid polygon",
                         (long long)object->Id());
            // The mark stays on the object, so a later call that takes its layer from this object
            // ends at once with NoLayer.
            SetOsmLayerIndex(*object, KOsmNoLayer);
            outcome = TOutcome::Dropped;
            return nullptr;
        }
        // The reversal works in place on the object's own points. A closed ring stays closed: A B
        // C A becomes A C B A.
        if (OsmRingSum(points, n) < 0)
            std::reverse(points, points + n);
    }
    return object;
}

// Joins the members' contours into a new object. Members before `collected` go to m_outer and the
// others to m_inner; both lists are reused between calls. Polygon relations branch off to
// MakePolygonObject, which needs whole rings rather than joined lines.
CMapObject* COsmFileHandler::MakeJoinedObject(int32_t layerIndex, CMapObject* const* objects, size_t count,
                                              size_t collected, const CRelation* relation, TOutcome& outcome)
{
    const int32_t type = relation ? relation->objectType : objects[0]->Type();
    const uint32_t intAttribute = relation ? relation->intAttribute : objects[0]->IntegerAttribute();
    TCodeList* attribSet = relation ? relation->attribSet : const_cast<TCodeList*>(OsmCodeList(*objects[0]));
    const bool route = relation && relation->kind == KOsmRelationRoute;
    if (!relation)
        collected = count;

    if (type == 2 && relation)
        return MakePolygonObject(layerIndex, objects, count, collected, *relation, outcome);

    m_outer.clear();
    m_inner.clear();
    size_t missing = 0;
    bool first = true;
    // A route's line joined ahead from these very members (see PrepareRoute).
    const bool joined = route && m_currentRings && m_currentRings->isJoined && m_currentRings->members.size() == count &&
                        m_currentRings->members.data() == objects && type != 2;
    // The line is taken only when `objects` is the very array it was prepared from, compared by
    // address. The loop below then runs zero times, so the number of missing members has to come
    // from the preparation too.
    if (joined)
    {
        std::swap(m_outer, m_currentRings->joined);
        missing = m_currentRings->missingNodes;
    }
    for (size_t i = 0; i < (joined ? 0 : count); i++)
    {
        const CMapObject& object = *objects[i];
        if (OsmLayerIndex(object) == KOsmMissingNodes)
        {
            // Members without nodes are left out, not fatal: with 2 of 5 missing, the object is
            // made from the other 3.
            missing++;
            continue;
        }
        const TContour contour = object.ContourAt(0);
        // m_backward may be shorter than the member list; members past its end are read forwards.
        const bool reversed = route && i < m_backward.size() && m_backward[i];
        OsmAddContour(i < collected ? m_outer : m_inner, contour.Points(), contour.PointCount(), first, reversed);
        // Cleared only once a member has really been added, so missing members at the start do not
        // use up the flag.
        first = false;
    }
    if (missing == count)
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }
    std::vector<TContour> contours;
    for (const TOsmContourList* list : {&m_outer, &m_inner})
        for (const COnCurveContour& contour : *list)
            if (contour.PointCount())
                contours.emplace_back(contour.Points().data(), contour.PointCount(), type == 2);
    // Reached when members were present but left no contour with points; NewJoinedObject needs at
    // least one.
    if (contours.empty())
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }
    return NewJoinedObject(layerIndex, type, intAttribute, attribSet, contours);
}

CMapObject* COsmFileHandler::MakePolygonObject(int32_t layerIndex, CMapObject* const* objects, size_t count,
                                               size_t collected, const CRelation& relation, TOutcome& outcome)
{
    std::vector<TOsmRingWay> ways;
    ways.reserve(count);
    for (size_t i = 0; i < count; i++)
    {
        const CMapObject& object = *objects[i];
        if (OsmLayerIndex(object) == KOsmMissingNodes)
            continue;
        const TContour contour = object.ContourAt(0);
        // The role follows the position among the members, not in `ways`: with `collected` 2 and
        // member 0 missing, member 1 is outer and member 2 inner, although they are ways 0 and 1.
        ways.push_back({contour.Points(), contour.PointCount(), i < collected});
    }
    if (ways.empty())
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }
    // Outer rings come from outer members or members without a role; inner members alone
    // make no polygon.
    if (std::none_of(ways.begin(), ways.end(), [](const TOsmRingWay& way) { return way.outer; }))
    {
        outcome = TOutcome::NotMultipolygon;
        return nullptr;
    }
    // Rings assembled ahead for this relation from the same ways are taken as they are.
    if (m_currentRings && m_currentRings->ways == ways.size())
    {
        // Swapping takes the rings without copying, and clearing the pointer keeps them from being
        // used a second time.
        std::swap(m_rings, m_currentRings->rings);
        m_currentRings = nullptr;
    }
    else
        AssembleOsmRings(ways, m_rings);
    if (m_rings.rings.empty())
    {
        outcome = TOutcome::NotMultipolygon;
        return nullptr;
    }
    // Crossing rings are counted and logged, but the polygon is still made.
    if (m_rings.crossing)
    {
        m_counts.crossingRelations++;
        Logger.Warning("rings of relation %llu %s cross themselves or each other", (unsigned long long)relation.iId,
                       RelationLabel(relation).c_str());
    }
    std::vector<TContour> contours;
    contours.reserve(m_rings.rings.size());
    for (const COnCurveContour& ring : m_rings.rings)
        contours.emplace_back(ring.Points().data(), ring.PointCount(), true);
    return NewJoinedObject(layerIndex, 2, relation.intAttribute, relation.attribSet, contours);
}

// Expects at least one contour, which both callers ensure. Type 0 keeps only the first point of
// the first contour.
CMapObject* COsmFileHandler::NewJoinedObject(int32_t layerIndex, int32_t type, uint32_t intAttribute,
                                             TCodeList* attribSet, const std::vector<TContour>& contours)
{
    TLayerName layer = LayerName(layerIndex);
    CMapObject* made;
    if (type == 0)
        made = NewOsmPointObject(*m_arena, std::move(layer), attribSet, contours[0].XY(0), intAttribute);
    else if (contours.size() == 1)
        made = NewOsmContourObject(*m_arena, std::move(layer), type, attribSet, contours[0].Points(),
                                   contours[0].PointCount(), intAttribute);
    else
        made = NewOsmMultiContourObject(*m_arena, std::move(layer), type, attribSet, contours.data(), contours.size(),
                                        intAttribute);
    SetOsmLayerIndex(*made, layerIndex);
    // A joined object does not carry the identifier of any member.
    made->SetId(0);
    return made;
}

} // namespace Galdrimon
