#include "mapdata/Type1StringTable.h"

#include "base/Result.h"
#include "mapdata/Type1MapFile.h"

#include <algorithm>

namespace Galdrimon
{

CType1StringTable::CType1StringTable(int64_t sectionStart, TDataInputStream& reader) : m_sectionStart(sectionStart)
{
    reader.Seek(sectionStart);
    m_entryCount = reader.ReadUint32();
    reader.Skip(int64_t(m_entryCount) * reader.FilePosBytes());
    // Entries are added as they are read: a false count costs no more than the file.
    const size_t preloaded = std::min<size_t>(m_entryCount, KPreloadedEntries);
    for (size_t i = 0; i < preloaded; i++)
        m_preloaded.push_back(ReadType1String(reader));
}

const CString* CType1StringTable::Entry(TDataInputStream& reader, uint32_t index)
{
    if (index >= m_entryCount)
        return nullptr;
    if (index < m_preloaded.size())
        return &m_preloaded[index];
    if (int64_t(index) == m_cachedIndex)
        return &m_cached;
    const int64_t resume = reader.Position();
    reader.Seek(m_sectionStart + 4 + int64_t(index) * reader.FilePosBytes());
    const uint64_t offset = reader.ReadFilePos();
    reader.Seek(m_sectionStart + int64_t(offset));
    m_cachedIndex = -1;
    m_cached = ReadType1String(reader);
    m_cachedIndex = index;
    reader.Seek(resume);
    return &m_cached;
}

void CType1StringTable::Expand(CString& text, TDataInputStream& reader)
{
    ExpandCodedAttributeText(text, m_expanded, KMaxCodes, [&](uint32_t index) { return Entry(reader, index); });
}

} // namespace Galdrimon
