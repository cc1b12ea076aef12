// What the writers of route tables share: the map objects a table refers to (arcs, roads,
// node pairs) as the layer tree and its record writer see them, the profile as stored, and
// node and arc references.
#pragma once

#include "base/MemoryStream.h"
#include "base/Result.h"
#include "compiler/LayerTreeNode.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/ObjectRecord.h"
#include "compiler/OutputFile.h"
#include "routing/RouteProfile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

/*
The route objects of one table, not owned. Writing a record gives the object its file
position as identifier, and reports through `changed` whether that position differs from
the one it had, so that writers can repeat their passes until no object moves. Labels (for
messages) are the label prefix and the index.
*/
template <class TObject>
class TRouteObjectRecords final : public MLayerTreeObjects, public MLayerObjectRecords
{
public:
    TRouteObjectRecords(std::vector<TObject*> objects, std::string labelPrefix)
        : m_objects(std::move(objects)), m_labelPrefix(std::move(labelPrefix))
    {
    }

    const MPath* TreeObject(TObjectIndex index) const override { return m_objects[index]; }
    int32_t TreeObjectType(TObjectIndex index) const override { return m_objects[index]->Type(); }
    uint32_t TreeObjectAttribute(TObjectIndex index) const override { return m_objects[index]->IntegerAttribute(); }
    size_t EstimatedRecordSize(TObjectIndex index) const override
    {
        return EstimateObjectRecordSize(*m_objects[index]);
    }
    std::string TreeObjectLabel(TObjectIndex index) const override { return m_labelPrefix + std::to_string(index); }
    bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) override
    {
        TObject& object = *m_objects[index];
        const uint64_t position = uint64_t(file.Position());
        if (changed && position != object.Id())
            *changed = true;
        object.SetId(position);
        Galdrimon::WriteObjectRecord(file, object);
        return true;
    }

private:
    std::vector<TObject*> m_objects;
    std::string m_labelPrefix;
};

// The profile as a table stores it: its profile XML. Throws what writing it gives.
inline std::string StoredProfileXml(const TRouteProfile& profile)
{
    CMemoryOutputStream stream;
    if (const TResult result = profile.WriteAsXml(stream))
        throw result;
    return std::string(stream.Data().begin(), stream.Data().end());
}

// A node or arc reference: a position, or a coded position in a tile's table.
inline void WriteRouteReference(COutputFile& file, uint64_t reference, bool coded)
{
    if (coded)
        file.WriteCodedPosition(reference);
    else
        file.WritePosition(reference);
}

} // namespace Galdrimon
