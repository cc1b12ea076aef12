// The records of a route table's arc layer encoded while the graph is still being contracted:
// a record depends on its object's geometry and attributes, and of those the contraction
// changes only the integer attribute (the arc's offset in the table, of fixed width), which
// the writing puts in place.
#pragma once

#include "compiler/LayerTreeNode.h"
#include "compiler/LayerTreeWriter.h"
#include "compiler/OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace Galdrimon
{

class CArcMapObject;

class CArcRecordsEncodedAhead final : public MLayerObjectRecords
{
public:
    /*
    Encodes the records of objects[i] for every i of `indexes`, as WriteObjectRecord writes
    them into a file without a string table (as the arc layer is written), each with its
    integer attribute as it is now (not 0). Nothing is kept when they would take more than
    maxBytes. The objects must outlive this.
    */
    CArcRecordsEncodedAhead(std::vector<CArcMapObject*> objects, const std::vector<TObjectIndex>& indexes,
                            size_t maxBytes);
    // Writes the record encoded ahead with the object's integer attribute at the time of
    // writing, or, where none was encoded or the attribute is now 0, the record afresh. The
    // caller sees to it that nothing else of the object changed since the encoding.
    bool WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed) override;
    // The records encoded (0 when none was kept).
    size_t EncodedCount() const { return m_encodedCount; }

private:
    struct TRecord
    {
        uint32_t start = 0;
        uint32_t size = 0;
        // Where its integer attribute lies; 0 when the record is not encoded.
        uint32_t attributeAt = 0;
    };
    std::vector<CArcMapObject*> m_objects;
    std::vector<TRecord> m_records;
    std::string m_bytes;
    size_t m_encodedCount = 0;
};

} // namespace Galdrimon
