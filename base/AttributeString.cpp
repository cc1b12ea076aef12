#include "base/AttributeString.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Galdrimon
{

size_t FindEitherUnit(const char16_t* text, size_t start, size_t length, char16_t a, char16_t b)
{
    if (start >= length)
        return length;
    size_t i = start;
#if defined(__SSE2__)
    {
        const __m128i wantA = _mm_set1_epi16(short(a));
        const __m128i wantB = _mm_set1_epi16(short(b));
        for (; i + 8 <= length; i += 8)
        {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(units, wantA), _mm_cmpeq_epi16(units, wantB)));
            if (hits)
                return i + size_t(std::countr_zero(unsigned(hits))) / 2;
        }
    }
#endif
    if constexpr (std::endian::native == std::endian::little)
    {
        // Four units at once: a unit of x is 0 when subtracting 1 from it borrows from its
        // top bit and the top bit was clear. A borrow only runs upwards, so the lowest unit
        // so marked is the first 0 of x; of both tests, the lower mark is the first hit.
        const uint64_t patternA = 0x0001000100010001ull * a;
        const uint64_t patternB = 0x0001000100010001ull * b;
        for (; i + 4 <= length; i += 4)
        {
            uint64_t word;
            std::memcpy(&word, text + i, sizeof word);
            const uint64_t xa = word ^ patternA;
            const uint64_t xb = word ^ patternB;
            const uint64_t hits = (((xa - 0x0001000100010001ull) & ~xa) | ((xb - 0x0001000100010001ull) & ~xb)) &
                                  0x8000800080008000ull;
            if (hits)
                return i + size_t(std::countr_zero(hits)) / 16;
        }
    }
    while (i < length && text[i] != a && text[i] != b)
        i++;
    return i;
}

namespace
{

// The position of the first NUL at or after start, or length.
size_t NextNul(const char16_t* text, size_t start, size_t length)
{
    return FindEitherUnit(text, start, length, 0, 0);
}

size_t LabelEnd(const char16_t* text, size_t length)
{
    return NextNul(text, 0, length);
}

// The position of the first NUL in [start, length) that the unit first follows, or length:
// where an entry whose key begins with first starts (every NUL after the label begins an
// entry). Eight pairs of units are compared at a time where the processor can.
size_t NextEntryStartingWith(const char16_t* text, size_t start, size_t length, char16_t first)
{
    size_t i = start;
#if defined(__SSE2__)
    {
        const __m128i nul = _mm_setzero_si128();
        const __m128i want = _mm_set1_epi16(short(first));
        for (; i + 9 <= length; i += 8)
        {
            const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i + 1));
            const int hits = _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(units, nul), _mm_cmpeq_epi16(next, want)));
            if (hits)
                return i + size_t(std::countr_zero(unsigned(hits))) / 2;
        }
    }
#endif
    for (; i + 1 < length; i++)
        if (text[i] == 0 && text[i + 1] == first)
            return i;
    return length;
}

// The parts of the entry whose key starts at keyStart (just after its NUL): the key runs to
// the first '=' or NUL, the entry to the next NUL; the value starts after the '=', or at the
// entry end when there is none. Never looks past the end of the text.
TAttributePosition ParseEntry(const char16_t* text, size_t length, size_t keyStart, size_t& keyEnd)
{
    keyEnd = FindEitherUnit(text, keyStart, length, u'=', 0);
    const size_t entryEnd = keyEnd < length && text[keyEnd] != 0 ? NextNul(text, keyEnd, length) : keyEnd;
    return {keyStart, keyEnd < entryEnd ? keyEnd + 1 : entryEnd, entryEnd};
}

} // namespace

