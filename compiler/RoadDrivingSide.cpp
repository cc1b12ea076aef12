// The road driving-side step: with an automatic driving side, each two-way road whose
// first point lies in a drive-on-left country gets both direction bits (0x30), the mark of
// two-way traffic on the left.
#include "base/StringMatch.h"
#include "compiler/LayerBuilder.h"
#include "compiler/ParallelSlices.h"
#include "import/DriveSide.h"
#include "mapdata/IntegerAttribute.h"

namespace Galdrimon
{

void CLayerBuilder::MarkDrivingSide()
{
    std::vector<CBuilderLayer*> roads;
    for (auto& layer : m_layers)
    {
        const CString& name = *layer->Name();
        if (name.View() == u"path" || LayerNameMatch(name, "road/"))
            roads.push_back(layer.get());
    }
    RunTasksInParallel(roads.size(), [this, &roads](size_t i) {
        CBuilderLayer& layer = *roads[i];
        if (layer.Counts()[KMapObjectLine] == 0)
            return;
        for (TObjectIndex index : layer.Root().Objects())
        {
            CMapObject* object = m_objectTable.Object(index);
            if (!object || object->Type() != KMapObjectLine || object->ContourCount() != 1 ||
                object->ContourAt(0).PointCount() == 0)
                continue;
            if ((object->IntegerAttribute() & KRoadDirectionMask) != 0)
                continue;
            if (FindDrivingSideOfPoint(object->ContourAt(0).XY(0)) == 1)
                object->SetIntegerAttribute(object->IntegerAttribute() | KRoadDirectionMask);
        }
    });
}

} // namespace Galdrimon
