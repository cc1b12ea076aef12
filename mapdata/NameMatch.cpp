#include "mapdata/NameMatch.h"

#include "base/AttributeString.h"
#include "base/CharacterData.h"
#include "base/SequenceMatch.h"
#include "base/StringConversion.h"
#include "base/StringMatch.h"
#include "base/Tokenizer.h"
#include "mapdata/MapObject.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace Galdrimon
{

bool IsAsciiDigit(char16_t unit)
{
    return unit >= u'0' && unit <= u'9';
}

bool IsWordChar(char16_t unit)
{
    if ((unit >= u'A' && unit <= u'Z') || (unit >= u'a' && unit <= u'z') || (unit >= 0xC0 && unit <= 0x17F) ||
        unit == u'\'' || unit == u':' || unit == 0x2019)
        return true;
    return unit > 0x17F && (CharCategory(unit) & (KCategoryLetter | KCategoryMark)) != 0;
}

bool IsWordBoundary(const MString& text, size_t position)
{
    if (position == 0 || position >= text.Length())
        return true;
    const char16_t a = text[position - 1];
    const char16_t b = text[position];
    if (IsAsciiDigit(a))
        return !IsAsciiDigit(b);
    if (IsAsciiDigit(b))
        return true;
    return !(IsWordChar(a) && IsWordChar(b));
}

namespace
{

// Whether the key at k (n units, n >= the literal's length) starts with the literal (given
// without its terminating NUL): a comparison of a few words, the length known when compiling.
template <size_t N>
bool StartsWith(const char16_t* k, size_t n, const char16_t (&literal)[N])
{
    return n >= N - 1 && std::memcmp(k, literal, (N - 1) * sizeof(char16_t)) == 0;
}

// Where the value of the entry [keyStart, entryEnd) starts when its key names the object: the
// empty key (the label's), "ref", "int_name", "alt_name", "addr:housename",
// "addr:housenumber" and every key starting with "name:"; entryEnd for any other key and for
// an entry without '='. A key ends at the entry's first '=', so a fixed key is the entry's
// start up to and with its '=': the first unit picks the few keys to compare whole, and
// other entries are passed over without reading their keys unit by unit.
size_t NameValueStart(const char16_t* text, size_t keyStart, size_t entryEnd)
{
    const char16_t* k = text + keyStart;
    const size_t n = entryEnd - keyStart;
    if (n == 0)
        return entryEnd;
    switch (k[0])
    {
    case u'=':
        return keyStart + 1;
    case u'n':
        if (StartsWith(k, n, u"name:"))
        {
            const size_t equals = FindEitherUnit(text, keyStart + 5, entryEnd, u'=', u'=');
            return equals < entryEnd ? equals + 1 : entryEnd;
        }
        return entryEnd;
    case u'r':
        return StartsWith(k, n, u"ref=") ? keyStart + 4 : entryEnd;
    case u'i':
        return StartsWith(k, n, u"int_name=") ? keyStart + 9 : entryEnd;
    case u'a':
        if (StartsWith(k, n, u"alt_name="))
            return keyStart + 9;
        if (StartsWith(k, n, u"addr:house"))
        {
            if (StartsWith(k, n, u"addr:housename="))
                return keyStart + 15;
            if (StartsWith(k, n, u"addr:housenumber="))
                return keyStart + 17;
        }
        return entryEnd;
    default:
        return entryEnd;
    }
}

bool Quoted(const char16_t* units, size_t length)
{
    return FindEitherUnit(units, 0, length, u'"', u'"') < length;
}

// The first run of ASCII digits as a number (held below 10^15); 0 without one.
int64_t FirstNumber(std::u16string_view text)
{
    const auto start = std::find_if(text.begin(), text.end(), IsAsciiDigit);
    int64_t number = 0;
    for (auto i = start; i != text.end() && IsAsciiDigit(*i); ++i)
        number = std::min<int64_t>(number * 10 + (*i - u'0'), 999999999999999);
    return number;
}

// The units that part the words of a name.
constexpr const char16_t* KWordSeparators = u" -':;/";

bool IsWordSeparator(char16_t unit)
{
    // All lie in U+0020 to U+003F: one bit each of a mask over that range.
    constexpr uint64_t KMask = uint64_t(1) << (u' ' - 0x20) | uint64_t(1) << (u'-' - 0x20) |
                               uint64_t(1) << (u'\'' - 0x20) | uint64_t(1) << (u':' - 0x20) |
                               uint64_t(1) << (u';' - 0x20) | uint64_t(1) << (u'/' - 0x20);
    return unit >= 0x20 && unit < 0x60 && (KMask >> (unit - 0x20) & 1) != 0;
}

bool IsHighSurrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

bool IsLowSurrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// KStringMatchLoose's folding of one UTF-16 unit (a code point of its own, or an unpaired
// surrogate): the code point it folds to, or -1 when it is ignored. Looked up in blocks of
// 256 units, each worked out when a name first holds one of its units and kept for the
// life of the program: names in other scripts then fold as quickly as ASCII ones.
int FoldUnit(char16_t unit)
{
    static std::atomic<const int32_t*> blocks[256];
    std::atomic<const int32_t*>& slot = blocks[unit >> 8];
    const int32_t* block = slot.load(std::memory_order_acquire);
    if (!block)
    {
        auto fresh = std::make_unique<int32_t[]>(256);
        for (int i = 0; i < 256; i++)
        {
            const int c = (unit & 0xFF00) | i;
            fresh[size_t(i)] = KStringMatchLoose.Ignores(c) ? -1 : ToLowerCase(FoldAccent(c));
        }
        const int32_t* expected = nullptr;
        if (slot.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel))
            block = fresh.release();
        else
            block = expected;
    }
    return block[unit & 0xFF];
}

// KStringMatchLoose's folding of the ASCII units: letters and digits are kept, capitals
// lowered; the rest is ignored (-1).
constexpr std::array<int8_t, 128> KAsciiFold = [] {
    std::array<int8_t, 128> fold{};
    for (int c = 0; c < 128; c++)
        fold[size_t(c)] = c >= 'A' && c <= 'Z' ? int8_t(c + ('a' - 'A'))
                          : (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? int8_t(c)
                                                                             : int8_t(-1);
    return fold;
}();

// The code points of the units as KStringMatchLoose folds them (those it ignores left out,
// accents and case folded), each with the position of the unit it starts at when
// WithPositions. Unpaired surrogates are code points of their own, as TUtf16ToUtf32 reads
// them. Each code point is written whether kept or not, and the count moves on only for a
// kept one: no branch on what a unit folds to.
template <bool WithPositions>
size_t FoldLooseInto(const char16_t* units, size_t length, int* out, uint32_t* at)
{
    size_t count = 0;
    for (size_t i = 0; i < length;)
    {
        const size_t start = i;
        int c = units[i++];
        if (c < 0x80)
            c = KAsciiFold[size_t(c)];
        else if (IsHighSurrogate(char16_t(c)) && i < length && IsLowSurrogate(units[i]))
        {
            c = (c - 0xD800) * 0x400 + (units[i++] - 0xDC00) + 0x10000;
            c = KStringMatchLoose.Ignores(c) ? -1 : ToLowerCase(FoldAccent(c));
        }
        else
            c = FoldUnit(char16_t(c));
        out[count] = c;
        if constexpr (WithPositions)
            at[count] = uint32_t(start);
        count += c >= 0 ? 1 : 0;
    }
    return count;
}

void FoldLoose(const char16_t* units, size_t length, std::vector<int>& folded, std::vector<uint32_t>* positions)
{
    // At most one code point a unit: written in place, then cut to what was kept.
    folded.resize(length);
    if (positions)
    {
        positions->resize(length);
        const size_t count = FoldLooseInto<true>(units, length, folded.data(), positions->data());
        folded.resize(count);
        positions->resize(count);
        return;
    }
    folded.resize(FoldLooseInto<false>(units, length, folded.data(), nullptr));
}

// Find(units, text, KStringMatchLoose, &end) on the folded value and the folded text: the
// first run of the folded value equal to the folded text. The match starts after the code
// point folded before it (so ignored code points before it belong to it) and ends at the
// code point folded after it, or at the end of the value.
int64_t FindFolded(const char16_t* units, size_t length, std::span<const int> folded,
                   std::span<const uint32_t> positions, std::span<const int> text, int64_t& end)
{
    end = -1;
    if (text.empty())
        return -1;
    const auto at = std::search(folded.begin(), folded.end(), text.begin(), text.end());
    if (at == folded.end())
        return -1;
    const size_t first = size_t(at - folded.begin());
    const size_t after = first + text.size();
    size_t start = 0;
    if (first > 0)
    {
        const size_t before = positions[first - 1];
        start = before + (IsHighSurrogate(units[before]) && before + 1 < length && IsLowSurrogate(units[before + 1])
                              ? 2
                              : 1);
    }
    end = after < folded.size() ? int64_t(positions[after]) : int64_t(length);
    return int64_t(start);
}

// Edit distance at most maxDistance between two folded texts. The distance is at least the
// difference of the lengths, which settles most pairs without reading them.
bool FuzzyFoldedMatch(std::span<const int> text, std::span<const int> name, int maxDistance)
{
    const size_t difference = text.size() > name.size() ? text.size() - name.size() : name.size() - text.size();
    if (difference > size_t(std::max(maxDistance, 0)))
        return false;
    // Every code point of one text that has no equal code point left in the other costs a
    // substitution, an insertion or a deletion (a transposition moves equal code points),
    // so too few code points in common settle the pair before the edit distance is run.
    constexpr size_t KShort = 24;
    if (text.size() <= KShort && name.size() <= KShort)
    {
        bool used[KShort] = {};
        size_t common = 0;
        for (const int c : text)
            for (size_t j = 0; j < name.size(); j++)
                if (!used[j] && name[j] == c)
                {
                    used[j] = true;
                    common++;
                    break;
                }
        if (std::max(text.size(), name.size()) - common > size_t(std::max(maxDistance, 0)))
            return false;
    }
    return FuzzyMatch(text, name, maxDistance);
}

// Whether the text has the form of a house-number range that holds the number: optional
// spaces, a number, an optional hyphen, a number, optional spaces; both numbers not zero.
bool RangeHolds(std::u16string_view text, int64_t number)
{
    size_t i = 0;
    const auto spaces = [&] {
        while (i < text.size() && text[i] == u' ')
            i++;
    };
    const auto read = [&](int64_t& value) {
        const size_t start = i;
        value = 0;
        while (i < text.size() && IsAsciiDigit(text[i]))
            value = std::min<int64_t>(value * 10 + (text[i++] - u'0'), 999999999999999);
        return i > start;
    };
    int64_t first = 0, second = 0;
    spaces();
    if (!read(first))
        return false;
    if (i < text.size() && text[i] == u'-')
        i++;
    if (!read(second))
        return false;
    spaces();
    return i == text.size() && first != 0 && second != 0 && first <= number && number <= second;
}

} // namespace

TNameMatchText::TNameMatchText(const MString& text)
    : m_text(text), m_number(FirstNumber(text.View())), m_maxDistance(text.Length() < 7 ? 1 : 2)
{
    FoldLoose(text.Text(), text.Length(), m_folded, nullptr);
}

namespace
{

// Units kept of the values remembered by one prepared text, at most: past it, further
// values are matched each time they come.
constexpr size_t KMostKnownUnits = size_t(1) << 20;
// Remembered for a value known only to match below KNameMatchWord.
constexpr int32_t KBelowWord = 100;

uint64_t HashUnits(const char16_t* units, size_t length)
{
    uint64_t hash = 0x9E3779B97F4A7C15ull ^ (length * 0xC2B2AE3D27D4EB4Full);
    size_t i = 0;
    for (; i + 4 <= length; i += 4)
    {
        uint64_t word;
        std::memcpy(&word, units + i, sizeof word);
        hash = (hash ^ word) * 0xFF51AFD7ED558CCDull;
        hash ^= hash >> 32;
    }
    for (; i < length; i++)
    {
        hash = (hash ^ units[i]) * 0xC4CEB9FE1A85EC53ull;
        hash ^= hash >> 29;
    }
    return hash;
}

} // namespace

size_t TNameMatchText::Slot(const char16_t* units, size_t length, uint64_t hash) const
{
    const size_t mask = m_known.size() - 1;
    for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask)
    {
        const TKnown& known = m_known[i];
        if (known.quality < 0 ||
            (known.hash == hash && known.length == length &&
             std::memcmp(units, m_knownUnits.data() + known.offset, length * sizeof(char16_t)) == 0))
            return i;
    }
}

