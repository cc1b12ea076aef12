#include "compiler/LayerTreeNode.h"

#include "compiler/OutputFile.h"

namespace Galdrimon
{

void CLayerTreeNode::Write(COutputFile& file, int64_t sectionStart, int64_t& objectCount, bool storeCentres,
                           bool* changed)
{
    if (changed)
        *changed = false;
    objectCount = int64_t(objectIndexes.size());
    if (IsEmpty())
        return;

    file.WriteUint16(children.empty() ? 0 : uint32_t(children.size() - 1));
    for (auto& child : children)
    {
        file.WriteUint32(uint32_t(child->key));
        child->positionSlot = file.Position();
        file.WritePosition(0);
    }

    file.WriteUint32(uint32_t(objectIndexes.size()));
    for (uint32_t index : objectIndexes)
        objectTable->WriteObjectRecord(file, index, changed);

    for (auto& child : children)
    {
        if (child->IsEmpty())
            continue;
        const int64_t p = file.Position();
        file.Seek(child->positionSlot);
        file.WritePosition(uint64_t(p - sectionStart));
        file.Seek(p);
        int64_t childCount = 0;
        bool childChanged = false;
        child->Write(file, sectionStart, childCount, storeCentres, changed ? &childChanged : nullptr);
        if (changed && childChanged)
            *changed = true;
        objectCount += childCount;
        if (file.Failed())
            return;
    }
}

void CLayerTreeNode::Collapse()
{
    positionSlot = 0;
    key = 0;
    rectangle = TRect();
    std::vector<std::unique_ptr<CLayerTreeNode>> nodes = std::move(children);
    children.clear();
    for (auto& child : nodes)
    {
        // Each child's own indexes, then those of its descendants.
        child->Collapse();
        objectIndexes.insert(objectIndexes.end(), child->objectIndexes.begin(), child->objectIndexes.end());
    }
}

} // namespace Galdrimon
