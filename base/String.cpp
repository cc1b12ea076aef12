/*
 * Carries out the edits, comparisons and conversions of MString and the storage handling of
 * CString. Most edits first settle their input (a zero-terminated count, 8-bit text, code points
 * from an iterator) and then lead to the Replace that takes UTF-16 units; Set and Trim can also
 * write the storage themselves. Long 8-bit or iterated input arrives in pieces: the first replaces
 * the range, later ones are inserted behind it. SetLength may move the storage, so a pointer from
 * WritableText must be fetched again after it.
 */
#include "base/String.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

namespace Galdrimon
{

namespace
{

bool IsTrimSpace(char16_t c)
{
    return c == 9 || c == 10 || c == 13 || c == 32;
}

bool IsTrimMarker(char16_t c)
{
    return c >= 0xF000 && c <= 0xF200;
}

} // namespace

// ---- MString editing ----

void MString::Replace(size_t start, size_t end, const char16_t* units, size_t n)
{
    if (!IsWritable())
        return;
    // The arithmetic below needs the real count, so the zero-terminated form (-1) is resolved
    // before n is used.
    n = TextLength(units, n);
    const size_t length = m_length;
    if (n && units >= Text() && units < Text() + length)
    {
        // The new units lie inside this string and would move under the edit.
        const std::u16string copy(units, n);
        // The copy lies outside this string, so the second call passes the test above and performs
        // the edit.
        Replace(start, end, copy.data(), n);
        return;
    }
    // Positions out of range are pulled in, not refused: with length 5, start 9 and end 2 both
    // become 5, which turns the edit into an append.
    start = std::min(start, length);
    end = std::clamp(end, start, length);
    const size_t removed = end - start;
    const size_t tail = length - end;

    if (n < removed)
    {
        // Shrinking: close the gap before the length changes (the storage may move).
        char16_t* text = WritableText();
        if (tail)
            std::memmove(text + start + n, text + end, tail * sizeof(char16_t));
        if (n)
            std::memcpy(text + start, units, n * sizeof(char16_t));
        SetLength(length - (removed - n));
        return;
    }

    // n is at least removed here, so the subtraction cannot wrap. With equal counts the length
    // stays, and so does the storage.
    const size_t grown = length + (n - removed);
    if (grown != length)
        SetLength(grown);
    // A fixed-capacity string keeps its whole tail and cuts the inserted units instead.
    size_t inserted = n;
    if (m_length < grown)
    {
        // Room is what the kept units leave free. With capacity 8 and length 6, replacing one unit
        // by five would give 10; SetLength stops at 8, five units are kept, so three of the new
        // ones go in.
        const size_t room = m_length > length - removed ? m_length - (length - removed) : 0;
        inserted = std::min(n, room);
        if (m_length != length - removed + inserted)
            SetLength(length - removed + inserted);
    }
    // Fetched only now because SetLength may have moved the units to another buffer. The tail must
    // move before the new units are written, as they may cover its old place.
    char16_t* text = WritableText();
    if (tail && inserted != removed)
        std::memmove(text + start + inserted, text + end, tail * sizeof(char16_t));
    if (inserted)
        std::memmove(text + start, units, inserted * sizeof(char16_t));
}

void MString::Replace(size_t start, size_t end, const MString& text)
{
    Replace(start, end, text.Text(), text.Length());
}

void MString::Set(const MString& other)
{
    if (&other != this)
        Set(other.Text(), other.Length());
}

void MString::Set(const char16_t* units, size_t n)
{
    if (!IsWritable())
        return;
    n = TextLength(units, n);
    // The units may lie inside this string, where a growing CString would free them.
    if (n && units >= Text() && units < Text() + m_length)
    {
        Replace(0, m_length, units, n);
        return;
    }
    // A fixed-capacity string may accept fewer than n units, so the copy goes by the m_length that
    // results, not by n.
    SetLength(n);
    if (m_length)
        std::memcpy(WritableText(), units, m_length * sizeof(char16_t));
}

void MString::SetUtf8(const char* bytes, size_t n)
{
    if (!IsWritable())
        return;
    // The bytes are decoded completely before the string is touched, so the final number of units
    // is known and the length is set once.
    TUtf8ToUtf16Buffer buffer(bytes, n);
    Set(buffer.Text(), buffer.Length());
}

void MString::Replace(size_t start, size_t end, const char* bytes, size_t n, int codePage)
{
    if (!IsWritable())
        return;
    n = TextLength(bytes, n);
    if (n == 0)
    {
        Replace(start, end, u"", 0);
        return;
    }
    if (IsSupportedCodePage(codePage))
    {
        ReplaceFromCodePage(start, end, bytes, n, codePage);
        return;
    }
    if (codePage != 0)
        return;

    // UTF-8: a leading run of ASCII is copied directly; the rest goes through the decoder.
    constexpr size_t KDirectBytes = 128;
    char16_t direct[KDirectBytes];
    size_t count = 0;
    while (count < n && count < KDirectBytes && uint8_t(bytes[count]) < 0x80)
    {
        direct[count] = char16_t(uint8_t(bytes[count]));
        count++;
    }
    // The second Replace below computes its position from start, so start has to be clamped here
    // too; the first call clamps only its own copy.
    start = std::min(start, m_length);
    // Runs even when count is 0, because this call removes the old range. For "ab" followed by a
    // two-byte character it writes "ab", and the decoder then inserts one unit at start + 2.
    Replace(start, end, direct, count);
    if (count < n)
    {
        TUtf8ToUtf32 iter(bytes + count, n - count);
        Replace(start + count, start + count, iter);
    }
}

void MString::ReplaceFromCodePage(size_t start, size_t end, const char* bytes, size_t n, int codePage)
{
    if (!IsWritable() || !IsSupportedCodePage(codePage))
        return;
    n = TextLength(bytes, n);
    // Converted in chunks: the first replaces the range, the others insert after it.
    constexpr size_t KChunk = 256;
    char16_t units[KChunk];
    start = std::min(start, m_length);
    size_t done = 0;
    // The body runs once even for n = 0, so that empty input still deletes the range.
    do
    {
        const size_t count = std::min(KChunk, n - done);
        // The result needs no check: the code page was tested on entry, and that is the only
        // ground on which the conversion refuses.
        for (size_t i = 0; i < count; i++)
            CodePageToUnit(codePage, uint8_t(bytes[done + i]), units[i]);
        // 600 bytes go in as 256, 256 and 88 units, at start, start + 256 and start + 512. Once a
        // fixed-capacity string is full, later chunks find no room and add nothing.
        Replace(start + done, done ? start + done : end, units, count);
        done += count;
    } while (done < n);
}

TResult MString::Replace(size_t start, size_t end, MIter<int>& iter, size_t maxCodePoints)
{
    if (!IsWritable())
        return KErrorNone;
    // Code points are gathered into runs that are written out with the core Replace; the
    // first run replaces [start, end), each later one is inserted after the previous one.
    constexpr size_t KRunUnits = 128;
    char16_t run[KRunUnits];
    size_t count = 0;
    bool written = false;
    size_t insertAt = std::min(start, m_length);
    auto flush = [&] {
        if (written)
            Replace(insertAt, insertAt, run, count);
        else
            Replace(start, end, run, count);
        written = true;
        insertAt += count;
        count = 0;
    };
    while (maxCodePoints != 0)
    {
        int codePoint;
        const TResult result = iter.Next(codePoint);
        if (result)
        {
            if (result.Code() == KErrorEndOfData)
                break;
            // Runs already flushed stay in the string. If none was flushed yet, the string is
            // still as it was before the call.
            return result;
        }
        if (maxCodePoints != size_t(-1))
            maxCodePoints--;
        // U+1F600 less 0x10000 is 0xF600: the upper ten bits, 0x3D, give 0xD83D and the lower ten,
        // 0x200, give 0xDE00.
        if (codePoint >= 0x10000 && codePoint <= 0x10FFFF)
        {
            const uint32_t c = uint32_t(codePoint) - 0x10000;
            run[count++] = char16_t(0xD800 + (c >> 10));
            run[count++] = char16_t(0xDC00 + (c & 0x3FF));
        }
        else
            run[count++] = codePoint >= 0 && codePoint <= 0xFFFF ? char16_t(codePoint) : char16_t(0xFFFF);
        // One code point can add two units, so a run is written out unless two places are free: at
        // most 126 units are held when the next one is read.
        if (count >= KRunUnits - 1)
            flush();
    }
    // Needed even with nothing gathered: an iterator without code points, or a maxCodePoints of 0,
    // still has to delete the range.
    flush();
    return KErrorNone;
}

void MString::Append(const MString& other)
{
    Replace(m_length, m_length, other);
}

void MString::Append(char16_t unit)
{
    // unit is a by-value parameter, so its address lies outside the string's storage even when the
    // caller passed one of its own units.
    Replace(m_length, m_length, &unit, 1);
}

void MString::Append(const char16_t* units, size_t n)
{
    Replace(m_length, m_length, units, n);
}

void MString::AppendUtf8(std::string& utf8)
{
    Replace(m_length, m_length, utf8.data(), utf8.size(), 0);
    // The argument is emptied even when this string is not writable and took nothing.
    utf8.clear();
}

void MString::AppendUtf8(const char* bytes, size_t n)
{
    Replace(m_length, m_length, bytes, n, 0);
}

void MString::DeletePrefix(const MString& s)
{
    const size_t n = s.Length();
    if (!IsWritable() || n > m_length || n == 0)
        return;
    // The length test above keeps the comparison inside this string. s may be a view of this very
    // text, as it is not used after the edit begins.
    if (std::memcmp(Text(), s.Text(), n * sizeof(char16_t)) == 0)
        Replace(0, n, u"", 0);
}

void MString::DeleteSuffix(const MString& s)
{
    const size_t n = s.Length();
    if (!IsWritable() || n > m_length || n == 0)
        return;
    if (std::memcmp(Text() + m_length - n, s.Text(), n * sizeof(char16_t)) == 0)
        Replace(m_length - n, m_length, u"", 0);
}

// Works in place without allocating. For space, 0xF001, space, "a b", 0xF002, space, the content
// spans positions 3 to 6 and the result is 0xF001, "a b", 0xF002. If there is no content, the
// leading part covers the whole text and its markers alone remain.
void MString::Trim()
{
    if (!IsWritable() || m_length == 0)
        return;
    char16_t* text = WritableText();
    const size_t length = m_length;
    size_t first = 0;
    while (first < length && (IsTrimSpace(text[first]) || IsTrimMarker(text[first])))
        first++;
    size_t last = length;
    while (last > first && (IsTrimSpace(text[last - 1]) || IsTrimMarker(text[last - 1])))
        last--;

    // Compact in place: leading markers, the content, then trailing markers.
    size_t out = 0;
    // out never runs ahead of i, so a marker is read before its place can be overwritten; the loop
    // over the trailing part relies on the same.
    for (size_t i = 0; i < first; i++)
        if (IsTrimMarker(text[i]))
            text[out++] = text[i];
    if (out != first)
        std::memmove(text + out, text + first, (last - first) * sizeof(char16_t));
    out += last - first;
    for (size_t i = last; i < length; i++)
        if (IsTrimMarker(text[i]))
            text[out++] = text[i];
    if (out != length)
        SetLength(out);
}

TText MString::First(size_t n) const
{
    return TText(Text(), std::min(n, m_length));
}

TText MString::Last(size_t n) const
{
    n = std::min(n, m_length);
    return TText(Text() ? Text() + (m_length - n) : nullptr, n);
}

std::u16string MString::ToUtf16String() const
{
    return m_length ? std::u16string(Text(), m_length) : std::u16string();
}

std::string MString::ToUtf8() const
{
    return Utf16ToUtf8(Text(), m_length);
}

namespace
{

// Calls f(codePoint) for each code point of UTF-16 units, as TUtf16ToUtf32 delivers them,
// without going through the virtual iterator.
template <class F>
void ForEachCodePoint(const char16_t* units, size_t n, F&& f)
{
    for (size_t i = 0; i < n; i++)
    {
        const char16_t unit = units[i];
        // A high surrogate joins only with a low one directly after it; any other surrogate is
        // passed on alone as its own value.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < n && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF)
        {
            f((unit - 0xD800) * 0x400 + (units[i + 1] - 0xDC00) + 0x10000);
            i++;
        }
        else
            f(int(unit));
    }
}

} // namespace

std::string Utf16ToUtf8(const char16_t* units, size_t n)
{
    n = TextLength(units, n);
    // Counted first so that the result is allocated once.
    size_t bytes = 0;
    // Utf8Length and EncodeUtf8 must agree for each value, or the second pass would write more or
    // less than was allocated. U+00E9 and U+20AC count 2 + 3 = 5 bytes.
    ForEachCodePoint(units, n, [&](int c) { bytes += Utf8Length(c); });
    std::string result(bytes, '\0');
    char* out = result.data();
    ForEachCodePoint(units, n, [&](int c) { out += EncodeUtf8(out, c); });
    return result;
}

bool MString::operator==(const MString& other) const
{
    // The zero test keeps the possibly null pointer of an empty view away from memcmp.
    return m_length == other.m_length &&
           (m_length == 0 || std::memcmp(Text(), other.Text(), m_length * sizeof(char16_t)) == 0);
}

// ---- TText ----

TText::TText(const char16_t* units, size_t n) : MString(TextLength(units, n)), m_text(units)
{
}

// ---- CString ----

CString::CString(const CString& other) : MString()
{
    // The base starts at length 0 instead of copying the other's length, which would not match the
    // still unfilled inline buffer.
    Set(other.Text(), other.Length());
}

CString::CString(const MString& other)
{
    Set(other.Text(), other.Length());
}

CString::CString(const std::string& utf8)
{
    SetUtf8(utf8.data(), utf8.size());
}

CString::CString(const char* utf8, size_t n)
{
    SetUtf8(utf8, n);
}

CString::CString(const char16_t* units, size_t n)
{
    Set(units, n);
}

CString::CString(const wchar_t* text, size_t n)
{
    n = TextLength(text, n);
    if constexpr (sizeof(wchar_t) == 2)
    {
        SetLength(n);
        for (size_t i = 0; i < n; i++)
            m_text[i] = char16_t(text[i]);
    }
    else
    {
        std::u16string units;
        units.reserve(n);
        for (size_t i = 0; i < n; i++)
        {
            // The conversion to unsigned turns a negative wchar_t into a large value, which ends
            // up as 0xFFFF in the last branch.
            const uint32_t c = uint32_t(text[i]);
            if (c <= 0xFFFF)
                units += char16_t(c);
            else if (c <= 0x10FFFF)
            {
                units += char16_t(0xD800 + ((c - 0x10000) >> 10));
                units += char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
            }
            else
                units += char16_t(0xFFFF);
        }
        Set(units.data(), units.size());
    }
}

CString::CString(CString&& other) noexcept : MString()
{
    MoveFrom(other);
}

CString& CString::operator=(const CString& other)
{
    if (this != &other)
        Set(other.Text(), other.Length());
    return *this;
}

CString& CString::operator=(const MString& other)
{
    if (this != &other)
        Set(other);
    return *this;
}

CString& CString::operator=(CString&& other) noexcept
{
    if (this != &other)
    {
        // MoveFrom overwrites m_text without freeing it, so the old buffer has to be released
        // first.
        if (m_text != m_inline)
            delete[] m_text;
        m_text = m_inline;
        m_capacity = KInlineCapacity;
        m_length = 0;
        MoveFrom(other);
    }
    return *this;
}

void CString::MoveFrom(CString& other) noexcept
{
    // Inline units belong to the other object and have to be copied; taking its pointer would tie
    // this string to the other's lifetime.
    if (other.m_text == other.m_inline)
    {
        std::memcpy(m_inline, other.m_inline, other.m_length * sizeof(char16_t));
        m_text = m_inline;
        m_capacity = KInlineCapacity;
    }
    else
    {
        m_text = other.m_text;
        m_capacity = other.m_capacity;
    }
    m_length = other.m_length;
    // Pointing the source back at its inline buffer leaves one owner for the heap buffer, so it is
    // deleted once.
    other.m_text = other.m_inline;
    other.m_capacity = KInlineCapacity;
    other.m_length = 0;
}

CString::~CString()
{
    if (m_text != m_inline)
        delete[] m_text;
}

void CString::SetLength(size_t n)
{
    // n is below the heap string's length here, so n valid units can be copied back before the
    // buffer is freed.
    if (n <= KInlineCapacity)
    {
        if (m_text != m_inline)
        {
            std::memcpy(m_inline, m_text, n * sizeof(char16_t));
            delete[] m_text;
            m_text = m_inline;
            m_capacity = KInlineCapacity;
        }
        m_length = n;
        return;
    }
    // The smallest power of two that is at least n. A length beyond what can be allocated
    // fails as running out of memory would.
    if (n > (size_t(1) << 62))
        throw std::bad_alloc();
    const size_t capacity = std::bit_ceil(n);
    // Lengths 33 to 64 share a capacity of 64, so appending unit by unit reallocates only when a
    // power of two is passed. Shrinking from 100 to 60 also reallocates, from 128 to 64.
    if (capacity != m_capacity)
    {
        // Allocated before any member changes, so that a throwing new leaves the string as it was.
        char16_t* text = new char16_t[capacity];
        std::memcpy(text, m_text, std::min(n, m_length) * sizeof(char16_t));
        if (m_text != m_inline)
            delete[] m_text;
        m_text = text;
        m_capacity = capacity;
    }
    m_length = n;
}

} // namespace Galdrimon