TAttributePosition MString::FindAttribute(const MString& key) const
{
    const char16_t* text = Text();
    const size_t length = m_length;
    const size_t keyLength = key.Length();
    // The shortest text that can hold a non-empty key is a NUL and the key (an entry
    // without '=' is a key with an empty value), so only a shorter text rules the key out.
    if (keyLength > 0 && length < keyLength + 1)
        return {length, length, length};

    const size_t labelEnd = LabelEnd(text, length);
    if (keyLength == 0)
        return {0, 0, labelEnd};

    const char16_t* keyText = key.Text();
    // A stored key never holds '=' or NUL, so a key that does is never found.
    if (FindEitherUnit(keyText, 0, keyLength, u'=', 0) < keyLength)
        return {length, length, length};
    // Only the entries that start with the key's first unit are looked at; the key must then
    // run whole up to the '=' or NUL that ends it.
    for (size_t pos = NextEntryStartingWith(text, labelEnd, length, keyText[0]); pos < length;
         pos = NextEntryStartingWith(text, pos + 1, length, keyText[0]))
    {
        const size_t keyStart = pos + 1;
        const size_t keyEnd = keyStart + keyLength;
        if (keyEnd > length || (keyEnd < length && text[keyEnd] != u'=' && text[keyEnd] != 0) ||
            !std::equal(keyText, keyText + keyLength, text + keyStart))
            continue;
        const size_t entryEnd = keyEnd < length && text[keyEnd] == u'=' ? NextNul(text, keyEnd, length) : keyEnd;
        return {keyStart, keyEnd < entryEnd ? keyEnd + 1 : entryEnd, entryEnd};
    }
    return {length, length, length};
}

TText MString::Attribute(const MString& key) const
{
    const TAttributePosition pos = FindAttribute(key);
    if (pos.keyStart == pos.entryEnd)
        return TText();
    return TText(Text() + pos.valueStart, pos.entryEnd - pos.valueStart);
}

TText MString::Attribute(const char* utf8Key) const
{
    return Attribute(CString(utf8Key));
}

bool MString::NextAttribute(size_t& position, TText& key, TText& value) const
{
    const char16_t* text = Text();
    const size_t length = m_length;
    if (position >= length)
        return false;
    if (position == 0)
    {
        // The label. The position moves past the NUL that ends it, so that it is never 0
        // again, even for an empty label.
        const size_t labelEnd = LabelEnd(text, length);
        key = TText();
        value = TText(text, labelEnd);
        position = labelEnd + 1;
        return true;
    }
    size_t keyEnd;
    const TAttributePosition entry = ParseEntry(text, length, position, keyEnd);
    key = TText(text + entry.keyStart, keyEnd - entry.keyStart);
    value = TText(text + entry.valueStart, entry.entryEnd - entry.valueStart);
    position = entry.entryEnd + 1;
    return true;
}

void MString::SetAttribute(const MString& key, const MString& value)
{
    if (!IsWritable())
        return;
    const TAttributePosition pos = FindAttribute(key);
    const bool present = pos.keyStart < pos.entryEnd;
    const bool isLabel = key.IsEmpty();

    if (value.IsEmpty())
    {
        if (!present)
            return;
        if (isLabel)
            Replace(0, pos.entryEnd, u"", 0);
        else
            Replace(pos.keyStart, pos.entryEnd < m_length ? pos.entryEnd + 1 : pos.entryEnd, u"", 0);
        return;
    }

    if (present)
    {
        const size_t keyEnd = pos.keyStart + key.Length();
        if (!isLabel && (keyEnd >= m_length || Text()[keyEnd] != '='))
        {
            // A key stored without '=' gets '=' and the value after it.
            CString addition(u"=");
            addition.Append(value);
            Replace(keyEnd, keyEnd, addition);
        }
        else
            Replace(pos.valueStart, pos.entryEnd, value);
        return;
    }

    if (isLabel)
    {
        Replace(0, 0, value);
        return;
    }
    // Built apart first: key and value may be views into this string.
    CString entry;
    entry.Append(char16_t(0));
    entry.Append(key);
    entry.Append(u'=');
    entry.Append(value);
    Append(entry);
}

void MString::SetAttribute(const char* utf8Key, const MString& value)
{
    SetAttribute(CString(utf8Key), value);
}

void MString::SetAttribute(const char* utf8Key, const char* utf8Value)
{
    SetAttribute(CString(utf8Key), CString(utf8Value));
}

void AppendKeyValueText(CString& text, const MString& key, const MString& value, int& count, int maximum)
{
    if (count >= maximum || value.IsEmpty())
        return;
    if (count > 0)
        text.Append(u", ");
    if (!key.IsEmpty())
    {
        text.Append(key);
        text.Append(u'=');
    }
    text.Append(value);
    count++;
}

} // namespace Galdrimon
