#include "compiler/LayerTreeWriter.h"

#include "compiler/MapObjectTable.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "mapdata/MapObject.h"

namespace Galdrimon
{

bool CObjectTableRecords::WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed)
{
    CMapObject* object = m_table.Object(index);
    if (!object)
        return false;
    const uint64_t position = uint64_t(file.Position());
    if (changed && position != object->Id())
        *changed = true;
    object->SetId(position);
    Galdrimon::WriteObjectRecord(file, *object);
    return true;
}

void WriteLayerTree(COutputFile& file, CLayerTreeNode& node, int64_t sectionStart, int64_t& objectCount,
                    MLayerObjectRecords& records, bool* changed)
{
    if (changed)
        *changed = false;
    objectCount = int64_t(node.Objects().size());
    const auto& children = node.Children();
    if (node.Objects().empty() && children.empty())
        return;

    file.WriteUint16(children.empty() ? 0 : uint32_t(children.size() - 1));
    for (const auto& child : children)
    {
        file.WriteUint32(uint32_t(child->Key()));
        child->SetFilePosition(uint64_t(file.Position()));
        file.WritePosition(0);
    }

    file.WriteUint32(uint32_t(node.Objects().size()));
    for (TObjectIndex index : node.Objects())
        records.WriteObjectRecord(file, index, changed);

    for (const auto& child : children)
    {
        if (child->Objects().empty() && child->Children().empty())
            continue;
        const int64_t p = file.Position();
        file.Seek(int64_t(child->FilePosition()));
        file.WritePosition(uint64_t(p - sectionStart));
        file.Seek(p);
        int64_t childCount = 0;
        bool childChanged = false;
        WriteLayerTree(file, *child, sectionStart, childCount, records, changed ? &childChanged : nullptr);
        if (changed && childChanged)
            *changed = true;
        objectCount += childCount;
        if (file.Failed())
            return;
    }
}

} // namespace Galdrimon
