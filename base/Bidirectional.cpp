#include "base/Bidirectional.h"

#include "base/CharacterData.h"

#include <algorithm>
#include <vector>

namespace Galdrimon
{

namespace
{

// An array of a few elements inline, more on the heap: the common short label needs no
// allocation.
template <class T, size_t N>
class TSmallArray
{
public:
    TSmallArray() = default;
    TSmallArray(const TSmallArray&) = delete;
    TSmallArray& operator=(const TSmallArray&) = delete;

    void PushBack(const T& value)
    {
        if (OnHeap() || m_size == N)
        {
            MoveToHeap();
            m_heap.push_back(value);
            m_data = m_heap.data();
        }
        else
            m_inline[m_size] = value;
        m_size++;
    }
    void Resize(size_t n)
    {
        if (OnHeap() || n > N)
        {
            MoveToHeap();
            m_heap.resize(n);
            m_data = m_heap.empty() ? m_inline : m_heap.data();
        }
        m_size = n;
    }
    size_t Size() const { return m_size; }
    bool Empty() const { return m_size == 0; }
    T* Data() { return m_data; }
    T& operator[](size_t i) { return m_data[i]; }
    T& Back() { return m_data[m_size - 1]; }

private:
    // Once on the heap, the elements stay there: the heap vector then holds all of them.
    bool OnHeap() const { return !m_heap.empty(); }
    void MoveToHeap()
    {
        if (!OnHeap())
            m_heap.assign(m_inline, m_inline + m_size);
    }