int32_t TNameMatchText::KnownQuality(const char16_t* units, size_t length, uint64_t hash) const
{
    if (m_known.empty())
        return -1;
    return m_known[Slot(units, length, hash)].quality;
}

void TNameMatchText::Remember(const char16_t* units, size_t length, uint64_t hash, int32_t quality) const
{
    if (m_knownUnits.size() + length > KMostKnownUnits || length > UINT32_MAX)
        return;
    if ((m_knownCount + 1) * 2 > m_known.size())
    {
        // A first table of under 1 KiB, which the allocator hands out from its small bins.
        std::vector<TKnown> old(m_known.empty() ? 32 : m_known.size() * 2);
        old.swap(m_known);
        for (const TKnown& known : old)
            if (known.quality >= 0)
            {
                const size_t mask = m_known.size() - 1;
                size_t i = size_t(known.hash) & mask;
                while (m_known[i].quality >= 0)
                    i = (i + 1) & mask;
                m_known[i] = known;
            }
    }
    TKnown& slot = m_known[Slot(units, length, hash)];
    if (slot.quality >= 0)
    {
        slot.quality = quality;
        return;
    }
    slot = {hash, uint32_t(m_knownUnits.size()), uint32_t(length), quality};
    m_knownUnits.append(units, length);
    m_knownCount++;
}

