#include "mapdata/StringTable.h"

#include "base/Logger.h"
#include "base/StringConversion.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace Galdrimon
{

namespace
{

// Codes are UTF-16 units in the attribute text.
constexpr uint32_t KLastCode = 0xFFFF;

// The value of an entry's text when its key is the given one, or null.
const char* ValueOf(const TStringTableEntry& entry, std::string_view key)
{
    const std::string_view text = entry.View();
    if (text.size() > key.size() && text[key.size()] == '=' && text.compare(0, key.size(), key) == 0)
        return entry.Text() + key.size() + 1;
    return nullptr;
}

void AppendUtf8(std::u16string& out, std::string_view utf8)
{
    const TUtf8ToUtf16Buffer units(utf8.data(), utf8.size());
    out.append(units.Text(), units.Length());
}

// Calls f(piece, isLabel) for each piece of an attribute text's UTF-8 form (the label, then
// "key=value" pieces, separated by zeros) that goes into a code list. Empty pieces are left
// out, and so is an attribute without a key: it would read back as the group of codes and
// carries nothing an object could use.
template <class F>
void ForEachCodedPiece(std::string_view utf8, F&& f)
{
    size_t start = 0;
    bool label = true;
    while (!utf8.empty())
    {
        size_t end = utf8.find('\0', start);
        if (end == std::string_view::npos)
            end = utf8.size();
        const std::string_view piece = utf8.substr(start, end - start);
        if (label ? !piece.empty() : !piece.empty() && piece[0] != '=')
            f(piece, label);
        label = false;
        if (end == utf8.size())
            break;
        start = end + 1;
    }
}

} // namespace

CStringTable::CStringTable() = default;

CStringTable::TSlot& CStringTable::FindSlot(std::string_view text, size_t hash)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        TSlot& slot = m_slots[i];
        if (!slot.entry || (slot.hash == hash && slot.entry->View() == text))
            return slot;
    }
}

void CStringTable::GrowSlots()
{
    std::vector<TSlot> old(m_slots.empty() ? 1024 : m_slots.size() * 2, TSlot{nullptr, 0});
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (const TSlot& slot : old)
    {
        if (!slot.entry)
            continue;
        size_t i = slot.hash & mask;
        while (m_slots[i].entry)
            i = (i + 1) & mask;
        m_slots[i] = slot;
    }
}

uint32_t CStringTable::Add(std::string_view text) { return Add(text, std::hash<std::string_view>()(text)); }

uint32_t CStringTable::Add(std::string_view text, size_t hash)
{
    if (m_slots.empty())
        GrowSlots();
    TSlot* slot = &FindSlot(text, hash);
    if (slot->entry)
    {
        TStringTableEntry* entry = slot->entry;
        // After coding the field holds the code, which must not change.
        if (!m_coded && entry->count != UINT32_MAX)
            entry->count++;
        return entry->index;
    }
    if (m_entries.size() >= UINT32_MAX || text.size() >= UINT32_MAX)
        throw std::bad_alloc();
    // At most half of the places are used, so that a look-up probes few.
    if ((m_entries.size() + 1) * 2 > m_slots.size())
    {
        GrowSlots();
        slot = &FindSlot(text, hash);
    }
    // Room for the entry before the arena gives its memory, grown by doubling: growing by
    // one would copy every entry again for each new one.
    if (m_entries.size() == m_entries.capacity())
        m_entries.reserve(std::max<size_t>(1024, m_entries.size() * 2));
    auto* entry = static_cast<TStringTableEntry*>(m_arena.Allocate(sizeof(TStringTableEntry) + text.size() + 1));
    entry->count = m_coded ? 0 : 1;
    entry->index = uint32_t(m_entries.size());
    entry->length = uint32_t(text.size());
    char* bytes = reinterpret_cast<char*>(entry + 1);
    if (!text.empty())
        std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = 0;
    m_entries.push_back(entry);
    *slot = {entry, hash};
    return entry->index;
}