    T m_inline[N];
    std::vector<T> m_heap;
    T* m_data = m_inline;
    size_t m_size = 0;
};

// A run of units of one bidirectional class (one class bit) at one level.
struct TBidiRun
{
    uint32_t count;
    uint32_t cls;
    int32_t level;
};

using TRuns = TSmallArray<TBidiRun, 8>;

constexpr char16_t KFirstMarker = 0xF000;
constexpr char16_t KLastMarker = 0xF0FF;
constexpr char16_t KNoMarker = 0xF0FF;
constexpr char16_t KRemovedUnit = 0xFFFF;

constexpr uint32_t KStrong = KBidiL | KBidiR | KBidiAL;
constexpr uint32_t KNeutral = KBidiB | KBidiS | KBidiWS | KBidiON;

bool IsMarker(char16_t u) { return u >= KFirstMarker && u <= KLastMarker; }

bool IsRightToLeftIndicator(char16_t u)
{
    return (u >= 0x05BE && u <= 0x0900) || u == 0x200F || u == 0x202B || u == 0x202E || u >= 0xFB1D;
}

// Style markers, when kept, are transparent to the resolution: as boundary neutrals they
// are removed with the explicit codes and put back afterwards from the marker array. As
// the strong left-to-right characters they would otherwise be, a marker inside a
// right-to-left phrase would split it and turn its words round.
uint32_t ClassOf(char16_t u, bool markers)
{
    if (markers && IsMarker(u))
        return KBidiBN;
    return BidiClass(u);
}

// The direction (L or R) of a level.
uint32_t DirectionOfLevel(int32_t level) { return (level & 1) ? KBidiR : KBidiL; }

// The direction of a resolved class next to neutrals: numbers count as right to left.
uint32_t NeutralContext(uint32_t cls) { return cls == KBidiL ? KBidiL : KBidiR; }

// Removes the units (and marker entries) equal to KRemovedUnit from [start, end) of the
// text; returns the new end.
size_t CompactRemoved(char16_t* units, char16_t* marks, size_t length)
{
    size_t write = 0;
    for (size_t read = 0; read < length; read++)
    {
        if (units[read] == KRemovedUnit)
            continue;
        if (marks)
            marks[write] = marks[read];
        units[write++] = units[read];
    }
    return write;
}

// Weak and neutral types and implicit levels of one level run: runs [a, b) at one level.
void ResolveLevelRun(TRuns& runs, size_t a, size_t b, int32_t paragraphLevel)
{
    const int32_t level = runs[a].level;
    const int32_t before = a > 0 ? runs[a - 1].level : paragraphLevel;
    const int32_t after = b < runs.Size() ? runs[b].level : paragraphLevel;
    const uint32_t sor = DirectionOfLevel(std::max(level, before));
    const uint32_t eor = DirectionOfLevel(std::max(level, after));

    // Non-spacing marks take the class of what they follow.
    for (size_t k = a; k < b; k++)
        if (runs[k].cls == KBidiNSM)
            runs[k].cls = k == a ? sor : runs[k - 1].cls;

    // European numbers after Arabic letters are Arabic numbers; Arabic letters are R.
    uint32_t lastStrong = sor;
    for (size_t k = a; k < b; k++)
    {
        const uint32_t cls = runs[k].cls;
        if (cls & KStrong)
            lastStrong = cls;
        else if (cls == KBidiEN && lastStrong == KBidiAL)
            runs[k].cls = KBidiAN;
        if (cls == KBidiAL)
            runs[k].cls = KBidiR;
    }

    // A single separator between two numbers of one kind joins them.
    for (size_t k = a + 1; k + 1 < b; k++)
    {
        const uint32_t cls = runs[k].cls;
        if (!(cls & (KBidiES | KBidiCS)) || runs[k].count != 1)
            continue;
        const uint32_t prev = runs[k - 1].cls, next = runs[k + 1].cls;
        if (prev == KBidiEN && next == KBidiEN)
            runs[k].cls = KBidiEN;
        else if (cls == KBidiCS && prev == KBidiAN && next == KBidiAN)
            runs[k].cls = KBidiAN;
    }

    // Terminators next to a European number belong to it.
    for (size_t k = a; k < b;)
    {
        if (runs[k].cls != KBidiET)
        {
            k++;
            continue;
        }
        size_t end = k;
        while (end < b && runs[end].cls == KBidiET)
            end++;
        const bool number = (k > a && runs[k - 1].cls == KBidiEN) || (end < b && runs[end].cls == KBidiEN);
        for (size_t m = k; m < end; m++)
            runs[m].cls = number ? KBidiEN : KBidiON;
        k = end;
    }
    for (size_t k = a; k < b; k++)
        if (runs[k].cls & (KBidiES | KBidiCS | KBidiET))
            runs[k].cls = KBidiON;

    // European numbers after left-to-right text are left to right.
    lastStrong = sor;
    for (size_t k = a; k < b; k++)
    {
        const uint32_t cls = runs[k].cls;
        if (cls & (KBidiL | KBidiR))
            lastStrong = cls;
        else if (cls == KBidiEN && lastStrong == KBidiL)
            runs[k].cls = KBidiL;
    }

    // Neutrals take the direction around them when both sides agree, else the embedding's.
    for (size_t k = a; k < b;)
    {
        if (!(runs[k].cls & KNeutral))
        {
            k++;
            continue;
        }
        size_t end = k;
        while (end < b && (runs[end].cls & KNeutral))
            end++;
        const uint32_t left = k == a ? sor : NeutralContext(runs[k - 1].cls);
        const uint32_t right = end == b ? eor : NeutralContext(runs[end].cls);
        const uint32_t direction = left == right ? left : DirectionOfLevel(level);
        for (size_t m = k; m < end; m++)
            runs[m].cls = direction;
        k = end;
    }

    // Implicit levels.
    for (size_t k = a; k < b; k++)
    {
        const uint32_t cls = runs[k].cls;
        if (!(level & 1))
        {
            if (cls == KBidiR)
                runs[k].level = level + 1;
            else if (cls & (KBidiAN | KBidiEN))
                runs[k].level = level + 2;
        }
        else if (cls & (KBidiL | KBidiEN | KBidiAN))
            runs[k].level = level + 1;
    }
}

// Shapes and mirrors the runs in display order and removes the units dropped by
// ligatures; returns the new length.
size_t FinishRuns(char16_t* units, char16_t* marks, size_t length, TRuns& runs, bool arabic)
{
    size_t removed = 0;
    size_t start = 0;
    for (size_t k = 0; k < runs.Size();)
    {
        // Adjacent runs at one level are one stretch of text in display order: shaping
        // them together lets letters join across harakat, which form runs of their own.
        size_t end = k;
        size_t stretchLength = 0;
        while (end < runs.Size() && runs[end].level == runs[k].level)
            stretchLength += runs[end++].count;
        if (arabic && stretchLength > 1)
            removed += ShapeArabic(units + start, stretchLength);
        if (runs[k].level & 1)
            for (size_t i = start; i < start + stretchLength; i++)
                if (units[i] != KRemovedUnit)
                    units[i] = char16_t(MirrorChar(units[i]));
        start += stretchLength;
        k = end;
    }
    return removed ? CompactRemoved(units, marks, length) : length;
}

// Resolution and reordering of the units (and marker entries, when given) in place;
// returns the new length.
size_t Resolve(char16_t* units, char16_t* marks, size_t length, TBidiDirection direction, TBidiState& state,
               bool newParagraph)
{
    const bool markers = marks != nullptr;
    TRuns runs;
    bool arabic = false;
    for (size_t i = 0; i < length; i++)
    {
        uint32_t cls = ClassOf(units[i], markers);
        // One space between two letters of the same direction stays in their run.
        if (cls == KBidiWS && i > 0 && i + 1 < length)
        {
            const uint32_t prev = ClassOf(units[i - 1], markers);
            if ((prev & KStrong) && prev == ClassOf(units[i + 1], markers))
                cls = prev;
        }
        if (cls == KBidiAL)
            arabic = true;
        if (!runs.Empty() && runs.Back().cls == cls && !(cls & (KBidiCS | KBidiES)))
            runs.Back().count++;
        else
            runs.PushBack(TBidiRun{1, cls, 0});
    }
    if (runs.Empty())
        return length;

    // One run of one direction outside any embedding: nothing to resolve.
    if (runs.Size() == 1 && state.depth == 0 && state.stack[0].override == 0)
    {
        const uint32_t cls = runs[0].cls;
        if (cls & (KBidiL | KBidiLRE | KBidiLRO))
            return length;
        if (cls & (KBidiR | KBidiAL | KBidiRLE | KBidiRLO))
        {
            ReverseUnits(units, length);
            if (marks)
                ReverseUnits(marks, length);
            if (newParagraph)
                state.stack[0].level = 1;
            runs[0].level = 1;
            return FinishRuns(units, marks, length, runs, arabic);
        }
    }

    if (newParagraph)
    {
        int32_t level = direction == KBidiDirectionAutoRightToLeft || direction == KBidiDirectionRightToLeft ? 1 : 0;
        if (direction == KBidiDirectionAutoLeftToRight || direction == KBidiDirectionAutoRightToLeft)
            for (size_t k = 0; k < runs.Size(); k++)
            {
                const uint32_t cls = runs[k].cls;
                if (cls & (KBidiL | KBidiLRE | KBidiLRO))
                {
                    level = 0;
                    break;
                }
                if (cls & (KBidiR | KBidiAL | KBidiRLE | KBidiRLO))
                {
                    level = 1;
                    break;
                }
            }
        state.stack[0].level = uint8_t(level);
    }
    const int32_t paragraphLevel = state.stack[0].level;

    // Explicit levels; explicit codes and boundary neutrals are then removed.
    size_t write = 0, read = 0, runWrite = 0;
    for (size_t k = 0; k < runs.Size(); k++)
    {
        TBidiRun run = runs[k];
        const size_t runStart = read;
        read += run.count;
        if (run.cls & (KBidiLRE | KBidiRLE | KBidiLRO | KBidiRLO))
        {
            for (uint32_t i = 0; i < run.count; i++)
            {
                const int32_t current = state.stack[state.depth].level;
                const int32_t next = (run.cls & (KBidiLRE | KBidiLRO)) ? (current + 2) & ~1 : (current + 1) | 1;
                if (next > TBidiState::KMaxLevel || state.depth >= TBidiState::KMaxDepth)
                    continue;
                state.depth++;
                state.stack[state.depth].level = uint8_t(next);
                state.stack[state.depth].override =
                    run.cls == KBidiLRO ? 1 : run.cls == KBidiRLO ? 2 : 0;
            }
            continue;
        }
        if (run.cls == KBidiPDF)
        {
            for (uint32_t i = 0; i < run.count && state.depth > 0; i++)
                state.depth--;
            continue;
        }
        if (run.cls == KBidiBN)
            continue;
        const TBidiEmbedding& top = state.stack[state.depth];
        run.level = top.level;
        if (top.override == 1)
            run.cls = KBidiL;
        else if (top.override == 2)
            run.cls = KBidiR;
        if (write != runStart)
        {
            std::copy(units + runStart, units + read, units + write);
            if (marks)
                std::copy(marks + runStart, marks + read, marks + write);
        }
        write += run.count;
        runs[runWrite++] = run;
    }
    length = write;
    runs.Resize(runWrite);

    // Weak and neutral types and implicit levels, one level run at a time.
    for (size_t a = 0; a < runs.Size();)
    {
        size_t b = a + 1;
        while (b < runs.Size() && runs[b].level == runs[a].level)
            b++;
        ResolveLevelRun(runs, a, b, paragraphLevel);
        a = b;
    }

    // From the highest level down to the lowest odd one, every stretch at that level or
    // above is turned round.
    int32_t highest = 0, lowestOdd = TBidiState::KMaxLevel + 2;
    for (size_t k = 0; k < runs.Size(); k++)
    {
        highest = std::max(highest, runs[k].level);
        if (runs[k].level & 1)
            lowestOdd = std::min(lowestOdd, runs[k].level);
    }
    for (int32_t level = highest; level >= lowestOdd; level--)
    {
        size_t start = 0;
        for (size_t k = 0; k < runs.Size();)
        {
            if (runs[k].level < level)
            {
                start += runs[k++].count;
                continue;
            }
            size_t end = k, count = 0;
            while (end < runs.Size() && runs[end].level >= level)
                count += runs[end++].count;
            ReverseUnits(units + start, count);
            if (marks)
                ReverseUnits(marks + start, count);
            std::reverse(runs.Data() + k, runs.Data() + end);
            start += count;
            k = end;
        }
    }
    return FinishRuns(units, marks, length, runs, arabic);
}

// The presentation forms (initial, medial, final) of U+0622 to U+06D3; 0 where a form does
// not exist.
struct TArabicForms
{
    char16_t initial, medial, final;
};

constexpr char16_t KFirstArabicLetter = 0x0622;
constexpr char16_t KLastArabicLetter = 0x06D3;

constexpr TArabicForms KArabicForms[KLastArabicLetter - KFirstArabicLetter + 1] = {
    {0, 0, 0xFE82}, {0, 0, 0xFE84}, {0, 0, 0xFE86}, {0, 0, 0xFE88},
    {0xFE8B, 0xFE8C, 0xFE8A}, {0, 0, 0xFE8E}, {0xFE91, 0xFE92, 0xFE90}, {0, 0, 0xFE94},
    {0xFE97, 0xFE98, 0xFE96}, {0xFE9B, 0xFE9C, 0xFE9A}, {0xFE9F, 0xFEA0, 0xFE9E}, {0xFEA3, 0xFEA4, 0xFEA2},
    {0xFEA7, 0xFEA8, 0xFEA6}, {0, 0, 0xFEAA}, {0, 0, 0xFEAC}, {0, 0, 0xFEAE},
    {0, 0, 0xFEB0}, {0xFEB3, 0xFEB4, 0xFEB2}, {0xFEB7, 0xFEB8, 0xFEB6}, {0xFEBB, 0xFEBC, 0xFEBA},
    {0xFEBF, 0xFEC0, 0xFEBE}, {0xFEC3, 0xFEC4, 0xFEC2}, {0xFEC7, 0xFEC8, 0xFEC6}, {0xFECB, 0xFECC, 0xFECA},
    {0xFECF, 0xFED0, 0xFECE}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0xFED3, 0xFED4, 0xFED2},
    {0xFED7, 0xFED8, 0xFED6}, {0xFEDB, 0xFEDC, 0xFEDA}, {0xFEDF, 0xFEE0, 0xFEDE}, {0xFEE3, 0xFEE4, 0xFEE2},
    {0xFEE7, 0xFEE8, 0xFEE6}, {0xFEEB, 0xFEEC, 0xFEEA}, {0, 0, 0xFEEE}, {0xFBE8, 0xFBE9, 0xFEF0},
    {0xFEF3, 0xFEF4, 0xFEF2}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0xFB51},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0xFB68, 0xFB69, 0xFB67},
    {0xFB60, 0xFB61, 0xFB5F}, {0xFB54, 0xFB55, 0xFB53}, {0, 0, 0}, {0, 0, 0},
    {0xFB58, 0xFB59, 0xFB57}, {0xFB64, 0xFB65, 0xFB63}, {0xFB5C, 0xFB5D, 0xFB5B}, {0, 0, 0},
    {0, 0, 0}, {0xFB78, 0xFB79, 0xFB77}, {0xFB74, 0xFB75, 0xFB73}, {0, 0, 0},
    {0xFB7C, 0xFB7D, 0xFB7B}, {0xFB80, 0xFB81, 0xFB7F}, {0, 0, 0xFB89}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0xFB85}, {0, 0, 0xFB83},
    {0, 0, 0xFB87}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0xFB8D},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0xFB8B}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0xFB6C, 0xFB6D, 0xFB6B}, {0, 0, 0},
    {0xFB70, 0xFB71, 0xFB6F}, {0, 0, 0}, {0, 0, 0}, {0xFB90, 0xFB91, 0xFB8F},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0xFBD5, 0xFBD6, 0xFBD4},
    {0, 0, 0}, {0xFB94, 0xFB95, 0xFB93}, {0, 0, 0}, {0xFB9C, 0xFB9D, 0xFB9B},
    {0, 0, 0}, {0xFB98, 0xFB99, 0xFB97}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0},
    {0, 0, 0xFB9F}, {0xFBA2, 0xFBA3, 0xFBA1}, {0, 0, 0}, {0, 0, 0},
    {0xFBAC, 0xFBAD, 0xFBAB}, {0, 0, 0}, {0, 0, 0xFBA5}, {0xFBA8, 0xFBA9, 0xFBA7},
    {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0xFBE1},
    {0, 0, 0xFBDA}, {0, 0, 0xFBD8}, {0, 0, 0xFBDC}, {0, 0, 0xFBE3},
    {0, 0, 0}, {0, 0, 0xFBDF}, {0xFBFE, 0xFBFF, 0xFBFD}, {0, 0, 0},
    {0, 0, 0}, {0, 0, 0}, {0xFBE6, 0xFBE7, 0xFBE5}, {0, 0, 0},
    {0, 0, 0xFBAF}, {0, 0, 0xFBB1},
};

