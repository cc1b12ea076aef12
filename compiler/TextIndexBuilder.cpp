#include "compiler/TextIndexBuilder.h"

#include "base/CaseConversion.h"
#include "base/Logger.h"
#include "base/Tokenizer.h"
#include "compiler/OutputFile.h"
#include "mapdata/MapDataBase.h"
#include "mapdata/MapObject.h"

#include <algorithm>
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

} // namespace

CTextIndexBuilder::CTextIndexBuilder(TTextAbbreviator abbreviator, int mode)
    : m_abbreviator(std::move(abbreviator)), m_mode(mode), m_fullText((mode & 2) != 0),
      m_keys(TArenaAllocator<std::pair<const std::u16string_view, uint16_t>>(&m_arena))
{
}

std::u16string_view CTextIndexBuilder::CopyToArena(std::u16string_view text)
{
    auto* units = static_cast<char16_t*>(m_arena.Allocate(text.size() * sizeof(char16_t)));
    if (!text.empty())
        std::memcpy(units, text.data(), text.size() * sizeof(char16_t));
    return std::u16string_view(units, text.size());
}

void CTextIndexBuilder::AddObject(size_t layerNumber, const CMapObject& object)
{
    const TText attributes = object.StringAttributes();
    size_t place = 0;
    TText key;
    TText value;
    while (attributes.NextAttribute(place, key, value))
    {
        if (value.IsEmpty() || (!key.IsEmpty() && key[0] == u'_'))
            continue;
        AddText(value, key, layerNumber, object.Id());
    }
}

void CTextIndexBuilder::AddDataBase(CMapDataBase& database)
{
    // The layer table may grow while searching (never in practice): count it once.
    const size_t layerCount = database.LayerCount();
    for (size_t i = 0; i < layerCount; i++)
    {
        const TLayerName layer = database.LayerName(i);
        database.FindInLayer(*layer, TRect(), [&](std::unique_ptr<CMapObject> object) {
            AddObject(i, *object);
            return true;
        });
    }
}

uint16_t CTextIndexBuilder::AttributeIndex(const MString& key)
{
    if (key.IsEmpty())
        return 0;
    const auto found = m_keys.find(key.View());
    if (found != m_keys.end())
        return found->second;
    if (m_keyList.size() >= 0xFFFF)
        Logger.Error("text index overflow: more than UINT16_MAX attributes");
    const std::u16string_view copy = CopyToArena(key.View());
    const auto number = uint16_t(m_keyList.size() + 1);
    m_keys.emplace(copy, number);
    m_keyList.push_back(copy);
    return number;
}

void CTextIndexBuilder::AddText(const MString& value, const MString& key, size_t layerNumber, uint64_t position)
{
    if (value.IsEmpty())
        return;
    if (layerNumber > 0xFFFF)
        Logger.Error("layer index overflow: more than UINT16_MAX layers");
    MString& work = value.Length() <= KShortValueLength ? static_cast<MString&>(m_scratch) : m_longValue;
    work.Clear();
    work.Append(char16_t(layerNumber));
    work.Append(char16_t(AttributeIndex(key)));
    work.Append(value);
    // Lower-case the value part only: the number units are no letters but may look like them.
    TWritableText valuePart(work.WritableText() + 2, work.MaxLength() - 2, work.Length() - 2);
    SetCase(valuePart, KLetterCaseLower);
    work.SetLength(valuePart.Length() + 2);
    AddValueEntries(work, position);

    if (!m_abbreviator)
        return;
    const size_t before = valuePart.Length();
    m_abbreviator(valuePart);
    if (valuePart.Length() >= before)
        return;
    work.SetLength(valuePart.Length() + 2);
    AddValueEntries(work, position);
}

void CTextIndexBuilder::AddValueEntries(const MString& buffer, uint64_t position)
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
        size_t m = std::min(i + KMaxPhraseWords, n);
        if (i == 0 && m == n)
            m--;
        const char16_t* from = i == 0 ? start : m_words[i].data();
        for (size_t j = i; j < m; j++)
        {
            const char16_t* to = j == n - 1 ? end : m_words[j].data() + m_words[j].size();
            if (size_t(to - from) > KMaxPhraseLength)
                break;
            addWithNumbers(from, to);
        }
    }

    // Pairs of words that are not neighbours, joined by one space.
    if (n < 3)
        return;
    for (size_t i = 0; i + 2 < n; i++)
        for (size_t j = i + 2; j < n; j++)
        {
            if (m_words[i].size() + 1 + m_words[j].size() > KMaxPhraseLength)
                continue;
            addWithNumbers(m_words[i].data(), m_words[i].data() + m_words[i].size(), m_words[j].data(),
                           m_words[j].data() + m_words[j].size());
        }
}

void CTextIndexBuilder::AddEntry(std::u16string_view entryText, uint64_t position)
{
    auto found = m_entryIndex.find(entryText);
    if (found == m_entryIndex.end())
    {
        const std::u16string_view copy = CopyToArena(entryText);
        found = m_entryIndex.emplace(copy, uint32_t(m_entries.size())).first;
        m_entries.push_back({copy, TPositionList()});
        if (m_entries.size() % 10000 == 0)
            Logger.Info("full text index: added %d entries", int(m_entries.size()));
    }
    TPositionList& list = m_entries[found->second].list;
    if (list.count == list.capacity)
    {
        // The old list stays behind in the arena.
        const uint32_t capacity = list.capacity ? list.capacity * 2 : 8;
        auto* grown = static_cast<uint64_t*>(m_arena.Allocate(capacity * sizeof(uint64_t)));
        if (list.count)
            std::memcpy(grown, list.positions, list.count * sizeof(uint64_t));
        list.positions = grown;
        list.capacity = capacity;
    }
    list.positions[list.count++] = position;
}