int32_t CMapObject::NameMatchQuality(const MString& text) const
{
    if (text.IsEmpty())
        return KNameMatchNone;
    return Galdrimon::NameMatchQuality(*this, TNameMatchText(text));
}

namespace
{

// The quality of one name value against the prepared text (not empty): KNameMatchWhole when
// the value is the text, else the best of an occurrence, an approximate match of the value
// or of one of its words, and a word equal to the text (or a house-number range holding its
// number). With wordOrBetterOnly (the object has an approximate match already) only
// qualities from KNameMatchWord up are exact: a lower one may stand for any lower one, and
// no approximate comparison is run.
int32_t ValueQuality(const TText& value, const TNameMatchText& prepared, bool wordOrBetterOnly)
{
    const int64_t number = prepared.Number();
    const int maxDistance = prepared.MaxDistance();
    const std::span<const int> foldedText(prepared.Folded());
    // Each value is folded once; its words are runs of the folded value. Kept between calls
    // so that ranking many objects allocates nothing.
    thread_local std::vector<int> foldedValue;
    thread_local std::vector<uint32_t> positions;
    thread_local std::vector<int> foldedWord;
    int32_t result = KNameMatchNone;
    const char16_t* units = value.Text();
    const size_t length = value.Length();
    const bool quoted = Quoted(units, length);
    // A value folds to at most one code point per unit, and so do its words: a value of
    // fewer units than the text holds no occurrence of it, and one shorter still by more
    // than the edit distance matches neither as a whole nor by any word.
    if (number == 0 && !quoted && !foldedText.empty() && length + size_t(std::max(maxDistance, 0)) < foldedText.size())
        return result;
    FoldLoose(units, length, foldedValue, &positions);
    int64_t end = -1;
    const int64_t start = FindFolded(units, length, foldedValue, positions, foldedText, end);
    if (start == 0 && end == int64_t(value.Length()))
        return KNameMatchWhole;
    if (start >= 0)
    {
        const size_t p = size_t(start);
        const size_t e = size_t(end);
        if (IsWordBoundary(value, p) && IsWordBoundary(value, e))
            result = std::max<int32_t>(result, KNameMatchWord);
        else
        {
            // A text that starts or ends in the middle of a number of the value is no match.
            const bool cutsNumberAtStart = p > 1 && IsAsciiDigit(value[p - 1]) && IsAsciiDigit(value[p]);
            const bool cutsNumberAtEnd = e < value.Length() && IsAsciiDigit(value[e - 1]) && IsAsciiDigit(value[e]);
            if (!cutsNumberAtStart && !cutsNumberAtEnd)
                result = std::max<int32_t>(result, KNameMatchPart);
        }
    }
    if (number == 0 && result < KNameMatchApproximate)
    {
        if (!wordOrBetterOnly && FuzzyFoldedMatch(foldedText, foldedValue, maxDistance))
            result = KNameMatchApproximate;
    }
    else if (result == KNameMatchWord)
        return KNameMatchWord;
    // Words of the value. A house-number range is also tried on the whole value, since
    // the hyphen of "10-12" separates words.
    if (number != 0 && RangeHolds(value.View(), number))
        result = KNameMatchWord;
    // Once an approximate match is in hand, a text without a number gains only from a
    // word equal to it, and every word lies in the value as a run of its folded units
    // (unless a quoted word was unescaped): no occurrence of the text, no such word. A
    // text of symbols alone occurs nowhere but equals a word of symbols alone.
    if (number == 0 && (result >= KNameMatchApproximate || wordOrBetterOnly) && start < 0 && !foldedText.empty() &&
        !quoted)
        return result;
    const auto matchWord = [&](std::span<const int> folded, const TText& word) {
        if (std::ranges::equal(folded, foldedText))
            result = KNameMatchWord;
        else if (number == 0)
        {
            if (!wordOrBetterOnly && result < KNameMatchApproximate &&
                FuzzyFoldedMatch(foldedText, folded, maxDistance))
                result = KNameMatchApproximate;
        }
        else if (RangeHolds(word.View(), number))
            result = KNameMatchWord;
    };
    const auto run = [&](size_t wordStart, size_t wordEnd) {
        const auto first = std::lower_bound(positions.begin(), positions.end(), uint32_t(wordStart));
        const auto last = std::lower_bound(first, positions.end(), uint32_t(wordEnd));
        return std::span<const int>(foldedValue).subspan(size_t(first - positions.begin()), size_t(last - first));
    };
    if (!quoted)
    {
        // Without a quotation mark the words are the runs of units between separators
        // (the tokenizer below gives the same), all in the value. Words come in order, so
        // the folded code points of each are found by walking on from the last.
        size_t next = 0;
        for (size_t i = 0; i < length;)
        {
            while (i < length && IsWordSeparator(units[i]))
                i++;
            const size_t wordStart = i;
            while (i < length && !IsWordSeparator(units[i]))
                i++;
            if (i <= wordStart)
                continue;
            while (next < positions.size() && positions[next] < wordStart)
                next++;
            size_t last = next;
            while (last < positions.size() && positions[last] < i)
                last++;
            matchWord(std::span<const int>(foldedValue).subspan(next, last - next),
                      TText(units + wordStart, i - wordStart));
            next = last;
        }
        return result;
    }
    TTextTokenizer words(value, KWordSeparators, nullptr, true);
    for (TText word = words.Next(); !word.IsEmpty(); word = words.Next())
    {
        // A word lying in the value, not cutting a surrogate pair, is the run of the
        // folded value that its units gave; any other word (one the tokenizer unescaped
        // into a buffer of its own) is folded by itself.
        const uintptr_t at = reinterpret_cast<uintptr_t>(word.Text());
        const uintptr_t base = reinterpret_cast<uintptr_t>(units);
        const bool inValue = at >= base && (at - base) / sizeof(char16_t) + word.Length() <= length;
        const size_t wordStart = inValue ? size_t(at - base) / sizeof(char16_t) : 0;
        const size_t wordEnd = wordStart + word.Length();
        if (inValue && !(wordStart > 0 && IsHighSurrogate(units[wordStart - 1]) && IsLowSurrogate(units[wordStart])) &&
            !(wordEnd < length && IsHighSurrogate(units[wordEnd - 1]) && IsLowSurrogate(units[wordEnd])))
            matchWord(run(wordStart, wordEnd), word);
        else
        {
            FoldLoose(word.Text(), word.Length(), foldedWord, nullptr);
            matchWord(foldedWord, word);
        }
    }
    return result;
}

} // namespace

