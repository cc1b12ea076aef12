/*
 * Encodes records into one memory buffer during construction, then copies them to the output with
 * only the four bytes of the integer attribute replaced. The results move to the members after the
 * whole loop, so a run past the byte limit leaves every record to be written afresh.
 */
#include "compiler/ArcRecordsEncodedAhead.h"

#include "compiler/ObjectRecord.h"
#include "mapdata/Type1MapFormat.h"
#include "routing/ContractionHierarchyBuilder.h"

namespace Galdrimon
{

CArcRecordsEncodedAhead::CArcRecordsEncodedAhead(std::vector<CArcMapObject*> objects,
                                                 const std::vector<TObjectIndex>& indexes, size_t maxBytes) :
    m_objects(std::move(objects))
{
    COutputFile bytes(4, false, nullptr);
    std::vector<TRecord> records(m_objects.size());
    size_t encoded = 0;
    for (const TObjectIndex index : indexes)
    {
        // An index that comes twice is encoded once, since its record then has an attribute offset
        // already.
        const TObjectRecordInput input = ObjectRecordInput(*m_objects[index]);
        // Only records that write without a message, and carry an integer attribute.
        if (input.integerAttribute == 0 || input.type == KRecordTypeArray || !RecordWritesQuietly(input, bytes) ||
            records[index].attributeAt != 0)
            continue;
        const int64_t start = bytes.Position();
        Galdrimon::WriteObjectRecord(bytes, input);
        const int64_t end = bytes.Position();
        if (bytes.Failed() || uint64_t(end) > maxBytes)
            return;
        records[index] = {uint32_t(start), uint32_t(end - start), uint32_t(IntegerAttributeOffset(input))};
        encoded++;
    }
    m_bytes = std::string(bytes.Bytes());
    m_records = std::move(records);
    m_encodedCount = encoded;
}

bool CArcRecordsEncodedAhead::WriteObjectRecord(COutputFile& file, TObjectIndex index, bool* changed)
{
    CArcMapObject& object = *m_objects[index];
    const uint64_t position = uint64_t(file.Position());
    if (changed && position != object.Id())
        *changed = true;
    object.SetId(position);
    const uint32_t attribute = object.IntegerAttribute();
    // When nothing was kept, m_records is empty and the default record's attributeAt of 0 leads to
    // the fresh encoding.
    const TRecord record = index < m_records.size() ? m_records[index] : TRecord();
    if (record.attributeAt == 0 || attribute == 0)
    {
        Galdrimon::WriteObjectRecord(file, object);
        return true;
    }
    const char* const bytes = m_bytes.data() + record.start;
    file.WriteBytes(bytes, record.attributeAt);
    file.WriteUint32(attribute);
    // A 40-byte record with its attribute at 12 goes out as bytes 0 to 11, the four new ones, then
    // 24 from byte 16.
    file.WriteBytes(bytes + record.attributeAt + 4, record.size - record.attributeAt - 4);
    return true;
}

} // namespace Galdrimon
