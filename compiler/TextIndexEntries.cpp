/*
 * Gathers labels and attribute values of map objects as entry texts, each with the positions it
 * came from, and joins such sets. Text entering through AddObject or AddText is lower-cased behind
 * its two number units, split into phrases and pairs in full mode, and ends in AddEntry, which
 * finds or makes the entry by a hash lookup. Sets filled apart need RenumberAndSort, for common
 * key numbers and order, before MergeSorted joins them. Pack and Unpack carry the entries, but not
 * the keys, through a byte stream. Texts and lists live in arenas, which must outlast whatever
 * refers to them.
 */
#include "compiler/TextIndexEntries.h"

#include "base/CaseConversion.h"
#include "base/Logger.h"
#include "base/Tokenizer.h"
#include "mapdata/MapObject.h"
#include "platform/Allocator.h"

#include <algorithm>
#include <bit>
#include <iterator>
#include <stdexcept>
#include <cstring>

namespace Galdrimon
{

namespace
{

// Values up to this many units are prepared in the fixed scratch buffer.
constexpr size_t KShortValueLength = 254;
// Phrases and word pairs longer than this are not indexed.
constexpr size_t KMaxPhraseLength = 256;
// A phrase spans at most this many words.
constexpr size_t KMaxPhraseWords = 16;
// The separators between the words of a value.
constexpr char16_t KWordSeparators[] = u" -':;/";

// The hash of an entry text: its units four at a time, multiplied and mixed.
uint32_t HashUnits(std::u16string_view text)
{
    constexpr uint64_t KMultiplier = 0x9E3779B97F4A7C15ull;
    // Starting from the length keeps apart texts that differ only by zero units at the end: one
    // zero unit and two leave the same tail.
    uint64_t h = uint64_t(text.size()) * KMultiplier;
    const char16_t* p = text.data();
    size_t n = text.size();
    for (; n >= 4; n -= 4, p += 4)
    {
        uint64_t word;
        std::memcpy(&word, p, sizeof word);
        h = (h ^ word) * KMultiplier;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (size_t i = 0; i < n; i++)
        tail |= uint64_t(p[i]) << (16 * i);
    h = (h ^ tail) * KMultiplier;
    // Slots are picked by the low bits, so the better mixed high half is folded into them.
    h ^= h >> 32;
    return uint32_t(h);
}

// Slots of a new lookup.
constexpr size_t KFirstSlots = 1024;
// The heap blocks of a set's keys: a map has few.
constexpr size_t KKeyBlockBytes = size_t(4) << 10;

} // namespace

size_t TextIndexArenaBlockBytes() { return Platform::HeapUsesLargePages() ? size_t(64) << 10 : 0; }

TTextIndexKeys::TTextIndexKeys(CMemoryArena& arena, bool reportOverflow)
    : m_arena(arena), m_reportOverflow(reportOverflow),
      m_map(TArenaAllocator<std::pair<const std::u16string_view, uint16_t>>(&arena))
{
}

uint16_t TTextIndexKeys::Find(std::u16string_view key) const
{
    // The empty key gives 0 like an unknown one, since Number returns before adding it.
    const auto found = m_map.find(key);
    return found == m_map.end() ? 0 : found->second;
}

// Numbers run from 1 in the order the keys are first met, so key k is element k - 1 of both m_list
// and m_entriesBefore. For a known key entryCount is ignored: the value of the first meeting
// stays.
uint16_t TTextIndexKeys::Number(std::u16string_view key, size_t entryCount)
{
    if (key.empty())
        return 0;
    const auto found = m_map.find(key);
    if (found != m_map.end())
        return found->second;
    // 65535 keys use up the numbers 1 to 65535; the next would be cut to 0, the number of the
    // label.
    if (m_reportOverflow && m_list.size() >= 0xFFFF)
        Logger.Error("text index overflow: more than UINT16_MAX attributes");
    // The map and the list keep views, so the units are copied first and the caller's key need not
    // outlive the call.
    auto* units = static_cast<char16_t*>(m_arena.Allocate(key.size() * sizeof(char16_t)));
    std::memcpy(units, key.data(), key.size() * sizeof(char16_t));
    const std::u16string_view copy(units, key.size());
    const auto number = uint16_t(m_list.size() + 1);
    m_map.emplace(copy, number);
    m_list.push_back(copy);
    m_entriesBefore.push_back(entryCount);
    return number;
}

// A set without a shared arena keeps its own keys in a separate one, so that ClearEntries can
// release texts and lists and leave the key numbers standing. With a shared arena, its own keys
// and its entries both live there, and the arena must outlive the set.
CTextIndexEntries::CTextIndexEntries(const TTextAbbreviator& abbreviator, bool fullText, TTextIndexKeys* keys,
                                     bool logging, CMemoryArena* arena)
    : m_ownArena(arena ? 0 : TextIndexArenaBlockBytes()), m_arena(arena ? *arena : m_ownArena),
      m_keyArena(KKeyBlockBytes), m_abbreviator(abbreviator), m_fullText(fullText), m_logging(logging),
      m_ownKeys(arena ? *arena : m_keyArena, false),
      m_keys(keys ? keys : &m_ownKeys)
{
}

std::u16string_view CTextIndexEntries::CopyToArena(std::u16string_view text)
{
    auto* units = static_cast<char16_t*>(m_arena.Allocate(text.size() * sizeof(char16_t)));
    m_arenaBytes += text.size() * sizeof(char16_t);
    if (!text.empty())
        std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
    return std::u16string_view(units, text.size());
}

void CTextIndexEntries::AddObject(size_t layerNumber, const CMapObject& object)
{
    AddAttributes(layerNumber, object.StringAttributes(), object.Id());
}

void CTextIndexEntries::AddAttributes(size_t layerNumber, const TText& attributes, uint64_t position)
{
    size_t place = 0;
    TText key;
    TText value;
    while (attributes.NextAttribute(place, key, value))
    {
        // A label comes with an empty key and must pass, so emptiness is tested before key[0] is
        // read.
        if (value.IsEmpty() || (!key.IsEmpty() && key[0] == u'_'))
            continue;
        AddText(value, key, layerNumber, position);
    }
}

// Where key positions are recorded, a new key is remembered with m_textPosition, so AddText must
// set that before it asks for the number.
uint16_t CTextIndexEntries::AttributeIndex(const MString& key)
{
    return m_keys->Number(key.View(), m_recordKeyPositions ? size_t(m_textPosition) : m_entries.size());
}

void CTextIndexEntries::AddText(const MString& value, const MString& key, size_t layerNumber, uint64_t position)
{
    if (value.IsEmpty() || m_overflow)
        return;
    // Layer 65536 would be cut to unit 0 and its texts mixed with those of layer 0. After the
    // first such layer m_overflow turns away all further text, and the entry and key counts of
    // that moment stay on record.
    if (layerNumber > 0xFFFF)
    {
        if (m_logging)
            Logger.Error("layer index overflow: more than UINT16_MAX layers");
        m_overflow = true;
        m_entriesBeforeOverflow = m_entries.size();
        m_keysBeforeOverflow = m_keys->Count();
        return;
    }
    m_textPosition = position;
    // With the two number units a value of 254 units takes 256. Both buffers are reused by the
    // next call, so no view into them may be kept.
    MString& work = value.Length() <= KShortValueLength ? static_cast<MString&>(m_scratch) : m_longValue;
    work.Clear();
    work.Append(char16_t(layerNumber));
    work.Append(char16_t(AttributeIndex(key)));
    work.Append(value);
    // Lower-case the value part only: the number units are no letters but may look like them.
    TWritableText valuePart(work.WritableText() + 2, work.MaxLength() - 2, work.Length() - 2);
    SetCase(valuePart, KLetterCaseLower);
    // valuePart has a length of its own, which the case change may alter, so the length of work is
    // set from it, plus 2 for the number units.
    work.SetLength(valuePart.Length() + 2);
    AddValueEntries(work, position);

    if (!m_abbreviator)
        return;
    // The abbreviator edits the lower-cased text in place, which is possible because AddEntry has
    // copied the full form. Words common to both forms get the same position twice;
    // TTextIndexNode::Measure drops the repeats.
    const size_t before = valuePart.Length();
    m_abbreviator(valuePart);
    if (valuePart.Length() >= before)
        return;
    work.SetLength(valuePart.Length() + 2);
    AddValueEntries(work, position);
}

// In full mode the value "a b c" gives seven entry texts: the whole, the phrases "a", "a b", "b",
// "b c" and "c", and the pair "a c". m_words holds views into the buffer, which must not change
// until the last of them is added.
void CTextIndexEntries::AddValueEntries(const MString& buffer, uint64_t position)
{
    AddEntry(buffer.View(), position);
    if (!m_fullText)
        return;

    const TText value(buffer.Text() + 2, buffer.Length() - 2);
    m_words.clear();
    TTextTokenizer tokenizer(value, KWordSeparators);
    for (TText word = tokenizer.Next(); !word.IsEmpty(); word = tokenizer.Next())
        m_words.push_back(word.View());
    const size_t n = m_words.size();
    if (n < 2)
        return;

    const char16_t* const start = value.Text();
    const char16_t* const end = start + value.Length();
    // Each text starts with the buffer's two number units, which the length limits below do not
    // count.
    auto addWithNumbers = [&](const char16_t* from, const char16_t* to, const char16_t* second = nullptr,
                              const char16_t* secondEnd = nullptr) {
        m_pair.assign(buffer.Text(), 2);
        m_pair.append(from, to);
        if (second)
        {
            m_pair.push_back(u' ');
            m_pair.append(second, secondEnd);
        }
        AddEntry(m_pair, position);
    };

    // Phrases: runs of up to 16 words, the separators between them included; single words
    // are phrases too. The whole value was added above and is not added again.
    for (size_t i = 0; i < n; i++)
    {
        // With 20 words, i = 0 covers words 0 to 15 and i = 10 covers words 10 to 19. Only a value
        // of at most 16 words has a phrase from its first word to its last, and lowering m leaves
        // that one out.
        size_t m = std::min(i + KMaxPhraseWords, n);
        if (i == 0 && m == n)
            m--;
        // Phrases at either end of the value take in the separators there: "-a b" gives the phrase
        // "-a", not "a".
        const char16_t* from = i == 0 ? start : m_words[i].data();
        for (size_t j = i; j < m; j++)
        {
            const char16_t* to = j == n - 1 ? end : m_words[j].data() + m_words[j].size();
            // Further phrases from the same word are longer still, so the loop can stop here.
            if (size_t(to - from) > KMaxPhraseLength)
                break;
            addWithNumbers(from, to);
        }
    }

    // Pairs of words that are not neighbours, joined by one space.
    if (n < 3)
        return;
    // The pairs grow with the square of the word count, (n - 1)(n - 2) / 2 of them: 5 words give
    // 6.
    for (size_t i = 0; i + 2 < n; i++)
        for (size_t j = i + 2; j < n; j++)
        {
            // A later word may be shorter, so the loop goes on, unlike the one for phrases.
            if (m_words[i].size() + 1 + m_words[j].size() > KMaxPhraseLength)
                continue;
            addWithNumbers(m_words[i].data(), m_words[i].data() + m_words[i].size(), m_words[j].data(),
                           m_words[j].data() + m_words[j].size());
        }
}

void CTextIndexEntries::AddEntry(std::u16string_view entryText, uint64_t position)
{
    // Keeps the lookup at most half full, so that FindSlot meets a free slot and ends; 1024 slots
    // grow once 512 entries are held. It must come before FindSlot, whose result refers into
    // m_slots and would dangle after a growth.
    if ((m_entries.size() - m_lookupStart + 1) * 2 > m_slots.size())
        GrowSlots();
    const uint32_t hash = HashUnits(entryText);
    uint32_t& slot = FindSlot(entryText, hash);
    if (!slot)
    {
        const std::u16string_view copy = CopyToArena(entryText);
        // The arena copy is writable, and RenumberAndSort later rewrites its unit 1.
        m_entries.push_back({const_cast<char16_t*>(copy.data()), copy.size(), TPositionList()});
        m_hashes.push_back(hash);
        // A slot holds the entry's index plus 1, as 0 marks a free slot.
        slot = uint32_t(m_entries.size());
        if (m_logging && m_entries.size() % 10000 == 0)
            Logger.Info("full text index: added %d entries", int(m_entries.size()));
    }
    TPositionList& list = m_entries[slot - 1].list;
    const size_t width = m_narrow ? sizeof(uint32_t) : sizeof(uint64_t);
    if (m_narrow && position > UINT32_MAX)
        throw std::length_error("text index: place beyond 32 bits");
    if (list.count == list.capacity)
    {
        // Most texts have one or two positions: the first list holds two, so that the lists
        // touch little fresh memory. Grown capacities are powers of two (a list made to its
        // count by a merge grows to the next one); the old list is kept for the next list that
        // grows to its capacity (a list left behind in the arena at every doubling had taken
        // about as much memory as the lists themselves).
        const uint32_t capacity = list.capacity ? std::bit_ceil(list.capacity * 2) : 2;
        // The rank is the exponent of the capacity: 2 has rank 1, 16 has rank 4.
        // m_spareLists[rank] heads a chain of unused lists of that capacity.
        const unsigned rank = unsigned(std::countr_zero(capacity));
        uint64_t* grown = rank < std::size(m_spareLists) ? m_spareLists[rank] : nullptr;
        // A spare list holds the address of the next one in its first bytes, which must be read
        // before positions are copied over it. The smallest list, two 4-byte places, has just the
        // 8 bytes a 64-bit address needs.
        if (grown)
            std::memcpy(&m_spareLists[rank], grown, sizeof(uint64_t*));
        else
        {
            grown = static_cast<uint64_t*>(m_arena.Allocate(capacity * width));
            m_arenaBytes += capacity * width;
        }
        if (list.count)
            std::memcpy(grown, list.positions, list.count * width);
        // The link overwrites the first positions, so the old list joins its chain only after they
        // are copied. A capacity such as 5, left by a merge, fits no rank and stays out.
        if (list.count && std::has_single_bit(list.capacity))
        {
            const unsigned oldRank = unsigned(std::countr_zero(list.capacity));
            std::memcpy(list.positions, &m_spareLists[oldRank], sizeof(uint64_t*));
            m_spareLists[oldRank] = list.positions;
        }
        list.positions = grown;
        list.capacity = capacity;
    }
    if (m_narrow)
        list.Places()[list.count++] = uint32_t(position);
    else
        list.positions[list.count++] = position;
}

// Returns the slot of the text's entry, or the free slot where it belongs, for the caller to fill.
// Masking replaces a division because the slot count is a power of two. The stored hashes are
// compared first, which spares most needless text comparisons.
uint32_t& CTextIndexEntries::FindSlot(std::u16string_view text, uint32_t hash)
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        uint32_t& slot = m_slots[i];
        if (!slot || (m_hashes[slot - 1 - m_lookupStart] == hash && m_entries[slot - 1].Text() == text))
            return slot;
    }
}