int32_t NameMatchQuality(const CMapObject& object, const TNameMatchText& prepared)
{
    const MString& text = prepared.Text();
    if (text.IsEmpty())
        return KNameMatchNone;
    const bool withNumber = prepared.Number() != 0;
    const size_t foldedLength = prepared.Folded().size();
    // The object's quality is that of its best name value: a whole match ends the search,
    // and so does a word match (a later whole match is not looked for).
    int32_t result = KNameMatchNone;
    // The object's text is fetched once and walked entry by entry: the label, then each
    // entry after its NUL; valueStart is entryEnd for an entry that names nothing.
    const TText attributes = object.StringAttributes();
    const char16_t* all = attributes.Text();
    const size_t textLength = attributes.Length();
    size_t valueStart = 0;
    size_t entryEnd = FindEitherUnit(all, 0, textLength, 0, 0);
    for (;;)
    {
        // An empty value names nothing (it would match any short text approximately).
        if (valueStart < entryEnd)
        {
            const char16_t* units = all + valueStart;
            const size_t length = entryEnd - valueStart;
            // Once an approximate match is in hand, a value of fewer units than the text
            // (which folds to fewer code points still) can give nothing better: without a
            // number to look for in ranges, it is passed over without looking at it.
            const bool skip = !withNumber && result >= KNameMatchApproximate && length < foldedLength &&
                              !Quoted(units, length);
            const uint64_t hash = skip ? 0 : HashUnits(units, length);
            int32_t quality = skip ? KNameMatchNone : prepared.KnownQuality(units, length, hash);
            // With an approximate match in hand, only a word match or better counts: a
            // value is then compared for those alone, and remembered as below a word match
            // unless it is one. A value remembered so is compared in full when that is not
            // enough.
            const bool wordOrBetterOnly = result >= KNameMatchApproximate;
            if (!skip && !(quality == KBelowWord && wordOrBetterOnly))
            {
                if (quality < 0 || quality == KBelowWord)
                {
                    quality = ValueQuality(TText(units, length), prepared, wordOrBetterOnly);
                    prepared.Remember(units, length, hash,
                                      wordOrBetterOnly && quality < KNameMatchWord ? KBelowWord : quality);
                }
                if (quality == KNameMatchWhole)
                    return KNameMatchWhole;
                result = std::max(result, quality);
            }
        }
        if (result >= KNameMatchWord || entryEnd >= textLength)
            return result;
        const size_t keyStart = entryEnd + 1;
        entryEnd = FindEitherUnit(all, keyStart, textLength, 0, 0);
        valueStart = NameValueStart(all, keyStart, entryEnd);
    }
}

int32_t NameMatchFlags(const CMapObject& object, const MString& text, bool& partial, bool& approximate)
{
    const int32_t quality = object.NameMatchQuality(text);
    partial = quality == KNameMatchNone || quality == KNameMatchPart || quality == KNameMatchWord;
    approximate = quality == KNameMatchNone || quality == KNameMatchApproximate;
    return quality;
}

} // namespace Galdrimon