uint32_t CStringTable::AddKeyValue(std::string_view key, std::string_view value)
{
    m_keyValue.assign(key).append(1, '=').append(value);
    return Add(m_keyValue);
}

TCodeList* CStringTable::AllocateCodeList(size_t count)
{
    if (count >= UINT32_MAX)
        throw std::bad_alloc();
    auto* list = static_cast<TCodeList*>(m_arena.Allocate((count + 1) * sizeof(TCodeList)));
    list[0] = uint32_t(count);
    return list;
}

TCodeList* CStringTable::NewCodeList(const uint32_t* indices, size_t count)
{
    if (count == 0)
        return nullptr;
    TCodeList* list = AllocateCodeList(count);
    std::memcpy(list + 1, indices, count * sizeof(uint32_t));
    return list;
}

TCodeList* CStringTable::MakeCodeList(const MString& attributes)
{
    if (attributes.Length() == 0)
        return nullptr;
    return MakeCodeList(std::string_view(attributes.ToUtf8()));
}

TCodeList* CStringTable::MakeCodeList(std::string_view utf8)
{
    if (utf8.empty())
        return nullptr;
    std::vector<uint32_t>& indices = m_indices;
    indices.clear();
    ForEachCodedPiece(utf8, [&](std::string_view piece, bool label) {
        indices.push_back(label ? AddKeyValue({}, piece) : Add(piece));
    });
    return NewCodeList(indices.data(), indices.size());
}

void TCodeListPieces::Split(std::string_view utf8)
{
    Clear();
    ForEachCodedPiece(utf8, [&](std::string_view piece, bool label) {
        // The label is held as the table holds it, with the empty key.
        const size_t at = text.size();
        if (label)
            text += '=';
        text.append(piece);
        const std::string_view added = std::string_view(text).substr(at);
        pieces.push_back({at, added.size(), std::hash<std::string_view>()(added)});
    });
}

TCodeList* CStringTable::MakeCodeList(const TCodeListPieces& pieces)
{
    std::vector<uint32_t>& indices = m_indices;
    indices.clear();
    for (const TCodeListPieces::TPiece& piece : pieces.pieces)
        indices.push_back(Add(pieces.Piece(piece), piece.hash));
    return NewCodeList(indices.data(), indices.size());
}

const char* CStringTable::FindValue(const TCodeList* codeList, std::string_view key, size_t* position) const
{
    if (!codeList)
        return nullptr;
    for (uint32_t i = 0; i < codeList[0]; i++)
    {
        if (const char* value = ValueOf(*m_entries[codeList[i + 1]], key))
        {
            if (position)
                *position = i;
            return value;
        }
    }
    return nullptr;
}

const char* CStringTable::Label(const TCodeList* codeList) const
{
    if (!codeList || codeList[0] == 0)
        return nullptr;
    return ValueOf(*m_entries[codeList[1]], {});
}

void CStringTable::SetAttribute(TCodeList*& codeList, std::string_view key, std::string_view value)
{
    const uint32_t index = AddKeyValue(key, value);
    size_t position;
    if (FindValue(codeList, key, &position))
    {
        // The replaced entry keeps its count: counts are never taken back.
        codeList[position + 1] = index;
        return;
    }
    const size_t count = codeList ? codeList[0] : 0;
    TCodeList* list = AllocateCodeList(count + 1);
    if (key.empty())
    {
        list[1] = index;
        if (count)
            std::memcpy(list + 2, codeList + 1, count * sizeof(uint32_t));
    }
    else
    {
        if (count)
            std::memcpy(list + 1, codeList + 1, count * sizeof(uint32_t));
        list[count + 1] = index;
    }
    // The old list stays in the arena.
    codeList = list;
}

