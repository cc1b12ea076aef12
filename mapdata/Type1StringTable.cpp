/*
 * Loads the first strings of the section up front and replaces the codes at the end of an
 * attribute text by the strings they stand for. Preloaded entries are appended straight from their
 * views; later ones go through Entry, which reads from the file and keeps one string.
 */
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
    // The views are made only once m_preloaded has its final size, because growing it would move
    // the strings they point into.
    m_preloadedViews.reserve(m_preloaded.size());
    for (const CString& entry : m_preloaded)
        m_preloadedViews.push_back(entry.View());
}

const CString* CType1StringTable::Entry(TDataInputStream& reader, uint32_t index)
{
    if (index >= m_entryCount)
        return nullptr;
    if (index < m_preloaded.size())
        return &m_preloaded[index];
    // The index is widened to 64 bits, so the empty mark of -1 matches no entry.
    if (int64_t(index) == m_cachedIndex)
        return &m_cached;
    const int64_t resume = reader.Position();
    reader.Seek(m_sectionStart + 4 + int64_t(index) * reader.FilePosBytes());
    const uint64_t offset = reader.ReadFilePos();
    reader.Seek(m_sectionStart + int64_t(offset));
    // Cleared before the read, so that a read that throws cannot leave the old index paired with a
    // changed string.
    m_cachedIndex = -1;
    m_cached = ReadType1String(reader);
    m_cachedIndex = index;
    reader.Seek(resume);
    return &m_cached;
}

void CType1StringTable::Expand(CString& text, TDataInputStream& reader)
{
    const TText expanded = Expand(text.Text(), text.Length(), m_expanded, reader);
    // An unchanged text comes back as a view of itself, so comparing pointers is enough to tell
    // whether anything was expanded.
    if (expanded.Text() != text.Text())
        text.Set(expanded.Text(), expanded.Length());
}

TText CType1StringTable::Expand(const char16_t* text, size_t length, std::u16string& expanded,
                                TDataInputStream& reader)
{
    const size_t start = CodedAttributeRunStart(text, length);
    if (!start)
        return TText(text, length);
    // The text before the run's NUL '=', then a NUL and the entry for each code. Reading
    // entries does not touch the text.
    const size_t end = std::min(length, start + KMaxCodes);
    // Drops the NUL and '=' before the codes: for "Main Street" the codes start at 13 and 11 units
    // are kept.
    expanded.assign(text, start - 2);
    for (size_t i = start; i < end; i++)
    {
        const char16_t code = text[i];
        expanded.push_back(char16_t(0));
        if (code && size_t(code) - 1 < m_preloadedViews.size())
        {
            expanded.append(m_preloadedViews[size_t(code) - 1]);
            continue;
        }
        // The result may be the single cached string, so it is appended before the next lookup can
        // overwrite it.
        const CString* entry = code ? Entry(reader, uint32_t(code) - 1) : nullptr;
        if (!entry)
            throw TResult(KErrorCorrupt);
        expanded.append(entry->Text(), entry->Length());
    }
    return TText(expanded.data(), expanded.size());
}

} // namespace Galdrimon
