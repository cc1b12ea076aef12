// The road driving-side step: with an automatic driving side, each two-way road whose
// first point lies in a drive-on-left country gets both direction bits (0x30), the mark of
// two-way traffic on the left.
#include "base/StringMatch.h"
#include "compiler/LayerBuilder.h"
#include "compiler/ParallelSlices.h"
#include "import/DriveSide.h"
#include "mapdata/IntegerAttribute.h"

#include <algorithm>
#include <vector>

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
    // In runs of objects, so that the largest layer does not keep one thread busy while the
    // others wait; each object is changed by one task only.
    constexpr size_t KRunObjects = 1024;
    struct TRun
    {
        CBuilderLayer* layer;
        size_t begin;
        size_t end;
    };
    std::vector<TRun> runs;
    for (CBuilderLayer* layer : roads)
    {
        if (layer->Counts()[KMapObjectLine] == 0)
            continue;
        const size_t count = layer->Root().Objects().size();
        for (size_t begin = 0; begin < count; begin += KRunObjects)
            runs.push_back({layer, begin, std::min(count, begin + KRunObjects)});
    }
    RunTasksInParallel(runs.size(), [this, &runs](size_t i) {
        const TRun& run = runs[i];
        const std::vector<TObjectIndex>& objects = run.layer->Root().Objects();
        for (size_t k = run.begin; k < run.end; k++)
        {
            CMapObject* object = m_objectTable.Object(objects[k]);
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