bool IsHaraka(char16_t u) { return u >= 0x064B && u <= 0x0655; }

bool IsLamAlefLigature(char16_t u) { return u == 0xFEF5 || u == 0xFEF7 || u == 0xFEF9 || u == 0xFEFB; }

// The forms of a letter (or of a lam-alef ligature); null for anything else.
bool FormsOf(char16_t u, TArabicForms& forms)
{
    if (u == 0x0640) // tatweel joins on both sides and keeps its shape
    {
        forms = {u, u, u};
        return true;
    }
    if (IsLamAlefLigature(u))
    {
        forms = {0, 0, char16_t(u + 1)};
        return true;
    }
    if (u < KFirstArabicLetter || u > KLastArabicLetter || IsHaraka(u))
        return false;
    forms = KArabicForms[u - KFirstArabicLetter];
    return true;
}

bool JoinsToLeft(const TArabicForms& forms) { return forms.medial || forms.initial; }
bool JoinsToRight(const TArabicForms& forms) { return forms.medial || forms.final; }

// Units passed over when looking for a letter's neighbour.
bool IsTransparent(char16_t u) { return IsHaraka(u) || u == KRemovedUnit; }

} // namespace

void ResetBidiState(TBidiState& state)
{
    state.stack[0] = TBidiEmbedding{};
    state.depth = 0;
}

