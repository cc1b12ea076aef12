// Line splitting: every line of more points than the `split` parameter is cut into pieces
// that share their end points. Each layer is cut by a task of its own on the shared thread pool; the pieces are
// added to the object table and their layers after every thread has finished, so that no
// thread reads the table while it grows.
#include "compiler/LayerBuilder.h"
#include "compiler/ParallelSlices.h"
#include "import/AttribSetMapObject.h"

namespace Galdrimon
{

void CLayerBuilder::SplitLines(int32_t maxPoints)
{
    std::vector<std::vector<std::unique_ptr<CMapObject>>> pieces(m_layers.size());
    RunTasksInParallel(m_layers.size(), [this, &pieces, maxPoints](size_t i) {
        for (TObjectIndex index : m_layers[i]->Root().Objects())
            if (CMapObject* object = m_objectTable.Object(index); object && object->Type() == KMapObjectLine)
            {
                const size_t first = pieces[i].size();
                object->SplitLongLine(size_t(maxPoints), pieces[i]);
                // The pieces carry the attribute text only: an object whose attributes are a
                // code list hands it on to its pieces.
                TCodeList** codeList = object->CodeList();
                if (codeList && *codeList)
                    for (size_t k = first; k < pieces[i].size(); k++)
                    {
                        auto piece = NewMapObjectWithAttribSet(*pieces[i][k]);
                        *piece->CodeList() = *codeList;
                        pieces[i][k] = std::move(piece);
                    }
            }
    });
    for (size_t i = 0; i < m_layers.size(); i++)
        for (std::unique_ptr<CMapObject>& piece : pieces[i])
            AddObject(*m_layers[i], std::move(piece));
}

} // namespace Galdrimon
