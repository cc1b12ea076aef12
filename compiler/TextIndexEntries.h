// CTextIndexEntries: the entry texts of the text index (see TextIndexBuilder.h) collected
// from labels and attribute values, each with the positions of the objects it came from,
// and TTextIndexKeys, the numbering of attribute keys in the order they are first met.
//
// A builder collects with one set of entries numbering keys in its own table when it reads
// a map on one thread. To read on several threads, each run of layers collects into a set
// of its own with keys numbered in a table of its own; the builder then numbers the keys of
// the runs in layer order, as one thread would have met them, and renumbers the attribute
// unit of each run's entries (RenumberAndSort). Entries of different layers never share a
// text, so the runs' entries need no merging.
//
// Everything lives in the set's arena, or in one the set is given, and goes with it. One
// thread at a time.
#pragma once

#include "base/MemoryArena.h"
#include "base/String.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string_view>
#include <vector>

namespace Galdrimon
{

class CMapObject;

// Shortens the words of a writable text in place, never making it longer. The compiler
// passes its abbreviation dictionary's operation; an empty function abbreviates nothing.
using TTextAbbreviator = std::function<void(MString& text)>;

// The block size of the text index's arenas (see CMemoryArena): where the heap is in large
// pages, heap blocks of 64 KiB, which the memory freed by the steps before the index is made
// serves without a page fault (blocks of 256 KiB found too few free places of their size
// and grew the heaps instead); else 0, ordinary blocks.
size_t TextIndexArenaBlockBytes();

// Attribute keys numbered 1, 2, ... in order of first use; the empty key is 0.
class TTextIndexKeys
{
public:
    // With reportOverflow a 65536th key is logged at error level, which ends the program;
    // without, the table takes any number of keys (numbers above 65535 wrap) for the
    // builder to check when it numbers them again.
    TTextIndexKeys(CMemoryArena& arena, bool reportOverflow);

    // The key's number, adding the key when new. entryCount is the count of entries
    // collected so far, kept with a new key.
    uint16_t Number(std::u16string_view key, size_t entryCount);
    // The key's number, or 0 when it has none.
    uint16_t Find(std::u16string_view key) const;
    size_t Count() const { return m_list.size(); }
    // The keys in order of their numbers, from number 1.
    const std::vector<std::u16string_view>& List() const { return m_list; }
    // For each key of List, the count of entries collected before it was first met.
    const std::vector<size_t>& EntriesBefore() const { return m_entriesBefore; }

private:
    using TMap = std::map<std::u16string_view, uint16_t, std::less<>,
                          TArenaAllocator<std::pair<const std::u16string_view, uint16_t>>>;
    CMemoryArena& m_arena;
    bool m_reportOverflow;
    TMap m_map;
    std::vector<std::u16string_view> m_list;
    std::vector<size_t> m_entriesBefore;
};

class CTextIndexEntries
{
public:
    struct TPositionList
    {
        uint64_t* positions = nullptr;
        uint32_t count = 0;
        uint32_t capacity = 0;
        // The list's memory as 4-byte places (sets that KeepNarrowPositions).
        uint32_t* Places() const { return static_cast<uint32_t*>(static_cast<void*>(positions)); }
    };
    // An entry text in the arena, writable so that its attribute unit can be renumbered.
    struct TEntry
    {
        char16_t* units = nullptr;
        size_t length = 0;
        TPositionList list;
        std::u16string_view Text() const { return std::u16string_view(units, length); }
    };

    // Entries whose keys are numbered in `keys`, or, when it is null, in a table of their
    // own that does not report overflow. With logging the progress message is logged every
    // 10000 distinct entries and a layer number above 65535 at error level, which ends the
    // program; without, such a layer is only recorded (LayerOverflow) and ends collection.
    // The texts, lists and keys go into `arena` when one is given (it must outlive the set
    // and be used by one thread at a time, the set's and any other user's calls together),
    // else into an arena of the set's own.
    CTextIndexEntries(const TTextAbbreviator& abbreviator, bool fullText, TTextIndexKeys* keys, bool logging,
                      CMemoryArena* arena = nullptr);
    CTextIndexEntries(const CTextIndexEntries&) = delete;
    CTextIndexEntries& operator=(const CTextIndexEntries&) = delete;

    // Adds the label and the attributes of an object: every non-empty value whose key is
    // empty or does not begin with '_'. The object's identifier is its record position.
    void AddObject(size_t layerNumber, const CMapObject& object);
    // The same for an attribute text (label, then a NUL and key=value per attribute) whose
    // object is at `position`.
    void AddAttributes(size_t layerNumber, const TText& attributes, uint64_t position);
    // Adds one label (empty key) or attribute value, lower-cased, its abbreviated form when
    // that is shorter, and in full mode their words, phrases and word pairs.
    void AddText(const MString& value, const MString& key, size_t layerNumber, uint64_t position);
    // Adds one entry text with one position (repeats allowed).
    void AddEntry(std::u16string_view entryText, uint64_t position);
    // The number of a key in this set's table; 0 for the empty key.
    uint16_t AttributeIndex(const MString& key);
    // From now on the table of keys records, for each key, the position of the text it was
    // first met with (Keys().EntriesBefore()) instead of the count of entries before it.
    void RecordFirstKeyPositions() { m_recordKeyPositions = true; }
    // Positions added from now on are places below 2^32 (a larger one throws
    // std::length_error), kept in 4 bytes each: half the memory of the lists while a map's
    // texts are collected. Read them through PositionAt; MergeSorted widens them into 8-byte
    // file positions as it joins the lists. Called before anything is added.
    void KeepNarrowPositions() { m_narrow = true; }
    // Position i of a list of this set's entries.
    uint64_t PositionAt(const TPositionList& list, uint32_t i) const
    {
        return m_narrow ? uint64_t(list.Places()[i]) : list.positions[i];
    }