void CTextIndexBuilder::Build()
{
    Logger.Info("text index: creating index from %d words and phrases", int(m_entries.size()));
    m_root = TTextIndexNode();
    TSortedEntries sorted(m_entries.size());
    for (size_t i = 0; i < m_entries.size(); i++)
        sorted[i] = &m_entries[i];
    std::sort(sorted.begin(), sorted.end(), [](const TEntry* a, const TEntry* b) { return a->text < b->text; });
    BuildNode(m_root, 0, sorted.cbegin(), sorted.cend());
    Logger.Info("text index: created index");
}

// Builds node from the entries [first, last), which share their first depth units. The
// node's text starts at unit textStart of the first entry (where its edge from the parent
// begins) and runs to the end of the run's common prefix.
void CTextIndexBuilder::BuildNode(TTextIndexNode& node, size_t depth, TSortedEntries::const_iterator first,
                                  TSortedEntries::const_iterator last)
{
    const size_t textStart = depth == 0 ? 0 : depth - 1;
    if (first == last)
    {
        node.text = std::u16string_view();
        return;
    }
    // In a sorted run the common prefix of all entries is that of the first and the last.
    const std::u16string_view a = (*first)->text;
    const std::u16string_view b = (*std::prev(last))->text;
    size_t d = depth;
    while (d < a.size() && d < b.size() && a[d] == b[d])
        d++;
    node.text = a.substr(textStart, d - textStart);

    if ((*first)->text.size() == d)
    {
        node.positions = (*first)->list.positions;
        node.positionCount = (*first)->list.count;
        node.total += (*first)->list.count;
        ++first;
    }

    size_t groups = 0;
    for (auto it = first; it != last; groups++)
    {
        const char16_t unit = (*it)->text[d];
        while (it != last && (*it)->text[d] == unit)
            ++it;
    }
    if (!groups)
        return;
    node.children = static_cast<TTextIndexNode**>(m_arena.Allocate(groups * sizeof(TTextIndexNode*)));
    node.childCount = 0;
    for (auto it = first; it != last;)
    {
        auto groupEnd = it;
        const char16_t unit = (*it)->text[d];
        while (groupEnd != last && (*groupEnd)->text[d] == unit)
            ++groupEnd;
        TTextIndexNode* child = m_arena.New<TTextIndexNode>();
        BuildNode(*child, d + 1, it, groupEnd);
        node.total += child->total;
        node.children[node.childCount++] = child;
        it = groupEnd;
    }
}

uint32_t CTextIndexBuilder::Write(COutputFile& file)
{
    Build();
    file.WriteUint32(uint32_t(m_keyList.size()));
    for (const std::u16string_view key : m_keyList)
        file.WriteString(TText(key.data(), key.size()));
    m_root.Measure(file.PositionWidth() == 4 ? 4 : 5, true);
    const uint32_t result = m_root.Write(file, true, uint64_t(file.Position()));
    if (result == 0)
        Logger.Info("text index: index written to file");
    return result;
}

int64_t AppendTextIndex(const MString& fileName, unsigned positionWidth, CMapDataBase& database,
                        TTextAbbreviator abbreviator, int mode)
{
    CTextIndexBuilder builder(std::move(abbreviator), mode);
    builder.AddDataBase(database);
    COutputFile file(fileName, positionWidth, true, false, nullptr);
    file.SeekToEnd();
    const int64_t position = file.Position();
    if (builder.Write(file) || file.Failed())
        Logger.Error(KErrorIo, "could not write text index");
    file.Flush();
    if (file.Failed())
        Logger.Error(KErrorIo, "could not write text index");
    return position;
}

namespace
{

uint64_t VarintBytes(uint64_t v)
{
    uint64_t n = 1;
    for (; v >= 128; v >>= 7)
        n++;
    return n;
}

} // namespace

void TTextIndexNode::Measure(unsigned positionWidth, bool isRoot)
{
    std::sort(positions, positions + positionCount);
    positionCount = uint32_t(std::unique(positions, positions + positionCount) - positions);
    // The text as COutputFile::WriteString stores it: a length byte, or 255 and a u32, then
    // the UTF-8 bytes.
    const uint64_t textBytes = TText(text.data(), text.size()).ToUtf8().size();
    recordBytes = (textBytes <= 254 ? 1 : 5) + textBytes + 4 + uint64_t(positionCount) * positionWidth + 4 +
                  uint64_t(childCount) * positionWidth + (isRoot ? 4 : 0) + VarintBytes(total);
    subtreeBytes = recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        children[j]->Measure(positionWidth, false);
        subtreeBytes += children[j]->subtreeBytes;
    }
}

uint32_t TTextIndexNode::Write(COutputFile& file, bool isRoot, uint64_t start) const
{
    file.WriteString(TText(text.data(), text.size()));
    file.WriteUint32(positionCount);
    for (uint32_t i = 0; i < positionCount; i++)
        file.WritePosition(positions[i]);
    file.WriteUint32(childCount);
    uint64_t child = start + recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        file.WritePosition(child);
        child += children[j]->subtreeBytes;
    }
    if (isRoot)
        file.WriteUint32(0xFFFFFFFF);
    file.WriteVarint(total);
    if (file.Failed())
        return KErrorIo;
    child = start + recordBytes;
    for (uint32_t j = 0; j < childCount; j++)
    {
        if (const uint32_t result = children[j]->Write(file, false, child))
            return result;
        child += children[j]->subtreeBytes;
    }
    return file.Failed() ? uint32_t(KErrorIo) : 0;
}

} // namespace Galdrimon