void CStringTable::RemoveAttribute(TCodeList*& codeList, std::string_view key)
{
    size_t position;
    if (!FindValue(codeList, key, &position))
        return;
    if (codeList[0] == 1)
    {
        codeList = nullptr;
        return;
    }
    std::memmove(codeList + position + 1, codeList + position + 2, (codeList[0] - position - 1) * sizeof(uint32_t));
    codeList[0]--;
}

CString CStringTable::CodeListToText(const TCodeList* codeList, bool keepAll) const
{
    if (!codeList || codeList[0] == 0)
        return CString();
    const uint32_t* first = codeList + 1;
    const uint32_t* last = first + codeList[0];
    std::u16string text;
    if (const char* label = ValueOf(*m_entries[*first], {}))
    {
        AppendUtf8(text, std::string_view(label, m_entries[*first]->length - 1));
        first++;
    }
    const bool useCodes = m_coded && !keepAll;
    // A reader expands at most KMaxCodedAttributes codes of one object: attributes past
    // that many coded ones are written plain, so that none is lost.
    size_t codedCount = 0;
    for (const uint32_t* p = first; p != last; p++)
    {
        const TStringTableEntry& entry = *m_entries[*p];
        if (useCodes && entry.count && codedCount < KMaxCodedAttributes)
        {
            codedCount++;
            continue;
        }
        text.push_back(0);
        AppendUtf8(text, entry.View());
    }
    if (codedCount)
    {
        text.push_back(0);
        text.push_back(u'=');
        size_t written = 0;
        for (const uint32_t* p = first; p != last && written < codedCount; p++)
            if (const uint32_t code = m_entries[*p]->count)
            {
                text.push_back(char16_t(code));
                written++;
            }
    }
    return CString(text);
}

void CStringTable::Compress()
{
    if (m_coded)
        return;
    m_ranked = m_entries;
    // Largest product of length and use count first; equal products in order of creation,
    // so that the same input always gives the same codes and the same file.
    std::sort(m_ranked.begin(), m_ranked.end(), [](const TStringTableEntry* a, const TStringTableEntry* b) {
        const uint64_t pa = uint64_t(a->length) * a->count;
        const uint64_t pb = uint64_t(b->length) * b->count;
        return pa != pb ? pa > pb : a->index < b->index;
    });

    // The cost model: a plain use costs the text and its NUL; a coded string costs its text
    // once in section 5 plus an overhead of 5 (its position and length), and w bytes per use
    // for its code unit written as UTF-8 in the object records.
    uint32_t code = 1;
    uint64_t width = 1;
    uint64_t uncompressed = 0;
    uint64_t compressed = 0;
    for (TStringTableEntry* entry : m_ranked)
    {
        const uint64_t length = entry->length;
        const uint64_t uses = entry->count;
        const uint64_t plain = uses * (length + 1);
        const uint64_t coded = length + width * uses + 5;
        uncompressed += plain;
        if (code > KLastCode || (length > 0 && entry->Text()[0] == '=') || coded >= plain)
        {
            entry->count = 0;
            compressed += plain;
            continue;
        }
        compressed += coded;
        entry->count = code;
        if (code == 127 || code == 2047)
            width++;
        code++;
    }
    m_coded = true;
    m_codeCount = code - 1;
    m_hasCodes = code > 1;
    Logger.Info("string table: compressible objects=%lld, entries=%lld, uncompressed size=%lld compressed_size=%lld",
                (long long)m_codeCount, (long long)m_entries.size(), (long long)uncompressed, (long long)compressed);
}

std::vector<const TStringTableEntry*> CStringTable::CodedEntries() const
{
    std::vector<const TStringTableEntry*> coded;
    coded.reserve(m_codeCount);
    // The ranked vector holds the entries that existed at coding, in code order among those
    // with a code; entries added later have none.
    for (const TStringTableEntry* entry : m_ranked)
        if (entry->count)
            coded.push_back(entry);
    return coded;
}

} // namespace Galdrimon