void CTextIndexEntries::GrowSlots()
{
    std::vector<uint32_t> slots(m_slots.empty() ? KFirstSlots : m_slots.size() * 2, 0);
    const size_t mask = slots.size() - 1;
    // The stored hashes suffice, and as the entries in the lookup are distinct no texts are
    // compared. Entries before m_lookupStart stay out, so adding the text of one again makes a
    // second entry.
    for (size_t index = m_lookupStart; index < m_entries.size(); index++)
    {
        size_t i = m_hashes[index - m_lookupStart] & mask;
        while (slots[i])
            i = (i + 1) & mask;
        slots[i] = uint32_t(index + 1);
    }
    m_slots.swap(slots);
}

// Attribute numbers are taken as they are, so both sets must number their keys alike. The other
// set must not be this one, whose lists would grow while they are walked.
void CTextIndexEntries::AddEntries(const CTextIndexEntries& other)
{
    const bool logging = m_logging;
    m_logging = false;
    for (const TEntry& entry : other.m_entries)
        for (uint32_t i = 0; i < entry.list.count; i++)
            AddEntry(entry.Text(), other.PositionAt(entry.list, i));
    m_logging = logging;
}

// numbers is indexed by the old attribute number, element 0 being the label's, and must give
// different numbers for different keys, or entries could become equal. If this set met "b" before
// "a" and the common order is "a", "b", it is {0, 2, 1}.
void CTextIndexEntries::RenumberAndSort(const std::vector<uint16_t>& numbers)
{
    // The lookup hashes the texts as they were; it is not needed any more.
    std::vector<uint32_t>().swap(m_slots);
    std::vector<uint32_t>().swap(m_hashes);
    m_lookupStart = m_entries.size();
    for (TEntry& entry : m_entries)
    {
        // Unit 1 takes part in the comparison below, so it is rewritten before the entries are
        // sorted.
        entry.units[1] = char16_t(numbers[entry.units[1]]);
        if (m_narrow)
        {
            uint32_t* places = entry.list.Places();
            std::sort(places, places + entry.list.count);
        }
        else
            std::sort(entry.list.positions, entry.list.positions + entry.list.count);
    }
    std::sort(m_entries.begin(), m_entries.end(), [](const TEntry& a, const TEntry& b) { return a.Text() < b.Text(); });
}

