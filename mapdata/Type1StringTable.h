// CType1StringTable: section 5 of a compiled map file as the reader uses it, and the
// expansion of coded attribute text.
//
// Section 5 (big-endian; w = the file's position width, read with ReadFilePos):
//
//   offset      size    content
//   0           4       n, the number of entries; code c (1 to n) stands for entry c - 1
//   4           n * w   the position of each entry's string, relative to the section start
//   4 + n * w   rest    the strings in entry order (a length byte, or FF and a u32, then the
//                       units in the file's string encoding: UTF-8 bytes, or UTF-16 units)
//
// Coded attribute text: an attribute text (label, then a NUL and key=value per attribute)
// that ends with a NUL, '=' and a run of non-NUL units c1 ... ck stands for the text without
// that part followed by a NUL and the string of entry c - 1 for each code c. Example, with
// entry 0 "highway=primary" and entry 4 "surface=asphalt":
//   "Main Street" NUL '=' 0x0001 0x0005  ->  "Main Street" NUL "highway=primary" NUL "surface=asphalt"
//
// The first KPreloadedEntries entries (the compiler gives the lowest codes to the most
// profitable strings) are read when the table is made; a later one costs two seeks and one
// string, and the last of them is kept. Lookups restore the stream's position, since they
// happen in the middle of an object record. Codes are checked against the entry count: a
// code without an entry is corrupt data (10), never a read outside the table.
//
// One thread at a time, together with the stream it reads.
#pragma once

#include "base/DataInputStream.h"
#include "base/Result.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

// Where the codes of a trailing coded run of an attribute text start (after its NUL '='), or
// 0 when the text ends in no such run.
inline size_t CodedAttributeRunStart(const char16_t* text, size_t length)
{
    if (length <= 2)
        return 0;
    // Back from the end over non-NUL units to the first one that follows NUL '='.
    for (size_t s = length - 1; s >= 2; s--)
    {
        if (text[s] == 0)
            return 0;
        if (text[s - 1] == u'=' && text[s - 2] == 0)
            return s;
    }
    return 0;
}

// Replaces a trailing coded run of an attribute text (see above) by the entries it stands
// for, at most `maxCodes` of them; entry(i) gives the text of entry i (code i + 1), or null
// when there is none, which throws 10. `expanded` is scratch space. The compiler expands
// with it when it needs an object's text as the reader will see it.
template <class TEntryLookup>
void ExpandCodedAttributeText(CString& text, std::u16string& expanded, size_t maxCodes, TEntryLookup&& entry)
{
    const size_t length = text.Length();
    const size_t start = CodedAttributeRunStart(text.Text(), length);
    if (!start)
        return;
    // The entries are gathered first, then put in place of the run (from its NUL '=' on)
    // with one replacement. Looking entries up does not touch the text.
    const size_t end = length - start < maxCodes ? length : start + maxCodes;
    expanded.clear();
    for (size_t i = start; i < end; i++)
    {
        const char16_t code = text[i];
        const CString* found = code ? entry(uint32_t(code) - 1) : nullptr;
        if (!found)
            throw TResult(KErrorCorrupt);
        expanded.push_back(char16_t(0));
        expanded.append(found->View());
    }
    text.Replace(start - 2, length, expanded.data(), expanded.size());
}

class CType1StringTable
{
public:
    static constexpr size_t KPreloadedEntries = 10240;
    // The most codes expanded from one attribute text; the compiler codes no more.
    static constexpr size_t KMaxCodes = 128;

    // Reads the entry count and the preloaded entries of the section at sectionStart.
    // Throws 3 when the file ends first, 10 for a bad string length.
    CType1StringTable(int64_t sectionStart, TDataInputStream& reader);
    // The views of the preloaded entries point into the table's own strings.
    CType1StringTable(const CType1StringTable&) = delete;
    CType1StringTable& operator=(const CType1StringTable&) = delete;

    uint32_t EntryCount() const { return m_entryCount; }
    // The text of entry index, or null when index is not below the entry count. The text of
    // an entry beyond the preloaded ones stays valid until the next call.
    const CString* Entry(TDataInputStream& reader, uint32_t index);
    // Replaces a trailing coded run of text by the entries it stands for (at most KMaxCodes
    // codes); throws 10 for a code without an entry.
    void Expand(CString& text, TDataInputStream& reader);
    // The same for the length units of text, which are left alone: a view of text itself
    // when it has no coded run, else of expanded, which receives the expanded text (its
    // capacity reused, so that expanding many texts allocates nothing once it has grown).
    // The view is valid while both buffers are unchanged.
    TText Expand(const char16_t* text, size_t length, std::u16string& expanded, TDataInputStream& reader);

private:
    int64_t m_sectionStart;
    uint32_t m_entryCount = 0;
    std::vector<CString> m_preloaded;
    // Views of the preloaded entries, for expanding without a call per code.
    std::vector<std::u16string_view> m_preloadedViews;
    CString m_cached;
    int64_t m_cachedIndex = -1;
    // The expanded run being gathered, kept between calls for its capacity.
    std::u16string m_expanded;
};

} // namespace Galdrimon
