// Assembly of one OpenStreetMap map object from raw objects: the polygon check of a single
// closed way, and the joining of several ways (the members of a relation, or line pieces
// that continue each other) into one object.
#include "import/OsmFileHandler.h"

#include "import/OsmRawObjects.h"
#include "import/OsmVocabulary.h"

#include <algorithm>

namespace Galdrimon
{

CMapObject* COsmFileHandler::MakeObject(CMapObject* const* objects, size_t count, size_t collected,
                                        const CRelation* relation, TOutcome& outcome)
{
    outcome = TOutcome::Made;
    for (size_t i = 0; i < count; i++)
        if (objects[i]->IsEmpty())
            throw TResult(KErrorNotFound);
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
            SetOsmLayerIndex(*object, KOsmNoLayer);
            outcome = TOutcome::Dropped;
            return nullptr;
        }
        if (OsmRingSum(points, n) < 0)
            std::reverse(points, points + n);
    }
    return object;
}

CMapObject* COsmFileHandler::MakeJoinedObject(int32_t layerIndex, CMapObject* const* objects, size_t count,
                                              size_t collected, const CRelation* relation, TOutcome& outcome)
{
    const int32_t type = relation ? relation->objectType : objects[0]->Type();
    const uint32_t intAttribute = relation ? relation->intAttribute : objects[0]->IntegerAttribute();
    TCodeList* attribSet = relation ? relation->attribSet : const_cast<TCodeList*>(OsmCodeList(*objects[0]));
    const bool route = relation && relation->kind == KOsmRelationRoute;
    if (!relation)
        collected = count;

    m_outer.clear();
    m_inner.clear();
    size_t missing = 0;
    bool first = true;
    for (size_t i = 0; i < count; i++)
    {
        const CMapObject& object = *objects[i];
        if (OsmLayerIndex(object) == KOsmMissingNodes)
        {
            missing++;
            continue;
        }
        const TContour contour = object.ContourAt(0);
        const bool reversed = route && i < m_backward.size() && m_backward[i];
        OsmAddContour(i < collected ? m_outer : m_inner, contour.Points(), contour.PointCount(), first, reversed);
        first = false;
    }
    if (missing == count)
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }
    if (type == 2)
    {
        OrientOsmRings(m_inner, false);
        if (OrientOsmRings(m_outer, true) == 0)
        {
            outcome = TOutcome::NotMultipolygon;
            return nullptr;
        }
    }

    std::vector<TContour> contours;
    for (const TOsmContourList* list : {&m_outer, &m_inner})
        for (const COnCurveContour& contour : *list)
            if (contour.PointCount())
                contours.emplace_back(contour.Points().data(), contour.PointCount(), type == 2);
    if (contours.empty())
    {
        outcome = TOutcome::MissingNodes;
        return nullptr;
    }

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
    made->SetId(0);
    return made;
}

} // namespace Galdrimon