    // Without logging: whether a layer above 65535 has been met with a value, and the counts
    // of entries and keys collected before that.
    bool LayerOverflow() const { return m_overflow; }
    size_t EntriesBeforeOverflow() const { return m_entriesBeforeOverflow; }
    size_t KeysBeforeOverflow() const { return m_keysBeforeOverflow; }

    // Replaces the attribute unit of every entry by numbers[unit] (numbers[0] must be 0),
    // forgets the lookup by text, then sorts the entries by text and each position list in
    // place, in the width it has.
    void RenumberAndSort(const std::vector<uint16_t>& numbers);
    // Takes runs of entries of sets of the same layers, each run renumbered and sorted,
    // as this empty set's entries: sorted, each text once with the positions of all its
    // entries in run order. The texts stay where they are (their sets must outlive this
    // one). Without `places` a text found in one run keeps its list, and lists joined go
    // into this set's arena. With `places` the runs' lists hold 4-byte places (sets that
    // KeepNarrowPositions), each below its size: every list is written into this set's
    // arena with each place p replaced by places[p], so that the sets' lists are no longer
    // needed (ReleaseEntries).
    void MergeSorted(const std::vector<std::span<const TEntry>>& runs, const std::vector<uint64_t>* places = nullptr);
    // Forgets the list of entries, keeping the texts and lists in the arena for the sets
    // merged from them (MergeSorted).
    void ReleaseEntries() { std::vector<TEntry>().swap(m_entries); }
    // Adds every entry of other with all its positions, logging no progress. Lists added by
    // AddEntry hold this set's width of positions; those of MergeSorted, 8 bytes.
    void AddEntries(const CTextIndexEntries& other);

    // About the bytes the entries take: their texts and lists, the list of entries and the
    // lookup (not the keys).
    size_t HeldBytes() const
    {
        return m_arenaBytes + m_entries.capacity() * sizeof(TEntry) +
               (m_slots.capacity() + m_hashes.capacity()) * sizeof(uint32_t);
    }
    // Of a set that KeepNarrowPositions, with an arena of its own: the entries as a run of
    // bytes, in order, each its text's length and its list's count (4 bytes each), then the
    // text's units (2 bytes each) and the list's places (4 bytes each), in the processor's
    // byte order. Bytes of the run and the run itself, given in pieces of at most `piece`
    // bytes to `write`, which returns false to stop: false then.
    size_t PackedBytes() const;
    bool Pack(size_t piece, const std::function<bool(const uint8_t* data, size_t size)>& write) const;
    // Adds the entries of a packed run to this set, which must be empty and KeepNarrowPositions,
    // each text once as it was in the set packed; the keys are this set's table. False, with
    // the entries read so far kept, when the run is cut short or holds more than it says.
    bool Unpack(std::span<const uint8_t> run);
    // Forgets every entry and gives their memory back, keeping the keys and their first
    // positions (a set that has an arena of its own, from now on to be used as new).
    void ClearEntries();

    const std::vector<TEntry>& Entries() const { return m_entries; }
    TTextIndexKeys& Keys() { return *m_keys; }

private:
    std::u16string_view CopyToArena(std::u16string_view text);
    // Adds the whole buffer (two number units and the value) and, in full mode, its words,
    // phrases and pairs.
    void AddValueEntries(const MString& buffer, uint64_t position);

    CMemoryArena m_ownArena;
    CMemoryArena& m_arena;
    // The keys' memory of a set with an arena of its own, apart from the entries' so that
    // ClearEntries keeps them.
    CMemoryArena m_keyArena;
    // Bytes taken from m_arena for texts and lists (HeldBytes).
    size_t m_arenaBytes = 0;
    const TTextAbbreviator& m_abbreviator;
    bool m_fullText;
    bool m_logging;
    TTextIndexKeys m_ownKeys;
    TTextIndexKeys* m_keys;
    // The entry of a text, or the empty slot where it goes.
    uint32_t& FindSlot(std::u16string_view text, uint32_t hash);
    // Doubles the slots, placing every entry again by its hash.
    void GrowSlots();

    std::vector<TEntry> m_entries;
    // The lookup of entries by text: open addressing with linear probing over a power of
    // two of slots, each 0 or an entry's index plus 1, at most half of them in use; beside
    // each entry the hash of its text. Entries before m_lookupStart (those renumbered) are
    // left out of it.
    std::vector<uint32_t> m_slots;
    std::vector<uint32_t> m_hashes;
    size_t m_lookupStart = 0;
    bool m_recordKeyPositions = false;
    // Whether the lists hold 4-byte positions (KeepNarrowPositions).
    bool m_narrow = false;
    uint64_t m_textPosition = 0;
    bool m_overflow = false;
    size_t m_entriesBeforeOverflow = 0;
    size_t m_keysBeforeOverflow = 0;
    TTextBuffer<256> m_scratch;
    CString m_longValue;
    std::vector<std::u16string_view> m_words;
    std::u16string m_pair;
    // Position lists given up when a list grew, by the base-2 logarithm of their capacity,
    // each holding the next of its capacity in its first position: a list growing to that
    // capacity takes one instead of new arena memory.
    uint64_t* m_spareLists[32] = {};
};

} // namespace Galdrimon