size_t ShapeArabic(char16_t* units, size_t n)
{
    if (!units)
        return 0;
    size_t removed = 0;
    // Lam-alef: in display order the lam (read first) stands to the right of its alef.
    for (size_t i = 0; i < n; i++)
    {
        const char16_t alef = units[i];
        if (alef != 0x0622 && alef != 0x0623 && alef != 0x0625 && alef != 0x0627)
            continue;
        size_t j = i + 1;
        while (j < n && IsHaraka(units[j]))
            j++;
        if (j >= n || units[j] != 0x0644)
            continue;
        units[j] = alef == 0x0622 ? 0xFEF5 : alef == 0x0623 ? 0xFEF7 : alef == 0x0625 ? 0xFEF9 : 0xFEFB;
        units[i] = KRemovedUnit;
        removed++;
    }

    // Joining forms. The left neighbour has already been replaced when a letter is
    // reached, so its original is carried along.
    bool haveLeft = false;
    TArabicForms left{};
    for (size_t i = 0; i < n; i++)
    {
        const char16_t u = units[i];
        if (IsTransparent(u))
            continue;
        TArabicForms forms;
        if (!FormsOf(u, forms))
        {
            haveLeft = false;
            continue;
        }
        size_t j = i + 1;
        while (j < n && IsTransparent(units[j]))
            j++;
        TArabicForms right;
        const bool rightJoins = j < n && FormsOf(units[j], right) && JoinsToLeft(right);
        char16_t form = 0;
        if (haveLeft && JoinsToRight(left))
            form = rightJoins ? (forms.medial ? forms.medial : forms.final) : forms.initial;
        else if (rightJoins)
            form = forms.final;
        if (form)
            units[i] = form;
        haveLeft = true;
        left = forms;
    }
    return removed;
}