// Each run must be sorted by text. Without places, lists hold 8-byte positions and an entry found
// in one run only keeps its list; with places, they hold 4-byte indexes into that table, so every
// list is written anew. Texts are shared, not copied: the runs' arenas must outlive this set.
void CTextIndexEntries::MergeSorted(const std::vector<std::span<const TEntry>>& runs, const std::vector<uint64_t>* places)
{
    std::vector<const TEntry*> all;
    size_t total = 0;
    for (const std::span<const TEntry> run : runs)
        total += run.size();
    all.reserve(total);
    // Where each sorted run of `all` starts, and its end.
    std::vector<size_t> starts;
    for (const std::span<const TEntry> run : runs)
    {
        starts.push_back(all.size());
        for (const TEntry& entry : run)
            all.push_back(&entry);
    }
    starts.push_back(all.size());
    // Neighbouring runs merged in rounds; a merge takes equal texts from the first run first,
    // so that the entries of one text keep the order of their sets.
    const auto less = [](const TEntry* a, const TEntry* b) { return a->Text() < b->Text(); };
    if (starts.size() > 2)
    {
        std::vector<const TEntry*> merged(all.size());
        while (starts.size() > 2)
        {
            std::vector<size_t> next;
            // With starts {0, 3, 5, 9} the first round merges 0-3 with 3-5 and leaves {0, 5, 9};
            // the second leaves {0, 9}. An odd last run has middle equal to end and is merely
            // copied, without which merged would lack it after the swap.
            for (size_t r = 0; r + 1 < starts.size(); r += 2)
            {
                next.push_back(starts[r]);
                const size_t middle = starts[r + 1];
                const size_t end = r + 2 < starts.size() ? starts[r + 2] : middle;
                std::merge(all.begin() + ptrdiff_t(starts[r]), all.begin() + ptrdiff_t(middle),
                           all.begin() + ptrdiff_t(middle), all.begin() + ptrdiff_t(end),
                           merged.begin() + ptrdiff_t(starts[r]), less);
            }
            next.push_back(all.size());
            all.swap(merged);
            starts.swap(next);
        }
    }
    m_entries.reserve(m_entries.size() + all.size());
    for (size_t i = 0; i < all.size();)
    {
        size_t end = i + 1;
        uint64_t count = all[i]->list.count;
        while (end < all.size() && all[end]->Text() == all[i]->Text())
            count += all[end++]->list.count;
        TEntry merged = *all[i];
        if (end - i > 1 || places)
        {
            // The joined list, widened from the places as it is written.
            auto* positions = static_cast<uint64_t*>(m_arena.Allocate(size_t(count) * sizeof(uint64_t)));
            // The lists are strung together in the order of the runs; sorting them and dropping
            // repeats is left to TTextIndexNode::Measure.
            size_t at = 0;
            for (size_t j = i; j < end; j++)
            {
                const TPositionList& list = all[j]->list;
                if (places)
                {
                    const uint32_t* narrow = list.Places();
                    for (uint32_t k = 0; k < list.count; k++)
                        positions[at++] = (*places)[narrow[k]];
                }
                else
                {
                    if (list.count)
                        std::memcpy(positions + at, list.positions, list.count * sizeof(uint64_t));
                    at += list.count;
                }
            }
            merged.list.positions = positions;
            merged.list.count = uint32_t(count);
            merged.list.capacity = uint32_t(count);
        }
        m_entries.push_back(merged);
        i = end;
    }
    std::vector<uint32_t>().swap(m_slots);
    std::vector<uint32_t>().swap(m_hashes);
    m_lookupStart = m_entries.size();
}

