/*
 * Compares, fuzzily matches and searches UTF-16 and UTF-8 text. An ordered comparison gives 0 for
 * a match, -2 or 2 when the first differing characters decide, and -1 or 1 when the first or the
 * second text ends first. Comparison under a method runs exactly up to the first difference, then
 * steps both iterators back once and goes on through folding iterators. Edit-distance tests use a
 * sliding window for distances up to 3 and whole sequences in memory above that. Wildcard and
 * layer-name matching work on UTF-16 units without folding.
 */
#include "base/StringMatch.h"

#include "base/CharacterData.h"
#include "base/SequenceMatch.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

namespace Galdrimon
{

namespace
{

// One code point as read from an iterator, or the end of its text.
struct TReading
{
    int codePoint;
    // A flag of its own, so that no code point value has to be reserved for the end.
    bool end;
};

TReading Read(MIter<int>& iter)
{
    int c = -1;
    if (iter.Next(c))
        return {-1, true};
    return {c, false};
}

// Two ends are equal whatever their code points; an end never equals a character.
bool Same(TReading a, TReading b)
{
    return a.end == b.end && (a.end || a.codePoint == b.codePoint);
}

// The result for the first differing pair (the end compares below every character).
int Decide(TReading b, TReading c, TStringMatchMethod method)
{
    const bool less = b.end || (!c.end && b.codePoint < c.codePoint);
    if (less)
        return b.end ? -1 : -2;
    if (!c.end)
        return 2;
    // Here the second text has ended and the first goes on: with KPrefix that is a match, so
    // "abcd" against "abc" gives 0 instead of 1.
    return method.HasAny(TStringMatchMethod::KPrefix) ? 0 : 1;
}

char16_t AsciiUpper(char16_t c)
{
    return c >= 'a' && c <= 'z' ? char16_t(c - 32) : c;
}

// The exact or the case-insensitive comparison with UTF-8 text: ASCII units are compared
// with the bytes directly, the rest through code-point iterators.
int CompareWithUtf8(const MString& text, const char* utf8, size_t n, bool ignoreCase)
{
    n = TextLength(utf8, n);
    const char16_t* units = text.Text();
    const size_t length = text.Length();
    size_t i = 0;
    size_t j = 0;
    // The loop stops at the first unit above 126. A byte of 128 or more needs no decoding here: it
    // exceeds the unit, so the result is -2.
    while (i < length && units[i] <= 126 && j < n)
    {
        char16_t unit = units[i];
        char16_t byte = uint8_t(utf8[j]);
        // Upper-casing both sides also fixes the order: 'a' (97) becomes 65 and so sorts before
        // '_' (95).
        if (ignoreCase)
        {
            unit = AsciiUpper(unit);
            byte = AsciiUpper(byte);
        }
        if (unit < byte)
            return -2;
        if (unit > byte)
            return 2;
        i++;
        j++;
    }
    const bool textEnded = i == length;
    const bool utf8Ended = j == n;
    // A null utf8 has length 0 and leaves here, before a pointer to it is handed to an iterator.
    if (textEnded || utf8Ended)
        return textEnded == utf8Ended ? 0 : (textEnded ? -1 : 1);
    // Both positions follow matched ASCII, so neither iterator starts inside a surrogate pair or a
    // UTF-8 sequence.
    TUtf16ToUtf32 first(units + i, length - i);
    TUtf8ToUtf32 second(utf8 + j, n - j);
    return CompareIterators(first, second, ignoreCase ? KStringMatchFoldCase : KStringMatchExact);
}

// The sliding-window edit distance is exact while the band of the distance stays inside the
// part of the window that is carried over (cells farther than the band hold 255).
constexpr int KWindow = 8;
constexpr int KSlide = 4;
// 8 - 4 - 1 = 3. With distance 4 the band would reach cell (1, 5) after a slide, whose swap test
// needs the row above row 0, which is gone by then.
constexpr int KMaxWindowDistance = KWindow - KSlide - 1;

// Tops the window up to 8 values, stored from index 1. A sequence of exactly 8 values is not yet
// marked ended, because its end shows up in the next call; ended is kept between calls so that the
// iterator is not read again past its end.
void FillWindow(MIter<int>& iter, int* values, int& count, bool& ended)
{
    while (!ended && count < KWindow)
    {
        int c;
        if (iter.Next(c))
            ended = true;
        else
            values[++count] = c;
    }
}

// Tests whether the edit distance is at most k, for k from 1 to KMaxWindowDistance, counting an
// insertion, deletion, replacement or swap of neighbours as 1. Cell d[i][j] is the distance
// between the texts up to a[i] and b[j]; sliding the table diagonally keeps memory constant for
// any text length.
bool FuzzyMatchInWindow(MIter<int>& first, MIter<int>& second, int k)
{
    constexpr int KLonger = KWindow + 1; // the window length of a sequence not yet ended
    int a[KWindow + 1];                  // 1-based, as the rows and columns of d
    int b[KWindow + 1];
    int countA = 0;
    int countB = 0;
    bool endA = false;
    bool endB = false;
    uint8_t d[KWindow + 1][KWindow + 1];
    // Row 0 and column 0 hold the cost of pure insertions or deletions. The 255 elsewhere lets
    // band edges read their outer neighbours as unreachable.
    for (int i = 0; i <= KWindow; i++)
        for (int j = 0; j <= KWindow; j++)
            d[i][j] = i == 0 ? uint8_t(j) : j == 0 ? uint8_t(i) : 255;

    for (bool firstWindow = true;; firstWindow = false)
    {
        FillWindow(first, a, countA, endA);
        FillWindow(second, b, countB, endB);
        const int dA = endA ? countA : KLonger;
        const int dB = endB ? countB : KLonger;
        const int rows = std::min(dA, KWindow);
        const int columns = std::min(dB, KWindow);
        for (int i = 1; i <= rows; i++)
        {
            for (int j = std::max(1, i - k); j <= std::min(columns, i + k); j++)
            {
                // Cells carried over from the previous window are final.
                if (!firstWindow && i <= KSlide && j <= KSlide)
                    continue;
                const int cost = a[i] != b[j];
                int v = std::min(d[i - 1][j - 1] + cost, std::min(d[i - 1][j], d[i][j - 1]) + 1);
                // A swap of neighbours: for "ab" and "ba", d[2][2] becomes d[0][0] + 1 = 1, where
                // the line above gives 2.
                if (i > 1 && j > 1 && a[i] == b[j - 1] && a[i - 1] == b[j])
                    v = std::min(v, d[i - 2][j - 2] + cost);
                // The cap matters because 255 + 1 would wrap to 0 in a byte and look like a
                // perfect match.
                d[i][j] = uint8_t(std::min(v, 255));
            }
        }
        // With one sequence empty, the distance is the length of the other. After a slide the
        // other still holds at least 4 values, more than k can be, so the answer is then false.
        if (dA == 0 || dB == 0)
            return k >= std::abs(dA - dB);
        // If the lengths differ by more than k, this cell lies outside the band and still holds
        // 255.
        if (endA && endB)
            return k >= d[dA][dB];

        // Every alignment leaves the window through its last row or its last column.
        bool open = false;
        for (int j = 0; j <= columns && !open; j++)
            open = d[rows][j] <= k;
        for (int i = 0; i <= rows && !open; i++)
            open = d[i][columns] <= k;
        if (!open)
            return false;

        // The last four values become the first four, matching the shift of the table below.
        for (int i = 1; i <= KWindow - KSlide; i++)
        {
            a[i] = a[i + KSlide];
            b[i] = b[i + KSlide];
        }
        countA = std::max(0, countA - KSlide);
        countB = std::max(0, countB - KSlide);
        // Ascending order is needed: old row 4 is the source of new row 0 and is overwritten later
        // in the same loop. Old d[8][8] ends up in d[4][4].
        for (int i = 0; i <= KWindow; i++)
            for (int j = 0; j <= KWindow; j++)
                d[i][j] = i <= KWindow - KSlide && j <= KWindow - KSlide ? d[i + KSlide][j + KSlide] : 255;
    }
}

std::vector<int> ReadAll(MIter<int>& iter)
{
    std::vector<int> values;
    int c;
    while (!iter.Next(c))
        values.push_back(c);
    return values;
}

// The same distance test for larger distances: the whole sequences in memory, a band of
// 2k + 1 cells a row, and three rows (on the stack for short sequences).
bool FuzzyMatchSequences(std::span<const int> a, std::span<const int> b, int k)
{
    const size_t n = a.size();
    const size_t m = b.size();
    const size_t band = size_t(k);
    // Each surplus value costs at least one insertion or deletion. This test also keeps the final
    // cell, previous[m], inside the band of the last row.
    if ((n > m ? n - m : m - n) > band)
        return false;
    // Values are capped here, as the result depends just on whether the distance exceeds k.
    const int none = k + 1; // any value above k
    constexpr size_t KStackRow = 64;
    int stackRows[3][KStackRow];
    std::vector<int> heapRows;
    int* before = stackRows[0];
    int* previous = stackRows[1];
    int* current = stackRows[2];
    // Rows have m + 1 cells because column 0 stands for the empty prefix; up to 63 values of b fit
    // on the stack.
    if (m + 1 > KStackRow)
    {
        heapRows.resize(3 * (m + 1));
        before = heapRows.data();
        previous = before + (m + 1);
        current = previous + (m + 1);
    }
    std::fill_n(before, m + 1, none);
    std::fill_n(previous, m + 1, none);
    std::fill_n(current, m + 1, none);
    for (size_t j = 0; j <= std::min(m, band); j++)
        previous[j] = int(j);
    for (size_t i = 1; i <= n; i++)
    {
        const size_t low = i > band ? i - band : 1;
        const size_t high = std::min(m, i + band);
        current[0] = i <= band ? int(i) : none;
        // The row buffer is reused and holds older values. This cell is read as the left neighbour
        // of the first band cell, so it must count as unreachable.
        if (low > 1)
            current[low - 1] = none;
        int rowMinimum = current[0];
        for (size_t j = low; j <= high; j++)
        {
            const int cost = a[i - 1] != b[j - 1];
            int v = std::min(previous[j - 1] + cost, std::min(previous[j], current[j - 1]) + 1);
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                v = std::min(v, before[j - 2] + cost);
            current[j] = std::min(v, none);
            rowMinimum = std::min(rowMinimum, current[j]);
        }
        // The band of the next row reaches one column further and reads this cell from above.
        if (high < m)
            current[high + 1] = none;
        // Costs do not fall from row to row, so once a whole row exceeds k the final cell must
        // too.
        if (rowMinimum > k)
            return false;
        // Rotates the rows: the current one becomes previous, and the oldest is overwritten next.
        // After the loop, previous is therefore row n, or the initial row when a is empty.
        std::swap(before, previous);
        std::swap(previous, current);
    }
    return previous[m] <= k;
}

bool FuzzyMatchInMemory(MIter<int>& first, MIter<int>& second, int k)
{
    const std::vector<int> a = ReadAll(first);
    const std::vector<int> b = ReadAll(second);
    return FuzzyMatchSequences(a, b, k);
}

// The caller must make sure that text has length units left. A '?' stands for one UTF-16 unit, so
// a surrogate pair needs two.
bool MatchesSegment(const char16_t* text, const char16_t* segment, size_t length)
{
    for (size_t i = 0; i < length; i++)
        if (segment[i] != '?' && segment[i] != text[i])
            return false;
    return true;
}

// Matches without backtracking. "a*b*c" on "axbxc" anchors "a", finds "b" at 2, sets position to 3
// and then checks "c" against the end.
bool WildMatchUnits(std::u16string_view text, std::u16string_view pattern)
{
    if (pattern.empty())
        return text.empty();
    size_t star = pattern.find(u'*');
    if (star == pattern.npos)
        return text.size() == pattern.size() && MatchesSegment(text.data(), pattern.data(), pattern.size());
    // The segment before the first '*' is anchored at the start.
    if (star > text.size() || !MatchesSegment(text.data(), pattern.data(), star))
        return false;
    size_t position = star;
    size_t segmentStart = star + 1;
    for (;;)
    {
        star = pattern.find(u'*', segmentStart);
        if (star == pattern.npos)
        {
            // The segment after the last '*' is anchored at the end.
            const size_t length = pattern.size() - segmentStart;
            if (length == 0)
                return true;
            // Keeps the last segment from overlapping what is already matched: "ab*ba" does not
            // match "aba", as one unit is left for two.
            if (text.size() - position < length)
                return false;
            return MatchesSegment(text.data() + text.size() - length, pattern.data() + segmentStart, length);
        }
        // Every other segment goes to its leftmost place after the previous one.
        const size_t length = star - segmentStart;
        // Adjacent stars give an empty segment, which takes no text.
        if (length)
        {
            size_t at = position;
            while (at + length <= text.size() && !MatchesSegment(text.data() + at, pattern.data() + segmentStart, length))
                at++;
            if (at + length > text.size())
                return false;
            position = at + length;
        }
        segmentStart = star + 1;
    }
}

// A pattern ending in '/' takes the name itself and whatever lies below it: "Walls/" matches
// "Walls" and "Walls/Inner" but not "Walls2".
bool LayerNameMatchUnits(std::u16string_view name, std::u16string_view pattern)
{
    if (pattern.empty() || pattern.back() != u'/')
        return WildMatchUnits(name, pattern);
    if (WildMatchUnits(name, pattern.substr(0, pattern.size() - 1)))
        return true;
    // Without a '*' the pattern is a plain prefix: compare in place rather than build the
    // wildcard text, since this runs for every object of every search.
    if (pattern.find(u'*') == pattern.npos)
        return name.size() >= pattern.size() && MatchesSegment(name.data(), pattern.data(), pattern.size());
    std::u16string prefix(pattern);
    prefix += u'*';
    return WildMatchUnits(name, prefix);
}

} // namespace

// With both flags everything but letters and digits is skipped; with KIgnoreSymbols alone, white
// space still counts.
bool TStringMatchMethod::Ignores(int c) const
{
    const bool symbols = m_flags & KIgnoreSymbols;
    const bool whiteSpace = m_flags & KIgnoreWhiteSpace;
    if (symbols && whiteSpace)
        return !IsLetterOrDigit(c);
    if (whiteSpace)
        return IsWhitespace(c);
    if (symbols)
        return !IsWhitespace(c) && !IsLetterOrDigit(c);
    return false;
}

int FoldAccent(int c)
{
    // The bounds keep the index between 0 and 0xBF.
    if (c >= 0xC0 && c <= 0x17F)
        return CharacterData::KAccentFold[c - 0xC0];
    return c;
}

TFoldingIterator::TFoldingIterator(MIter<int>& source, TStringMatchMethod method)
    : m_source(source), m_method(method), m_foldAccents(method.HasAny(TStringMatchMethod::KFoldAccents)),
      m_foldCase(method.HasAny(TStringMatchMethod::KFoldCase))
{
}

TResult TFoldingIterator::Next(int& codePoint)
{
    int c;
    // Skipping comes before folding, so Ignores sees the code point as it stands in the source.
    // Ignored code points before the end are consumed too.
    do
    {
        if (m_source.Next(c))
        {
            codePoint = -1;
            return KErrorEndOfData;
        }
    } while (m_method.Ignores(c));
    if (m_foldAccents)
        c = FoldAccent(c);
    // The lower-case mapping of the database is always a single code point.
    if (m_foldCase)
        c = ToLowerCase(c);
    codePoint = c;
    return KErrorNone;
}

// One Next may have consumed several source code points and their number is not kept. Code handed
// a folding iterator must therefore do without Back.
void TFoldingIterator::Back()
{
    throw TResult(KErrorUnimplemented);
}

// Both iterators must support Back when the method folds, ignores or is fuzzy; at the end of a
// text, Back just clears the end mark.
int CompareIterators(MIter<int>& first, MIter<int>& second, TStringMatchMethod method)
{
    TReading b;
    TReading c;
    for (;;)
    {
        b = Read(first);
        c = Read(second);
        if (!Same(b, c))
            break;
        if (b.end)
            return 0;
    }
    using M = TStringMatchMethod;
    if (!method.HasAny(M::KIgnoreSymbols, M::KFoldAccents, M::KFuzzy, M::KFoldCase, M::KIgnoreWhiteSpace))
        return Decide(b, c, method);

    // Read the differing code points again, now folded.
    first.Back();
    second.Back();
    TFoldingIterator foldedFirst(first, method);
    TFoldingIterator foldedSecond(second, method);
    // The allowance of 2 edits applies to what follows the common start. A mismatch gives 1 and
    // says nothing about order.
    if (method.HasAny(M::KFuzzy))
        return FuzzyMatch(foldedFirst, foldedSecond, 2) ? 0 : 1;
    for (;;)
    {
        b = Read(foldedFirst);
        c = Read(foldedSecond);
        if (!Same(b, c))
            return Decide(b, c, method);
        if (b.end)
            return 0;
    }
}

// Orders by UTF-16 units, while the overloads with a method order by code points: U+10000 begins
// with unit D800 and sorts before U+FFFF here, but after it there.
int Compare(const MString& text, const MString& other)
{
    const std::u16string_view a = text.View();
    const std::u16string_view b = other.View();
    const size_t common = std::min(a.size(), b.size());
    const auto [at, otherAt] = std::mismatch(a.begin(), a.begin() + common, b.begin());
    if (at != a.begin() + common)
        return *at < *otherAt ? -2 : 2;
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

int Compare(const MString& text, const MString& other, TStringMatchMethod method)
{
    TUtf16ToUtf32 first(text.Text(), text.Length());
    TUtf16ToUtf32 second(other.Text(), other.Length());
    return CompareIterators(first, second, method);
}

int Compare(const MString& text, const char16_t* units, size_t n, TStringMatchMethod method)
{
    if (!units)
        n = 0;
    TUtf16ToUtf32 first(text.Text(), text.Length());
    TUtf16ToUtf32 second(units, n);
    return CompareIterators(first, second, method);
}

int Compare(const MString& text, MIter<int>& other, TStringMatchMethod method)
{
    TUtf16ToUtf32 first(text.Text(), text.Length());
    return CompareIterators(first, other, method);
}

int Compare(const MString& text, const char* utf8, size_t n)
{
    return CompareWithUtf8(text, utf8, n, false);
}

int Compare(const MString& text, const char* utf8, size_t n, TStringMatchMethod method)
{
    if (method.Flags() == 0)
        return CompareWithUtf8(text, utf8, n, false);
    // Folding case alone can take the direct path; combined with another flag, such as KPrefix, it
    // needs the iterators.
    if (method.Flags() == TStringMatchMethod::KFoldCase)
        return CompareWithUtf8(text, utf8, n, true);
    TUtf16ToUtf32 first(text.Text(), text.Length());
    TUtf8ToUtf32 second(utf8 ? utf8 : "", TextLength(utf8, n));
    return CompareIterators(first, second, method);
}

int CompareIgnoringCase(const MString& text, const char* utf8, size_t n)
{
    return CompareWithUtf8(text, utf8, n, true);
}

bool EqualsIgnoringCase(const MString& text, const char* utf8)
{
    return CompareWithUtf8(text, utf8, KZeroTerminated, true) == 0;
}

bool operator==(const MString& text, const char* utf8)
{
    return CompareWithUtf8(text, utf8, KZeroTerminated, false) == 0;
}

bool FuzzyMatch(std::span<const int> first, std::span<const int> second, int maxDistance)
{
    if (maxDistance < 1)
        return std::ranges::equal(first, second);
    return FuzzyMatchSequences(first, second, maxDistance);
}

bool FuzzyMatch(MIter<int>& first, MIter<int>& second, int maxDistance)
{
    // Zero and negative distances both demand equality.
    if (maxDistance < 1)
        return CompareIterators(first, second, KStringMatchExact) == 0;
    if (maxDistance <= KMaxWindowDistance)
        return FuzzyMatchInWindow(first, second, maxDistance);
    return FuzzyMatchInMemory(first, second, maxDistance);
}

bool FuzzyMatchUtf8(const char* first, const char* second, int maxDistance)
{
    TUtf8ToUtf32 a(first ? first : "");
    TUtf8ToUtf32 b(second ? second : "");
    return FuzzyMatch(a, b, maxDistance);
}

// Offsets count UTF-16 units and end is exclusive. An empty pattern, or one whose characters are
// all ignored, is not found.
int64_t Find(const MString& text, const MString& pattern, TStringMatchMethod method, int64_t* end)
{
    if (end)
        *end = -1;
    if (pattern.Length() == 0)
        return -1;
    if (method.Flags() == 0 || method.Flags() == TStringMatchMethod::KPrefix)
    {
        const size_t at = text.View().find(pattern.View());
        if (at == std::u16string_view::npos)
            return -1;
        if (end)
            *end = int64_t(at + pattern.Length());
        return int64_t(at);
    }

    TUtf16ToUtf32 patternIter(pattern.Text(), pattern.Length());
    TFoldingIterator foldedPattern(patternIter, method);
    int firstCodePoint;
    if (foldedPattern.Next(firstCodePoint))
        return -1;
    // The first significant code point is matched in the outer loop, so comparing a candidate
    // resumes from here.
    const size_t patternRest = patternIter.Position();

    const char16_t* units = text.Text();
    const size_t length = text.Length();
    TUtf16ToUtf32 textIter(units, length);
    TFoldingIterator foldedText(textIter, method);
    for (;;)
    {
        // Taken before ignored characters are skipped, so these belong to the match. Ignoring
        // white space, "b" in "a b c" gives start 1 and end 4.
        const size_t start = textIter.Position();
        int c;
        if (foldedText.Next(c))
            return -1;
        if (c != firstCodePoint)
            continue;
        const size_t after = textIter.Position();
        // Separate iterators for each candidate leave textIter in place, so after a failure the
        // search goes on right behind the candidate's first character.
        TUtf16ToUtf32 restIter(units + after, length - after);
        TFoldingIterator rest(restIter, method);
        TUtf16ToUtf32 patternRestIter(pattern.Text() + patternRest, pattern.Length() - patternRest);
        TFoldingIterator restOfPattern(patternRestIter, method);
        for (;;)
        {
            const TReading s = Read(rest);
            const TReading p = Read(restOfPattern);
            if (p.end)
            {
                // The text has read one code point past the match (or its end): step back.
                restIter.Back();
                if (end)
                    *end = int64_t(after + restIter.Position());
                return int64_t(start);
            }
            if (s.end || s.codePoint != p.codePoint)
                break;
        }
    }
}

bool WildMatch(const MString& text, const MString& pattern)
{
    return WildMatchUnits(text.View(), pattern.View());
}

bool WildMatch(const MString& text, const char* utf8Pattern)
{
    // A null pattern becomes an empty one, which matches just an empty text.
    const CString pattern(utf8Pattern ? utf8Pattern : "");
    return WildMatch(text, pattern);
}

bool LayerNameMatch(const MString& name, const MString& pattern)
{
    return LayerNameMatchUnits(name.View(), pattern.View());
}

bool LayerNameMatch(const MString& name, const char* utf8Pattern)
{
    const CString pattern(utf8Pattern ? utf8Pattern : "");
    return LayerNameMatch(name, pattern);
}

} // namespace Galdrimon
