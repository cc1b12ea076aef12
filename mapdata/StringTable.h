// CStringTable: the run's single table of interned attribute strings, the code lists that
// objects carry instead of attribute text, the ranking that gives the most profitable
// strings 16-bit codes, and section 5 of a map file, where the coded strings are stored.
//
// Entries are UTF-8 texts, either "key=value" for an attribute or "=label" for a label.
// A code list belongs to one object: a u32 count n followed by n u32 entry indices, the
// label's entry first when the object has a label, then its attributes in order. An object
// without string attributes has no code list (null).
//
// Coded attribute text (CodeListToText after Compress): the label; a NUL and key=value for
// each uncoded attribute; then, when any attribute is coded, a NUL, '=' and one UTF-16 unit
// per coded attribute holding its code (at most KMaxCodedAttributes of them: any further
// coded attributes are written plain with the uncoded ones). Labels are never coded, so
// the trailing "=" group cannot be mistaken for an attribute.
//
// Section 5 (written by Write, big-endian), starting at file position S:
//
//   offset      size    content
//   0           4       N, the number of coded entries
//   4           N * p   for codes 1 to N, the position of the code's string relative to S;
//                       p is the file's position width (4, or 5 in large files)
//   4 + N * p   rest    the N strings in code order, each a length (one byte up to 254,
//                       else FF and a u32) and that many UTF-8 bytes, no terminator
//
// Everything but the look-up table (entries, code lists) lives in the table's own arena and
// is freed with the table. Indices and codes never change once given. The table has no lock: callers
// adding strings from several threads hold their own mutex around every call that adds
// entries or makes code lists.
#pragma once

#include "base/MemoryArena.h"
#include "base/String.h"
#include "mapdata/MapObject.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class COutputFile;

// One interned string. The text follows the fixed fields in the same arena piece and is
// zero-terminated.
struct TStringTableEntry
{
    // The number of times the string was added, until coding; then the entry's code
    // (0 = not coded), which never changes afterwards.
    uint32_t count;
    // Position in the table's entry vector.
    uint32_t index;
    // Length of the text in bytes.
    uint32_t length;

    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
    std::string_view View() const { return std::string_view(Text(), length); }
};

/*
An attribute text split into the strings that CStringTable::MakeCodeList adds for it, in
order ("=label" for the label, then each "key=value"), each with its hash. Made on any
thread without the table, so that the thread that owns the table only looks the strings up.
The storage is kept from one use to the next.
*/
struct TCodeListPieces
{
    struct TPiece
    {
        size_t start;
        size_t length;
        size_t hash;
    };
    // Splits the UTF-8 form of an attribute text as MakeCodeList does (empty pieces and
    // attributes with an empty key left out).
    void Split(std::string_view utf8Attributes);
    void Clear()
    {
        text.clear();
        pieces.clear();
    }
    std::string_view Piece(const TPiece& piece) const { return std::string_view(text).substr(piece.start, piece.length); }

    std::string text;
    std::vector<TPiece> pieces;
};

class CStringTable
{
public:
    // The most codes one object's attribute text carries; readers expand no more.
    static constexpr size_t KMaxCodedAttributes = 128;

    CStringTable();
    CStringTable(const CStringTable&) = delete;
    CStringTable& operator=(const CStringTable&) = delete;

    // Finds or adds a string (UTF-8 bytes) and returns its entry index. Before coding each
    // add counts one more use (saturating); after coding new strings stay uncoded.
    uint32_t Add(std::string_view text);
    // The same with the text's hash (std::hash of the text) known.
    uint32_t Add(std::string_view text, size_t hash);
    // Adds "key=value"; the label of an object is added with an empty key, as "=label".
    uint32_t AddKeyValue(std::string_view key, std::string_view value);

    // The code list of an attribute text in the system's form (label, then a NUL and
    // key=value per attribute); null for an empty text or one without any non-empty piece.
    // Empty pieces and attributes with an empty key ("=value") are left out.
    TCodeList* MakeCodeList(const MString& attributes);
    // The same for the UTF-8 form of an attribute text.
    TCodeList* MakeCodeList(std::string_view utf8Attributes);
    // The same for an attribute text split beforehand: the same list, and the same entries
    // added in the same order, as from the text itself.
    TCodeList* MakeCodeList(const TCodeListPieces& pieces);
    // A code list of the given entry indices (null when there are none).
    TCodeList* NewCodeList(const uint32_t* indices, size_t count);

    // The value (zero-terminated UTF-8, owned by the table) of the first element whose
    // entry is key=..., or null; an empty key finds the label. position, when given,
    // receives the element's position in the list (0 for the first element).
    const char* FindValue(const TCodeList* codeList, std::string_view key, size_t* position = nullptr) const;
    // The label, or null when the list's first element is not a label.
    const char* Label(const TCodeList* codeList) const;
    // Sets or replaces one attribute (an empty key sets the label). May replace codeList by
    // a longer list allocated in the arena.
    void SetAttribute(TCodeList*& codeList, std::string_view key, std::string_view value);
    // Removes one attribute; the list becomes null when it held only that element.
    void RemoveAttribute(TCodeList*& codeList, std::string_view key);

    // The attribute text of a code list. After coding, unless keepAll is set, coded
    // entries are written as code units in a trailing "=" group (see above).
    CString CodeListToText(const TCodeList* codeList, bool keepAll) const;

    // Ranks the entries and gives codes to those that pay for themselves; runs at most
    // once and logs the outcome at information level.
    void Compress();
    // Writes section 5 at the file's current position; returns 9 when the output stream
    // has failed, else 0. Defined with the map-file writer in the compiler.
    uint32_t Write(COutputFile& file) const;

    size_t EntryCount() const { return m_entries.size(); }
    const TStringTableEntry& Entry(uint32_t index) const { return *m_entries[index]; }
    // The code of an entry after coding (0 when it has none, or before coding).
    uint32_t Code(uint32_t index) const { return m_coded ? m_entries[index]->count : 0; }
    bool Coded() const { return m_coded; }
    bool HasCodes() const { return m_hasCodes; }
    // Number of coded entries: the codes are 1 to CodeCount().
    uint32_t CodeCount() const { return m_codeCount; }
    // The coded entries in code order (entry i has code i + 1).
    std::vector<const TStringTableEntry*> CodedEntries() const;

    // The arena of the table's entries and code lists.
    CMemoryArena& Arena() { return m_arena; }

private:
    // One place of the look-up table: an entry and the hash of its text (null when free).
    struct TSlot
    {
        TStringTableEntry* entry;
        size_t hash;
    };
    // The place of the text's entry, or the free place where it belongs.
    TSlot& FindSlot(std::string_view text, size_t hash);
    // Doubles the look-up table (or makes the first one).
    void GrowSlots();

    TCodeList* AllocateCodeList(size_t count);

    CMemoryArena m_arena;
    // The entries by their text: open addressing with linear probing over a power-of-two
    // number of places, at most half of them used.
    std::vector<TSlot> m_slots;
    std::vector<TStringTableEntry*> m_entries;
    std::vector<TStringTableEntry*> m_ranked;
    bool m_coded = false;
    bool m_hasCodes = false;
    uint32_t m_codeCount = 0;
    // Scratch space of AddKeyValue and MakeCodeList, kept to spare an allocation a call.
    std::string m_keyValue;
    std::vector<uint32_t> m_indices;
};

} // namespace Galdrimon