// For 4-byte places this is exactly what Pack gives out: an entry of 4 units with 2 places takes 8
// + 8 + 8 = 24 bytes.
size_t CTextIndexEntries::PackedBytes() const
{
    size_t bytes = 0;
    for (const TEntry& entry : m_entries)
        bytes += 2 * sizeof(uint32_t) + entry.length * sizeof(char16_t) + size_t(entry.list.count) * sizeof(uint32_t);
    return bytes;
}

// Numbers are written in the machine's own byte order. piece must be above 0, or append would
// never advance. The buffer is refilled after each call of write, which must be done with the
// bytes when it returns.
bool CTextIndexEntries::Pack(size_t piece, const std::function<bool(const uint8_t* data, size_t size)>& write) const
{
    if (!m_narrow)
        throw std::logic_error("text index: only 4-byte places are packed");
    std::vector<uint8_t> buffer;
    buffer.reserve(piece);
    // Appends bytes, giving the buffer to `write` whenever it is full.
    const auto append = [&](const void* data, size_t size) {
        const auto* p = static_cast<const uint8_t*>(data);
        while (size > 0)
        {
            const size_t n = std::min(size, piece - buffer.size());
            buffer.insert(buffer.end(), p, p + n);
            p += n;
            size -= n;
            if (buffer.size() == piece)
            {
                if (!write(buffer.data(), buffer.size()))
                    return false;
                buffer.clear();
            }
        }
        return true;
    };
    for (const TEntry& entry : m_entries)
    {
        const uint32_t sizes[2] = {uint32_t(entry.length), entry.list.count};
        if (!append(sizes, sizeof sizes) || !append(entry.units, entry.length * sizeof(char16_t)) ||
            !append(entry.list.Places(), size_t(entry.list.count) * sizeof(uint32_t)))
            return false;
    }
    // What is left is shorter than a piece; an empty set succeeds without calling write.
    return buffer.empty() || write(buffer.data(), buffer.size());
}