void ReorderBidirectional(MString& text, TBidiDirection direction, TBidiState* state, bool newParagraph,
                          bool keepMarkers)
{
    char16_t* units = text.WritableText();
    if (!text.IsWritable() || (!units && text.Length()))
        throw TResult(KErrorTextUnmodifiable);
    const size_t length = text.Length();
    bool rightToLeft = false;
    bool markers = false;
    for (size_t i = 0; i < length && !(rightToLeft && (markers || !keepMarkers)); i++)
    {
        if (IsRightToLeftIndicator(units[i]))
            rightToLeft = true;
        if (keepMarkers && IsMarker(units[i]))
            markers = true;
    }
    if (!rightToLeft)
        return;

    TBidiState localState;
    if (!state)
    {
        state = &localState;
        newParagraph = true;
    }
    if (newParagraph)
        ResetBidiState(*state);

    TSmallArray<char16_t, 64> marks;
    if (markers)
    {
        marks.Resize(length);
        char16_t current = KNoMarker;
        for (size_t i = 0; i < length; i++)
        {
            if (IsMarker(units[i]))
                current = units[i];
            marks[i] = current;
        }
    }

    const size_t newLength = Resolve(units, markers ? marks.Data() : nullptr, length, direction, *state, newParagraph);
    if (!markers)
    {
        if (newLength != length)
        {
            text.SetLength(newLength);
            if (text.Length() != newLength)
                throw TResult(KErrorTextTruncated);
        }
        return;
    }

    // Each change of marker is written in front of the first unit it governs. (The string
    // may move its units when its length is set, so they are read before.)
    TSmallArray<char16_t, 128> rebuilt;
    char16_t previous = KNoMarker;
    for (size_t i = 0; i < newLength; i++)
    {
        if (IsMarker(units[i]))
            continue;
        if (marks[i] != previous)
            rebuilt.PushBack(marks[i]);
        previous = marks[i];
        rebuilt.PushBack(units[i]);
    }
    text.SetLength(rebuilt.Size());
    if (text.Length() != rebuilt.Size())
        throw TResult(KErrorTextTruncated);
    std::copy(rebuilt.Data(), rebuilt.Data() + rebuilt.Size(), text.WritableText());
}

} // namespace Galdrimon