// On false, the entries read so far remain in the set. Unit 1 of each text still holds a number
// from the key table of the set that was packed.
bool CTextIndexEntries::Unpack(std::span<const uint8_t> run)
{
    if (!m_narrow || !m_entries.empty())
        throw std::logic_error("text index: a packed run goes into an empty set of 4-byte places");
    size_t at = 0;
    while (at < run.size())
    {
        uint32_t sizes[2];
        if (run.size() - at < sizeof sizes)
            return false;
        std::memcpy(sizes, run.data() + at, sizeof sizes);
        at += sizeof sizes;
        const size_t textBytes = size_t(sizes[0]) * sizeof(char16_t);
        const size_t listBytes = size_t(sizes[1]) * sizeof(uint32_t);
        // The order of the tests keeps the subtractions from wrapping: the text must fit before
        // its bytes are taken off the rest. AddEntry gives an entry its first position at once, so
        // a count of 0 is refused.
        if (sizes[1] == 0 || run.size() - at < textBytes || run.size() - at - textBytes < listBytes)
            return false;
        TEntry entry;
        entry.units = static_cast<char16_t*>(m_arena.Allocate(textBytes));
        std::memcpy(entry.units, run.data() + at, textBytes);
        entry.length = sizes[0];
        at += textBytes;
        entry.list.positions = static_cast<uint64_t*>(m_arena.Allocate(listBytes));
        std::memcpy(entry.list.positions, run.data() + at, listBytes);
        entry.list.count = sizes[1];
        entry.list.capacity = sizes[1];
        at += listBytes;
        m_arenaBytes += textBytes + listBytes;
        m_entries.push_back(entry);
    }
    // Not to be added to: the lookup is left empty.
    m_lookupStart = m_entries.size();
    return true;
}

// The keys keep their numbers, so that entries added afterwards are numbered in the same table as
// those already packed.
void CTextIndexEntries::ClearEntries()
{
    // A shared arena may hold the texts of other sets, so it cannot be released here.
    if (&m_arena != &m_ownArena)
        throw std::logic_error("text index: only a set with an arena of its own forgets its entries");
    std::vector<TEntry>().swap(m_entries);
    std::vector<uint32_t>().swap(m_slots);
    std::vector<uint32_t>().swap(m_hashes);
    m_lookupStart = 0;
    // The spare lists lie in the arena released next; a head left standing would be handed out
    // again by AddEntry.
    std::fill(std::begin(m_spareLists), std::end(m_spareLists), nullptr);
    m_ownArena.Release();
    m_arenaBytes = 0;
}

} // namespace Galdrimon
